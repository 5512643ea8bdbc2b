#pragma once

#include "UIContainer.h"

namespace DuiLib {

// The rich edit's model: its text, colour, font, limits and edit styles.
// The windowless text services that show and edit the text attach to it
// when the control lives in a window.
class CRichEditUI : public CContainerUI {
public:
    CRichEditUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    void SetText(LPCTSTR pstrText) override;
    int GetTextLength() const { return m_sText.GetLength(); }

    bool IsWantTab() const { return m_bWantTab; }
    void SetWantTab(bool bWantTab = true) { m_bWantTab = bWantTab; }
    bool IsWantReturn() const { return m_bWantReturn; }
    void SetWantReturn(bool bWantReturn = true) { m_bWantReturn = bWantReturn; }
    bool IsWantCtrlReturn() const { return m_bWantCtrlReturn; }
    void SetWantCtrlReturn(bool bWantCtrlReturn = true) { m_bWantCtrlReturn = bWantCtrlReturn; }
    bool IsRich() const { return m_bRich; }
    void SetRich(bool bRich = true) { m_bRich = bRich; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly = true);
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool bTransparent = true) { m_bTransparent = bTransparent; }
    // ES_ and WS_ style bits of the text services.
    LONG GetWinStyle() const { return m_lTwhStyle; }
    void SetWinStyle(LONG lStyle) { m_lTwhStyle = lStyle; }
    int GetFont() const { return m_iFont; }
    void SetFont(int index);
    // ARGB, as given.
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD dwTextColor);
    int GetLimitText() const { return m_iLimitText; }
    void SetLimitText(int iChars);
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);

protected:
    bool m_bWantTab;
    bool m_bWantReturn;
    bool m_bWantCtrlReturn;
    bool m_bRich;
    bool m_bReadOnly;
    bool m_bTransparent;
    LONG m_lTwhStyle;
    int m_iFont;
    DWORD m_dwTextColor;
    int m_iLimitText;
    RECT m_rcTextPadding;
};

}  // namespace DuiLib
