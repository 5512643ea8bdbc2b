// The rich edit over the windowless text services, and the toolkit caret
// of layered windows.
#include <gtest/gtest.h>

#include "window_test_util.h"

using namespace DuiLib;
using duitest::CountNotes;
using duitest::ProbeWindow;
using duitest::PumpUntil;

namespace {

// The raw string keeps the backslash of C:\Program Files single, so the field's text is 16
// characters long. The float positions are in window pixels and the tests depend on them: "edit"
// covers x 10 to 210 and y 10 to 40, and the window is 300 by 100.
std::string EditLayout(int mode) {
    return R"(<Window size="300,100" bktrans=")" + std::to_string(mode) + R"(">
  <Font name="nosuchface" size="16" />
  <VerticalLayout mouse="false">
    <RichEdit name="edit" float="true" pos="10,10,210,40" font="0" textcolor="#FF000000"
              multiline="false" text="C:\Program Files" />
    <RichEdit name="white" float="true" pos="10,50,210,80" textcolor="#FFFFFFFF"
              multiline="false" />
    <Button name="other" float="true" pos="220,10,290,40" />
  </VerticalLayout>
</Window>)";
}

class RichEdit : public ::testing::Test {
protected:
    void SetUp() override {
        // Both layouts go into the store together, so one test can open windows of mode 0 and mode
        // 1 in turn.
        duitest::UseSkin({{"xml/edit0.xml", EditLayout(0)}, {"xml/edit1.xml", EditLayout(1)}});
    }
    // A window of the mode, shown and painted.
    HWND Open(ProbeWindow& window, int mode) {
        // A mode other than 1 gets the layout of mode 0.
        HWND hwnd = window.CreateFromLayout(mode == 1 ? L"xml/edit1.xml" : L"xml/edit0.xml");
        window.ShowAndPaint();
        return hwnd;
    }
    duitest::SkinStoreGuard guard_;
};

TEST_F(RichEdit, DefaultFormatFollowsTheBlackRuleInLayeredWindowsOnly) {
    struct Case {
        int mode;
        COLORREF black;
    };
    // The layout's opaque black stays pure in mode 0. In mode 1 it becomes RGB(0, 0, 1), one step
    // of blue.
    const Case kCases[] = {{0, RGB(0, 0, 0)}, {1, RGB(0, 0, 1)}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        ProbeWindow window;
        Open(window, c.mode);
        CRichEditUI* edit = window.Find<CRichEditUI>(L"edit");
        ASSERT_NE(edit->GetTextHost(), nullptr);
        const CHARFORMAT2W& format = edit->GetTextHost()->GetDefaultCharFormat();
        EXPECT_EQ(format.crTextColor, c.black);
        // yHeight counts twips, 1440 to the inch: 16 * 1440 / 96 = 240.
        EXPECT_EQ(format.yHeight, 240);  // a 16-pixel font at 96 dpi
        EXPECT_EQ(format.cbSize, 116u);
        EXPECT_EQ(format.dwMask, 0xF8000007u);
        // White is no black.
        EXPECT_EQ(
            window.Find<CRichEditUI>(L"white")->GetTextHost()->GetDefaultCharFormat().crTextColor,
            RGB(255, 255, 255));
        // Setting a colour follows the rule in every mode.
        edit->SetTextColor(0xFF000000);
        // This path raises black in mode 0 too, where the format built at creation had RGB(0, 0,
        // 0). The control's own colour, read next, keeps the value that was set.
        EXPECT_EQ(edit->GetTextHost()->GetDefaultCharFormat().crTextColor, RGB(0, 0, 1));
        EXPECT_EQ(edit->GetTextColor(), 0xFF000000u);
        CHARFORMAT2W built;
        // A newly built format follows the window's mode again. In mode 0 the host now holds
        // RGB(0, 0, 1) while this one comes out as RGB(0, 0, 0).
        InitDefaultCharFormat(edit, built);
        EXPECT_EQ(built.crTextColor, c.black);
        // Setting the text applies the colour again, by the same rule.
        CRichEditUI* white = window.Find<CRichEditUI>(L"white");
        white->SetTextColor(0xFF000000);
        // A foreign colour goes straight into the host, past the control. Without this step the
        // host would still hold RGB(0, 0, 1) from SetTextColor, and the check below would pass
        // even if SetText applied no colour.
        white->GetTextHost()->SetDefaultTextColour(RGB(9, 9, 9));
        white->SetText(L"again");
        EXPECT_EQ(white->GetTextHost()->GetDefaultCharFormat().crTextColor, RGB(0, 0, 1));
    }
}

