/*
 * Gives the installer's windows their shared lifetime and activation behaviour on top of the
 * toolkit's base. CreateWnd hands over to the derived class's OnCreateWnd; at the other end
 * OnDestroy tells the owner while the object is still alive, and OnFinalMessage then deletes it.
 * HandleCustomMessage picks out UM_BRINGTOFRONT before the base sees it, while BringToFront serves
 * direct calls such as the one in ShowWindowEx.
 */
#include "Installer/UI/WindowImplBaseNewEx.h"

using DuiLib::CControlUI;
using DuiLib::WindowImplBaseNew;

CWindowImplBaseNewEx::CWindowImplBaseNewEx(HWND owner) : m_owner(owner) {}

CWindowImplBaseNewEx::~CWindowImplBaseNewEx() {}

void CWindowImplBaseNewEx::OnFinalMessage(HWND hWnd) {
    // The base call comes first because no member may be touched after the delete. An object that
    // keeps this method must come from new, never from the stack.
    WindowImplBaseNew::OnFinalMessage(hWnd);
    delete this;
}

void CWindowImplBaseNewEx::AdjustPostion() {
    CenterWindow();
}

void CWindowImplBaseNewEx::InitAfterCreate() {}

LRESULT CWindowImplBaseNewEx::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    // The owner may already be gone, so its handle is tested first. The send is synchronous: the
    // pointer in lParam is good during the call but must not be kept, as the object is deleted
    // soon after.
    if (m_owner != NULL && ::IsWindow(m_owner)) {
        ::SendMessageW(m_owner, UM_CHILDCLOSED, 2, reinterpret_cast<LPARAM>(this));
    }
    return 0;
}

LRESULT CWindowImplBaseNewEx::OnSetForegoundWindow(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    if (::IsHungAppWindow(m_hWnd)) return 0;
    ::ShowWindow(m_hWnd, SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
    ::BringWindowToTop(m_hWnd);
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    return 0;
}

LRESULT CWindowImplBaseNewEx::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                  BOOL& bHandled) {
    if (uMsg == UM_BRINGTOFRONT) return OnSetForegoundWindow(uMsg, wParam, lParam, bHandled);
    return WindowImplBaseNew::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT CWindowImplBaseNewEx::ResponseDefaultKeyEvent(WPARAM) {
    return 0;
}

LRESULT CWindowImplBaseNewEx::CreateWnd() {
    return OnCreateWnd();
}

void CWindowImplBaseNewEx::ShowWindowEx(bool show, bool takeFocus, bool toFront) {
    ShowWindow(show, takeFocus);
    if (toFront) BringToFront(m_hWnd);
}

void CWindowImplBaseNewEx::InitWindow() {}

LRESULT CWindowImplBaseNewEx::HandleExtraMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

int CWindowImplBaseNewEx::BringToFront(HWND target) {
    if (!::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOW);
    // Of the two SetWindowPos calls, the first lifts target above ordinary windows and the second
    // drops the topmost state again, leaving it first among them. SWP_NOMOVE and SWP_NOSIZE make
    // the zero coordinates count for nothing.
    if (::IsIconic(target)) ::ShowWindow(target, SW_RESTORE);
    ::SetWindowPos(target, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(target, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::BringWindowToTop(target);
    return 1;
}

LRESULT CWindowImplBaseNewExTips::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CWindowImplBaseNewExTips::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           BOOL& bHandled) {
    return WindowImplBaseNew::OnCreate(uMsg, wParam, lParam, bHandled);
}

LRESULT CWindowImplBaseNewExSide::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CWindowImplBaseNewExSide::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           BOOL& bHandled) {
    return WindowImplBaseNew::OnCreate(uMsg, wParam, lParam, bHandled);
}

CControlUI* CDialogBuilderCallbackEx::CreateControl(LPCTSTR) {
    return NULL;
}

void CDialogBuilderCallbackEx::DestroyControl(CControlUI* pControl) {
    delete pControl;
}
