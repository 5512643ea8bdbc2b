#pragma once

#include <windows.h>

#include <vector>

namespace DuiLib {

enum {
    XMLFILE_ENCODING_UTF8 = 0,
    XMLFILE_ENCODING_UNICODE = 1,  // UTF-16, little-endian unless a byte-order mark says otherwise
    XMLFILE_ENCODING_ASNI = 2,     // the ANSI code page
};

class CMarkup;

// A view of one element of a parsed document; valid while the document is.
class CMarkupNode {
    friend class CMarkup;

public:
    CMarkupNode();

    bool IsValid() const { return m_pOwner != NULL; }

    CMarkupNode GetParent();
    CMarkupNode GetSibling();
    CMarkupNode GetChild();
    CMarkupNode GetChild(LPCTSTR pstrName);

    bool HasSiblings() const;
    bool HasChildren() const;
    LPCTSTR GetName() const;
    // The element's first run of text (entities decoded), empty when none.
    LPCTSTR GetValue() const;

    bool HasAttributes();
    bool HasAttribute(LPCTSTR pstrName);
    int GetAttributeCount();
    LPCTSTR GetAttributeName(int iIndex);
    LPCTSTR GetAttributeValue(int iIndex);
    // The first attribute of that name (case counts); NULL when absent.
    LPCTSTR GetAttributeValue(LPCTSTR pstrName);
    // Copies at most cchMax - 1 characters and a terminating NUL; false when
    // the attribute is absent (the buffer is then left alone).
    bool GetAttributeValue(int iIndex, LPTSTR pstrValue, SIZE_T cchMax);
    bool GetAttributeValue(LPCTSTR pstrName, LPTSTR pstrValue, SIZE_T cchMax);

private:
    CMarkupNode(CMarkup* pOwner, int iPos);

    CMarkup* m_pOwner;
    int m_iPos;
};

// The layout parser: elements, attributes in document order, nesting, the
// five named entities and numeric character references, comments,
// processing instructions, CDATA. A document that is not well formed gives
// false with a message and the text where the fault was found.
class CMarkup {
    friend class CMarkupNode;

public:
    explicit CMarkup(LPCTSTR pstrXML = NULL);
    ~CMarkup();

    bool Load(LPCTSTR pstrXML);
    bool LoadFromMem(BYTE* pByte, DWORD dwSize, int encoding = XMLFILE_ENCODING_UTF8);
    // Reads the file through the skin store (CPaintManagerUI::LoadFileData).
    bool LoadFromFile(LPCTSTR pstrFilename, int encoding = XMLFILE_ENCODING_UTF8);
    void Release();
    bool IsValid() const;

    // With whitespace preserved (the default) text runs are kept as they
    // stand; otherwise they are trimmed and runs of only whitespace dropped.
    void SetPreserveWhitespace(bool bPreserve = true);
    void GetLastErrorMessage(LPTSTR pstrMessage, SIZE_T cchMax) const;
    void GetLastErrorLocation(LPTSTR pstrSource, SIZE_T cchMax) const;

    CMarkupNode GetRoot();

    // Deeper documents are refused: every consumer walks the tree recursively.
    static constexpr int kMaxDepth = 256;

private:
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    struct XMLELEMENT {
        ULONG iName;
        ULONG iValue;
        ULONG iFirstAttr;
        ULONG nAttrs;
        int iParent;
        int iChild;
        int iNext;
        int iLastChild;  // while parsing
    };
    struct XMLATTRIBUTE {
        ULONG iName;
        ULONG iValue;
    };

    // The parse in its steps; each gives false after Fail on a fault.
    struct ParseState;
    bool Parse();
    bool ParseText(ParseState& s);
    bool ParseTag(ParseState& s);
    bool ParseDeclaration(ParseState& s, size_t iTag);
    bool ParseEndTag(ParseState& s, size_t iTag);
    bool ParseStartTag(ParseState& s, size_t iTag);
    bool ParseAttributes(ParseState& s, size_t iTag, int iElem, bool* pbClosed);
    bool Fail(LPCTSTR pstrMessage, size_t iWhere);
    bool DecodeText(size_t iStart, size_t iEnd, ULONG* piValue);

    std::vector<wchar_t> m_text;  // the document, NUL-terminated pieces in place
    std::vector<XMLELEMENT> m_elements;
    std::vector<XMLATTRIBUTE> m_attributes;
    ULONG m_iEmpty;  // index of a NUL that stands for every empty text
    bool m_bPreserveWhitespace;
    bool m_bValid;
    wchar_t m_szErrorMsg[100];
    wchar_t m_szErrorXML[50];
};

}  // namespace DuiLib
