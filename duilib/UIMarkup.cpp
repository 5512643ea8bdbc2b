/*
 * Turns layout XML into a tree that callers walk through small handles. The loading methods
 * convert their input to UTF-16 in m_text and hand over to Parse, which makes one forward pass,
 * writing NULs into that buffer so that names and values become strings in place. Elements and
 * attributes are two flat tables holding indices into the text and into each other, and a
 * CMarkupNode is just an owner pointer with an element index. A load has to succeed before GetRoot
 * gives a usable node, and the next load or Release discards the text behind strings handed out
 * earlier. Faults go through Fail, which records a message and an excerpt and then empties the
 * document.
 */
#include "duilib/UIMarkup.h"

#include <cstring>
#include <cwchar>

#include "duilib/UIManager.h"

namespace DuiLib {

namespace {

// Character classes of the ASCII range: 1 whitespace, 2 ends a name.
struct CharClasses {
    // The values are bit flags: whitespace is stored as 3 because it is a space and also ends a
    // name, while '=' or '>' carries only 2.
    unsigned char c[128];
    CharClasses() {
        memset(c, 0, sizeof(c));
        c[static_cast<int>(L' ')] = c[static_cast<int>(L'\t')] = c[static_cast<int>(L'\r')] =
            c[static_cast<int>(L'\n')] = 3;
        const wchar_t kEnds[] = L"/>=<\"'";
        for (const wchar_t* p = kEnds; *p != L'\0'; ++p) c[*p] = 2;
        // NUL ends a name too, so the name scans, which have no bounds check, stop at the
        // terminator Parse puts after the document.
        c[0] = 2;
    }
};
const CharClasses kClasses;

inline bool IsSpace(wchar_t ch) {
    // The range test must come first, as the table has 128 entries. Characters beyond ASCII are
    // therefore neither whitespace nor name ends, and may stand in names.
    return ch < 128 && (kClasses.c[ch] & 1) != 0;
}

inline bool IsNameEnd(wchar_t ch) {
    return ch < 128 && (kClasses.c[ch] & 2) != 0;
}

// Cuts the text to fit and terminates it: with cchMax 100 at most 99 characters are copied. A null
// or zero-sized target is left alone.
void CopyText(LPTSTR pstrTarget, SIZE_T cchMax, LPCTSTR pstrSource) {
    if (pstrTarget == NULL || cchMax == 0) return;
    SIZE_T i = 0;
    for (; i + 1 < cchMax && pstrSource[i] != L'\0'; ++i) pstrTarget[i] = pstrSource[i];
    pstrTarget[i] = L'\0';
}

// UTF-8 to UTF-16; malformed sequences become U+FFFD, so any byte string
// gives a defined text. A UTF-16 text never has more units than the UTF-8
// bytes it came from.
void Utf8ToWide(const BYTE* p, size_t n, std::vector<wchar_t>& out) {
    // The two spare units are for the NULs Parse appends, so that adding them need not move the
    // buffer.
    out.reserve(n + 2);
    // Sized for the worst case of one unit per byte, then cut to the units written at the end.
    // Three bytes give one unit and four bytes give two, so w cannot run past n.
    out.resize(n);
    wchar_t* w = out.empty() ? NULL : &out[0];
    size_t o = 0;
    size_t i = 0;
    while (i < n) {
        const BYTE b = p[i];
        if (b < 0x80) {
            if (b == 0) break;  // a NUL ends the document, as it would end a text
            w[o++] = static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        int extra;
        unsigned cp;
        unsigned minimum;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            w[o++] = 0xFFFD;
            ++i;
            continue;
        }
        // The last continuation byte is at i + extra and must lie inside the input; a sequence cut
        // off by the end counts as malformed.
        bool ok = i + extra < n;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Only the lead byte
        // is skipped, so the 80 is looked at again, fits no lead pattern and gives a second
        // U+FFFD.
        if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            w[o++] = 0xFFFD;
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 becomes 0xF600, whose upper bits 0x3D give
            // D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            w[o++] = static_cast<wchar_t>(0xD800 + (cp >> 10));
            w[o++] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            w[o++] = static_cast<wchar_t>(cp);
        }
        i += extra + 1;
    }
    out.resize(o);
}

}  // namespace

