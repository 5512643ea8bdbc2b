// Text drawing of the render engine: plain text (GDI, or GDI+ in layered
// windows) and the toolkit's HTML-like text.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "duilib/LayeredPaint.h"
#include "duilib/UIControl.h"
#include "duilib/UIDrawCache.h"
#include "duilib/UIRender.h"
#include "duilib/UITextHost.h"

namespace DuiLib {

namespace {

// One text as mode 1 draws it with GDI+, at any position: the font from a
// LOGFONT (the DC's own font without one), alpha 254 whatever the colour's
// own, and the string format that the DT_ style asks for.
struct GdiplusText {
    LPCTSTR pstrText;
    const LOGFONTW* pLogFont;
    DWORD dwColor;
    UINT uStyle;
    int width;
    int height;

    void Format(Gdiplus::StringFormat& format) const {
        if ((uStyle & DT_END_ELLIPSIS) != 0)
            format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
        INT nFlags = 0;
        if ((uStyle & DT_NOCLIP) != 0) nFlags |= Gdiplus::StringFormatFlagsNoClip;
        if ((uStyle & DT_SINGLELINE) != 0) nFlags |= Gdiplus::StringFormatFlagsNoWrap;
        format.SetFormatFlags(nFlags);
        if ((uStyle & DT_CENTER) != 0) {
            format.SetAlignment(Gdiplus::StringAlignmentCenter);
        } else if ((uStyle & DT_RIGHT) != 0) {
            format.SetAlignment(Gdiplus::StringAlignmentFar);
        } else {
            format.SetAlignment(Gdiplus::StringAlignmentNear);
        }
        if ((uStyle & DT_VCENTER) != 0) {
            format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        } else if ((uStyle & DT_BOTTOM) != 0) {
            format.SetLineAlignment(Gdiplus::StringAlignmentFar);
        } else {
            format.SetLineAlignment(Gdiplus::StringAlignmentNear);
        }
    }

    // GDI+ allocates through its own operator new, which gives NULL on
    // failure.
    Gdiplus::Font* MakeFont(HDC hDC) const {
        return pLogFont != NULL ? new Gdiplus::Font(hDC, pLogFont) : new Gdiplus::Font(hDC);
    }

    Gdiplus::RectF Layout(int x, int y) const {
        return Gdiplus::RectF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y),
                              static_cast<Gdiplus::REAL>(width),
                              static_cast<Gdiplus::REAL>(height));
    }

    void Draw(HDC hDC, int x, int y) const {
        Gdiplus::Graphics graphics(hDC);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        std::unique_ptr<Gdiplus::Font> font(MakeFont(hDC));
        if (font == NULL) return;
        Gdiplus::SolidBrush brush(
            Gdiplus::Color(0xFE, (dwColor >> 16) & 0xFF, (dwColor >> 8) & 0xFF, dwColor & 0xFF));
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        Format(format);
        graphics.DrawString(pstrText, -1, font.get(), Layout(x, y), &format, &brush);
    }

