/*
 * Runs one modal question or notice from creation to answer. ShowMessageBox makes the object on
 * the heap, creates the window, fills in the texts and buttons, centres it and enters the modal
 * loop; a click then reaches ClickNotify, whose Close code becomes the return value. The control
 * pointers start as NULL and are looked up in InitAfterCreate, so SetContent has an effect only
 * after that has run.
 */
#include "Installer/UI/WifiMsgWnd.h"

#include <new>

using namespace DuiLib;

CWifiMsgWndUI::CWifiMsgWndUI(HWND owner)
    : CWindowImplBaseNewEx(owner),
      m_titleLabel(NULL),
      m_textLabel(NULL),
      m_okButton(NULL),
      m_cancelButton(NULL) {}

LRESULT CWifiMsgWndUI::OnCreateWnd() {
    InitWinParam(L"xml\\wnd_msg.xml");
    CreateDuiWindow(GetOwner(), L"ErrorWndUI", this, WS_POPUP | WS_SYSMENU, WS_EX_TOOLWINDOW);
    // The owner keeps its active look while the box is up.
    if (GetOwner() != NULL) ::SendMessageW(GetOwner(), WM_NCACTIVATE, TRUE, 0);
    return 0;
}

void CWifiMsgWndUI::InitAfterCreate() {
    InitWindow();
    m_titleLabel = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"msg_title_lab"));
    m_textLabel = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"msg_text_lab"));
    m_okButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ok_btn"));
    m_cancelButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"cancel_btn"));
}

void CWifiMsgWndUI::SetContent(const wchar_t* text, const wchar_t* title, UINT type,
                               const wchar_t* okText, const wchar_t* cancelText) {
    if (text != NULL && m_textLabel != NULL) m_textLabel->SetText(text);
    if (title != NULL && m_titleLabel != NULL) m_titleLabel->SetText(title);
    // With type 3, okText NULL and cancelText L"No", both buttons appear, the OK button keeps the
    // caption it had and the other reads "No". Type 2 reaches the default and touches neither.
    switch (type) {
        case 0:
            if (m_okButton != NULL) m_okButton->SetVisible(false);
            if (m_cancelButton != NULL) m_cancelButton->SetVisible(false);
            break;
        case 1:
        case 3:
        case 4:
            if (m_okButton != NULL) {
                m_okButton->SetVisible(true);
                if (okText != NULL) m_okButton->SetText(okText);
            }
            if (m_cancelButton != NULL) {
                m_cancelButton->SetVisible(true);
                if (cancelText != NULL) m_cancelButton->SetText(cancelText);
            }
            break;
        default: break;
    }
}

// Names are compared without regard to case, and a click on a control not listed here leaves the
// box open.
void CWifiMsgWndUI::ClickNotify(TNotifyUI& msg) {
    if (msg.pSender == NULL) return;
    const CDuiString name = msg.pSender->GetName();
    if (name.CompareNoCase(L"close_btn") == 0) {
        Close(kMsgBoxCancel);
    } else if (name.CompareNoCase(L"ok_btn") == 0) {
        Close(kMsgBoxOk);
    } else if (name.CompareNoCase(L"return_btn") == 0) {
        Close(kMsgBoxReturn);
    } else if (name.CompareNoCase(L"cancel_btn") == 0) {
        Close(kMsgBoxCancel);
    }
}

UINT ShowMessageBox(HWND owner, const wchar_t* title, const wchar_t* text, UINT type,
                    const wchar_t* okText, const wchar_t* cancelText, UINT /*unused*/) {
    CWifiMsgWndUI* box = new (std::nothrow) CWifiMsgWndUI(owner);
    if (box == NULL) return kMsgBoxCancel;
    box->CreateWnd();
    if (box->GetHWND() == NULL) {
        // No window means no final message to delete the object.
        delete box;
        return kMsgBoxCancel;
    }
    // The content goes in before ShowModal, which returns only when the box has closed; by then
    // the object is gone, so nothing may use box afterwards.
    box->SetContent(text, title, type, okText, cancelText);
    box->CenterWindow();
    // The box deletes itself inside ShowModal.
    return box->ShowModal();
}
