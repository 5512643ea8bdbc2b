/*
 * Provides a string, a growable pointer array, a hash map from strings to pointers, and an event
 * source that calls a list of delegates. The string keeps short text inside the object and moves
 * to the heap when it outgrows that space. The array and the map store pointers without owning
 * what they point to, whereas the event source, which keeps its delegates in such an array, owns
 * copies and deletes them. There is no locking, so an object must not be changed by one thread
 * while another uses it.
 */
#include "duilib/UIUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace DuiLib {

// ---------------------------------------------------------------------------
// CDuiString

CDuiString::CDuiString() : m_pstr(m_szBuffer), m_nLength(0), m_nCapacity(kInlineChars) {
    // m_pstr equal to m_szBuffer marks the text as inline, and that test decides whether there is
    // a heap block to delete. The pointer may therefore refer into the object itself, so a string
    // must not be copied byte by byte.
    m_szBuffer[0] = L'\0';
}

CDuiString::CDuiString(const wchar_t ch) : CDuiString() {
    m_szBuffer[0] = ch;
    m_szBuffer[1] = L'\0';
    // A null character gives an empty string, keeping the length in step with the terminator.
    m_nLength = ch == L'\0' ? 0 : 1;
}

// The default constructor runs first because Assign reads m_pstr, m_nLength and the capacity.
CDuiString::CDuiString(const CDuiString& src) : CDuiString() {
    Assign(src.m_pstr, src.m_nLength);
}

CDuiString::CDuiString(CDuiString&& src) noexcept : CDuiString() {
    *this = static_cast<CDuiString&&>(src);
}

CDuiString::CDuiString(LPCTSTR lpsz, int nLen) : CDuiString() {
    Assign(lpsz, nLen);
}

CDuiString::~CDuiString() {
    if (m_pstr != m_szBuffer) delete[] m_pstr;
}

// Makes room for nLength characters; the capacity leaves out the terminator, hence the + 1 below.
// It at least doubles, so repeated appends seldom reallocate: 100 asked for 101 becomes 200, asked
// for 500 becomes 500. When a new block is made without bKeep the old text is lost but m_nLength
// is not reset, so the caller has to set it.
void CDuiString::Reserve(int nLength, bool bKeep) {
    if (nLength <= m_nCapacity) return;
    int nCapacity = m_nCapacity * 2;
    if (nCapacity < nLength) nCapacity = nLength;
    wchar_t* p = new wchar_t[nCapacity + 1];
    if (bKeep) {
        memcpy(p, m_pstr, (m_nLength + 1) * sizeof(wchar_t));
    } else {
        p[0] = L'\0';
    }
    // Freed only after the copy above has read it.
    if (m_pstr != m_szBuffer) delete[] m_pstr;
    m_pstr = p;
    m_nCapacity = nCapacity;
}

// Also gives back the heap block, unlike assigning an empty text, which keeps the capacity.
void CDuiString::Empty() {
    if (m_pstr != m_szBuffer) delete[] m_pstr;
    m_pstr = m_szBuffer;
    m_nCapacity = kInlineChars;
    m_szBuffer[0] = L'\0';
    m_nLength = 0;
}

wchar_t CDuiString::GetAt(int nIndex) const {
    if (nIndex < 0 || nIndex >= m_nLength) return L'\0';
    return m_pstr[nIndex];
}

void CDuiString::SetAt(int nIndex, wchar_t ch) {
    // A null character is refused because it would end the text before m_nLength, and the searches
    // and comparisons go by the terminator.
    if (nIndex < 0 || nIndex >= m_nLength || ch == L'\0') return;
    m_pstr[nIndex] = ch;
}

// cchMax is an upper limit, and a negative one means up to the terminator: "abc" with a limit of
// 10 takes 3 characters, with a limit of 2 it takes "ab". NULL counts as empty text.
void CDuiString::Assign(LPCTSTR pstr, int cchMax) {
    if (pstr == NULL) pstr = L"";
    int nLength = 0;
    if (cchMax < 0) {
        nLength = static_cast<int>(wcslen(pstr));
    } else {
        while (nLength < cchMax && pstr[nLength] != L'\0') ++nLength;
    }
    // Copied out first, because the source and target would overlap in the memcpy below. The copy
    // is a separate object, so its own Assign does not come back here.
    if (pstr >= m_pstr && pstr <= m_pstr + m_nLength) {
        // Assigning a part of the own text.
        CDuiString copy(pstr, nLength);
        *this = static_cast<CDuiString&&>(copy);
        return;
    }
    Reserve(nLength, false);
    memcpy(m_pstr, pstr, nLength * sizeof(wchar_t));
    m_pstr[nLength] = L'\0';
    m_nLength = nLength;
}

