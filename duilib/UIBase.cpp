/*
 * Binds a C++ object to a Win32 window so that its messages reach the virtual HandleMessage. An
 * object creates a window of its own class, creates one based on an existing class, or subclasses
 * a window that already exists. The first kind finds its object through the window's user data,
 * the other two through a window property, which leaves the control's user data alone. Created
 * windows attach at WM_NCCREATE, and all kinds detach at WM_NCDESTROY, ending in OnFinalMessage. A
 * non-null m_hWnd marks an object as attached, and m_OldWndProc receives what HandleMessage passes
 * on.
 */
#include "duilib/UIBase.h"

#include "duilib/UIManager.h"

namespace DuiLib {

namespace {

HINSTANCE ClassInstance() {
    HINSTANCE hInst = CPaintManagerUI::GetInstance();
    // Without an instance from the paint manager, the module of the running executable is used.
    return hInst != NULL ? hInst : ::GetModuleHandleW(NULL);
}

const wchar_t kControlProp[] = L"DuiLibWindowObject";

}  // namespace

// DefWindowProcW is the starting value so that HandleMessage has a procedure to call for a window
// of the object's own class.
CWindowWnd::CWindowWnd() : m_hWnd(NULL), m_OldWndProc(::DefWindowProcW), m_bSubclassed(false) {}

CWindowWnd::~CWindowWnd() {}

LPCTSTR CWindowWnd::GetSuperClassName() const {
    return NULL;
}

UINT CWindowWnd::GetClassStyle() const {
    return 0;
}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSW wc = {};
    wc.style = GetClassStyle();
    wc.lpfnWndProc = CWindowWnd::__WndProc;
    wc.hInstance = ClassInstance();
    wc.hCursor = ::LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = GetWindowClassName();
    if (::RegisterClassW(&wc) != 0) return true;
    // A class stays registered after its first window, so later windows of the same class arrive
    // here and count as success.
    return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    // A NULL instance finds system classes; the second lookup finds those registered by this
    // module.
    if (!::GetClassInfoExW(NULL, GetSuperClassName(), &wc) &&
        !::GetClassInfoExW(ClassInstance(), GetSuperClassName(), &wc)) {
        return false;
    }
    // Taken from the superclass on each call, before the replacement, so an object gets the
    // original procedure even when the derived class is already registered.
    m_OldWndProc = wc.lpfnWndProc;
    wc.lpfnWndProc = CWindowWnd::__ControlProc;
    wc.hInstance = ClassInstance();
    wc.lpszClassName = GetWindowClassName();
    if (::RegisterClassExW(&wc) != 0) return true;
    return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT rc, HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy, HMENU hMenu) {
    // One window per object: a second creation would overwrite the handle of the first.
    if (m_hWnd != NULL) return NULL;
    const bool bRegistered =
        GetSuperClassName() != NULL ? RegisterSuperclass() : RegisterWindowClass();
    if (!bRegistered) return NULL;
    // WM_NCCREATE stores the handle in m_hWnd; a failed creation leaves it
    // NULL again.
    HWND hWnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy,
                                  hwndParent, hMenu, ClassInstance(), this);
    if (hWnd == NULL) m_hWnd = NULL;
    return hWnd;
}

HWND CWindowWnd::Subclass(HWND hWnd) {
    if (hWnd == NULL || m_hWnd != NULL) return NULL;
    m_OldWndProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CWindowWnd::__ControlProc)));
    if (m_OldWndProc == NULL) {
        // Undoes the NULL just stored, so the object remains usable for another attempt.
        m_OldWndProc = ::DefWindowProcW;
        return NULL;
    }
    ::SetPropW(hWnd, kControlProp, this);
    // Tells this window from a superclassed one, which has no earlier procedure to put back.
    m_bSubclassed = true;
    m_hWnd = hWnd;
    return m_hWnd;
}

