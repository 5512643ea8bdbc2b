/*
 * Checks how the paint manager picks, numbers and replaces fonts, comparing its records with what
 * GDI reports for the created handles. The list of installed families, m_mapSystemFont, is static
 * and filled when the first manager is constructed, so every test needs a live manager before it
 * looks a family up. Expected faces depend on the machine: the helpers find a usable family at run
 * time, and the stock GUI font supplies the fallback face.
 */
#include <gtest/gtest.h>

#include <string>

#include "duilib_test_util.h"

using namespace DuiLib;

namespace {

LOGFONTW DefaultGuiFont() {
    LOGFONTW lf = {};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    return lf;
}

LOGFONTW FontOf(HFONT font) {
    LOGFONTW lf = {};
    GetObjectW(font, sizeof(lf), &lf);
    return lf;
}

struct FamilySearch {
    const wchar_t* family;
    bool found;
};

// Runs once per font the system lists; param carries the FamilySearch. GDI matches face names
// without regard to case, so wcscmp narrows the hit to the exact spelling. Returning 1 keeps the
// enumeration going.
int CALLBACK NoteFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
    FamilySearch* search = reinterpret_cast<FamilySearch*>(param);
    if (wcscmp(font->lfFaceName, search->family) == 0) search->found = true;
    return 1;
}

// Whether the machine lists a font family of exactly that name, asked of
// the system rather than of the toolkit's own list.
bool MachineHasFamily(const wchar_t* family) {
    FamilySearch search = {family, false};
    LOGFONTW wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // At most 31 characters are copied into the zeroed structure, so the name stays terminated.
    wcsncpy(wanted.lfFaceName, family, LF_FACESIZE - 1);
    HDC dc = GetDC(NULL);
    EnumFontFamiliesExW(dc, &wanted, &NoteFamily, reinterpret_cast<LPARAM>(&search), 0);
    ReleaseDC(NULL, dc);
    return search.found;
}

// An installed family whose name differs from its upper-case form, so the
// case rule can be seen.
std::wstring SomeInstalledFamily() {
    const wchar_t* kWanted[] = {L"Tahoma", L"Arial", L"Times New Roman", L"Courier New"};
    for (const wchar_t* name : kWanted) {
        if (CPaintManagerUI::m_mapSystemFont.Find(name) != NULL) return name;
    }
    // None of the common families is listed, so take the first usable one. Names starting with @
    // are the variants for vertical text, and a name already in capitals could not show the case
    // rule. The result is empty if nothing fits, which callers assert against.
    for (int i = 0; i < CPaintManagerUI::m_mapSystemFont.GetSize(); ++i) {
        std::wstring name = CPaintManagerUI::m_mapSystemFont.GetAt(i);
        CDuiString upper(name.c_str());
        upper.MakeUpper();
        if (name[0] != L'@' && upper != name.c_str()) return name;
    }
    return std::wstring();
}

TEST(FontSetup, TheDefaultFontIsTheDefaultGuiFontWithDefaultCharset) {
    CPaintManagerUI pm;
    TFontInfo* info = pm.GetDefaultFontInfo();
    LOGFONTW expected = DefaultGuiFont();
    // The whole structure is compared below, so the charset is the one field allowed to differ
    // from the stock font.
    expected.lfCharSet = DEFAULT_CHARSET;
    const LOGFONTW actual = FontOf(info->hFont);
    EXPECT_EQ(memcmp(&expected, &actual, sizeof(LOGFONTW)), 0);
    EXPECT_EQ(info->sFontName, expected.lfFaceName);
    // A negative lfHeight gives the character height without internal leading; iSize holds it as a
    // positive number, so -11 becomes 11.
    EXPECT_EQ(info->iSize, -expected.lfHeight);
    EXPECT_EQ(info->bBold, expected.lfWeight >= FW_BOLD);
    EXPECT_FALSE(info->bUnderline);
    EXPECT_FALSE(info->bItalic);
    EXPECT_GT(info->tm.tmHeight, 0);  // measured when asked for
    // With no custom fonts added, index 0 is out of range just as -1 is, and both give the default
    // font.
    EXPECT_EQ(pm.GetFont(-1), info->hFont);
    EXPECT_EQ(pm.GetFont(0), info->hFont);
}