// Limits work as in Assign, but NULL leaves the text as it is.
void CDuiString::Append(LPCTSTR pstr, int cchMax) {
    if (pstr == NULL) return;
    int nLength = 0;
    if (cchMax < 0) {
        nLength = static_cast<int>(wcslen(pstr));
    } else {
        while (nLength < cchMax && pstr[nLength] != L'\0') ++nLength;
    }
    if (nLength == 0) return;
    // Growing could free the block that pstr points into, as when a string is appended to itself.
    // The copy lies elsewhere, so the inner call does not take this branch again.
    if (pstr >= m_pstr && pstr <= m_pstr + m_nLength) {
        CDuiString copy(pstr, nLength);
        Append(copy.m_pstr, copy.m_nLength);
        return;
    }
    Reserve(m_nLength + nLength, true);
    memcpy(m_pstr + m_nLength, pstr, nLength * sizeof(wchar_t));
    m_nLength += nLength;
    m_pstr[m_nLength] = L'\0';
}

CDuiString& CDuiString::operator=(const CDuiString& src) {
    if (this != &src) Assign(src.m_pstr, src.m_nLength);
    return *this;
}

// A heap block changes hands without copying characters. Inline text has to be copied, since its
// pointer refers into the source object. The source ends up empty and usable in both cases.
CDuiString& CDuiString::operator=(CDuiString&& src) noexcept {
    if (this == &src) return *this;
    if (src.m_pstr == src.m_szBuffer) {
        // Inline texts always fit the inline buffer of the target.
        if (m_pstr != m_szBuffer) delete[] m_pstr;
        m_pstr = m_szBuffer;
        m_nCapacity = kInlineChars;
        memcpy(m_szBuffer, src.m_szBuffer, (src.m_nLength + 1) * sizeof(wchar_t));
        m_nLength = src.m_nLength;
    } else {
        if (m_pstr != m_szBuffer) delete[] m_pstr;
        m_pstr = src.m_pstr;
        m_nCapacity = src.m_nCapacity;
        m_nLength = src.m_nLength;
        // The source must let go of the block, or both destructors would delete it.
        src.m_pstr = src.m_szBuffer;
        src.m_nCapacity = kInlineChars;
    }
    src.m_szBuffer[0] = L'\0';
    src.m_nLength = 0;
    return *this;
}

CDuiString& CDuiString::operator=(LPCTSTR pstr) {
    Assign(pstr);
    return *this;
}

CDuiString& CDuiString::operator=(const wchar_t ch) {
    // Built as a terminated text, so a null character clears the string.
    wchar_t text[2] = {ch, L'\0'};
    Assign(text);
    return *this;
}

CDuiString CDuiString::operator+(const CDuiString& src) const {
    CDuiString result(*this);
    result.Append(src.m_pstr, src.m_nLength);
    return result;
}

CDuiString CDuiString::operator+(LPCTSTR pstr) const {
    CDuiString result(*this);
    result.Append(pstr);
    return result;
}

const CDuiString& CDuiString::operator+=(const CDuiString& src) {
    Append(src.m_pstr, src.m_nLength);
    return *this;
}

const CDuiString& CDuiString::operator+=(LPCTSTR pstr) {
    Append(pstr);
    return *this;
}

const CDuiString& CDuiString::operator+=(const wchar_t ch) {
    wchar_t text[2] = {ch, L'\0'};
    Append(text, 1);
    return *this;
}

// NULL compares as empty text.
int CDuiString::Compare(LPCTSTR pstr) const {
    return wcscmp(m_pstr, pstr == NULL ? L"" : pstr);
}

int CDuiString::CompareNoCase(LPCTSTR pstr) const {
    return _wcsicmp(m_pstr, pstr == NULL ? L"" : pstr);
}

