// The window base and the window wrapper, with real windows.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"
#include "window_test_util.h"

using namespace DuiLib;
using duitest::ProbeControl;
using duitest::ProbeWindow;
using duitest::PumpUntil;

namespace {

// Every control is 40 by 40. Six stand in a row inside the 46-pixel caption band and "low" starts
// at y 60, below it. The layout has mouse="false" so that it is not found itself, which leaves the
// gap right of x 240 without a control.
const char kCaptionLayout[] = R"(<Window size="300,200" caption="0,0,0,46">
  <VerticalLayout mouse="false">
    <Label name="lab" float="true" pos="0,0,40,40" />
    <Button name="btn" float="true" pos="40,0,80,40" />
    <Option name="opt" float="true" pos="80,0,120,40" />
    <Edit name="edit" float="true" pos="120,0,160,40" />
    <CheckBox name="chk" float="true" pos="160,0,200,40" />
    <RichEdit name="rich" float="true" pos="200,0,240,40" />
    <Label name="low" float="true" pos="0,60,40,100" />
  </VerticalLayout>
</Window>)";

// The 4-pixel size box serves the border hit tests and mininfo the tracking sizes. The window is
// as large as the plain one, which the owner-centring test relies on.
const char kSizeBoxLayout[] = R"(<Window size="200,100" sizebox="4,4,4,4" mininfo="120,80">
  <VerticalLayout mouse="false" />
</Window>)";

const char kKeysLayout[] = R"(<Window size="200,100">
  <VerticalLayout><Probe name="probe" /></VerticalLayout>
</Window>)";

// The root is named so that a notification sent from it is logged with ":root" after its handler.
const char kPlainLayout[] = R"(<Window size="200,100"><VerticalLayout name="root" /></Window>)";

const char kRoundLayout[] =
    R"(<Window roundcorner="5,5" size="600,460"><VerticalLayout /></Window>)";

// A caption band inset on every side, a label filling it and more.
const char kInsetCaptionLayout[] = R"(<Window size="300,200" caption="10,5,20,46">
  <VerticalLayout mouse="false">
    <Label name="band" float="true" pos="0,0,300,60" />
  </VerticalLayout>
</Window>)";

// The locals of a test body are destroyed before the fixture's members, so windows declared in a
// test are gone before guard_ is.
class WindowBase : public ::testing::Test {
protected:
    // The keys are the paths that the tests pass to CreateFromLayout; a path missing from this
    // list builds no tree.
    void SetUp() override {
        duitest::UseSkin({{"xml/caption.xml", kCaptionLayout},
                          {"xml/sizebox.xml", kSizeBoxLayout},
                          {"xml/keys.xml", kKeysLayout},
                          {"xml/plain.xml", kPlainLayout},
                          {"xml/round.xml", kRoundLayout},
                          {"xml/inset.xml", kInsetCaptionLayout}});
    }
    duitest::SkinStoreGuard guard_;
};

// WM_NCHITTEST carries screen coordinates, so the client point is converted first. Sending the
// message, not posting it, hands the window's answer straight back as the return value.
LRESULT HitTest(HWND hwnd, int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
}

// A point in client coordinates and the hit-test code expected there.
struct HitCase {
    int x, y;
    LRESULT code;
};

// Taking the array by reference keeps its length, so N is deduced and no count has to be passed.
// The trace names the point, since a failure in any row would otherwise report the same line.
template <size_t N>
void ExpectHitCodes(HWND hwnd, const HitCase (&cases)[N]) {
    for (const HitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(HitTest(hwnd, c.x, c.y), c.code);
    }
}

