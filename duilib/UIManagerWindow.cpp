// The paint manager's window side: message routing, layout, painting in
// the three modes, mouse and keyboard routing, control timers, tooltips and
// the toolkit caret.
#include <cstring>

#include "duilib/LayeredPaint.h"
#include "duilib/UIControl.h"
#include "duilib/UIManager.h"
#include "duilib/UIRender.h"
#include "duilib/UIRichEdit.h"

namespace DuiLib {

namespace {

// What a control's window timer id starts from: away from the small ids a
// window picks for timers of its own.
const UINT kFirstControlTimer = 0x1000;
// Milliseconds the pointer must rest before WM_MOUSEHOVER arrives. It sets the delay of the
// UIEVENT_MOUSEHOVER event as well as that of the tooltip, since both are raised from that one
// message.
const UINT kTooltipHoverTime = 400;

// Signed client or screen coordinates of a mouse message.
POINT PointFromLParam(LPARAM lParam) {
    // The cast to short keeps the sign. An x of -5 arrives as the word 0xFFFB and would read as
    // 65531 without it. Negative values are normal while the mouse is captured and dragged off the
    // window, or on a monitor left of or above the primary one.
    POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return pt;
}

// Builds the MK_* mask that goes into wKeyState of mouse and key events. GetKeyState returns a
// negative value while a key is down, and it reports the state belonging to the message being
// handled, not the state at this instant.
WORD KeyState() {
    WORD wState = 0;
    if (::GetKeyState(VK_CONTROL) < 0) wState |= MK_CONTROL;
    if (::GetKeyState(VK_RBUTTON) < 0) wState |= MK_RBUTTON;
    if (::GetKeyState(VK_LBUTTON) < 0) wState |= MK_LBUTTON;
    if (::GetKeyState(VK_SHIFT) < 0) wState |= MK_SHIFT;
    if (::GetKeyState(VK_MENU) < 0) wState |= MK_ALT;
    return wState;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filters and the message loop

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    // A filter already in the list is refused, so that one object does not see the same message
    // twice. The same duplicate check guards AddMessageFilter and AddPostPaint.
    if (pFilter == NULL || m_aPreMessageFilters.Find(pFilter) >= 0) return false;
    return m_aPreMessageFilters.Add(pFilter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    return m_aPreMessageFilters.Remove(m_aPreMessageFilters.Find(pFilter));
}

// These filters run from MessageHandler, once a message has reached the window. The pre-message
// filters run earlier, from the message loop, and can keep a message from being dispatched at all.
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    if (pFilter == NULL || m_aMessageFilters.Find(pFilter) >= 0) return false;
    return m_aMessageFilters.Add(pFilter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
    return m_aMessageFilters.Remove(m_aMessageFilters.Find(pFilter));
}

// Registers a control for a second drawing pass. PaintTree calls DoPostPaint in the order of
// registration, so a control added later draws over one added earlier.
bool CPaintManagerUI::AddPostPaint(CControlUI* pControl) {
    if (pControl == NULL || m_aPostPaintControls.Find(pControl) >= 0) return false;
    return m_aPostPaintControls.Add(pControl);
}

bool CPaintManagerUI::RemovePostPaint(CControlUI* pControl) {
    return m_aPostPaintControls.Remove(m_aPostPaintControls.Find(pControl));
}

void CPaintManagerUI::MessageLoop() {
    MSG msg = {};
    // GetMessage returns 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop in
    // both cases, where a plain truth test would spin on -1.
    while (::GetMessageW(&msg, NULL, 0, 0) > 0) {
        // A true result means that a manager consumed the message, which is then neither
        // translated into WM_CHAR nor dispatched to its window.
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Offers a queued message to the manager whose window it is for, or whose window is an ancestor of
// the target. A loop other than MessageLoop has to call this itself to get pre-message filters and
// Tab navigation.
bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
    if (pMsg == NULL || pMsg->hwnd == NULL) return false;
    for (int i = 0; i < m_aPreMessages.GetSize(); ++i) {
        CPaintManagerUI* pManager = static_cast<CPaintManagerUI*>(m_aPreMessages[i]);
        HWND hWnd = pManager->GetPaintWindow();
        // A manager without a window, for example after WM_DESTROY has cleared the handle, is
        // passed over and the search continues.
        if (hWnd == NULL) continue;
        if (pMsg->hwnd != hWnd && !::IsChild(hWnd, pMsg->hwnd)) continue;
        LRESULT lRes = 0;
        // The first manager that matches decides: its answer is returned even when it is false,
        // and later managers are not asked. lRes is dropped, because a posted message has no
        // sender waiting for a result.
        return pManager->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes);
    }
    return false;
}

// Runs before dispatch: first the caret blink is posted, then the filters are asked in order, then
// Tab is handled. A filter that claims Tab therefore overrides the focus move. Returning true
// stops the message from being dispatched.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Every timer, whoever set it, advances the layered caret's blink.
    if (uMsg == WM_TIMER && m_hWndPaint != NULL) ::PostMessageW(m_hWndPaint, UM_CARETBLINK, 0, 0);
    for (int i = 0; i < m_aPreMessageFilters.GetSize(); ++i) {
        bool bHandled = false;
        const LRESULT lResult = static_cast<IMessageFilterUI*>(m_aPreMessageFilters[i])
                                    ->MessageHandler(uMsg, wParam, lParam, bHandled);
        if (bHandled) {
            lRes = lResult;
            return true;
        }
    }
    if (uMsg == WM_KEYDOWN && wParam == VK_TAB) {
        if (m_pFocus != NULL && m_pFocus->IsVisible() && m_pFocus->IsEnabled()) {
            // GetInterface serves as the type check here: a non-null answer is taken to be the
            // rich edit. When that edit wants tabs, false lets the key travel on to it as ordinary
            // input.
            CRichEditUI* pEdit = static_cast<CRichEditUI*>(m_pFocus->GetInterface(L"RichEdit"));
            if (pEdit != NULL && pEdit->IsWantTab()) return false;
        }
        // Without Shift GetKeyState is not negative, which gives true and moves forward; with
        // Shift held the move goes backward. If there is no tab stop the call returns false and
        // Tab is dispatched normally.
        return SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Layout

CControlUI* CALLBACK CPaintManagerUI::FindControlsNeedingUpdate(CControlUI* pThis, LPVOID pData) {
    // Matches are collected in pData instead of being returned. Returning NULL reports no match,
    // so the search goes on and can gather more than one control.
    if (pThis->IsUpdateNeeded()) static_cast<CStdPtrArray*>(pData)->Add(pThis);
    return NULL;
}

// Brings control positions up to date. A root that needs an update lays out the whole tree from
// the client rectangle; otherwise just the visible controls that ask for it are placed again.
// Paint calls this before BeginPaint, so anything the layout invalidates still joins the same
// paint.
void CPaintManagerUI::UpdateLayout() {
    if (m_pRoot == NULL || m_hWndPaint == NULL) return;
    // "windowinit" handlers may change the layout again; a few rounds settle
    // it without letting a handler loop for ever.
    for (int nRound = 0; nRound < 4 && m_bUpdateNeeded; ++nRound) {
        // Cleared before the work rather than after it, so that a request made by SetPos or by a
        // "windowinit" handler during this round survives and starts the next one.
        m_bUpdateNeeded = false;
        RECT rcClient = {};
        ::GetClientRect(m_hWndPaint, &rcClient);
        if (::IsRectEmpty(&rcClient)) return;
        if (m_pRoot->IsUpdateNeeded()) {
            m_pRoot->SetPos(rcClient);
            // The bitmaps are made again, at the client size, by the next
            // paint, which then covers the whole window.
            ReleaseOffscreen();
            m_bFullRepaint = true;
        } else {
            // The controls are collected first and moved afterwards, so SetPos does not run in the
            // middle of the tree search.
            CStdPtrArray aFound;
            m_pRoot->FindControl(FindControlsNeedingUpdate, &aFound,
                                 UIFIND_VISIBLE | UIFIND_ME_FIRST);
            for (int i = 0; i < aFound.GetSize(); ++i) {
                CControlUI* pControl = static_cast<CControlUI*>(aFound[i]);
                // Setting the position a control already has makes it lay out its contents again
                // within the same rectangle.
                pControl->SetPos(pControl->GetPos());
            }
        }
        if (m_bFirstLayout) {
            // The flag falls before the notification goes out, so a handler that causes another
            // layout does not receive "windowinit" a second time.
            m_bFirstLayout = false;
            SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        }
    }
}

// ---------------------------------------------------------------------------
// Painting

void CPaintManagerUI::ReleaseOffscreen() {
    if (m_hDcOffscreen != NULL) {
        // A bitmap cannot be deleted while it is selected into a DC, so the original one is put
        // back first. The old handle is null when creation failed before the selection, and then
        // there is nothing to restore.
        if (m_hOldOffscreen != NULL) ::SelectObject(m_hDcOffscreen, m_hOldOffscreen);
        ::DeleteDC(m_hDcOffscreen);
    }
    if (m_hbmpOffscreen != NULL) ::DeleteObject(m_hbmpOffscreen);
    m_hDcOffscreen = NULL;
    m_hbmpOffscreen = NULL;
    m_hOldOffscreen = NULL;
    // The bits belong to the DIB section and become invalid with it. A null pointer also marks an
    // offscreen bitmap made by PaintPlain, which is how the two painting modes recognise each
    // other's bitmaps.
    m_pOffscreenBits = NULL;
    m_szOffscreen.cx = m_szOffscreen.cy = 0;
    if (m_hDcBackground != NULL) {
        if (m_hOldBackground != NULL) ::SelectObject(m_hDcBackground, m_hOldBackground);
        ::DeleteDC(m_hDcBackground);
    }
    if (m_hbmpBackground != NULL) ::DeleteObject(m_hbmpBackground);
    m_hDcBackground = NULL;
    m_hbmpBackground = NULL;
    m_hOldBackground = NULL;
}

// Draws one repaint rectangle in a fixed order: the control tree, the caret, the post-paint
// controls, then the optional red frame. The clip set here stays on the DC, so the caller must
// wrap the call in SaveDC and RestoreDC. m_pRoot must not be null.
void CPaintManagerUI::PaintTree(HDC hDC, const RECT& rcPaint) {
    // Nothing outside the repaint rectangle is touched: partly transparent
    // images there would otherwise be blended a second time.
    ::IntersectClipRect(hDC, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
    m_pRoot->DoPaint(hDC, rcPaint);
    _DrawCaret(hDC, rcPaint);
    for (int i = 0; i < m_aPostPaintControls.GetSize(); ++i) {
        static_cast<CControlUI*>(m_aPostPaintControls[i])->DoPostPaint(hDC, rcPaint);
    }
    if (m_bShowUpdateRect) {
        HBRUSH hBrush = ::CreateSolidBrush(RGB(255, 0, 0));
        ::FrameRect(hDC, &rcPaint, hBrush);
        ::DeleteObject(hBrush);
    }
}

// Handles WM_PAINT. An m_nBkTrans of 1 selects the layered path, 2 the plain path over a snapshot
// of the screen, and other values the plain path over black.
bool CPaintManagerUI::Paint() {
    RECT rcUpdate = {};
    // With no pending update region there is nothing to draw, and the message still counts as
    // handled.
    if (!::GetUpdateRect(m_hWndPaint, &rcUpdate, FALSE)) return true;
    if (m_pRoot == NULL) {
        // BeginPaint and EndPaint validate the region even though nothing is drawn. Without them
        // the system would keep sending WM_PAINT for the same area.
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWndPaint, &ps);
        ::EndPaint(m_hWndPaint, &ps);
        return true;
    }
    UpdateLayout();
    // The layout may have invalidated more.
    ::GetUpdateRect(m_hWndPaint, &rcUpdate, FALSE);
    if (m_nBkTrans == 1) {
        PaintLayered(rcUpdate);
    } else {
        PaintPlain(m_nBkTrans == 2);
    }
    return true;
}

// Paints into a 32-bit bitmap that persists between calls and hands it to the system with
// per-pixel alpha. The window DC from BeginPaint is not drawn to; BeginPaint and EndPaint serve to
// validate the update region.
void CPaintManagerUI::PaintLayered(const RECT& rcUpdate) {
    const LONG exStyle = ::GetWindowLongW(m_hWndPaint, GWL_EXSTYLE);
    if ((exStyle & WS_EX_LAYERED) == 0)
        ::SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    RECT rcClient = {};
    ::GetClientRect(m_hWndPaint, &rcClient);
    const int cx = rcClient.right - rcClient.left;
    const int cy = rcClient.bottom - rcClient.top;
    // A bitmap without direct access to its bits comes from the plain mode, and one of another
    // size from before a resize. Neither can be used here, so it is dropped and made again below.
    if (m_hbmpOffscreen != NULL &&
        (m_pOffscreenBits == NULL || m_szOffscreen.cx != cx || m_szOffscreen.cy != cy)) {
        ReleaseOffscreen();
    }
    if (m_hbmpOffscreen == NULL && cx > 0 && cy > 0) {
        DWORD* pBits = NULL;
        m_hDcOffscreen = ::CreateCompatibleDC(m_hDcPaint);
        m_hbmpOffscreen = CreateDib32(m_hDcPaint, cx, cy, &pBits);
        // Either creation may fail on its own. ReleaseOffscreen then frees the one that succeeded
        // and leaves m_hbmpOffscreen null, which skips the drawing further down.
        if (m_hDcOffscreen == NULL || m_hbmpOffscreen == NULL) {
            ReleaseOffscreen();
        } else {
            m_hOldOffscreen = ::SelectObject(m_hDcOffscreen, m_hbmpOffscreen);
            m_pOffscreenBits = pBits;
            m_szOffscreen.cx = cx;
            m_szOffscreen.cy = cy;
            // Starts fully transparent. The cast comes first so that the product is computed in
            // size_t and not in int: 100 by 50 pixels give 5000 * 4 = 20000 bytes. A new bitmap
            // holds no earlier picture, hence the full repaint requested next.
            memset(m_pOffscreenBits, 0, static_cast<size_t>(cx) * cy * sizeof(DWORD));
            m_bFullRepaint = true;
        }
    }
    RECT rcPaint = rcClient;
    // A partial paint covers the system's update rectangle joined with the last invalidated one,
    // cut to the client area. For example (0,0,100,20) and (50,10,200,40) join to (0,0,200,40).
    if (!m_bFullRepaint) {
        ::UnionRect(&rcPaint, &rcUpdate, &m_rcLastInvalidate);
        ::IntersectRect(&rcPaint, &rcPaint, &rcClient);
    }
    ::SetRectEmpty(&m_rcLastInvalidate);

    PAINTSTRUCT ps;
    ::BeginPaint(m_hWndPaint, &ps);
    if (m_hbmpOffscreen != NULL && !::IsRectEmpty(&rcPaint)) {
        // Cleared only when there is a bitmap and an area to paint, so a full repaint that could
        // not be carried out stays requested for a later call.
        m_bFullRepaint = false;
        // The DC lives on across paints, and the clip set by PaintTree can only narrow. Without
        // the restore, each paint would be confined to what the earlier clips have in common.
        const int nSaved = ::SaveDC(m_hDcOffscreen);
        // GDI leaves no useful alpha behind, so the rectangle is prepared before drawing and its
        // alpha fixed up afterwards. Both calls must get the same rectangle as PaintTree.
        CRenderEngine::ClearAlphaPixel(m_pOffscreenBits, cx, cy, rcPaint);
        // GDI may batch its drawing. The flush that follows makes sure that the pixels have
        // reached the bitmap before RestoreAlphaColor reads and writes them directly.
        PaintTree(m_hDcOffscreen, rcPaint);
        ::GdiFlush();
        CRenderEngine::RestoreAlphaColor(m_pOffscreenBits, cx, cy, rcPaint);
        ::RestoreDC(m_hDcOffscreen, nSaved);
        RECT rcWnd = {};
        ::GetWindowRect(m_hWndPaint, &rcWnd);
        // The update call sets position and size as well as content, so the current screen
        // position is passed to leave the window where it is.
        POINT ptDst = {rcWnd.left, rcWnd.top};
        SIZE szWnd = {cx, cy};
        POINT ptSrc = {0, 0};
        // A constant alpha of 255 adds no fading of its own; AC_SRC_ALPHA takes the transparency
        // from the pixels, whose colours must be premultiplied by their alpha.
        BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Only the repainted part changed: the system copies just that.
        UPDATELAYEREDWINDOWINFO info = {sizeof(info), NULL, &ptDst, &szWnd,    m_hDcOffscreen,
                                        &ptSrc,       0,    &bf,    ULW_ALPHA, &rcPaint};
        // The fallback passes no dirty rectangle and so sends the whole bitmap. That is correct
        // too, because the parts outside rcPaint still hold the earlier paints.
        if (!::UpdateLayeredWindowIndirect(m_hWndPaint, &info)) {
            ::UpdateLayeredWindow(m_hWndPaint, NULL, &ptDst, &szWnd, m_hDcOffscreen, &ptSrc, 0, &bf,
                                  ULW_ALPHA);
        }
    }
    ::EndPaint(m_hWndPaint, &ps);
}

// Draws through a compatible bitmap and copies the result to the window in one step, which avoids
// flicker. With bSnapshot the ground beneath the controls is the saved background instead of
// black.
void CPaintManagerUI::PaintPlain(bool bSnapshot) {
    PAINTSTRUCT ps;
    HDC hDC = ::BeginPaint(m_hWndPaint, &ps);
    // BeginPaint has by now gathered the update region, including what UpdateLayout added, so its
    // rectangle is used and Paint does not need to pass one.
    const RECT rcPaint = ps.rcPaint;
    if (::IsRectEmpty(&rcPaint)) {
        ::EndPaint(m_hWndPaint, &ps);
        return;
    }
    RECT rcClient = {};
    ::GetClientRect(m_hWndPaint, &rcClient);
    const int cx = rcClient.right - rcClient.left;
    const int cy = rcClient.bottom - rcClient.top;
    // The reverse of the test in PaintLayered: here a bitmap that has bits is the foreign one,
    // left over from the layered mode.
    if (m_hbmpOffscreen != NULL &&
        (m_pOffscreenBits != NULL || m_szOffscreen.cx != cx || m_szOffscreen.cy != cy)) {
        ReleaseOffscreen();
    }
    if (m_hbmpOffscreen == NULL && cx > 0 && cy > 0) {
        m_hDcOffscreen = ::CreateCompatibleDC(m_hDcPaint);
        m_hbmpOffscreen = ::CreateCompatibleBitmap(m_hDcPaint, cx, cy);
        if (m_hDcOffscreen == NULL || m_hbmpOffscreen == NULL) {
            ReleaseOffscreen();
        } else {
            m_hOldOffscreen = ::SelectObject(m_hDcOffscreen, m_hbmpOffscreen);
            m_szOffscreen.cx = cx;
            m_szOffscreen.cy = cy;
        }
    }
    if (m_hbmpOffscreen == NULL) {
        // Without an offscreen bitmap the tree paints straight into the
        // window.
        const int nSaved = ::SaveDC(hDC);
        // Drawing directly may flicker but still shows the controls. It also bypasses the ground
        // fill below, so the controls go over whatever the window already shows.
        PaintTree(hDC, rcPaint);
        ::RestoreDC(hDC, nSaved);
        ::EndPaint(m_hWndPaint, &ps);
        return;
    }
    if (bSnapshot && m_hbmpBackground == NULL) {
        // The window's first on-screen content, under the controls for good.
        m_hDcBackground = ::CreateCompatibleDC(m_hDcPaint);
        m_hbmpBackground = ::CreateCompatibleBitmap(m_hDcPaint, cx, cy);
        if (m_hDcBackground == NULL || m_hbmpBackground == NULL) {
            // The pair is kept whole or not at all. With both handles null the paint falls back to
            // the black ground, and the next paint tries the snapshot again.
            if (m_hDcBackground != NULL) ::DeleteDC(m_hDcBackground);
            if (m_hbmpBackground != NULL) ::DeleteObject(m_hbmpBackground);
            m_hDcBackground = NULL;
            m_hbmpBackground = NULL;
        } else {
            m_hOldBackground = ::SelectObject(m_hDcBackground, m_hbmpBackground);
            ::BitBlt(m_hDcBackground, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left,
                     rcPaint.bottom - rcPaint.top, m_hDcPaint, rcPaint.left, rcPaint.top, SRCCOPY);
        }
    }
    const int nSaved = ::SaveDC(m_hDcOffscreen);
    if (bSnapshot && m_hDcBackground != NULL) {
        ::BitBlt(m_hDcOffscreen, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left,
                 rcPaint.bottom - rcPaint.top, m_hDcBackground, rcPaint.left, rcPaint.top, SRCCOPY);
    } else {
        // Every paint starts from the same ground, so partly transparent
        // images do not build up over repaints.
        ::PatBlt(m_hDcOffscreen, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left,
                 rcPaint.bottom - rcPaint.top, BLACKNESS);
    }
    // Drawing comes after the ground has been laid for exactly this rectangle. The clip inside
    // PaintTree keeps the rest of the bitmap as it was, and just this rectangle is copied to the
    // window.
    PaintTree(m_hDcOffscreen, rcPaint);
    ::RestoreDC(m_hDcOffscreen, nSaved);
    ::BitBlt(hDC, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left,
             rcPaint.bottom - rcPaint.top, m_hDcOffscreen, rcPaint.left, rcPaint.top, SRCCOPY);
    ::EndPaint(m_hWndPaint, &ps);
}

// ---------------------------------------------------------------------------
// The toolkit caret

void CPaintManagerUI::InvalidateCaret() {
    if (m_hWndPaint != NULL) ::InvalidateRect(m_hWndPaint, &m_rcCaret, FALSE);
    m_rcLastInvalidate = m_rcCaret;
}

// Creates the system caret and records its size in m_rcCaret, from which _DrawCaret draws the
// toolkit's own. If the system refuses, the recorded rectangle is left unchanged.
bool CPaintManagerUI::CreateCaret(HBITMAP hBmp, int nWidth, int nHeight) {
    if (!::CreateCaret(m_hWndPaint, hBmp, nWidth, nHeight)) return false;
    // As the system caret: a side of 0 is the width of a window border.
    if (nWidth == 0) nWidth = ::GetSystemMetrics(SM_CXBORDER);
    if (nHeight == 0) nHeight = ::GetSystemMetrics(SM_CYBORDER);
    // Just the size changes; left and top keep the last position until SetCaretPos moves them. A
    // width of 2 at left 30 gives right 32.
    m_rcCaret.right = m_rcCaret.left + nWidth;
    m_rcCaret.bottom = m_rcCaret.top + nHeight;
    return true;
}

bool CPaintManagerUI::ShowCaret(bool bShow) {
    const BOOL bResult = bShow ? ::ShowCaret(m_hWndPaint) : ::HideCaret(m_hWndPaint);
    m_bCaretShowing = bShow;
    InvalidateCaret();
    return bResult == 1;
}

bool CPaintManagerUI::SetCaretPos(CControlUI* pControl, int x, int y) {
    if (!::SetCaretPos(x, y)) return false;
    // The owner is remembered because _DrawCaret paints the caret only while this control has the
    // focus.
    m_pCaretControl = pControl;
    // Invalidated once at the old place so that the caret is erased there, and again after the
    // move so that it appears at the new one.
    InvalidateCaret();
    ::OffsetRect(&m_rcCaret, x - m_rcCaret.left, y - m_rcCaret.top);
    InvalidateCaret();
    return true;
}

// Inverts the pixels beneath the caret. This relies on running after the tree has been painted
// afresh in the same pass; inverting an already inverted area would make the caret vanish.
void CPaintManagerUI::_DrawCaret(HDC hDC, const RECT& rcPaint) {
    if (!m_bCaretShowing || m_pCaretControl == NULL || !m_pCaretControl->IsFocused()) return;
    RECT rcCaret = {};
    // Only the part of the caret inside the repaint rectangle is inverted. Pixels outside it were
    // not redrawn, and inverting them again would undo them.
    if (!::IntersectRect(&rcCaret, &m_rcCaret, &rcPaint)) return;
    // Works on a memory DC whose origin is the caret's top left corner, so just the width and
    // height of rcLocal matter here.
    auto invert = [](HDC hMemDC, const RECT& rcLocal) {
        const int cx = rcLocal.right - rcLocal.left;
        const int cy = rcLocal.bottom - rcLocal.top;
        ::BitBlt(hMemDC, 0, 0, cx, cy, hMemDC, 0, 0, DSTINVERT);
        // DSTINVERT inverts the alpha byte as well; cleared, it reads as
        // written by GDI, so the fix-up makes the inverted pixels opaque.
        HGDIOBJ hOld = ::SelectObject(hMemDC, ::GetStockObject(WHITE_BRUSH));
        ::PatBlt(hMemDC, 0, 0, cx, cy, 0x00A000C9);  // destination AND pattern
        ::SelectObject(hMemDC, hOld);
    };
    DrawThroughGdiRoundTrip(hDC, rcCaret, invert);
}

// ---------------------------------------------------------------------------
// Timers

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (pControl == NULL || m_hWndPaint == NULL) return false;
    for (int i = 0; i < m_aTimers.GetSize(); ++i) {
        TimerInfo* pTimer = static_cast<TimerInfo*>(m_aTimers[i]);
        if (pTimer->pSender == pControl && pTimer->nLocalID == nTimerID) {
            // The pair of control and id already has a timer. Setting the same window timer again
            // replaces its interval and restarts it, so no second entry is made.
            return ::SetTimer(m_hWndPaint, pTimer->uWinTimer, uElapse, NULL) != 0;
        }
    }
    UINT uWinTimer = 0;
    for (bool bInUse = true; bInUse;) {
        // The counter wraps at 0xE000, which keeps window ids between 0x1000 and 0xEFFF. A counter
        // of 5 gives 0x1006 next, and 0xDFFF wraps to 0 and gives 0x1000. After a wrap an old
        // timer may still hold an id, so the list is searched before one is taken.
        m_uTimerID = (m_uTimerID + 1) % 0xE000;
        uWinTimer = kFirstControlTimer + m_uTimerID;
        bInUse = false;
        for (int i = 0; i < m_aTimers.GetSize() && !bInUse; ++i) {
            bInUse = static_cast<TimerInfo*>(m_aTimers[i])->uWinTimer == uWinTimer;
        }
    }
    // The entry is added only after the system has accepted the timer, so a failure leaves nothing
    // in the list to clean up.
    if (::SetTimer(m_hWndPaint, uWinTimer, uElapse, NULL) == 0) return false;
    TimerInfo* pTimer = new TimerInfo;
    pTimer->pSender = pControl;
    pTimer->nLocalID = nTimerID;
    pTimer->uWinTimer = uWinTimer;
    m_aTimers.Add(pTimer);
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (int i = 0; i < m_aTimers.GetSize(); ++i) {
        TimerInfo* pTimer = static_cast<TimerInfo*>(m_aTimers[i]);
        if (pTimer->pSender != pControl || pTimer->nLocalID != nTimerID) continue;
        if (m_hWndPaint != NULL) ::KillTimer(m_hWndPaint, pTimer->uWinTimer);
        delete pTimer;
        m_aTimers.Remove(i);
        // SetTimer keeps one entry for each pair of control and id, so the search can stop at the
        // first match.
        return true;
    }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    // Walks backwards because Remove shifts the later entries down; going forwards would skip the
    // entry after each removed one.
    for (int i = m_aTimers.GetSize() - 1; i >= 0; --i) {
        TimerInfo* pTimer = static_cast<TimerInfo*>(m_aTimers[i]);
        if (pTimer->pSender != pControl) continue;
        if (m_hWndPaint != NULL) ::KillTimer(m_hWndPaint, pTimer->uWinTimer);
        delete pTimer;
        m_aTimers.Remove(i);
    }
}

// Has to run while m_hWndPaint is still set, as it does on WM_DESTROY, for the system timers to be
// stopped along with the entries.
void CPaintManagerUI::RemoveAllTimers() {
    for (int i = 0; i < m_aTimers.GetSize(); ++i) {
        TimerInfo* pTimer = static_cast<TimerInfo*>(m_aTimers[i]);
        if (m_hWndPaint != NULL) ::KillTimer(m_hWndPaint, pTimer->uWinTimer);
        delete pTimer;
    }
    m_aTimers.Empty();
}

// ---------------------------------------------------------------------------
// Keyboard focus order, skins

CControlUI* CALLBACK CPaintManagerUI::FindTabStops(CControlUI* pThis, LPVOID pData) {
    // A control must both declare itself a tab stop and accept the keyboard. Visibility and the
    // enabled state are left to the flags that SetNextTabControl passes to the search.
    if ((pThis->GetControlFlags() & UIFLAG_TABSTOP) != 0 && pThis->IsKeyboardEnabled())
        static_cast<CStdPtrArray*>(pData)->Add(pThis);
    return NULL;
}

// Moves the focus to the next or previous stop in the order in which the tree search finds them,
// wrapping at both ends. The list is built anew on each call, so controls shown, hidden or
// disabled since then are accounted for.
bool CPaintManagerUI::SetNextTabControl(bool bForward) {
    if (m_pRoot == NULL) return false;
    CStdPtrArray aStops;
    m_pRoot->FindControl(FindTabStops, &aStops, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    const int n = aStops.GetSize();
    if (n == 0) return false;
    const int iCurrent = aStops.Find(m_pFocus);
    int iNext = 0;
    if (iCurrent < 0) {
        // With no focus, or with the focus on something that is not a stop, Tab starts at the
        // first stop and Shift+Tab at the last.
        iNext = bForward ? 0 : n - 1;
    } else {
        // Adding n - 1 steps back by one without a negative operand. With 3 stops, going back from
        // index 0 gives (0 + 2) % 3 = 2, and going forward from 2 gives 3 % 3 = 0.
        iNext = (iCurrent + (bForward ? 1 : n - 1)) % n;
    }
    SetFocus(static_cast<CControlUI*>(aStops[iNext]));
    return true;
}

// Loads the cached images of all registered managers again under their old names, resource types
// and masks, then has each window repaint in full.
void CPaintManagerUI::ReloadSkin() {
    for (int i = 0; i < m_aPreMessages.GetSize(); ++i) {
        CPaintManagerUI* pManager = static_cast<CPaintManagerUI*>(m_aPreMessages[i]);
        CStdStringPtrMap& images = pManager->m_mImageHash;
        for (int k = 0; k < images.GetSize(); ++k) {
            const CDuiString sName = images.GetAt(k);
            TImageInfo* pOld = static_cast<TImageInfo*>(images.Find(sName));
            if (pOld == NULL) continue;
            // A file that no longer reads keeps its old pixels.
            TImageInfo* pNew = CRenderEngine::LoadImage(
                sName.GetData(), pOld->sResType.IsEmpty() ? NULL : pOld->sResType.GetData(),
                pOld->dwMask);
            if (pNew == NULL) continue;
            // The map gets the new image before the old one is freed, so that it does not hold a
            // pointer to freed memory in between.
            images.Set(sName, pNew);
            CRenderEngine::FreeImage(pOld);
        }
        if (pManager->m_hWndPaint != NULL) {
            pManager->m_bFullRepaint = true;
            ::InvalidateRect(pManager->m_hWndPaint, NULL, FALSE);
        }
    }
}

// ---------------------------------------------------------------------------
// Tooltips

void CPaintManagerUI::ShowTooltip(CControlUI* pHover, POINT pt) {
    if (m_hwndTooltip == NULL) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&icc);
        m_hwndTooltip =
            ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, NULL,
                              WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, m_hWndPaint, NULL, GetInstance(), NULL);
        if (m_hwndTooltip == NULL) return;
        memset(&m_ToolTip, 0, sizeof(m_ToolTip));
        // The version-5 size, which every common-controls version takes.
        m_ToolTip.cbSize = TTTOOLINFOW_V2_SIZE;
        // Tracking mode leaves showing, placing and hiding to this code, and absolute positioning
        // makes the tooltip appear at exactly the point given to TTM_TRACKPOSITION.
        m_ToolTip.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
        m_ToolTip.hwnd = m_hWndPaint;
        m_ToolTip.uId = reinterpret_cast<UINT_PTR>(m_hWndPaint);
        m_ToolTip.hinst = GetInstance();
        m_ToolTip.lpszText = const_cast<LPWSTR>(L"");
        ::SendMessageW(m_hwndTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&m_ToolTip));
        ::SendMessageW(m_hwndTooltip, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    // The text is kept in a member because m_ToolTip holds a bare pointer into it, and the
    // structure is used again after this call, for instance by HideTooltip.
    m_sToolTip = pHover->GetToolTip();
    m_ToolTip.lpszText = const_cast<LPWSTR>(m_sToolTip.GetData());
    m_ToolTip.rect = pHover->GetPos();
    ::SendMessageW(m_hwndTooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&m_ToolTip));
    POINT ptScreen = pt;
    ::ClientToScreen(m_hWndPaint, &ptScreen);
    ::SendMessageW(m_hwndTooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(ptScreen.x, ptScreen.y + 20));
    ::SendMessageW(m_hwndTooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&m_ToolTip));
    // A non-null control marks the tooltip as showing; HideTooltip uses it to skip the message
    // when there is nothing to hide.
    m_pTooltipControl = pHover;
}

