/*
 * Runs a text field control as the owner of a windowless text host: edits, selection, focus,
 * mouse, timer and keyboard input go to the host, and the host's requests for a rectangle, caret,
 * timers and repainting are answered from the control and its paint manager. Until the host
 * exists, settings live in the members alone; CreateHost hands them over once there is a paint
 * window. From then on the host holds the current text, and HostTextChanged copies it back into
 * m_sText and sends the notification. Setters such as SetFont and SetLimitText store the value
 * first and pass it on only when m_pTwh is set.
 */
#include "duilib/UIRichEdit.h"

#include <richedit.h>

#include <cwchar>
#include <vector>

#include "duilib/UIRender.h"

namespace DuiLib {

// Starts without a host, so construction needs no window. Unless changed first, these values are
// what CreateHost reads: multi-line, rich text and a limit of 32 * 1024 = 32768.
CRichEditUI::CRichEditUI()
    : m_pTwh(NULL),
      m_bCreatingHost(false),
      m_bWantTab(true),
      m_bWantReturn(true),
      m_bWantCtrlReturn(true),
      m_bRich(true),
      m_bReadOnly(false),
      m_bTransparent(true),
      m_lTwhStyle(ES_MULTILINE),
      m_iFont(-1),
      m_dwTextColor(0xFF000000),
      m_iLimitText(32 * 1024) {
    m_rcTextPadding.left = m_rcTextPadding.top = m_rcTextPadding.right = m_rcTextPadding.bottom = 0;
}

CRichEditUI::~CRichEditUI() {
    // The host was given this control as its owner, so it is destroyed while the members its
    // callbacks use are still alive.
    if (m_pTwh != NULL) {
        m_pTwh->Destroy();
        m_pTwh = NULL;
    }
    // CreateHost registered this object as a message filter; left registered, it would be called
    // after its deletion.
    if (m_pManager != NULL) m_pManager->RemoveMessageFilter(this);
}

LPCTSTR CRichEditUI::GetClass() const {
    return L"RichEditUI";
}

LPVOID CRichEditUI::GetInterface(LPCTSTR pstrName) {
    // The class has several bases, so the pointer passed out as LPVOID must be exactly a
    // CRichEditUI*; the caller has to cast it back to that same type.
    if (pstrName != NULL && attr::Is(pstrName, L"RichEdit")) return static_cast<CRichEditUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CRichEditUI::GetControlFlags() const {
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

void CRichEditUI::SetText(LPCTSTR pstrText) {
    m_sText = pstrText == NULL ? L"" : pstrText;
    // Storing is enough here, because CreateHost later passes m_sText to Init as the starting
    // text.
    if (m_pTwh == NULL) {
        Invalidate();
        return;
    }
    m_pTwh->SetDefaultTextColour(ArgbToGdi(RaisePureBlackArgb(m_dwTextColor)));
    // The replacement below can call HostTextChanged, which assigns m_sText. The copy keeps the
    // buffer behind the message's pointer from changing while it is being read.
    const CDuiString sText = m_sText;
    // The range 0 to -1 selects everything, so the next message replaces the whole text; its FALSE
    // keeps the change out of the undo history.
    m_pTwh->Send(EM_SETSEL, 0, -1);
    m_pTwh->Send(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(sText.GetData()));
    Invalidate();
}

CDuiString CRichEditUI::GetText() const {
    if (m_pTwh == NULL) return m_sText;
    const int nLength = m_pTwh->GetTextLength();
    if (nLength <= 0) return CDuiString();
    // One element more than the length leaves room for the terminator: 5 characters need a buffer
    // of 6.
    std::vector<wchar_t> buffer(static_cast<size_t>(nLength) + 1);
    m_pTwh->GetText(buffer.data(), nLength + 1);
    return CDuiString(buffer.data());
}

int CRichEditUI::GetTextLength() const {
    return m_pTwh != NULL ? m_pTwh->GetTextLength() : m_sText.GetLength();
}

void CRichEditUI::SetReadOnly(bool bReadOnly) {
    // The flag, the ES_READONLY bit and the host must agree: CreateHost reads the flag,
    // GetWinStyle returns the bit.
    m_bReadOnly = bReadOnly;
    if (bReadOnly) {
        m_lTwhStyle |= ES_READONLY;
    } else {
        m_lTwhStyle &= ~ES_READONLY;
    }
    if (m_pTwh != NULL) m_pTwh->SetReadOnly(bReadOnly);
    Invalidate();
}

void CRichEditUI::SetFont(int index) {
    // Stored before the format is built, because InitDefaultCharFormat reads the index back
    // through GetFont.
    m_iFont = index;
    if (m_pTwh != NULL) {
        CHARFORMAT2W cf;
        InitDefaultCharFormat(this, cf);
        m_pTwh->SetDefaultCharFormat(cf);
    }
    Invalidate();
}

void CRichEditUI::SetTextColor(DWORD dwTextColor) {
    // The member keeps the colour as given, even pure black; only the value sent to the host is
    // raised.
    m_dwTextColor = dwTextColor;
    if (m_pTwh != NULL) m_pTwh->SetDefaultTextColour(ArgbToGdi(RaisePureBlackArgb(dwTextColor)));
    Invalidate();
}

void CRichEditUI::SetLimitText(int iChars) {
    // A negative limit is ignored. CreateHost casts the limit to DWORD, where -1 would turn into
    // 4294967295.
    if (iChars < 0) return;
    m_iLimitText = iChars;
    if (m_pTwh != NULL) m_pTwh->Send(EM_EXLIMITTEXT, 0, iChars);
}

void CRichEditUI::SetTextPadding(RECT rc) {
    // The padding has to be stored first, since GetHostRect works out the text area from it.
    m_rcTextPadding = rc;
    if (m_pTwh != NULL) m_pTwh->ClientRectChanged();
    Invalidate();
}

void CRichEditUI::SetSel(long nStartChar, long nEndChar) {
    if (m_pTwh == NULL) return;
    CHARRANGE cr = {nStartChar, nEndChar};
    m_pTwh->Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
}

void CRichEditUI::GetSel(long& nStartChar, long& nEndChar) const {
    // Without a host the result is the empty range 0 to 0, which GetSelText returns as an empty
    // string.
    CHARRANGE cr = {0, 0};
    if (m_pTwh != NULL) m_pTwh->Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    nStartChar = cr.cpMin;
    nEndChar = cr.cpMax;
}

void CRichEditUI::SetSelAll() {
    SetSel(0, -1);
}

void CRichEditUI::ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo) {
    if (m_pTwh == NULL) return;
    // NULL counts as empty text, so it deletes the selection.
    m_pTwh->Send(EM_REPLACESEL, bCanUndo ? TRUE : FALSE,
                 reinterpret_cast<LPARAM>(lpszNewText != NULL ? lpszNewText : L""));
}

CDuiString CRichEditUI::GetSelText() const {
    long nStart = 0;
    long nEnd = 0;
    GetSel(nStart, nEnd);
    if (m_pTwh == NULL || nEnd <= nStart) return CDuiString();
    // EM_GETSELTEXT is given no buffer size, so the buffer must be sized from the selection: 3 to
    // 8 gives 5 characters plus the terminator, 6 in all. The check above also keeps a negative
    // difference out of the cast.
    std::vector<wchar_t> buffer(static_cast<size_t>(nEnd - nStart) + 1);
    m_pTwh->Send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
    return CDuiString(buffer.data());
}

bool CRichEditUI::SetSelectionCharFormat(CHARFORMAT2W& cf) {
    if (m_pTwh == NULL) return false;
    // The colours are raised in the caller's structure, which keeps the changed values after the
    // call.
    if (GetHostPaintMode() == 1) {
        cf.crTextColor = RaisePureBlackGdi(cf.crTextColor);
        cf.crBackColor = RaisePureBlackGdi(cf.crBackColor);
    }
    cf.cbSize = sizeof(CHARFORMAT2W);
    return m_pTwh->Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)) == 1;
}

