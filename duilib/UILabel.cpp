/*
 * Draws a label's text in one of three ways, as plain text, as HTML text or as GDI+ text with
 * gradient, stroke and shadow, and keeps the settings for them. Attributes go through SetAttribute
 * to setters whose values the next PaintText reads; it fills in unset colours first and then picks
 * the way. Effect mode has its own string, m_TextValue, which SetText, GetText and PaintEffectText
 * use instead of m_sText. Formatted text has its arguments checked before it is formatted and
 * given to SetText. Auto width and auto height derive the fixed size from the text.
 */
#include "duilib/UILabel.h"

#include <cstdarg>
#include <cwchar>
#include <new>

#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

// Whether the characters a string conversion reads lie in readable memory:
// up to its NUL, or precision characters when a precision is given. A NULL
// string is readable: the runtime prints "(null)".
template <typename Char>
bool IsReadableString(const Char* text, int precision) {
    if (text == NULL) return true;
    // The range starts empty, so the first byte is always looked up. After that a lookup is needed
    // only where the text leaves the region found last, not for each character.
    const BYTE* low = NULL;  // a readable range found so far
    const BYTE* high = NULL;
    auto readable = [&](const BYTE* byte) {
        if (byte >= low && byte < high) return true;
        MEMORY_BASIC_INFORMATION info;
        if (::VirtualQuery(byte, &info, sizeof(info)) == 0 || info.State != MEM_COMMIT)
            return false;
        const DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        // Committed memory can still be unreadable: the protection must be one of those that allow
        // reading, and touching a guard page would raise an exception.
        if ((info.Protect & kReadable) == 0 || (info.Protect & PAGE_GUARD) != 0) return false;
        low = static_cast<const BYTE*>(info.BaseAddress);
        high = low + info.RegionSize;
        return true;
    };
    // With a precision the text needs no NUL: at precision 3 at most three characters are looked
    // at, and at precision 0 none, so the pointer is not followed at all.
    for (int n = 0; precision < 0 || n < precision; ++n, ++text) {
        const BYTE* first = reinterpret_cast<const BYTE*>(text);
        // Both the first and the last byte are checked before the character is read, because a
        // wide character at an odd address can begin in one region and end in the next.
        if (!readable(first) || !readable(first + sizeof(Char) - 1)) return false;
        if (*text == 0) break;
    }
    return true;
}