void CPaintManagerUI::HideTooltip() {
    if (m_hwndTooltip != NULL && m_pTooltipControl != NULL) {
        ::SendMessageW(m_hwndTooltip, TTM_TRACKACTIVATE, FALSE,
                       reinterpret_cast<LPARAM>(&m_ToolTip));
    }
    m_pTooltipControl = NULL;
}

// ---------------------------------------------------------------------------
// Messages

void CPaintManagerUI::SendMouseEvent(CControlUI* pControl, int nType, POINT pt, WPARAM wParam,
                                     LPARAM lParam) {
    // Zeroing the event first gives the fields not set here, such as chKey, a defined value.
    TEventUI event = {};
    event.Type = nType;
    event.pSender = pControl;
    event.ptMouse = pt;
    event.wParam = wParam;
    event.lParam = lParam;
    event.wKeyState = KeyState();
    event.dwTimestamp = ::GetTickCount();
    pControl->Event(event);
}

// Returns true when the message is finished and lRes holds its result, and false when the window
// should carry on with its own or the default handling. Message filters come before the toolkit,
// so a filter that claims a message hides it from the controls.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (m_hWndPaint == NULL) return false;
    if (FilterMessage(uMsg, wParam, lParam, lRes)) return true;
    switch (uMsg) {
        case UM_ASYNCNOTIFY:
        case UM_CARETBLINK: return OnToolkitMessage(uMsg, lRes);
        case WM_CLOSE:
        // False lets WM_CLOSE and WM_DESTROY continue to the window's own handling; the manager
        // merely tidies up its state on the way.
        case WM_DESTROY: OnCloseOrDestroy(uMsg); return false;
        case WM_ERASEBKGND:
        case WM_PAINT:
        case WM_PRINTCLIENT: return OnPaintMessage(uMsg, wParam, lParam, lRes);
        case WM_GETMINMAXINFO:
        case WM_SIZE: return OnSizeMessage(uMsg, lParam, lRes);
        case WM_TIMER: return OnTimer(wParam, lParam, lRes);
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
        case WM_MOUSEMOVE: return OnMouseTracking(uMsg, wParam, lParam, lRes);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_CONTEXTMENU:
        case WM_MOUSEWHEEL: OnMouseInput(uMsg, wParam, lParam); return false;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR: OnKeyMessage(uMsg, wParam, lParam); return false;
        case WM_SETCURSOR: return OnSetCursor(wParam, lParam, lRes);
        default: return false;
    }
}