TEST_F(RichEdit, SelectionFormatsAreRaisedOutOfBlackInLayeredWindows) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ProbeWindow window;
        Open(window, mode);
        CRichEditUI* edit = window.Find<CRichEditUI>(L"edit");
        edit->SetSelAll();
        CHARFORMAT2W cf = {};
        // The two colours stay zero, which is black, and the mask marks both as set.
        cf.dwMask = CFM_COLOR | CFM_BACKCOLOR;
        // The format is passed by reference and changed: afterwards it holds the colours as sent
        // and the structure size filled in.
        ASSERT_TRUE(edit->SetSelectionCharFormat(cf));
        // The raised black is RGB(1, 0, 0) here, not the RGB(0, 0, 1) of the default format. Both
        // have 1 in the lowest byte, which is red in a COLORREF and blue in an ARGB value.
        const COLORREF expected = mode == 1 ? RGB(1, 0, 0) : RGB(0, 0, 0);
        EXPECT_EQ(cf.crTextColor, expected);
        EXPECT_EQ(cf.crBackColor, expected);
        EXPECT_EQ(cf.cbSize, 116u);
        CHARFORMAT2W back = {};
        back.dwMask = CFM_COLOR;
        // Reading into a fresh structure shows that the colour reached the text and not just the
        // caller's copy.
        ASSERT_TRUE(edit->GetSelectionCharFormat(back));
        EXPECT_EQ(back.crTextColor, expected);
    }
    // Without the text services nothing is sent.
    CRichEditUI loose;
    CHARFORMAT2W cf = {};
    EXPECT_FALSE(loose.SetSelectionCharFormat(cf));
    EXPECT_FALSE(loose.GetSelectionCharFormat(cf));
}

