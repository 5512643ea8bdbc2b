// Mouse, keyboard, timers, cursor and tooltips through real messages to
// real windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "window_test_util.h"

using namespace DuiLib;
using duitest::CountNotes;
using duitest::ProbeControl;
using duitest::ProbeWindow;
using duitest::PumpUntil;

namespace {

// The tests address these controls by point: 60,25 lies on "btn", 170,25 on "plain", 60,75 on
// "probe", and y 145 runs through the text line. 250,180 is below them all and hits nothing, since
// the layout has mouse="false".
const char kInputLayout[] = R"(<Window size="300,200">
  <VerticalLayout mouse="false">
    <Button name="btn" float="true" pos="10,10,110,40" text="Go" tooltip="press me" />
    <Button name="plain" float="true" pos="120,10,220,40" changemousecursor="false" />
    <Probe name="probe" float="true" pos="10,60,110,90" />
    <Button name="b2" float="true" pos="120,60,220,90" />
    <Text name="text" float="true" pos="10,140,290,170" showhtml="true"
          text="see {a http://x/}the link{/a}" />
  </VerticalLayout>
</Window>)";

// guard_ is declared before window_, so the window is destroyed first, while the skin store is
// still as the test set it up.
class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        duitest::UseSkin({{"xml/input.xml", kInputLayout}});
        hwnd_ = window_.CreateFromLayout(L"xml/input.xml");
        ASSERT_NE(hwnd_, nullptr);
        // Controls get their positions when the window is laid out, so it is shown and painted
        // before a test sends points to it.
        window_.ShowAndPaint();
    }
    // Takes client coordinates, as the mouse button and move messages carry them. The message is
    // only queued; nothing happens until the test pumps.
    void Post(UINT msg, int x, int y, WPARAM keys = 0) {
        PostMessageW(hwnd_, msg, keys, MAKELPARAM(x, y));
    }
    bool Has(ProbeControl* probe, const std::string& event) {
        return std::find(probe->events.begin(), probe->events.end(), event) != probe->events.end();
    }
    duitest::SkinStoreGuard guard_;
    ProbeWindow window_;
    HWND hwnd_ = NULL;
};

TEST_F(WindowInput, AClickOnAButtonReachesClickNotify) {
    CButtonUI* btn = window_.Find<CButtonUI>(L"btn");
    Post(WM_MOUSEMOVE, 60, 25);
    Post(WM_LBUTTONDOWN, 60, 25, MK_LBUTTON);
    ASSERT_TRUE(PumpUntil([&] { return (btn->GetButtonState() & UISTATE_PUSHED) != 0; }));
    EXPECT_NE(btn->GetButtonState() & UISTATE_CAPTURED, 0u);
    // The window holds the system's mouse capture as well, so the release arrives even when the
    // pointer has left it.
    EXPECT_EQ(GetCapture(), hwnd_);
    EXPECT_EQ(window_.pm().GetFocus(), btn);
    EXPECT_EQ(CountNotes(window_, L"ClickNotify:btn"), 0);
    Post(WM_LBUTTONUP, 60, 25);
    ASSERT_TRUE(PumpUntil([&] { return CountNotes(window_, L"ClickNotify:btn") == 1; }));
    EXPECT_EQ(btn->GetButtonState() & (UISTATE_PUSHED | UISTATE_CAPTURED), 0u);
    EXPECT_EQ(GetCapture(), nullptr);

    // Pressed, dragged off and released elsewhere: no click.
    Post(WM_LBUTTONDOWN, 60, 25, MK_LBUTTON);
    Post(WM_MOUSEMOVE, 250, 150, MK_LBUTTON);
    // Both bits are masked and compared: off the button it is no longer pushed but keeps the
    // capture, so moving back could press it again.
    ASSERT_TRUE(PumpUntil([&] {
        return (btn->GetButtonState() & (UISTATE_CAPTURED | UISTATE_PUSHED)) == UISTATE_CAPTURED;
    }));
    Post(WM_LBUTTONUP, 250, 150);
    // No click is expected, so there is nothing to wait for; the posted messages are worked off
    // before the count is checked.
    ASSERT_TRUE(duitest::PumpPosted());
    EXPECT_EQ(CountNotes(window_, L"ClickNotify:btn"), 1);

    // A double click presses twice and says so.
    Post(WM_LBUTTONDOWN, 60, 25, MK_LBUTTON);
    Post(WM_LBUTTONUP, 60, 25);
    Post(WM_LBUTTONDBLCLK, 60, 25, MK_LBUTTON);
    Post(WM_LBUTTONUP, 60, 25);
    // One click from before, one from the first press and release, and one from the double click
    // and its release make 3.
    ASSERT_TRUE(PumpUntil([&] { return CountNotes(window_, L"ClickNotify:btn") == 3; }));
    EXPECT_EQ(CountNotes(window_, L"DBClickNotify:btn"), 1);
    EXPECT_EQ(window_.pm().FindControl(POINT{60, 25}), btn);
    EXPECT_EQ(window_.pm().FindControl(POINT{250, 180}), nullptr);
}