TEST_F(WindowBase, HitTestsTheCaptionBandByClassNameAndTheSizeBoxBySide) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/caption.xml");
    ASSERT_NE(hwnd, nullptr);
    // The window is still hidden, so no paint has laid it out. Hit testing looks controls up by
    // position, which they get from this call.
    window.pm().UpdateLayout();
    // Labels and layouts drag the window, clickable classes do not, and
    // nothing below the band is caption.
    const HitCase kCases[] = {
        {20, 20, HTCAPTION},   // label
        {60, 20, HTCLIENT},    // button
        {100, 20, HTCLIENT},   // option
        {140, 20, HTCLIENT},   // edit
        {180, 20, HTCAPTION},  // check box
        {220, 20, HTCAPTION},  // rich edit
        {270, 20, HTCLIENT},   // no control
        {20, 45, HTCLIENT},    // the band's last row, no control there
        {20, 80, HTCLIENT},    // label below the band
        {0, 0, HTCAPTION},     // no size box: corners are no sizing borders
    };
    ExpectHitCodes(hwnd, kCases);

    // A band inset on every side: from x 10 to 300 - 20 and from y 5 to 46,
    // with a label under every point here that would drag the window in it.
    ProbeWindow inset;
    HWND hInset = inset.CreateFromLayout(L"xml/inset.xml");
    ASSERT_NE(hInset, nullptr);
    inset.pm().UpdateLayout();
    // The band is half open: its left and top edges belong to it, its right and bottom edges do
    // not. The right edge is 300 - 20 = 280, so x 279 is the last caption column; y 45 is the last
    // row because the fourth caption value, 46, is measured from the top and is no inset from the
    // bottom.
    const HitCase kInset[] = {
        {9, 20, HTCLIENT},  {10, 20, HTCAPTION},  {279, 20, HTCAPTION}, {280, 20, HTCLIENT},
        {100, 4, HTCLIENT}, {100, 5, HTCAPTION},  {100, 45, HTCAPTION}, {100, 46, HTCLIENT},
        {10, 5, HTCAPTION}, {279, 45, HTCAPTION},
    };
    {
        SCOPED_TRACE("inset band");
        ExpectHitCodes(hInset, kInset);
    }

    ProbeWindow sized;
    HWND hSized = sized.CreateFromLayout(L"xml/sizebox.xml");
    ASSERT_NE(hSized, nullptr);
    // The left and top borders take pixels 0 to 3. On the right, 200 - 4 = 196 is still client
    // area and 197 is the first pixel tried that sizes. Where two borders meet, the corner code
    // wins, as at 3,98, which is both left and bottom.
    const HitCase kSizing[] = {
        {1, 1, HTTOPLEFT},   {100, 3, HTTOP},          {197, 0, HTTOPRIGHT}, {3, 98, HTBOTTOMLEFT},
        {100, 97, HTBOTTOM}, {199, 99, HTBOTTOMRIGHT}, {0, 50, HTLEFT},      {197, 50, HTRIGHT},
        {100, 50, HTCLIENT}, {196, 4, HTCLIENT},
    };
    {
        SCOPED_TRACE("sizing");
        ExpectHitCodes(hSized, kSizing);
    }
    // Maximised, the borders do not size.
    ShowWindow(hSized, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(hSized));
    // The same point gave HTTOPLEFT before the window was maximised. This layout has no caption
    // band, so what remains is client area.
    EXPECT_EQ(HitTest(hSized, 1, 1), HTCLIENT);
}

TEST_F(WindowBase, CreationDropsTheCaptionAndMakesTheWholeWindowClientArea) {
    ProbeWindow window;
    // WS_OVERLAPPEDWINDOW includes WS_CAPTION, so there is a caption for creation to take away.
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml", WS_OVERLAPPEDWINDOW);
    ASSERT_NE(hwnd, nullptr);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    // WS_CAPTION is made of two style bits; comparing with 0 demands that both are gone.
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_NE(style & WS_CLIPCHILDREN, 0);
    EXPECT_NE(style & WS_CLIPSIBLINGS, 0);
    RECT rcWindow, rcClient;
    GetWindowRect(hwnd, &rcWindow);
    GetClientRect(hwnd, &rcClient);
    EXPECT_EQ(rcClient.right, 200);
    EXPECT_EQ(rcClient.bottom, 100);
    // The outer width equals the client width, so no frame is left at the sides and the layout's
    // size is the size of the whole window.
    EXPECT_EQ(rcWindow.right - rcWindow.left, 200);
    // Without this class style the system sends a second button-down in place of WM_LBUTTONDBLCLK,
    // and double clicks could not be reported.
    EXPECT_NE(GetClassLongW(hwnd, GCL_STYLE) & CS_DBLCLKS, 0u);
    wchar_t className[64];
    GetClassNameW(hwnd, className, 64);
    EXPECT_STREQ(className, L"WindowImplBaseNew");
    // Both hooks run once, in this order, before the creating call returns.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"InitAfterCreate", "AdjustPostion"}));
    EXPECT_NE(window.pm().GetRoot(), nullptr);
}

TEST_F(WindowBase, TheTreeAndTheNotifierAreInPlaceWhenInitAfterCreateRuns) {
    ProbeWindow window;
    HWND managerWindow = NULL;
    bool rootFound = false;
    // Runs inside CreateFromLayout, before the handle is returned to the test. It therefore stores
    // what it sees in locals, and the checks follow once hwnd is known.
    window.onInitAfterCreate = [&] {
        managerWindow = window.pm().GetPaintWindow();
        rootFound = window.Find<CControlUI>(L"root") != nullptr;
        // Sent at once, so it reaches the window only if it is a notifier.
        window.pm().SendNotify(window.pm().GetRoot(), L"click");
    };
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(managerWindow, hwnd);
    EXPECT_TRUE(rootFound);
    EXPECT_EQ(window.notified, (std::vector<std::wstring>{L"ClickNotify:root"}));
    EXPECT_EQ(window.calls, (std::vector<std::string>{"InitAfterCreate", "AdjustPostion"}));
}

