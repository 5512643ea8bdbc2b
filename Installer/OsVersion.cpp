/*
 * Finds the Windows version by asking GetVersionExW and then the kernel file, and keeps the higher
 * answer, because GetVersionExW can report an older system to a program whose manifest does not
 * name the running one. GetTrueOSVersion does the work, GetOSVersionCached keeps a successful
 * result in the file's globals, and IsWindows7OrLater judges that record.
 */
#include "Installer/OsVersion.h"

#include <shlwapi.h>

#include <cstring>

#include "Installer/InstallerHooks.h"

namespace {

// The extended and the short version record, as GetVersionExW knows them.
const DWORD kExtendedRecordSize = 284;
const DWORD kShortRecordSize = 276;
const DWORD kVersionBlockLimit = 4160;

OSVERSIONINFOEXW g_osVersion;
int g_osVersionKnown = 0;

}  // namespace

CWow64FsRedirectionGuard::CWow64FsRedirectionGuard()
    : m_disable(NULL), m_revert(NULL), m_oldValue(NULL), m_disabled(FALSE) {
    HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
    if (kernel != NULL) {
        m_disable = reinterpret_cast<DisableFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
        m_revert = reinterpret_cast<RevertFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
    }
    // Redirection is switched per thread, so the guard must be created and destroyed on the same
    // one. If the function was not found, the guard does nothing.
    if (m_disable != NULL) m_disabled = m_disable(&m_oldValue);
}

CWow64FsRedirectionGuard::~CWow64FsRedirectionGuard() {
    if (m_disabled && m_revert != NULL) m_revert(m_oldValue);
    m_disabled = FALSE;
}

BOOL GetFileVersionMajorMinor(const wchar_t* path, DWORD& major, DWORD& minor) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    // Zero means no version resource or an error; a resource of 4160 bytes or more is refused
    // because the block below is fixed.
    if (size == 0 || size >= kVersionBlockLimit) return FALSE;
    BYTE block[kVersionBlockLimit];
    if (!GetFileVersionInfoW(path, 0, sizeof(block), block)) return FALSE;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;
    if (!VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixed == NULL || fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        return FALSE;
    }
    // The high word is the major number: 0x00060001 gives 6 and 1.
    major = HIWORD(fixed->dwProductVersionMS);
    minor = LOWORD(fixed->dwProductVersionMS);
    return TRUE;
}

BOOL GetTrueOSVersion(OSVERSIONINFOEXW* info) {
    memset(info, 0, sizeof(*info));
    info->dwOSVersionInfoSize = kExtendedRecordSize;
    if (!g_installerHooks.getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(info))) {
        info->dwOSVersionInfoSize = kShortRecordSize;
        if (!g_installerHooks.getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(info))) return FALSE;
    }

    // Without this, a 32-bit process on 64-bit Windows would be sent from System32 to SysWOW64 by
    // the file checks below.
    CWow64FsRedirectionGuard redirection;
    wchar_t kernel[MAX_PATH] = {};
    if (g_installerHooks.kernelFile != NULL) {
        lstrcpynW(kernel, g_installerHooks.kernelFile, MAX_PATH);
    } else {
        const UINT length = GetSystemDirectoryW(kernel, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return FALSE;
        if (!PathAppendW(kernel, L"\\ntoskrnl.exe")) return FALSE;
    }
    if (!PathFileExistsW(kernel)) return FALSE;

    DWORD major = 0;
    DWORD minor = 0;
    if (!GetFileVersionMajorMinor(kernel, major, minor)) return FALSE;
    // Only ever raises the version: 6.2 reported and 10.0 in the file compare as 62 < 100, so the
    // record becomes 10.0. The other fields stay as GetVersionExW filled them.
    if (info->dwMajorVersion * 10 + info->dwMinorVersion < major * 10 + minor) {
        info->dwMajorVersion = major;
        info->dwMinorVersion = minor;
    }
    return TRUE;
}

BOOL GetOSVersionCached() {
    // Only success is remembered; after a failure the next call asks again.
    if (g_osVersionKnown == 0) g_osVersionKnown = GetTrueOSVersion(&g_osVersion) ? 1 : 0;
    return g_osVersionKnown;
}

void ResetOSVersionCache() {
    g_osVersionKnown = 0;
}

bool IsVersionWindows7OrLater(DWORD major, DWORD minor) {
    // 6.0 fails, while 6.1 and 10.0 pass.
    return major >= 7 || (major == 6 && minor != 0);
}

BOOL IsWindows7OrLater() {
    // An unknown version counts as too old, so wWinMain then refuses to start.
    if (!GetOSVersionCached()) return FALSE;
    return IsVersionWindows7OrLater(g_osVersion.dwMajorVersion, g_osVersion.dwMinorVersion);
}
