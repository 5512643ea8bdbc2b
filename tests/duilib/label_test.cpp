/*
 * Checks CLabelUI as a bare object on the stack, as a control built from markup and attached to a
 * CPaintManagerUI, and as a client of a language provider. The table-driven tests make a fresh
 * label for each row, except the repaint test, whose rows share one label and depend on their
 * order. Repaints are observed through the manager's last invalidated rectangle, which a test
 * first sets to a known value. The language provider is static state of CPaintManagerUI, so the
 * test that installs one has to take it out again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "duilib_test_util.h"
#include "test_util.h"

using namespace DuiLib;

namespace {

// Gives the width in pixels of the text in the manager's font of that index, measured by GDI
// independently of the label, so the tests need no hard-coded widths that would vary with the
// fonts installed.
int MeasureWith(CPaintManagerUI& pm, int font, const wchar_t* text) {
    HDC dc = pm.GetPaintDC();
    HGDIOBJ old = SelectObject(dc, pm.GetFont(font));
    SIZE sz = {};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &sz);
    // The paint DC belongs to the manager and outlives this call, so its former font goes back in
    // before returning.
    SelectObject(dc, old);
    return sz.cx;
}

TEST(Label, FieldsStartAtTheirDefaults) {
    CLabelUI label;
    EXPECT_STREQ(label.GetClass(), L"LabelUI");
    EXPECT_EQ(label.GetInterface(L"Label"), &label);
    EXPECT_EQ(label.GetInterface(L"Control"), &label);
    // Interface names are matched with case: "Label" is found and "label" is not.
    EXPECT_EQ(label.GetInterface(L"label"), nullptr);
    EXPECT_EQ(label.GetInterface(L"Button"), nullptr);
    EXPECT_EQ(label.GetTextColor(), 0u);
    EXPECT_EQ(label.GetTextColorState(), 0u);
    EXPECT_EQ(label.GetDisabledTextColor(), 0u);
    // -1 is an index no font can have, so a label that was never given a font can be told from one
    // that uses font 0.
    EXPECT_EQ(label.GetFont(), -1);
    EXPECT_EQ(label.GetTextStyle(), static_cast<UINT>(DT_VCENTER));
    EXPECT_FALSE(label.IsShowHtml());
    EXPECT_FALSE(label.IsMultiLine());
    EXPECT_FALSE(label.IsAutoHeight());
    EXPECT_FALSE(label.IsAutoWidth());
    EXPECT_EQ(label.GetEffectHorzAlign(), 0);
    EXPECT_EQ(label.GetEffectVertAlign(), 1);
    EXPECT_EQ(label.GetTransShadow(), 60);
    EXPECT_EQ(label.GetTransShadow1(), 60);
    EXPECT_EQ(label.GetTransText(), 168);
    EXPECT_EQ(label.GetTransText1(), 168);
    EXPECT_EQ(label.GetTransStroke(), 255);
    EXPECT_EQ(label.GetGradientLength(), 0);
    EXPECT_EQ(label.GetGradientAngle(), 0);
    EXPECT_FALSE(label.GetEnabledEffect());
    EXPECT_FALSE(label.GetEnabledStroke());
    EXPECT_FALSE(label.GetEnabledShadow());
    EXPECT_EQ(label.GetTextColor1(), 0xFFFFFFFFu);
    EXPECT_EQ(label.GetTextShadowColorA(), 0xFF000000u);
    EXPECT_EQ(label.GetTextShadowColorB(), 0xFFFFFFFFu);
    EXPECT_EQ(label.GetStrokeColor(), 0u);
    EXPECT_EQ(label.GetTextRenderingHintAntiAlias(), 0);
    EXPECT_TRUE(label.GetLanStr().IsEmpty());
}

TEST(Label, AttributeValueForms) {
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        // Lambdas without captures convert to this plain function pointer. Every getter's result
        // is turned into a DWORD, so colours, numbers, switches and the padding fit one table.
        DWORD (*read)(CLabelUI&);
        DWORD expected;
    };
    // Colours are read as hexadecimal with or without "#" or "0x", and reading ends at the first
    // character that is no digit: "#ff448000zz" gives 0xFF448000. Six digits leave the alpha byte
    // at 0, as "#ffffff" gives 0x00FFFFFF. A font of "x" reads as 0, not as the default -1, and an
    // rhaa of 7 gives 0 where 4 is kept. Switches accept only the exact word "true", so "True" and
    // "yes" leave them off.
    const Case kCases[] = {
        {L"textcolor", L"0x4C6AE8", [](CLabelUI& l) { return l.GetTextColor(); }, 0x004C6AE8},
        {L"textcolor", L"#ffffff", [](CLabelUI& l) { return l.GetTextColor(); }, 0x00FFFFFF},
        {L"textcolor", L"#FFFFFFFF", [](CLabelUI& l) { return l.GetTextColor(); }, 0xFFFFFFFF},
        {L"textcolor", L"#ff448000zz", [](CLabelUI& l) { return l.GetTextColor(); }, 0xFF448000},
        {L"textcolorstate", L"#FF010203", [](CLabelUI& l) { return l.GetTextColorState(); },
         0xFF010203},
        {L"disabledtextcolor", L"#FFA7A6AA", [](CLabelUI& l) { return l.GetDisabledTextColor(); },
         0xFFA7A6AA},
        {L"textcolor1", L"#11223344", [](CLabelUI& l) { return l.GetTextColor1(); }, 0x11223344},
        {L"textshadowcolora", L"#1", [](CLabelUI& l) { return l.GetTextShadowColorA(); }, 1},
        {L"textshadowcolorb", L"2", [](CLabelUI& l) { return l.GetTextShadowColorB(); }, 2},
        {L"strokecolor", L"#FF000001", [](CLabelUI& l) { return l.GetStrokeColor(); }, 0xFF000001},
        {L"font", L"3", [](CLabelUI& l) { return static_cast<DWORD>(l.GetFont()); }, 3},
        {L"font", L"x", [](CLabelUI& l) { return static_cast<DWORD>(l.GetFont()); }, 0},
        {L"rhaa", L"4",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetTextRenderingHintAntiAlias()); }, 4},
        {L"rhaa", L"7",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetTextRenderingHintAntiAlias()); }, 0},
        {L"transshadow", L"10", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTransShadow()); },
         10},
        {L"transshadow1", L"11",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetTransShadow1()); }, 11},
        {L"transtext", L"12", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTransText()); }, 12},
        {L"transtext1", L"13", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTransText1()); },
         13},
        {L"transstroke", L"14", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTransStroke()); },
         14},
        {L"gradientlength", L"15",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetGradientLength()); }, 15},
        {L"gradientangle", L"-16",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetGradientAngle()); },
         static_cast<DWORD>(-16)},
        {L"enabledeffect", L"true",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetEnabledEffect()); }, 1},
        {L"enabledeffect", L"True",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetEnabledEffect()); }, 0},
        {L"enabledstroke", L"true",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetEnabledStroke()); }, 1},
        {L"enabledshadow", L"true",
         [](CLabelUI& l) { return static_cast<DWORD>(l.GetEnabledShadow()); }, 1},
        {L"showhtml", L"true", [](CLabelUI& l) { return static_cast<DWORD>(l.IsShowHtml()); }, 1},
        {L"multiline", L"false", [](CLabelUI& l) { return static_cast<DWORD>(l.IsMultiLine()); },
         0},
        {L"multiline", L"true", [](CLabelUI& l) { return static_cast<DWORD>(l.IsMultiLine()); }, 1},
        {L"autoheight", L"true", [](CLabelUI& l) { return static_cast<DWORD>(l.IsAutoHeight()); },
         1},
        {L"autowidth", L"yes", [](CLabelUI& l) { return static_cast<DWORD>(l.IsAutoWidth()); }, 0},
        {L"wordbreak", L"true", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTextStyle()); },
         DT_VCENTER | DT_WORDBREAK},
        {L"wordbreak", L"false", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTextStyle()); },
         DT_VCENTER},
        {L"endellipsis", L"true", [](CLabelUI& l) { return static_cast<DWORD>(l.GetTextStyle()); },
         DT_VCENTER | DT_END_ELLIPSIS},
        {L"textpadding", L"1,2,3,4",
         [](CLabelUI& l) {
             const RECT rc = l.GetTextPadding();
             // Packs one side into each byte, left lowest, so a swapped pair of sides changes the
             // result: 1,2,3,4 becomes 0x04030201. The shifts bind tighter than the bitwise or.
             return static_cast<DWORD>(rc.left | rc.top << 8 | rc.right << 16 | rc.bottom << 24);
         },
         0x04030201},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(std::wstring(c.name) + L"=" + c.value));
        // A new label for each row keeps a value set by one row from satisfying the next, as with
        // the two rhaa rows, where the second expects 0 after a 4.
        CLabelUI label;
        label.SetAttribute(c.name, c.value);
        EXPECT_EQ(c.read(label), c.expected);
    }

    // Once on, the switches stay on.
    CLabelUI label;
    label.SetAttribute(L"multiline", L"true");
    label.SetAttribute(L"multiline", L"false");
    // This one does go back: any value but "true" takes DT_END_ELLIPSIS out again. The style ends
    // as plain DT_VCENTER, which also shows that multiline is kept apart from the style bits.
    label.SetAttribute(L"endellipsis", L"true");
    label.SetAttribute(L"endellipsis", L"no");
    EXPECT_TRUE(label.IsMultiLine());
    EXPECT_EQ(label.GetTextStyle(), static_cast<UINT>(DT_VCENTER));
}

TEST(Label, AlignKeywords) {
    // The style of an untouched label. Rows that expect it hold no keyword the label knows:
    // "center" is not one, only "hcenter" and "vcenter" are.
    const UINT start = DT_VCENTER;
    struct Case {
        const wchar_t* value;
        UINT style;
        int horz;
        int vert;
    };
    // DT_LEFT and DT_TOP are 0, so those keywords show only by the bits they remove. "left" and
    // "right" also drop the initial DT_VCENTER while the effect alignment stays 1, and "hcenter"
    // keeps it. The vertical keywords add DT_SINGLELINE, which DrawText needs for vertical
    // alignment. In "left,vcenter" the first word clears DT_VCENTER and the second brings it back
    // with DT_SINGLELINE. Comma, blank and semicolon all work as separators.
    const Case kCases[] = {
        {L"left", 0, 0, 1},
        {L"left,vcenter", DT_VCENTER | DT_SINGLELINE, 0, 1},
        {L"vcenter", DT_VCENTER | DT_SINGLELINE, 0, 1},
        {L"center", start, 0, 1},
        {L"hcenter", DT_VCENTER | DT_CENTER, 1, 1},
        {L"right", DT_RIGHT, 2, 1},
        {L"top", DT_SINGLELINE, 0, 0},
        {L"bottom", DT_BOTTOM | DT_SINGLELINE, 0, 2},
        {L"right bottom", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 2, 2},
        {L"hcenter;top", DT_CENTER | DT_SINGLELINE, 1, 0},
        {L"", start, 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.value));
        CLabelUI label;
        label.SetAttribute(L"align", c.value);
        EXPECT_EQ(label.GetTextStyle(), c.style);
        EXPECT_EQ(label.GetEffectHorzAlign(), c.horz);
        EXPECT_EQ(label.GetEffectVertAlign(), c.vert);
    }
}

TEST(Label, ShadowOffsetShiftsByAngle) {
    struct Case {
        int angle;
        float x;
        float y;
    };
    // The angle only picks the signs of the distance 3, it is not used for trigonometry: 0 to 90
    // gives (-3, -3) and 91 to 180 gives (3, -3). Below zero the sign of y turns, and the exact
    // angles -90 and -180 put 0 in one coordinate. The rows sit on both sides of each border. Such
    // small whole numbers are exact in a float, so plain equality is enough.
    const Case kCases[] = {
        {0, -3, -3}, {45, -3, -3}, {90, -3, -3}, {91, 3, -3}, {180, 3, -3},
        {-1, -3, 3}, {-89, -3, 3}, {-90, 0, 3},  {-91, 3, 3}, {-180, 3, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.angle);
        CLabelUI label;
        label.SetPos(RECT{100, 200, 150, 220});  // the position plays no part
        label.SetAttribute(L"shadowoffset", (L"3," + std::to_wstring(c.angle)).c_str());
        EXPECT_EQ(label.GetShadowOffset().X, c.x);
        EXPECT_EQ(label.GetShadowOffset().Y, c.y);
    }
    CLabelUI label;
    label.SetShadowOffset(3, 45);
    // Angles beyond 180 either way are refused as a whole. Had either call taken effect, the
    // distance 9 would show in X instead of the -3 left by the first call.
    label.SetShadowOffset(9, 181);
    label.SetShadowOffset(9, -181);
    EXPECT_EQ(label.GetShadowOffset().X, -3);
}

TEST(Label, SetTextWithAutomaticWidthAndEffects) {
    CPaintManagerUI pm;
    // Added before the markup is built, so font index 0 exists when the label with automatic width
    // measures its text.
    pm.AddFont(L"Tahoma", 16, false, false, false);
    duitest::BuildAndAttach(pm,
                            L"<Window><VerticalLayout>"
                            L"<Label name=\"auto\" font=\"0\" autowidth=\"true\" text=\"Tavrine\"/>"
                            L"<Label name=\"fx\" text=\"before\" enabledeffect=\"true\"/>"
                            L"</VerticalLayout></Window>");
    CLabelUI* label = static_cast<CLabelUI*>(pm.FindControl(L"auto"));
    ASSERT_NE(label, nullptr);
    const int width = MeasureWith(pm, 0, L"Tavrine");
    ASSERT_GT(width, 0);
    EXPECT_EQ(label->GetTextWidth(), width);
    // Automatic width is the measured text plus a fixed 20 pixels, so an empty text still gives a
    // width of 20, as checked below.
    EXPECT_EQ(label->GetFixedWidth(), width + 20);
    label->SetText(L"Tavrine");  // unchanged text: the width is set all the same
    EXPECT_EQ(label->GetFixedWidth(), width + 20);
    // SetText also has an overload for integers, used with 123 below. The cast makes sure the
    // string overload gets the null pointer, which it treats as an empty text.
    label->SetText(static_cast<LPCTSTR>(NULL));
    EXPECT_EQ(label->GetText(), L"");
    EXPECT_EQ(label->GetFixedWidth(), 20);
    label->SetText(123);
    EXPECT_EQ(label->GetText(), L"123");
    label->SetFormatText(L"%s%d%%", L"\x6B63\x5728\x4E0B\x8F7D", 42);
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // joined, the 4 and 2 would become part of the last character.
    EXPECT_EQ(label->GetText(),
              L"\x6B63\x5728\x4E0B\x8F7D"
              L"42%");
    EXPECT_EQ(label->GetFixedWidth(), MeasureWith(pm, 0, label->GetText()) + 20);

    // With effects on the text is the effect text, and nothing repaints.
    CLabelUI* fx = static_cast<CLabelUI*>(pm.FindControl(L"fx"));
    // The markup gives the text before it turns effects on, so "before" went into the plain text
    // and the effect text is still empty.
    EXPECT_EQ(fx->GetText(), L"");
    RECT sentinel = {1, 1, 2, 2};
    // Plants a known last rectangle. If SetText asked for a repaint, its own rectangle would
    // replace this one and left would no longer be 1.
    pm.Invalidate(sentinel);
    fx->SetText(L"effect");
    EXPECT_EQ(fx->GetText(), L"effect");
    EXPECT_EQ(pm.GetLastInvalidateRect().left, 1);
    // The two texts are stored separately, so switching effects off brings back the plain one,
    // untouched by the SetText above.
    fx->SetEnabledEffect(false);
    EXPECT_EQ(fx->GetText(), L"before");

    // Without a paint manager there is no DC or font to measure with, and the width is 0 instead
    // of a crash.
    CLabelUI loose;
    EXPECT_EQ(loose.GetTextWidth(), 0);
}

TEST(Label, FormatTextEndsSilentlyOnAnArgumentItCannotRead) {
    // Strings without their NUL, ending where readable memory ends.
    const testutil::PageEndBytes wide(L"abc", 3 * sizeof(wchar_t));
    const testutil::PageEndBytes narrow("abc", 3);
    // sizeof counts the terminating NUL, so this string can be read to its end although nothing
    // after it can. It shows that a reader which stops at the NUL is not refused.
    const testutil::PageEndBytes whole(L"abc", sizeof(L"abc"));
    int written = 0;
    struct Case {
        const char* name;
        // Some rows capture the page-end buffers or the counter by reference, which a plain
        // function pointer could not hold.
        std::function<void(CLabelUI&)> format;
        const wchar_t* text;  // NULL: the text stays as it was
    };
    // Rows with a text have to format, rows with NULL have to leave the label alone. A precision
    // limits how many characters may be read: "%.3s" is fine on three letters without a NUL, while
    // a star precision of 4 runs past them. In the row with wider arguments each one has to be
    // stepped over by its own size, and "%*d" takes two of them (3 and 7, giving "  7"). One wrong
    // step and "%s" would pick up something that is no pointer.
    const Case kCases[] = {
        {"a wide string", [](CLabelUI& l) { l.SetFormatText(L"%s|%d", L"ok", 5); }, L"ok|5"},
        {"a string that ends where memory ends",
         [&](CLabelUI& l) { l.SetFormatText(L"%s", whole.Wide()); }, L"abc"},
        {"a precision that stops before the end",
         [&](CLabelUI& l) { l.SetFormatText(L"%.3s", wide.Wide()); }, L"abc"},
        {"a precision from the arguments",
         [&](CLabelUI& l) { l.SetFormatText(L"%.*s", 2, wide.Wide()); }, L"ab"},
        {"a narrow string", [](CLabelUI& l) { l.SetFormatText(L"%S|%hs", "xy", "z"); }, L"xy|z"},
        {"a narrow one with a precision",
         [&](CLabelUI& l) { l.SetFormatText(L"%.3hs", narrow.Narrow()); }, L"abc"},
        {"no string", [](CLabelUI& l) { l.SetFormatText(L"%s", static_cast<wchar_t*>(NULL)); },
         L"(null)"},
        {"wider arguments before the string",
         [](CLabelUI& l) { l.SetFormatText(L"%I64d|%f|%*d|%s", 1ll << 40, 1.5, 3, 7, L"s"); },
         L"1099511627776|1.500000|  7|s"},
        {"an unreadable pointer",
         [](CLabelUI& l) { l.SetFormatText(L"%s", reinterpret_cast<const wchar_t*>(16)); }, NULL},
        {"a string that runs past the end of memory",
         [&](CLabelUI& l) { l.SetFormatText(L"%s", wide.Wide()); }, NULL},
        {"a narrow one", [&](CLabelUI& l) { l.SetFormatText(L"%S", narrow.Narrow()); }, NULL},
        {"a star precision past the end",
         [&](CLabelUI& l) { l.SetFormatText(L"%.*s", 4, wide.Wide()); }, NULL},
        {"a conversion that writes", [&](CLabelUI& l) { l.SetFormatText(L"%d%n", 1, &written); },
         NULL},
        {"an unknown conversion", [](CLabelUI& l) { l.SetFormatText(L"%y", 1); }, NULL},
        {"a format without its end", [&](CLabelUI& l) { l.SetFormatText(wide.Wide()); }, NULL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CLabelUI label;
        // A text to start from makes a refused format visible: it has to remain "before", not turn
        // empty or hold the part already formatted.
        label.SetText(L"before");
        c.format(label);
        EXPECT_EQ(label.GetText(), c.text != NULL ? c.text : L"before");
    }
    // "%n" would have stored 1 here, the number of characters written before it, so 0 shows that
    // the conversion never ran.
    EXPECT_EQ(written, 0);
}

TEST(Label, EstimateSizeUsesTheFontHeightWithoutAFixedHeight) {
    CPaintManagerUI pm;
    pm.AddFont(L"Tahoma", 16, false, false, false);
    duitest::BuildAndAttach(pm,
                            L"<Window><VerticalLayout>"
                            L"<Label name=\"free\" font=\"0\" width=\"33\"/>"
                            L"<Label name=\"fixed\" height=\"40\" width=\"10\"/>"
                            L"<Label name=\"default\" font=\"9\"/>"
                            L"</VerticalLayout></Window>");
    const SIZE available = {500, 500};
    const SIZE free = pm.FindControl(L"free")->EstimateSize(available);
    EXPECT_EQ(free.cx, 33);
    // Without a height attribute the label asks for the font's tmHeight plus 4 pixels.
    EXPECT_EQ(free.cy, pm.GetFontInfo(0)->tm.tmHeight + 4);
    // A floor that does not depend on the font metrics read above: size 16 plus 4 makes 20.
    EXPECT_GE(free.cy, 20);
    const SIZE fixed = pm.FindControl(L"fixed")->EstimateSize(available);
    EXPECT_EQ(fixed.cx, 10);
    EXPECT_EQ(fixed.cy, 40);
    // No font 9 was added, so the lookup falls back to the default font and its height counts.
    EXPECT_EQ(pm.FindControl(L"default")->EstimateSize(available).cy,
              pm.GetDefaultFontInfo()->tm.tmHeight + 4);
}

// A language provider that answers each key with the key in brackets and refuses "none" without
// touching the text. It notes a key before deciding, so refused keys are listed too and the test
// can tell which labels asked at all.
class Dictionary : public ILanguageUI {
public:
    bool GetLanString(LPCTSTR key, CDuiString& text) override {
        asked.push_back(key);
        if (wcscmp(key, L"none") == 0) return false;
        text = CDuiString(L"[") + key + L"]";
        return true;
    }
    std::vector<std::wstring> asked;
};

TEST(Label, LanguageKeys) {
    CPaintManagerUI pm;
    duitest::BuildAndAttach(pm,
                            L"<Window><VerticalLayout>"
                            L"<Label name=\"a\" text=\"orig\" lanstr=\"greeting\"/>"
                            L"</VerticalLayout></Window>");
    CLabelUI* label = static_cast<CLabelUI*>(pm.FindControl(L"a"));
    EXPECT_EQ(label->GetText(), L"orig");  // no provider: unchanged
    EXPECT_EQ(label->GetLanStr(), L"greeting");

    Dictionary dictionary;
    // The provider is set for the whole process, not for one manager, and only the pointer to this
    // local object is handed over.
    CPaintManagerUI::SetLanInstance(&dictionary);
    // "auto" is replaced by the control's own name, so the key becomes "a" and the provider
    // answers "[a]".
    label->SetLanStr(L"auto");
    EXPECT_EQ(label->GetLanStr(), L"a");
    EXPECT_EQ(label->GetText(), L"[a]");
    // The provider refuses this key, so the label keeps the text from the key before.
    label->SetLanStr(L"none");
    EXPECT_EQ(label->GetText(), L"[a]");
    CLabelUI loose;
    loose.SetLanStr(L"key");  // no paint manager: nothing asked
    EXPECT_EQ(dictionary.asked, (std::vector<std::wstring>{L"a", L"none"}));
    // Has to happen before the dictionary goes out of scope, or later tests would reach a
    // destroyed object through the static pointer.
    CPaintManagerUI::SetLanInstance(NULL);
}

TEST(Label, SettersRepaintWhereTheyShould) {
    CPaintManagerUI pm;
    // The window holds just the label, so the root that comes back is the label itself, which
    // makes the cast below valid.
    CControlUI* root = duitest::BuildAndAttach(pm, L"<Window><Label name=\"l\"/></Window>");
    // Gives the label a right edge of 30, which differs from the sentinel's 2. The right edge
    // alone then tells a repaint of the label from no repaint.
    root->SetPos(RECT{0, 0, 30, 10});
    CLabelUI* label = static_cast<CLabelUI*>(root);
    RECT sentinel = {1, 1, 2, 2};
    struct Case {
        const char* name;
        void (*change)(CLabelUI&);
        bool repaints;
    };
    // The rows run in order on the same label: "html again" expects no repaint only because "html
    // on" has already set the value.
    const Case kCases[] = {
        {"text colour", [](CLabelUI& l) { l.SetTextColor(5); }, true},
        {"font", [](CLabelUI& l) { l.SetFont(2); }, true},
        {"padding",
         [](CLabelUI& l) {
             l.SetTextPadding(RECT{1, 1, 1, 1});
         },
         true},
        {"html on", [](CLabelUI& l) { l.SetShowHtml(true); }, true},
        {"html again", [](CLabelUI& l) { l.SetShowHtml(true); }, false},
        {"state colour", [](CLabelUI& l) { l.SetTextColorState(5); }, false},
        {"effect", [](CLabelUI& l) { l.SetTransText(9); }, false},
        {"hint", [](CLabelUI& l) { l.SetTextRenderingHintAntiAlias(3); }, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        pm.Invalidate(sentinel);
        c.change(*label);
        EXPECT_EQ(pm.GetLastInvalidateRect().right, c.repaints ? 30 : 2);
    }
}

}  // namespace
