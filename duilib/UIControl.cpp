/*
 * Implements the state, layout requests, events and painting shared by the controls, plus the
 * parsers that turn attribute text into numbers, rectangles, colours and flags. Attribute text
 * reaches SetAttribute from a parsed list or a preset, and goes through a parser to a setter.
 * Setters that affect only looks invalidate the item rectangle; those that affect size or place
 * mark the parent or the control for layout, and SetPos later clears that mark. DoPaint first
 * works out m_rcPaint, which the drawing steps after it share. Events pass OnEvent, then DoEvent,
 * and climb to the parent when not consumed.
 */
#include "duilib/UIControl.h"

#include <climits>
#include <cwchar>

#include "duilib/UIRender.h"

namespace DuiLib {

namespace attr {

namespace {

inline bool IsBlank(wchar_t ch) {
    return ch == L' ' || ch == L'\t' || ch == L'\n' || ch == L'\r' || ch == L'\v' || ch == L'\f';
}

// The -1 also comes back for the terminating null, so a loop that runs while the result is not
// negative stops at the end of the text without a separate check.
inline int HexDigit(wchar_t ch) {
    if (ch >= L'0' && ch <= L'9') return ch - L'0';
    if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
    if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
    return -1;
}

// The runtime's wcstol in base 10, without its locale work (attribute values
// are read by the thousand while a layout is built): leading blanks, a sign,
// digits; out-of-range values saturate. *ppEnd is where reading stopped, the
// start when there was no number.
long ReadDecimal(LPCTSTR pstr, LPCTSTR* ppEnd) {
    LPCTSTR p = pstr;
    while (IsBlank(*p)) ++p;
    bool bNegative = false;
    if (*p == L'+' || *p == L'-') bNegative = *p++ == L'-';
    // A sign or blanks without a digit after them do not count as a number: reading is reported as
    // stopped at the very start, not after the sign.
    if (*p < L'0' || *p > L'9') {
        *ppEnd = pstr;
        return 0;
    }
    unsigned long long value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        // Once value passes 32 bits it stops growing, so it cannot wrap in 64 bits however many
        // digits follow. The loop still steps over those digits, so *ppEnd lands after the whole
        // number.
        if (value <= 0xFFFFFFFFull) value = value * 10 + (*p - L'0');
    }
    *ppEnd = p;
    // The negative limit is one larger than the positive one. For "-2147483648" value equals
    // 0x80000000, which is not above the limit, and the negation is done in 64 bits because the
    // positive number does not fit a 32-bit long.
    if (bNegative) return value > 0x80000000ull ? LONG_MIN : -static_cast<long long>(value);
    return value > 0x7FFFFFFFull ? LONG_MAX : static_cast<long>(value);
}

}  // namespace

int ParseInt(LPCTSTR pstr) {
    if (pstr == NULL) return 0;
    LPCTSTR pEnd;
    return static_cast<int>(ReadDecimal(pstr, &pEnd));
}

// All n slots are cleared first, so a short or null text leaves the rest at 0: "10,20" with n = 4
// gives 10, 20, 0, 0. An empty place keeps its slot: in "10,,30" the second read finds no digit,
// stops where it began and yields 0, and the third gives 30.
void ParseIntList(LPCTSTR pstr, int* pValues, int n) {
    for (int i = 0; i < n; ++i) pValues[i] = 0;
    if (pstr == NULL) return;
    LPCTSTR pCur = pstr;
    for (int i = 0; i < n; ++i) {
        LPCTSTR pEnd = NULL;
        pValues[i] = static_cast<int>(ReadDecimal(pCur, &pEnd));
        // This test must come before the step past the separator; stepping first would move the
        // next read beyond the terminating null.
        if (*pEnd == L'\0') break;
        pCur = pEnd + 1;
    }
}

RECT ParseRect(LPCTSTR pstr) {
    int v[4];
    ParseIntList(pstr, v, 4);
    RECT rc = {v[0], v[1], v[2], v[3]};
    return rc;
}

SIZE ParseSize(LPCTSTR pstr) {
    int v[2];
    ParseIntList(pstr, v, 2);
    SIZE sz = {v[0], v[1]};
    return sz;
}

// Fewer than eight digits leave the high bytes 0: "#FF0000" gives 0x00FF0000, with an alpha byte
// of 0, while "#80FF0000" gives 0x80FF0000. The '#' is accepted only as the first character, and
// reading ends at the first character that is not a hex digit.
DWORD ParseColor(LPCTSTR pstr) {
    if (pstr == NULL) return 0;
    if (*pstr == L'#') ++pstr;
    // As the runtime's wcstoul in base 16: blanks, a sign, an optional "0x".
    LPCTSTR p = pstr;
    while (IsBlank(*p)) ++p;
    bool bNegative = false;
    if (*p == L'+' || *p == L'-') bNegative = *p++ == L'-';
    // The prefix is skipped only when a hex digit follows it. The tests run left to right, so p[2]
    // is read only after p[1] is known to be an 'x' and not the end of the text.
    if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X') && HexDigit(p[2]) >= 0) p += 2;
    unsigned long long value = 0;
    bool bOverflow = false;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) {
        value = value * 16 + d;
        // Cutting value back to 32 bits on each overflow keeps the next multiplication within
        // range. The flag remembers the overflow, and the result is then 0xFFFFFFFF whatever the
        // sign was.
        if (value > 0xFFFFFFFFull) bOverflow = true, value = 0xFFFFFFFFull;
    }
    if (bOverflow) return 0xFFFFFFFF;
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    return bNegative ? static_cast<DWORD>(0u - static_cast<DWORD>(value))
                     : static_cast<DWORD>(value);
}