// With the whole window being client area, the default handling of these messages would draw a
// title bar and frame over the content. The window answers them itself: TRUE on deactivation,
// which lets the change go on, and 0 for the frame paint.
TEST_F(WindowBase, NonClientActivationAnswersForTheWholeWindow) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCACTIVATE, FALSE, 0), TRUE);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0), FALSE);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCPAINT, 1, 0), 0);
}

TEST_F(WindowBase, TheToolkitMessageLoopOffersMessagesToThePreMessageFiltersUntilQuit) {
    // Declared before the window and so destroyed after it; the paint manager is given its
    // address, which must stay valid until it is removed.
    struct Filter : IMessageFilterUI {
        int seen = 0;
        LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
            if (uMsg != WM_APP + 11) return 0;
            ++seen;
            bHandled = true;  // taken before dispatch
            // Ends the loop below. If the filter were never offered the message, MessageLoop would
            // not return.
            PostQuitMessage(0);
            return 0;
        }
    } filter;
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    window.pm().AddPreMessageFilter(&filter);
    bool dispatched = false;
    // Sees what reaches the window procedure. Returning false lets the window handle the message
    // as usual, so the hook observes without changing anything.
    window.custom = [&](UINT uMsg, WPARAM, LPARAM, LRESULT*) {
        if (uMsg == WM_APP + 11) dispatched = true;
        return false;
    };
    // Posted, because a sent message goes straight to the window procedure and never passes the
    // loop where the filters are asked.
    PostMessageW(hwnd, WM_APP + 11, 0, 0);
    CPaintManagerUI::MessageLoop();
    EXPECT_EQ(filter.seen, 1);
    EXPECT_FALSE(dispatched);
    window.pm().RemovePreMessageFilter(&filter);
}

TEST_F(WindowBase, SystemCloseIsSwallowedAndOtherCommandsGoOn) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    EXPECT_EQ(SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    // Alt+F4 arrives as the same command.
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, 0x20000001);
    // Nothing is expected to happen, so there is no condition to wait for; the pump runs for a
    // fixed time to give an unwanted close the chance to arrive.
    duitest::PumpFor(100);
    EXPECT_TRUE(IsWindow(hwnd));
    // -1 means that no WM_CLOSE has been recorded; the tests that do close the window find the
    // message's wParam here.
    EXPECT_EQ(window.closeParam, static_cast<WPARAM>(-1));
    // The counterpart: a command other than SC_CLOSE still gets its default handling, which
    // minimises the window.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(WindowBase, EscapePostsCloseWithOneAndEnterDoesNothingWhileTheFocusedControlGetsBoth) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/keys.xml");
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    ProbeControl* probe = window.Find<ProbeControl>(L"probe");
    ASSERT_NE(probe, nullptr);
    // Key messages are addressed to the window and passed on to the focused control, so without
    // focus the probe would log nothing.
    probe->SetFocus();
    ASSERT_EQ(window.pm().GetFocus(), probe);

    PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
    auto has = [probe](const std::string& e) {
        return std::find(probe->events.begin(), probe->events.end(), e) != probe->events.end();
    };
    ASSERT_TRUE(PumpUntil([&] { return has("keydown:13"); }));
    // The key has reached the probe by now. Pumping on for a moment would bring out a close posted
    // because of Enter.
    duitest::PumpFor(50);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(window.closeParam, static_cast<WPARAM>(-1));

    PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    // Escape posts the close and does not send it, so the end comes some messages later. The wait
    // is for the final message, after which the handle is dead.
    ASSERT_TRUE(PumpUntil([&] { return window.finalSeen; }));
    // The control tree belongs to the window object and not to its handle, so the probe's log can
    // still be read here.
    EXPECT_TRUE(has("keydown:27"));
    EXPECT_EQ(window.closeParam, 1u);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowBase, CloseGoesThroughTheHandlerTheCustomHandlerThePaintManagerAndTheWindowProcedure) {
    struct ManagerProbe : IMessageFilterUI {
        std::vector<std::string>* calls = nullptr;
        // Logs the message and leaves the handled flag, its unnamed last parameter, untouched. The
        // message therefore goes on to the default procedure, which destroys the window; setting
        // the flag would cut the chain short.
        LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool&) override {
            if (uMsg == WM_CLOSE) calls->push_back("PaintManager:WM_CLOSE");
            return 0;
        }
    } managerProbe;
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    managerProbe.calls = &window.calls;
    window.pm().AddMessageFilter(&managerProbe);
    // Creation has already logged its two hooks; clearing them leaves the closing sequence alone
    // in the list.
    window.calls.clear();
    // Sent, so the whole chain down to OnFinalMessage has run when the call returns. The 5 is
    // carried in wParam and checked below.
    SendMessageW(hwnd, WM_CLOSE, 5, 0);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"OnClose", "HandleCustomMessage:WM_CLOSE",
                                        "PaintManager:WM_CLOSE", "OnDestroy", "OnFinalMessage"}));
    EXPECT_EQ(window.closeParam, 5u);
    // The wrapper forgets its handle with the last message, so later calls through it cannot reach
    // a destroyed window.
    EXPECT_EQ(window.GetHWND(), nullptr);
    window.pm().RemoveMessageFilter(&managerProbe);
}

