/*
 * Turns mouse, keyboard and focus events into button state, and paints images and text to match
 * that state. The shared record is m_uButtonState: DoEvent sets and clears the hot, pushed and
 * captured bits, while UpdateStateFlags brings the focused and disabled bits up to date at the
 * start of both paint methods. A click, whether by mouse or by key, ends in Activate, which sends
 * the notification. The image setters store a string and ask for a repaint; drawing is first tried
 * in PaintStateImage, which empties a string that fails.
 */
#include "duilib/UIButton.h"

#include <cwchar>

#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

// Asks for a repaint even when the string is unchanged, so setting the same image again also gives
// one that PaintStateImage emptied another try.
void SetImage(CControlUI* pControl, CDuiString& sImage, LPCTSTR pStrImage) {
    sImage = pStrImage;
    pControl->Invalidate();
}

}  // namespace

CButtonUI::CButtonUI()
    : m_uButtonState(0), m_dwHotTextColor(0), m_dwPushedTextColor(0), m_dwFocusedTextColor(0) {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    m_rcTextPaddingState.left = m_rcTextPaddingState.top = m_rcTextPaddingState.right =
        m_rcTextPaddingState.bottom = 0;
}

LPCTSTR CButtonUI::GetClass() const {
    return L"ButtonUI";
}

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
    // The result travels as a void pointer, so the caller has to cast it back to CButtonUI* and to
    // no other type.
    if (pstrName != NULL && attr::Is(pstrName, L"Button")) return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

// Worked out afresh on each call, so the tab stop and the cursor request follow the keyboard and
// enabled settings without being stored.
UINT CButtonUI::GetControlFlags() const {
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// The base class may refuse, and then no click is sent. The notification is the last use of the
// object here, and DoEvent also touches no member after calling this.
bool CButtonUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager != NULL) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

// Disabling wipes all bits, including a press in progress: the later button-up finds no captured
// bit and sends no click. After enabling again, the hot bit stays off until the next mouse-enter
// event.
void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    // Only types strictly between the two markers count as mouse events. A mouse-disabled button
    // hands them to its parent, so the parent can react as if the button were not there; without a
    // parent the label handles them.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent != NULL) {
            m_pParent->DoEvent(event);
        } else {
            CLabelUI::DoEvent(event);
        }
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            // Only the member changes here. The focused bit in m_uButtonState follows at the next
            // paint, through UpdateStateFlags.
            m_bFocused = event.Type == UIEVENT_SETFOCUS;
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
                // The key counts as handled even if Activate refuses, so the label does not see
                // it.
                Activate();
                return;
            }
            break;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // The second press of a double click presses the button again.
            if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
                // Captured means that the press began on this button and lasts until release;
                // pushed means that the button looks pressed right now. They are separate so that
                // dragging off the button can undo the look without forgetting the press.
                m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
                if (event.Type == UIEVENT_DBLCLICK && m_pManager != NULL)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_DBCLICK);
            }
            return;
        case UIEVENT_MOUSEMOVE:
            // Moves matter only during a press. Press inside: both bits are set. Drag out: pushed
            // goes, captured stays. Drag back: pushed returns.
            if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
                if (::PtInRect(&m_rcItem, event.ptMouse)) {
                    m_uButtonState |= UISTATE_PUSHED;
                } else {
                    m_uButtonState &= ~UISTATE_PUSHED;
                }
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
                // Both bits are cleared before Activate runs, so code reacting to the click
                // already finds the button released. A release outside the rectangle clears them
                // too but sends no click, which lets the user cancel a press.
                m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (::PtInRect(&m_rcItem, event.ptMouse)) Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_uButtonState |= UISTATE_HOT;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            // Captured is left alone, so a press survives the mouse leaving and coming back.
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_SETCURSOR:
            // Off, the cursor is left as it is.
            if (IsChangeMouseCursor()) ::SetCursor(::LoadCursor(NULL, IDC_HAND));
            return;
        default: break;
    }
    CLabelUI::DoEvent(event);
}

