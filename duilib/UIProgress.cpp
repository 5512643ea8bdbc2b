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
    if (pstrName != NULL && wcscmp(pstrName, L"Progress") == 0)
        return static_cast<CProgressUI*>(this);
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
    if (wcscmp(pstrName, L"foreimage") == 0) {
        SetForeImage(pstrValue);
    } else if (wcscmp(pstrName, L"hor") == 0) {
        SetHorizontal(attr::ParseBool(pstrValue));
    } else if (wcscmp(pstrName, L"min") == 0) {
        SetMinValue(attr::ParseInt(pstrValue));
    } else if (wcscmp(pstrName, L"max") == 0) {
        SetMaxValue(attr::ParseInt(pstrValue));
    } else if (wcscmp(pstrName, L"value") == 0) {
        SetValue(attr::ParseInt(pstrValue));
    } else if (wcscmp(pstrName, L"isstretchfore") == 0) {
        SetStretchForeImage(attr::ParseBool(pstrValue));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

DUILIB_DEFINE_MINIMAL_CONTROL(CSliderUI, CProgressUI, L"SliderUI", L"Slider")

}  // namespace DuiLib