// Walks a wide format of the runtime's printf with its arguments and says
// whether formatting it reads only what the caller passed: the format and
// every string argument readable, and no conversion that writes through an
// argument ("%n") or that the runtime does not know. Without structured
// exception handling (mingw) this is the guard; elsewhere it comes first.
bool FormatReadsOnlyItsArguments(const wchar_t* format, va_list arguments) {
    if (!IsReadableString(format, -1)) return false;
    va_list args;
    // The walk uses up a copy, since the caller still formats with its own list afterwards.
    va_copy(args, arguments);
    bool ok = true;
    for (const wchar_t* at = format; ok && *at != L'\0'; ++at) {
        if (*at != L'%') continue;
        // "%%" prints a percent sign and takes no argument. A lone '%' at the end of the format
        // leaves the pointer on the NUL, which the switch below refuses.
        if (*++at == L'%') continue;
        while (*at != L'\0' && wcschr(L"-+ #0", *at) != NULL) ++at;
        // A '*' takes its width from an int argument. It must be stepped over here, or every later
        // va_arg would read the wrong argument: "%*.*f" uses up an int, an int and a double.
        if (*at == L'*') {
            va_arg(args, int);
            ++at;
        } else {
            while (*at >= L'0' && *at <= L'9') ++at;
        }
        int precision = -1;
        if (*at == L'.') {
            ++at;
            if (*at == L'*') {
                precision = va_arg(args, int);
                if (precision < 0) precision = -1;  // as if none was given
                ++at;
            } else {
                // A dot without digits means precision 0. With digits the number is built up from
                // the left: ".12" gives 1, then 1 * 10 + 2 = 12.
                precision = 0;
                while (*at >= L'0' && *at <= L'9') precision = precision * 10 + (*at++ - L'0');
            }
        }
        // Size prefixes: h and hh narrow, l and w wide, ll and I64 64 bits.
        int narrow = -1;  // string width: 1 narrow, 0 wide, -1 by conversion
        bool wide64 = false;
        if (at[0] == L'h') {
            narrow = 1;
            at += at[1] == L'h' ? 2 : 1;
        } else if (at[0] == L'l' && at[1] == L'l') {
            wide64 = true;
            at += 2;
        } else if (at[0] == L'l' || at[0] == L'w') {
            narrow = 0;
            ++at;
        } else if (at[0] == L'I' && at[1] == L'6' && at[2] == L'4') {
            // The three characters are compared in order, so a format that ends early stops the
            // test at its NUL.
            wide64 = true;
            at += 3;
        } else if (at[0] == L'I' && at[1] == L'3' && at[2] == L'2') {
            // A 32-bit integer is passed as an int, so wide64 stays false.
            at += 3;
        } else if (at[0] == L'I' || at[0] == L'L') {
            ++at;
        }
        switch (*at) {
            case L'd':
            case L'i':
            case L'o':
            case L'u':
            case L'x':
            case L'X':
                // The size taken must be the size passed. On 32-bit x86 a 64-bit value fills two
                // argument slots, and taking one would make the next "%s" check half a number as a
                // pointer.
                if (wide64) {
                    va_arg(args, long long);
                } else {
                    va_arg(args, int);
                }
                break;
            case L'c':
            // Characters are promoted to int when passed through an ellipsis, and float is
            // promoted to double in the same way, hence the types taken here and below.
            case L'C': va_arg(args, int); break;
            case L'e':
            case L'E':
            case L'f':
            case L'g':
            case L'G':
            case L'a':
            case L'A': va_arg(args, double); break;
            case L'p': va_arg(args, void*); break;
            case L's':
            case L'S': {
                // In a wide format "%s" is wide and "%S" narrow.
                if (narrow < 0) narrow = *at == L'S' ? 1 : 0;
                // Taken without a character type, as the pointer has the same size either way. The
                // width then decides how far the check reads: "%hs" and "%S" go byte by byte,
                // "%ls" and a plain "%s" by wide characters.
                const void* text = va_arg(args, const void*);
                ok = narrow ? IsReadableString(static_cast<const char*>(text), precision)
                            : IsReadableString(static_cast<const wchar_t*>(text), precision);
                break;
            }
            default: ok = false; break;  // "%n", an unknown conversion, or the end
        }
        if (*at == L'\0') break;
    }
    va_end(args);
    return ok;
}

}  // namespace

// Some starting values are markers. A text colour or disabled colour of 0 means not set, and
// ResolveTextColors replaces it; 0xFFFFFFFF as the second text or shadow colour means the same as
// the first. The vertical effect alignment 1 is the centre, to match DT_VCENTER.
CLabelUI::CLabelUI()
    : m_dwTextColor(0),
      m_dwTextColorState(0),
      m_dwDisabledTextColor(0),
      m_iFont(-1),
      m_uTextStyle(DT_VCENTER),
      m_bShowHtml(false),
      m_bMultiLine(false),
      m_bAutoHeight(false),
      m_bAutoWidth(false),
      m_nEffectHAlign(0),
      m_nEffectVAlign(1),
      m_TransShadow(60),
      m_TransShadow1(60),
      m_TransText(168),
      m_TransText1(168),
      m_TransStroke(255),
      m_GradientLength(0),
      m_GradientAngle(0),
      m_EnabledEffect(false),
      m_EnabledStroke(false),
      m_EnabledShadow(false),
      m_dwTextColor1(0xFFFFFFFF),
      m_dwTextShadowColorA(0xFF000000),
      m_dwTextShadowColorB(0xFFFFFFFF),
      m_dwStrokeColor(0),
      m_ShadowOffset(0, 0, 0, 0),
      m_TextRenderingHintAntiAlias(0) {
    m_rcTextPadding.left = m_rcTextPadding.top = m_rcTextPadding.right = m_rcTextPadding.bottom = 0;
}