// ---------------------------------------------------------------------------
// CMarkupNode

CMarkupNode::CMarkupNode() : m_pOwner(NULL), m_iPos(0) {}

CMarkupNode::CMarkupNode(CMarkup* pOwner, int iPos) : m_pOwner(pOwner), m_iPos(iPos) {}

// The root has parent index -1 and so yields an invalid node. An invalid node answers these calls
// with another invalid one, so calls can be chained and tested once at the end.
CMarkupNode CMarkupNode::GetParent() {
    if (m_pOwner == NULL) return CMarkupNode();
    const int iPos = m_pOwner->m_elements[m_iPos].iParent;
    if (iPos < 0) return CMarkupNode();
    return CMarkupNode(m_pOwner, iPos);
}

// Moves forward only, in document order; elements keep no link to the sibling before them.
CMarkupNode CMarkupNode::GetSibling() {
    if (m_pOwner == NULL) return CMarkupNode();
    const int iPos = m_pOwner->m_elements[m_iPos].iNext;
    if (iPos < 0) return CMarkupNode();
    return CMarkupNode(m_pOwner, iPos);
}

CMarkupNode CMarkupNode::GetChild() {
    if (m_pOwner == NULL) return CMarkupNode();
    const int iPos = m_pOwner->m_elements[m_iPos].iChild;
    if (iPos < 0) return CMarkupNode();
    return CMarkupNode(m_pOwner, iPos);
}

// Walks the direct children in document order and gives the first whose name matches exactly, case
// included. Further matches have to be looked for with GetSibling.
CMarkupNode CMarkupNode::GetChild(LPCTSTR pstrName) {
    if (m_pOwner == NULL || pstrName == NULL) return CMarkupNode();
    int iPos = m_pOwner->m_elements[m_iPos].iChild;
    while (iPos >= 0) {
        const CMarkup::XMLELEMENT& e = m_pOwner->m_elements[iPos];
        if (wcscmp(&m_pOwner->m_text[e.iName], pstrName) == 0) return CMarkupNode(m_pOwner, iPos);
        iPos = e.iNext;
    }
    return CMarkupNode();
}

bool CMarkupNode::HasSiblings() const {
    return m_pOwner != NULL && m_pOwner->m_elements[m_iPos].iNext >= 0;
}

bool CMarkupNode::HasChildren() const {
    return m_pOwner != NULL && m_pOwner->m_elements[m_iPos].iChild >= 0;
}

LPCTSTR CMarkupNode::GetName() const {
    if (m_pOwner == NULL) return NULL;
    // Points into the owner's text buffer, so the string lasts only until the document is released
    // or loaded again.
    return &m_pOwner->m_text[m_pOwner->m_elements[m_iPos].iName];
}

LPCTSTR CMarkupNode::GetValue() const {
    if (m_pOwner == NULL) return NULL;
    // An element without text has its value index on the shared NUL, so a valid node gives an
    // empty string here and not NULL.
    return &m_pOwner->m_text[m_pOwner->m_elements[m_iPos].iValue];
}

bool CMarkupNode::HasAttributes() {
    return GetAttributeCount() > 0;
}

bool CMarkupNode::HasAttribute(LPCTSTR pstrName) {
    return GetAttributeValue(pstrName) != NULL;
}

int CMarkupNode::GetAttributeCount() {
    if (m_pOwner == NULL) return 0;
    return static_cast<int>(m_pOwner->m_elements[m_iPos].nAttrs);
}

LPCTSTR CMarkupNode::GetAttributeName(int iIndex) {
    // The count is 0 for an invalid node, so this range test also keeps a null owner from being
    // used below.
    if (iIndex < 0 || iIndex >= GetAttributeCount()) return NULL;
    const CMarkup::XMLELEMENT& e = m_pOwner->m_elements[m_iPos];
    // An element's attributes lie next to each other in the table, because the parser reads them
    // all before it reaches a child; first index plus offset is enough.
    return &m_pOwner->m_text[m_pOwner->m_attributes[e.iFirstAttr + iIndex].iName];
}

