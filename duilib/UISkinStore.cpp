// The skin store: the process-wide statics of CPaintManagerUI that serve
// every layout and image from up to three zip archives, with a plain file
// under the resource path as the last resort.
#include <new>

#include "duilib/UIDrawCache.h"
#include "duilib/UIManager.h"

namespace DuiLib {

// An m_pStrResourceZip that is not empty is what makes LoadFileData look in archives at all.
CDuiString CPaintManagerUI::m_pStrResourceZip;
CDuiString CPaintManagerUI::m_pStrResourceZipEx;
CDuiString CPaintManagerUI::m_pStrXmlZip;
// One flag governs all three archives: when true, the handles below stay open between loads; when
// false, LoadFileData opens and closes the named files on each call.
bool CPaintManagerUI::m_bCachedResourceZip = false;
HZIP CPaintManagerUI::m_hBaseResourceZip = NULL;
HZIP CPaintManagerUI::m_hSkinExResourceZip = NULL;
HZIP CPaintManagerUI::m_hXmlResourceZip = NULL;
// Owned copies of archives handed over in memory, kept for as long as the handles opened on them
// are in use.
BYTE* CPaintManagerUI::m_pBaseResource_zip_buffer = NULL;
BYTE* CPaintManagerUI::m_pSkinExResource_zip_buffer = NULL;
int CPaintManagerUI::m_nBaseResLen = 0;
int CPaintManagerUI::m_nSkinExResLen = 0;

namespace {

const wchar_t kMemBuffer[] = L"membuffer";

void CloseIfOpen(HZIP& hz) {
    if (hz != NULL) CloseZip(hz);
    // Cleared so that a second close does nothing.
    hz = NULL;
}

// A copy of a memory block; NULL (and no archive) for a NULL block.
BYTE* CopyBlock(LPVOID pVoid, unsigned int len) {
    if (pVoid == NULL) return NULL;
    // A zero length still allocates one byte, so NULL means only that there was no block or no
    // memory.
    BYTE* p = new (std::nothrow) BYTE[len == 0 ? 1 : len];
    if (p != NULL && len > 0) memcpy(p, pVoid, len);
    return p;
}

}  // namespace

void CPaintManagerUI::SetBaseResourceZip(LPVOID pVoid, unsigned int len) {
    // Only the length tells one block from another: a block of the stored
    // length counts as the one already set.
    if (static_cast<int>(len) == m_nBaseResLen) return;
    m_nBaseResLen = static_cast<int>(len);
    // The handle was opened on the old buffer, so it is closed before that buffer is freed.
    if (m_bCachedResourceZip) CloseIfOpen(m_hBaseResourceZip);
    delete[] m_pBaseResource_zip_buffer;
    m_pBaseResource_zip_buffer = CopyBlock(pVoid, len);
    // No file has this role here; the name only makes the string non-empty, so that LoadFileData
    // takes the archive branch.
    m_pStrResourceZip = kMemBuffer;
    m_bCachedResourceZip = true;
    m_hBaseResourceZip =
        m_pBaseResource_zip_buffer == NULL ? NULL : OpenZip(m_pBaseResource_zip_buffer, len);
}

void CPaintManagerUI::SetSkinExResourceZip(LPVOID pVoid, unsigned int len) {
    if (static_cast<int>(len) == m_nSkinExResLen) return;
    m_nSkinExResLen = static_cast<int>(len);
    if (m_bCachedResourceZip) CloseIfOpen(m_hSkinExResourceZip);
    delete[] m_pSkinExResource_zip_buffer;
    m_pSkinExResource_zip_buffer = NULL;
    // A block as long as the base block is taken for the same archive, and the skin slot stays
    // empty. With a base of 4096 bytes, a skin of 4096 bytes is dropped and its stored length
    // returns to 0. This works only if the base block was set first.
    if (static_cast<int>(len) == m_nBaseResLen) {
        m_nSkinExResLen = 0;
        return;
    }
    m_pSkinExResource_zip_buffer = CopyBlock(pVoid, len);
    m_pStrResourceZip = kMemBuffer;
    m_bCachedResourceZip = true;
    m_hSkinExResourceZip =
        m_pSkinExResource_zip_buffer == NULL ? NULL : OpenZip(m_pSkinExResource_zip_buffer, len);
}

// Sets the caching flag that SetResourceZipEx and SetXmlZip go by, so a caching call belongs
// before them. If SetXmlZip runs first with the flag off, it stores only the name, and turning the
// flag on here does not open that archive.
void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip) {
    if (m_pStrResourceZip == pstrZip && m_bCachedResourceZip == bCachedResourceZip) return;
    // Tests the old flag, so this has to come before the new one is stored.
    if (m_bCachedResourceZip) CloseIfOpen(m_hBaseResourceZip);
    m_pStrResourceZip = pstrZip;
    m_bCachedResourceZip = bCachedResourceZip;
    if (m_bCachedResourceZip) {
        m_hBaseResourceZip = OpenZipFile(m_pStrResourcePath + m_pStrResourceZip);
    }
}

