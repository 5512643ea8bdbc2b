/*
 * Reads zip archives held in memory or loaded from a file. Opening one parses the whole central
 * directory into an Archive, to which the opaque HZIP handle points, and builds a name index
 * beside the member list. Listing and lookup use only that parsed data, while UnzipItem goes back
 * to the raw bytes, which must therefore stay in place until CloseZip deletes the Archive. Records
 * are checked against the data size before their fields are read, first in ReadDirectory and then,
 * for the local header, in UnzipItem.
 */
#include "duilib/UIZip.h"

#include <zlib.h>

#include <cwchar>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace DuiLib {

namespace {

// Signatures as Read32 yields them: the file bytes 50 4B 05 06 become 0x06054b50.
const DWORD kEndOfDirectory = 0x06054b50;
const DWORD kDirectoryEntry = 0x02014b50;
const DWORD kLocalHeader = 0x04034b50;
// Lengths of the fixed parts only. Names, extra fields and comments follow, and their lengths are
// read from the record itself.
const size_t kEndOfDirectorySize = 22;
const size_t kDirectoryEntrySize = 46;
const size_t kLocalHeaderSize = 30;

inline WORD Read16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
// Zip numbers are little-endian and may sit at odd addresses, so they are put together byte by
// byte. Widening before the shift keeps a top byte of 0x80 or more out of an int's sign bit.
inline DWORD Read32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// The lookup form of a name: '\' as '/', folded to lower case.
std::wstring LookupKey(const wchar_t* name, size_t cch) {
    std::wstring key(name, cch);
    for (wchar_t& ch : key) {
        if (ch == L'\\') ch = L'/';
    }
    // Index keys and requested names must both pass through this function, or they would not
    // match. Skin\Main.XML and skin/main.xml give the same key.
    if (!key.empty()) CharLowerBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

// One central directory entry with its name already in wide characters. Its position in
// Archive::members is the index callers use.
struct Member {
    std::wstring name;
    WORD flags;
    WORD method;
    DWORD crc;
    DWORD compSize;
    DWORD uncSize;
    DWORD localOffset;
    DWORD attr;
};

struct Archive {
    // Points at the caller's bytes after OpenZip and into owned after OpenZipFile, so owned must
    // not be resized once this is set.
    const BYTE* data;
    size_t size;
    std::vector<BYTE> owned;  // file mode: the file's bytes
    std::vector<Member> members;
    // LookupKey form of the name, mapped to a position in members.
    std::unordered_map<std::wstring, int> index;
};

// Fills members and index. On false they may be partly filled, which is why both openers delete
// the Archive then.
bool ReadDirectory(Archive* a) {
    const BYTE* p = a->data;
    const size_t n = a->size;
    if (p == NULL || n < kEndOfDirectorySize) return false;

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    size_t eocd = static_cast<size_t>(-1);
    // A 100000-byte archive is searched down to offset 34443, a small one down to 0.
    const size_t lowest = n > kEndOfDirectorySize + 0xFFFF ? n - kEndOfDirectorySize - 0xFFFF : 0;
    // Runs backwards and includes lowest. The decrement in the condition undoes the + 1, so with n
    // = 100 the first position tried is 78.
    for (size_t pos = n - kEndOfDirectorySize + 1; pos-- > lowest;) {
        // The signature can also turn up inside other data, so the comment length that follows
        // must fit as well.
        if (Read32(p + pos) == kEndOfDirectory &&
            pos + kEndOfDirectorySize + Read16(p + pos + 20) <= n) {
            eocd = pos;
            break;
        }
    }
    if (eocd == static_cast<size_t>(-1)) return false;
    const BYTE* e = p + eocd;
    const WORD disk = Read16(e + 4);
    const WORD dirDisk = Read16(e + 6);
    const WORD entriesHere = Read16(e + 8);
    const WORD entries = Read16(e + 10);
    const DWORD dirSize = Read32(e + 12);
    const DWORD dirOffset = Read32(e + 16);
    if (disk != 0 || dirDisk != 0 || entriesHere != entries) return false;
    // All-ones fields mark a ZIP64 archive, whose real values are kept in other records.
    if (entries == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) return false;
    // The directory has to end at or before the end record. Subtracting, rather than adding offset
    // and size, avoids overflow.
    if (dirOffset > eocd || dirSize > eocd - dirOffset) return false;

    a->members.reserve(entries);
    size_t pos = dirOffset;
    const size_t end = static_cast<size_t>(dirOffset) + dirSize;
    for (WORD i = 0; i < entries; ++i) {
        // pos > end is tested first so that end - pos cannot wrap. The fixed part must fit before
        // the three lengths in it are read.
        if (pos > end || end - pos < kDirectoryEntrySize) return false;
        const BYTE* d = p + pos;
        if (Read32(d) != kDirectoryEntry) return false;
        const WORD nameLen = Read16(d + 28);
        const WORD extraLen = Read16(d + 30);
        const WORD commentLen = Read16(d + 32);
        const size_t total = kDirectoryEntrySize + nameLen + extraLen + commentLen;
        if (end - pos < total) return false;

        Member m;
        m.flags = Read16(d + 8);
        m.method = Read16(d + 10);
        m.crc = Read32(d + 16);
        m.compSize = Read32(d + 20);
        m.uncSize = Read32(d + 24);
        m.attr = Read32(d + 38);
        m.localOffset = Read32(d + 42);
        // Flag bit 0x0800 says the name is UTF-8; without it the name is read in the system's OEM
        // code page.
        const UINT codePage = (m.flags & 0x0800) ? CP_UTF8 : CP_OEMCP;
        if (nameLen > 0) {
            const LPCSTR raw = reinterpret_cast<LPCSTR>(d + kDirectoryEntrySize);
            // The first call only measures. With an explicit length the count includes no
            // terminator.
            const int cch = MultiByteToWideChar(codePage, 0, raw, nameLen, NULL, 0);
            if (cch <= 0) return false;
            m.name.resize(cch);
            MultiByteToWideChar(codePage, 0, raw, nameLen, &m.name[0], cch);
        }
        const int iMember = static_cast<int>(a->members.size());
        a->members.push_back(m);
        // The first of two members with the same name is the one found.
        a->index.emplace(LookupKey(m.name.data(), m.name.size()), iMember);
        pos += total;
    }
    return true;
}

Archive* ToArchive(HZIP hz) {
    return reinterpret_cast<Archive*>(hz);
}

}  // namespace

HZIP OpenZip(const void* pData, DWORD dwLength) {
    if (pData == NULL || dwLength == 0) return NULL;
    Archive* a = new (std::nothrow) Archive;
    if (a == NULL) return NULL;
    a->data = static_cast<const BYTE*>(pData);
    a->size = dwLength;
    if (!ReadDirectory(a)) {
        delete a;
        return NULL;
    }
    return reinterpret_cast<HZIP>(a);
}

HZIP OpenZipFile(LPCTSTR pstrFileName) {
    if (pstrFileName == NULL || pstrFileName[0] == L'\0') return NULL;
    HANDLE hFile = CreateFileW(pstrFileName, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return NULL;
    Archive* a = new (std::nothrow) Archive;
    LARGE_INTEGER size;
    // The upper limit lets the size be cast to DWORD without loss. A failed allocation ends the
    // test before the size is asked for.
    bool ok = a != NULL && GetFileSizeEx(hFile, &size) && size.QuadPart > 0 &&
              size.QuadPart <= 0x7FFFFFFF;
    if (ok) {
        a->owned.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(hFile, &a->owned[0], static_cast<DWORD>(size.QuadPart), &read, NULL) &&
             read == size.QuadPart;
    }
    // The bytes are in memory by now, so the file is not kept open while the archive is in use.
    CloseHandle(hFile);
    if (ok) {
        a->data = &a->owned[0];
        a->size = a->owned.size();
        ok = ReadDirectory(a);
    }
    if (!ok) {
        delete a;
        return NULL;
    }
    return reinterpret_cast<HZIP>(a);
}

ZRESULT GetZipItem(HZIP hz, int index, ZIPENTRY* pEntry) {
    Archive* a = ToArchive(hz);
    if (a == NULL || pEntry == NULL) return ZR_ARGS;
    if (index < 0 || index >= static_cast<int>(a->members.size())) return ZR_ARGS;
    const Member& m = a->members[index];
    pEntry->index = index;
    // At most 255 characters are copied, which leaves room for the terminator.
    const size_t cch = m.name.size() < kZipMaxName - 1 ? m.name.size() : kZipMaxName - 1;
    wmemcpy(pEntry->name, m.name.data(), cch);
    pEntry->name[cch] = L'\0';
    pEntry->attr = m.attr;
    pEntry->comp_size = m.compSize;
    pEntry->unc_size = m.uncSize;
    return ZR_OK;
}

int GetZipItemCount(HZIP hz) {
    Archive* a = ToArchive(hz);
    return a == NULL ? 0 : static_cast<int>(a->members.size());
}

ZRESULT FindZipItem(HZIP hz, LPCTSTR pstrName, int* pIndex, ZIPENTRY* pEntry) {
    Archive* a = ToArchive(hz);
    // Set before any check, so every failure leaves -1 behind.
    if (pIndex != NULL) *pIndex = -1;
    if (a == NULL || pstrName == NULL) return ZR_ARGS;
    const size_t cch = wcslen(pstrName);
    // Members with names this long can still be reached by index.
    if (cch >= static_cast<size_t>(kZipMaxName)) return ZR_NOTFOUND;
    const auto it = a->index.find(LookupKey(pstrName, cch));
    if (it == a->index.end()) return ZR_NOTFOUND;
    if (pIndex != NULL) *pIndex = it->second;
    if (pEntry != NULL) GetZipItem(hz, it->second, pEntry);
    return ZR_OK;
}

// Each call starts at the member's first byte. After ZR_MORE the caller has to come back with a
// larger buffer; a second call does not continue the first.
ZRESULT UnzipItem(HZIP hz, int index, void* dst, DWORD dwLength) {
    Archive* a = ToArchive(hz);
    if (a == NULL || (dst == NULL && dwLength != 0)) return ZR_ARGS;
    if (index < 0 || index >= static_cast<int>(a->members.size())) return ZR_ARGS;
    const Member& m = a->members[index];
    if (m.flags & 0x0001) return ZR_NOTSUPPORTED;  // encrypted
    // 0 is stored, 8 is deflated.
    if (m.method != 0 && m.method != 8) return ZR_NOTSUPPORTED;

    // The local header repeats the name and has an extra field of its own.
    const size_t local = m.localOffset;
    if (local > a->size || a->size - local < kLocalHeaderSize) return ZR_CORRUPT;
    const BYTE* h = a->data + local;
    if (Read32(h) != kLocalHeader) return ZR_CORRUPT;
    // With the header at 100, an 8-character name and no extra field, the data starts at 138. The
    // sizes come from the directory entry, not from this header.
    const size_t dataStart = local + kLocalHeaderSize + Read16(h + 26) + Read16(h + 28);
    if (dataStart > a->size || a->size - dataStart < m.compSize) return ZR_CORRUPT;
    const BYTE* src = a->data + dataStart;

    // With no room at all only an empty member counts as read.
    if (dwLength == 0) return m.uncSize == 0 ? ZR_OK : ZR_MORE;
    BYTE* out = static_cast<BYTE*>(dst);
    DWORD produced = 0;
    bool bComplete = false;
    if (m.method == 0) {
        if (m.compSize != m.uncSize) return ZR_CORRUPT;
        produced = dwLength < m.uncSize ? dwLength : m.uncSize;
        if (produced > 0) memcpy(out, src, produced);
        bComplete = produced == m.uncSize;
    } else {
        z_stream zs;
        memset(&zs, 0, sizeof(zs));
        // Negative window bits select raw deflate: zip members carry no zlib header or trailer.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return ZR_MEMSIZE;
        zs.next_in = const_cast<Bytef*>(src);
        zs.avail_in = m.compSize;
        zs.next_out = out;
        zs.avail_out = dwLength;
        // inflate ends the stream even when its last byte fills the buffer
        // exactly, so a full buffer without the end means more to give.
        int ret = Z_OK;
        while (ret == Z_OK && zs.avail_out > 0) ret = inflate(&zs, Z_NO_FLUSH);
        produced = dwLength - zs.avail_out;
        inflateEnd(&zs);
        if (ret == Z_STREAM_END) {
            bComplete = true;
        } else if ((ret == Z_OK || ret == Z_BUF_ERROR) && zs.avail_out == 0) {
            // A 10-byte member inflated into 4 bytes ends here, with the first 4 bytes written.
            bComplete = false;
        } else if (ret == Z_BUF_ERROR) {
            return ZR_CORRUPT;  // the compressed data ends early
        } else if (ret == Z_MEM_ERROR) {
            return ZR_MEMSIZE;
        } else {
            return ZR_FLATE;
        }
        // Catches a stream that ends properly but disagrees with the size in the directory.
        if (bComplete && produced != m.uncSize) return ZR_CORRUPT;
    }
    // The checksum covers the whole member, so a partial read returns before it could be compared.
    if (!bComplete) return ZR_MORE;
    if (crc32(0L, out, produced) != m.crc) return ZR_CORRUPT;
    return ZR_OK;
}

// The handle is dead after this. Bytes given to OpenZip stay with the caller; those loaded by
// OpenZipFile go with the Archive.
ZRESULT CloseZip(HZIP hz) {
    Archive* a = ToArchive(hz);
    if (a == NULL) return ZR_ARGS;
    delete a;
    return ZR_OK;
}

}  // namespace DuiLib