TEST(FontSetup, TheRequestedFaceOnlyWhenItsFamilyIsInstalledWithThatCase) {
    CPaintManagerUI pm;
    ASSERT_GT(CPaintManagerUI::m_mapSystemFont.GetSize(), 0);
    const std::wstring family = SomeInstalledFamily();
    ASSERT_FALSE(family.empty());
    CDuiString upper(family.c_str());
    upper.MakeUpper();
    const LOGFONTW gui = DefaultGuiFont();
    const std::wstring yahei = L"\x5FAE\x8F6F\x96C5\x9ED1";  // 微软雅黑, the skin's face
    const std::wstring yaheiUsed = MachineHasFamily(yahei.c_str()) ? yahei : gui.lfFaceName;
    struct Case {
        std::wstring face;
        int size;
        bool bold;
        bool underline;
        bool italic;
        std::wstring used;
    };
    // The second row asks for an installed family in capitals and still expects the GUI face,
    // because the lookup respects case. The last row falls back since the family does not exist.
    const Case kCases[] = {
        {family, 14, false, false, false, family},
        {upper.GetData(), 15, true, false, false, gui.lfFaceName},
        {yahei, 36, true, true, false, yaheiUsed},
        {L"No Such Family", 10, false, false, true, gui.lfFaceName},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.face));
        HFONT font = pm.AddFont(c.face.c_str(), c.size, c.bold, c.underline, c.italic);
        ASSERT_NE(font, nullptr);
        const LOGFONTW lf = FontOf(font);
        EXPECT_EQ(std::wstring(lf.lfFaceName), c.used);
        EXPECT_EQ(lf.lfHeight, -c.size);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        // Bold is added to the stock weight rather than replacing it: a stock weight of 400 gives
        // 1100 for a bold font.
        EXPECT_EQ(lf.lfWeight, gui.lfWeight + (c.bold ? FW_BOLD : 0));
        EXPECT_EQ(lf.lfUnderline != 0, c.underline);
        EXPECT_EQ(lf.lfItalic != 0, c.italic);
        TFontInfo* info = pm.GetFontInfo(font);
        ASSERT_NE(info, nullptr);
        // The record names the face really used, not the one requested.
        EXPECT_EQ(info->sFontName, c.used.c_str());
        EXPECT_EQ(info->iSize, c.size);
        EXPECT_EQ(info->bBold, c.bold);
    }
    EXPECT_EQ(pm.GetCustomFontCount(), 4u);
}

TEST(FontSetup, FontsAtIndexesAndTheDefaultFont) {
    CPaintManagerUI pm;
    HFONT a = pm.AddFont(L"x", 10, false, false, false);
    HFONT c = pm.AddFont(L"x", 30, false, false, false);
    // Inserting at 1 moves c from index 1 to 2, giving the order a, b, c.
    HFONT b = pm.AddFontAt(1, L"x", 20, false, false, false);
    // With three fonts held, 9 and -1 are both outside the list: the calls return null and the
    // count stays 3.
    EXPECT_EQ(pm.AddFontAt(9, L"x", 20, false, false, false), nullptr);
    EXPECT_EQ(pm.AddFontAt(-1, L"x", 20, false, false, false), nullptr);
    ASSERT_EQ(pm.GetCustomFontCount(), 3u);
    EXPECT_EQ(pm.GetFont(0), a);
    EXPECT_EQ(pm.GetFont(1), b);
    EXPECT_EQ(pm.GetFont(2), c);
    EXPECT_EQ(pm.GetFont(3), pm.GetDefaultFontInfo()->hFont);
    EXPECT_EQ(pm.GetFontIndex(c), 2);
    EXPECT_TRUE(pm.RemoveFont(b));
    EXPECT_FALSE(pm.FindFont(b));
    // Removing b closes the gap, so c moves back from 2 to 1. Indexes held across a removal no
    // longer name the same font.
    EXPECT_EQ(pm.GetFont(1), c);

    const HFONT oldDefault = pm.GetDefaultFontInfo()->hFont;
    pm.SetDefaultFont(L"x", 22, false, true, false);
    EXPECT_NE(pm.GetDefaultFontInfo()->hFont, oldDefault);
    EXPECT_EQ(pm.GetDefaultFontInfo()->iSize, 22);
    EXPECT_TRUE(pm.GetDefaultFontInfo()->bUnderline);
    EXPECT_EQ(FontOf(pm.GetFont(-1)).lfHeight, -22);
}