void CPaintManagerUI::SetResourceZipEx(LPCTSTR pstrZip) {
    if (m_pStrResourceZipEx == pstrZip) return;
    if (m_bCachedResourceZip) CloseIfOpen(m_hSkinExResourceZip);
    m_pStrResourceZipEx = pstrZip;
    // Without caching the name alone is enough, as LoadFileData opens the file when needed.
    if (m_bCachedResourceZip) {
        m_hSkinExResourceZip = OpenZipFile(m_pStrResourcePath + m_pStrResourceZipEx);
    }
}

void CPaintManagerUI::SetXmlZip(LPCTSTR pstrZip) {
    if (m_pStrXmlZip == pstrZip) return;
    if (m_bCachedResourceZip) CloseIfOpen(m_hXmlResourceZip);
    m_pStrXmlZip = pstrZip;
    if (m_bCachedResourceZip) m_hXmlResourceZip = OpenZipFile(m_pStrResourcePath + m_pStrXmlZip);
}

const CDuiString& CPaintManagerUI::GetResourceZip() {
    return m_pStrResourceZip;
}
const CDuiString& CPaintManagerUI::GetResourceZipEx() {
    return m_pStrResourceZipEx;
}
const CDuiString& CPaintManagerUI::GetXmlZip() {
    return m_pStrXmlZip;
}
bool CPaintManagerUI::IsCachedResourceZip() {
    return m_bCachedResourceZip;
}
HZIP CPaintManagerUI::GetBaseResourceZipHandle() {
    return m_hBaseResourceZip;
}
HZIP CPaintManagerUI::GetSkinExResourceZipHandle() {
    return m_hSkinExResourceZip;
}
HZIP CPaintManagerUI::GetXmlResourceZipHandle() {
    return m_hXmlResourceZip;
}

// Looks in hXml alone if it is given, otherwise in the skin archive and then the base, so a skin
// entry overrides a base entry of the same name. On success the caller owns pData and frees it
// with delete[]; on failure the result is 0 and no buffer is left behind.
int CPaintManagerUI::LoadFileDataFromZip(LPCTSTR pstrName, LPBYTE& pData, HZIP hBase, HZIP hSkinEx,
                                         HZIP hXml) {
    ZIPENTRY ze;
    int index = -1;
    HZIP hz = NULL;
    if (hXml != NULL) {
        if (FindZipItem(hXml, pstrName, &index, &ze) != ZR_OK) return 0;
        hz = hXml;
    } else if (hSkinEx != NULL && FindZipItem(hSkinEx, pstrName, &index, &ze) == ZR_OK) {
        hz = hSkinEx;
    } else if (hBase != NULL && FindZipItem(hBase, pstrName, &index, &ze) == ZR_OK) {
        hz = hBase;
    } else {
        return 0;
    }
    // The size is returned as an int, so entries above 0x7FFFFFFF are refused, as are empty ones.
    if (ze.unc_size == 0 || ze.unc_size > 0x7FFFFFFF) return 0;
    pData = new (std::nothrow) BYTE[ze.unc_size];
    if (pData == NULL) return 0;
    const ZRESULT res = UnzipItem(hz, index, pData, ze.unc_size);
    // ZR_MORE is accepted too, because the buffer has the entry's full unpacked size.
    if (res != ZR_OK && res != ZR_MORE) {
        delete[] pData;
        pData = NULL;
        return 0;
    }
    return static_cast<int>(ze.unc_size);
}