LPCTSTR CButtonUI::GetNormalImage() {
    return m_sNormalImage;
}
void CButtonUI::SetNormalImage(LPCTSTR p) {
    SetImage(this, m_sNormalImage, p);
}
LPCTSTR CButtonUI::GetHotImage() {
    return m_sHotImage;
}
void CButtonUI::SetHotImage(LPCTSTR p) {
    SetImage(this, m_sHotImage, p);
}
LPCTSTR CButtonUI::GetPushedImage() {
    return m_sPushedImage;
}
void CButtonUI::SetPushedImage(LPCTSTR p) {
    SetImage(this, m_sPushedImage, p);
}
LPCTSTR CButtonUI::GetFocusedImage() {
    return m_sFocusedImage;
}
void CButtonUI::SetFocusedImage(LPCTSTR p) {
    SetImage(this, m_sFocusedImage, p);
}
LPCTSTR CButtonUI::GetDisabledImage() {
    return m_sDisabledImage;
}
void CButtonUI::SetDisabledImage(LPCTSTR p) {
    SetImage(this, m_sDisabledImage, p);
}
LPCTSTR CButtonUI::GetForeImage() {
    return m_sForeImage;
}
void CButtonUI::SetForeImage(LPCTSTR p) {
    SetImage(this, m_sForeImage, p);
}
LPCTSTR CButtonUI::GetHotForeImage() {
    return m_sHotForeImage;
}
void CButtonUI::SetHotForeImage(LPCTSTR p) {
    SetImage(this, m_sHotForeImage, p);
}

void CButtonUI::SetTextState(LPCTSTR pstrText) {
    // Equal text is skipped to save a repaint, unlike the image setters, which repaint each time.
    if (m_sTextState == pstrText) return;
    m_sTextState = pstrText;
    Invalidate();
}

// Button attributes are matched first and the rest go to the label. A null name is ignored, and a
// null value is replaced by empty text, so the setters and parsers below are not handed a null
// pointer.
void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    if (attr::Is(pstrName, L"normalimage")) {
        SetNormalImage(pstrValue);
    } else if (attr::Is(pstrName, L"hotimage")) {
        SetHotImage(pstrValue);
    } else if (attr::Is(pstrName, L"pushedimage")) {
        SetPushedImage(pstrValue);
    } else if (attr::Is(pstrName, L"focusedimage")) {
        SetFocusedImage(pstrValue);
    } else if (attr::Is(pstrName, L"disabledimage")) {
        SetDisabledImage(pstrValue);
    } else if (attr::Is(pstrName, L"foreimage")) {
        SetForeImage(pstrValue);
    } else if (attr::Is(pstrName, L"hotforeimage")) {
        SetHotForeImage(pstrValue);
    } else if (attr::Is(pstrName, L"hottextcolor")) {
        SetHotTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"pushedtextcolor")) {
        SetPushedTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"focusedtextcolor")) {
        SetFocusedTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"textstate")) {
        SetTextState(pstrValue);
    } else if (attr::Is(pstrName, L"textpaddingstate")) {
        SetTextPaddingState(attr::ParseRect(pstrValue));
    } else {
        CLabelUI::SetAttribute(pstrName, pstrValue);
    }
}

// Focus and enabling are kept by the control itself, so these two bits are copies. They are
// rewritten both ways, set or cleared, and the mouse bits stay untouched.
void CButtonUI::UpdateStateFlags() {
    if (IsFocused()) {
        m_uButtonState |= UISTATE_FOCUSED;
    } else {
        m_uButtonState &= ~UISTATE_FOCUSED;
    }
    if (!IsEnabled()) {
        m_uButtonState |= UISTATE_DISABLED;
    } else {
        m_uButtonState &= ~UISTATE_DISABLED;
    }
}