TEST_F(RichEdit, EveryChangeOfTheTextSendsTextChanged) {
    ProbeWindow window;
    HWND hwnd = Open(window, 1);
    CRichEditUI* edit = window.Find<CRichEditUI>(L"edit");
    EXPECT_EQ(edit->GetText(), L"C:\\Program Files");
    // The text given by the layout is not among the counted notifications, so the counts below
    // start from 0.
    EXPECT_EQ(CountNotes(window, L"TextChangedNotify:edit"), 0);
    edit->SetText(L"D:\\Apps");
    EXPECT_EQ(edit->GetText(), L"D:\\Apps");
    EXPECT_EQ(CountNotes(window, L"TextChangedNotify:edit"), 1);
    // The same text again is a change all the same.
    edit->SetText(L"D:\\Apps");
    EXPECT_EQ(CountNotes(window, L"TextChangedNotify:edit"), 2);

    // Typing into the focused field.
    edit->SetFocus();
    // The typed x has to land behind the text, as the expected string below shows.
    edit->SetSel(-1, -1);
    PostMessageW(hwnd, WM_CHAR, L'x', 0);
    // A posted message takes effect when the queue is pumped, so the test waits for the count
    // instead of comparing at once.
    ASSERT_TRUE(PumpUntil([&] { return CountNotes(window, L"TextChangedNotify:edit") == 3; }));
    EXPECT_EQ(edit->GetText(), L"D:\\Appsx");
    EXPECT_EQ(edit->GetTextLength(), 8);
    PostMessageW(hwnd, WM_KEYDOWN, VK_BACK, 0);
    ASSERT_TRUE(PumpUntil([&] { return CountNotes(window, L"TextChangedNotify:edit") == 4; }));
    EXPECT_EQ(edit->GetText(), L"D:\\Apps");

    // Selection and replacement.
    edit->SetSel(0, 2);
    EXPECT_EQ(edit->GetSelText(), L"D:");
    edit->ReplaceSel(L"E:");
    EXPECT_EQ(edit->GetText(), L"E:\\Apps");
    long start = -1, end = -1;
    edit->GetSel(start, end);
    // Two characters replaced two, and the selection collapses behind the new text, at position 2.
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 2);

    // Read-only and disabled fields take no typing.
    edit->SetReadOnly(true);
    PostMessageW(hwnd, WM_CHAR, L'y', 0);
    // No notification is expected here, so there is nothing to wait for. The queue is emptied
    // first, otherwise the comparison could run before the key was handled.
    ASSERT_TRUE(duitest::PumpPosted());
    EXPECT_EQ(edit->GetText(), L"E:\\Apps");
    // Read-only is lifted before the field is disabled, so the second refusal comes from the
    // disabled state alone.
    edit->SetReadOnly(false);
    edit->SetEnabled(false);
    PostMessageW(hwnd, WM_CHAR, L'z', 0);
    ASSERT_TRUE(duitest::PumpPosted());
    EXPECT_EQ(edit->GetText(), L"E:\\Apps");

    // Before it has text services the control only keeps the text.
    CRichEditUI loose;
    loose.SetText(L"kept");
    EXPECT_EQ(loose.GetText(), L"kept");
}

TEST_F(RichEdit, AClickFocusesTheFieldAndItsCaretIsThePaintManagersInLayeredWindows) {
    ProbeWindow window;
    HWND hwnd = Open(window, 1);
    CRichEditUI* edit = window.Find<CRichEditUI>(L"edit");
    // The point (100, 25) lies inside "edit", halfway down its 30 pixels of height.
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 25));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 25));
    ASSERT_TRUE(PumpUntil([&] { return window.pm().GetCaretControl() == edit; }));
    EXPECT_EQ(window.pm().GetFocus(), edit);
    EXPECT_TRUE(edit->IsFocused());
    const RECT caret = window.pm().GetCaretRect();
    EXPECT_GT(caret.bottom - caret.top, 8);
    EXPECT_NEAR(caret.left, 100, 8);  // next to the character clicked
    EXPECT_GE(caret.top, 10);
    EXPECT_LE(caret.bottom, 40);

    // A long text scrolls within the one line: the caret at its end stays
    // in the field.
    edit->SetText((L"C:\\" + std::wstring(120, L'a')).c_str());
    PostMessageW(hwnd, WM_KEYDOWN, VK_END, 0);
    // The result of this wait is not checked; the two bounds below decide. The right bound is the
    // field's edge at 210 plus one pixel.
    PumpUntil([&] { return window.pm().GetCaretRect().left > 150; }, 500);
    EXPECT_LE(window.pm().GetCaretRect().right, 211);
    EXPECT_GT(window.pm().GetCaretRect().left, 100);
}