bool CPaintManagerUI::FilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    for (int i = 0; i < m_aMessageFilters.GetSize(); ++i) {
        bool bHandled = false;
        const LRESULT lResult = static_cast<IMessageFilterUI*>(m_aMessageFilters[i])
                                    ->MessageHandler(uMsg, wParam, lParam, bHandled);
        if (bHandled) {
            lRes = lResult;
            return true;
        }
    }
    return false;
}

bool CPaintManagerUI::OnToolkitMessage(UINT uMsg, LRESULT& lRes) {
    if (uMsg == UM_CARETBLINK) {
        // Flips the visible phase and asks for a repaint; the drawing itself happens in _DrawCaret
        // during the next paint.
        m_bCaretShowing = !m_bCaretShowing;
        InvalidateCaret();
        return false;
    }
    // Controls queued here are deleted from a message of their own, so code that was still running
    // in one of them when it was queued has had the chance to return.
    for (int i = 0; i < m_aDelayedCleanup.GetSize(); ++i)
        delete static_cast<CControlUI*>(m_aDelayedCleanup[i]);
    m_aDelayedCleanup.Empty();
    FlushAsyncNotify();
    lRes = 0;
    return true;
}

void CPaintManagerUI::OnCloseOrDestroy(UINT uMsg) {
    if (uMsg == WM_CLOSE) {
        // The controls see the mouse and the focus go before the window.
        if (m_pEventHover != NULL) {
            CControlUI* pHover = m_pEventHover;
            // The member is cleared before the event goes out, so if the handler causes more mouse
            // messages the control is no longer taken for the hovered one. The pressed control
            // below gets the same treatment.
            m_pEventHover = NULL;
            SendMouseEvent(pHover, UIEVENT_MOUSELEAVE, m_ptLastMousePos, 0, 0);
        }
        if (m_pEventClick != NULL) {
            CControlUI* pClick = m_pEventClick;
            m_pEventClick = NULL;
            SendMouseEvent(pClick, UIEVENT_BUTTONUP, m_ptLastMousePos, 0, 0);
        }
        HideTooltip();
        SetFocus(NULL);
        return;
    }
    // What belongs to the window goes with it; the tree stays until the
    // manager goes.
    HideTooltip();
    // The timers and the DC are released while m_hWndPaint still names the window, which is why
    // the handle is cleared last. Once it is null, MessageHandler returns at its first check.
    RemoveAllTimers();
    ReleaseOffscreen();
    if (m_hDcPaint != NULL) ::ReleaseDC(m_hWndPaint, m_hDcPaint);
    m_hDcPaint = NULL;
    m_hwndTooltip = NULL;  // owned by the window, destroyed with it
    m_pEventHover = m_pEventClick = m_pEventKey = NULL;
    m_hWndPaint = NULL;
}

