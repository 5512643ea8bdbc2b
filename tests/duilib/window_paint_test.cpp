// Window painting in the three modes, with real windows under Xvfb: the
// offscreen bitmap read back, and what the screen shows.
#include <gtest/gtest.h>

#include <cstdio>

#include "sample_skin.h"
#include "test_util.h"
#include "window_test_util.h"

using namespace DuiLib;
using duitest::ProbeWindow;
using duitest::PumpUntil;

namespace {

const char kLayered[] = R"(<Window size="200,100" bktrans="1">
  <Font name="nosuchface" size="20" />
  <VerticalLayout name="root">
    <Control name="black" float="true" pos="0,0,20,20" bkcolor="#FF000000" />
    <Label name="label" float="true" pos="20,0,120,30" text="WWWW" textcolor="#FFFFFFFF" font="0" />
    <Label name="html" float="true" pos="120,0,200,30" text="{b}WW{/b}" showhtml="true"
           textcolor="#FFFF0000" />
    <RichEdit name="edit" float="true" pos="0,40,200,70" text="WWWWWW" multiline="false"
              font="0" />
  </VerticalLayout>
</Window>)";

const char kPlain[] = R"(<Window size="120,60">
  <VerticalLayout bkcolor="#FF202020">
    <Label name="amp" text="&amp;" textcolor="#FFFFFFFF" height="30" align="center" />
    <Control name="red" bkcolor="#FFFF0000" />
  </VerticalLayout>
</Window>)";

const char kSnapshot[] = R"(<Window size="120,60" bktrans="2">
  <VerticalLayout>
    <Control name="green" float="true" pos="0,0,60,60" bkcolor="#FF00FF00" />
  </VerticalLayout>
</Window>)";

// Left half opaque red, right half nothing at all.
const char kHalf[] = R"(<Window size="200,100" bktrans="1">
  <VerticalLayout><Control float="true" pos="0,0,100,100" bkcolor="#FFFF0000" /></VerticalLayout>
</Window>)";

const char kAlpha[] =
    R"(<Window size="120,60" alpha="200"><VerticalLayout bkcolor="#FF0000FF" /></Window>)";

const char kAlphaThenLayered[] = R"(<Window size="200,100" alpha="200" bktrans="1">
  <VerticalLayout><Control float="true" pos="0,0,100,100" bkcolor="#FFFF0000" /></VerticalLayout>
</Window>)";

class WindowPaint : public ::testing::Test {
protected:
    void SetUp() override {
        duitest::UseSkin({{"xml/layered.xml", kLayered},
                          {"xml/plain.xml", kPlain},
                          {"xml/snapshot.xml", kSnapshot},
                          {"xml/half.xml", kHalf},
                          {"xml/alpha.xml", kAlpha},
                          {"xml/alpha_layered.xml", kAlphaThenLayered}});
    }
    duitest::SkinStoreGuard guard_;
};

// Tests that read the screen's pixels, which every test's windows share:
// the suite name gives them a lock of their own (CMakeLists.txt).
class WindowPaintOnScreen : public WindowPaint {};

// The offscreen pixel of a layered window.
DWORD Layered(ProbeWindow& window, int x, int y) {
    RECT rc;
    GetClientRect(window.GetHWND(), &rc);
    return window.pm().GetOffscreenBits()[y * rc.right + x];
}

int CountLayered(ProbeWindow& window, const RECT& area, const std::function<bool(DWORD)>& pred) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) n += pred(Layered(window, x, y)) ? 1 : 0;
    return n;
}

TEST_F(WindowPaint, LayeredPixelsAreTransparentOpaqueOrTheTextsOwnAndPureBlackStaysVisible) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/layered.xml");
    ASSERT_NE(hwnd, nullptr);
    window.ShowAndPaint();
    ASSERT_NE(window.pm().GetOffscreenBits(), nullptr);
    EXPECT_NE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);

    // Nothing painted there: transparent.
    EXPECT_EQ(Layered(window, 150, 90), 0u);
    EXPECT_EQ(CountLayered(window, {0, 72, 200, 100}, [](DWORD p) { return p != 0; }), 0);
    // A colour keeps its alpha, opaque black included.
    EXPECT_EQ(Layered(window, 10, 10), 0xFF000000u);
    // GDI+ text carries its own coverage as alpha.
    EXPECT_GT(CountLayered(window, {20, 0, 120, 30}, [](DWORD p) { return (p >> 24) > 0x80; }), 20);
    // GDI text (HTML and rich edit) comes back opaque.
    EXPECT_GT(CountLayered(window, {120, 0, 200, 30}, [](DWORD p) { return (p >> 24) == 0xFF; }),
              10);
    // The rich edit's black text is near-black and opaque, not a hole.
    EXPECT_GT(CountLayered(window, {0, 40, 200, 70},
                           [](DWORD p) { return (p >> 24) == 0xFF && (p & 0xFFFFFF) < 0x303030; }),
              20);
    // Nothing GDI drew is left without alpha.
    RECT rcClient;
    GetClientRect(hwnd, &rcClient);
    EXPECT_EQ(CountLayered(window, rcClient,
                           [](DWORD p) { return (p >> 24) == 0 && (p & 0xFFFFFF) != 0; }),
              0);
    EXPECT_TRUE(IsRectEmpty(&window.pm().GetLastInvalidateRect()));
}