TEST_F(RichEdit, TheCaretRectangleTakesItsSizeFromCreationAndItsPlaceFromEveryMove) {
    ProbeWindow window;
    HWND hwnd = Open(window, 1);
    CRichEditUI* edit = window.Find<CRichEditUI>(L"edit");
    CPaintManagerUI& pm = window.pm();
    // Creation gives the size, 2 by 18. The move to (10, 20) then makes the rectangle 10 to 12
    // across and 20 to 38 down.
    ASSERT_TRUE(pm.CreateCaret(NULL, 2, 18));
    ASSERT_TRUE(pm.SetCaretPos(edit, 10, 20));
    RECT rc = pm.GetCaretRect();
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.top, 20);
    EXPECT_EQ(rc.right, 12);
    EXPECT_EQ(rc.bottom, 38);
    EXPECT_EQ(pm.GetCaretControl(), edit);

    // Both the old and the new place are repainted.
    ValidateRect(hwnd, NULL);
    ASSERT_TRUE(pm.SetCaretPos(edit, 50, 20));
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(hwnd, update, FALSE);
    // The first point lies in the old place, x 10 to 12, and the second in the new one, x 50 to
    // 52. The point between them must stay out, so the two places are invalidated separately and
    // not as one wide rectangle.
    EXPECT_TRUE(PtInRegion(update, 11, 30));
    EXPECT_TRUE(PtInRegion(update, 51, 30));
    EXPECT_FALSE(PtInRegion(update, 30, 30));
    DeleteObject(update);
    EXPECT_EQ(pm.GetLastInvalidateRect().left, 50);
    EXPECT_EQ(pm.GetLastInvalidateRect().right, 52);

    // A caret that cannot be created leaves the rectangle as it was.
    CPaintManagerUI noWindow;
    EXPECT_FALSE(noWindow.CreateCaret(NULL, 3, 3));
    EXPECT_TRUE(IsRectEmpty(&noWindow.GetCaretRect()));
    DestroyCaret();
}

TEST_F(RichEdit, TimerMessagesBlinkTheCaret) {
    ProbeWindow window;
    HWND hwnd = Open(window, 1);
    CPaintManagerUI& pm = window.pm();
    ASSERT_TRUE(pm.CreateCaret(NULL, 1, 10));
    pm.ShowCaret(true);
    ASSERT_TRUE(pm.IsCaretShowing());
    // The message is posted by hand, so the test need not wait for a real timer to run out.
    PostMessageW(hwnd, WM_TIMER, 4321, 0);
    ASSERT_TRUE(PumpUntil([&] { return !pm.IsCaretShowing(); }));
    pm.ShowCaret(true);
    EXPECT_TRUE(pm.IsCaretShowing());
    PostMessageW(hwnd, WM_TIMER, 4321, 0);
    ASSERT_TRUE(PumpUntil([&] { return !pm.IsCaretShowing(); }));
    // The caret is hidden at this point, so this message has to bring it back: the blink works in
    // both directions.
    PostMessageW(hwnd, WM_TIMER, 4321, 0);
    ASSERT_TRUE(PumpUntil([&] { return pm.IsCaretShowing(); }));
    // One blink per timer: with everything the timers posted handled, the
    // caret stays as the last one left it.
    ASSERT_TRUE(duitest::PumpPosted());
    EXPECT_TRUE(pm.IsCaretShowing());
}

// Draws the caret into a bitmap of its own.
class CaretManager : public CPaintManagerUI {
public:
    using CPaintManagerUI::_DrawCaret;
};

