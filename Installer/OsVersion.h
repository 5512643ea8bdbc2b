#pragma once

#include <windows.h>

// Whether the system is Windows 7 (6.1) or later. The version GetVersionExW
// reports is raised to the product version of the system's kernel file when
// that is higher, since a program without a manifest entry for a newer
// system is told an older version. A failed check counts as too old.
BOOL IsWindows7OrLater();
// Fills the process-wide version record once; a failure is tried again at
// the next call.
BOOL GetOSVersionCached();
// The true version into info: GetVersionExW, raised to the kernel file's.
BOOL GetTrueOSVersion(OSVERSIONINFOEXW* info);
// The major and minor product version of a file's fixed version record.
BOOL GetFileVersionMajorMinor(const wchar_t* path, DWORD& major, DWORD& minor);
// The rule itself: 6.1 and later pass.
bool IsVersionWindows7OrLater(DWORD major, DWORD minor);
// Forgets the cached record; the program itself never calls it.
void ResetOSVersionCache();

// Turns WOW64 file-system redirection off for its scope, where the system
// has it, so that a 32-bit program reads the real system folder.
class CWow64FsRedirectionGuard {
public:
    CWow64FsRedirectionGuard();
    ~CWow64FsRedirectionGuard();

private:
    CWow64FsRedirectionGuard(const CWow64FsRedirectionGuard&) = delete;
    CWow64FsRedirectionGuard& operator=(const CWow64FsRedirectionGuard&) = delete;

    typedef BOOL(WINAPI* DisableFn)(PVOID*);
    typedef BOOL(WINAPI* RevertFn)(PVOID);

    DisableFn m_disable;
    RevertFn m_revert;
    PVOID m_oldValue;
    BOOL m_disabled;
};
