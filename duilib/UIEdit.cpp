/*
 * Stores the settings of a text field that arrive as attributes, and draws its text as a label
 * does, with a row of mask characters in its place while password mode is on.
 */
#include "duilib/UIEdit.h"

#include <cwchar>

namespace DuiLib {

CEditUI::CEditUI()
    : m_uMaxChar(255),
      m_bReadOnly(false),
      m_bPasswordMode(false),
      m_cPasswordChar(L'*'),
      m_bNumberOnly(false) {
    ::SetRect(&m_rcTextPadding, 4, 3, 4, 3);
}

LPCTSTR CEditUI::GetClass() const {
    return L"EditUI";
}

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && attr::Is(pstrName, L"Edit")) return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    if (attr::Is(pstrName, L"readonly")) {
        SetReadOnly(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"numberonly")) {
        SetNumberOnly(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"password")) {
        SetPasswordMode(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"passwordchar")) {
        // An empty value keeps the current mask; of a longer value only the first character
        // counts.
        if (pstrValue[0] != L'\0') SetPasswordChar(pstrValue[0]);
    } else if (attr::Is(pstrName, L"maxchar")) {
        SetMaxChar(static_cast<UINT>(attr::ParseInt(pstrValue)));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

void CEditUI::PaintText(HDC hDC) {
    if (!m_bPasswordMode || m_sText.IsEmpty()) {
        CLabelUI::PaintText(hDC);
        return;
    }
    // The base draws m_sText, so the mask stands there during the call and the real text is put
    // back afterwards. The mask has one character for each of the text's: "abc" with '*' is drawn
    // as "***".
    const CDuiString sText = m_sText;
    CDuiString sMasked;
    for (int i = 0; i < sText.GetLength(); ++i) sMasked += m_cPasswordChar;
    m_sText = sMasked;
    CLabelUI::PaintText(hDC);
    m_sText = sText;
}

}  // namespace DuiLib