bool CRichEditUI::GetSelectionCharFormat(CHARFORMAT2W& cf) const {
    if (m_pTwh == NULL) return false;
    // The size must be set before the message, because it tells the control which version of the
    // structure it is to fill.
    cf.cbSize = sizeof(CHARFORMAT2W);
    m_pTwh->Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    return true;
}

LRESULT CRichEditUI::TxSendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) const {
    return m_pTwh != NULL ? m_pTwh->Send(uMsg, wParam, lParam) : 0;
}

void CRichEditUI::DoInit() {
    CContainerUI::DoInit();
    CreateHost();
}

// DoInit and SetPos both call this, so an existing host counts as success. Without a manager or a
// paint window it fails with nothing changed, and a later SetPos tries again.
bool CRichEditUI::CreateHost() {
    if (m_pTwh != NULL) return true;
    if (m_pManager == NULL || m_pManager->GetPaintWindow() == NULL) return false;
    CHARFORMAT2W cf;
    InitDefaultCharFormat(this, cf);
    CTxtWinHost::Options options;
    // The options are read once, here. A later SetRich changes only the member, whereas
    // m_bWantReturn is also checked by MessageHandler on each key.
    options.multiLine = (m_lTwhStyle & ES_MULTILINE) != 0;
    options.readOnly = m_bReadOnly;
    options.wantReturn = m_bWantReturn;
    options.richText = m_bRich;
    options.maxLength = static_cast<DWORD>(m_iLimitText);
    CTxtWinHost* pHost = new CTxtWinHost();
    // The text services are not told about the text they start with.
    m_bCreatingHost = true;
    // Set before Init, so during Init it is m_bCreatingHost, not a NULL m_pTwh, that keeps
    // HostTextChanged from reporting the starting text.
    m_pTwh = pHost;
    const bool bInit = pHost->Init(this, cf, options, m_sText);
    m_bCreatingHost = false;
    if (!bInit) {
        // Cleared before Destroy, so that nothing called from there reaches the failed host
        // through this control.
        m_pTwh = NULL;
        pHost->Destroy();
        return false;
    }
    // Registered only after success, so a failed attempt leaves no filter behind and a retry does
    // not add a second one.
    m_pManager->AddMessageFilter(this);
    return true;
}

