#pragma once

#include "duilib/UILabel.h"
#include "duilib/UIMinimal.h"

namespace DuiLib {

// A bar showing value between min and max with its fore image.
class CProgressUI : public CLabelUI {
public:
    CProgressUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // The fore image over the part of the bar the value fills.
    void PaintStatusImage(HDC hDC) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    // Stored as given; drawing keeps it within min and max.
    void SetValue(int nValue);
    LPCTSTR GetForeImage();
    void SetForeImage(LPCTSTR pStrImage);
    bool IsStretchForeImage() const { return m_bStretchForeImage; }
    void SetStretchForeImage(bool bStretch = true);

protected:
    bool m_bHorizontal;
    bool m_bStretchForeImage;
    int m_nMax;
    int m_nMin;
    int m_nValue;
    CDuiString m_sForeImage;
};

DUILIB_DECLARE_MINIMAL_CONTROL(CSliderUI, CProgressUI)

}  // namespace DuiLib