    Gdiplus::RectF Measure(HDC hDC, int x, int y) const {
        Gdiplus::Graphics graphics(hDC);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::RectF bounds(0, 0, 0, 0);
        std::unique_ptr<Gdiplus::Font> font(MakeFont(hDC));
        if (font == NULL) return bounds;
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        Format(format);
        graphics.MeasureString(pstrText, -1, font.get(), Layout(x, y), &format, &bounds);
        return bounds;
    }
};

}  // namespace

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                             DWORD dwTextColor, int iFont, UINT uStyle) {
    if (pstrText == NULL || pManager == NULL || hDC == NULL) return;
    if (!pManager->IsBackgroundTransparent()) {
        ::SetBkMode(hDC, TRANSPARENT);
        ::SetTextColor(hDC, ArgbToGdi(dwTextColor));
        HGDIOBJ hOldFont = ::SelectObject(hDC, pManager->GetFont(iFont));
        ::DrawTextW(hDC, pstrText, -1, &rc, uStyle | DT_NOPREFIX);
        ::SelectObject(hDC, hOldFont);
        return;
    }

    // Mode 1: GDI would leave the alpha of the text at 0; GDI+ writes it.
    LOGFONTW lf = {};
    HFONT hFont = pManager->GetFont(iFont);
    const bool bLogFont = hFont != NULL && ::GetObjectW(hFont, sizeof(lf), &lf) == sizeof(lf);
    GdiplusText text = {pstrText, bLogFont ? &lf : NULL, dwTextColor,
                        uStyle,   rc.right - rc.left,    rc.bottom - rc.top};
    if ((uStyle & DT_CALCRECT) != 0) {
        const Gdiplus::RectF bounds = text.Measure(hDC, rc.left, rc.top);
        rc.bottom = rc.top + static_cast<int>(bounds.Height) + 1;
        rc.right = rc.left + static_cast<int>(bounds.Width) + 1;
        return;
    }
    // An unchanged text is blended again from the pixels GDI+ drew for it.
    // The key is everything the drawing depends on but its position. A
    // text in the DC's own font has no key, and one that may be drawn past
    // its rectangle does not fit the kept pixels: both are drawn each time.
    if (!bLogFont || (uStyle & DT_NOCLIP) != 0) {
        text.Draw(hDC, rc.left, rc.top);
        return;
    }
    std::wstring key;
    const size_t nLength = wcslen(pstrText);
    CDrawCache::AddKey(key, &nLength, sizeof(nLength));
    key.append(pstrText, nLength);
    CDrawCache::AddKey(key, &lf, sizeof(lf));
    const DWORD adKey[] = {dwTextColor & 0x00FFFFFF, uStyle, static_cast<DWORD>(text.width),
                           static_cast<DWORD>(text.height)};
    CDrawCache::AddKey(key, adKey, sizeof(adKey));
    auto draw = [&text](HDC hDrawDC, int x, int y) { text.Draw(hDrawDC, x, y); };
    CDrawCache::Draw(CDrawCache::kText, key, hDC, rc, NULL, draw);
}

SIZE CRenderEngine::GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont,
                                UINT /*uStyle*/) {
    SIZE size = {0, 0};
    if (hDC == NULL || pManager == NULL || pstrText == NULL) return size;
    HGDIOBJ hOldFont = ::SelectObject(hDC, pManager->GetFont(iFont));
    ::GetTextExtentPoint32W(hDC, pstrText, static_cast<int>(wcslen(pstrText)), &size);
    ::SelectObject(hDC, hOldFont);
    return size;
}

int CRenderEngine::DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                                DWORD dwTextColor, RECT* pLinks, CDuiString* sLinks,
                                int& nLinkRects, UINT uStyle) {
    if (pManager == NULL) {
        nLinkRects = 0;
        return 0;
    }
    if (!pManager->IsBackgroundTransparent() || (uStyle & DT_CALCRECT) != 0) {
        return InternalDrawHtmlText(hDC, pManager, rc, pstrText, dwTextColor, pLinks, sLinks,
                                    nLinkRects, uStyle);
    }
    // Mode 1: GDI text through the round trip; no links are kept, since
    // they would be in the scratch bitmap's coordinates.
    nLinkRects = 0;
    int nHeight = 0;
    auto draw = [&](HDC hMemDC, const RECT& rcLocal) {
        RECT rcText = rcLocal;
        int nNoLinks = 0;
        nHeight = InternalDrawHtmlText(hMemDC, pManager, rcText, pstrText, dwTextColor, NULL, NULL,
                                       nNoLinks, uStyle);
    };
    DrawThroughGdiRoundTrip(hDC, rc, draw);
    return nHeight;
}

// ---------------------------------------------------------------------------
// The HTML engine

namespace {

// A font of the text: a paint-manager font with bold, italic and underline
// possibly added. Fonts made here live for one drawing.
class CHtmlFonts {
public:
    explicit CHtmlFonts(CPaintManagerUI* pManager) : m_pManager(pManager) {}
    ~CHtmlFonts() {
        for (const Entry& e : m_entries) {
            if (e.bOwned) ::DeleteObject(e.hFont);
        }
    }
    // Index into the table of fonts used so far.
    int Get(HDC hDC, int iBase, bool bBold, bool bItalic, bool bUnderline) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& e = m_entries[i];
            if (e.iBase == iBase && e.bBold == bBold && e.bItalic == bItalic &&
                e.bUnderline == bUnderline)
                return static_cast<int>(i);
        }
        Entry e = {iBase, bBold, bItalic, bUnderline, m_pManager->GetFont(iBase), false, {}};
        if (bBold || bItalic || bUnderline) {
            LOGFONTW lf = {};
            if (::GetObjectW(e.hFont, sizeof(lf), &lf) == sizeof(lf)) {
                if (bBold) lf.lfWeight = FW_BOLD;
                if (bItalic) lf.lfItalic = TRUE;
                if (bUnderline) lf.lfUnderline = TRUE;
                HFONT hMade = ::CreateFontIndirectW(&lf);
                if (hMade != NULL) {
                    e.hFont = hMade;
                    e.bOwned = true;
                }
            }
        }
        HGDIOBJ hOld = ::SelectObject(hDC, e.hFont);
        ::GetTextMetricsW(hDC, &e.tm);
        ::SelectObject(hDC, hOld);
        m_entries.push_back(e);
        return static_cast<int>(m_entries.size() - 1);
    }
    HFONT Font(int i) const { return m_entries[i].hFont; }
    const TEXTMETRICW& Metrics(int i) const { return m_entries[i].tm; }