RECT CRichEditUI::TextRect() const {
    return InsetBy(m_rcItem, m_rcTextPadding, true);
}

void CRichEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CContainerUI::SetPos(rc, bNeedInvalidate);
    // Makes up for a DoInit that came before there was a paint window.
    if (m_pTwh == NULL) {
        CreateHost();
    } else {
        m_pTwh->ClientRectChanged();
    }
}

void CRichEditUI::DoEvent(TEventUI& event) {
    // A field closed to the mouse leaves mouse events to the container; focus, timer and other
    // events still go through the switch.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        CContainerUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            if (IsEnabled()) {
                ::SetCursor(::LoadCursor(NULL, IDC_IBEAM));
                return;
            }
            break;
        case UIEVENT_SETFOCUS:
            // The flag changes before the host is told, so a callback that reads it during
            // SetFocus sees the new state.
            m_bFocused = true;
            if (m_pTwh != NULL) m_pTwh->SetFocus(true);
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            if (m_pTwh != NULL) m_pTwh->SetFocus(false);
            Invalidate();
            return;
        case UIEVENT_TIMER:
            // The control's timers are the text services'.
            if (m_pTwh != NULL) {
                // Completes the path begun in HostSetTimer: the manager's timer event comes back
                // here and its id goes on as the WM_TIMER id.
                m_pTwh->Send(WM_TIMER, event.wParam, 0);
                return;
            }
            break;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
        case UIEVENT_BUTTONUP:
        case UIEVENT_MOUSEMOVE: {
            if (m_pTwh == NULL || !IsEnabled()) break;
            // The default covers UIEVENT_MOUSEMOVE; the three tests replace it for the button
            // events, so a double click goes out as WM_LBUTTONDBLCLK.
            UINT uMsg = WM_MOUSEMOVE;
            if (event.Type == UIEVENT_BUTTONDOWN) uMsg = WM_LBUTTONDOWN;
            if (event.Type == UIEVENT_DBLCLICK) uMsg = WM_LBUTTONDBLCLK;
            if (event.Type == UIEVENT_BUTTONUP) uMsg = WM_LBUTTONUP;
            m_pTwh->Send(uMsg, event.wParam, MAKELPARAM(event.ptMouse.x, event.ptMouse.y));
            return;
        }
        default: break;
    }
    CContainerUI::DoEvent(event);
}

