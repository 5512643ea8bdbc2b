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
    ::SetRectEmpty(&m_rcTextPadding);
}

LPCTSTR CRichEditUI::GetClass() const {
    return L"RichEditUI";
}

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && wcscmp(pstrName, L"RichEdit") == 0)
        return static_cast<CRichEditUI*>(this);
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
    if (wcscmp(pstrName, L"vscrollbar") == 0) {
        if (bTrue) m_lTwhStyle |= ES_DISABLENOSCROLL | WS_VSCROLL;
    } else if (wcscmp(pstrName, L"autovscroll") == 0) {
        if (bTrue) m_lTwhStyle |= ES_AUTOVSCROLL;
    } else if (wcscmp(pstrName, L"hscrollbar") == 0) {
        if (bTrue) m_lTwhStyle |= ES_DISABLENOSCROLL | WS_HSCROLL;
    } else if (wcscmp(pstrName, L"autohscroll") == 0) {
        if (bTrue) m_lTwhStyle |= ES_AUTOHSCROLL;
    } else if (wcscmp(pstrName, L"multiline") == 0) {
        if (bTrue) {
            m_lTwhStyle |= ES_MULTILINE;
        } else {
            m_lTwhStyle &= ~ES_MULTILINE;
        }
    } else if (wcscmp(pstrName, L"readonly") == 0) {
        SetReadOnly(bTrue);
    } else if (wcscmp(pstrName, L"password") == 0) {
        if (bTrue) m_lTwhStyle |= ES_PASSWORD;
    } else if (wcscmp(pstrName, L"align") == 0) {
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
    } else if (wcscmp(pstrName, L"font") == 0) {
        SetFont(attr::ParseInt(pstrValue));
    } else if (wcscmp(pstrName, L"textcolor") == 0) {
        SetTextColor(attr::ParseColor(pstrValue));
    } else if (wcscmp(pstrName, L"maxchar") == 0) {
        SetLimitText(attr::ParseInt(pstrValue));
    } else if (wcscmp(pstrName, L"wanttab") == 0) {
        SetWantTab(bTrue);
    } else if (wcscmp(pstrName, L"wantreturn") == 0) {
        SetWantReturn(bTrue);
    } else if (wcscmp(pstrName, L"wantctrlreturn") == 0) {
        SetWantCtrlReturn(bTrue);
    } else if (wcscmp(pstrName, L"rich") == 0) {
        SetRich(bTrue);
    } else if (wcscmp(pstrName, L"transparent") == 0) {
        SetTransparent(bTrue);
    } else if (wcscmp(pstrName, L"textpadding") == 0) {
        SetTextPadding(attr::ParseRect(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

}  // namespace DuiLib