TEST_F(WindowBase, NotificationsReachTheirHandlerWhateverTheCaseOfTheirType) {
    ProbeWindow window;
    ASSERT_NE(window.CreateFromLayout(L"xml/plain.xml"), nullptr);
    struct Case {
        const wchar_t* type;
        const wchar_t* handler;  // empty: none
    };
    // The types are written in mixed case on purpose. The last three rows must reach no handler:
    // "clicked" shows that a mere prefix match is not enough, "tabselect" has no handler here, and
    // the empty type matches nothing.
    const Case kCases[] = {
        {L"windowinit", L"WindowInitNotify"},
        {L"KillFocus", L"KillFocusNotify"},
        {L"SETFOCUS", L"SetFocusNotify"},
        {L"click", L"ClickNotify"},
        {L"ClIcK", L"ClickNotify"},
        {L"DBClick", L"DBClickNotify"},
        {L"selectChanged", L"SelectChangedNotify"},
        {L"itemselect", L"ItemSelectNotify"},
        {L"ITEMCLICK", L"ItemClickNotify"},
        {L"itemdbclick", L"ItemDBClickNotify"},
        {L"headerclick", L"HeaderClickNotify"},
        {L"HeaderCheck", L"HeaderCheckNotify"},
        {L"TextChanged", L"TextChangedNotify"},
        {L"LINK", L"LinkNotify"},
        {L"clicked", L""},
        {L"tabselect", L""},
        {L"", L""},
    };
    for (const Case& c : kCases) {
        // Test messages are narrow streams, so the wide type name is converted first.
        SCOPED_TRACE(testing::Message() << duitest::Utf8(c.type));
        window.notified.clear();
        TNotifyUI msg;
        msg.sType = c.type;
        msg.pSender = window.pm().GetRoot();
        // Calls the dispatch directly, without the paint manager, so the table tests the mapping
        // from type to handler and nothing else. The way through the manager is checked once after
        // the loop.
        window.CallNotify(msg);
        if (c.handler[0] == L'\0') {
            EXPECT_TRUE(window.notified.empty());
        } else {
            EXPECT_EQ(window.notified,
                      (std::vector<std::wstring>{std::wstring(c.handler) + L":root"}));
        }
    }
    // The window is its paint manager's notifier.
    window.notified.clear();
    window.pm().SendNotify(window.pm().GetRoot(), L"CLICK");
    EXPECT_EQ(window.notified, (std::vector<std::wstring>{L"ClickNotify:root"}));
}

TEST_F(WindowBase, WithoutALayoutNameThereIsNoTreeNoNotifierAndNoHook) {
    ProbeWindow window;
    window.InitWinParam(L"xml/plain.xml");
    // The later call wins: passing NULL takes back the layout name set just before, so creation
    // runs as if none had been given.
    window.InitWinParam(NULL);
    HWND hwnd = window.CreateDuiWindow(NULL, L"empty", NULL, WS_POPUP, 0);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(window.pm().GetRoot(), nullptr);
    // There is neither a sender nor a notifier, and the call has to cope with both.
    window.pm().SendNotify(NULL, L"click");
    EXPECT_TRUE(window.notified.empty());
    // It is a pre-message filter all the same: Escape closes it.
    PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil([&] { return window.finalSeen; }));

    // A layout that builds nothing still gets the notifier and both hooks.
    ProbeWindow broken;
    // A layout name that leads to no file differs from having no name: the window is created and
    // registered as notifier, and the hooks run, though there is no root.
    ASSERT_NE(broken.CreateFromLayout(L"xml/missing.xml"), nullptr);
    EXPECT_EQ(broken.calls, (std::vector<std::string>{"InitAfterCreate", "AdjustPostion"}));
    EXPECT_EQ(broken.pm().GetRoot(), nullptr);
    broken.pm().SendNotify(NULL, L"click");
    // With no sender the part after the colon stays empty.
    EXPECT_EQ(broken.notified, (std::vector<std::wstring>{L"ClickNotify:"}));
}