bool ParseBool(LPCTSTR pstr) {
    return pstr != NULL && Is(pstr, L"true");
}

}  // namespace attr

// A new control is visible, enabled and waiting for its first layout. A fixed size of 0 means no
// size of its own was asked for, and the 9999 maximum leaves room to grow until a limit is set.
CControlUI::CControlUI()
    : m_pManager(NULL),
      m_pParent(NULL),
      m_pCallback(NULL),
      m_bCallBack(false),
      m_bUpdateNeeded(true),
      m_bMenuUsed(false),
      m_bVisible(true),
      m_bInternVisible(true),
      m_bEnabled(true),
      m_bMouseEnabled(true),
      m_bKeyboardEnabled(true),
      m_bFocused(false),
      m_bFloat(false),
      m_bSetPos(false),
      m_chShortcut(L'\0'),
      m_pTag(0),
      m_uNodeTag(0),
      m_dwBackColor(0),
      m_dwBackColor2(0),
      m_dwBackColor3(0),
      m_dwBorderColor(0),
      m_dwFocusBorderColor(0),
      m_nBorderSize(0),
      m_bChangeMouseCursor(true),
      m_pImageRc(NULL) {
    m_rcItem.left = m_rcItem.top = m_rcItem.right = m_rcItem.bottom = 0;
    m_rcPadding.left = m_rcPadding.top = m_rcPadding.right = m_rcPadding.bottom = 0;
    m_rcBorderSize.left = m_rcBorderSize.top = m_rcBorderSize.right = m_rcBorderSize.bottom = 0;
    m_rcPaint.left = m_rcPaint.top = m_rcPaint.right = m_rcPaint.bottom = 0;
    m_cXY.cx = m_cXY.cy = 0;
    m_cxyFixed.cx = m_cxyFixed.cy = 0;
    m_cxyMin.cx = m_cxyMin.cy = 0;
    m_cxyMax.cx = m_cxyMax.cy = 9999;
    m_cxyBorderRound.cx = m_cxyBorderRound.cy = 0;
}

// By the time this runs the derived parts are gone, so an OnDestroy handler that calls virtual
// methods reaches the versions of this class. The handler runs before ReapObjects, while the
// control still holds its manager.
CControlUI::~CControlUI() {
    if (OnDestroy) OnDestroy(this);
    if (m_pManager != NULL) m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const {
    return m_sName;
}
void CControlUI::SetName(LPCTSTR pstrName) {
    m_sName = pstrName;
}
LPCTSTR CControlUI::GetClass() const {
    return L"ControlUI";
}

// The pointer returned is a CControlUI*, so a caller has to cast the LPVOID back to exactly that
// type. With several base classes the address of another base can differ. The name is compared
// with regard to case.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && attr::Is(pstrName, L"Control")) return this;
    return NULL;
}

UINT CControlUI::GetControlFlags() const {
    return 0;
}

bool CControlUI::Activate() {
    return IsVisible() && IsEnabled();
}