CLabelUI::~CLabelUI() {}

LPCTSTR CLabelUI::GetClass() const {
    return L"LabelUI";
}

// Both names give the address of the CLabelUI part. Other names end here with NULL; the base class
// is not asked.
LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName == NULL) return NULL;
    if (attr::Is(pstrName, L"Label") || attr::Is(pstrName, L"Control"))
        return static_cast<CLabelUI*>(this);
    return NULL;
}

void CLabelUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                          IDialogBuilderCallback* pCallback) {
    CControlUI::SetManager(pManager, pParent, bInit, pCallback);
}

// Returns the string that the current mode draws, so GetTextWidth measures the right one too.
CDuiString CLabelUI::GetText() const {
    return m_EnabledEffect ? m_TextValue : m_sText;
}

// Stores into the string of the current mode only. In effect mode it ends there, without the base
// class's SetText and without the auto width. Whatever is thrown inside leaves as a string
// literal, so a caller has to catch const char* rather than the first exception's type.
void CLabelUI::SetText(LPCTSTR pstrText) {
    try {
        if (m_EnabledEffect) {
            m_TextValue = pstrText;
            return;
        }
        CControlUI::SetText(pstrText == NULL ? L"" : pstrText);
        // Comes after the text is stored, because GetTextWidth reads it back. A text 80 pixels
        // wide asks for 100; without a manager or a paint DC the measured width is 0 and 20 is
        // asked for.
        if (m_bAutoWidth) SetFixedWidth(GetTextWidth() + 20);
    } catch (...) {
        throw "CLabelUI::SetText";
    }
}

void CLabelUI::SetText(int nText) {
    CDuiString sText;
    sText.Format(L"%d", nText);
    SetText(sText.GetData());
}

// Formats in two passes, one to count and one to write, and passes the result to SetText. The
// label keeps its text when the format is NULL, when the check refuses the arguments, when
// counting fails or when there is no memory.
void CLabelUI::SetFormatText(LPCTSTR pstrFormat, ...) {
    if (pstrFormat == NULL) return;
    va_list args;
    va_start(args, pstrFormat);
    // A bad argument ends the call silently, as a fault caught while
    // formatting does.
    if (FormatReadsOnlyItsArguments(pstrFormat, args)) {
#ifdef _MSC_VER
        __try {
#endif
            va_list count;
            // Counting uses up its list, so it works on a copy and leaves args for the writing
            // pass.
            va_copy(count, args);
            const int nLength = _vscwprintf(pstrFormat, count);
            va_end(count);
            // Counting gives -1 on an error, and then nothing is allocated. For "%d%%" with 50 it
            // gives 3: the buffer has 5 characters, the write may use 4, and the NUL is put at
            // index 3.
            wchar_t* pstrText = nLength >= 0 ? new (std::nothrow) wchar_t[nLength + 2] : NULL;
            if (pstrText != NULL) {
                _vsnwprintf(pstrText, nLength + 1, pstrFormat, args);
                pstrText[nLength] = L'\0';
                SetText(pstrText);
                delete[] pstrText;
            }
#ifdef _MSC_VER
        } __except (EXCEPTION_EXECUTE_HANDLER) {
        }
#endif
    }
    va_end(args);
}

// Measures the current text as one line in the label's font, without the text padding. Gives 0 as
// long as there is no manager or no paint DC.
int CLabelUI::GetTextWidth() {
    if (m_pManager == NULL) return 0;
    HDC hDC = m_pManager->GetPaintDC();
    if (hDC == NULL) return 0;
    const CDuiString sText = GetText();
    // The DC comes from the manager and is used beyond this call, so its former font is selected
    // again after measuring.
    HGDIOBJ hOldFont = ::SelectObject(hDC, m_pManager->GetFont(m_iFont));
    SIZE sz = {0, 0};
    ::GetTextExtentPoint32W(hDC, sText, sText.GetLength(), &sz);
    ::SelectObject(hDC, hOldFont);
    return sz.cx;
}

