/*
 * Checks the CMarkup parser and the CMarkupNode handles it gives out: tree walking, entities,
 * whitespace, encodings, broken input, large values and a file that is not there. Documents come
 * in as wide strings through Load, as bytes with an encoding through LoadFromMem, or by name
 * through LoadFromFile. Nodes are then reached from GetRoot by child, sibling and parent. One
 * CMarkup can load several times, and each load replaces the document and the error state of the
 * one before, which several tests rely on.
 */
#include <gtest/gtest.h>

#include <string>

#include "duilib_test_util.h"

using namespace DuiLib;

namespace {

// Copies the parser's last error into a string, which is empty when the last load succeeded.
std::wstring Message(const CMarkup& xml) {
    wchar_t text[100];
    xml.GetLastErrorMessage(text, 100);
    return text;
}

std::wstring Location(const CMarkup& xml) {
    wchar_t text[50];
    xml.GetLastErrorLocation(text, 50);
    return text;
}

TEST(Markup, ElementsAttributesInDocumentOrderAndNesting) {
    CMarkup xml;
    ASSERT_TRUE(
        xml.Load(L"<?xml version=\"1.0\"?>\n<!-- skin -->\n<!DOCTYPE w [<!ENTITY x \"y\">]>\n"
                 L"<Window size=\"600,460\" caption='0,0,0,46' bktrans=\"1\">\n"
                 L"  <Font name=\"a\" size=\"12\"/>\n"
                 L"  <VerticalLayout><Label text=\"x\" name=\"l1\"/><Button/></VerticalLayout>\n"
                 L"  <?pi inside?><Control /></Window>"));
    CMarkupNode root = xml.GetRoot();
    ASSERT_TRUE(root.IsValid());
    EXPECT_STREQ(root.GetName(), L"Window");
    ASSERT_EQ(root.GetAttributeCount(), 3);
    EXPECT_STREQ(root.GetAttributeName(0), L"size");
    EXPECT_STREQ(root.GetAttributeName(1), L"caption");
    EXPECT_STREQ(root.GetAttributeValue(1), L"0,0,0,46");
    EXPECT_STREQ(root.GetAttributeValue(L"bktrans"), L"1");
    // Attribute names are matched with case, and a missing one gives a null pointer rather than an
    // empty string.
    EXPECT_EQ(root.GetAttributeValue(L"BKTRANS"), nullptr);
    EXPECT_FALSE(root.HasSiblings());
    EXPECT_FALSE(root.GetParent().IsValid());

    CMarkupNode font = root.GetChild();
    EXPECT_STREQ(font.GetName(), L"Font");
    EXPECT_FALSE(font.HasChildren());
    CMarkupNode layout = font.GetSibling();
    EXPECT_STREQ(layout.GetName(), L"VerticalLayout");
    EXPECT_FALSE(layout.HasAttributes());
    CMarkupNode label = layout.GetChild();
    EXPECT_STREQ(label.GetAttributeName(0), L"text");
    EXPECT_STREQ(label.GetAttributeName(1), L"name");
    EXPECT_STREQ(label.GetSibling().GetName(), L"Button");
    EXPECT_FALSE(label.GetSibling().GetSibling().IsValid());
    EXPECT_STREQ(label.GetParent().GetName(), L"VerticalLayout");
    EXPECT_STREQ(root.GetChild(L"Control").GetName(), L"Control");
    EXPECT_FALSE(root.GetChild(L"Missing").IsValid());

    wchar_t cut[4];
    // A value too long for the buffer is cut and still counts as found: four characters hold "600"
    // and the NUL. Only a missing attribute gives false.
    EXPECT_TRUE(root.GetAttributeValue(L"size", cut, 4));
    EXPECT_STREQ(cut, L"600");
    EXPECT_FALSE(root.GetAttributeValue(L"absent", cut, 4));
}

TEST(Markup, EntitiesAndCharacterReferences) {
    struct Case {
        const wchar_t* source;
        const wchar_t* value;
    };
    // Characters above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
    // ten bits give 0xD83D and lower ten 0xDE00. A reference to 0 or to a lone surrogate names no
    // valid character, so it stays as written, as does "&amp" without its semicolon.
    const Case kCases[] = {
        {L"&amp;&lt;&gt;&quot;&apos;", L"&<>\"'"},
        {L"&#65;&#x4E2D;&#X6587;", L"A\x4E2D\x6587"},
        {L"&#x1F600;", L"\xD83D\xDE00"},
        {L"a & b", L"a & b"},                            // a lone ampersand stands for itself
        {L"&nbsp;&#0;&#xD800;", L"&nbsp;&#0;&#xD800;"},  // unknown or invalid: kept
        {L"&amp", L"&amp"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.source));
        CMarkup xml;
        // The same source stands as attribute value and as element text, so both have to decode it
        // alike.
        const std::wstring doc = std::wstring(L"<a v=\"") + c.source + L"\">" + c.source + L"</a>";
        ASSERT_TRUE(xml.Load(doc.c_str())) << duitest::Utf8(Message(xml));
        CMarkupNode root = xml.GetRoot();
        EXPECT_STREQ(root.GetAttributeValue(L"v"), c.value);
        EXPECT_STREQ(root.GetValue(), c.value);
    }
}