bool CPaintManagerUI::OnPaintMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (uMsg == WM_ERASEBKGND) {
        // Claiming the erase keeps the system from filling the window with its class brush before
        // each paint, which would show as flicker.
        lRes = 1;
        return true;
    }
    if (uMsg == WM_PAINT) {
        lRes = 0;
        return Paint();
    }
    // From here on the message is WM_PRINTCLIENT: the caller supplies the DC in wParam, and the
    // tree is drawn straight into it in full, without the offscreen bitmap.
    if (m_pRoot == NULL) return false;
    UpdateLayout();
    RECT rcClient = {};
    ::GetClientRect(m_hWndPaint, &rcClient);
    HDC hDC = reinterpret_cast<HDC>(wParam);
    const int nSaved = ::SaveDC(hDC);
    m_pRoot->DoPaint(hDC, rcClient);
    _DrawCaret(hDC, rcClient);
    if ((lParam & PRF_CHILDREN) != 0) {
        // Child windows are not part of the control tree, so each is asked to print itself. The
        // origin is moved so that the child's (0,0) lands on its place in the parent: a child at
        // (10,20) gets the origin (-10,-20). RestoreDC undoes the shift afterwards.
        for (HWND hChild = ::GetWindow(m_hWndPaint, GW_CHILD); hChild != NULL;
             hChild = ::GetWindow(hChild, GW_HWNDNEXT)) {
            RECT rcPos = {};
            ::GetWindowRect(hChild, &rcPos);
            ::MapWindowPoints(HWND_DESKTOP, m_hWndPaint, reinterpret_cast<LPPOINT>(&rcPos), 2);
            ::SetWindowOrgEx(hDC, -rcPos.left, -rcPos.top, NULL);
            ::SendMessageW(hChild, WM_PRINT, wParam, lParam | PRF_NONCLIENT);
        }
    }
    ::RestoreDC(hDC, nSaved);
    lRes = 0;
    return true;
}