CPaintManagerUI* CControlUI::GetManager() const {
    return m_pManager;
}

// The three pointers are stored before Init, because DoInit looks up the preset through
// m_pManager. A control without a parent is not initialised here even when bInit is set.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                            IDialogBuilderCallback* pCallback) {
    m_pManager = pManager;
    m_pParent = pParent;
    m_pCallback = pCallback;
    if (bInit && m_pParent != NULL) Init();
}

CControlUI* CControlUI::GetParent() const {
    return m_pParent;
}

CDuiString CControlUI::GetText() const {
    return m_sText;
}

void CControlUI::SetText(LPCTSTR pstrText) {
    if (m_sText == pstrText) return;
    m_sText = pstrText;
    Invalidate();
}

// Goes through the virtual text overload, so a derived class that overrides that one also sees
// numbers.
void CControlUI::SetText(int nText) {
    CDuiString sText;
    sText.Format(L"%d", nText);
    SetText(sText.GetData());
}

DWORD CControlUI::GetBkColor() const {
    return m_dwBackColor;
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
    if (m_dwBackColor == dwBackColor) return;
    m_dwBackColor = dwBackColor;
    Invalidate();
}

DWORD CControlUI::GetBkColor2() const {
    return m_dwBackColor2;
}

void CControlUI::SetBkColor2(DWORD dwBackColor) {
    if (m_dwBackColor2 == dwBackColor) return;
    m_dwBackColor2 = dwBackColor;
    Invalidate();
}

DWORD CControlUI::GetBkColor3() const {
    return m_dwBackColor3;
}

void CControlUI::SetBkColor3(DWORD dwBackColor) {
    if (m_dwBackColor3 == dwBackColor) return;
    m_dwBackColor3 = dwBackColor;
    Invalidate();
}

LPCTSTR CControlUI::GetBkImage() {
    return m_sBkImage;
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
    if (m_sBkImage == pStrImage) return;
    m_sBkImage = pStrImage;
    Invalidate();
}

DWORD CControlUI::GetBorderColor() const {
    return m_dwBorderColor;
}

void CControlUI::SetBorderColor(DWORD dwBorderColor) {
    if (m_dwBorderColor == dwBorderColor) return;
    m_dwBorderColor = dwBorderColor;
    Invalidate();
}

DWORD CControlUI::GetFocusBorderColor() const {
    return m_dwFocusBorderColor;
}

void CControlUI::SetFocusBorderColor(DWORD dwBorderColor) {
    if (m_dwFocusBorderColor == dwBorderColor) return;
    m_dwFocusBorderColor = dwBorderColor;
    Invalidate();
}

int CControlUI::GetBorderSize() const {
    return m_nBorderSize;
}

void CControlUI::SetBorderSize(int nSize) {
    if (m_nBorderSize == nSize) return;
    m_nBorderSize = nSize;
    Invalidate();
}

RECT CControlUI::GetBorderRect() const {
    return m_rcBorderSize;
}

void CControlUI::SetBorderSize(RECT rc) {
    m_rcBorderSize = rc;
    Invalidate();
}

SIZE CControlUI::GetBorderRound() const {
    return m_cxyBorderRound;
}

void CControlUI::SetBorderRound(SIZE cxyRound) {
    m_cxyBorderRound = cxyRound;
    Invalidate();
}

const RECT& CControlUI::GetPos() const {
    return m_rcItem;
}

// Stores the rectangle, tells OnSize and repaints both the old and the new place. An inverted
// rectangle is cut to zero width or height. Without a manager the position is stored and the
// layout mark cleared, but there is neither a notification nor a repaint.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    RECT rcInvalidate = m_rcItem;
    // With no old area on screen, only the new one needs painting. Otherwise the two are joined: a
    // move from 0,0,10,10 to 20,0,30,10 repaints 0,0,30,10.
    if (::IsRectEmpty(&rcInvalidate)) rcInvalidate = rc;
    m_rcItem = rc;
    // Cleared before OnSize runs, so a handler that asks for another layout has its request kept.
    m_bUpdateNeeded = false;
    if (m_pManager == NULL) return;
    // A handler may call SetPos again. The inner call stores its rectangle but does not raise
    // OnSize a second time, which would recurse without end. The outer call then repaints using
    // m_rcItem as the handler left it.
    if (!m_bSetPos) {
        m_bSetPos = true;
        if (OnSize) OnSize(this);
        m_bSetPos = false;
    }
    if (bNeedInvalidate && IsVisible()) {
        ::UnionRect(&rcInvalidate, &rcInvalidate, &m_rcItem);
        InvalidateRect(rcInvalidate);
    }
}