TEST_F(WindowBase, RoundCornersBecomeTheWindowRegion) {
    ProbeWindow round;
    HWND hwnd = round.CreateFromLayout(L"xml/round.xml");
    ASSERT_NE(hwnd, nullptr);
    // GetWindowRgn copies into a region that already exists, so an empty one is made first. The
    // copy belongs to the test and is deleted by it.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(hwnd, region), ERROR);
    RECT box = {};
    GetRgnBox(region, &box);
    // The rounded rectangle 0,0 to 601,461: GDI leaves its right and bottom
    // edge out.
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 600);
    EXPECT_EQ(box.bottom, 460);
    // The corner pixel is cut away by the rounding, while the middle of the top edge and the last
    // column, x 599, stay inside.
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_TRUE(PtInRegion(region, 300, 0));
    EXPECT_TRUE(PtInRegion(region, 599, 230));
    DeleteObject(region);

    ProbeWindow plain;
    HWND hPlain = plain.CreateFromLayout(L"xml/plain.xml");
    HRGN none = CreateRectRgn(0, 0, 0, 0);
    // ERROR is the answer for a window that has no region, so a layout without roundcorner leaves
    // the window its plain rectangle.
    EXPECT_EQ(GetWindowRgn(hPlain, none), ERROR);
    DeleteObject(none);
}

TEST_F(WindowBase, MaximisedPlacementFillsTheWorkAreaAndTheLayoutSetsTheTrackingSizes) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/sizebox.xml");
    MINMAXINFO mmi = {};
    // Starts from a value the window would not choose, so the zeros below must have been written
    // by the handler.
    mmi.ptMaxPosition.x = mmi.ptMaxPosition.y = 77;
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_EQ(mmi.ptMaxPosition.x, 0);
    EXPECT_EQ(mmi.ptMaxPosition.y, 0);
    EXPECT_EQ(mmi.ptMaxSize.x, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(mmi.ptMaxSize.y, monitor.rcWork.bottom - monitor.rcWork.top);
    // The two mininfo values of the layout, 120 and 80, arrive as the smallest width and height
    // the user can drag to.
    EXPECT_EQ(mmi.ptMinTrackSize.x, 120);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 80);
}