private:
    struct Entry {
        int iBase;
        bool bBold;
        bool bItalic;
        bool bUnderline;
        HFONT hFont;
        bool bOwned;
        TEXTMETRICW tm;
    };
    CPaintManagerUI* m_pManager;
    std::vector<Entry> m_entries;
};

// A piece of laid-out text: a run of one style, or blank pixels.
struct HtmlPiece {
    std::wstring sText;
    int iFont = 0;
    DWORD dwColor = 0;
    int iLink = -1;  // index into the links of the text
    bool bSelected = false;
    int cxBlank = 0;  // for blank pieces
    int x = 0;
    int cx = 0;
};

struct HtmlLine {
    std::vector<HtmlPiece> pieces;
    int cx = 0;
    int cy = 0;
    int nAscent = 0;
};

// The style in force while the text is read; closing tags restore what
// the matching opening tag changed.
struct HtmlStyle {
    std::vector<int> aFonts;
    std::vector<DWORD> aColors;
    std::vector<int> aLinks;
    int nBold = 0;
    int nItalic = 0;
    int nUnderline = 0;
    int nSelected = 0;
};

class CHtmlLayout {
public:
    CHtmlLayout(HDC hDC, CHtmlFonts& fonts, int cxLimit, bool bWordBreak)
        : m_hDC(hDC), m_fonts(fonts), m_cxLimit(cxLimit), m_bWordBreak(bWordBreak) {
        m_lines.emplace_back();
    }

    void AddText(const std::wstring& sText, int iFont, DWORD dwColor, int iLink, bool bSelected) {
        std::wstring sRest = sText;
        while (!sRest.empty()) {
            HGDIOBJ hOld = ::SelectObject(m_hDC, m_fonts.Font(iFont));
            const int cxRoom = m_cxLimit > 0 ? m_cxLimit - m_lines.back().cx : 0x7FFFFFFF;
            int nFit = static_cast<int>(sRest.size());
            SIZE sz = {0, 0};
            if (m_cxLimit > 0) {
                ::GetTextExtentExPointW(m_hDC, sRest.c_str(), static_cast<int>(sRest.size()),
                                        cxRoom < 0 ? 0 : cxRoom, &nFit, NULL, &sz);
            }
            if (nFit < static_cast<int>(sRest.size()) && m_bWordBreak && nFit > 0) {
                // Back to the last blank that fits, when there is one; a
                // blank just past the fit breaks there.
                const size_t nBlank = sRest.find_last_of(L' ', nFit);
                if (nBlank != std::wstring::npos && nBlank > 0 && static_cast<int>(nBlank) < nFit) {
                    nFit = static_cast<int>(nBlank) + 1;
                }
            }
            if (nFit == 0) {
                // Nothing fits: a fresh line takes at least one character.
                if (m_lines.back().pieces.empty()) {
                    nFit = 1;
                } else {
                    ::SelectObject(m_hDC, hOld);
                    NewLine(iFont);
                    continue;
                }
            }
            HtmlPiece piece;
            piece.sText = sRest.substr(0, nFit);
            piece.iFont = iFont;
            piece.dwColor = dwColor;
            piece.iLink = iLink;
            piece.bSelected = bSelected;
            ::GetTextExtentPoint32W(m_hDC, piece.sText.c_str(),
                                    static_cast<int>(piece.sText.size()), &sz);
            ::SelectObject(m_hDC, hOld);
            piece.cx = sz.cx;
            Place(piece, m_fonts.Metrics(iFont));
            sRest.erase(0, nFit);
            if (!sRest.empty()) {
                NewLine(iFont);
                if (m_bWordBreak) sRest.erase(0, sRest.find_first_not_of(L' '));
            }
        }
    }