void CControlUI::SetPos(int x, int y, int cx, int cy) {
    RECT rc = {x, y, x + cx, y + cy};
    SetPos(rc);
}

int CControlUI::GetWidth() const {
    return m_rcItem.right - m_rcItem.left;
}
int CControlUI::GetHeight() const {
    return m_rcItem.bottom - m_rcItem.top;
}
int CControlUI::GetX() const {
    return m_rcItem.left;
}
int CControlUI::GetY() const {
    return m_rcItem.top;
}
RECT CControlUI::GetPadding() const {
    return m_rcPadding;
}

void CControlUI::SetPadding(RECT rcPadding) {
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const {
    return m_cXY;
}

// Unlike the width and height setters, this asks for a layout even when the value is unchanged. An
// item in the flow marks its parent, whose other items may have to move; a floating one marks only
// itself.
void CControlUI::SetFixedXY(SIZE szXY) {
    m_cXY = szXY;
    if (!m_bFloat) {
        NeedParentUpdate();
    } else {
        NeedUpdate();
    }
}

int CControlUI::GetFixedWidth() const {
    return m_cxyFixed.cx;
}

// Negative widths are ignored and leave the old one in place. The "pos" attribute can produce such
// values when its right side is missing.
void CControlUI::SetFixedWidth(int cx) {
    if (cx < 0 || cx == m_cxyFixed.cx) return;
    m_cxyFixed.cx = cx;
    if (!m_bFloat) {
        NeedParentUpdate();
    } else {
        NeedUpdate();
    }
}

int CControlUI::GetFixedHeight() const {
    return m_cxyFixed.cy;
}

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0 || cy == m_cxyFixed.cy) return;
    m_cxyFixed.cy = cy;
    if (!m_bFloat) {
        NeedParentUpdate();
    } else {
        NeedUpdate();
    }
}

// Sets the minimum height along with the fixed one, so a layout that honours the minimum cannot
// shrink the item below cy. When cy already is the fixed height, the method returns before the
// minimum is touched.
void CControlUI::SetFixedHeightEx(int cy) {
    if (cy < 0 || cy == m_cxyFixed.cy) return;
    m_cxyFixed.cy = cy;
    m_cxyMin.cy = cy;
    if (m_bFloat) {
        NeedUpdate();
    } else {
        NeedParentUpdate();
    }
}

int CControlUI::GetMinWidth() const {
    return m_cxyMin.cx;
}

void CControlUI::SetMinWidth(int cx) {
    if (cx < 0 || m_cxyMin.cx == cx) return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetMaxWidth() const {
    return m_cxyMax.cx;
}

void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0 || m_cxyMax.cx == cx) return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetMinHeight() const {
    return m_cxyMin.cy;
}

void CControlUI::SetMinHeight(int cy) {
    if (cy < 0 || m_cxyMin.cy == cy) return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}

int CControlUI::GetMaxHeight() const {
    return m_cxyMax.cy;
}

void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0 || m_cxyMax.cy == cy) return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

CDuiString CControlUI::GetToolTip() const {
    return m_sToolTip;
}
void CControlUI::SetToolTip(LPCTSTR pstrText) {
    m_sToolTip = pstrText;
}
TCHAR CControlUI::GetShortcut() const {
    return m_chShortcut;
}
void CControlUI::SetShortcut(TCHAR ch) {
    m_chShortcut = ch;
}
bool CControlUI::IsContextMenuUsed() const {
    return m_bMenuUsed;
}
void CControlUI::SetContextMenuUsed(bool bMenuUsed) {
    m_bMenuUsed = bMenuUsed;
}

const CDuiString& CControlUI::GetUserData() {
    return m_sUserData;
}

void CControlUI::SetUserData(int nUserData) {
    CDuiString sText;
    sText.Format(L"%d", nUserData);
    SetUserData(sText.GetData());
}

