#pragma once

#include <windows.h>

namespace DuiLib {

// The toolkit's zip reader: an archive held in memory (not copied: the
// caller keeps the bytes alive until CloseZip) or read from a file, members
// found by name and inflated into the caller's buffer. Stored and deflated
// members are read; encrypted, ZIP64 and multi-disk archives are not.
DECLARE_HANDLE(HZIP);

typedef DWORD ZRESULT;
enum : DWORD {
    ZR_OK = 0x00000000,
    // The buffer is full and the member has more to give.
    ZR_MORE = 0x00000600,
    ZR_NOTFOUND = 0x00000500,
    ZR_NOFILE = 0x00000200,
    ZR_READ = 0x00000800,
    ZR_ARGS = 0x00010000,
    ZR_NOTSUPPORTED = 0x00020000,
    ZR_CORRUPT = 0x00040000,
    ZR_FLATE = 0x00080000,
    ZR_MEMSIZE = 0x00100000,
};

// Names this long or longer are never found.
const int kZipMaxName = 256;

struct ZIPENTRY {
    int index;
    wchar_t name[kZipMaxName];  // cut to fit; the full name is what lookups use
    DWORD attr;
    DWORD comp_size;
    DWORD unc_size;
};

HZIP OpenZip(const void* pData, DWORD dwLength);
HZIP OpenZipFile(LPCTSTR pstrFileName);
// Without regard to case, every '\' read as '/'.
ZRESULT FindZipItem(HZIP hz, LPCTSTR pstrName, int* pIndex, ZIPENTRY* pEntry);
ZRESULT GetZipItem(HZIP hz, int index, ZIPENTRY* pEntry);
int GetZipItemCount(HZIP hz);
// Inflates the member into dst: ZR_OK when the whole member was read and its
// checksum matched, ZR_MORE when the buffer filled before the member ended.
ZRESULT UnzipItem(HZIP hz, int index, void* dst, DWORD dwLength);
ZRESULT CloseZip(HZIP hz);

}  // namespace DuiLib