// The caller must pass pData as NULL: the plain file is tried only while it is still NULL, which
// is also how a miss in the archives is recognised.
int CPaintManagerUI::LoadFileData(LPCTSTR pstrName, LPBYTE& pData, bool bXml) {
    if (pstrName == NULL) return 0;
    const CDuiString& sPath = m_pStrResourcePath;
    int nSize = 0;
    if (!m_pStrResourceZip.IsEmpty()) {
        if (bXml) {
            HZIP hXml =
                m_bCachedResourceZip ? m_hXmlResourceZip : OpenZipFile(sPath + m_pStrXmlZip);
            if (hXml != NULL) {
                // A layout archive answers alone for layouts.
                nSize = LoadFileDataFromZip(pstrName, pData, NULL, NULL, hXml);
                // Only a handle opened for this call is closed; a cached one belongs to the store.
                if (!m_bCachedResourceZip) CloseZip(hXml);
                return nSize;
            }
        }
        HZIP hBase = NULL;
        HZIP hSkinEx = NULL;
        if (m_bCachedResourceZip) {
            hBase = m_hBaseResourceZip;
            hSkinEx = m_hSkinExResourceZip;
        } else {
            hBase = OpenZipFile(sPath + m_pStrResourceZip);
            // The base archive is required and its absence ends the load without trying a plain
            // file; the skin archive may be missing.
            if (hBase == NULL) return 0;
            hSkinEx = OpenZipFile(sPath + m_pStrResourceZipEx);
        }
        if (hBase == NULL) return 0;
        nSize = LoadFileDataFromZip(pstrName, pData, hBase, hSkinEx, NULL);
        if (!m_bCachedResourceZip) {
            CloseZip(hBase);
            if (hSkinEx != NULL) CloseZip(hSkinEx);
        }
    }
    if (pData == NULL) {
        nSize = 0;
        const CDuiString sFile = sPath + pstrName;
        HANDLE hFile = ::CreateFileW(sFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
        if (hFile == INVALID_HANDLE_VALUE) return 0;
        const DWORD dwSize = ::GetFileSize(hFile, NULL);
        // An empty, unreadable or oversized file leaves pData NULL and the result 0.
        if (dwSize != 0 && dwSize != INVALID_FILE_SIZE && dwSize <= 0x7FFFFFFF) {
            pData = new (std::nothrow) BYTE[dwSize];
            DWORD dwRead = 0;
            // A short read counts as a failure, so callers never get a partly filled buffer.
            if (pData != NULL && ::ReadFile(hFile, pData, dwSize, &dwRead, NULL) &&
                dwRead == dwSize) {
                nSize = static_cast<int>(dwSize);
            } else {
                delete[] pData;
                pData = NULL;
            }
        }
        ::CloseHandle(hFile);
    }
    return nSize;
}

void CPaintManagerUI::Term() {
    // Handles go before the buffers they were opened on, whatever the caching flag says.
    CloseIfOpen(m_hBaseResourceZip);
    CloseIfOpen(m_hSkinExResourceZip);
    CloseIfOpen(m_hXmlResourceZip);
    delete[] m_pBaseResource_zip_buffer;
    m_pBaseResource_zip_buffer = NULL;
    delete[] m_pSkinExResource_zip_buffer;
    m_pSkinExResource_zip_buffer = NULL;
    // The setters compare lengths, so without this reset a block of the same length could not be
    // set again after Term.
    m_nBaseResLen = 0;
    m_nSkinExResLen = 0;
    m_pStrResourceZip.Empty();
    m_pStrResourceZipEx.Empty();
    m_pStrXmlZip.Empty();
    m_bCachedResourceZip = false;
    CDrawCache::Clear();
}

}  // namespace DuiLib