TEST(Markup, TextKeepsItsWhitespaceUnlessAskedOtherwise) {
    CMarkup xml;
    ASSERT_TRUE(xml.Load(L"<a>  two  spaces \n</a>"));
    EXPECT_STREQ(xml.GetRoot().GetValue(), L"  two  spaces \n");
    ASSERT_TRUE(xml.Load(L"<a t=\"  x  \"><![CDATA[<raw> & ]]></a>"));
    EXPECT_STREQ(xml.GetRoot().GetAttributeValue(L"t"), L"  x  ");
    EXPECT_STREQ(xml.GetRoot().GetValue(), L"<raw> & ");

    // Takes effect from the next load. Blanks at both ends of a text are then dropped, but those
    // between words stay.
    xml.SetPreserveWhitespace(false);
    ASSERT_TRUE(xml.Load(L"<a>  two  spaces \n<b/>  </a>"));
    EXPECT_STREQ(xml.GetRoot().GetValue(), L"two  spaces");
}

TEST(Markup, EncodingsAndByteOrderMarks) {
    const std::string utf8 = "<a t=\"\xE5\xAE\x89\xE8\xA3\x85\"/>";  // 安装
    struct Case {
        const char* name;
        std::string bytes;
        int encoding;
    };
    const std::wstring wide = duitest::Wide(utf8);
    std::string le;
    std::string be;
    // Splits each character into two bytes, low byte first for little-endian and high byte first
    // for big-endian.
    for (wchar_t ch : wide) {
        le.push_back(static_cast<char>(ch & 0xFF));
        le.push_back(static_cast<char>(ch >> 8));
        be.push_back(static_cast<char>(ch >> 8));
        be.push_back(static_cast<char>(ch & 0xFF));
    }
    // Every row has to give the same two characters. A byte order mark wins over the encoding
    // passed in; without one, that encoding decides.
    const Case kCases[] = {
        {"utf-8", utf8, XMLFILE_ENCODING_UTF8},
        {"utf-8 with mark", "\xEF\xBB\xBF" + utf8, XMLFILE_ENCODING_UTF8},
        {"utf-8 mark beats the asked encoding", "\xEF\xBB\xBF" + utf8, XMLFILE_ENCODING_ASNI},
        {"utf-16 with mark", "\xFF\xFE" + le, XMLFILE_ENCODING_UTF8},
        {"utf-16 big-endian mark", "\xFE\xFF" + be, XMLFILE_ENCODING_UNICODE},
        {"utf-16 without mark", le, XMLFILE_ENCODING_UNICODE},
        // The tests run in code page 936: GBK bytes of the same text.
        {"ansi", "<a t=\"\xB0\xB2\xD7\xB0\"/>", XMLFILE_ENCODING_ASNI},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CMarkup xml;
        // LoadFromMem takes a pointer to writable bytes and the table is const, so it gets a copy.
        std::string bytes = c.bytes;
        ASSERT_TRUE(xml.LoadFromMem(reinterpret_cast<BYTE*>(&bytes[0]),
                                    static_cast<DWORD>(bytes.size()), c.encoding));
        EXPECT_STREQ(xml.GetRoot().GetAttributeValue(L"t"), L"\x5B89\x88C5");
    }
}

TEST(Markup, MalformedUtf8BecomesReplacementCharacters) {
    // Holds four kinds of bad UTF-8: a three-byte sequence cut after two bytes, a byte that never
    // occurs, an overlong form and an encoded surrogate. The blanks between them are valid and
    // have to survive, which shows that decoding picks up again after each error.
    std::string bytes = "<a t=\"\xE5\xAE x \xFF \xC0\xAF \xED\xA0\x80\"/>";
    CMarkup xml;
    ASSERT_TRUE(
        xml.LoadFromMem(reinterpret_cast<BYTE*>(&bytes[0]), static_cast<DWORD>(bytes.size())));
    const std::wstring value = xml.GetRoot().GetAttributeValue(L"t");
    EXPECT_NE(value.find(L" x "), std::wstring::npos);
    EXPECT_EQ(value[0], L'\xFFFD');
    EXPECT_NE(value.find(L'\xFFFD'), std::wstring::npos);
    // The encoded surrogate must not come through as a lone 0xD800, which would be invalid UTF-16.
    for (wchar_t ch : value) EXPECT_FALSE(ch >= 0xD800 && ch <= 0xDFFF);
}