void CDuiString::MakeUpper() {
    if (m_nLength > 0) CharUpperBuffW(m_pstr, m_nLength);
}

void CDuiString::MakeLower() {
    if (m_nLength > 0) CharLowerBuffW(m_pstr, m_nLength);
}

CDuiString CDuiString::Left(int nLength) const {
    if (nLength < 0) nLength = 0;
    if (nLength > m_nLength) nLength = m_nLength;
    return CDuiString(m_pstr, nLength);
}

// Out-of-range arguments are clamped, and a negative length means the rest: Mid(3, 5) of "abcdef"
// has 6 - 3 = 3 characters left and gives "def". Comparing with the remainder avoids adding iPos
// and nLength, which could overflow.
CDuiString CDuiString::Mid(int iPos, int nLength) const {
    if (iPos < 0) iPos = 0;
    if (iPos > m_nLength) iPos = m_nLength;
    if (nLength < 0 || nLength > m_nLength - iPos) nLength = m_nLength - iPos;
    return CDuiString(m_pstr + iPos, nLength);
}

CDuiString CDuiString::Right(int nLength) const {
    if (nLength < 0) nLength = 0;
    if (nLength > m_nLength) nLength = m_nLength;
    // Right(2) of "abcdef" starts at 6 - 2 = 4 and gives "ef".
    return CDuiString(m_pstr + m_nLength - nLength, nLength);
}

// The result counts from the start of the text, not from iPos. Starting right at the end is
// allowed and finds nothing.
int CDuiString::Find(wchar_t ch, int iPos) const {
    if (iPos < 0 || iPos > m_nLength) return -1;
    const wchar_t* p = wcschr(m_pstr + iPos, ch);
    // wcschr also finds the terminator, so a search for the null character is turned into "not
    // found".
    if (p == NULL || ch == L'\0') return -1;
    return static_cast<int>(p - m_pstr);
}

// An empty pstrSub matches at iPos itself, which is why Replace refuses one.
int CDuiString::Find(LPCTSTR pstrSub, int iPos) const {
    if (pstrSub == NULL || iPos < 0 || iPos > m_nLength) return -1;
    const wchar_t* p = wcsstr(m_pstr + iPos, pstrSub);
    if (p == NULL) return -1;
    return static_cast<int>(p - m_pstr);
}

int CDuiString::ReverseFind(wchar_t ch) const {
    if (ch == L'\0') return -1;
    const wchar_t* p = wcsrchr(m_pstr, ch);
    if (p == NULL) return -1;
    return static_cast<int>(p - m_pstr);
}

// Builds the new text separately and goes on searching behind each match in the old one, so
// inserted text is not searched again: replacing "a" with "aa" in "aa" gives "aaaa" and returns 2.
int CDuiString::Replace(LPCTSTR pstrFrom, LPCTSTR pstrTo) {
    // An empty search text would match at the same place for ever.
    if (pstrFrom == NULL || pstrFrom[0] == L'\0') return 0;
    if (pstrTo == NULL) pstrTo = L"";
    const int cchFrom = static_cast<int>(wcslen(pstrFrom));
    CDuiString result;
    int nCount = 0;
    int iStart = 0;
    int iPos;
    while ((iPos = Find(pstrFrom, iStart)) >= 0) {
        result.Append(m_pstr + iStart, iPos - iStart);
        result.Append(pstrTo);
        iStart = iPos + cchFrom;
        ++nCount;
    }
    // Without a match the text and its buffer stay untouched.
    if (nCount == 0) return 0;
    result.Append(m_pstr + iStart);
    *this = static_cast<CDuiString&&>(result);
    return nCount;
}

// Works in two passes, one to measure and one to write. A NULL format or a failed measurement
// empties the string and returns 0.
int CDuiString::FormatV(LPCTSTR pstrFormat, va_list args) {
    if (pstrFormat == NULL) {
        Empty();
        return 0;
    }
    va_list count;
    // Measuring uses up an argument list, so it works on a copy and leaves args for the writing
    // pass.
    va_copy(count, args);
    const int nLength = _vscwprintf(pstrFormat, count);
    va_end(count);
    if (nLength < 0) {
        Empty();
        return 0;
    }
    // Written to a separate string, because the arguments may point to this string's own text.
    CDuiString result;
    result.Reserve(nLength, false);
    _vsnwprintf(result.m_pstr, nLength + 1, pstrFormat, args);
    result.m_pstr[nLength] = L'\0';
    // Measured again, because a null character put in by %c ends the text early.
    result.m_nLength = static_cast<int>(wcslen(result.m_pstr));
    *this = static_cast<CDuiString&&>(result);
    return m_nLength;
}