TEST_F(WindowPaint, LayeredRepaintsCoverWhatWasInvalidatedAndEverythingAfterALayoutChange) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/layered.xml");
    window.ShowAndPaint();
    DWORD* bits = const_cast<DWORD*>(window.pm().GetOffscreenBits());
    ASSERT_NE(bits, nullptr);
    // A marker where nothing paints, and one in the black control.
    bits[90 * 200 + 150] = 0x12345678;
    bits[5 * 200 + 5] = 0x11111111;
    window.Find<CControlUI>(L"black")->Invalidate();
    UpdateWindow(hwnd);
    EXPECT_EQ(Layered(window, 5, 5), 0xFF000000u);
    EXPECT_EQ(Layered(window, 150, 90), 0x12345678u);
    // A change of the whole layout repaints the whole window in a new
    // bitmap.
    window.Find<CControlUI>(L"label")->SetVisible(false);
    UpdateWindow(hwnd);
    ASSERT_NE(window.pm().GetOffscreenBits(), nullptr);
    EXPECT_EQ(Layered(window, 150, 90), 0u);
    // A new size lays out and paints at that size.
    SetWindowPos(hwnd, NULL, 0, 0, 260, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(hwnd);
    EXPECT_EQ(window.pm().GetRoot()->GetPos().right, 260);
    EXPECT_EQ(window.pm().GetRoot()->GetPos().bottom, 120);
    BITMAP bm = {};
    GetObjectW(window.pm().GetOffscreenBitmap(), sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 260);
    EXPECT_EQ(bm.bmHeight, 120);
}

TEST_F(WindowPaint, ARepaintWithoutAreaIsRecordedButLeavesTheWindowValid) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/layered.xml");
    window.ShowAndPaint();
    RECT rcUpdate = {};
    ASSERT_FALSE(GetUpdateRect(hwnd, &rcUpdate, FALSE));
    struct Case {
        const char* name;
        RECT rc;
        bool invalid;
    };
    const Case kCases[] = {
        {"nothing wide", {10, 10, 10, 30}, false},
        {"nothing high", {10, 10, 20, 10}, false},
        {"a control not laid out yet", {0, 0, 0, 0}, false},
        {"an area", {10, 10, 20, 30}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RECT rc = c.rc;
        window.pm().Invalidate(rc);
        EXPECT_TRUE(EqualRect(&window.pm().GetLastInvalidateRect(), &c.rc));
        EXPECT_EQ(GetUpdateRect(hwnd, &rcUpdate, FALSE) != FALSE, c.invalid);
        if (c.invalid) EXPECT_TRUE(EqualRect(&rcUpdate, &c.rc));
        ValidateRect(hwnd, NULL);
    }
}

TEST_F(WindowPaint, PlainWindowsPaintThroughACompatibleBitmapAndShowTheAmpersand) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/plain.xml");
    window.ShowAndPaint();
    HBITMAP offscreen = window.pm().GetOffscreenBitmap();
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(window.pm().GetOffscreenBits(), nullptr);  // no DIB section in mode 0
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    const std::vector<DWORD> pixels = duitest::ReadPixels(offscreen, 120, 60);
    int bright = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) bright += (pixels[y * 120 + x] & 0xFF) > 0xC0;
    EXPECT_GT(bright, 4) << "the ampersand is drawn, not taken as a prefix";
    EXPECT_EQ(pixels[45 * 120 + 60] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixels[2 * 120 + 2] & 0xFFFFFF, 0x202020u);

    // WM_PRINTCLIENT paints the client area into the given DC.
    duitest::DibTarget target(120, 60);
    SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(target.dc()), PRF_CLIENT);
    GdiFlush();
    EXPECT_EQ(target.at(60, 45), 0xFFFF0000u);
}

TEST_F(WindowPaint, SnapshotWindowsPaintOverTheirFirstOnScreenContent) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/snapshot.xml");
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // What the window shows before its first paint.
    HDC dc = GetDC(hwnd);
    RECT rc = {0, 0, 120, 60};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &rc, blue);
    DeleteObject(blue);
    ReleaseDC(hwnd, dc);
    RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    std::vector<DWORD> pixels = duitest::ReadPixels(window.pm().GetOffscreenBitmap(), 120, 60);
    EXPECT_EQ(pixels[30 * 120 + 30] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixels[30 * 120 + 90] & 0xFFFFFF, 0x0000FFu);
    // Later paints start from the snapshot, not from the screen.
    window.Find<CControlUI>(L"green")->SetBkColor(0);
    UpdateWindow(hwnd);
    pixels = duitest::ReadPixels(window.pm().GetOffscreenBitmap(), 120, 60);
    EXPECT_EQ(pixels[30 * 120 + 30] & 0xFFFFFF, 0x0000FFu);
    // A new layout takes a new snapshot, of what the window shows by then.
    window.Find<CControlUI>(L"green")->SetVisible(false);
    UpdateWindow(hwnd);
    ASSERT_NE(window.pm().GetOffscreenBitmap(), nullptr);
}