bool CPaintManagerUI::OnSizeMessage(UINT uMsg, LPARAM lParam, LRESULT& lRes) {
    if (uMsg == WM_GETMINMAXINFO) {
        MINMAXINFO* lpMMI = reinterpret_cast<MINMAXINFO*>(lParam);
        // A limit of 0 means not set and leaves the system's value standing. Width and height are
        // checked separately, so a window can be limited in one direction alone.
        if (m_szMinWindow.cx > 0) lpMMI->ptMinTrackSize.x = m_szMinWindow.cx;
        if (m_szMinWindow.cy > 0) lpMMI->ptMinTrackSize.y = m_szMinWindow.cy;
        if (m_szMaxWindow.cx > 0) lpMMI->ptMaxTrackSize.x = m_szMaxWindow.cx;
        if (m_szMaxWindow.cy > 0) lpMMI->ptMaxTrackSize.y = m_szMaxWindow.cy;
        return false;
    }
    // The focused control is told of the resize before the new layout, so it still has its old
    // position when it gets the event.
    if (m_pFocus != NULL) {
        TEventUI event = {};
        event.Type = UIEVENT_WINDOWSIZE;
        event.pSender = m_pFocus;
        event.dwTimestamp = ::GetTickCount();
        m_pFocus->Event(event);
    }
    // The resize merely marks the tree. The positions are worked out by UpdateLayout when the
    // window next paints or prints.
    if (m_pRoot != NULL) m_pRoot->NeedUpdate();
    lRes = 0;
    return true;
}