// The string is taken by reference because a failed draw empties the button's own member. Later
// paints then skip it at once, and its getter returns empty text until the setter is called again.
bool CButtonUI::PaintStateImage(HDC hDC, CDuiString& sImage) {
    if (sImage.IsEmpty()) return false;
    if (DrawImage(hDC, sImage)) return true;
    sImage.Empty();
    return false;
}

// The first matching bit decides, in the order disabled, pushed, hot, focused, and only that
// state's image is tried. A button both pushed and hot, with no pushed image, therefore falls back
// to the normal image and not to the hot one.
void CButtonUI::PaintButtonImages(HDC hDC) {
    if ((m_uButtonState & UISTATE_DISABLED) != 0) {
        if (PaintStateImage(hDC, m_sDisabledImage)) return;
    } else if ((m_uButtonState & UISTATE_PUSHED) != 0) {
        if (PaintStateImage(hDC, m_sPushedImage)) return;
    } else if ((m_uButtonState & UISTATE_HOT) != 0) {
        if (PaintStateImage(hDC, m_sHotImage)) return;
    } else if ((m_uButtonState & UISTATE_FOCUSED) != 0) {
        if (PaintStateImage(hDC, m_sFocusedImage)) return;
    }
    PaintStateImage(hDC, m_sNormalImage);
}

// Only the hot bit is tested, so a button that is hot and pushed shows its hot foreground over the
// pushed image.
void CButtonUI::PaintForeImage(HDC hDC) {
    if ((m_uButtonState & UISTATE_HOT) != 0 && PaintStateImage(hDC, m_sHotForeImage)) return;
    PaintStateImage(hDC, m_sForeImage);
}

void CButtonUI::PaintStatusImage(HDC hDC) {
    UpdateStateFlags();
    PaintButtonImages(hDC);
    PaintForeImage(hDC);
}

void CButtonUI::PaintText(HDC hDC) {
    // PaintButtonText uses the manager without checking it, so this test has to come first.
    if (m_pManager == NULL) return;
    UpdateStateFlags();
    ResolveTextColors();
    DWORD dwColor = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
    // Zero means that no colour is set for the state, and the next state is then tried. With
    // pushed and hot both on, a pushed colour of 0 and a hot colour set, the text takes the hot
    // colour; the images do not fall through in this way.
    if ((m_uButtonState & UISTATE_PUSHED) != 0 && m_dwPushedTextColor != 0) {
        dwColor = m_dwPushedTextColor;
    } else if ((m_uButtonState & UISTATE_HOT) != 0 && m_dwHotTextColor != 0) {
        dwColor = m_dwHotTextColor;
    } else if ((m_uButtonState & UISTATE_FOCUSED) != 0 && m_dwFocusedTextColor != 0) {
        dwColor = m_dwFocusedTextColor;
    }
    PaintButtonText(hDC, dwColor, m_iFont);
}

// Needs a manager. Without main text nothing is drawn, the state text included. The HTML branch is
// not given iFont, so that argument matters for plain text only.
void CButtonUI::PaintButtonText(HDC hDC, DWORD dwColor, int iFont) {
    if (m_sText.IsEmpty()) return;
    RECT rc = InsetBy(m_rcItem, m_rcTextPadding);
    int nLinks = 0;
    if (m_bShowHtml) {
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, dwColor, NULL, NULL, nLinks,
                                    m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, dwColor, iFont, m_uTextStyle);
    }
    if (m_sTextState.IsEmpty()) return;
    // The default is stored in the member, so it is fetched once and a later change of the
    // manager's default colour does not reach this text.
    if (m_dwTextColorState == 0) m_dwTextColorState = m_pManager->GetDefaultFontColor();
    RECT rcState = InsetBy(m_rcItem, m_rcTextPaddingState);
    if (m_bShowHtml) {
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rcState, m_sTextState, m_dwTextColorState,
                                    NULL, NULL, nLinks, m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rcState, m_sTextState, m_dwTextColorState, m_iFont,
                                m_uTextStyle);
    }
}

}  // namespace DuiLib