TEST_F(WindowBase, BringingToTheFrontShowsRestoresAndReportsTheState) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    ASSERT_FALSE(IsWindowVisible(hwnd));
    // The two parameters are no coordinates or flags for the call itself; they are handed on as
    // the state's message and parameter, which the probe stores.
    EXPECT_EQ(SendMessageW(hwnd, UM_SETFOREGROUND, 5, 6), 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(window.stateMsg, 5u);
    EXPECT_EQ(window.stateParam, 6);
    ShowWindow(hwnd, SW_MINIMIZE);
    // A minimised window counts as visible, so showing alone would not be enough; it has to be
    // restored as well.
    SendMessageW(hwnd, UM_SETFOREGROUND, 0, 0);
    EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(WindowBase, ShowCentresWhenAskedAndShowsTheWindowRestored) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    ASSERT_NE(hwnd, nullptr);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    // Half the window's 200 by 100 is taken off the middle of the work area. For a work area from
    // 0,0 to 1920,1040 that gives 960 - 100 = 860 and 520 - 50 = 470.
    const POINT centred = {(monitor.rcWork.left + monitor.rcWork.right) / 2 - 100,
                           (monitor.rcWork.top + monitor.rcWork.bottom) / 2 - 50};
    auto topLeft = [hwnd] {
        RECT rc = {};
        GetWindowRect(hwnd, &rc);
        return POINT{rc.left, rc.top};
    };
    struct Case {
        const char* name;
        int showFirst;  // the state the window is in before Show
        bool center;
    };
    const Case kCases[] = {
        {"hidden, centred", SW_HIDE, true},
        {"hidden, left where it is", SW_HIDE, false},
        {"minimised, restored where it was", SW_MINIMIZE, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Restored before it is placed, since the case before may have left another state and the
        // position has to apply to the normal rectangle. Only then is the state under test set.
        ShowWindow(hwnd, SW_RESTORE);
        SetWindowPos(hwnd, NULL, 3, 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(hwnd, c.showFirst);
        window.Show(c.center);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        EXPECT_FALSE(IsIconic(hwnd));
        const POINT at = topLeft();
        // 3,4 is the place set above, so without centring the window must come back exactly there,
        // from hidden and from minimised alike.
        const POINT expected = c.center ? centred : POINT{3, 4};
        EXPECT_EQ(at.x, expected.x);
        EXPECT_EQ(at.y, expected.y);
    }
}

TEST_F(WindowBase, SkinSourcesFromResourcesAndFiles) {
    ProbeWindow window;
    // The last argument chooses the role of the archive: true makes it the base and replaces the
    // old one, which is why plain.xml is no longer found below; false adds it as an extension.
    window.SetResType(RESTYPE_ZIPRESOURCE, L"", 130, L"ZIP", true);
    EXPECT_NE(duitest::LoadSkinFile(L"xml/from_resource.xml").find("from_resource"),
              std::string::npos);
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/plain.xml"), "<none>");
    // A missing resource or an unknown kind leaves the store as it is.
    window.SetResType(RESTYPE_ZIPRESOURCE, L"", 131, L"ZIP", true);
    window.SetResType(static_cast<RESTYPE>(3), L"x.zip", 130, L"ZIP", true);
    EXPECT_NE(duitest::LoadSkinFile(L"xml/from_resource.xml").find("from_resource"),
              std::string::npos);

    // Empties the store so that the file source is tested without the resource archive loaded
    // above.
    CPaintManagerUI::Term();
    const std::wstring folder = testutil::MakeTempFolder(L"restype");
    ASSERT_TRUE(testutil::WriteFileBytes(folder + L"\\skin.zip",
                                         fixture::BuildZip({{"xml/in_file.xml", "<Window />"}})));
    // The archive is named without a folder below, so it is looked up under this path, which has
    // to be set first.
    CPaintManagerUI::SetResourcePath(folder.c_str());
    window.SetResType(RESTYPE_ZIPFILE, L"skin.zip", 0, NULL, true);
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/in_file.xml"), "<Window />");
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());
    CPaintManagerUI::Term();
    testutil::RemoveTree(folder);
}

TEST_F(WindowBase, SkinExtensionSourcesAndAnEmptyResource) {
    ProbeWindow window;
    // The fixture's archive is the base; the resource archive comes in as
    // the extension, which answers first, and the base still answers the rest.
    ASSERT_EQ(duitest::LoadSkinFile(L"xml/from_resource.xml"), "<none>");
    // The same resource as in the test before, now with false: the fixture's archive stays loaded
    // beneath it.
    window.SetResType(RESTYPE_ZIPRESOURCE, L"", 130, L"ZIP", false);
    EXPECT_NE(duitest::LoadSkinFile(L"xml/from_resource.xml").find("from_resource"),
              std::string::npos);
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/plain.xml"), kPlainLayout);
    // A resource of no bytes is no archive: neither source changes.
    window.SetResType(RESTYPE_ZIPRESOURCE, L"", 132, L"ZIP", false);
    // Tried in both roles, since a failed load could wipe either the base or the extension. The
    // next two checks cover one file from each.
    window.SetResType(RESTYPE_ZIPRESOURCE, L"", 132, L"ZIP", true);
    EXPECT_NE(duitest::LoadSkinFile(L"xml/from_resource.xml").find("from_resource"),
              std::string::npos);
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/plain.xml"), kPlainLayout);

    CPaintManagerUI::Term();
    const std::wstring folder = testutil::MakeTempFolder(L"restype_ex");
    ASSERT_TRUE(testutil::WriteFileBytes(
        folder + L"\\base.zip",
        fixture::BuildZip({{"xml/base_only.xml", "base"}, {"xml/both.xml", "from base"}})));
    ASSERT_TRUE(testutil::WriteFileBytes(
        folder + L"\\ex.zip",
        fixture::BuildZip({{"xml/ex_only.xml", "ex"}, {"xml/both.xml", "from ex"}})));
    CPaintManagerUI::SetResourcePath(folder.c_str());
    window.SetResType(RESTYPE_ZIPFILE, L"base.zip", 0, NULL, true);
    window.SetResType(RESTYPE_ZIPFILE, L"ex.zip", 0, NULL, false);
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/base_only.xml"), "base");
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/ex_only.xml"), "ex");
    // Both archives hold this path with different text, so the result shows which one is asked
    // first.
    EXPECT_EQ(duitest::LoadSkinFile(L"xml/both.xml"), "from ex");
    CPaintManagerUI::Term();
    testutil::RemoveTree(folder);
}

TEST_F(WindowBase, ModalLevelsCopyTheParentsLevel) {
    ProbeWindow a, b, c, d;
    HWND ha = a.CreateFromLayout(L"xml/plain.xml");
    HWND hb = b.CreateFromLayout(L"xml/plain.xml");
    HWND hc = c.CreateFromLayout(L"xml/plain.xml");
    HWND hd = d.CreateFromLayout(L"xml/plain.xml");
    std::map<HWND, int>& map = ProbeWindow::ModalMap();
    // The map is shared by all windows of the process, so it is emptied before and after to keep
    // entries of other windows out of the counts.
    WindowImplBaseNew::Cleanup();
    WindowImplBaseNew::AddModalWnd(ha, NULL);
    WindowImplBaseNew::AddModalWnd(hb, ha);
    WindowImplBaseNew::AddModalWnd(hc, hd);  // parent without an entry
    // hc got no entry because its parent hd has none. The size is checked before the lookups,
    // since operator[] on a map adds the key it does not find.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map[ha], 0);
    EXPECT_EQ(map[hb], 0);
    EXPECT_TRUE(IsWindowEnabled(hb));
    // Only a level above 0, which nothing sets, disables.
    map[ha] = 2;
    // Copies the 2 just written for ha. A level above 0 also disables the new window, which levels
    // of 0 did not do to hb.
    WindowImplBaseNew::AddModalWnd(hd, ha);
    EXPECT_FALSE(IsWindowEnabled(hd));
    EXPECT_EQ(map[hd], 2);
    WindowImplBaseNew::AddModalWnd(hb, ha);  // an entry stays as it was
    EXPECT_EQ(map[hb], 0);
    WindowImplBaseNew::Cleanup();
    EXPECT_TRUE(map.empty());
}

// Deletes itself after its last message, as the installer's boxes do.
class SelfDeletingWindow : public ProbeWindow {
public:
    // The flag belongs to the test and must outlive the window, since the destructor writes to it.
    explicit SelfDeletingWindow(bool* deleted) : deleted_(deleted) {}
    ~SelfDeletingWindow() override { *deleted_ = true; }
    // The base goes first because it still uses the object. Nothing may touch a member after the
    // delete, so it has to be the last statement.
    void OnFinalMessage(HWND hWnd) override {
        ProbeWindow::OnFinalMessage(hWnd);
        delete this;
    }

private:
    bool* deleted_;
};

TEST_F(WindowBase, ShowModalRunsUntilTheWindowClosesAndReturnsItsCode) {
    ProbeWindow owner;
    HWND hOwner = owner.CreateFromLayout(L"xml/plain.xml");
    ShowWindow(hOwner, SW_SHOWNOACTIVATE);
    bool deleted = false;
    bool ownerDisabled = false;
    // Allocated with new because the window deletes itself in OnFinalMessage; on the stack it
    // would be destroyed twice.
    SelfDeletingWindow* box = new SelfDeletingWindow(&deleted);
    HWND hBox = box->CreateFromLayout(L"xml/plain.xml", WS_POPUP, 0, hOwner);
    ASSERT_NE(hBox, nullptr);
    // Runs inside ShowModal's loop, the one time at which the owner can be seen disabled. Closing
    // with 7 from here ends that loop.
    box->custom = [&](UINT uMsg, WPARAM, LPARAM, LRESULT*) {
        if (uMsg != WM_APP + 7) return false;
        ownerDisabled = !IsWindowEnabled(hOwner);
        box->Close(7);
        return true;
    };
    // Queued before the loop exists; ShowModal's own loop picks it up. Without it nothing would
    // close the box and the call would not return.
    PostMessageW(hBox, WM_APP + 7, 0, 0);
    // The box deletes itself while this call is still running, so the code must be returned
    // without reading the box again.
    EXPECT_EQ(box->ShowModal(), 7u);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(hOwner));
    EXPECT_FALSE(IsWindow(hBox));

    // A quit message ends the loop and is left for the outer loop.
    ProbeWindow second;
    HWND hSecond = second.CreateFromLayout(L"xml/plain.xml");
    ASSERT_NE(hSecond, nullptr);
    PostQuitMessage(3);
    EXPECT_EQ(second.ShowModal(), 0u);
    MSG msg;
    // Taking the quit message out checks its code, 3, and also keeps it from ending the message
    // loop of whatever runs next.
    ASSERT_TRUE(PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowBase, CenterWindowCentresInTheWorkAreaOrOverTheOwner) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    // The window has no owner, so the work area of its monitor is the reference, with the same
    // arithmetic as in the Show test.
    window.CenterWindow();
    RECT rc;
    GetWindowRect(hwnd, &rc);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    EXPECT_EQ(rc.left, (monitor.rcWork.left + monitor.rcWork.right) / 2 - 100);
    EXPECT_EQ(rc.top, (monitor.rcWork.top + monitor.rcWork.bottom) / 2 - 50);

    ProbeWindow child;
    HWND hChild = child.CreateFromLayout(L"xml/sizebox.xml", WS_POPUP, 0, hwnd);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SetWindowPos(hwnd, NULL, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The owner is shown and moved before this call, so the child has to follow where it stands
    // now. Both windows are 200 by 100, so centred means the same top left corner.
    child.CenterWindow();
    GetWindowRect(hChild, &rc);
    EXPECT_EQ(rc.left, 100);  // both 200 wide
    EXPECT_EQ(rc.top, 120);
}

// A window wrapper over the system's edit class.
class EditSuperclass : public CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return L"DuiTestEdit"; }
    // Naming a superclass makes Create register a copy of that class under the name above, with
    // the wrapper's procedure in front of the original one.
    LPCTSTR GetSuperClassName() const override { return L"EDIT"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_APP + 9) return 42;
        // The base class passes the message on to the edit class's own procedure; answering 0 here
        // would leave a window that neither draws nor edits.
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    void OnFinalMessage(HWND hWnd) override { finalHwnd = hWnd; }
    HWND finalHwnd = NULL;
};