// Replaces all the DT_ flags at once. PaintText still sets or clears DT_SINGLELINE by
// m_bMultiLine, whatever is passed here.
void CLabelUI::SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    Invalidate();
}

// A colour of 0 counts as not set and becomes the manager's default at the next PaintText; opaque
// black has to be given as 0xFF000000.
void CLabelUI::SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
    m_dwDisabledTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetFont(int index) {
    m_iFont = index;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}

void CLabelUI::SetShowHtml(bool bShowHtml) {
    if (m_bShowHtml == bShowHtml) return;
    m_bShowHtml = bShowHtml;
    Invalidate();
}

// Turns a distance and an angle in degrees into a shift by quadrant: the angle picks only the
// signs, and both axes move by the full distance. With offset 3, angle 45 gives (-3, -3), angle
// 120 gives (3, -3) and angle -45 gives (-3, 3). An angle outside -180 to 180 leaves the old
// shift.
void CLabelUI::SetShadowOffset(int nOffset, int nAngle) {
    if (nAngle < -180 || nAngle > 180) return;
    // The shifts are added to the text rectangle, which already stands at the
    // item's position, so they are kept as shifts alone.
    int nVert = 0;
    if (nAngle >= 0) {
        nVert = -nOffset;
    } else if (nAngle > -180) {
        // Only -180 itself gets past both tests and keeps a vertical shift of 0.
        nVert = nOffset;
    }
    int nHorz = 0;
    if (nAngle >= -89 && nAngle <= 90) {
        nHorz = -nOffset;
    } else if (nAngle != -90) {
        // Straight down, at -90, there is no sideways shift: offset 3 gives (0, 3).
        nHorz = nOffset;
    }
    m_ShadowOffset.X = static_cast<Gdiplus::REAL>(nHorz);
    m_ShadowOffset.Y = static_cast<Gdiplus::REAL>(nVert);
}

// 0 to 5 are the values of GDI+'s TextRenderingHint, and PaintEffectText casts the number without
// a check of its own. Others become 0, the system default.
void CLabelUI::SetTextRenderingHintAntiAlias(int nHint) {
    m_TextRenderingHintAntiAlias = (nHint < 0 || nHint > 5) ? 0 : nHint;
}

void CLabelUI::SetLanStr(LPCTSTR pstrKey) {
    m_sLanStr = pstrKey;
    LoadLan();
}

// Looks the key up and sets the text found. An unknown key leaves the text as it is, and without a
// manager or a language instance the key is just kept, so that a later call can do the lookup.
void CLabelUI::LoadLan() {
    if (m_sLanStr.IsEmpty()) return;
    // The control's name replaces "auto" for good, even if the lookup cannot happen yet, so the
    // name has to be set before this runs.
    if (m_sLanStr == L"auto") m_sLanStr = GetName();
    ILanguageUI* pLan = CPaintManagerUI::GetLanInstance();
    if (m_pManager == NULL || pLan == NULL) return;
    CDuiString sText;
    if (pLan->GetLanString(m_sLanStr, sText)) SetText(sText.GetData());
}

// Focus changes only set the flag; they are not passed on to the base class and cause no repaint
// here.
void CLabelUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        return;
    }
    CControlUI::DoEvent(event);
}

