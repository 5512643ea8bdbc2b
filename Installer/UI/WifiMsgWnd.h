#pragma once

#include <windows.h>

#include "Installer/UI/WindowImplBaseNewEx.h"
#include "duilib/UIlib.h"

// Results of ShowMessageBox.
enum : UINT {
    kMsgBoxReturn = 1,  // return_btn, a name the box knows and its layout lacks
    kMsgBoxCancel = 2,  // close_btn or cancel_btn, or no box at all
    kMsgBoxOk = 100,    // ok_btn
};

// Types of ShowMessageBox: 0 shows only the close button; 1, 3 and 4 show
// the OK and cancel buttons; any other leaves the buttons as the layout has
// them.
enum : UINT {
    kMsgBoxTypeCloseOnly = 0,
    kMsgBoxTypeOkCancel = 1,
};

// The installer's modal message box, built from "xml\wnd_msg.xml". It deletes
// itself after its final message. User-interface thread only.
class CWifiMsgWndUI : public CWindowImplBaseNewEx, public CDialogBuilderCallbackEx {
public:
    explicit CWifiMsgWndUI(HWND owner);

    // A NULL text or title leaves the label as the layout has it; the button
    // texts count only for the types with buttons.
    void SetContent(const wchar_t* text, const wchar_t* title, UINT type, const wchar_t* okText,
                    const wchar_t* cancelText);

    void InitAfterCreate() override;
    LRESULT OnCreateWnd() override;

protected:
    void ClickNotify(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::CLabelUI* m_titleLabel;  // not owned, nor the three below
    DuiLib::CLabelUI* m_textLabel;
    DuiLib::CButtonUI* m_okButton;
    DuiLib::CButtonUI* m_cancelButton;
};

// Shows the box modally over owner and returns what closed it: kMsgBoxOk,
// kMsgBoxCancel or kMsgBoxReturn. The last argument is not read.
UINT ShowMessageBox(HWND owner, const wchar_t* title, const wchar_t* text, UINT type,
                    const wchar_t* okText, const wchar_t* cancelText, UINT unused = 0);