TEST(WindowWrapper, SuperclassedWindowsKeepTheOriginalProcedureAndEndWithTheFinalMessage) {
    EditSuperclass edit;
    HWND hwnd = edit.Create(NULL, L"some text", WS_POPUP, 0, 0, 0, 100, 20);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(edit.GetHWND(), hwnd);
    wchar_t className[64];
    GetClassNameW(hwnd, className, 64);
    EXPECT_STREQ(className, L"DuiTestEdit");
    EXPECT_EQ(SendMessageW(hwnd, WM_APP + 9, 0, 0), 42);
    // Only the edit class answers these.
    EXPECT_GT(SendMessageW(hwnd, EM_GETLIMITTEXT, 0, 0), 0);
    // Selects characters 2 to 4 and reads the range back, which works only if messages with
    // parameters and pointers get through to the edit procedure unchanged.
    SendMessageW(hwnd, EM_SETSEL, 2, 4);
    DWORD start = 0, end = 0;
    SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 4u);
    DestroyWindow(hwnd);
    // DestroyWindow returns after the last message has been handled, so the handle is already
    // recorded. The wrapper's own copy is cleared by then.
    EXPECT_EQ(edit.finalHwnd, hwnd);
    EXPECT_EQ(edit.GetHWND(), nullptr);
    // A second window of the class registers nothing anew.
    EditSuperclass again;
    // The class name is registered already, and Create must take that as success.
    HWND hAgain = again.Create(NULL, L"", WS_POPUP, 0, 0, 0, 10, 10);
    EXPECT_NE(hAgain, nullptr);
    DestroyWindow(hAgain);
}