// Without a fixed height the label is as high as one line of its font plus 4 pixels: a tmHeight of
// 16 gives 20. The width is the fixed one, which may be 0, and the available size is not used.
SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    if (m_cxyFixed.cy != 0 || m_pManager == NULL) return CControlUI::EstimateSize(szAvailable);
    SIZE sz = {m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 4};
    return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    // The value may name several alignments, and they are applied in the order of these tests, not
    // in the order written. With "right,vcenter", "right" first clears DT_VCENTER and
    // DT_SINGLELINE, then "vcenter" sets them again. Each case also stores 0, 1 or 2 for
    // PaintEffectText, which does not look at the DT_ flags.
    if (attr::Is(pstrName, L"align")) {
        if (wcsstr(pstrValue, L"left") != NULL) {
            // DT_LEFT is 0, so left alignment is the absence of the other flags; the same holds
            // for DT_TOP below.
            m_uTextStyle &= ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
            m_nEffectHAlign = 0;
        }
        if (wcsstr(pstrValue, L"hcenter") != NULL) {
            m_uTextStyle &= ~DT_RIGHT;
            m_uTextStyle |= DT_CENTER;
            m_nEffectHAlign = 1;
        }
        if (wcsstr(pstrValue, L"right") != NULL) {
            m_uTextStyle &= ~(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            m_uTextStyle |= DT_RIGHT;
            m_nEffectHAlign = 2;
        }
        if (wcsstr(pstrValue, L"top") != NULL) {
            m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
            m_uTextStyle |= DT_SINGLELINE;
            m_nEffectVAlign = 0;
        }
        if (wcsstr(pstrValue, L"vcenter") != NULL) {
            m_uTextStyle &= ~DT_BOTTOM;
            m_uTextStyle |= DT_VCENTER | DT_SINGLELINE;
            m_nEffectVAlign = 1;
        }
        if (wcsstr(pstrValue, L"bottom") != NULL) {
            m_uTextStyle &= ~DT_VCENTER;
            m_uTextStyle |= DT_BOTTOM | DT_SINGLELINE;
            m_nEffectVAlign = 2;
        }
    } else if (attr::Is(pstrName, L"endellipsis")) {
        if (attr::ParseBool(pstrValue)) {
            m_uTextStyle |= DT_END_ELLIPSIS;
        } else {
            m_uTextStyle &= ~DT_END_ELLIPSIS;
        }
    } else if (attr::Is(pstrName, L"font")) {
        SetFont(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"textcolor")) {
        SetTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"textcolorstate")) {
        SetTextColorState(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"disabledtextcolor")) {
        SetDisabledTextColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"textpadding")) {
        SetTextPadding(attr::ParseRect(pstrValue));
    } else if (attr::Is(pstrName, L"multiline")) {
        // Can only be switched on here: a false value changes nothing, unlike with "endellipsis".
        // The same goes for "wordbreak", "autoheight" and "autowidth".
        if (attr::ParseBool(pstrValue)) m_bMultiLine = true;
    } else if (attr::Is(pstrName, L"wordbreak")) {
        // Wrapping needs "multiline" as well, because PaintText otherwise adds DT_SINGLELINE.
        if (attr::ParseBool(pstrValue)) m_uTextStyle |= DT_WORDBREAK;
    } else if (attr::Is(pstrName, L"autoheight")) {
        if (attr::ParseBool(pstrValue)) m_bAutoHeight = true;
    } else if (attr::Is(pstrName, L"autowidth")) {
        if (attr::ParseBool(pstrValue)) m_bAutoWidth = true;
    } else if (attr::Is(pstrName, L"showhtml")) {
        SetShowHtml(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"enabledeffect")) {
        SetEnabledEffect(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"rhaa")) {
        SetTextRenderingHintAntiAlias(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"transshadow")) {
        SetTransShadow(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"transtext")) {
        SetTransText(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"transshadow1")) {
        SetTransShadow1(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"transtext1")) {
        SetTransText1(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"gradientangle")) {
        SetGradientAngle(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"enabledstroke")) {
        SetEnabledStroke(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"enabledshadow")) {
        SetEnabledShadow(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"transstroke")) {
        SetTransStroke(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"gradientlength")) {
        SetGradientLength(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"shadowoffset")) {
        int v[2];
        attr::ParseIntList(pstrValue, v, 2);
        // The distance comes first and the angle second: 4 and 45 give a shift of (-4, -4).
        SetShadowOffset(v[0], v[1]);
    } else if (attr::Is(pstrName, L"textcolor1")) {
        SetTextColor1(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"textshadowcolora")) {
        SetTextShadowColorA(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"textshadowcolorb")) {
        SetTextShadowColorB(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"strokecolor")) {
        SetStrokeColor(attr::ParseColor(pstrValue));
    } else if (attr::Is(pstrName, L"lanstr")) {
        // The lookup runs at once, so with "auto" the name must have been applied before this
        // attribute.
        SetLanStr(pstrValue);
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

// Writes the defaults into the label's own members. A default that the manager changes later
// therefore does not reach a label that has already been painted.
void CLabelUI::ResolveTextColors() {
    if (m_pManager == NULL) return;
    if (m_dwTextColor == 0) m_dwTextColor = m_pManager->GetDefaultFontColor();
    if (m_dwDisabledTextColor == 0) m_dwDisabledTextColor = m_pManager->GetDefaultDisabledColor();
}

void CLabelUI::PaintText(HDC hDC) {
    if (m_pManager == NULL) return;
    // Has to come before the effect branch as well, which reads m_dwTextColor directly.
    ResolveTextColors();
    RECT rc = InsetBy(m_rcItem, m_rcTextPadding);
    if (m_EnabledEffect) {
        PaintEffectText(hDC, rc);
        return;
    }
    // Checked only after the effect branch, since that draws m_TextValue and m_sText may be empty
    // then.
    if (m_sText.IsEmpty()) return;
    UINT uStyle = m_uTextStyle;
    // m_bMultiLine has the last word on DT_SINGLELINE, whatever SetTextStyle or "align" left in
    // the style. GDI centres vertically only with that flag, so the default DT_VCENTER takes
    // effect here.
    if (m_bMultiLine) {
        uStyle &= ~DT_SINGLELINE;
    } else {
        uStyle |= DT_SINGLELINE;
    }
    const DWORD dwColor = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
    if (!m_bShowHtml) {
        // The width settles at the text's; the layout follows only when it
        // changed.
        if (IsEnabled() && m_bAutoWidth) SetFixedWidth(GetTextWidth());
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, dwColor, m_iFont, uStyle);
        return;
    }
    int nLinks = 0;
    // The height that the drawing returns is what auto height works with, so the label can adapt
    // only after it has been drawn once.
    const int nHeight = CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, dwColor, NULL,
                                                    NULL, nLinks, uStyle);
    if (!m_bMultiLine || !m_bAutoHeight) return;
    const int cyItem = m_rcItem.bottom - m_rcItem.top;
    // A label that already has the text's height is left alone, so repeated painting settles.
    if (nHeight == cyItem) return;
    // The minimum height is the floor. With a minimum of 20 and an item 36 high, a text of 54 sets
    // 54 and a text of 12 sets 20. At the next paint the item is 20 high, neither test holds, and
    // nothing more changes.
    if (nHeight > GetMinHeight()) {
        SetFixedHeight(nHeight);
    } else if (cyItem > GetMinHeight()) {
        SetFixedHeight(GetMinHeight());
    }
}