TEST(Markup, MalformedDocumentsFailCleanly) {
    std::wstring deep;
    // These 300 levels are well formed with all their end tags, so only a limit on depth can
    // reject them.
    for (int i = 0; i < 300; ++i) deep += L"<a>";
    for (int i = 0; i < 300; ++i) deep += L"</a>";
    struct Case {
        const char* name;
        std::wstring doc;
    };
    const Case kCases[] = {
        {"empty", L""},
        {"only a declaration", L"<?xml version=\"1.0\"?>"},
        {"unclosed root", L"<Window><Label/>"},
        {"unclosed start tag", L"<Window size=\"1,2\""},
        {"mismatched end tag", L"<Window></Widow>"},
        {"end tag without start", L"</Window>"},
        {"unquoted value", L"<Window size=600/>"},
        {"missing equals", L"<Window size \"600\"/>"},
        {"attribute glued to name", L"<Window\"x\"/>"},
        {"attributes without blank", L"<Window a=\"1\"b=\"2\"/>"},
        {"unclosed value", L"<Window size=\"600/>"},
        {"less-than in value", L"<Window text=\"a<b\"/>"},
        {"unclosed comment", L"<Window><!-- x </Window>"},
        {"unclosed cdata", L"<Window><![CDATA[ x </Window>"},
        {"unclosed instruction", L"<?xml <Window/>"},
        {"two roots", L"<a/><b/>"},
        {"text outside root", L"x<a/>"},
        {"text after root", L"<a/>x"},
        {"nested too deeply", deep},
        {"lone less-than", L"<"},
        {"empty name", L"< a/>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CMarkup xml;
        // Failure leaves no half-built tree: the parser is invalid, the root is an invalid node
        // and a message is set.
        EXPECT_FALSE(xml.Load(c.doc.c_str()));
        EXPECT_FALSE(xml.IsValid());
        EXPECT_FALSE(xml.GetRoot().IsValid());
        EXPECT_FALSE(Message(xml).empty());
    }

    CMarkup xml;
    EXPECT_FALSE(xml.Load(L"<Window>\n  <Label text=\"a\" bad/>\n</Window>"));
    // The reported location is the source text from the point of the error on, here the attribute
    // that has no value.
    EXPECT_EQ(Location(xml).substr(0, 3), L"bad");
    // A good document after a bad one is read normally.
    EXPECT_TRUE(xml.Load(L"<ok/>"));
    EXPECT_TRUE(Message(xml).empty());
}

TEST(Markup, HugeAttributeValuesAreKeptWhole) {
    std::wstring big(1 << 20, L'x');
    // One odd character far inside makes a lost or repeated block show up, which a million equal
    // letters could hide.
    big[12345] = L'y';
    CMarkup xml;
    ASSERT_TRUE(xml.Load((L"<a v=\"" + big + L"\" w=\"1\"/>").c_str()));
    EXPECT_EQ(std::wstring(xml.GetRoot().GetAttributeValue(L"v")), big);
    EXPECT_STREQ(xml.GetRoot().GetAttributeValue(L"w"), L"1");
    wchar_t buffer[500];
    ASSERT_TRUE(xml.GetRoot().GetAttributeValue(L"v", buffer, 500));
    // The buffer of 500 takes 499 characters and the terminating NUL.
    EXPECT_EQ(wcslen(buffer), 499u);
}

TEST(Markup, LoadFromFileReportsAMissingLayout) {
    duitest::SkinStoreGuard guard;
    CMarkup xml;
    // A good document comes first, so the checks below prove that a failed file load drops it
    // instead of leaving the old tree readable.
    ASSERT_TRUE(xml.Load(L"<stale/>"));
    EXPECT_FALSE(xml.LoadFromFile(L"no_such_layout.xml"));
    EXPECT_FALSE(xml.IsValid());
    EXPECT_EQ(Message(xml), L"LoadFileData failed");
    // Nothing was parsed, so there is a message but no place in a source to point at.
    EXPECT_EQ(Location(xml), L"");
}

}  // namespace