int CDuiString::Format(LPCTSTR pstrFormat, ...) {
    va_list args;
    va_start(args, pstrFormat);
    const int nLength = FormatV(pstrFormat, args);
    va_end(args);
    return nLength;
}

// ---------------------------------------------------------------------------
// CStdPtrArray

CStdPtrArray::CStdPtrArray(int iPreallocSize) : m_ppVoid(NULL), m_nCount(0), m_nAllocated(0) {
    if (iPreallocSize > 0) Grow(iPreallocSize);
}

// The members are set first, since the assignment begins by freeing m_ppVoid.
CStdPtrArray::CStdPtrArray(const CStdPtrArray& src) : m_ppVoid(NULL), m_nCount(0), m_nAllocated(0) {
    *this = src;
}

// Copies the pointers, not what they point to. If memory runs out the array is left empty.
CStdPtrArray& CStdPtrArray::operator=(const CStdPtrArray& src) {
    if (this == &src) return *this;
    Empty();
    if (src.m_nCount > 0 && Grow(src.m_nCount)) {
        memcpy(m_ppVoid, src.m_ppVoid, src.m_nCount * sizeof(LPVOID));
        m_nCount = src.m_nCount;
    }
    return *this;
}

CStdPtrArray::~CStdPtrArray() {
    free(m_ppVoid);
}

void CStdPtrArray::Empty() {
    free(m_ppVoid);
    m_ppVoid = NULL;
    m_nCount = m_nAllocated = 0;
}

// The capacity starts at 8 and doubles, or jumps to the size asked for: from 8, a request for 9
// gives 16 and one for 20 gives 20.
bool CStdPtrArray::Grow(int iMinSize) {
    if (iMinSize <= m_nAllocated) return true;
    int nAllocated = m_nAllocated == 0 ? 8 : m_nAllocated * 2;
    if (nAllocated < iMinSize) nAllocated = iMinSize;
    // The result goes to a local first, because a failed realloc returns NULL while the old block
    // is still valid.
    LPVOID* p = static_cast<LPVOID*>(realloc(m_ppVoid, nAllocated * sizeof(LPVOID)));
    if (p == NULL) return false;
    m_ppVoid = p;
    m_nAllocated = nAllocated;
    return true;
}

// New slots are filled with NULL. Shrinking lowers the count and keeps the memory; if growing
// fails, nothing changes.
void CStdPtrArray::Resize(int iSize) {
    if (iSize < 0) iSize = 0;
    if (!Grow(iSize)) return;
    for (int i = m_nCount; i < iSize; ++i) m_ppVoid[i] = NULL;
    m_nCount = iSize;
}

int CStdPtrArray::Find(LPVOID pData) const {
    for (int i = 0; i < m_nCount; ++i) {
        if (m_ppVoid[i] == pData) return i;
    }
    return -1;
}

bool CStdPtrArray::Add(LPVOID pData) {
    if (!Grow(m_nCount + 1)) return false;
    m_ppVoid[m_nCount++] = pData;
    return true;
}

bool CStdPtrArray::SetAt(int iIndex, LPVOID pData) {
    if (iIndex < 0 || iIndex >= m_nCount) return false;
    m_ppVoid[iIndex] = pData;
    return true;
}

bool CStdPtrArray::InsertAt(int iIndex, LPVOID pData) {
    if (iIndex == m_nCount) return Add(pData);
    if (iIndex < 0 || iIndex > m_nCount) return false;
    if (!Grow(m_nCount + 1)) return false;
    // The ranges overlap, so memmove is needed. Inserting at 2 among 5 items shifts the last 3 up
    // by one.
    memmove(&m_ppVoid[iIndex + 1], &m_ppVoid[iIndex], (m_nCount - iIndex) * sizeof(LPVOID));
    m_ppVoid[iIndex] = pData;
    ++m_nCount;
    return true;
}