// A window placed away from the other tests' windows, above them.
HWND PlaceOnTop(ProbeWindow& window, const wchar_t* layout, int x, int y) {
    HWND hwnd = window.CreateFromLayout(layout, WS_POPUP, WS_EX_TOPMOST);
    SetWindowPos(hwnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    window.ShowAndPaint();
    return hwnd;
}

COLORREF ScreenPixel(int x, int y) {
    HDC screen = GetDC(NULL);
    const COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(NULL, screen);
    return colour;
}

// Waits for the display to show a wanted colour at a point of the screen.
::testing::AssertionResult ScreenShows(int x, int y, const std::function<bool(COLORREF)>& wanted) {
    COLORREF colour = CLR_INVALID;
    if (PumpUntil([&] { return wanted(colour = ScreenPixel(x, y)); })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the screen shows 0x" << std::hex << colour << " at " << std::dec << x << "," << y;
}

TEST_F(WindowPaintOnScreen, TheScreenShowsLayeredPixelsOverWhatIsBelow) {
    const int x = 800, y = 640;
    ProbeWindow below;
    PlaceOnTop(below, L"xml/alpha.xml", x + 80, y);
    ProbeWindow layered;
    PlaceOnTop(layered, L"xml/half.xml", x, y);
    // The opaque half is red; through the transparent half the blue window
    // below shows, and beyond it whatever the desktop is.
    EXPECT_TRUE(ScreenShows(x + 50, y + 30, [](COLORREF c) { return c == RGB(255, 0, 0); }));
    EXPECT_TRUE(ScreenShows(x + 150, y + 30,
                            [](COLORREF c) { return GetRValue(c) == 0 && GetBValue(c) > 150; }));
}

TEST_F(WindowPaintOnScreen, ConstantOpacityAppliesOutsideTheLayeredMode) {
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/alpha.xml");
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags));
    EXPECT_EQ(alpha, 200);
    EXPECT_NE(flags & LWA_ALPHA, 0u);

    // "alpha" before "bktrans" leaves the per-pixel mode working.
    const int x = 800, y = 520;
    ProbeWindow layered;
    PlaceOnTop(layered, L"xml/alpha_layered.xml", x, y);
    EXPECT_TRUE(ScreenShows(x + 50, y + 50, [](COLORREF c) { return c == RGB(255, 0, 0); }));
}

TEST_F(WindowPaintOnScreen, ASampleLayeredWindowIsSavedAsAScreenshot) {
    CPaintManagerUI::Term();
    duitest::UseBaseArchive(fixture::BuildSampleSkin());
    ProbeWindow window;
    HWND hwnd = window.CreateFromLayout(L"xml/sample.xml", WS_POPUP, WS_EX_TOPMOST);
    ASSERT_NE(hwnd, nullptr);
    SetWindowPos(hwnd, HWND_TOPMOST, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    window.ShowAndPaint();
    // The folder field has the focus, so its caret shows too.
    CControlUI* edit = window.Find<CControlUI>(L"path_edit");
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return window.pm().GetCaretControl() == edit; }));
    window.pm().ShowCaret(true);
    RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    const DWORD shown = Layered(window, 300, 150) & 0xFFFFFF;
    ASSERT_TRUE(ScreenShows(20 + 300, 20 + 150, [&](COLORREF c) {
        return RGB(GetBValue(c), GetGValue(c), GetRValue(c)) == shown;
    }));

    // The background's rounded corner is transparent, its footer half so,
    // the rest opaque.
    EXPECT_EQ(Layered(window, 0, 0), 0u);
    EXPECT_EQ(Layered(window, 300, 150) >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>(Layered(window, 300, 450) >> 24), 0x80, 2);
    const std::wstring layered =
        duitest::SaveArtifactPng(L"layered_window.png", window.pm().GetOffscreenBits(), 600, 460);
    ASSERT_FALSE(layered.empty());

    // What the screen shows of it, composed over the desktop.
    duitest::DibTarget screen(600, 460);
    HDC desktop = GetDC(NULL);
    BitBlt(screen.dc(), 0, 0, 600, 460, desktop, 20, 20, SRCCOPY);
    ReleaseDC(NULL, desktop);
    GdiFlush();
    for (int i = 0; i < 600 * 460; ++i) screen.bits()[i] |= 0xFF000000;
    EXPECT_EQ(screen.at(300, 150) & 0xFFFFFF, Layered(window, 300, 150) & 0xFFFFFF);
    const std::wstring shot =
        duitest::SaveArtifactPng(L"layered_window_screen.png", screen.bits(), 600, 460);
    ASSERT_FALSE(shot.empty());
    std::printf("screenshots: %s, %s\n", duitest::Utf8(layered).c_str(),
                duitest::Utf8(shot).c_str());
    EXPECT_GT(testutil::ReadFileBytes(layered).size(), 1000u);
    EXPECT_GT(testutil::ReadFileBytes(shot).size(), 1000u);
}

}  // namespace