LPCTSTR CMarkupNode::GetAttributeValue(int iIndex) {
    if (iIndex < 0 || iIndex >= GetAttributeCount()) return NULL;
    const CMarkup::XMLELEMENT& e = m_pOwner->m_elements[m_iPos];
    return &m_pOwner->m_text[m_pOwner->m_attributes[e.iFirstAttr + iIndex].iValue];
}

LPCTSTR CMarkupNode::GetAttributeValue(LPCTSTR pstrName) {
    if (m_pOwner == NULL || pstrName == NULL) return NULL;
    const CMarkup::XMLELEMENT& e = m_pOwner->m_elements[m_iPos];
    const wchar_t* text = &m_pOwner->m_text[0];
    // The parser does not refuse repeated names, and searching in document order lets the first
    // one win.
    for (ULONG i = 0; i < e.nAttrs; ++i) {
        const CMarkup::XMLATTRIBUTE& a = m_pOwner->m_attributes[e.iFirstAttr + i];
        if (wcscmp(text + a.iName, pstrName) == 0) return text + a.iValue;
    }
    return NULL;
}

bool CMarkupNode::GetAttributeValue(int iIndex, LPTSTR pstrValue, SIZE_T cchMax) {
    LPCTSTR pstr = GetAttributeValue(iIndex);
    if (pstr == NULL) return false;
    // The result says only whether the attribute exists: a value cut to fit the buffer still
    // returns true.
    CopyText(pstrValue, cchMax, pstr);
    return true;
}

bool CMarkupNode::GetAttributeValue(LPCTSTR pstrName, LPTSTR pstrValue, SIZE_T cchMax) {
    LPCTSTR pstr = GetAttributeValue(pstrName);
    if (pstr == NULL) return false;
    CopyText(pstrValue, cchMax, pstr);
    return true;
}

// ---------------------------------------------------------------------------
// CMarkup

CMarkup::CMarkup(LPCTSTR pstrXML) : m_iEmpty(0), m_bPreserveWhitespace(true), m_bValid(false) {
    // Both buffers must be valid strings before any load, since the getters copy from them at any
    // time. A failed load in the constructor shows only through IsValid and these texts.
    m_szErrorMsg[0] = L'\0';
    m_szErrorXML[0] = L'\0';
    if (pstrXML != NULL) Load(pstrXML);
}

CMarkup::~CMarkup() {
    Release();
}

bool CMarkup::IsValid() const {
    return m_bValid;
}

void CMarkup::SetPreserveWhitespace(bool bPreserve) {
    m_bPreserveWhitespace = bPreserve;
}

// Drops the text and both tables and asks for their memory back. The error buffers are left as
// they are, which lets Fail call this and still report its message.
void CMarkup::Release() {
    m_text.clear();
    m_text.shrink_to_fit();
    m_elements.clear();
    m_elements.shrink_to_fit();
    m_attributes.clear();
    m_attributes.shrink_to_fit();
    m_bValid = false;
}

void CMarkup::GetLastErrorMessage(LPTSTR pstrMessage, SIZE_T cchMax) const {
    CopyText(pstrMessage, cchMax, m_szErrorMsg);
}

void CMarkup::GetLastErrorLocation(LPTSTR pstrSource, SIZE_T cchMax) const {
    CopyText(pstrSource, cchMax, m_szErrorXML);
}

CMarkupNode CMarkup::GetRoot() {
    // Element 0 is the root, because the parser adds an element when it reads its start tag and
    // the root's comes first.
    if (!m_bValid || m_elements.empty()) return CMarkupNode();
    return CMarkupNode(this, 0);
}

bool CMarkup::Load(LPCTSTR pstrXML) {
    Release();
    if (pstrXML == NULL) return Fail(L"No document", 0);
    const size_t cch = wcslen(pstrXML);
    m_text.reserve(cch + 2);
    m_text.assign(pstrXML, pstrXML + cch);
    return Parse();
}

