#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include "duilib/UIControl.h"

namespace DuiLib {

// A text in a rectangle: plain, in the toolkit's HTML-like markup, or with
// GDI+ effects (gradient, shadow, stroke); it can size itself to its text.
// The label holds two texts: the control's text, used while effects are
// off, and the effect text, used while they are on.
class CLabelUI : public CControlUI {
public:
    CLabelUI();
    ~CLabelUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                    IDialogBuilderCallback* pCallback) override;
    CDuiString GetText() const override;
    void SetText(LPCTSTR pstrText) override;
    void SetText(int nText) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintText(HDC hDC) override;

    void __cdecl SetFormatText(LPCTSTR pstrFormat, ...);
    // The width of GetText in the label's font, without text padding; 0
    // without a paint manager.
    int GetTextWidth();

    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColorState(DWORD dwTextColor) { m_dwTextColorState = dwTextColor; }
    DWORD GetTextColorState() const { return m_dwTextColorState; }
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true);
    bool IsMultiLine() const { return m_bMultiLine; }
    bool IsAutoHeight() const { return m_bAutoHeight; }
    bool IsAutoWidth() const { return m_bAutoWidth; }
    // GDI+ string alignments of the effect text: 0 near, 1 centre, 2 far.
    int GetEffectHorzAlign() const { return m_nEffectHAlign; }
    int GetEffectVertAlign() const { return m_nEffectVAlign; }

    void SetTransShadow(int nAlpha) { m_TransShadow = nAlpha; }
    int GetTransShadow() const { return m_TransShadow; }
    void SetTransShadow1(int nAlpha) { m_TransShadow1 = nAlpha; }
    int GetTransShadow1() const { return m_TransShadow1; }
    void SetTransText(int nAlpha) { m_TransText = nAlpha; }
    int GetTransText() const { return m_TransText; }
    void SetTransText1(int nAlpha) { m_TransText1 = nAlpha; }
    int GetTransText1() const { return m_TransText1; }
    void SetTransStroke(int nAlpha) { m_TransStroke = nAlpha; }
    int GetTransStroke() const { return m_TransStroke; }
    void SetGradientLength(int nLength) { m_GradientLength = nLength; }
    int GetGradientLength() const { return m_GradientLength; }
    void SetGradientAngle(int nAngle) { m_GradientAngle = nAngle; }
    int GetGradientAngle() const { return m_GradientAngle; }
    void SetEnabledEffect(bool bEnabled) { m_EnabledEffect = bEnabled; }
    bool GetEnabledEffect() const { return m_EnabledEffect; }
    void SetEnabledStroke(bool bEnabled) { m_EnabledStroke = bEnabled; }
    bool GetEnabledStroke() const { return m_EnabledStroke; }
    void SetEnabledShadow(bool bEnabled) { m_EnabledShadow = bEnabled; }
    bool GetEnabledShadow() const { return m_EnabledShadow; }
    void SetTextColor1(DWORD dwColor) { m_dwTextColor1 = dwColor; }
    DWORD GetTextColor1() const { return m_dwTextColor1; }
    void SetTextShadowColorA(DWORD dwColor) { m_dwTextShadowColorA = dwColor; }
    DWORD GetTextShadowColorA() const { return m_dwTextShadowColorA; }
    void SetTextShadowColorB(DWORD dwColor) { m_dwTextShadowColorB = dwColor; }
    DWORD GetTextShadowColorB() const { return m_dwTextShadowColorB; }
    void SetStrokeColor(DWORD dwColor) { m_dwStrokeColor = dwColor; }
    DWORD GetStrokeColor() const { return m_dwStrokeColor; }
    // Shifts of the shadow from the text: X horizontal, Y vertical.
    void SetShadowOffset(int nOffset, int nAngle);
    Gdiplus::RectF GetShadowOffset() const { return m_ShadowOffset; }
    // GDI+ text rendering hints 0 to 5; anything else stores 0.
    void SetTextRenderingHintAntiAlias(int nHint);
    int GetTextRenderingHintAntiAlias() const { return m_TextRenderingHintAntiAlias; }
    void SetLanStr(LPCTSTR pstrKey);
    const CDuiString& GetLanStr() const { return m_sLanStr; }
    void LoadLan();

protected:
    // The defaults of the paint manager for colours still 0, kept for good.
    void ResolveTextColors();
    // The effect text through GDI+: gradient brushes, stroke and shadow.
    void PaintEffectText(HDC hDC, const RECT& rcText);

    DWORD m_dwTextColor;
    DWORD m_dwTextColorState;
    DWORD m_dwDisabledTextColor;
    int m_iFont;
    UINT m_uTextStyle;
    RECT m_rcTextPadding;
    bool m_bShowHtml;
    bool m_bMultiLine;
    bool m_bAutoHeight;
    bool m_bAutoWidth;
    int m_nEffectHAlign;
    int m_nEffectVAlign;
    int m_TransShadow;
    int m_TransShadow1;
    int m_TransText;
    int m_TransText1;
    int m_TransStroke;
    int m_GradientLength;
    int m_GradientAngle;
    bool m_EnabledEffect;
    bool m_EnabledStroke;
    bool m_EnabledShadow;
    DWORD m_dwTextColor1;
    DWORD m_dwTextShadowColorA;
    DWORD m_dwTextShadowColorB;
    DWORD m_dwStrokeColor;
    Gdiplus::RectF m_ShadowOffset;
    CDuiString m_TextValue;
    int m_TextRenderingHintAntiAlias;
    CDuiString m_sLanStr;
};

}  // namespace DuiLib
