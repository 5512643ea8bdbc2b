#include "UIRichEdit.h"

#include <richedit.h>

#include <cwchar>

namespace DuiLib {

CRichEditUI::CRichEditUI()
    : m_bWantTab(true),
      m_bWantReturn(true),
      m_bWantCtrlReturn(true),
      m_bRich(true),
      m_bReadOnly(false),
      m_bTransparent(true),
      m_lTwhStyle(ES_MULTILINE),
      m_iFont(-1),
      m_dwTextColor(0xFF000000),
      m_iLimitText(32 * 1024) {
    m_rcTextPadding.left = m_rcTextPadding.top = m_rcTextPadding.right = m_rcTextPadding.bottom = 0;
}

LPCTSTR CRichEditUI::GetClass() const {
    return L"RichEditUI";
}

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && attr::Is(pstrName, L"RichEdit")) return static_cast<CRichEditUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CRichEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

void CRichEditUI::SetText(LPCTSTR pstrText) {
    CControlUI::SetText(pstrText == NULL ? L"" : pstrText);
}

void CRichEditUI::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    if (bReadOnly) {
        m_lTwhStyle |= ES_READONLY;
    } else {
        m_lTwhStyle &= ~ES_READONLY;
    }
    Invalidate();
}

void CRichEditUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}

void CRichEditUI::SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    Invalidate();
}

void CRichEditUI::SetLimitText(int iChars) {
    if (iChars < 0) return;
    m_iLimitText = iChars;
}

void CRichEditUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    const bool bTrue = attr::ParseBool(pstrValue);
    if (attr::Is(pstrName, L"vscrollbar")) {
        if (bTrue) m_lTwhStyle |= ES_DISABLENOSCROLL | WS_VSCROLL;
    } else if (attr::Is(pstrName, L"autovscroll")) {
        if (bTrue) m_lTwhStyle |= ES_AUTOVSCROLL;
    } else if (attr::Is(pstrName, L"hscrollbar")) {
        if (bTrue) m_lTwhStyle |= ES_DISABLENOSCROLL | WS_HSCROLL;
    } else if (attr::Is(pstrName, L"autohscroll")) {
        if (bTrue) m_lTwhStyle |= ES_AUTOHSCROLL;
    } else if (attr::Is(pstrName, L"multiline")) {
        if (bTrue) {
            m_lTwhStyle |= ES_MULTILINE;
        } else {
            m_lTwhStyle &= ~ES_MULTILINE;
        }
    } else if (attr::Is(pstrName, L"readonly")) {
        SetReadOnly(bTrue);
    } else if (attr::Is(pstrName, L"password")) {
        if (bTrue) m_lTwhStyle |= ES_PASSWORD;
    } else if (attr::Is(pstrName, L"align")) {
        if (wcsstr(pstrValue, L"left") != NULL) {
            m_lTwhStyle &= ~(ES_CENTER | ES_RIGHT);
            m_lTwhStyle |= ES_LEFT;
        }
        if (wcsstr(pstrValue, L"center") != NULL) {
            m_lTwhStyle &= ~(ES_LEFT | ES_RIGHT);
            m_lTwhStyle |= ES_CENTER;
        }
        if (wcsstr(pstrValue, L"right") != NULL) {
            m_lTwhStyle &= ~(ES_LEFT | ES_CENTER);
            m_lTwhStyle |= ES_RIGHT;
        }
    } else if (attr::Is(pstrName, L"font")) {
        SetFont(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"textcolor")) {
        SetTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"maxchar")) {
        SetLimitText(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"wanttab")) {
        SetWantTab(bTrue);
    } else if (attr::Is(pstrName, L"wantreturn")) {
        SetWantReturn(bTrue);
    } else if (attr::Is(pstrName, L"wantctrlreturn")) {
        SetWantCtrlReturn(bTrue);
    } else if (attr::Is(pstrName, L"rich")) {
        SetRich(bTrue);
    } else if (attr::Is(pstrName, L"transparent")) {
        SetTransparent(bTrue);
    } else if (attr::Is(pstrName, L"textpadding")) {
        SetTextPadding(attr::ParseRect(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

}  // namespace DuiLib
