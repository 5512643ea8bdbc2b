/*
 * Reads registry values by opening the key, querying once and closing it again on each call; only
 * the root, the path and the view flag last between calls. SetWow64View picks the flag after
 * asking IsWow64, which tests the process once and keeps the answer in file-level variables. The
 * seven global objects defined here each hold one predefined root.
 */
#include "base_reg.h"

#include <cstring>
#include <cwchar>

#include "base_log.h"

namespace {

bool g_wow64Tested = false;
BOOL g_wow64 = FALSE;

typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE, PBOOL);

}  // namespace

// Built in this order before the entry point, destroyed at exit.
RegistryKey g_regLocalMachine(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE), L"");
RegistryKey g_regClassesRoot(reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT), L"");
RegistryKey g_regCurrentConfig(reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_CONFIG), L"");
RegistryKey g_regCurrentUser(reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER), L"");
RegistryKey g_regDynData(reinterpret_cast<ULONG_PTR>(HKEY_DYN_DATA), L"");
RegistryKey g_regPerformanceData(reinterpret_cast<ULONG_PTR>(HKEY_PERFORMANCE_DATA), L"");
RegistryKey g_regUsers(reinterpret_cast<ULONG_PTR>(HKEY_USERS), L"");

CBaseReg::CBaseReg() : m_root(HKEY_LOCAL_MACHINE), m_access(0) {
    memset(m_path, 0, sizeof(m_path));
    SetWow64View(false);
}

CBaseReg::~CBaseReg() {}

void CBaseReg::SetRootKey(HKEY root) {
    m_root = root;
}

void CBaseReg::SetSubKey(const wchar_t* path) {
    if (path == NULL) return;
    memset(m_path, 0, sizeof(m_path));
    // wcsncpy adds no terminator when the path fills the count; the zeroed last element supplies
    // it.
    wcsncpy(m_path, path, kPathSize - 1);
}

void CBaseReg::SetWow64View(bool view64) {
    // Outside WOW64 the argument has no effect and m_access keeps its 0 from the constructor.
    if (IsWow64()) m_access = view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

bool CBaseReg::GetValue(const wchar_t* name, void* data, DWORD* size) {
    HKEY key = NULL;
    if (RegOpenKeyExW(m_root, m_path, 0, m_access | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    bool ok = true;
    if (name != NULL) {
        DWORD type = 0;
        // size holds the buffer's bytes on entry and the value's bytes on return. A value too big
        // for the buffer gives false. The type is not passed on, so the caller must know what kind
        // of value it reads.
        ok = RegQueryValueExW(key, name, NULL, &type, static_cast<LPBYTE>(data), size) ==
             ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

bool CBaseReg::IsWow64() {
    if (!g_wow64Tested) {
        BOOL answer = FALSE;
        HMODULE kernel = GetModuleHandleW(L"kernel32");
        IsWow64ProcessFn isWow64Process =
            kernel != NULL ? reinterpret_cast<IsWow64ProcessFn>(
                                 reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
                           : NULL;
        // A missing IsWow64Process or a failed call leaves the answer FALSE, and that is cached
        // like a real result, so the test is not repeated.
        if (isWow64Process != NULL && !isWow64Process(GetCurrentProcess(), &answer)) {
            BASE_LOG("error IsWow64Process");
            BASE_LOG_LAST_ERROR();
        }
        g_wow64 = answer;
        BASE_LOG("bIsWow64[%d]", g_wow64 ? 1 : 0);
        g_wow64Tested = true;
    }
    return g_wow64 != FALSE;
}

RegistryKey::RegistryKey(ULONG_PTR root, const wchar_t* name) : m_root(root), m_name(NULL) {
    // The name is copied into an array this object owns; a null name is stored as a lone
    // terminator.
    const size_t length = name != NULL ? wcslen(name) : 0;
    m_name = new wchar_t[length + 1];
    if (length != 0) memcpy(m_name, name, length * sizeof(wchar_t));
    m_name[length] = L'\0';
}

RegistryKey::~RegistryKey() {
    delete[] m_name;
}
