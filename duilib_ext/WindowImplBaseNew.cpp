/*
 * Base for frameless windows whose content is built from a skin layout. HandleMessage sends each
 * window message to its On... handler, then to HandleCustomMessage, the paint manager and finally
 * CWindowWnd, stopping at the first that takes it. OnCreate strips the caption, connects the paint
 * manager and builds the layout, so the skin name and builder callback have to be set before the
 * window is created. Control events come back through Notify, which picks a handler by event name.
 * OnFinalMessage undoes the registrations made in OnCreate.
 */
#include "duilib_ext/WindowImplBaseNew.h"

#include <cstring>
#include <new>

namespace DuiLib {

// Registered windows and their levels, shared by all instances. AddModalWnd fills it and Cleanup
// empties it.
std::map<HWND, int> WindowImplBaseNew::s_mapModalWnd;

namespace {

// Screen coordinates are negative on monitors left of or above the primary one. The cast to short
// keeps the sign: a low word of 0xFFF6 gives -10, not 65526.
inline int SignedLow(LPARAM lParam) {
    return static_cast<short>(LOWORD(lParam));
}
inline int SignedHigh(LPARAM lParam) {
    return static_cast<short>(HIWORD(lParam));
}

}  // namespace

WindowImplBaseNew::WindowImplBaseNew() : m_pCallback(NULL) {}

WindowImplBaseNew::~WindowImplBaseNew() {}

LPCTSTR WindowImplBaseNew::GetWindowClassName() const {
    return L"WindowImplBaseNew";
}

UINT WindowImplBaseNew::GetClassStyle() const {
    // Without this class style Windows sends no double-click messages to the window.
    return CS_DBLCLKS;
}

void WindowImplBaseNew::InitWinParam(const wchar_t* skinFile) {
    // Stored before CreateWin, since a window made there reads the name back in OnCreate through
    // GetSkinFile.
    m_strSkinFile = skinFile;
    CreateWin();
}

HWND WindowImplBaseNew::CreateDuiWindow(HWND hwndParent, const wchar_t* pstrWindowName,
                                        IDialogBuilderCallback* pCallback, DWORD dwStyle,
                                        DWORD dwExStyle) {
    // Has to be set before Create: WM_CREATE arrives while the window is being made, and OnCreate
    // hands this callback to the layout builder.
    m_pCallback = pCallback;
    return CWindowWnd::Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, NULL);
}

// These three do nothing here. CreateWin is called by InitWinParam, the other two at the end of
// OnCreate once the layout is attached.
void WindowImplBaseNew::CreateWin() {}
void WindowImplBaseNew::AdjustPostion() {}
void WindowImplBaseNew::InitAfterCreate() {}

// Shared answer of the handlers that take no part in a message. Clearing bHandled lets
// HandleMessage offer it to the next stage, and the 0 is then not used.
LRESULT WindowImplBaseNew::DefaultHandler(BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBaseNew::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnTimer(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

// Except when minimized, the message stops here, so the default procedure does not draw a standard
// caption over the skin.
LRESULT WindowImplBaseNew::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (::IsIconic(m_hWnd)) bHandled = FALSE;
    // TRUE on deactivation lets the change go ahead. On activation Windows ignores the result.
    return wParam == 0 ? TRUE : FALSE;
}

// Answering 0 with the proposed rectangle unchanged makes the client area cover the whole window,
// leaving no frame. OnNcHitTest relies on this when it looks for borders in client coordinates.
LRESULT WindowImplBaseNew::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
    return 0;
}

// Taken without drawing, so that no standard frame is painted.
LRESULT WindowImplBaseNew::OnNcPaint(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
    return 0;
}

