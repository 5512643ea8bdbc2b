/*
 * Gives window tests a GDI+ session, message pumps, in-memory skins, recording controls and
 * windows, and bitmaps whose pixels can be read back. A test installs a skin, creates a window
 * from one of its layouts, then paints or pumps on the same thread. Handlers append to plain lists
 * as they run, and the test compares those lists afterwards. Pixel helpers treat a bitmap as
 * 32-bit words in top-down rows, so a pixel sits at y * width + x.
 */
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "duilib/LayeredPaint.h"
#include "test_util.h"

namespace duitest {

using namespace DuiLib;

namespace {

// GDI+ for the whole program, as the installer starts it before any window.
class GdiplusEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, NULL);
        CPaintManagerUI::SetInstance(GetModuleHandleW(NULL));
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

private:
    // Filled by GdiplusStartup and handed back at shutdown, which gtest runs after the last test.
    ULONG_PTR token_ = 0;
};

::testing::Environment* const g_gdiplus =
    ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

}  // namespace

// Tests done() after each message and again once the queue is empty, so a true result can leave
// later messages queued. The time-out is checked only with the queue drained; the unsigned
// subtraction stays right when the tick count wraps.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return true;
        }
        if (done()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        // Waking after 10 ms at the latest lets done() watch things that send this thread no
        // message, such as a pixel on the screen.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

// Drains posted messages, including those that handlers post in turn. Each round posts a marker
// and counts what comes out before it; a count of zero means the queue was quiet. If A's handler
// posts B, round one sees A, round two sees B and round three sees nothing, so it returns true.
// Fifty rounds bound handlers that keep posting.
bool PumpPosted() {
    // A thread message that no window or control knows.
    static const UINT kSentinel = RegisterWindowMessageW(L"TavrineTestSentinel");
    const DWORD start = GetTickCount();
    for (int round = 0; round < 50; ++round) {
        if (!PostThreadMessageW(GetCurrentThreadId(), kSentinel, 0, 0)) return false;
        int others = 0;
        for (;;) {
            MSG msg;
            if (!PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                // The queue can be empty with the marker gone if a handler ran a message loop of
                // its own and swallowed it; the 3 second limit ends that wait.
                if (GetTickCount() - start > 3000) return false;
                MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
                continue;
            }
            if (msg.hwnd == NULL && msg.message == kSentinel) break;
            ++others;
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (others == 0) return true;
    }
    return false;
}

void UseSkin(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<fixture::ZipMember> zip;
    for (const auto& m : members) zip.push_back({m.first, m.second});
    UseBaseArchive(fixture::BuildZip(zip));
}

std::string SolidPng(int width, int height, uint32_t argb) {
    return fixture::MakePng(width, height,
                            std::vector<uint32_t>(static_cast<size_t>(width) * height, argb));
}

// Records before the base class acts, so events raised from within its handling are listed after
// this one. Types without a case go unrecorded but still reach the base.
void ProbeControl::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_KEYDOWN: events.push_back("keydown:" + std::to_string(event.chKey)); break;
        case UIEVENT_KEYUP: events.push_back("keyup:" + std::to_string(event.chKey)); break;
        case UIEVENT_CHAR: events.push_back("char:" + std::to_string(event.chKey)); break;
        case UIEVENT_SETFOCUS: events.push_back("setfocus"); break;
        case UIEVENT_KILLFOCUS: events.push_back("killfocus"); break;
        case UIEVENT_SETCURSOR: events.push_back("setcursor"); break;
        case UIEVENT_TIMER: events.push_back("timer:" + std::to_string(event.wParam)); break;
        case UIEVENT_MOUSEENTER: events.push_back("enter"); break;
        case UIEVENT_MOUSELEAVE: events.push_back("leave"); break;
        case UIEVENT_MOUSEHOVER: events.push_back("hover"); break;
        case UIEVENT_SCROLLWHEEL: events.push_back("wheel:" + std::to_string(event.wParam)); break;
        default: break;
    }
    CControlUI::DoEvent(event);
}

CControlUI* ProbeCallback::CreateControl(LPCTSTR pstrClass) {
    if (wcscmp(pstrClass, L"Probe") == 0) return new ProbeControl;
    return NULL;
}

