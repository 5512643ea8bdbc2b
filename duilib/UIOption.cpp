/*
 * Keeps the selected state of a button and, through it, the one-at-a-time rule of a group. The
 * paint manager holds the list of options for a group name; SetGroup, SetManager and the
 * destructor keep that list in step with m_sGroupName, so that no destroyed option is left in it.
 * Selected is where m_bSelected and the UISTATE_SELECTED flag change together; a click reaches it
 * through Activate, an attribute through SetAttribute. Painting then uses the selected looks and
 * falls back to those of CButtonUI.
 */
#include "duilib/UIOption.h"

#include <cwchar>

#include "duilib/UIRender.h"

namespace DuiLib {

COptionUI::COptionUI()
    : m_bSelected(false), m_dwSelectedBkColor(0), m_dwSelectedTextColor(0), m_iSelectedFont(-1) {}

COptionUI::~COptionUI() {
    if (!m_sGroupName.IsEmpty() && m_pManager != NULL)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const {
    return L"OptionUI";
}

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && attr::Is(pstrName, L"Option")) return static_cast<COptionUI*>(this);
    return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                           IDialogBuilderCallback* pCallback) {
    // The old manager must be left before the base call replaces m_pManager, and the new one
    // joined after it. A group name set while there was no manager is registered here.
    if (m_pManager != NULL && m_pManager != pManager && !m_sGroupName.IsEmpty()) {
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    }
    CButtonUI::SetManager(pManager, pParent, bInit, pCallback);
    if (bInit && m_pManager != NULL && !m_sGroupName.IsEmpty()) {
        m_pManager->AddOptionGroup(m_sGroupName, this);
    }
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
    if (m_sGroupName == pStrGroupName) return;
    // The entry is filed under the old name, so it is removed before the name changes. Without a
    // manager only the name is stored; an empty name just leaves the group.
    if (!m_sGroupName.IsEmpty() && m_pManager != NULL)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = pStrGroupName;
    if (!m_sGroupName.IsEmpty() && m_pManager != NULL)
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    if (m_bSelected) {
        m_uButtonState |= UISTATE_SELECTED;
    } else {
        m_uButtonState &= ~UISTATE_SELECTED;
    }
    if (m_pManager != NULL) {
        if (m_bSelected && !m_sGroupName.IsEmpty()) {
            // The own state is already set when the siblings are deselected, and their calls, made
            // with false, do not enter this loop again. With A selected and B newly chosen, the
            // notification of A goes out before that of B.
            CStdPtrArray* aOptionGroup = m_pManager->GetOptionGroup(m_sGroupName);
            for (int i = 0; aOptionGroup != NULL && i < aOptionGroup->GetSize(); ++i) {
                COptionUI* pOption = static_cast<COptionUI*>(aOptionGroup->GetAt(i));
                if (pOption != this) pOption->Selected(false, bTriggerEvent);
            }
        }
        if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    }
    Invalidate();
}

bool COptionUI::Activate() {
    if (!CButtonUI::Activate()) return false;
    // A click can only switch a grouped option on, so it cannot leave the group without a
    // selection; an ungrouped option toggles.
    if (!m_sGroupName.IsEmpty()) {
        Selected(true);
    } else {
        Selected(!m_bSelected);
    }
    return true;
}

LPCTSTR COptionUI::GetSelectedImage() {
    return m_sSelectedImage;
}

void COptionUI::SetSelectedImage(LPCTSTR pStrImage) {
    m_sSelectedImage = pStrImage;
    Invalidate();
}

LPCTSTR COptionUI::GetSelectedHotImage() {
    return m_sSelectedHotImage;
}

void COptionUI::SetSelectedHotImage(LPCTSTR pStrImage) {
    m_sSelectedHotImage = pStrImage;
    Invalidate();
}

LPCTSTR COptionUI::GetSelectedDisabledImage() {
    return m_sSelectedDisabledImage;
}

void COptionUI::SetSelectedDisabledImage(LPCTSTR pStrImage) {
    m_sSelectedDisabledImage = pStrImage;
    Invalidate();
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    if (attr::Is(pstrName, L"group")) {
        SetGroup(pstrValue);
    } else if (attr::Is(pstrName, L"selected")) {
        Selected(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"selectedimage")) {
        SetSelectedImage(pstrValue);
    } else if (attr::Is(pstrName, L"selectedhotimage")) {
        SetSelectedHotImage(pstrValue);
    } else if (attr::Is(pstrName, L"selecteddisabledimage")) {
        SetSelectedDisabledImage(pstrValue);
    } else if (attr::Is(pstrName, L"selectedbkcolor")) {
        SetSelectedBkColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"selectedtextcolor")) {
        SetSelectedTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"selectedfont")) {
        SetSelectedFont(attr::ParseInt(pstrValue));
    } else {
        CButtonUI::SetAttribute(pstrName, pstrValue);
    }
}

void COptionUI::PaintText(HDC hDC) {
    if (!m_bSelected) {
        CButtonUI::PaintText(hDC);
        return;
    }
    if (m_pManager == NULL) return;
    UpdateStateFlags();
    ResolveTextColors();
    // Disabled beats selected; a selected colour of 0 means none is set and the normal one is
    // used. The selected font does not apply to HTML text.
    DWORD dwColor = m_dwDisabledTextColor;
    if (IsEnabled()) dwColor = m_dwSelectedTextColor != 0 ? m_dwSelectedTextColor : m_dwTextColor;
    const int iFont = !m_bShowHtml && m_iSelectedFont != -1 ? m_iSelectedFont : m_iFont;
    PaintButtonText(hDC, dwColor, iFont);
}

void COptionUI::PaintStatusImage(HDC hDC) {
    if (m_bSelected) {
        UpdateStateFlags();
        if (m_dwSelectedBkColor != 0)
            CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwSelectedBkColor));
        CDuiString* pImage = NULL;
        // The hot image comes first, then the disabled, then the plain selected one, each only if
        // it has a name. If none is set or the drawing fails, control drops to the button's own
        // images, painted over the selected background.
        if ((m_uButtonState & UISTATE_HOT) != 0 && !m_sSelectedHotImage.IsEmpty()) {
            pImage = &m_sSelectedHotImage;
        } else if (!IsEnabled() && !m_sSelectedDisabledImage.IsEmpty()) {
            pImage = &m_sSelectedDisabledImage;
        } else if (!m_sSelectedImage.IsEmpty()) {
            pImage = &m_sSelectedImage;
        }
        if (pImage != NULL && PaintStateImage(hDC, *pImage)) {
            PaintStateImage(hDC, m_sForeImage);
            return;
        }
    }
    // Not selected, or the selected image failed: the button's own images.
    CButtonUI::PaintStatusImage(hDC);
}

LPCTSTR CCheckBoxUI::GetClass() const {
    return L"CheckBoxUI";
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
    // Other names go up the chain, so a check box also answers to "Option".
    if (pstrName != NULL && attr::Is(pstrName, L"CheckBox")) return static_cast<CCheckBoxUI*>(this);
    return COptionUI::GetInterface(pstrName);
}

}  // namespace DuiLib
