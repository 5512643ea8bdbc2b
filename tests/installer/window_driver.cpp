/*
 * Lets a test act on the installer's windows from the thread that owns them: it finds a window by
 * class and title, gets the object behind it, posts input and saves the painted pixels. BoxDriver
 * joins these steps to answer a modal box while the call that opened it is still blocking the
 * test. Its timer ticks are dispatched by the box's own message loop, and each tick looks for the
 * box until one is found. Posted input and ticks need a running message loop, and s_active limits
 * the ticks to one driver at a time.
 */
#include "window_driver.h"

#include <vector>

#include "window_test_util.h"

using namespace DuiLib;

namespace insttest {

namespace {

struct ThreadWindowQuery {
    const wchar_t* className;
    const wchar_t* title;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK MatchThreadWindow(HWND hwnd, LPARAM param) {
    ThreadWindowQuery* query = reinterpret_cast<ThreadWindowQuery*>(param);
    wchar_t className[128] = {};
    wchar_t title[256] = {};
    GetClassNameW(hwnd, className, 128);
    GetWindowTextW(hwnd, title, 256);
    if (wcscmp(className, query->className) == 0 && wcscmp(title, query->title) == 0 &&
        (!query->visibleOnly || IsWindowVisible(hwnd))) {
        // Returning FALSE ends the enumeration, so the first match wins; without a match found
        // keeps its initial NULL.
        query->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

std::wstring TextOf(CControlUI* control) {
    // The marker keeps a missing control apart from one whose text is empty.
    return control != NULL ? std::wstring(control->GetText().GetData()) : std::wstring(L"<none>");
}

}  // namespace

CWindowImplBaseNewEx* WindowObject(HWND hwnd) {
    if (hwnd == NULL) return NULL;
    CWindowWnd* object = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return dynamic_cast<CWindowImplBaseNewEx*>(object);
}

HWND FindThreadWindow(const wchar_t* className, const wchar_t* title, bool visibleOnly) {
    ThreadWindowQuery query = {className, title, visibleOnly, NULL};
    EnumThreadWindows(GetCurrentThreadId(), &MatchThreadWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

void ClickControl(HWND hwnd, CControlUI* control) {
    const RECT& rc = control->GetPos();
    const LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

void PressKey(HWND hwnd, WPARAM key) {
    PostMessageW(hwnd, WM_KEYDOWN, key, 1);
    // The lParam of a key release: repeat count 1, with bit 30 (key was down) and bit 31 (key is
    // going up) set.
    PostMessageW(hwnd, WM_KEYUP, key, 0xC0000001);
}

std::wstring SaveWindowShot(CWindowImplBaseNewEx* window, const wchar_t* name) {
    HWND hwnd = window->GetHWND();
    // RDW_UPDATENOW paints before the call returns, so the offscreen bitmap read below is current.
    RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT client = {};
    GetClientRect(hwnd, &client);
    CPaintManagerUI& pm = window->GetPaintManager();
    if (pm.GetOffscreenBitmap() == NULL) return std::wstring();
    std::vector<DWORD> pixels =
        duitest::ReadPixels(pm.GetOffscreenBitmap(), client.right, client.bottom);
    if (pm.GetBackgroundTransparentMode() != 1) {
        // Sets the alpha byte to 255; without it the PNG could come out transparent where the
        // drawing left no alpha.
        for (DWORD& p : pixels) p |= 0xFF000000;
    }
    return duitest::SaveArtifactPng(name, pixels.data(), client.right, client.bottom);
}

BoxDriver* BoxDriver::s_active = NULL;

BoxDriver::BoxDriver(const wchar_t* button, const wchar_t* shotName)
    : button_(button != NULL ? button : L""),
      shotName_(shotName != NULL ? shotName : L""),
      timer_(0),
      answered_(false) {
    s_active = this;
    // With no window the system picks the timer id, and the ticks go to this thread's queue, where
    // any loop dispatches them, a modal one included.
    timer_ = SetTimer(NULL, 0, 20, &BoxDriver::OnTimer);
}

BoxDriver::~BoxDriver() {
    if (timer_ != 0) KillTimer(NULL, timer_);
    if (s_active == this) s_active = NULL;
}

void CALLBACK BoxDriver::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (s_active != NULL) s_active->Step();
}

void BoxDriver::Step() {
    // KillTimer does not remove a tick that is already queued, so a late one can still get here.
    if (answered_) return;
    HWND box = FindThreadWindow(L"WindowImplBaseNew", L"ErrorWndUI");
    CWifiMsgWndUI* object = dynamic_cast<CWifiMsgWndUI*>(WindowObject(box));
    if (object == NULL) return;
    // Laid out and painted before anything is read or clicked.
    RedrawWindow(box, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    CPaintManagerUI& pm = object->GetPaintManager();
    seen_.seen = true;
    seen_.hwnd = box;
    seen_.owner = GetWindow(box, GW_OWNER);
    seen_.title = TextOf(pm.FindControl(L"msg_title_lab"));
    seen_.text = TextOf(pm.FindControl(L"msg_text_lab"));
    CControlUI* ok = pm.FindControl(L"ok_btn");
    CControlUI* cancel = pm.FindControl(L"cancel_btn");
    CControlUI* close = pm.FindControl(L"close_btn");
    seen_.okVisible = ok != NULL && ok->IsVisible();
    seen_.cancelVisible = cancel != NULL && cancel->IsVisible();
    seen_.closeVisible = close != NULL && close->IsVisible();
    seen_.okText = TextOf(ok);
    seen_.cancelText = TextOf(cancel);
    if (!shotName_.empty()) seen_.shot = SaveWindowShot(object, shotName_.c_str());
    // Set before the action runs, because an action that pumps messages could otherwise enter Step
    // again for the same box.
    answered_ = true;
    KillTimer(NULL, timer_);
    timer_ = 0;
    if (action) {
        action(object);
        return;
    }
    CControlUI* target = pm.FindControl(button_.c_str());
    if (target != NULL) ClickControl(box, target);
}

}  // namespace insttest
