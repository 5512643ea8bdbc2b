#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>

namespace DuiLib {

// A name or a numeric resource id, as the Windows resource functions take
// them.
class STRINGorID {
public:
    STRINGorID(LPCTSTR lpString) : m_lpstr(lpString) {}
    STRINGorID(UINT nID) : m_lpstr(MAKEINTRESOURCE(nID)) {}
    bool IsID() const { return IS_INTRESOURCE(m_lpstr); }
    UINT GetID() const { return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(m_lpstr)); }
    LPCTSTR m_lpstr;
};

// The toolkit's wide-character string. Short texts (control names, most
// attribute values) live in the object itself, so building a layout does not
// allocate for them.
class CDuiString {
public:
    enum { kInlineChars = 31 };

    CDuiString();
    CDuiString(const wchar_t ch);
    CDuiString(const CDuiString& src);
    CDuiString(CDuiString&& src) noexcept;
    CDuiString(LPCTSTR lpsz, int nLen = -1);
    ~CDuiString();

    void Empty();
    int GetLength() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }
    wchar_t GetAt(int nIndex) const;
    void SetAt(int nIndex, wchar_t ch);
    void Append(LPCTSTR pstr, int nLen = -1);
    void Assign(LPCTSTR pstr, int nLength = -1);
    LPCTSTR GetData() const { return m_pstr; }
    operator LPCTSTR() const { return m_pstr; }
    wchar_t operator[](int nIndex) const { return GetAt(nIndex); }

    CDuiString& operator=(const CDuiString& src);
    CDuiString& operator=(CDuiString&& src) noexcept;
    CDuiString& operator=(LPCTSTR pstr);
    CDuiString& operator=(const wchar_t ch);
    CDuiString operator+(const CDuiString& src) const;
    CDuiString operator+(LPCTSTR pstr) const;
    const CDuiString& operator+=(const CDuiString& src);
    const CDuiString& operator+=(LPCTSTR pstr);
    const CDuiString& operator+=(const wchar_t ch);

    bool operator==(LPCTSTR str) const { return Compare(str) == 0; }
    bool operator!=(LPCTSTR str) const { return Compare(str) != 0; }
    bool operator<(LPCTSTR str) const { return Compare(str) < 0; }
    bool operator<=(LPCTSTR str) const { return Compare(str) <= 0; }
    bool operator>(LPCTSTR str) const { return Compare(str) > 0; }
    bool operator>=(LPCTSTR str) const { return Compare(str) >= 0; }

    // NULL compares as the empty text.
    int Compare(LPCTSTR pstr) const;
    int CompareNoCase(LPCTSTR pstr) const;

    void MakeUpper();
    void MakeLower();

    CDuiString Left(int nLength) const;
    CDuiString Mid(int iPos, int nLength = -1) const;
    CDuiString Right(int nLength) const;

    int Find(wchar_t ch, int iPos = 0) const;
    int Find(LPCTSTR pstr, int iPos = 0) const;
    int ReverseFind(wchar_t ch) const;
    int Replace(LPCTSTR pstrFrom, LPCTSTR pstrTo);

    // printf-style formatting with the runtime library's wide printf ("%s"
    // takes a wide string); the result replaces the text. Returns its length.
    int __cdecl Format(LPCTSTR pstrFormat, ...);
    int FormatV(LPCTSTR pstrFormat, va_list args);

private:
    void Reserve(int nLength, bool bKeep);

    wchar_t* m_pstr;
    int m_nLength;
    int m_nCapacity;
    wchar_t m_szBuffer[kInlineChars + 1];
};

// A growable array of untyped pointers; owns none of them.
class CStdPtrArray {
public:
    explicit CStdPtrArray(int iPreallocSize = 0);
    CStdPtrArray(const CStdPtrArray& src);
    CStdPtrArray& operator=(const CStdPtrArray& src);
    ~CStdPtrArray();

    void Empty();
    void Resize(int iSize);
    bool IsEmpty() const { return m_nCount == 0; }
    int Find(LPVOID iIndex) const;
    bool Add(LPVOID pData);
    bool SetAt(int iIndex, LPVOID pData);
    bool InsertAt(int iIndex, LPVOID pData);
    bool Remove(int iIndex);
    int GetSize() const { return m_nCount; }
    LPVOID* GetData() { return m_ppVoid; }
    LPVOID GetAt(int iIndex) const;
    LPVOID operator[](int nIndex) const { return GetAt(nIndex); }

private:
    bool Grow(int iMinSize);

    LPVOID* m_ppVoid;
    int m_nCount;
    int m_nAllocated;
};

