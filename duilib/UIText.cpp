/*
 * Draws a label's text and lets the user point at and click the links in it. Painting hands the
 * link arrays to the renderer, and the mouse handling later tests the pointer against those
 * rectangles, so links react from the first paint on. The cursor flag depends on the same link
 * count, which ties the hand cursor to what was last painted.
 */
#include "duilib/UIText.h"

#include <cwchar>

#include "duilib/UIRender.h"

namespace DuiLib {

CTextUI::CTextUI() : m_nLinks(0), m_iHoverLink(-1) {
    m_uTextStyle = DT_WORDBREAK;
    m_rcTextPadding.left = 2;
    m_rcTextPadding.right = 2;
    for (int i = 0; i < kMaxLink; ++i) ::SetRectEmpty(&m_rcLinks[i]);
}

LPCTSTR CTextUI::GetClass() const {
    return L"TextUI";
}

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && attr::Is(pstrName, L"Text")) return static_cast<CTextUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CTextUI::GetControlFlags() const {
    return (IsEnabled() && m_nLinks > 0) ? UIFLAG_SETCURSOR : 0;
}

CDuiString* CTextUI::GetLinkContent(int iIndex) {
    if (iIndex < 0 || iIndex >= m_nLinks) return NULL;
    return &m_sLinks[iIndex];
}

int CTextUI::LinkAt(POINT pt) const {
    for (int i = 0; i < m_nLinks && i < kMaxLink; ++i) {
        if (::PtInRect(&m_rcLinks[i], pt)) return i;
    }
    return -1;
}

void CTextUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SETCURSOR) {
        if (LinkAt(event.ptMouse) >= 0 && IsChangeMouseCursor()) {
            ::SetCursor(::LoadCursor(NULL, IDC_HAND));
            return;
        }
    } else if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSELEAVE) {
        // A link under the mouse shows in the hover colour.
        const int iLink = event.Type == UIEVENT_MOUSEMOVE ? LinkAt(event.ptMouse) : -1;
        // Mouse moves within the same link, or outside all links, cause no repaint.
        if (iLink != m_iHoverLink) {
            m_iHoverLink = iLink;
            Invalidate();
        }
    } else if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
        const int iLink = LinkAt(event.ptMouse);
        if (iLink >= 0 && m_pManager != NULL) {
            m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, iLink);
            // A click on a link ends here; the base class does not see that button-up.
            return;
        }
    }
    CLabelUI::DoEvent(event);
}

void CTextUI::PaintText(HDC hDC) {
    if (m_pManager == NULL) return;
    ResolveTextColors();
    // Cleared before the empty-text return, so text that has been emptied leaves no old link to
    // click.
    m_nLinks = 0;
    if (m_sText.IsEmpty()) return;
    RECT rc = InsetBy(m_rcItem, m_rcTextPadding);
    const DWORD dwColor = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
    if (m_bShowHtml) {
        // Set to the length of both arrays, 8, before they are passed along with it.
        m_nLinks = kMaxLink;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, dwColor, m_rcLinks, m_sLinks,
                                    m_nLinks, m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, dwColor, m_iFont, m_uTextStyle);
    }
}

}  // namespace DuiLib