bool CMarkup::LoadFromMem(BYTE* pByte, DWORD dwSize, int encoding) {
    Release();
    if (pByte == NULL && dwSize != 0) return Fail(L"No document", 0);
    const BYTE* p = pByte;
    size_t n = dwSize;
    // A byte-order mark outweighs the encoding argument. The UTF-8 mark is skipped here; for
    // UTF-16 only the encoding is set, and the branch below skips the mark after reading the byte
    // order from it.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3, n -= 3;
        encoding = XMLFILE_ENCODING_UTF8;
    } else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        encoding = XMLFILE_ENCODING_UNICODE;
    }

    if (encoding == XMLFILE_ENCODING_UNICODE) {
        bool bBigEndian = false;
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) bBigEndian = true;
        if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || bBigEndian)) p += 2, n -= 2;
        // An odd last byte is dropped: 5 bytes give 2 units.
        const size_t cch = n / 2;
        m_text.resize(cch);
        for (size_t i = 0; i < cch; ++i) {
            const BYTE lo = bBigEndian ? p[2 * i + 1] : p[2 * i];
            const BYTE hi = bBigEndian ? p[2 * i] : p[2 * i + 1];
            m_text[i] = static_cast<wchar_t>(lo | (hi << 8));
        }
    } else if (encoding == XMLFILE_ENCODING_ASNI) {
        // MultiByteToWideChar takes its length as an int, so a larger size could not be passed on.
        if (n > 0x7FFFFFFF) return Fail(L"Document too large", 0);
        // The first call only asks for the size needed. Empty input is handled apart because the
        // function treats a length of 0 as an error.
        const int cch = n == 0 ? 0
                               : MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p),
                                                     static_cast<int>(n), NULL, 0);
        m_text.resize(cch);
        if (cch > 0) {
            MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p), static_cast<int>(n),
                                &m_text[0], cch);
        }
    } else {
        Utf8ToWide(p, n, m_text);
    }
    // The UTF-8 decoder has already stopped at a NUL, so only the other conversions need the cut.
    // Later wcsstr searches rely on there being no NUL ahead of the read position.
    if (encoding != XMLFILE_ENCODING_UTF8) {
        // A NUL inside the document ends it, as it would end a text.
        size_t cch = 0;
        while (cch < m_text.size() && m_text[cch] != L'\0') ++cch;
        m_text.resize(cch);
    }
    return Parse();
}

bool CMarkup::LoadFromFile(LPCTSTR pstrFilename, int encoding) {
    Release();
    LPBYTE pByte = NULL;
    const int nSize = CPaintManagerUI::LoadFileData(pstrFilename, pByte, true);
    // A size of 0 counts as a failed read, so an empty file never reaches the parser.
    if (nSize == 0) {
        delete[] pByte;
        CopyText(m_szErrorMsg, 100, L"LoadFileData failed");
        m_szErrorXML[0] = L'\0';
        return false;
    }
    const bool bResult = LoadFromMem(pByte, static_cast<DWORD>(nSize), encoding);
    // LoadFromMem has converted the bytes into m_text by now, so the file buffer can go whatever
    // the result; it is freed here on both paths.
    delete[] pByte;
    return bResult;
}

// Returns false so that callers can write return Fail(...). They must leave at once, because
// Release has freed the text and tables that their pointers and references lead to.
bool CMarkup::Fail(LPCTSTR pstrMessage, size_t iWhere) {
    CopyText(m_szErrorMsg, 100, pstrMessage);
    m_szErrorXML[0] = L'\0';
    // The excerpt has to be copied before Release destroys the text. It holds at most 49
    // characters and ends early at a NUL the parser has already written.
    if (iWhere < m_text.size()) {
        size_t i = 0;
        for (; i + 1 < 50 && iWhere + i < m_text.size() && m_text[iWhere + i] != L'\0'; ++i) {
            m_szErrorXML[i] = m_text[iWhere + i];
        }
        m_szErrorXML[i] = L'\0';
    }
    Release();
    return false;
}