// Finds the entry behind a window timer and sends its control a timer event that carries the
// control's own id in wParam. Timers not in the list return false and remain the window's
// business.
bool CPaintManagerUI::OnTimer(WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    for (int i = 0; i < m_aTimers.GetSize(); ++i) {
        const TimerInfo* pTimer = static_cast<TimerInfo*>(m_aTimers[i]);
        if (pTimer->uWinTimer != wParam) continue;
        TEventUI event = {};
        event.Type = UIEVENT_TIMER;
        event.pSender = pTimer->pSender;
        event.wParam = pTimer->nLocalID;
        event.lParam = lParam;
        event.dwTimestamp = ::GetTickCount();
        pTimer->pSender->Event(event);
        lRes = 0;
        // The function returns right after the event and does not touch pTimer again, because the
        // handler may have killed the timer and so deleted the entry.
        return true;
    }
    return false;
}

bool CPaintManagerUI::OnMouseTracking(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (uMsg == WM_MOUSEHOVER) {
        // A hover notice fires once and ends the hover tracking, so the flag is dropped and the
        // next mouse move arms it again.
        m_bMouseTracking = false;
        const POINT pt = PointFromLParam(lParam);
        CControlUI* pHover = FindControl(pt);
        if (pHover == NULL) return false;
        if (m_pEventHover != NULL)
            SendMouseEvent(m_pEventHover, UIEVENT_MOUSEHOVER, pt, wParam, lParam);
        if (!pHover->GetToolTip().IsEmpty()) ShowTooltip(pHover, pt);
        lRes = 0;
        return true;
    }
    if (uMsg == WM_MOUSELEAVE) {
        HideTooltip();
        m_bMouseTracking = false;
        if (m_pEventHover != NULL) {
            CControlUI* pHover = m_pEventHover;
            m_pEventHover = NULL;
            // The pointer has left the window, so a point outside the client area is sent and hit
            // tests in the control fail.
            const POINT ptNowhere = {-1, -1};
            SendMouseEvent(pHover, UIEVENT_MOUSELEAVE, ptNowhere, 0, 0);
        }
        return false;
    }
    // Windows sends the hover and leave notices only on request. The flag avoids asking on each
    // move, which would restart the hover time again and again.
    if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWndPaint;
        tme.dwHoverTime = kTooltipHoverTime;
        ::TrackMouseEvent(&tme);
        m_bMouseTracking = true;
    }
    const POINT pt = PointFromLParam(lParam);
    m_ptLastMousePos = pt;
    CControlUI* pNewHover = FindControl(pt);
    if (pNewHover != NULL && pNewHover->GetManager() != this) return false;
    if (pNewHover != m_pEventHover && m_pEventHover != NULL) {
        CControlUI* pOld = m_pEventHover;
        // Leave goes out before enter, and m_pEventHover is null in between. A handler that looks
        // at the manager at that moment finds no hovered control instead of the one being left.
        m_pEventHover = NULL;
        HideTooltip();
        SendMouseEvent(pOld, UIEVENT_MOUSELEAVE, pt, wParam, lParam);
    }
    if (pNewHover != m_pEventHover && pNewHover != NULL) {
        m_pEventHover = pNewHover;
        SendMouseEvent(pNewHover, UIEVENT_MOUSEENTER, pt, wParam, lParam);
    }
    // A pressed control receives the moves wherever the pointer is, which makes dragging a scroll
    // bar or a selection work beyond its edges. Hover changes above are still tracked during the
    // press.
    if (m_pEventClick != NULL) {
        SendMouseEvent(m_pEventClick, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
    } else if (pNewHover != NULL && pNewHover == m_pEventHover) {
        SendMouseEvent(pNewHover, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
    }
    return false;
}

void CPaintManagerUI::OnMouseInput(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_LBUTTONUP) {
        const POINT pt = PointFromLParam(lParam);
        m_ptLastMousePos = pt;
        // A release without a recorded press, such as one that began outside this window, is
        // ignored.
        if (m_pEventClick == NULL) return;
        // Cleared first: a click may run a modal loop or close the window.
        CControlUI* pClick = m_pEventClick;
        m_pEventClick = NULL;
        ::ReleaseCapture();
        SendMouseEvent(pClick, UIEVENT_BUTTONUP, pt, wParam, lParam);
        return;
    }
    // The presses take the keyboard focus for the window first; the context
    // menu and the wheel come in screen coordinates.
    const bool bPress = uMsg != WM_CONTEXTMENU && uMsg != WM_MOUSEWHEEL;
    if (bPress) ::SetFocus(m_hWndPaint);
    POINT pt = PointFromLParam(lParam);
    if (!bPress) ::ScreenToClient(m_hWndPaint, &pt);
    m_ptLastMousePos = pt;
    CControlUI* pControl = FindControl(pt);
    if (pControl == NULL || pControl->GetManager() != this) return;
    switch (uMsg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // The pressed control is recorded and the mouse captured so that the release comes
            // back to this window, and from it to the same control, even when the button is let go
            // elsewhere.
            m_pEventClick = pControl;
            pControl->SetFocus();
            ::SetCapture(m_hWndPaint);
            SendMouseEvent(pControl, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK,
                           pt, wParam, lParam);
            break;
        case WM_RBUTTONDOWN:
            pControl->SetFocus();
            SendMouseEvent(pControl, UIEVENT_RBUTTONDOWN, pt, wParam, lParam);
            break;
        case WM_CONTEXTMENU:
            SendMouseEvent(pControl, UIEVENT_CONTEXTMENU, pt, wParam, lParam);
            break;
        default: {
            // The wheel distance is the signed high word of wParam. It is reduced to a direction:
            // -120 becomes SB_LINEDOWN and 120 becomes SB_LINEUP, one event for each message
            // whatever the distance.
            const int zDelta = static_cast<short>(HIWORD(wParam));
            SendMouseEvent(pControl, UIEVENT_SCROLLWHEEL, pt,
                           MAKELPARAM(zDelta < 0 ? SB_LINEDOWN : SB_LINEUP, 0), lParam);
            break;
        }
    }
}

