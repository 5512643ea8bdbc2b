/*
 * Draws a bar whose fore image covers the share of the control that the value takes between min
 * and max. The setters store what they are given and call Invalidate; the range is checked only in
 * PaintStatusImage, so min, max and value can be set in any order. The slider at the end reuses
 * all of this under its own name.
 */
#include "duilib/UIProgress.h"

#include <cwchar>

namespace DuiLib {

CProgressUI::CProgressUI()
    : m_bHorizontal(true), m_bStretchForeImage(true), m_nMax(100), m_nMin(0), m_nValue(0) {
    m_uTextStyle = DT_SINGLELINE | DT_CENTER;
}

LPCTSTR CProgressUI::GetClass() const {
    return L"ProgressUI";
}

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && attr::Is(pstrName, L"Progress")) return static_cast<CProgressUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
    if (m_bHorizontal == bHorizontal) return;
    m_bHorizontal = bHorizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int nMin) {
    m_nMin = nMin;
    Invalidate();
}

void CProgressUI::SetMaxValue(int nMax) {
    m_nMax = nMax;
    Invalidate();
}

void CProgressUI::SetValue(int nValue) {
    if (m_nValue == nValue) return;
    m_nValue = nValue;
    Invalidate();
}

LPCTSTR CProgressUI::GetForeImage() {
    return m_sForeImage;
}

void CProgressUI::SetForeImage(LPCTSTR pStrImage) {
    if (m_sForeImage == pStrImage) return;
    m_sForeImage = pStrImage;
    Invalidate();
}

void CProgressUI::SetStretchForeImage(bool bStretch) {
    if (m_bStretchForeImage == bStretch) return;
    m_bStretchForeImage = bStretch;
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    if (attr::Is(pstrName, L"foreimage")) {
        SetForeImage(pstrValue);
    } else if (attr::Is(pstrName, L"hor")) {
        SetHorizontal(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"min")) {
        SetMinValue(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"max")) {
        SetMaxValue(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"value")) {
        SetValue(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"isstretchfore")) {
        SetStretchForeImage(attr::ParseBool(pstrValue));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

void CProgressUI::PaintStatusImage(HDC hDC) {
    if (m_sForeImage.IsEmpty()) return;
    const int nMin = m_nMin;
    // A max not above min is treated as min + 1, which keeps nSpan from being 0 in the divisions
    // below.
    const int nMax = m_nMax > m_nMin ? m_nMax : m_nMin + 1;
    int nValue = m_nValue;
    if (nValue < nMin) nValue = nMin;
    if (nValue > nMax) nValue = nMax;
    const int cx = m_rcItem.right - m_rcItem.left;
    const int cy = m_rcItem.bottom - m_rcItem.top;
    // 64-bit products: wide bars and large ranges do not overflow.
    const long long nSpan = static_cast<long long>(nMax) - nMin;
    RECT rc = {0, 0, cx, cy};
    if (m_bHorizontal) {
        // Value 25 of 0 to 100 in a bar 200 wide gives right = 50.
        rc.right = static_cast<int>((static_cast<long long>(nValue) - nMin) * cx / nSpan);
    } else {
        // A vertical bar fills from the bottom: the same value in a height of 80 gives top = 75 *
        // 80 / 100 = 60.
        rc.top = static_cast<int>((static_cast<long long>(nMax) - nValue) * cy / nSpan);
    }
    CDuiString sModify;
    // Stretched, the whole image is fitted into the filled part; otherwise source equals dest, so
    // a growing value uncovers the image pixel by pixel.
    if (m_bStretchForeImage) {
        sModify.Format(L"dest='%d,%d,%d,%d'", rc.left, rc.top, rc.right, rc.bottom);
    } else {
        sModify.Format(L"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", rc.left, rc.top, rc.right,
                       rc.bottom, rc.left, rc.top, rc.right, rc.bottom);
    }
    // A name that failed to draw is dropped, so later paints return at the top until SetForeImage
    // sets one again.
    if (!DrawImage(hDC, m_sForeImage, sModify)) m_sForeImage.Empty();
}

DUILIB_DEFINE_MINIMAL_CONTROL(CSliderUI, CProgressUI, L"SliderUI", L"Slider")

}  // namespace DuiLib