bool CStdPtrArray::Remove(int iIndex) {
    if (iIndex < 0 || iIndex >= m_nCount) return false;
    // The count drops before the comparison, so it now equals the old last index, and removing the
    // last item moves nothing. Removing item 1 of 4 leaves a count of 3 and moves 2 pointers down.
    // The object pointed to is not deleted.
    if (iIndex < --m_nCount) {
        memmove(&m_ppVoid[iIndex], &m_ppVoid[iIndex + 1], (m_nCount - iIndex) * sizeof(LPVOID));
    }
    return true;
}

LPVOID CStdPtrArray::GetAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= m_nCount) return NULL;
    return m_ppVoid[iIndex];
}

// ---------------------------------------------------------------------------
// CStdStringPtrMap

CStdStringPtrMap::CStdStringPtrMap(int nSize) : m_aT(NULL), m_nBuckets(0), m_nCount(0) {
    Resize(nSize);
}

CStdStringPtrMap::~CStdStringPtrMap() {
    RemoveAll();
    delete[] m_aT;
}

// Discards the entries instead of spreading them over the new buckets. Insert does not change the
// bucket count, so the size chosen here decides how long the chains get.
void CStdStringPtrMap::Resize(int nSize) {
    RemoveAll();
    delete[] m_aT;
    // At least one bucket, since the lookups take the hash modulo this number.
    if (nSize <= 0) nSize = 1;
    m_nBuckets = nSize;
    m_aT = new TITEM*[nSize];
    for (int i = 0; i < nSize; ++i) m_aT[i] = NULL;
}

// The 32-bit FNV-1a hash, fed one wchar_t at a time instead of one byte. The multiplication is
// meant to wrap, which is well defined for unsigned values.
UINT CStdStringPtrMap::HashKey(LPCTSTR key) {
    UINT h = 2166136261u;
    for (; *key != L'\0'; ++key) {
        h ^= static_cast<UINT>(*key);
        h *= 16777619u;
    }
    return h;
}

CStdStringPtrMap::TITEM* CStdStringPtrMap::FindItem(LPCTSTR key, UINT uHash) const {
    for (TITEM* p = m_aT[uHash % m_nBuckets]; p != NULL; p = p->pNext) {
        // The stored hash is compared first, so most entries with another key are skipped without
        // a string comparison.
        if (p->uHash == uHash && p->Key == key) return p;
    }
    return NULL;
}

LPVOID CStdStringPtrMap::Find(LPCTSTR key) const {
    if (key == NULL || m_nCount == 0) return NULL;
    TITEM* p = FindItem(key, HashKey(key));
    return p == NULL ? NULL : p->Data;
}

// Refuses a key that is already there and keeps its old value; Set is the call that overwrites.
bool CStdStringPtrMap::Insert(LPCTSTR key, LPVOID pData) {
    if (key == NULL) return false;
    const UINT uHash = HashKey(key);
    if (FindItem(key, uHash) != NULL) return false;
    TITEM* p = new TITEM;
    p->Key = key;
    p->uHash = uHash;
    p->Data = pData;
    // A reference to the bucket itself, so the assignment below makes the new item the first in
    // its chain.
    TITEM*& head = m_aT[uHash % m_nBuckets];
    p->pNext = head;
    head = p;
    ++m_nCount;
    return true;
}

// Returns the value it replaced, so the caller can free it. NULL comes back for a new key, but
// also when the old value was NULL.
LPVOID CStdStringPtrMap::Set(LPCTSTR key, LPVOID pData) {
    if (key == NULL) return NULL;
    TITEM* p = FindItem(key, HashKey(key));
    if (p != NULL) {
        LPVOID pOld = p->Data;
        p->Data = pData;
        return pOld;
    }
    Insert(key, pData);
    return NULL;
}

bool CStdStringPtrMap::Remove(LPCTSTR key) {
    if (key == NULL || m_nCount == 0) return false;
    const UINT uHash = HashKey(key);
    // pp points at the link that leads to p, either the bucket or the previous item's pNext, so
    // the first item needs no special case when it is unlinked.
    TITEM** pp = &m_aT[uHash % m_nBuckets];
    for (TITEM* p = *pp; p != NULL; pp = &p->pNext, p = p->pNext) {
        if (p->uHash == uHash && p->Key == key) {
            *pp = p->pNext;
            delete p;
            --m_nCount;
            return true;
        }
    }
    return false;
}