    void AddBlank(int cx, int iFont) {
        if (cx <= 0) return;
        HtmlPiece piece;
        piece.cxBlank = cx;
        piece.cx = cx;
        piece.iFont = iFont;
        if (m_cxLimit > 0 && m_lines.back().cx + cx > m_cxLimit && !m_lines.back().pieces.empty())
            NewLine(iFont);
        Place(piece, m_fonts.Metrics(iFont));
    }

    void NewLine(int iFont) {
        HtmlLine& line = m_lines.back();
        if (line.cy == 0) {
            // An empty line is as high as the font in force.
            line.cy = m_fonts.Metrics(iFont).tmHeight;
            line.nAscent = m_fonts.Metrics(iFont).tmAscent;
        }
        m_lines.emplace_back();
    }

    // Closes the last line; an empty last line takes no height.
    std::vector<HtmlLine>& Finish() {
        if (m_lines.size() > 1 && m_lines.back().pieces.empty()) m_lines.pop_back();
        return m_lines;
    }

private:
    void Place(HtmlPiece& piece, const TEXTMETRICW& tm) {
        HtmlLine& line = m_lines.back();
        piece.x = line.cx;
        line.cx += piece.cx;
        if (tm.tmHeight > line.cy) line.cy = tm.tmHeight;
        if (tm.tmAscent > line.nAscent) line.nAscent = tm.tmAscent;
        line.pieces.push_back(piece);
    }

    HDC m_hDC;
    CHtmlFonts& m_fonts;
    int m_cxLimit;
    bool m_bWordBreak;
    std::vector<HtmlLine> m_lines;
};

inline bool IsTagOpen(wchar_t ch) {
    return ch == L'<' || ch == L'{';
}

inline wchar_t TagClose(wchar_t ch) {
    return ch == L'<' ? L'>' : L'}';
}

// An opening tag counts up, a closing one down, never below zero.
void CountTag(int& nDepth, bool bClosing) {
    nDepth += bClosing ? (nDepth > 0 ? -1 : 0) : 1;
}

// An opening tag pushes its value; a closing one takes it back, the text's
// own value at the bottom staying.
template <typename T>
void StackTag(std::vector<T>& aValues, bool bClosing, T value) {
    if (!bClosing) {
        aValues.push_back(value);
    } else if (aValues.size() > 1) {
        aValues.pop_back();
    }
}

// Reads the text's tags and runs into the layout, keeping the style in force
// and the link targets in the order the links open.
class CHtmlReader {
public:
    CHtmlReader(HDC hDC, CPaintManagerUI* pManager, CHtmlFonts& fonts, CHtmlLayout& layout,
                DWORD dwTextColor, bool bSingleLine)
        : m_hDC(hDC),
          m_pManager(pManager),
          m_fonts(fonts),
          m_layout(layout),
          m_bSingleLine(bSingleLine) {
        m_style.aFonts.push_back(-1);
        m_style.aColors.push_back(dwTextColor);
    }

    void Read(LPCTSTR pstrText) {
        for (LPCTSTR p = pstrText; *p != L'\0';) {
            if (IsTagOpen(*p)) {
                LPCTSTR pEnd = wcschr(p + 1, TagClose(*p));
                if (pEnd == NULL) {
                    m_sRun += *p++;
                    continue;
                }
                Flush();
                p = ReadTag(std::wstring(p + 1, pEnd), pEnd + 1);
                continue;
            }
            if (*p == L'\r') {
                ++p;
                continue;
            }
            if (*p == L'\n') {
                Flush();
                if (!m_bSingleLine) m_layout.NewLine(Font());
                ++p;
                continue;
            }
            m_sRun += *p++;
        }
        Flush();
    }

    const std::vector<CDuiString>& Targets() const { return m_aTargets; }

private:
    int Font() {
        return m_fonts.Get(m_hDC, m_style.aFonts.back(), m_style.nBold > 0, m_style.nItalic > 0,
                           m_style.nUnderline > 0);
    }