// The nested scopes carry the test: they set which manager is destroyed last, and only that
// destruction empties the shared family list.
TEST(FontSetup, FamiliesAreLearnedOnceAndForgottenWithTheLastManager) {
    {
        CPaintManagerUI first;
        const std::wstring name = SomeInstalledFamily();
        ASSERT_FALSE(name.empty());
        const int families = CPaintManagerUI::m_mapSystemFont.GetSize();
        // Take a family away: a second manager does not enumerate again.
        ASSERT_TRUE(CPaintManagerUI::m_mapSystemFont.Remove(name.c_str()));
        {
            CPaintManagerUI second;
            EXPECT_EQ(CPaintManagerUI::m_mapSystemFont.GetSize(), families - 1);
            // The name is gone from the shared list, so the font gets another face although the
            // system still has the family.
            EXPECT_NE(std::wstring(
                          FontOf(second.AddFont(name.c_str(), 12, false, false, false)).lfFaceName),
                      name);
        }
        // The second was not the last one.
        EXPECT_EQ(CPaintManagerUI::m_mapSystemFont.GetSize(), families - 1);
    }
    EXPECT_EQ(CPaintManagerUI::m_mapSystemFont.GetSize(), 0);
    EXPECT_EQ(CPaintManagerUI::m_mapSystemFont.GetBucketCount(), 83);
    CPaintManagerUI again;
    // The new first manager has enumerated again, so the family removed above is back and can be
    // used by name.
    const std::wstring name = SomeInstalledFamily();
    EXPECT_EQ(std::wstring(FontOf(again.AddFont(name.c_str(), 12, false, false, false)).lfFaceName),
              name);
}

TEST(FontSetup, TheSkinFontsFallBackToTheDefaultFaceWithTheirSizes) {
    // Declared before pm, so it is destroyed after it and the store is reset only once the manager
    // is gone.
    duitest::SkinStoreGuard guard;
    std::string fonts;
    const int kSizes[] = {10, 12, 14, 16, 18, 20, 22, 24, 26, 28,
                          30, 32, 36, 12, 14, 16, 18, 20, 12};
    // Bold falls on indexes 1, 4, 7 and so on, underline on 2, 7, 12 and 17, so index 7 alone has
    // both. Sizes such as 12 repeat, and the count of 19 shows that each entry still gets its own
    // font.
    for (int i = 0; i < 19; ++i) {
        fonts += "<Font name=\"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91\" size=\"" +
                 std::to_string(kSizes[i]) + "\"" + (i % 3 == 1 ? " bold=\"true\"" : "") +
                 (i % 5 == 2 ? " underline=\"true\"" : "") + "/>";
    }
    // The archive entry is spelled default.xml while the markup includes Default.xml, so the build
    // also relies on a lookup that ignores case.
    duitest::UseBaseArchive(
        fixture::BuildZip({{"xml/default.xml", "<DefaultConfig>" + fonts + "</DefaultConfig>"}}));
    CPaintManagerUI pm;
    duitest::BuildAndAttach(pm,
                            L"<Window><Include source=\"xml/Default.xml\"/><Control/></Window>");
    ASSERT_EQ(pm.GetCustomFontCount(), 19u);
    const bool installed =
        CPaintManagerUI::m_mapSystemFont.Find(L"\x5FAE\x8F6F\x96C5\x9ED1") != NULL;
    const std::wstring face = installed ? L"\x5FAE\x8F6F\x96C5\x9ED1" : DefaultGuiFont().lfFaceName;
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        // Fonts are numbered in the order of the file, so index i must carry the size and style
        // written for entry i.
        const LOGFONTW lf = FontOf(pm.GetFont(i));
        EXPECT_EQ(std::wstring(lf.lfFaceName), face);
        EXPECT_EQ(lf.lfHeight, -kSizes[i]);
        EXPECT_EQ(pm.GetFontInfo(i)->bBold, i % 3 == 1);
        EXPECT_EQ(pm.GetFontInfo(i)->bUnderline, i % 5 == 2);
    }
}

}  // namespace
