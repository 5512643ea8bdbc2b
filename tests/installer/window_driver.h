#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Installer/UI/WifiMsgWnd.h"
#include "Installer/UI/WindowImplBaseNewEx.h"

namespace insttest {

// The installer window object behind a window of this process; NULL for
// other windows.
CWindowImplBaseNewEx* WindowObject(HWND hwnd);
// A top-level window of this thread with that class and title; NULL when
// there is none. With visibleOnly, hidden ones do not count.
HWND FindThreadWindow(const wchar_t* className, const wchar_t* title, bool visibleOnly = true);
// A left click at the centre of the control, as the mouse gives it: posted,
// so it arrives through the message loop that runs next.
void ClickControl(HWND hwnd, DuiLib::CControlUI* control);
// A key press posted to the window.
void PressKey(HWND hwnd, WPARAM key);
// Paints the window at once and saves what it shows under the test
// program's artifacts folder; the path written, empty on failure. Windows
// that do not paint with per-pixel alpha are saved opaque.
std::wstring SaveWindowShot(CWindowImplBaseNewEx* window, const wchar_t* name);

// What a message box showed when a BoxDriver met it.
struct BoxSeen {
    bool seen = false;
    HWND hwnd = NULL;
    HWND owner = NULL;
    std::wstring title;
    std::wstring text;
    bool okVisible = false;
    bool cancelVisible = false;
    bool closeVisible = false;
    std::wstring okText;
    std::wstring cancelText;
    std::wstring shot;  // the screenshot's path
};

// Answers the next message box of this thread from inside the box's own
// modal loop: it records what the box shows, saves a screenshot when given
// a name, and then clicks the named button ("ok_btn", "cancel_btn",
// "close_btn") or, with an action, runs that instead. One box per driver.
class BoxDriver {
public:
    explicit BoxDriver(const wchar_t* button, const wchar_t* shotName = NULL);
    ~BoxDriver();

    const BoxSeen& seen() const { return seen_; }
    bool answered() const { return answered_; }
    // Runs instead of the click, with the box's object.
    std::function<void(CWifiMsgWndUI*)> action;

private:
    BoxDriver(const BoxDriver&) = delete;
    BoxDriver& operator=(const BoxDriver&) = delete;
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Step();

    std::wstring button_;
    std::wstring shotName_;
    UINT_PTR timer_;
    BoxSeen seen_;
    bool answered_;
    static BoxDriver* s_active;
};

}  // namespace insttest