// Gives the frameless window its borders and caption back by naming the zone under the mouse.
// Resize borders come first, then the caption band; the rest is client area.
LRESULT WindowImplBaseNew::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& /*bHandled*/) {
    POINT pt = {SignedLow(lParam), SignedHigh(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT rcClient = {};
    ::GetClientRect(m_hWnd, &rcClient);
    // A maximized window has no resize borders, so its edges go straight to the caption test.
    if (!::IsZoomed(m_hWnd)) {
        const RECT& rcSizeBox = m_PaintManager.GetSizeBox();
        // Corners are tested along with the top and bottom edges, before the plain sides. With a
        // size box of 4 on each side and a client width of 800, (2, 1) is HTTOPLEFT and (400, 1)
        // is HTTOP.
        if (pt.y < rcClient.top + rcSizeBox.top) {
            if (pt.x < rcClient.left + rcSizeBox.left) return HTTOPLEFT;
            if (pt.x > rcClient.right - rcSizeBox.right) return HTTOPRIGHT;
            return HTTOP;
        }
        if (pt.y > rcClient.bottom - rcSizeBox.bottom) {
            if (pt.x < rcClient.left + rcSizeBox.left) return HTBOTTOMLEFT;
            if (pt.x > rcClient.right - rcSizeBox.right) return HTBOTTOMRIGHT;
            return HTBOTTOM;
        }
        if (pt.x < rcClient.left + rcSizeBox.left) return HTLEFT;
        if (pt.x > rcClient.right - rcSizeBox.right) return HTRIGHT;
    }
    // Left and right of this rectangle are insets from the client edges, while top and bottom are
    // plain y positions. Left 0, right 100, top 0 and bottom 30 in an 800-wide window cover x from
    // 0 to 699 and y from 0 to 29.
    const RECT& rcCaption = m_PaintManager.GetCaptionRect();
    if (pt.x >= rcClient.left + rcCaption.left && pt.x < rcClient.right - rcCaption.right &&
        pt.y >= rcCaption.top && pt.y < rcCaption.bottom) {
        CControlUI* pControl = m_PaintManager.FindControl(pt);
        if (pControl == NULL) return HTCLIENT;
        // Controls that take clicks stay clickable in the band; anything
        // else there drags the window.
        const CDuiString sClass = pControl->GetClass();
        // Matched by the exact class name, ignoring case. A control reporting another name drags
        // the window, so a further clickable type needs its name added here.
        if (sClass.CompareNoCase(L"ButtonUI") == 0 || sClass.CompareNoCase(L"OptionUI") == 0 ||
            sClass.CompareNoCase(L"EditUI") == 0) {
            return HTCLIENT;
        }
        return HTCAPTION;
    }
    return HTCLIENT;
}

// Limits the maximized size to the monitor's work area, since a window without a caption would
// otherwise cover the taskbar.
LRESULT WindowImplBaseNew::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    MINMAXINFO* lpMMI = reinterpret_cast<MINMAXINFO*>(lParam);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Moved to the origin, right and bottom become width and height: a work area from (1920, 0) to
    // (3840, 1040) gives 1920 by 1040.
    RECT rcWork = monitor.rcWork;
    ::OffsetRect(&rcWork, -rcWork.left, -rcWork.top);
    lpMMI->ptMaxPosition.x = rcWork.left;
    lpMMI->ptMaxPosition.y = rcWork.top;
    lpMMI->ptMaxSize.x = rcWork.right;
    lpMMI->ptMaxSize.y = rcWork.bottom;
    // The values are filled in, but the later stages still get to see the message.
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBaseNew::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

// Cuts the window to rounded corners again at each new size, because a region does not grow with
// its window. The message then goes on, so the paint manager also learns of the size.
LRESULT WindowImplBaseNew::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    const SIZE szRoundCorner = m_PaintManager.GetRoundCorner();
    // A minimized window does not have its real size. With both corner values 0 the current region
    // is left alone.
    if (!::IsIconic(m_hWnd) && (szRoundCorner.cx != 0 || szRoundCorner.cy != 0)) {
        RECT rcWnd = {};
        ::GetWindowRect(m_hWnd, &rcWnd);
        ::OffsetRect(&rcWnd, -rcWnd.left, -rcWnd.top);
        // One more than width and height, since a region leaves out its right and bottom edges: a
        // 400 by 300 window passes 401 and 301.
        HRGN hRgn = ::CreateRoundRectRgn(0, 0, rcWnd.right + 1, rcWnd.bottom + 1, szRoundCorner.cx,
                                         szRoundCorner.cy);
        // The window owns the region once it is set; it is deleted here
        // only when it was refused.
        if (hRgn != NULL && ::SetWindowRgn(m_hWnd, hRgn, TRUE) == 0) ::DeleteObject(hRgn);
    }
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                        BOOL& /*bHandled*/) {
    // Windows uses the low four bits of the command itself, so they are masked off before
    // comparing. Dropping SC_CLOSE disables Alt+F4 and the system menu's Close; a WM_CLOSE posted
    // directly still works.
    if ((wParam & 0xFFF0) == SC_CLOSE) return 0;
    // Other commands go straight to the earlier window procedure. bHandled stays TRUE, so
    // HandleCustomMessage and the paint manager do not see them.
    return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

// Order matters here: the paint manager needs the window handle before the builder uses it, and
// the root must be attached before InitAfterCreate looks for controls. Returning 0 lets window
// creation go on.
LRESULT WindowImplBaseNew::OnCreate(UINT, WPARAM, LPARAM, BOOL& /*bHandled*/) {
    const LONG lStyle = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, (lStyle & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    // SWP_FRAMECHANGED makes Windows work out the frame again, without which the style change
    // above would not show. The client rectangle starts at (0, 0), so the window is also moved
    // there.
    RECT rcClient = {};
    ::GetClientRect(m_hWnd, &rcClient);
    ::SetWindowPos(m_hWnd, HWND_TOP, rcClient.left, rcClient.top, rcClient.right - rcClient.left,
                   rcClient.bottom - rcClient.top, SWP_FRAMECHANGED);

    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);
    const CDuiString sSkin = GetSkinFile();
    // Without a skin the window stays bare: no root, no notifier, and neither InitAfterCreate nor
    // AdjustPostion runs.
    if (sSkin.IsEmpty()) return 0;
    CDialogBuilder builder;
    CControlUI* pRoot = builder.Create(sSkin.GetData(), static_cast<LPCTSTR>(NULL), m_pCallback,
                                       &m_PaintManager, NULL);
    // A layout that built nothing is attached all the same.
    m_PaintManager.AttachDialog(pRoot);
    // Registered after the root is attached, so Notify hears nothing through this registration
    // before that.
    m_PaintManager.AddNotifier(this);
    InitAfterCreate();
    AdjustPostion();
    return 0;
}

LRESULT WindowImplBaseNew::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

LRESULT WindowImplBaseNew::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

// Brings the window to the user from any state: hidden, minimized or behind others. The message's
// parameters are then passed to UpdateWindowState.
LRESULT WindowImplBaseNew::OnSetForegoundWindow(UINT, WPARAM wParam, LPARAM lParam,
                                                BOOL& /*bHandled*/) {
    if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOW);
    if (::IsIconic(m_hWnd)) ::ShowWindow(m_hWnd, SW_RESTORE);
    ::SetForegroundWindow(m_hWnd);
    ::BringWindowToTop(m_hWnd);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UpdateWindowState(static_cast<UINT>(wParam), lParam);
    return 0;
}

LRESULT WindowImplBaseNew::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    return DefaultHandler(bHandled);
}

