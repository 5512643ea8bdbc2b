#pragma once

#include "duilib/UILabel.h"

namespace DuiLib {

// A label that can be clicked: state images and text colours, the "click"
// notification, the hand cursor while IsChangeMouseCursor is on, and a
// second, state text drawn over the main text.
class CButtonUI : public CLabelUI {
public:
    CButtonUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

    UINT GetButtonState() const { return m_uButtonState; }

    LPCTSTR GetNormalImage();
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage();
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedImage();
    void SetPushedImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage();
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetDisabledImage();
    void SetDisabledImage(LPCTSTR pStrImage);
    LPCTSTR GetForeImage();
    void SetForeImage(LPCTSTR pStrImage);
    LPCTSTR GetHotForeImage();
    void SetHotForeImage(LPCTSTR pStrImage);

    void SetHotTextColor(DWORD dwColor) { m_dwHotTextColor = dwColor; }
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    void SetPushedTextColor(DWORD dwColor) { m_dwPushedTextColor = dwColor; }
    DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
    void SetFocusedTextColor(DWORD dwColor) { m_dwFocusedTextColor = dwColor; }
    DWORD GetFocusedTextColor() const { return m_dwFocusedTextColor; }

    CDuiString GetTextState() const { return m_sTextState; }
    void SetTextState(LPCTSTR pstrText);
    RECT GetTextPaddingState() const { return m_rcTextPaddingState; }
    void SetTextPaddingState(RECT rc) { m_rcTextPaddingState = rc; }

protected:
    // The focused and disabled bits follow the control before each paint.
    void UpdateStateFlags();
    // An image that cannot be drawn is dropped; true when it was drawn.
    bool PaintStateImage(HDC hDC, CDuiString& sImage);
    // The state's image, else the normal one.
    void PaintButtonImages(HDC hDC);
    void PaintForeImage(HDC hDC);
    // The main text, then the state text over it.
    void PaintButtonText(HDC hDC, DWORD dwColor, int iFont);

    UINT m_uButtonState;
    DWORD m_dwHotTextColor;
    DWORD m_dwPushedTextColor;
    DWORD m_dwFocusedTextColor;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
    CDuiString m_sForeImage;
    CDuiString m_sHotForeImage;
    CDuiString m_sTextState;
    RECT m_rcTextPaddingState;
};

}  // namespace DuiLib