void CWindowWnd::Unsubclass() {
    if (!m_bSubclassed || m_hWnd == NULL) return;
    // The handle may outlive its window; the members below are reset either way.
    if (::IsWindow(m_hWnd)) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
        ::RemovePropW(m_hWnd, kControlProp);
    }
    m_OldWndProc = ::DefWindowProcW;
    m_bSubclassed = false;
    m_hWnd = NULL;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!::IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    // Only locals from here on: a window may delete its object in
    // OnFinalMessage, which runs inside the last DispatchMessage.
    HWND hWnd = m_hWnd;
    if (!::IsWindow(hWnd)) return 0;
    UINT nRet = 0;
    HWND hWndOwner = ::GetWindow(hWnd, GW_OWNER);
    ::ShowWindow(hWnd, SW_SHOWNORMAL);
    // Disabling the owner is what makes the window modal, so every way out of the loop must enable
    // it again.
    if (hWndOwner != NULL) ::EnableWindow(hWndOwner, FALSE);
    MSG msg = {};
    bool bQuit = false;
    while (::IsWindow(hWnd)) {
        const BOOL bGot = ::GetMessageW(&msg, NULL, 0, 0);
        // GetMessage returns 0 for WM_QUIT and -1 for an error.
        if (bGot == 0) {
            bQuit = true;
            break;
        }
        if (bGot == -1) break;
        // Close posts its result in wParam, and it is picked up here on the way to the window. A
        // WM_CLOSE that is sent instead of posted bypasses the queue and leaves the result at 0.
        if (msg.message == WM_CLOSE && msg.hwnd == hWnd) {
            nRet = static_cast<UINT>(msg.wParam);
            // Enabled again before the window goes, so activation returns
            // to the owner rather than to another program.
            if (hWndOwner != NULL) {
                ::EnableWindow(hWndOwner, TRUE);
                ::SetFocus(hWndOwner);
            }
        }
        // The paint manager sees each message first; one it reports as handled is not dispatched.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // Covers the ways out without a queued WM_CLOSE, such as a window destroyed directly.
    if (hWndOwner != NULL) {
        ::EnableWindow(hWndOwner, TRUE);
        ::SetFocus(hWndOwner);
    }
    // The outer loop must see the quit message too.
    if (bQuit) ::PostQuitMessage(static_cast<int>(msg.wParam));
    return nRet;
}