namespace {

// The opacity comes from nAlpha alone, held within 0 to 255, and the colour's own top byte is
// dropped: 0x80FF0000 with 168 gives red at alpha 168, and 300 counts as 255.
Gdiplus::Color EffectColor(DWORD dwColor, int nAlpha) {
    const BYTE alpha = static_cast<BYTE>(nAlpha < 0 ? 0 : (nAlpha > 255 ? 255 : nAlpha));
    return Gdiplus::Color(alpha, (dwColor >> 16) & 0xFF, (dwColor >> 8) & 0xFF, dwColor & 0xFF);
}

}  // namespace

// Relies on PaintText for a manager that is not NULL and for resolved colours. The disabled colour
// plays no part here.
void CLabelUI::PaintEffectText(HDC hDC, const RECT& rc) {
    if (m_TextValue.IsEmpty()) return;
    LOGFONTW lf = {};
    HFONT hFont = m_pManager->GetFont(m_iFont);
    // The GDI+ font is built from the LOGFONTW, so without a complete one nothing is drawn.
    if (hFont == NULL || ::GetObjectW(hFont, sizeof(lf), &lf) != sizeof(lf)) return;
    Gdiplus::Font font(hDC, &lf);
    Gdiplus::Graphics graphics(hDC);
    graphics.SetTextRenderingHint(
        static_cast<Gdiplus::TextRenderingHint>(m_TextRenderingHintAntiAlias));
    Gdiplus::StringFormat format;
    // The stored 0, 1 and 2 are GDI+'s near, centre and far alignments.
    format.SetAlignment(static_cast<Gdiplus::StringAlignment>(m_nEffectHAlign));
    format.SetLineAlignment(static_cast<Gdiplus::StringAlignment>(m_nEffectVAlign));

    const Gdiplus::RectF rcText(static_cast<Gdiplus::REAL>(rc.left),
                                static_cast<Gdiplus::REAL>(rc.top),
                                static_cast<Gdiplus::REAL>(rc.right - rc.left),
                                static_cast<Gdiplus::REAL>(rc.bottom - rc.top));
    const Gdiplus::RectF rcShadow(rcText.X + m_ShadowOffset.X, rcText.Y + m_ShadowOffset.Y,
                                  rcText.Width, rcText.Height);
    // A gradient length of 0 stands for the height of the text rectangle.
    const int nLength = m_GradientLength != 0 ? m_GradientLength : rc.bottom - rc.top;
    // The gradient runs from (m_GradientAngle, 0) to (0, nLength) in the DC's coordinates, not the
    // label's. Tiling repeats it across the window, so where it starts within the text depends on
    // the label's position.
    const Gdiplus::PointF ptStart(static_cast<Gdiplus::REAL>(m_GradientAngle), 0);
    const Gdiplus::PointF ptEnd(0, static_cast<Gdiplus::REAL>(nLength));
    // An unset second colour repeats the first, yet the text can still fade, as each end has its
    // own opacity.
    const DWORD dwText1 = m_dwTextColor1 == 0xFFFFFFFF ? m_dwTextColor : m_dwTextColor1;
    Gdiplus::LinearGradientBrush textBrush(ptStart, ptEnd, EffectColor(m_dwTextColor, m_TransText),
                                           EffectColor(dwText1, m_TransText1));
    textBrush.SetWrapMode(Gdiplus::WrapModeTile);
    const DWORD dwShadowB =
        m_dwTextShadowColorB == 0xFFFFFFFF ? m_dwTextShadowColorA : m_dwTextShadowColorB;
    Gdiplus::LinearGradientBrush shadowBrush(ptStart, ptEnd,
                                             EffectColor(m_dwTextShadowColorA, m_TransShadow),
                                             EffectColor(dwShadowB, m_TransShadow1));
    shadowBrush.SetWrapMode(Gdiplus::WrapModeTile);

    const wchar_t* pstrText = m_TextValue.GetData();
    const int nChars = m_TextValue.GetLength();
    if (m_EnabledStroke && m_dwStrokeColor != 0) {
        // Both ends of this brush have the same colour and opacity, so the stroke is even and the
        // end point does not show.
        const Gdiplus::PointF ptStrokeEnd(0, static_cast<Gdiplus::REAL>(rc.bottom - rc.top + 2));
        Gdiplus::LinearGradientBrush strokeBrush(ptStart, ptStrokeEnd,
                                                 EffectColor(m_dwStrokeColor, m_TransStroke),
                                                 EffectColor(m_dwStrokeColor, m_TransStroke));
        // The outline is the text drawn four times, one pixel to the left, right, up and down. It
        // has to come before the text, which covers all but the rim.
        const Gdiplus::PointF aShifts[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const Gdiplus::PointF& shift : aShifts) {
            const Gdiplus::RectF rcStroke(rcText.X + shift.X, rcText.Y + shift.Y, rcText.Width,
                                          rcText.Height);
            graphics.DrawString(pstrText, nChars, &font, rcStroke, &format, &strokeBrush);
        }
    }
    // Drawn after the stroke and before the text, so the shadow lies over the outline and under
    // the letters.
    if (m_EnabledShadow && (m_dwTextShadowColorA != 0 || m_dwTextShadowColorB != 0)) {
        graphics.DrawString(pstrText, nChars, &font, rcShadow, &format, &shadowBrush);
    }
    graphics.DrawString(pstrText, nChars, &font, rcText, &format, &textBrush);
}

}  // namespace DuiLib