// Decodes [iStart, iEnd) in place and NUL-terminates it; *piValue gets where
// the text starts. The decoded text is never longer than its source.
bool CMarkup::DecodeText(size_t iStart, size_t iEnd, ULONG* piValue) {
    wchar_t* p = &m_text[0];
    *piValue = static_cast<ULONG>(iStart);
    // Nothing moves before the first ampersand. From there r reads and w writes at or behind it:
    // "a&lt;b" puts '<' at index 1, 'b' at 2 and the NUL at 3.
    size_t r = iStart;
    while (r < iEnd && p[r] != L'&') ++r;
    size_t w = r;
    while (r < iEnd) {
        wchar_t ch = p[r];
        if (ch != L'&') {
            p[w++] = ch;
            ++r;
            continue;
        }
        // The search for ';' is limited, so a reference name has at most 12 characters and a stray
        // ampersand does not cause a scan of the whole text.
        size_t semi = r + 1;
        while (semi < iEnd && semi - r <= 12 && p[semi] != L';') ++semi;
        if (semi >= iEnd || p[semi] != L';') {
            // Not a reference: the ampersand stands for itself.
            p[w++] = ch;
            ++r;
            continue;
        }
        const wchar_t* name = p + r + 1;
        const size_t cchName = semi - r - 1;
        unsigned cp = 0;
        bool known = true;
        if (cchName == 3 && wcsncmp(name, L"amp", 3) == 0) {
            cp = L'&';
        } else if (cchName == 2 && wcsncmp(name, L"lt", 2) == 0) {
            cp = L'<';
        } else if (cchName == 2 && wcsncmp(name, L"gt", 2) == 0) {
            cp = L'>';
        } else if (cchName == 4 && wcsncmp(name, L"quot", 4) == 0) {
            cp = L'"';
        } else if (cchName == 4 && wcsncmp(name, L"apos", 4) == 0) {
            cp = L'\'';
        } else if (cchName >= 2 && name[0] == L'#') {
            const bool hex = name[1] == L'x' || name[1] == L'X';
            size_t k = hex ? 2 : 1;
            // "&#x;" has no digits and is not a reference.
            if (k >= cchName) known = false;
            for (; known && k < cchName; ++k) {
                const wchar_t d = name[k];
                unsigned v;
                if (d >= L'0' && d <= L'9') {
                    v = d - L'0';
                } else if (hex && d >= L'a' && d <= L'f') {
                    v = d - L'a' + 10;
                } else if (hex && d >= L'A' && d <= L'F') {
                    v = d - L'A' + 10;
                } else {
                    known = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + v;
                // Checked after each digit, so the loop stops before cp can overflow, however many
                // digits follow.
                if (cp > 0x10FFFF) known = false;
            }
            // A zero would end the text early, and a lone surrogate is not a character; both
            // references stay as written.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) known = false;
        } else {
            known = false;
        }
        if (!known) {
            // An unknown reference is kept as written.
            for (; r <= semi; ++r) p[w++] = p[r];
            continue;
        }
        if (cp >= 0x10000) {
            // The shortest reference to such a character, "&#65536;", takes 8 units, so the two
            // written here still fit behind the read position.
            cp -= 0x10000;
            p[w++] = static_cast<wchar_t>(0xD800 + (cp >> 10));
            p[w++] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            p[w++] = static_cast<wchar_t>(cp);
        }
        r = semi + 1;
    }
    // Without any shortening, w equals iEnd and this overwrites the character just after the text.
    // Callers must be finished with that character, be it a closing quote or a '<'.
    p[w] = L'\0';
    *piValue = static_cast<ULONG>(iStart);
    return true;
}

// Where the parse stands: the document, the read position and the open
// elements. The depth is bounded, so they fit a fixed array.
struct CMarkup::ParseState {
    // Points into m_text, which must not grow or shrink while the parse runs.
    wchar_t* p;
    size_t n;
    size_t i;
    // Holds element indices and not pointers, since m_elements may move when an element is added.
    int stack[kMaxDepth];
    int nOpen;
    bool bRootClosed;
};

bool CMarkup::Parse() {
    // Room for the terminator and for the shared empty text.
    const size_t n = m_text.size();
    // In a text of 10 units the NULs land at 10 and 11. The first stops scans at the end; the
    // second, m_iEmpty, lies past any real text and so also marks an element that has no value
    // yet.
    m_text.push_back(L'\0');
    m_text.push_back(L'\0');
    m_iEmpty = static_cast<ULONG>(n + 1);

    // Rough estimates that only save reallocations: 480 characters reserve 14 elements and 24
    // attributes, and the tables grow if that is too few.
    m_elements.reserve(n / 48 + 4);
    m_attributes.reserve(n / 24 + 4);
    ParseState s;
    // Taken after the two push_backs, because either could have moved the buffer.
    s.p = &m_text[0];
    s.n = n;
    s.i = 0;
    s.nOpen = 0;
    s.bRootClosed = false;

    // The mark can still be here when the text came as wide characters through Load.
    if (s.i < n && s.p[s.i] == 0xFEFF) ++s.i;
    while (s.i < n) {
        if (s.p[s.i] != L'<') {
            if (!ParseText(s)) return false;
            if (s.i >= n) break;
        }
        // The '<' may have been overwritten by the terminator of the text
        // before it; the tag is read from the next character either way.
        if (!ParseTag(s)) return false;
    }
    // The name is already NUL-terminated, so the reported location is just the name of the
    // innermost open element.
    if (s.nOpen != 0) return Fail(L"Unclosed element", m_elements[s.stack[s.nOpen - 1]].iName);
    if (m_elements.empty()) return Fail(L"No root element", 0);
    m_bValid = true;
    // Release keeps old error texts, so a success has to clear what an earlier failure left.
    m_szErrorMsg[0] = L'\0';
    m_szErrorXML[0] = L'\0';
    return true;
}

// A run of text up to the next tag or the end. Outside the root only
// whitespace may stand; inside, the first run becomes the element's value.
bool CMarkup::ParseText(ParseState& s) {
    wchar_t* const p = s.p;
    size_t iEnd = s.i;
    while (iEnd < s.n && p[iEnd] != L'<') ++iEnd;
    if (s.nOpen == 0) {
        for (size_t k = s.i; k < iEnd; ++k) {
            if (!IsSpace(p[k])) return Fail(L"Text outside the root element", k);
        }
        s.i = iEnd;
        return true;
    }
    size_t iStart = s.i;
    size_t iStop = iEnd;
    if (!m_bPreserveWhitespace) {
        while (iStart < iStop && IsSpace(p[iStart])) ++iStart;
        while (iStop > iStart && IsSpace(p[iStop - 1])) --iStop;
    }
    XMLELEMENT& e = m_elements[s.stack[s.nOpen - 1]];
    // Only the first run is kept: in <a>x<b/>y</a> the value is "x". With whitespace preserved, a
    // line break before the first child is already that run.
    if (iStop > iStart && e.iValue == m_iEmpty) {
        // The '<' after the text (or the end) is overwritten by the
        // terminator; the tag is then read from the next character.
        DecodeText(iStart, iStop, &e.iValue);
    }
    if (iEnd < s.n) p[iEnd] = L'\0';
    // Left on the tag's own position, not past it, because ParseTag begins by stepping over one
    // character.
    s.i = iEnd;
    return true;
}

bool CMarkup::ParseTag(ParseState& s) {
    const size_t iTag = s.i;
    ++s.i;  // past '<'
    if (s.i >= s.n) return Fail(L"Unexpected end of document", iTag);
    switch (s.p[s.i]) {
        case L'?':
        case L'!': return ParseDeclaration(s, iTag);
        case L'/': return ParseEndTag(s, iTag);
        default: return ParseStartTag(s, iTag);
    }
}

// Processing instructions, comments and document type declarations are
// skipped; a CDATA section gives its element's value like text does.
bool CMarkup::ParseDeclaration(ParseState& s, size_t iTag) {
    wchar_t* const p = s.p;
    // A reference to the shared position, so moving i moves the whole parse forward.
    size_t& i = s.i;
    if (p[i] == L'?') {
        // The text ahead holds no NUL before the terminator, as the parser writes them only behind
        // its position, so wcsstr searches the whole remainder.
        const wchar_t* end = wcsstr(p + i, L"?>");
        if (end == NULL) return Fail(L"Unclosed processing instruction", iTag);
        i = (end - p) + 2;
        return true;
    }
    if (wcsncmp(p + i, L"!--", 3) == 0) {
        // Starts after the opening dashes so that they cannot serve as the closing ones: <!--> is
        // still open, and <!----> is the shortest comment.
        const wchar_t* end = wcsstr(p + i + 3, L"-->");
        if (end == NULL) return Fail(L"Unclosed comment", iTag);
        i = (end - p) + 3;
        return true;
    }
    if (wcsncmp(p + i, L"![CDATA[", 8) == 0) {
        if (s.nOpen == 0) return Fail(L"CDATA outside the root element", iTag);
        const size_t iStart = i + 8;
        const wchar_t* end = wcsstr(p + iStart, L"]]>");
        if (end == NULL) return Fail(L"Unclosed CDATA section", iTag);
        const size_t iStop = end - p;
        XMLELEMENT& e = m_elements[s.stack[s.nOpen - 1]];
        // Taken as it stands, with neither decoding nor trimming, and only if no earlier text gave
        // a value. The NUL replaces the first ']' of the end mark, which has been found by then.
        if (iStop > iStart && e.iValue == m_iEmpty) {
            p[iStop] = L'\0';
            e.iValue = static_cast<ULONG>(iStart);
        }
        i = iStop + 3;
        return true;
    }
    // A document type declaration, with an internal subset in brackets.
    int nBrackets = 0;
    for (; i < s.n; ++i) {
        if (p[i] == L'[') ++nBrackets;
        if (p[i] == L']') --nBrackets;
        // A '>' inside brackets belongs to the subset: in <!DOCTYPE a [<!ELEMENT a ANY>]> the
        // first one is met at depth 1 and passed over, the second ends the declaration.
        if (p[i] == L'>' && nBrackets <= 0) break;
    }
    if (i >= s.n) return Fail(L"Unclosed declaration", iTag);
    ++i;
    return true;
}

bool CMarkup::ParseEndTag(ParseState& s, size_t iTag) {
    wchar_t* const p = s.p;
    size_t& i = s.i;
    ++i;
    const size_t iName = i;
    while (!IsNameEnd(p[i])) ++i;
    const size_t iNameEnd = i;
    while (IsSpace(p[i])) ++i;
    if (p[i] != L'>') return Fail(L"Expected '>' after the end tag", iTag);
    if (s.nOpen == 0) return Fail(L"End tag without start tag", iTag);
    const wchar_t* open = p + m_elements[s.stack[s.nOpen - 1]].iName;
    const size_t cchOpen = wcslen(open);
    // The name in the end tag is not terminated, so the lengths are compared first; otherwise "ab"
    // would match the start of "abc".
    if (cchOpen != iNameEnd - iName || wcsncmp(open, p + iName, cchOpen) != 0) {
        return Fail(L"End tag does not match its start tag", iTag);
    }
    --s.nOpen;
    if (s.nOpen == 0) s.bRootClosed = true;
    ++i;
    return true;
}

// The element is linked into the tree as soon as its name is read; its
// attributes follow, and unless it closes itself it becomes the open one.
bool CMarkup::ParseStartTag(ParseState& s, size_t iTag) {
    wchar_t* const p = s.p;
    size_t& i = s.i;
    if (s.nOpen == 0 && s.bRootClosed) return Fail(L"More than one root element", iTag);
    // Checked before anything is added, which keeps the later push within the array. It also
    // refuses a self-closing element at that depth.
    if (s.nOpen >= kMaxDepth) return Fail(L"Elements nested too deeply", iTag);
    const size_t iName = i;
    while (!IsNameEnd(p[i])) ++i;
    if (i == iName) return Fail(L"Expected an element name", iTag);

    XMLELEMENT elem;
    elem.iName = static_cast<ULONG>(iName);
    elem.iValue = m_iEmpty;
    elem.iFirstAttr = static_cast<ULONG>(m_attributes.size());
    elem.nAttrs = 0;
    elem.iParent = (s.nOpen == 0) ? -1 : s.stack[s.nOpen - 1];
    elem.iChild = -1;
    elem.iNext = -1;
    elem.iLastChild = -1;
    const int iElem = static_cast<int>(m_elements.size());
    m_elements.push_back(elem);
    if (elem.iParent >= 0) {
        // Taken only after the push_back above, which may move the table and would leave an
        // earlier reference dangling.
        XMLELEMENT& parent = m_elements[elem.iParent];
        // The last child is remembered so that appending needs no walk: children 1, 2 and 3 of
        // element 0 give iChild 1, then iNext 2 on 1 and iNext 3 on 2.
        if (parent.iLastChild < 0) {
            parent.iChild = iElem;
        } else {
            m_elements[parent.iLastChild].iNext = iElem;
        }
        parent.iLastChild = iElem;
    }

    bool bClosed = false;
    // Saved first, because the NUL that ends the name is written over this very character and the
    // tests below still need it.
    const wchar_t delim = p[i];
    if (IsSpace(delim)) {
        p[i++] = L'\0';
    } else if (delim == L'/' && p[i + 1] == L'>') {
        p[i] = L'\0';
        i += 2;
        bClosed = true;
    } else if (delim == L'>') {
        p[i++] = L'\0';
    } else if (i >= s.n) {
        return Fail(L"Unclosed start tag", iTag);
    } else {
        return Fail(L"Malformed start tag", iTag);
    }
    // Only whitespace after the name leads to attributes; '>' and "/>" have already finished the
    // tag.
    if (delim != L'>' && !bClosed && !ParseAttributes(s, iTag, iElem, &bClosed)) return false;
    // A self-closing element never goes on the stack, so it has no end tag to match; as the root
    // it closes the document's only root straight away.
    if (!bClosed) {
        s.stack[s.nOpen++] = iElem;
    } else if (s.nOpen == 0) {
        s.bRootClosed = true;
    }
    return true;
}

// The attributes of a start tag up to its '>' or "/>": name = "value" or
// 'value', in document order.
bool CMarkup::ParseAttributes(ParseState& s, size_t iTag, int iElem, bool* pbClosed) {
    wchar_t* const p = s.p;
    const size_t n = s.n;
    size_t& i = s.i;
    for (;;) {
        while (i < n && IsSpace(p[i])) ++i;
        if (i >= n) return Fail(L"Unclosed start tag", iTag);
        if (p[i] == L'/') {
            // Looking one character ahead stays inside the buffer even at the last position,
            // thanks to the terminator.
            if (p[i + 1] != L'>') return Fail(L"Expected '>' after '/'", i);
            i += 2;
            *pbClosed = true;
            return true;
        }
        if (p[i] == L'>') {
            ++i;
            return true;
        }
        const size_t iAttrName = i;
        while (!IsNameEnd(p[i])) ++i;
        if (i == iAttrName) return Fail(L"Expected an attribute name", i);
        const size_t iAttrNameEnd = i;
        while (IsSpace(p[i])) ++i;
        if (p[i] != L'=') return Fail(L"Expected '=' after the attribute name", iAttrName);
        ++i;
        while (IsSpace(p[i])) ++i;
        const wchar_t quote = p[i];
        if (quote != L'"' && quote != L'\'') {
            return Fail(L"Expected a quoted attribute value", iAttrName);
        }
        ++i;
        const size_t iValue = i;
        while (i < n && p[i] != quote) {
            // Refusing '<' reports a missing closing quote near its place, before the scan runs on
            // into the following tags.
            if (p[i] == L'<') return Fail(L"'<' in an attribute value", i);
            ++i;
        }
        if (i >= n) return Fail(L"Unclosed attribute value", iAttrName);
        const size_t iQuote = i++;
        // Attributes must be set apart, so a="1"b="2" is refused, while '/' or '>' may follow the
        // quote directly.
        if (i < n && !IsSpace(p[i]) && p[i] != L'/' && p[i] != L'>') {
            return Fail(L"Expected whitespace between attributes", i);
        }
        // Written only now: the character may be the '=' that had to be read first, and an earlier
        // NUL would have cut the error excerpts that start at the name.
        p[iAttrNameEnd] = L'\0';
        XMLATTRIBUTE attr;
        attr.iName = static_cast<ULONG>(iAttrName);
        // The closing quote gives room for the terminator; for a="" the value index is that
        // quote's own position, now a NUL.
        DecodeText(iValue, iQuote, &attr.iValue);
        m_attributes.push_back(attr);
        ++m_elements[iElem].nAttrs;
    }
}

}  // namespace DuiLib