void CControlUI::SetUserData(LPCTSTR pstrText) {
    m_sUserData = pstrText;
}
UINT_PTR CControlUI::GetTag() const {
    return m_pTag;
}
void CControlUI::SetTag(UINT_PTR pTag) {
    m_pTag = pTag;
}
UINT CControlUI::GetNodeTag() const {
    return m_uNodeTag;
}
void CControlUI::SetNodeTag(UINT uNodeTag) {
    m_uNodeTag = uNodeTag;
}

bool CControlUI::IsVisible() const {
    return m_bVisible && m_bInternVisible;
}

// Showing or hiding asks for a layout only when the combined visibility changes. If the container
// has hidden the item through SetInternVisible, a change here is just remembered. The request goes
// to the parent because NeedUpdate on a control that has just been hidden returns at once.
void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    const bool bWasVisible = IsVisible();
    m_bVisible = bVisible;
    if (m_bFocused) m_bFocused = false;
    // A hidden control must not go on holding the keyboard focus, so the manager is told to drop
    // it.
    if (!bVisible && m_pManager != NULL && m_pManager->GetFocus() == this) {
        m_pManager->SetFocus(NULL);
    }
    if (IsVisible() != bWasVisible) NeedParentUpdate();
}

// Kept apart from m_bVisible so that an item's own setting survives while its container is hidden
// and shown again. No layout is requested here, unlike in SetVisible.
void CControlUI::SetInternVisible(bool bVisible) {
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager != NULL && m_pManager->GetFocus() == this) {
        m_pManager->SetFocus(NULL);
    }
}

bool CControlUI::IsEnabled() const {
    return m_bEnabled;
}

void CControlUI::SetEnabled(bool bEnabled) {
    if (m_bEnabled == bEnabled) return;
    m_bEnabled = bEnabled;
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const {
    return m_bMouseEnabled;
}
void CControlUI::SetMouseEnabled(bool bEnabled) {
    m_bMouseEnabled = bEnabled;
}
bool CControlUI::IsKeyboardEnabled() const {
    return m_bKeyboardEnabled;
}
void CControlUI::SetKeyboardEnabled(bool bEnabled) {
    m_bKeyboardEnabled = bEnabled;
}
bool CControlUI::IsFocused() const {
    return m_bFocused;
}

// Only asks the manager. m_bFocused itself changes when the focus events arrive in DoEvent.
void CControlUI::SetFocus() {
    if (m_pManager != NULL) m_pManager->SetFocus(this);
}

bool CControlUI::IsFloat() const {
    return m_bFloat;
}

void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat) return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

// The flags are filters that run before Proc is called. With UIFIND_HITTEST, pData must point to a
// POINT, in the same coordinates as m_rcItem; the left and top edges count as inside, the right
// and bottom ones do not. Without that flag pData is passed to Proc unread.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return NULL;
    if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return NULL;
    if ((uFlags & UIFIND_HITTEST) != 0 &&
        (!m_bMouseEnabled || !::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData)))) {
        return NULL;
    }
    return Proc(this, pData);
}

void CControlUI::Invalidate() {
    InvalidateRect(m_rcItem);
}

// Cuts the area by each ancestor in turn, so parts outside a container are not repainted:
// 0,0,100,100 inside a parent at 50,50,200,200 becomes 50,50,100,100. This works because the
// rectangles of controls and parents share one coordinate system. An empty overlap at any level
// ends the request.
void CControlUI::InvalidateRect(RECT rc) {
    if (!IsVisible()) return;
    RECT rcInvalidate = rc;
    for (CControlUI* pParent = m_pParent; pParent != NULL; pParent = pParent->GetParent()) {
        const RECT rcTemp = rcInvalidate;
        const RECT& rcParent = pParent->GetPos();
        if (!::IntersectRect(&rcInvalidate, &rcTemp, &rcParent)) return;
    }
    if (m_pManager != NULL) m_pManager->Invalidate(rcInvalidate);
}

bool CControlUI::IsUpdateNeeded() const {
    return m_bUpdateNeeded;
}

// A hidden control drops the request without setting the mark. For a visible one the mark stays
// until SetPos clears it.
void CControlUI::NeedUpdate() {
    if (!IsVisible()) return;
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager != NULL) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
    if (GetParent() != NULL) {
        GetParent()->NeedUpdate();
        GetParent()->Invalidate();
    } else {
        NeedUpdate();
    }
    // This reaches the manager even when the parent, or a control without one, is hidden and its
    // NeedUpdate returned early. Hiding a root control relies on it.
    if (m_pManager != NULL) m_pManager->NeedUpdate();
}

