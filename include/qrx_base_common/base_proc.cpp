/*
 * Reads a file's ProductVersion string and packs it into one 64-bit number, and finds CSIDL folder
 * paths through a shell32 function looked up at run time. BaseGetFileVersion loads the version
 * resource into a global memory block, uses the first language and code page pair in it to name
 * the string, and hands the text to BaseParseProductVersion. Handle wrappers release the block,
 * its lock and the library on every way out. A failed version read is logged and gives false; a
 * failed folder lookup only gives an empty string.
 */
#include "base_proc.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base_handle.h"
#include "base_log.h"

namespace {

struct CGlobalMemoryTraits : CNullHandleTraits<HGLOBAL> {
    static void Close(HGLOBAL block) { GlobalFree(block); }
};

// The lock on a block, held as the block's handle.
struct CGlobalLockTraits : CNullHandleTraits<HGLOBAL> {
    static void Close(HGLOBAL block) { GlobalUnlock(block); }
};

// A movable global memory block and its lock; the lock is declared last so
// that it is let go before the block is freed.
class CGlobalBlock {
public:
    explicit CGlobalBlock(SIZE_T size) : m_block(GlobalAlloc(GMEM_MOVEABLE, size)) {}
    HGLOBAL Handle() const { return m_block.Get(); }
    // The lock handle is set only once GlobalLock has succeeded, so a failed lock is not followed
    // by a GlobalUnlock.
    void* Lock() {
        void* pointer = GlobalLock(m_block.Get());
        if (pointer != NULL) m_lock.Reset(m_block.Get());
        return pointer;
    }

private:
    CUniqueHandle<CGlobalMemoryTraits> m_block;
    CUniqueHandle<CGlobalLockTraits> m_lock;
};

struct CLibraryTraits : CNullHandleTraits<HMODULE> {
    static void Close(HMODULE module) { FreeLibrary(module); }
};
typedef CUniqueHandle<CLibraryTraits> CLibrary;

// Sign-extends before the shift, so a negative part borrows from the parts above it: -1 shifted by
// 16 is 0xFFFFFFFFFFFF0000.
unsigned long long Widen(int part) {
    return static_cast<unsigned long long>(static_cast<long long>(part));
}

}  // namespace

bool BaseParseProductVersion(const char* text, unsigned long long* version) {
    static const int kShifts[3] = {48, 32, 16};
    unsigned long long sum = 0;
    const char* cursor = text;
    for (int i = 0; i < 3; ++i) {
        sum += Widen(atoi(cursor)) << kShifts[i];
        // Commas take precedence: a point is a separator only when no comma
        // follows.
        const char* separator = strchr(cursor, ',');
        // In "1.5,2,3,4" the first search finds the comma, so ".5" is skipped and the parts are 1,
        // 2, 3 and 4.
        if (separator == NULL) separator = strchr(cursor, '.');
        if (separator == NULL) return false;
        cursor = separator + 1;
    }
    sum += Widen(atoi(cursor));
    *version = sum;
    return true;
}

bool BaseGetFileVersion(const wchar_t* path, unsigned long long* version) {
    if (version == NULL) {
        BASE_LOG("error parameter");
        return false;
    }
    char narrowPath[MAX_PATH];
    memset(narrowPath, 0, sizeof(narrowPath));
    if (path != NULL) {
        // The size passed is one short of the zeroed buffer, so the last byte stays zero and the
        // path is terminated even if the conversion fails part way.
        WideCharToMultiByte(CP_ACP, 0, path, -1, narrowPath, MAX_PATH - 1, NULL, NULL);
    }

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(narrowPath, &handle);
    if (size == 0) {
        BASE_LOG("error fnGetFileVersionInfoSizeA %s", narrowPath);
        return false;
    }
    CGlobalBlock block(size);
    if (block.Handle() == NULL) {
        BASE_LOG("error GlobalAlloc hMem");
        return false;
    }
    void* data = block.Lock();
    if (data == NULL) {
        BASE_LOG("error GlobalLock pMem");
        BASE_LOG_LAST_ERROR();
        return false;
    }
    if (!GetFileVersionInfoA(narrowPath, 0, size, data)) {
        BASE_LOG("error fnGetFileVersionInfoA");
        return false;
    }
    void* translation = NULL;
    UINT translationSize = 0;
    if (!VerQueryValueA(data, "\\VarFileInfo\\Translation", &translation, &translationSize) ||
        translation == NULL || translationSize < sizeof(DWORD)) {
        BASE_LOG("error fnVerQueryValueA");
        return false;
    }
    DWORD first = 0;
    memcpy(&first, translation, sizeof(first));
    char query[64];
    // The low word is the language and the high word the code page: 0x0409 and 0x04b0 give
    // \StringFileInfo\040904b0\ProductVersion.
    _snprintf(query, sizeof(query) - 1, "\\StringFileInfo\\%04x%04x\\ProductVersion",
              static_cast<unsigned>(LOWORD(first)), static_cast<unsigned>(HIWORD(first)));
    // _snprintf writes no terminator when the text fills the whole count.
    query[sizeof(query) - 1] = '\0';
    void* value = NULL;
    UINT valueSize = 0;
    if (!VerQueryValueA(data, query, &value, &valueSize)) {
        BASE_LOG("error fnVerQueryValueA");
        return false;
    }
    if (value == NULL) {
        BASE_LOG("error NULL == pVerValue");
        return false;
    }
    // The text lies inside the locked block, so it has to be parsed and logged before block goes
    // out of scope.
    const char* text = static_cast<const char*>(value);
    unsigned long long parsed = 0;
    if (!BaseParseProductVersion(text, &parsed)) {
        BASE_LOG("error pVerValue:%s", text);
        return false;
    }
    *version = parsed;
    return true;
}

unsigned long long BaseGetFileVersionNumber(const wchar_t* path) {
    unsigned long long version = 0;
    return BaseGetFileVersion(path, &version) ? version : 0;
}

std::wstring BaseGetSpecialFolderPath(int csidl) {
    typedef HRESULT(WINAPI * GetFolderPathFn)(HWND, int, HANDLE, DWORD, LPWSTR);
    std::wstring result;
    // shell keeps the library loaded until the return, so getFolderPath must not be kept beyond
    // this function.
    CLibrary shell(LoadLibraryW(L"shell32.dll"));
    if (shell.Get() == NULL) return result;
    GetFolderPathFn getFolderPath = reinterpret_cast<GetFolderPathFn>(
        reinterpret_cast<void*>(GetProcAddress(shell.Get(), "SHGetFolderPathW")));
    if (getFolderPath != NULL) {
        wchar_t buffer[MAX_PATH];
        memset(buffer, 0, sizeof(buffer));
        if (SUCCEEDED(getFolderPath(NULL, csidl | CSIDL_FLAG_CREATE, NULL, 0, buffer))) {
            buffer[MAX_PATH - 1] = L'\0';
            result = buffer;
        }
    }
    return result;
}

CBase_FileVersionInfo::~CBase_FileVersionInfo() {}

void CBase_FileVersionInfo::Reset() {
    memset(m_fixed, 0, sizeof(m_fixed));
    for (int i = 0; i < kStringCount; ++i) {
        if (i != 1) m_strings[i].clear();
    }
}
