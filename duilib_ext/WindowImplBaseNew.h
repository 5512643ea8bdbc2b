#pragma once

#include <windows.h>

#include <map>

#include "duilib/UIlib.h"

// Brings a window of this family to the front; nothing in the system sends
// it.
#define UM_SETFOREGROUND (WM_APP + 3000)

namespace DuiLib {

// The kind of skin source SetResType takes.
enum RESTYPE {
    RESTYPE_ZIPFILE = 1,      // a zip file given by name
    RESTYPE_ZIPRESOURCE = 2,  // a zip archive stored as a resource of the resource module
};

// The base of every window of the system: a window wrapper with a paint
// manager of its own, built from a layout of the skin store. Each window
// message of interest reaches a virtual handler, each toolkit notification
// a virtual handler chosen by its type (compared without case); derived
// windows add behaviour only by overriding them. User-interface thread only.
//
// A window is brought up with InitWinParam (the layout name), then
// CreateDuiWindow; WM_CREATE builds and attaches the layout and calls
// InitAfterCreate and AdjustPostion. After the last message OnFinalMessage
// runs; deleting the object is the derived class's business.
//
// Every message handler takes (message, wParam, lParam, handled flag):
// HandleMessage sets the flag before it calls a handler, and a handler
// clears it to pass the message on to HandleCustomMessage, the paint
// manager and the old window procedure, in that order.
class WindowImplBaseNew : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
public:
    WindowImplBaseNew();

    // The virtual operations, in the order of their slots after those of
    // CWindowWnd.
    LPCTSTR GetWindowClassName() const override;
    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // Leaves the paint manager's filters and notifiers, then has the
    // manager reap the control tree.
    void OnFinalMessage(HWND hWnd) override;
    ~WindowImplBaseNew() override;

    // Stores the layout name (NULL empties it), then calls CreateWin.
    virtual void InitWinParam(const wchar_t* skinFile);
    // A window at 0,0 of size 0, which takes its size from the layout while
    // it is created; NULL when it cannot be created.
    virtual HWND CreateDuiWindow(HWND hwndParent, const wchar_t* pstrWindowName,
                                 IDialogBuilderCallback* pCallback, DWORD dwStyle, DWORD dwExStyle);
    virtual void CreateWin();
    virtual void AdjustPostion();
    virtual void InitAfterCreate();
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The whole window is client area and nothing is painted outside it.
    virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Sizing borders from the size box, the caption band from the caption
    // rectangle; in the band, buttons, options and edits stay clickable.
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Maximised windows fill the work area of their monitor.
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The rounded window region, when the layout asks for round corners.
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // SC_CLOSE is swallowed: neither the system menu nor Alt+F4 closes a
    // window of the system.
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseLeave(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetForegoundWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Every message no handler above took.
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // Makes a zip archive the skin store's base (or skin-extension) archive;
    // reports nothing.
    virtual void SetResType(RESTYPE type, const wchar_t* zipName, int resId, const wchar_t* resType,
                            bool base);
    virtual void SetXmlZip(const wchar_t* zipName);

protected:
    virtual void WindowInitNotify(TNotifyUI& msg);
    virtual void KillFocusNotify(TNotifyUI& msg);
    virtual void SetFocusNotify(TNotifyUI& msg);
    virtual void ClickNotify(TNotifyUI& msg);
    virtual void DBClickNotify(TNotifyUI& msg);
    virtual void SelectChangedNotify(TNotifyUI& msg);
    virtual void HeaderClickNotify(TNotifyUI& msg);
    virtual void HeaderCheckNotify(TNotifyUI& msg);
    virtual void TextChangedNotify(TNotifyUI& msg);
    virtual void ItemSelectNotify(TNotifyUI& msg);
    virtual void ItemClickNotify(TNotifyUI& msg);
    virtual void ItemDBClickNotify(TNotifyUI& msg);
    virtual void LinkNotify(TNotifyUI& msg);
    virtual CDuiString GetSkinFile();
    // Escape posts WM_CLOSE with 1 and answers TRUE; other keys FALSE.
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
    virtual void UpdateWindowState(UINT uMsg, LPARAM lParam);

    // INotifyUI
    void Notify(TNotifyUI& msg) override;

public:
    // IMessageFilterUI, asked before a message is dispatched: Enter and
    // Escape go to ResponseDefaultKeyEvent; the key still reaches the
    // controls.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // Centres the window first when asked, then shows it; true always.
    bool Show(bool bCenter);
    static void AddModalWnd(HWND hWnd, HWND hWndParent);
    static void Cleanup();

protected:
    // The default handler: clears the flag and answers 0.
    LRESULT DefaultHandler(BOOL& bHandled);

    CPaintManagerUI m_PaintManager;
    CDuiString m_strSkinFile;
    IDialogBuilderCallback* m_pCallback;  // not owned

    static std::map<HWND, int> s_mapModalWnd;
};

}  // namespace DuiLib