    void Flush() {
        if (m_sRun.empty()) return;
        const int iLink = m_style.aLinks.empty() ? -1 : m_style.aLinks.back();
        const DWORD dwColor =
            iLink >= 0 ? m_pManager->GetDefaultLinkFontColor() : m_style.aColors.back();
        m_layout.AddText(m_sRun, Font(), dwColor, iLink, m_style.nSelected > 0);
        m_sRun.clear();
    }

    // Applies one tag (the text between its brackets); p is where the text
    // goes on after it, and the result is where reading resumes.
    LPCTSTR ReadTag(std::wstring sTag, LPCTSTR p) {
        const bool bClosing = !sTag.empty() && sTag[0] == L'/';
        if (bClosing) sTag.erase(0, 1);
        const size_t nNameEnd = sTag.find(L' ');
        const std::wstring sName = sTag.substr(0, nNameEnd);
        std::wstring sArg = nNameEnd == std::wstring::npos ? L"" : sTag.substr(nNameEnd + 1);
        while (!sArg.empty() && sArg[0] == L' ') sArg.erase(0, 1);
        if (sName == L"b") {
            CountTag(m_style.nBold, bClosing);
        } else if (sName == L"i") {
            CountTag(m_style.nItalic, bClosing);
        } else if (sName == L"u") {
            CountTag(m_style.nUnderline, bClosing);
        } else if (sName == L"s") {
            CountTag(m_style.nSelected, bClosing);
        } else if (sName == L"c") {
            StackTag(m_style.aColors, bClosing, bClosing ? 0 : attr::ParseColor(sArg.c_str()));
        } else if (sName == L"f") {
            StackTag(m_style.aFonts, bClosing, bClosing ? 0 : attr::ParseInt(sArg.c_str()));
        } else if (sName == L"a") {
            // Links may all close: outside them the text is no link.
            if (bClosing) {
                if (!m_style.aLinks.empty()) m_style.aLinks.pop_back();
            } else {
                m_style.aLinks.push_back(static_cast<int>(m_aTargets.size()));
                m_aTargets.push_back(CDuiString(sArg.c_str()));
            }
        } else if (sName == L"n") {
            if (!m_bSingleLine) m_layout.NewLine(Font());
        } else if (sName == L"p") {
            if (!m_bSingleLine && !bClosing) m_layout.NewLine(Font());
        } else if (sName == L"x") {
            if (!bClosing) m_layout.AddBlank(attr::ParseInt(sArg.c_str()), Font());
        } else if (sName == L"r" && !bClosing) {
            return ReadRaw(p);
        }
        return p;
    }

    // Raw text up to the closing tag, in either bracket.
    LPCTSTR ReadRaw(LPCTSTR p) {
        LPCTSTR pRawEnd = p;
        while (*pRawEnd != L'\0' && wcsncmp(pRawEnd, L"</r>", 4) != 0 &&
               wcsncmp(pRawEnd, L"{/r}", 4) != 0)
            ++pRawEnd;
        m_sRun.assign(p, pRawEnd);
        Flush();
        return *pRawEnd != L'\0' ? pRawEnd + 4 : pRawEnd;
    }

    HDC m_hDC;
    CPaintManagerUI* m_pManager;
    CHtmlFonts& m_fonts;
    CHtmlLayout& m_layout;
    bool m_bSingleLine;
    HtmlStyle m_style;
    std::vector<CDuiString> m_aTargets;
    std::wstring m_sRun;  // text read but not laid out yet
};

// Where a drawing keeps the rectangles and targets of its links.
struct HtmlLinkSink {
    RECT* pLinks;
    CDuiString* sLinks;
    int nRoom;
    int nCount;
};

// The top of the text: a single line may be centred or put at the bottom.
int HtmlTextTop(const RECT& rc, int cyText, UINT uStyle) {
    if ((uStyle & DT_SINGLELINE) == 0) return rc.top;
    const int cyRect = rc.bottom - rc.top;
    if ((uStyle & DT_VCENTER) != 0 && cyRect > cyText) return rc.top + (cyRect - cyText) / 2;
    if ((uStyle & DT_BOTTOM) != 0 && cyRect > cyText) return rc.bottom - cyText;
    return rc.top;
}