// The paint steps below pass their colours through here just before drawing, so the stored colours
// and their getters stay unadjusted.
DWORD CControlUI::GetAdjustColor(DWORD dwColor) {
    return dwColor;
}

// The preset is applied before OnInit, so a handler sees its values and can override them.
void CControlUI::Init() {
    DoInit();
    if (OnInit) OnInit(this);
}

// The preset is looked up until it is found once and then kept, but its attributes are applied
// again on every call. They replace values set earlier under the same names.
void CControlUI::DoInit() {
    if (m_pImageRc == NULL && m_pManager != NULL && !m_sImageRc.IsEmpty()) {
        m_pImageRc = m_pManager->GetTImageCommRc(m_sImageRc);
    }
    SetImageCommonRc();
}

void CControlUI::SetImageCommonRc() {
    if (m_pImageRc == NULL) return;
    CStdStringPtrMap& map = m_pImageRc->mapAttr;
    for (int i = 0; i < map.GetSize(); ++i) {
        LPCTSTR pstrKey = map.GetAt(i);
        if (pstrKey == NULL) continue;
        // Copies: the attribute may change the preset's owner or the control.
        const CDuiString sName = pstrKey;
        const CDuiString* pValue = static_cast<const CDuiString*>(map.Find(sName));
        const CDuiString sValue = pValue != NULL ? *pValue : CDuiString();
        SetAttribute(sName, sValue);
    }
}

// Only stores the name; DoInit resolves it. Once a preset has been found, a new name has no effect
// on it.
void CControlUI::SetImageRc(LPCTSTR pStrName) {
    m_sImageRc = pStrName;
}

LPCTSTR CControlUI::GetDisEnabelImage() {
    return m_sDisEnabelImage;
}

void CControlUI::SetDisEnabelImage(LPCTSTR pStrImage) {
    m_sDisEnabelImage = pStrImage;
    Invalidate();
}

bool CControlUI::IsChangeMouseCursor() const {
    return m_bChangeMouseCursor;
}
void CControlUI::SetChangeMouseCursor(bool bChange) {
    m_bChangeMouseCursor = bChange;
}

// A false result from OnEvent ends the event here, before DoEvent.
void CControlUI::Event(TEventUI& event) {
    if (OnEvent(&event)) DoEvent(event);
}

// A case that returns consumes the event; one that breaks hands it to the parent. A double click
// on a disabled control therefore climbs on, and so does a context menu request on a control that
// does not use one. A timer stops here even without a manager.
void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETCURSOR: ::SetCursor(::LoadCursor(NULL, IDC_ARROW)); return;
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            Invalidate();
            return;
        case UIEVENT_DBLCLICK:
            if (m_pManager != NULL && IsEnabled()) {
                m_pManager->SendNotify(this, DUI_MSGTYPE_DBCLICK, event.wParam, event.lParam);
                return;
            }
            break;
        case UIEVENT_TIMER:
            if (m_pManager != NULL) {
                m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
            }
            return;
        case UIEVENT_CONTEXTMENU:
            if (IsContextMenuUsed()) {
                if (m_pManager != NULL) {
                    m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
                }
                return;
            }
            break;
        default: break;
    }
    // Calls the parent's DoEvent and not its Event, so OnEvent handlers of the parent do not see
    // events passed up from a child.
    if (m_pParent != NULL) m_pParent->DoEvent(event);
}