TEST_F(RichEdit, TheCaretIsInvertedInPlaceOnlyWithinThePaintRectangleAndWhileFocused) {
    duitest::TestWindow host;
    CaretManager pm;
    pm.Init(host.hwnd());
    duitest::BuildAndAttach(pm,
                            L"<Window><VerticalLayout><Control name=\"a\" /><Control "
                            L"name=\"b\" /></VerticalLayout></Window>");
    CControlUI* a = pm.FindControl(L"a");
    CControlUI* b = pm.FindControl(L"b");
    a->SetFocus();
    ASSERT_TRUE(a->IsFocused());
    ASSERT_TRUE(pm.CreateCaret(NULL, 2, 6));
    // With a size of 2 by 6 the caret covers columns 4 and 5 and rows 2 to 7.
    ASSERT_TRUE(pm.SetCaretPos(a, 4, 2));
    pm.ShowCaret(true);

    duitest::DibTarget target(10, 10);
    target.Fill(0xFF102030);
    target.at(5, 3) = 0;  // transparent under the caret
    // The paint rectangle holds the caret's right half only.
    pm._DrawCaret(target.dc(), RECT{5, 0, 10, 10});
    // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    EXPECT_EQ(target.at(4, 3), 0xFF102030u);
    // The colour is inverted and the pixel stays opaque: 0xFF - 0x10 = 0xEF, 0xFF - 0x20 = 0xDF,
    // 0xFF - 0x30 = 0xCF. The transparent pixel one row down turns into opaque white.
    EXPECT_EQ(target.at(5, 2), 0xFFEFDFCFu);
    EXPECT_EQ(target.at(5, 3), 0xFFFFFFFFu);
    EXPECT_EQ(target.at(5, 7), 0xFFEFDFCFu);
    EXPECT_EQ(target.at(5, 8), 0xFF102030u);
    EXPECT_EQ(target.at(6, 4), 0xFF102030u);

    target.Fill(0xFF102030);
    // Two draws follow over the whole bitmap, one with the caret hidden and one with it shown but
    // its control unfocused. Neither may touch a pixel, so a single count at the end covers both.
    pm.ShowCaret(false);
    pm._DrawCaret(target.dc(), RECT{0, 0, 10, 10});
    pm.ShowCaret(true);
    b->SetFocus();  // the caret's control loses the focus
    pm._DrawCaret(target.dc(), RECT{0, 0, 10, 10});
    GdiFlush();
    EXPECT_EQ(target.Count(RECT{0, 0, 10, 10}, [](DWORD p) { return p != 0xFF102030; }), 0);
    DestroyCaret();
}

TEST_F(RichEdit, TheFocusedFieldsCaretIsPaintedIntoTheLayeredWindowAndGoesWithTheFocus) {
    ProbeWindow window;
    HWND hwnd = Open(window, 1);
    CRichEditUI* edit = window.Find<CRichEditUI>(L"edit");
    edit->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return window.pm().GetCaretControl() == edit; }));
    CPaintManagerUI& pm = window.pm();
    auto paint = [&]() {
        // RDW_UPDATENOW has the window painted before the call returns, so the bits read next
        // belong to this state of the caret.
        RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        const DWORD* bits = pm.GetOffscreenBits();
        // The pixels are copied because the next paint draws over the buffer. The 300 by 100 is
        // the window size from EditLayout.
        return std::vector<DWORD>(bits, bits + 300 * 100);
    };
    pm.ShowCaret(true);
    const std::vector<DWORD> shown = paint();
    pm.ShowCaret(false);
    const std::vector<DWORD> hidden = paint();
    const RECT caret = pm.GetCaretRect();
    // Created with width 0, as the text services do: a border's width.
    ASSERT_EQ(caret.right - caret.left, GetSystemMetrics(SM_CXBORDER));
    ASSERT_GT(caret.bottom - caret.top, 8);
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            const bool in =
                x >= caret.left && x < caret.right && y >= caret.top && y < caret.bottom;
            const bool differs = shown[y * 300 + x] != hidden[y * 300 + x];
            // A caret pixel counts when it changed between the two frames and is fully opaque in
            // the frame that shows the caret.
            if (in && differs && (shown[y * 300 + x] >> 24) == 0xFF) ++inside;
            if (!in && differs) ++outside;
        }
    }
    // The whole caret rectangle has to change, and not one pixel around it.
    EXPECT_EQ(inside, (caret.right - caret.left) * (caret.bottom - caret.top));
    EXPECT_EQ(outside, 0);

    pm.ShowCaret(true);
    window.Find<CControlUI>(L"other")->SetFocus();
    // The caret is switched on, but its field has lost the focus, so the frame must match the one
    // painted with the caret hidden.
    EXPECT_EQ(paint(), hidden);
}

}  // namespace
