#include "UIProgress.h"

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

DUILIB_DEFINE_MINIMAL_CONTROL(CSliderUI, CProgressUI, L"SliderUI", L"Slider")

}  // namespace DuiLib