void CPaintManagerUI::OnKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // A key release goes to the control that got the press, even if the focus has moved in the
    // meantime. Pressing a key that shifts the focus therefore does not give the new control a
    // release it has no press for.
    CControlUI* pTarget = uMsg == WM_KEYUP ? m_pEventKey : m_pFocus;
    if (pTarget == NULL) return;
    TEventUI event = {};
    event.Type =
        uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : (uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR);
    event.pSender = pTarget;
    event.chKey = static_cast<TCHAR>(wParam);
    event.ptMouse = m_ptLastMousePos;
    event.wKeyState = KeyState();
    event.wParam = wParam;
    event.lParam = lParam;
    event.dwTimestamp = ::GetTickCount();
    // The record is updated before the event is sent, since the handler may move the focus or
    // close the window.
    if (uMsg == WM_KEYDOWN) m_pEventKey = pTarget;
    if (uMsg == WM_KEYUP) m_pEventKey = NULL;
    pTarget->Event(event);
}

bool CPaintManagerUI::OnSetCursor(WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Borders, caption and the like are left to the default handling, which shows the sizing
    // cursors there.
    if (LOWORD(lParam) != HTCLIENT) return false;
    // While a button is held the cursor stays as the press left it.
    if (m_pEventClick != NULL) {
        lRes = TRUE;
        return true;
    }
    POINT pt = {};
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWndPaint, &pt);
    CControlUI* pControl = FindControl(pt);
    // Controls without the flag return false, so the window sets its normal cursor. For the others
    // the control sets it while handling the event, and TRUE keeps the default handling from
    // replacing it.
    if (pControl == NULL || (pControl->GetControlFlags() & UIFLAG_SETCURSOR) == 0) return false;
    SendMouseEvent(pControl, UIEVENT_SETCURSOR, pt, wParam, lParam);
    lRes = TRUE;
    return true;
}

}  // namespace DuiLib