// Returns before the window closes, since the message is only queued.
void CWindowWnd::Close(UINT nRet) {
    if (!::IsWindow(m_hWnd)) return;
    ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
    if (!::IsWindow(m_hWnd)) return;
    RECT rcDlg = {};
    ::GetWindowRect(m_hWnd, &rcDlg);
    HWND hWndCenter = ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(
        ::MonitorFromWindow(hWndCenter != NULL ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST),
        &monitor);
    const RECT rcArea = monitor.rcWork;
    RECT rcCenter = rcArea;
    // A hidden or minimised owner gives no useful position, so the work area of its monitor is
    // used instead.
    if (hWndCenter != NULL && ::IsWindowVisible(hWndCenter) && !::IsIconic(hWndCenter)) {
        ::GetWindowRect(hWndCenter, &rcCenter);
    }
    const int cx = rcDlg.right - rcDlg.left;
    const int cy = rcDlg.bottom - rcDlg.top;
    // An owner spanning 100 to 500 has its centre at 300, so a window 200 wide starts at 200.
    int x = (rcCenter.left + rcCenter.right) / 2 - cx / 2;
    int y = (rcCenter.top + rcCenter.bottom) / 2 - cy / 2;
    // Kept inside the work area.
    if (x + cx > rcArea.right) x = rcArea.right - cx;
    if (y + cy > rcArea.bottom) y = rcArea.bottom - cy;
    // Left and top are checked last, so a window larger than the work area keeps its top left
    // corner visible: 1000 wide in 0 to 800 gives -200, then 0.
    if (x < rcArea.left) x = rcArea.left;
    if (y < rcArea.top) y = rcArea.top;
    ::SetWindowPos(m_hWnd, NULL, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
    if (!::IsWindow(m_hWnd)) return;
    HINSTANCE hInst = CPaintManagerUI::GetResourceDll();
    // LR_SHARED leaves the icons to the system, so they must not be destroyed here.
    HICON hIcon = static_cast<HICON>(
        ::LoadImage(hInst, MAKEINTRESOURCE(nRes), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                    ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
    if (hIcon != NULL)
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));
    hIcon = static_cast<HICON>(
        ::LoadImage(hInst, MAKEINTRESOURCE(nRes), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                    ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
    if (hIcon != NULL)
        ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(hIcon));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The result tells whether the message was queued, not how it was answered.
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!::IsWindow(m_hWnd)) return;
    RECT rc = {};
    if (!::GetClientRect(m_hWnd, &rc)) return;
    // -1 keeps the current client size in that direction.
    if (cx != -1) rc.right = cx;
    if (cy != -1) rc.bottom = cy;
    const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    const LONG exStyle = ::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    // Turns the client area into the outer frame, with left and top going negative. If 0,0,300,200
    // becomes -8,-31,308,208, the window size is 316 x 239.
    if (!::AdjustWindowRectEx(&rc, style, ::GetMenu(m_hWnd) != NULL, exStyle)) return;
    ::SetWindowPos(m_hWnd, NULL, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // CallWindowProcW rather than a direct call, because the saved value may be a handle that
    // converts between ANSI and Unicode.
    return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND /*hWnd*/) {}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* pThis = NULL;
    if (uMsg == WM_NCCREATE) {
        const CREATESTRUCTW* lpcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        pThis = static_cast<CWindowWnd*>(lpcs->lpCreateParams);
        // Set before HandleMessage runs, so the object already knows its window while
        // CreateWindowExW is still working.
        pThis->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
    } else {
        pThis = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (uMsg == WM_NCDESTROY && pThis != NULL) {
            // WM_NCDESTROY goes straight to the old procedure and never to HandleMessage. The
            // result is kept in a local because the object may be gone by the return.
            const LRESULT lRes = ::CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            pThis->m_hWnd = NULL;
            // Last: the object may delete itself here.
            pThis->OnFinalMessage(hWnd);
            return lRes;
        }
    }
    // Messages before WM_NCCREATE (WM_GETMINMAXINFO) have no object yet.
    if (pThis != NULL) return pThis->HandleMessage(uMsg, wParam, lParam);
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* pThis = NULL;
    if (uMsg == WM_NCCREATE) {
        const CREATESTRUCTW* lpcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        pThis = static_cast<CWindowWnd*>(lpcs->lpCreateParams);
        // A window of this class may be created without an object; it then gets default handling.
        if (pThis != NULL) {
            ::SetPropW(hWnd, kControlProp, pThis);
            pThis->m_hWnd = hWnd;
        }
    } else {
        pThis = static_cast<CWindowWnd*>(::GetPropW(hWnd, kControlProp));
        if (uMsg == WM_NCDESTROY && pThis != NULL) {
            const LRESULT lRes = ::CallWindowProcW(pThis->m_OldWndProc, hWnd, uMsg, wParam, lParam);
            // Puts the control's own procedure back and clears the flag, so the object can
            // subclass another window later.
            if (pThis->m_bSubclassed) pThis->Unsubclass();
            ::RemovePropW(hWnd, kControlProp);
            pThis->m_hWnd = NULL;
            // Nothing may touch the object after this call, hence the local handle and result.
            pThis->OnFinalMessage(hWnd);
            return lRes;
        }
    }
    if (pThis != NULL) return pThis->HandleMessage(uMsg, wParam, lParam);
    // Reached when the window has no property, for instance before WM_NCCREATE.
    return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace DuiLib