// A hash map from text to an untyped pointer with a fixed number of buckets
// (chosen at construction or by Resize). GetAt walks the buckets in order and
// each bucket from its newest entry, which is the map's own order.
class CStdStringPtrMap {
public:
    explicit CStdStringPtrMap(int nSize = 83);
    ~CStdStringPtrMap();

    // Drops every entry and sets the bucket count.
    void Resize(int nSize = 83);
    LPVOID Find(LPCTSTR key) const;
    // False when the key is present already; the map keeps the old entry.
    bool Insert(LPCTSTR key, LPVOID pData);
    // Replaces or inserts; returns the pointer it replaced, NULL otherwise.
    LPVOID Set(LPCTSTR key, LPVOID pData);
    bool Remove(LPCTSTR key);
    // Drops every entry and keeps the bucket count.
    void RemoveAll();
    int GetSize() const { return m_nCount; }
    int GetBucketCount() const { return m_nBuckets; }
    // The key of the entry at that place in the map's order; NULL past the end.
    LPCTSTR GetAt(int iIndex) const;
    LPCTSTR operator[](int nIndex) const { return GetAt(nIndex); }

private:
    CStdStringPtrMap(const CStdStringPtrMap&) = delete;
    CStdStringPtrMap& operator=(const CStdStringPtrMap&) = delete;

    struct TITEM {
        CDuiString Key;
        UINT uHash;
        LPVOID Data;
        TITEM* pNext;
    };
    static UINT HashKey(LPCTSTR key);
    TITEM* FindItem(LPCTSTR key, UINT uHash) const;

    TITEM** m_aT;
    int m_nBuckets;
    int m_nCount;
};

// Delegates: a callable that takes the event record (a TNotifyUI* or a
// TEventUI*, depending on the event) and answers whether to go on.
class CDelegateBase {
public:
    CDelegateBase(void* pObject, const void* pFn, size_t cbFn);
    CDelegateBase(const CDelegateBase& rhs);
    virtual ~CDelegateBase() {}
    bool Equals(const CDelegateBase& rhs) const;
    bool operator()(void* param) { return Invoke(param); }
    virtual CDelegateBase* Copy() const = 0;

protected:
    void* GetObject() const { return m_pObject; }
    const void* GetFn() const { return m_fn; }
    virtual bool Invoke(void* param) = 0;

private:
    enum { kMaxFn = 16 };  // room for any member-function pointer
    void* m_pObject;
    unsigned char m_fn[kMaxFn];
    size_t m_cbFn;
};

class CDelegateStatic : public CDelegateBase {
public:
    typedef bool (*Fn)(void*);
    explicit CDelegateStatic(Fn pFn) : CDelegateBase(NULL, &pFn, sizeof(pFn)) {}
    CDelegateBase* Copy() const override { return new CDelegateStatic(*this); }

protected:
    bool Invoke(void* param) override {
        Fn pFn;
        memcpy(&pFn, GetFn(), sizeof(pFn));
        return pFn(param);
    }
};

template <class O, class T>
class CDelegate : public CDelegateBase {
public:
    typedef bool (T::*Fn)(void*);
    CDelegate(O* pObj, Fn pFn) : CDelegateBase(pObj, &pFn, sizeof(pFn)) {}
    CDelegateBase* Copy() const override { return new CDelegate(*this); }

protected:
    bool Invoke(void* param) override {
        Fn pFn;
        memcpy(&pFn, GetFn(), sizeof(pFn));
        O* pObject = static_cast<O*>(GetObject());
        return (pObject->*pFn)(param);
    }
};

template <class O, class T>
CDelegate<O, T> MakeDelegate(O* pObject, bool (T::*pFn)(void*)) {
    return CDelegate<O, T>(pObject, pFn);
}

inline CDelegateStatic MakeDelegate(bool (*pFn)(void*)) {
    return CDelegateStatic(pFn);
}

// A list of delegates called in the order they were added. The result is
// false when any delegate answered false; every delegate is called all the
// same.
class CEventSource {
public:
    CEventSource() {}
    ~CEventSource();
    operator bool() const { return !m_aDelegates.IsEmpty(); }
    void operator+=(const CDelegateBase& d);
    void operator+=(bool (*pFn)(void*));
    void operator-=(const CDelegateBase& d);
    void operator-=(bool (*pFn)(void*));
    bool operator()(void* param);

private:
    CEventSource(const CEventSource&) = delete;
    CEventSource& operator=(const CEventSource&) = delete;

    CStdPtrArray m_aDelegates;
};

}  // namespace DuiLib