// Names are matched with regard to case, and an unknown name is ignored without a sign. A null
// value counts as empty text, which the parsers read as 0 or false.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    if (attr::Is(pstrName, L"pos")) {
        // The text is left, top, right, bottom, but position and size are stored: "10,20,110,50"
        // gives position 10,20, width 100 and height 30. With just "10,20" the sizes come out as
        // -10 and -20, which the setters reject, so the earlier size stays.
        const RECT rc = attr::ParseRect(pstrValue);
        SIZE szXY = {rc.left, rc.top};
        SetFixedXY(szXY);
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (attr::Is(pstrName, L"padding")) {
        SetPadding(attr::ParseRect(pstrValue));
    } else if (attr::Is(pstrName, L"bkcolor") || attr::Is(pstrName, L"bkcolor1")) {
        SetBkColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"bkcolor2")) {
        SetBkColor2(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"bkcolor3")) {
        SetBkColor3(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"bordercolor")) {
        SetBorderColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"focusbordercolor")) {
        SetFocusBorderColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"bordersize")) {
        // A comma selects the form: "1,0,1,0" sets a width for each side, "2" one width for the
        // whole frame. They are stored separately, and PaintBorder prefers the sides when at least
        // one is positive.
        if (wcschr(pstrValue, L',') != NULL) {
            SetBorderSize(attr::ParseRect(pstrValue));
        } else {
            SetBorderSize(attr::ParseInt(pstrValue));
        }
    } else if (attr::Is(pstrName, L"borderround")) {
        SetBorderRound(attr::ParseSize(pstrValue));
    } else if (attr::Is(pstrName, L"bkimage")) {
        SetBkImage(pstrValue);
    } else if (attr::Is(pstrName, L"disabledimage")) {
        SetDisEnabelImage(pstrValue);
    } else if (attr::Is(pstrName, L"width")) {
        SetFixedWidth(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"height")) {
        SetFixedHeight(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"minwidth")) {
        SetMinWidth(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"minheight")) {
        SetMinHeight(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"maxwidth")) {
        SetMaxWidth(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"maxheight")) {
        SetMaxHeight(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"name")) {
        SetName(pstrValue);
    } else if (attr::Is(pstrName, L"text")) {
        SetText(pstrValue);
    } else if (attr::Is(pstrName, L"tooltip")) {
        SetToolTip(pstrValue);
    } else if (attr::Is(pstrName, L"userdata")) {
        SetUserData(pstrValue);
    } else if (attr::Is(pstrName, L"enabled")) {
        SetEnabled(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"mouse")) {
        SetMouseEnabled(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"keyboard")) {
        SetKeyboardEnabled(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"visible")) {
        SetVisible(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"float")) {
        SetFloat(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"shortcut")) {
        // An empty value is still terminated, so its first character is the null that means no
        // shortcut.
        SetShortcut(pstrValue[0]);
    } else if (attr::Is(pstrName, L"menu")) {
        SetContextMenuUsed(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"changemousecursor")) {
        SetChangeMouseCursor(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"imgrc")) {
        SetImageRc(pstrValue);
    }
}

// Each pair is applied as soon as it is read, in order, so a later one can override an earlier
// one. Malformed text ends the reading but keeps what was already applied: in width="100"
// height=50 the width is set, and the missing quote stops the rest.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
    if (pstrList == NULL) return this;
    LPCTSTR p = pstrList;
    CDuiString sName;
    CDuiString sValue;
    for (;;) {
        while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
        if (*p == L'\0') break;
        LPCTSTR pName = p;
        while (*p != L'\0' && *p != L'=' && *p != L' ' && *p != L'\t' && *p != L'\r' && *p != L'\n')
            ++p;
        sName.Assign(pName, static_cast<int>(p - pName));
        while (*p == L' ' || *p == L'\t') ++p;
        if (*p != L'=') break;
        ++p;
        while (*p == L' ' || *p == L'\t') ++p;
        const wchar_t quote = *p;
        if (quote != L'"' && quote != L'\'') break;
        LPCTSTR pValue = ++p;
        while (*p != L'\0' && *p != quote) ++p;
        if (*p == L'\0') break;
        sValue.Assign(pValue, static_cast<int>(p - pValue));
        ++p;
        SetAttribute(sName, sValue);
    }
    return this;
}

// The available size is ignored. A 0 here tells a line layout that the item takes a share of the
// remaining space.
SIZE CControlUI::EstimateSize(SIZE /*szAvailable*/) {
    return m_cxyFixed;
}

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // Must come first: m_rcPaint, the part of the item that needs painting, is read by DrawImage
    // and PaintBkColor below.
    if (!::IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
    // Declared outside the if so that it lives until the end of the method; a clip held by a
    // narrower scope would be gone before the parts are drawn.
    CRenderClip roundClip;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
        CRenderClip::GenerateRoundClip(hDC, m_rcPaint, m_rcItem, m_cxyBorderRound.cx,
                                       m_cxyBorderRound.cy, roundClip);
    }
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
}

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage,
                                          pStrModify);
}