// Deletes the items but not the objects behind Data, which remain the caller's to free.
void CStdStringPtrMap::RemoveAll() {
    if (m_aT == NULL) return;
    for (int i = 0; i < m_nBuckets; ++i) {
        TITEM* p = m_aT[i];
        while (p != NULL) {
            // Read before the delete, as p cannot be used afterwards.
            TITEM* pNext = p->pNext;
            delete p;
            p = pNext;
        }
        m_aT[i] = NULL;
    }
    m_nCount = 0;
}

// Walks the buckets from the start on each call, newest first within a bucket, so the order is not
// that of insertion. Adding or removing a key can shift the indexes, so a loop over them must not
// change the map.
LPCTSTR CStdStringPtrMap::GetAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= m_nCount) return NULL;
    int pos = 0;
    for (int i = 0; i < m_nBuckets; ++i) {
        for (TITEM* p = m_aT[i]; p != NULL; p = p->pNext) {
            if (pos++ == iIndex) return p->Key;
        }
    }
    return NULL;
}

// ---------------------------------------------------------------------------
// Delegates

CDelegateBase::CDelegateBase(void* pObject, const void* pFn, size_t cbFn)
    : m_pObject(pObject),
      m_cbFn(cbFn > static_cast<size_t>(kMaxFn) ? static_cast<size_t>(kMaxFn) : cbFn) {
    // The function pointer is kept as raw bytes, because a pointer to a member function may be
    // larger than a plain pointer. The bytes behind it are zeroed.
    memset(m_fn, 0, sizeof(m_fn));
    memcpy(m_fn, pFn, m_cbFn);
}

CDelegateBase::CDelegateBase(const CDelegateBase& rhs)
    : m_pObject(rhs.m_pObject), m_cbFn(rhs.m_cbFn) {
    memcpy(m_fn, rhs.m_fn, sizeof(m_fn));
}

// Two delegates are equal when they have the same object and the same function bytes, so one made
// anew can stand for one added earlier.
bool CDelegateBase::Equals(const CDelegateBase& rhs) const {
    return m_pObject == rhs.m_pObject && m_cbFn == rhs.m_cbFn &&
           memcmp(m_fn, rhs.m_fn, m_cbFn) == 0;
}

CEventSource::~CEventSource() {
    for (int i = 0; i < m_aDelegates.GetSize(); ++i) {
        delete static_cast<CDelegateBase*>(m_aDelegates[i]);
    }
}

void CEventSource::operator+=(const CDelegateBase& d) {
    // Stores a copy, so d may be a temporary. Adding the same delegate twice makes it run twice.
    m_aDelegates.Add(d.Copy());
}

void CEventSource::operator+=(bool (*pFn)(void*)) {
    (*this) += MakeDelegate(pFn);
}

// Removes the first equal delegate and stops, so one added twice needs two removals.
void CEventSource::operator-=(const CDelegateBase& d) {
    for (int i = 0; i < m_aDelegates.GetSize(); ++i) {
        CDelegateBase* pObject = static_cast<CDelegateBase*>(m_aDelegates[i]);
        if (pObject->Equals(d)) {
            delete pObject;
            m_aDelegates.Remove(i);
            return;
        }
    }
}

void CEventSource::operator-=(bool (*pFn)(void*)) {
    (*this) -= MakeDelegate(pFn);
}

// Calls the delegates in the order they were added and goes on after one returns false; the result
// is true only if none did, and so also when there are none. One removed during the walk still
// runs this time, and one added waits for the next event.
bool CEventSource::operator()(void* param) {
    bool bResult = true;
    // A delegate may add or remove delegates; a copy keeps the walk sound.
    CStdPtrArray aCopy;
    for (int i = 0; i < m_aDelegates.GetSize(); ++i) {
        aCopy.Add(static_cast<CDelegateBase*>(m_aDelegates[i])->Copy());
    }
    for (int i = 0; i < aCopy.GetSize(); ++i) {
        CDelegateBase* pObject = static_cast<CDelegateBase*>(aCopy[i]);
        if (!(*pObject)(param)) bResult = false;
        delete pObject;
    }
    return bResult;
}

}  // namespace DuiLib