LRESULT CRichEditUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    // Returning without setting bHandled leaves the message to the window. That is the way out for
    // each message the field does not take.
    if (m_pTwh == NULL || !IsVisible() || !IsEnabled() || !IsFocused()) return 0;
    switch (uMsg) {
        case WM_KEYDOWN:
            // Keys the field does not take go on to the window.
            if (wParam == VK_ESCAPE) return 0;
            if (wParam == VK_RETURN && !m_bWantReturn) return 0;
            if (wParam == VK_TAB && !m_bWantTab) return 0;
            break;
        case WM_CHAR:
            if (wParam == VK_ESCAPE) return 0;
            // Enter arrives twice, as WM_KEYDOWN with VK_RETURN and as WM_CHAR with '\r'. Both
            // must be turned away, or a field that does not want Enter would still get the
            // character. Tab works the same way.
            if (wParam == L'\r' && !m_bWantReturn) return 0;
            if (wParam == L'\t' && !m_bWantTab) return 0;
            break;
        case WM_KEYUP:
        case WM_IME_STARTCOMPOSITION:
        case WM_IME_ENDCOMPOSITION:
        case WM_IME_COMPOSITION:
        case WM_IME_CHAR: break;
        default: return 0;
    }
    // Set before sending, so the message counts as taken whatever the host returns.
    bHandled = true;
    return m_pTwh->Send(uMsg, wParam, lParam);
}

void CRichEditUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT rcTemp;
    if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
    CRenderClip clip;
    CRenderClip::GenerateClip(hDC, rcTemp, clip);
    // Calls the base control and not the container, because the text has to go between the
    // background and the child controls painted by the loop below.
    CControlUI::DoPaint(hDC, rcPaint);
    // Every mode: the text services draw with GDI, whose alpha the round
    // trip repairs.
    if (m_pTwh != NULL) m_pTwh->Draw(hDC, IsFocused());
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* pControl = GetItemAt(i);
        if (!pControl->IsVisible()) continue;
        if (!::IntersectRect(&rcTemp, &rcPaint, &pControl->GetPos())) continue;
        pControl->DoPaint(hDC, rcPaint);
    }
}

HWND CRichEditUI::GetHostWindow() const {
    return m_pManager != NULL ? m_pManager->GetPaintWindow() : NULL;
}

RECT CRichEditUI::GetHostRect() const {
    return TextRect();
}

bool CRichEditUI::IsHostFocused() const {
    return IsFocused();
}

int CRichEditUI::GetHostPaintMode() const {
    // Without a manager the mode is 0, so SetSelectionCharFormat leaves its colours alone.
    return m_pManager != NULL ? m_pManager->GetBackgroundTransparentMode() : 0;
}

BOOL CRichEditUI::HostCreateCaret(HBITMAP bitmap, int width, int height) {
    return m_pManager != NULL && m_pManager->CreateCaret(bitmap, width, height);
}

BOOL CRichEditUI::HostShowCaret(bool show) {
    return m_pManager != NULL && m_pManager->ShowCaret(show);
}

BOOL CRichEditUI::HostSetCaretPos(int x, int y) {
    return m_pManager != NULL && m_pManager->SetCaretPos(this, x, y);
}

void CRichEditUI::HostInvalidate(const RECT* rect) {
    if (rect == NULL) {
        Invalidate();
        return;
    }
    RECT rc;
    // The area is cut down to the control's own rectangle; if the two do not overlap, nothing is
    // repainted.
    if (::IntersectRect(&rc, rect, &m_rcItem)) InvalidateRect(rc);
}

BOOL CRichEditUI::HostSetTimer(UINT id, UINT elapse) {
    return m_pManager != NULL && m_pManager->SetTimer(this, id, elapse);
}

void CRichEditUI::HostKillTimer(UINT id) {
    if (m_pManager != NULL) m_pManager->KillTimer(this, id);
}

void CRichEditUI::HostSetFocus() {
    SetFocus();
}