// The window has to go while this is still a ProbeWindow: the messages sent during destruction
// then reach the overrides here, and the lists they write to still exist.
ProbeWindow::~ProbeWindow() {
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

HWND ProbeWindow::CreateFromLayout(const wchar_t* layout, DWORD style, DWORD exStyle, HWND parent) {
    InitWinParam(layout);
    return CreateDuiWindow(parent, L"probe", &m_callback, style, exStyle);
}

void ProbeWindow::ShowAndPaint() {
    ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    // RDW_UPDATENOW has WM_PAINT handled before the call returns, so callers can read the bitmap
    // without pumping.
    RedrawWindow(m_hWnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT ProbeWindow::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    calls.push_back("OnClose");
    closeParam = wParam;
    return WindowImplBaseNew::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT ProbeWindow::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    calls.push_back("OnDestroy");
    return WindowImplBaseNew::OnDestroy(uMsg, wParam, lParam, bHandled);
}

// WM_CLOSE is noted even when custom goes on to answer it. A true result from custom ends the
// handling here with its lRes; otherwise the base class decides.
LRESULT ProbeWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_CLOSE) calls.push_back("HandleCustomMessage:WM_CLOSE");
    LRESULT lRes = 0;
    if (custom && custom(uMsg, wParam, lParam, &lRes)) {
        bHandled = TRUE;
        return lRes;
    }
    return WindowImplBaseNew::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// The flag is set only after the base call returns, so the object must still be alive then.
void ProbeWindow::OnFinalMessage(HWND hWnd) {
    calls.push_back("OnFinalMessage");
    WindowImplBaseNew::OnFinalMessage(hWnd);
    finalSeen = true;
}

void ProbeWindow::UpdateWindowState(UINT uMsg, LPARAM lParam) {
    stateMsg = uMsg;
    stateParam = lParam;
}

// A click from a control named "ok" gives "ClickNotify:ok"; without a sender the entry ends at the
// colon.
void ProbeWindow::Note(const wchar_t* handler, TNotifyUI& msg) {
    std::wstring entry = handler;
    entry += L":";
    if (msg.pSender != NULL) entry += msg.pSender->GetName().GetData();
    notified.push_back(entry);
}

int CountNotes(const ProbeWindow& window, const std::wstring& note) {
    int n = 0;
    for (const std::wstring& seen : window.notified) n += seen == note;
    return n;
}

DibTarget::DibTarget(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(NULL);
    bitmap_ = CreateDib32(dc_, width, height, &bits_);
    old_ = SelectObject(dc_, bitmap_);
    Fill(0);
}

// A bitmap can't be deleted while selected into a DC, so the old one goes back first.
DibTarget::~DibTarget() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

// GDI may batch drawing calls; flushing first keeps earlier ones from landing on top of the fill.
void DibTarget::Fill(DWORD value) {
    GdiFlush();
    std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, value);
}

// Right and bottom are exclusive, and nothing is clipped, so the rectangle must lie inside the
// bitmap.
int DibTarget::Count(const RECT& rc, const std::function<bool(DWORD)>& pred) {
    GdiFlush();
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) n += pred(at(x, y)) ? 1 : 0;
    }
    return n;
}

std::vector<DWORD> ReadPixels(HBITMAP bitmap, int width, int height) {
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, putting the top left pixel at index 0.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(NULL);
    GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    return pixels;
}

std::wstring SaveArtifactPng(const wchar_t* name, const DWORD* pixels, int width, int height) {
    const std::wstring folder = testutil::ModuleFolder() + L"\\artifacts";
    CreateDirectoryW(folder.c_str(), NULL);
    const std::wstring path = folder + L"\\" + name;
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const DWORD p = pixels[i];
        const unsigned a = p >> 24;
        // Undoes the premultiplication with rounding: colour 64 at alpha 128 gives (64 * 255 + 64)
        // / 128 = 128. Alpha 0 has no colour to recover and would divide by zero. A colour above
        // its alpha comes out over 255, hence the clamp below.
        auto straight = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
        rgba[i * 4 + 0] = static_cast<unsigned char>(std::min(255u, straight((p >> 16) & 0xFF)));
        rgba[i * 4 + 1] = static_cast<unsigned char>(std::min(255u, straight((p >> 8) & 0xFF)));
        rgba[i * 4 + 2] = static_cast<unsigned char>(std::min(255u, straight(p & 0xFF)));
        rgba[i * 4 + 3] = static_cast<unsigned char>(a);
    }
    const std::string narrow = testutil::Narrow(path);
    if (!stbi_write_png(narrow.c_str(), width, height, 4, rgba.data(), width * 4)) return L"";
    return path;
}

}  // namespace duitest