// Draws the laid-out lines from y downwards, clipped to rc, and keeps the
// links that fit the sink.
void DrawHtmlLines(HDC hDC, CPaintManagerUI* pManager, const RECT& rc, UINT uStyle, int y,
                   const std::vector<HtmlLine>& lines, const CHtmlFonts& fonts,
                   const std::vector<CDuiString>& aTargets, HtmlLinkSink& links) {
    const int cxRect = rc.right - rc.left;
    // Links light up under the mouse; the point is known only where the
    // links are kept.
    POINT ptMouse = {-1, -1};
    if (links.nRoom > 0 && pManager->GetPaintWindow() != NULL && ::GetCursorPos(&ptMouse))
        ::ScreenToClient(pManager->GetPaintWindow(), &ptMouse);

    ::SetBkMode(hDC, TRANSPARENT);
    HGDIOBJ hOldFont = ::SelectObject(hDC, ::GetStockObject(DEFAULT_GUI_FONT));
    for (const HtmlLine& line : lines) {
        if (y >= rc.bottom) break;
        int x = rc.left;
        if ((uStyle & DT_CENTER) != 0) {
            x += (cxRect - line.cx) / 2;
        } else if ((uStyle & DT_RIGHT) != 0) {
            x = rc.right - line.cx;
        }
        for (const HtmlPiece& piece : line.pieces) {
            const TEXTMETRICW& tm = fonts.Metrics(piece.iFont);
            const RECT rcPiece = {x + piece.x, y, x + piece.x + piece.cx, y + line.cy};
            if (piece.bSelected) {
                RECT rcSel;
                if (::IntersectRect(&rcSel, &rcPiece, &rc))
                    CRenderEngine::DrawColor(hDC, rcSel, pManager->GetDefaultSelectedBkColor());
            }
            if (piece.cxBlank > 0) continue;
            DWORD dwColor = piece.dwColor;
            if (piece.iLink >= 0 && links.nRoom > 0) {
                if (::PtInRect(&rcPiece, ptMouse))
                    dwColor = pManager->GetDefaultLinkHoverFontColor();
                if (links.nCount < links.nRoom) {
                    links.pLinks[links.nCount] = rcPiece;
                    const CDuiString& sTarget = aTargets[piece.iLink];
                    links.sLinks[links.nCount] =
                        sTarget.IsEmpty() ? CDuiString(piece.sText.c_str()) : sTarget;
                    ++links.nCount;
                }
            }
            ::SelectObject(hDC, fonts.Font(piece.iFont));
            ::SetTextColor(hDC, ArgbToGdi(dwColor));
            ::ExtTextOutW(hDC, rcPiece.left, y + line.nAscent - tm.tmAscent, ETO_CLIPPED, &rc,
                          piece.sText.c_str(), static_cast<UINT>(piece.sText.size()), NULL);
        }
        y += line.cy;
    }
    ::SelectObject(hDC, hOldFont);
}

}  // namespace

int CRenderEngine::InternalDrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc,
                                        LPCTSTR pstrText, DWORD dwTextColor, RECT* pLinks,
                                        CDuiString* sLinks, int& nLinkRects, UINT uStyle) {
    HtmlLinkSink links = {pLinks, sLinks, pLinks != NULL && sLinks != NULL ? nLinkRects : 0, 0};
    nLinkRects = 0;
    if (hDC == NULL || pManager == NULL || pstrText == NULL) return 0;
    const bool bSingleLine = (uStyle & DT_SINGLELINE) != 0;
    const int cxRect = rc.right - rc.left;
    const int cxLimit = bSingleLine ? 0 : (cxRect > 0 ? cxRect : 0);

    CHtmlFonts fonts(pManager);
    CHtmlLayout layout(hDC, fonts, cxLimit, (uStyle & DT_WORDBREAK) != 0);
    CHtmlReader reader(hDC, pManager, fonts, layout, dwTextColor, bSingleLine);
    reader.Read(pstrText);

    const std::vector<HtmlLine>& lines = layout.Finish();
    int cyText = 0;
    int cxText = 0;
    for (const HtmlLine& line : lines) {
        cyText += line.cy;
        if (line.cx > cxText) cxText = line.cx;
    }
    if ((uStyle & DT_CALCRECT) != 0) {
        rc.right = rc.left + cxText;
        rc.bottom = rc.top + cyText;
        return cyText;
    }

    const int yStart = HtmlTextTop(rc, cyText, uStyle);
    DrawHtmlLines(hDC, pManager, rc, uStyle, yStart, lines, fonts, reader.Targets(), links);
    nLinkRects = links.nCount;
    return yStart + cyText - rc.top;
}

}  // namespace DuiLib