void CRichEditUI::HostTextChanged() {
    // Silent while CreateHost runs, since the starting text is not a change.
    if (m_bCreatingHost || m_pTwh == NULL) return;
    // Refreshed before the notification, so m_sText already matches the host when listeners run.
    m_sText = GetText();
    if (m_pManager != NULL) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void InitDefaultCharFormat(CRichEditUI* pRichEdit, CHARFORMAT2W& cf) {
    CPaintManagerUI* pManager = pRichEdit->GetManager();
    // Zeroed so that a failed GetObjectW leaves a blank font description and not random values.
    LOGFONTW lf = {};
    HGDIOBJ hFont = pManager != NULL ? static_cast<HGDIOBJ>(pManager->GetFont(pRichEdit->GetFont()))
                                     : ::GetStockObject(DEFAULT_GUI_FONT);
    ::GetObjectW(hFont, sizeof(lf), &lf);
    // Without a manager there is no paint DC to ask, so the usual 96 dots per inch stand in.
    const int nDpiY = pManager != NULL ? ::GetDeviceCaps(pManager->GetPaintDC(), LOGPIXELSY) : 96;
    BuildDefaultCharFormat(lf, nDpiY, pRichEdit->GetTextColor(),
                           pManager != NULL && pManager->IsBackgroundTransparent(), &cf);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    const bool bTrue = attr::ParseBool(pstrValue);
    if (attr::Is(pstrName, L"vscrollbar")) {
        // A true value adds bits and a false one leaves them as they are; multiline and readonly,
        // by contrast, can also clear theirs.
        if (bTrue) m_lTwhStyle |= ES_DISABLENOSCROLL | WS_VSCROLL;
    } else if (attr::Is(pstrName, L"autovscroll")) {
        if (bTrue) m_lTwhStyle |= ES_AUTOVSCROLL;
    } else if (attr::Is(pstrName, L"hscrollbar")) {
        if (bTrue) m_lTwhStyle |= ES_DISABLENOSCROLL | WS_HSCROLL;
    } else if (attr::Is(pstrName, L"autohscroll")) {
        if (bTrue) m_lTwhStyle |= ES_AUTOHSCROLL;
    } else if (attr::Is(pstrName, L"multiline")) {
        if (bTrue) {
            m_lTwhStyle |= ES_MULTILINE;
        } else {
            m_lTwhStyle &= ~ES_MULTILINE;
        }
    } else if (attr::Is(pstrName, L"readonly")) {
        SetReadOnly(bTrue);
    } else if (attr::Is(pstrName, L"password")) {
        if (bTrue) m_lTwhStyle |= ES_PASSWORD;
    } else if (attr::Is(pstrName, L"align")) {
        // The three tests run in turn on substrings, so the last match wins: "left right" ends as
        // right. ES_LEFT is 0, which means left is expressed by clearing the other two bits.
        if (wcsstr(pstrValue, L"left") != NULL) {
            m_lTwhStyle &= ~(ES_CENTER | ES_RIGHT);
            m_lTwhStyle |= ES_LEFT;
        }
        if (wcsstr(pstrValue, L"center") != NULL) {
            m_lTwhStyle &= ~(ES_LEFT | ES_RIGHT);
            m_lTwhStyle |= ES_CENTER;
        }
        if (wcsstr(pstrValue, L"right") != NULL) {
            m_lTwhStyle &= ~(ES_LEFT | ES_CENTER);
            m_lTwhStyle |= ES_RIGHT;
        }
    } else if (attr::Is(pstrName, L"font")) {
        SetFont(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"textcolor")) {
        SetTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"maxchar")) {
        SetLimitText(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"wanttab")) {
        SetWantTab(bTrue);
    } else if (attr::Is(pstrName, L"wantreturn")) {
        SetWantReturn(bTrue);
    } else if (attr::Is(pstrName, L"wantctrlreturn")) {
        SetWantCtrlReturn(bTrue);
    } else if (attr::Is(pstrName, L"rich")) {
        SetRich(bTrue);
    } else if (attr::Is(pstrName, L"transparent")) {
        SetTransparent(bTrue);
    } else if (attr::Is(pstrName, L"textpadding")) {
        SetTextPadding(attr::ParseRect(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

}  // namespace DuiLib