// A colour of 0 means not set, and each colour counts only when the ones before it are set. The
// plain fill covers just the part to be painted, whereas gradients get the full item rectangle, so
// their shades do not depend on which part is being redrawn.
void CControlUI::PaintBkColor(HDC hDC) {
    if (m_dwBackColor == 0) return;
    if (m_dwBackColor2 == 0) {
        CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwBackColor));
        return;
    }
    // Vertical gradients: colour 1 to 2, or 1 to 2 to 3 in two halves.
    if (m_dwBackColor3 == 0) {
        CRenderEngine::DrawGradient(hDC, m_rcItem, GetAdjustColor(m_dwBackColor),
                                    GetAdjustColor(m_dwBackColor2), true);
        return;
    }
    RECT rcTop = m_rcItem;
    // Both halves use the same middle line, so an odd height leaves no gap: top 10 and bottom 31
    // meet at 20. Colour 2 ends the upper half and starts the lower one, which hides the seam.
    rcTop.bottom = (m_rcItem.top + m_rcItem.bottom) / 2;
    RECT rcBottom = m_rcItem;
    rcBottom.top = rcTop.bottom;
    CRenderEngine::DrawGradient(hDC, rcTop, GetAdjustColor(m_dwBackColor),
                                GetAdjustColor(m_dwBackColor2), true);
    CRenderEngine::DrawGradient(hDC, rcBottom, GetAdjustColor(m_dwBackColor2),
                                GetAdjustColor(m_dwBackColor3), true);
}

void CControlUI::PaintBkImage(HDC hDC) {
    // A disabled control shows its disabled image instead; one that cannot
    // be drawn is dropped, and the background image shows from then on.
    if (!IsEnabled() && !m_sDisEnabelImage.IsEmpty()) {
        if (DrawImage(hDC, m_sDisEnabelImage)) return;
        m_sDisEnabelImage.Empty();
    }
    if (m_sBkImage.IsEmpty()) return;
    // Emptying the name avoids a failing attempt on each paint. It also means that SetBkImage with
    // the same name is seen as a change and tries again.
    if (!DrawImage(hDC, m_sBkImage)) m_sBkImage.Empty();
}

// These two steps draw nothing here. An override draws above the background and below the border,
// as DoPaint calls them in between.
void CControlUI::PaintStatusImage(HDC /*hDC*/) {}
void CControlUI::PaintText(HDC /*hDC*/) {}

// Side widths, if any is positive, take over completely: the single width, the rounding and the
// focus colour are then not used. A side of width 0 gives an empty strip, while a left width of 2
// on an item starting at 10 fills 10 to 12.
void CControlUI::PaintBorder(HDC hDC) {
    const RECT& rcBorder = m_rcBorderSize;
    if (rcBorder.left > 0 || rcBorder.top > 0 || rcBorder.right > 0 || rcBorder.bottom > 0) {
        if (m_dwBorderColor == 0) return;
        const DWORD dwColor = GetAdjustColor(m_dwBorderColor);
        const RECT aSides[4] = {
            {m_rcItem.left, m_rcItem.top, m_rcItem.left + rcBorder.left, m_rcItem.bottom},
            {m_rcItem.left, m_rcItem.top, m_rcItem.right, m_rcItem.top + rcBorder.top},
            {m_rcItem.right - rcBorder.right, m_rcItem.top, m_rcItem.right, m_rcItem.bottom},
            {m_rcItem.left, m_rcItem.bottom - rcBorder.bottom, m_rcItem.right, m_rcItem.bottom},
        };
        for (const RECT& rcSide : aSides) CRenderEngine::DrawColor(hDC, rcSide, dwColor);
        return;
    }
    if (m_nBorderSize <= 0) return;
    DWORD dwColor = m_dwBorderColor;
    // A focus colour of 0 means none was set, and the normal border colour stays in use.
    if (IsFocused() && m_dwFocusBorderColor != 0) dwColor = m_dwFocusBorderColor;
    if (dwColor == 0) return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_nBorderSize, m_cxyBorderRound.cx,
                                     m_cxyBorderRound.cy, GetAdjustColor(dwColor));
    } else {
        CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, GetAdjustColor(dwColor));
    }
}

void CControlUI::DoPostPaint(HDC /*hDC*/, const RECT& /*rcPaint*/) {}

}  // namespace DuiLib