TEST_F(WindowInput, KeysGoToTheFocusedControlAndTabMovesTheFocus) {
    ProbeControl* probe = window_.Find<ProbeControl>(L"probe");
    probe->SetFocus();
    PostMessageW(hwnd_, WM_KEYDOWN, 'A', 0x001E0001);
    PostMessageW(hwnd_, WM_CHAR, 'a', 0x001E0001);
    PostMessageW(hwnd_, WM_KEYUP, 'A', 0xC01E0001);
    // Posted messages arrive in order, so once the key-up is logged the two before it have been
    // handled too.
    ASSERT_TRUE(PumpUntil([&] { return Has(probe, "keyup:65"); }));
    EXPECT_TRUE(Has(probe, "keydown:65"));
    EXPECT_TRUE(Has(probe, "char:97"));

    PostMessageW(hwnd_, WM_KEYDOWN, VK_TAB, 0);
    ASSERT_TRUE(
        PumpUntil([&] { return window_.pm().GetFocus() == window_.Find<CControlUI>(L"b2"); }));
    EXPECT_TRUE(Has(probe, "killfocus"));
    EXPECT_FALSE(probe->IsFocused());
    // With Shift down the focus goes back.
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE shifted[256];
    memcpy(shifted, keys, sizeof(keys));
    // The high bit of a key's byte marks it as held down.
    shifted[VK_SHIFT] = 0x80;
    SetKeyboardState(shifted);
    SendMessageW(hwnd_, WM_NULL, 0, 0);
    // The message is built by hand and given straight to the toolkit, so Tab is handled while the
    // changed key state is in force.
    MSG msg = {};
    msg.hwnd = hwnd_;
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_TAB;
    EXPECT_TRUE(CPaintManagerUI::TranslateMessage(&msg));
    // Put back before the next check, so that Shift does not stay down for later tests.
    SetKeyboardState(keys);
    EXPECT_EQ(window_.pm().GetFocus(), probe);
}

TEST_F(WindowInput, ControlTimersArriveAsTimerEventsUntilKilled) {
    ProbeControl* probe = window_.Find<ProbeControl>(L"probe");
    ASSERT_TRUE(window_.pm().SetTimer(probe, 5, 10));
    ASSERT_TRUE(PumpUntil([&] { return Has(probe, "timer:5"); }));
    EXPECT_TRUE(window_.pm().KillTimer(probe, 5));
    // The second call finds no such timer any more, and its answer says so.
    EXPECT_FALSE(window_.pm().KillTimer(probe, 5));
    probe->events.clear();
    // A timer set now with a longer period fires after any tick the killed
    // one still had due.
    ASSERT_TRUE(window_.pm().SetTimer(probe, 8, 40));
    ASSERT_TRUE(PumpUntil([&] { return Has(probe, "timer:8"); }));
    EXPECT_FALSE(Has(probe, "timer:5"));
    EXPECT_TRUE(window_.pm().KillTimer(probe, 8));
    // Timers of a control go with it.
    ASSERT_TRUE(window_.pm().SetTimer(probe, 6, 10));
    // Without an id it removes all timers of the control, so killing number 6 afterwards finds
    // nothing.
    window_.pm().KillTimer(probe);
    EXPECT_FALSE(window_.pm().KillTimer(probe, 6));
    CPaintManagerUI noWindow;
    EXPECT_FALSE(noWindow.SetTimer(probe, 1, 10));
    // A destroyed window takes its timers and its DC with it.
    ASSERT_TRUE(window_.pm().SetTimer(probe, 7, 10));
    DestroyWindow(hwnd_);
    // Destroying the window clears the manager's handle, and with it go the remaining timers; new
    // ones are refused as for a manager that never had a window.
    EXPECT_EQ(window_.pm().GetPaintWindow(), nullptr);
    EXPECT_FALSE(window_.pm().KillTimer(probe, 7));
    EXPECT_FALSE(window_.pm().SetTimer(probe, 7, 10));
}

