#pragma once

#include <windows.h>

#include "duilib_ext/WindowImplBaseNew.h"

// Brings the receiving window to the front (restored and shown); a second
// copy of the installer posts it to the first one.
#define UM_BRINGTOFRONT 0x600
// Sent to the owner while an owned window of this family is destroyed:
// wParam 2, lParam the window object. No window acts on it.
#define UM_CHILDCLOSED 0x601

// The installer's window base: an owner window, one creation operation,
// bringing a window to the front on request, centring after creation,
// self-deletion after the final message and a notice to the owner when the
// window is destroyed. Enter and Escape do nothing. User-interface thread
// only.
//
// A concrete window is made with new and brought up with CreateWnd, which
// runs its OnCreateWnd; a window that keeps this class's OnFinalMessage
// deletes itself after its last message.
class CWindowImplBaseNewEx : public DuiLib::WindowImplBaseNew {
public:
    explicit CWindowImplBaseNewEx(HWND owner);
    ~CWindowImplBaseNewEx() override;

    void OnFinalMessage(HWND hWnd) override;
    void AdjustPostion() override;
    void InitAfterCreate() override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSetForegoundWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    // The operations this base adds.
    virtual LRESULT CreateWnd();
    virtual void ShowWindowEx(bool show, bool takeFocus, bool toFront);
    virtual LRESULT OnCreateWnd() = 0;
    virtual void InitWindow();
    virtual LRESULT HandleExtraMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    // Shows the own window when hidden, restores a minimised target and puts
    // it on top of the z-order without keeping it topmost; always 1.
    int BringToFront(HWND target);

    HWND GetOwner() const { return m_owner; }
    DuiLib::CPaintManagerUI& GetPaintManager() { return m_PaintManager; }

protected:
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

private:
    HWND m_owner;
};

// Two more members of the family; they behave as their base.
class CWindowImplBaseNewExTips : public CWindowImplBaseNewEx {
public:
    explicit CWindowImplBaseNewExTips(HWND owner) : CWindowImplBaseNewEx(owner) {}
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
};

class CWindowImplBaseNewExSide : public CWindowImplBaseNewEx {
public:
    explicit CWindowImplBaseNewExSide(HWND owner) : CWindowImplBaseNewEx(owner) {}
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
};

// The builder callback of every installer window: it creates no control of
// its own, so layouts use only the toolkit's control classes.
class CDialogBuilderCallbackEx : public DuiLib::IDialogBuilderCallback {
public:
    virtual ~CDialogBuilderCallbackEx() {}
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void DestroyControl(DuiLib::CControlUI* pControl) override;
};
