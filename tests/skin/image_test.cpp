// The archive itself: its members, its size, and the images the layouts
// name, each present, decodable, and large enough for the parts the
// layouts cut out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "skin_test_util.h"

namespace {

using namespace DuiLib;

// Serves twice: as the exact set of layouts the archive must hold, and as the list of files
// searched for image names. A layout added to the archive has to be added here as well.
const wchar_t* const kLayouts[] = {
    L"xml/main_wnd.xml",        L"xml/init_wnd.xml",     L"xml/spread_wnd.xml",
    L"xml/downloading_wnd.xml", L"xml/complete_wnd.xml", L"xml/progess_wnd.xml",
    L"xml/progess1_wnd.xml",    L"xml/wnd_msg.xml",      L"xml/installing_wnd.xml",
    L"xml/default.xml",
};

// Images the program sets itself: the panel switch, closed and open.
const wchar_t* const kProgramImages[] = {
    L"file='png/ico_more.png' source='0,0,20,20' dest='0,0,20,20' ",
    L"file='png/ico_more.png' source='40,0,60,20' dest='0,0,20,20' ",
};

class SkinArchive : public ::testing::Test {
protected:
    // The skin is set up and torn down around each test, so no test sees images or settings left
    // by another.
    void SetUp() override { skintest::UseProgramSkin(); }
    void TearDown() override { CPaintManagerUI::Term(); }
};

// name="value" or name='value' pairs, as a Default element's list holds them.
std::vector<std::pair<std::wstring, std::wstring>> AttributeList(const std::wstring& list) {
    // Takes one pair per turn. For a="1" b='2' the first turn finds eq at 1 and end at 4, stores a
    // with 1 and goes on at 5, where the blank is skipped. An unfinished pair ends the loop and
    // the pairs found so far are kept.
    std::vector<std::pair<std::wstring, std::wstring>> out;
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && iswspace(list[i])) ++i;
        const size_t eq = list.find(L'=', i);
        if (eq == std::wstring::npos || eq + 1 >= list.size()) break;
        // The value ends at the same kind of quote that opened it, so a value in double quotes may
        // hold an image description with single quotes inside.
        const wchar_t quote = list[eq + 1];
        const size_t end = list.find(quote, eq + 2);
        if (end == std::wstring::npos) break;
        out.push_back({list.substr(i, eq - i), list.substr(eq + 2, end - eq - 2)});
        i = end + 1;
    }
    return out;
}

// Every attribute value of the layouts that names an image.
std::vector<std::wstring> ImageDescriptions() {
    // Starts with the images the program sets itself, so they are checked like the others and
    // count as used in the archive check.
    std::vector<std::wstring> out(std::begin(kProgramImages), std::end(kProgramImages));
    for (const wchar_t* layout : kLayouts) {
        CMarkup markup;
        EXPECT_TRUE(markup.LoadFromFile(layout)) << duitest::Utf8(layout);
        // A stack of nodes still to visit replaces recursion. The order of the results does not
        // matter, since each description is checked by itself.
        std::vector<CMarkupNode> todo = {markup.GetRoot()};
        while (!todo.empty()) {
            CMarkupNode node = todo.back();
            todo.pop_back();
            for (CMarkupNode c = node.GetChild(); c.IsValid(); c = c.GetSibling())
                todo.push_back(c);
            for (int i = 0; i < node.GetAttributeCount(); ++i) {
                const std::wstring value = node.GetAttributeValue(i);
                // The value of a Default element is a whole attribute list. Taken as one
                // description it would mix several attributes, so it is split first and only the
                // parts that name an image are kept.
                if (wcscmp(node.GetName(), L"Default") == 0 &&
                    wcscmp(node.GetAttributeName(i), L"value") == 0) {
                    for (const auto& inner : AttributeList(value)) {
                        if (inner.second.find(L".png") != std::wstring::npos)
                            out.push_back(inner.second);
                    }
                } else if (value.find(L".png") != std::wstring::npos) {
                    out.push_back(value);
                }
            }
        }
    }
    return out;
}

struct Description {
    std::wstring file;
    RECT source = {0, 0, 0, 0};
    RECT corner = {0, 0, 0, 0};
    // Tells a missing source from one written as zeros: the first means the whole image, the
    // second is an empty part and must fail. A missing corner needs no flag, since zeros mean no
    // corners.
    bool hasSource = false;
};

RECT Numbers(const std::wstring& text) {
    RECT rc = {0, 0, 0, 0};
    // Numbers that are missing at the end leave their fields at 0. "40,0,60,20" gives left 40, top
    // 0, right 60 and bottom 20, which are edges and not a width and height.
    swscanf(text.c_str(), L"%ld,%ld,%ld,%ld", &rc.left, &rc.top, &rc.right, &rc.bottom);
    return rc;
}

