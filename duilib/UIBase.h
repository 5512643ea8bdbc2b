#pragma once

#include <windows.h>

namespace DuiLib {

// The toolkit's window wrapper: registers (or superclasses) the window
// class, creates the window with the object as its owner, routes every
// message to HandleMessage and calls OnFinalMessage after WM_NCDESTROY, when
// the window is gone and the object may delete itself. User-interface thread
// only.
class CWindowWnd {
public:
    CWindowWnd();

    // A modal message loop until the window is destroyed; the owner window
    // is disabled meanwhile. Returns the code given to Close.
    virtual UINT ShowModal();
    virtual LPCTSTR GetWindowClassName() const = 0;
    // A class name to superclass; NULL registers a class of its own.
    virtual LPCTSTR GetSuperClassName() const;
    virtual UINT GetClassStyle() const;
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd);
    virtual ~CWindowWnd();

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    bool RegisterWindowClass();
    bool RegisterSuperclass();

    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                HMENU hMenu = NULL);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
                int cy = CW_USEDEFAULT, HMENU hMenu = NULL);
    // Takes over an existing window; Unsubclass gives it back.
    HWND Subclass(HWND hWnd);
    void Unsubclass();

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Posts WM_CLOSE with the code, which ShowModal returns.
    void Close(UINT nRet = IDOK);
    // Over the owner when it is shown, else in the work area of the
    // window's monitor.
    void CenterWindow();
    void SetIcon(UINT nRes);
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Sizes the window so its client area is cx by cy; -1 keeps a side.
    void ResizeClient(int cx = -1, int cy = -1);

protected:
    static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK __ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd;
    WNDPROC m_OldWndProc;
    bool m_bSubclassed;
};

}  // namespace DuiLib