TEST_F(WindowInput, QueuedNotificationsArriveFromTheMessageQueue) {
    CControlUI* btn = window_.Find<CControlUI>(L"btn");
    // The last argument asks for queueing, so the handler has not run when the call returns.
    window_.pm().SendNotify(btn, L"click", 0, 0, true);
    EXPECT_EQ(CountNotes(window_, L"ClickNotify:btn"), 0);
    EXPECT_TRUE(PumpUntil([&] { return CountNotes(window_, L"ClickNotify:btn") == 1; }));
}

TEST_F(WindowInput, ClickingALinkSendsLinkWithItsTarget) {
    CTextUI* text = window_.Find<CTextUI>(L"text");
    ASSERT_EQ(text->GetLinkCount(), 1);
    EXPECT_EQ(*text->GetLinkContent(0), L"http://x/");
    // Along the line of text, only the link answers a click.
    for (int x = 12; x < 290 && CountNotes(window_, L"LinkNotify:text") == 0; x += 3) {
        Post(WM_LBUTTONDOWN, x, 145, MK_LBUTTON);
        Post(WM_LBUTTONUP, x, 145);
        ASSERT_TRUE(duitest::PumpPosted());
        if (x < 20) {
            EXPECT_EQ(CountNotes(window_, L"LinkNotify:text"), 0) << x;
        }
    }
    EXPECT_EQ(CountNotes(window_, L"LinkNotify:text"), 1);
}

// Tests that move the real pointer, which every test's windows share: the
// suite name gives them a lock of their own (CMakeLists.txt).
class WindowInputOnScreen : public WindowInput {};

// Everything here follows the real pointer, so it runs as one test.
TEST_F(WindowInputOnScreen, ThePointerMakesButtonsHotChoosesTheCursorAndShowsTooltips) {
    // Kept above all other windows, since the system sends real pointer input to whatever window
    // is on top at that point.
    SetWindowPos(hwnd_, HWND_TOPMOST, 700, 40, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    CButtonUI* btn = window_.Find<CButtonUI>(L"btn");
    ProbeControl* probe = window_.Find<ProbeControl>(L"probe");
    auto pointAt = [&](int x, int y) {
        POINT pt = {x, y};
        ClientToScreen(hwnd_, &pt);
        SetCursorPos(pt.x, pt.y);
    };
    auto cursorOver = [&](int x, int y) {
        pointAt(x, y);
        // Starts from the arrow, so a hand found afterwards must have been set by the window.
        // WM_SETCURSOR carries no position, which is why the real pointer is moved first.
        SetCursor(LoadCursor(NULL, IDC_ARROW));
        SendMessageW(hwnd_, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    EXPECT_EQ(cursorOver(60, 25), LoadCursor(NULL, IDC_HAND));
    EXPECT_EQ(cursorOver(170, 25), LoadCursor(NULL, IDC_ARROW));  // changemousecursor="false"
    EXPECT_EQ(cursorOver(60, 75), LoadCursor(NULL, IDC_ARROW));
    EXPECT_TRUE(Has(probe, "setcursor"));

    pointAt(60, 25);
    Post(WM_MOUSEMOVE, 60, 25);
    ASSERT_TRUE(PumpUntil([&] { return (btn->GetButtonState() & UISTATE_HOT) != 0; }));
    // Posted by hand so that the test need not wait for the system's hover time.
    Post(WM_MOUSEHOVER, 60, 25);
    HWND tip = NULL;
    ASSERT_TRUE(PumpUntil([&] {
        tip = window_.pm().GetTooltipWindow();
        return tip != NULL && IsWindowVisible(tip);
    }));
    wchar_t text[64] = {};
    TOOLINFOW info = {};
    // The size of the structure without its last field, which older versions of the common
    // controls accept too.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = hwnd_;
    // The window handle and this id together name the tool; the text is returned only if both
    // match what was registered.
    info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
    info.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, L"press me");

    // Onto the probe: the button cools down, the probe is entered.
    pointAt(60, 75);
    Post(WM_MOUSEMOVE, 60, 75);
    ASSERT_TRUE(PumpUntil([&] { return Has(probe, "enter"); }));
    EXPECT_EQ(btn->GetButtonState() & UISTATE_HOT, 0u);
    EXPECT_FALSE(IsWindowVisible(tip));
    Post(WM_MOUSELEAVE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Has(probe, "leave"); }));

    // Real input, through the system's queue to the window under the
    // pointer.
    pointAt(60, 25);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // The result is the number of events accepted. They carry no position and take effect where
    // the pointer stands, so it had to be moved first.
    ASSERT_EQ(SendInput(2, input, sizeof(INPUT)), 2u);
    EXPECT_TRUE(PumpUntil([&] { return CountNotes(window_, L"ClickNotify:btn") == 1; }));
}

}  // namespace