Description Parse(const std::wstring& text) {
    Description d;
    // The short form, such as "png/warning.png", is only a file name.
    if (text.find(L'=') == std::wstring::npos) {
        d.file = text;
        return d;
    }
    size_t i = 0;
    while (true) {
        // Reads key='value' pairs one after another. "file='png/ico_more.png' source='40,0,60,20'"
        // gives the file and a source 20 wide and 20 high; keys such as dest are passed over.
        const size_t eq = text.find(L"='", i);
        if (eq == std::wstring::npos) break;
        const size_t end = text.find(L'\'', eq + 2);
        if (end == std::wstring::npos) break;
        size_t start = i;
        while (start < eq && iswspace(text[start])) ++start;
        const std::wstring key = text.substr(start, eq - start);
        const std::wstring value = text.substr(eq + 2, end - eq - 2);
        if (key == L"file") d.file = value;
        if (key == L"source") d.source = Numbers(value), d.hasSource = true;
        if (key == L"corner") d.corner = Numbers(value);
        i = end + 1;
    }
    return d;
}

TEST_F(SkinArchive, HoldsTheLayoutsAndImagesUnderTheirNamesWithinBudget) {
    const std::string zip = skintest::ArchiveBytes();
    ASSERT_FALSE(zip.empty());
    std::printf("skin archive: %u bytes\n", static_cast<unsigned>(zip.size()));
    EXPECT_LE(zip.size(), 120u * 1024u);

    std::set<std::wstring> layouts;
    for (const ZIPENTRY& entry : skintest::ArchiveEntries()) {
        const std::string name = duitest::Utf8(entry.name);
        SCOPED_TRACE(name);
        // rfind with position 0 tests the beginning only. Folder and extension take 8 characters,
        // so a longer name has at least one character between them.
        const bool xml = name.rfind("xml/", 0) == 0 && name.size() > 8 &&
                         name.compare(name.size() - 4, 4, ".xml") == 0;
        const bool png = name.rfind("png/", 0) == 0 && name.size() > 8 &&
                         name.compare(name.size() - 4, 4, ".png") == 0;
        EXPECT_TRUE(xml || png);
        if (xml) {
            layouts.insert(duitest::Wide(name));
            // Deflated: text shrinks.
            EXPECT_LT(entry.comp_size, entry.unc_size);
        }
    }
    // Comparing whole sets fails both for a layout that is missing and for one that is not listed.
    EXPECT_EQ(layouts, std::set<std::wstring>(std::begin(kLayouts), std::end(kLayouts)));
    // The names the windows ask for: the include's capital D and the message
    // box's backslash.
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/Default.xml", true),
              duitest::LoadSkinFile(L"xml/default.xml", true));
    EXPECT_NE(duitest::LoadSkinFile(L"xml\\wnd_msg.xml", true), "<none>");
}

TEST_F(SkinArchive, EveryImageNamedDecodesAndHoldsTheParts) {
    CPaintManagerUI pm;
    std::set<std::wstring> used;
    const std::vector<std::wstring> descriptions = ImageDescriptions();
    // Without a minimum, a scan that found nothing would let the loop below pass without checking
    // any image.
    ASSERT_GT(descriptions.size(), 30u);
    for (const std::wstring& text : descriptions) {
        SCOPED_TRACE(duitest::Utf8(text));
        const Description d = Parse(text);
        ASSERT_EQ(d.file.rfind(L"png/", 0), 0u);
        used.insert(d.file);
        const TImageInfo* image = pm.GetImageEx(d.file.c_str());
        ASSERT_NE(image, nullptr);
        // The edges are checked against the image's real size: a source of 40,0,60,20 needs an
        // image at least 60 wide and 20 high.
        RECT part = d.hasSource ? d.source : RECT{0, 0, image->nX, image->nY};
        EXPECT_GE(part.left, 0);
        EXPECT_GE(part.top, 0);
        EXPECT_LE(part.right, image->nX);
        EXPECT_LE(part.bottom, image->nY);
        EXPECT_LT(part.left, part.right);
        EXPECT_LT(part.top, part.bottom);
        // The nine-grid's corners leave a middle to stretch.
        EXPECT_LE(d.corner.left + d.corner.right, part.right - part.left);
        EXPECT_LE(d.corner.top + d.corner.bottom, part.bottom - part.top);
    }
    // And nothing in the archive is left unused.
    for (const std::string& name : skintest::ArchiveNames()) {
        // Layouts are compared by name in the test above; only images have to be named by
        // something.
        if (name.rfind("png/", 0) != 0) continue;
        EXPECT_EQ(used.count(duitest::Wide(name)), 1u) << name << " is named by no layout";
    }
}

}  // namespace