// Runs a message through up to four stages until one takes it. The result of a stage that declines
// is dropped.
LRESULT WindowImplBaseNew::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    // Starts as TRUE, so a handler that leaves it alone ends the message. A handler has to clear
    // it to pass the message on.
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE: lRes = OnCreate(uMsg, wParam, lParam, bHandled); break;
        case WM_DESTROY: lRes = OnDestroy(uMsg, wParam, lParam, bHandled); break;
        case WM_SIZE: lRes = OnSize(uMsg, wParam, lParam, bHandled); break;
        case WM_SETFOCUS: lRes = OnSetFocus(uMsg, wParam, lParam, bHandled); break;
        case WM_KILLFOCUS: lRes = OnKillFocus(uMsg, wParam, lParam, bHandled); break;
        case WM_CLOSE: lRes = OnClose(uMsg, wParam, lParam, bHandled); break;
        case WM_GETMINMAXINFO: lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled); break;
        case WM_NCCALCSIZE: lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled); break;
        case WM_NCHITTEST: lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled); break;
        case WM_NCPAINT: lRes = OnNcPaint(uMsg, wParam, lParam, bHandled); break;
        case WM_NCACTIVATE: lRes = OnNcActivate(uMsg, wParam, lParam, bHandled); break;
        case WM_KEYDOWN: lRes = OnKeyDown(uMsg, wParam, lParam, bHandled); break;
        case WM_SYSCOMMAND: lRes = OnSysCommand(uMsg, wParam, lParam, bHandled); break;
        case WM_TIMER: lRes = OnTimer(uMsg, wParam, lParam, bHandled); break;
        case WM_MOUSEMOVE: lRes = OnMouseMove(uMsg, wParam, lParam, bHandled); break;
        case WM_LBUTTONDOWN: lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled); break;
        case WM_LBUTTONUP: lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled); break;
        case WM_MOUSEWHEEL: lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled); break;
        case WM_MOUSELEAVE: lRes = OnMouseLeave(uMsg, wParam, lParam, bHandled); break;
        case WM_MOUSEHOVER: lRes = OnMouseHover(uMsg, wParam, lParam, bHandled); break;
        case UM_SETFOREGROUND: lRes = OnSetForegoundWindow(uMsg, wParam, lParam, bHandled); break;
        default: bHandled = FALSE; break;
    }
    if (bHandled) return lRes;
    // bHandled is FALSE on entry here, the reverse of the handlers above: an override has to set
    // it to TRUE to keep the message.
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// The filter and notifier pointers to this object are withdrawn before the control tree is handed
// over for reaping. The notifier is removed even if OnCreate stopped early and did not add it.
void WindowImplBaseNew::OnFinalMessage(HWND /*hWnd*/) {
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

// Chooses where skins are loaded from. A zip resource uses resId and resType, a zip file uses
// zipName; base picks the main store over the additional one. Failures and other types return
// silently, leaving the stores as they were.
void WindowImplBaseNew::SetResType(RESTYPE type, const wchar_t* zipName, int resId,
                                   const wchar_t* resType, bool base) {
    if (type == RESTYPE_ZIPRESOURCE) {
        HINSTANCE hInst = CPaintManagerUI::GetResourceDll();
        // Only the low 16 bits of the id are kept, the range MAKEINTRESOURCE can carry.
        HRSRC hResource =
            ::FindResourceW(hInst, MAKEINTRESOURCEW(static_cast<WORD>(resId)), resType);
        if (hResource == NULL) return;
        HGLOBAL hGlobal = ::LoadResource(hInst, hResource);
        if (hGlobal == NULL) return;
        const DWORD dwSize = ::SizeofResource(hInst, hResource);
        const void* pSource = ::LockResource(hGlobal);
        // LockResource gives memory belonging to the loaded module, so nothing is freed on these
        // early returns.
        if (dwSize == 0 || pSource == NULL) return;
        // The store keeps a copy of its own; this one lives for the call.
        BYTE* pBuffer = new (std::nothrow) BYTE[dwSize];
        if (pBuffer == NULL) return;
        memcpy(pBuffer, pSource, dwSize);
        if (base) {
            CPaintManagerUI::SetBaseResourceZip(pBuffer, dwSize);
        } else {
            CPaintManagerUI::SetSkinExResourceZip(pBuffer, dwSize);
        }
        delete[] pBuffer;
    } else if (type == RESTYPE_ZIPFILE) {
        if (base) {
            CPaintManagerUI::SetResourceZip(zipName, true);
        } else {
            CPaintManagerUI::SetResourceZipEx(zipName);
        }
    }
}

void WindowImplBaseNew::SetXmlZip(const wchar_t* zipName) {
    CPaintManagerUI::SetXmlZip(zipName);
}

// Empty defaults for the events in Notify's table. A derived window replaces those it needs.
void WindowImplBaseNew::WindowInitNotify(TNotifyUI&) {}
void WindowImplBaseNew::KillFocusNotify(TNotifyUI&) {}
void WindowImplBaseNew::SetFocusNotify(TNotifyUI&) {}
void WindowImplBaseNew::ClickNotify(TNotifyUI&) {}
void WindowImplBaseNew::DBClickNotify(TNotifyUI&) {}
void WindowImplBaseNew::SelectChangedNotify(TNotifyUI&) {}
void WindowImplBaseNew::HeaderClickNotify(TNotifyUI&) {}
void WindowImplBaseNew::HeaderCheckNotify(TNotifyUI&) {}
void WindowImplBaseNew::TextChangedNotify(TNotifyUI&) {}
void WindowImplBaseNew::ItemSelectNotify(TNotifyUI&) {}
void WindowImplBaseNew::ItemClickNotify(TNotifyUI&) {}
void WindowImplBaseNew::ItemDBClickNotify(TNotifyUI&) {}
void WindowImplBaseNew::LinkNotify(TNotifyUI&) {}

CDuiString WindowImplBaseNew::GetSkinFile() {
    return m_strSkinFile;
}

// TRUE means the key was used. Return reaches this method as well but yields FALSE here.
LRESULT WindowImplBaseNew::ResponseDefaultKeyEvent(WPARAM wParam) {
    if (wParam == VK_ESCAPE) {
        // Posted rather than sent, so the window is not closed in the middle of handling the key.
        if (::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
        return TRUE;
    }
    return FALSE;
}

void WindowImplBaseNew::UpdateWindowState(UINT, LPARAM) {}

// Finds the handler by comparing the event name with the table, ignoring case. A name not listed
// is dropped silently, so a new event needs a row here as well as a handler.
void WindowImplBaseNew::Notify(TNotifyUI& msg) {
    typedef void (WindowImplBaseNew::*Handler)(TNotifyUI&);
    struct Route {
        const wchar_t* pstrType;
        Handler pHandler;
    };
    static const Route kRoutes[] = {
        {L"windowinit", &WindowImplBaseNew::WindowInitNotify},
        {L"killfocus", &WindowImplBaseNew::KillFocusNotify},
        {L"setfocus", &WindowImplBaseNew::SetFocusNotify},
        {L"click", &WindowImplBaseNew::ClickNotify},
        {L"dbclick", &WindowImplBaseNew::DBClickNotify},
        {L"selectchanged", &WindowImplBaseNew::SelectChangedNotify},
        {L"itemselect", &WindowImplBaseNew::ItemSelectNotify},
        {L"itemclick", &WindowImplBaseNew::ItemClickNotify},
        {L"itemdbclick", &WindowImplBaseNew::ItemDBClickNotify},
        {L"headerclick", &WindowImplBaseNew::HeaderClickNotify},
        {L"headercheck", &WindowImplBaseNew::HeaderCheckNotify},
        {L"textchanged", &WindowImplBaseNew::TextChangedNotify},
        {L"link", &WindowImplBaseNew::LinkNotify},
    };
    for (const Route& route : kRoutes) {
        if (msg.sType.CompareNoCase(route.pstrType) == 0) {
            (this->*route.pHandler)(msg);
            return;
        }
    }
}

// The paint manager calls this as the filter added in OnCreate. Only Return and Escape presses are
// looked at; other messages yield 0, and bHandled stays as the caller set it.
LRESULT WindowImplBaseNew::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& /*bHandled*/) {
    if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE))
        return ResponseDefaultKeyEvent(wParam);
    return 0;
}

bool WindowImplBaseNew::Show(bool bCenter) {
    // Centered before it is shown, so the window does not jump on screen. The result is true even
    // if there is no window.
    if (bCenter) CenterWindow();
    if (::IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return true;
}

// Records a window under its parent's level, or at level 0 when it has no parent. A child of an
// unregistered parent is not recorded. insert keeps an existing entry, so registering a window
// twice does not change its level.
void WindowImplBaseNew::AddModalWnd(HWND hWnd, HWND hWndParent) {
    if (hWndParent == NULL) {
        s_mapModalWnd.insert(std::make_pair(hWnd, 0));
        return;
    }
    const std::map<HWND, int>::const_iterator parent = s_mapModalWnd.find(hWndParent);
    if (parent == s_mapModalWnd.end()) return;
    const int nLevel = parent->second;
    // Below level 0's children, a window starts out disabled when its parent's level is above 0.
    if (nLevel > 0) ::EnableWindow(hWnd, FALSE);
    s_mapModalWnd.insert(std::make_pair(hWnd, nLevel));
}

// Forgets the records only; the windows themselves are neither closed nor enabled.
void WindowImplBaseNew::Cleanup() {
    s_mapModalWnd.clear();
}

}  // namespace DuiLib