// Answers one message of its own and leaves the rest to the window it took
// over.
class Takeover : public CWindowWnd {
public:
    LPCTSTR GetWindowClassName() const override { return L"DuiTestTakeover"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_APP + 9) return 42;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

TEST(WindowWrapper, SubclassingTakesAWindowOverUntilItIsGivenBack) {
    duitest::TestWindow plain;
    Takeover takeover;
    ASSERT_EQ(takeover.Subclass(plain.hwnd()), plain.hwnd());
    // The answer comes from the wrapper, now first in line for a window it did not create.
    EXPECT_EQ(SendMessageW(plain.hwnd(), WM_APP + 9, 0, 0), 42);
    SetWindowTextW(plain.hwnd(), L"still the window's own");
    wchar_t text[64];
    GetWindowTextW(plain.hwnd(), text, 64);
    // The text passed through the wrapper both ways, to the window's own procedure and back.
    EXPECT_STREQ(text, L"still the window's own");
    // The size given is that of the client area, so any frame has to be added to it for the outer
    // size.
    takeover.ResizeClient(70, 30);
    RECT rc;
    GetClientRect(plain.hwnd(), &rc);
    EXPECT_EQ(rc.right, 70);
    EXPECT_EQ(rc.bottom, 30);
    takeover.Unsubclass();
    EXPECT_EQ(takeover.GetHWND(), nullptr);
    // With the old procedure back in place nobody knows this message, and the default answer is 0.
    // The window itself lives on.
    EXPECT_EQ(SendMessageW(plain.hwnd(), WM_APP + 9, 0, 0), 0);
}

}  // namespace
