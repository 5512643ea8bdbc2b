/*
 * Finds out where the product is or should be installed, and supplies the small facts the
 * installer's window shows or passes on: whether a folder is acceptable, the free space, a
 * readable size and the channel number. CDefaultPathInfo::Load reads the recorded folder through
 * CProductSettings, accepts it only if IsValidAppPath does, and otherwise proposes a folder under
 * Program Files. The free functions keep no state and answer bad input with false, 0 or a default.
 */
#include "Installer/ProductSettings.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "Installer/InstallerHooks.h"
#include "qrx_base_common/base_proc.h"
#include "qrx_base_common/base_reg.h"

using DuiLib::CDuiString;

namespace {

const int kDefaultChannel = 1111;

bool IsForbiddenPathChar(wchar_t c) {
    return c == L'"' || c == L'/' || c == L':' || c == L'*' || c == L'?' || c == L'<' ||
           c == L'>' || c == L'|';
}

}  // namespace

CProductSettings::CProductSettings(const wchar_t* keyPath) {
    memset(m_keyPath, 0, sizeof(m_keyPath));
    // The count stops one short of the zeroed buffer, so a longer key path is cut but stays
    // terminated.
    wcsncpy(m_keyPath, keyPath != NULL ? keyPath : TAVRINE_PRODUCT_KEY, kKeySize - 1);
}

bool CProductSettings::ReadValue(const wchar_t* name, void* buffer, DWORD* size) {
    // The first read may change *size, so the buffer's real size is put back before the second
    // read.
    const DWORD given = *size;
    CBaseReg reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.SetSubKey(m_keyPath);
    if (reg.GetValue(name, buffer, size)) return true;
    *size = given;
    reg.SetRootKey(HKEY_CURRENT_USER);
    return reg.GetValue(name, buffer, size);
}

bool CProductSettings::GetAppPath(wchar_t* buffer) {
    if (buffer == NULL) return false;
    DWORD size = MAX_PATH * sizeof(wchar_t);
    if (!ReadValue(L"AppPath", buffer, &size)) return false;
    // A registry string may be stored without its terminator, so the search is bounded by the
    // buffer and not left to wcslen.
    if (wmemchr(buffer, L'\0', MAX_PATH) == NULL) {
        buffer[0] = L'\0';
        return false;
    }
    return true;
}

void CDefaultPathInfo::Load() {
    wchar_t recorded[MAX_PATH];
    memset(recorded, 0, sizeof(recorded));
    CProductSettings settings;
    // A recorded folder that is malformed counts the same as none: the product is then treated as
    // not installed.
    if (settings.GetAppPath(recorded) && IsValidAppPath(recorded)) {
        m_installed = 1;
        m_path = recorded;
        return;
    }
    m_installed = 0;
    const std::wstring programFiles = BaseGetSpecialFolderPath(CSIDL_PROGRAM_FILES);
    m_path.Format(L"%s\\Tavrine", programFiles.c_str());
}

bool IsValidAppPath(const wchar_t* path) {
    // The length test comes first because the three characters of the drive part are read by index
    // below.
    if (path == NULL || wcslen(path) < 3) return false;
    const wchar_t drive = path[0];
    if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return false;
    if (path[1] != L':' || path[2] != L'\\') return false;
    // The scan starts behind "C:\" because the drive's own colon is a forbidden character; a bare
    // "C:\" passes.
    for (const wchar_t* p = path + 3; *p != L'\0'; ++p) {
        if (IsForbiddenPathChar(*p)) return false;
    }
    return true;
}

bool IsValidInstallPath(const wchar_t* path) {
    if (!IsValidAppPath(path)) return false;
    const size_t length = wcslen(path);
    // IsValidAppPath has passed, so length is at least 3 and the index cannot wrap.
    if (path[length - 1] == L' ') return false;
    return wcschr(path + 3, L'\t') == NULL;
}

ULONGLONG GetDiskFreeBytes(const wchar_t* path) {
    wchar_t drive[32] = {};
    // Only the drive is asked: "D:\Games\Tavrine" becomes "D:", so the folder itself need not
    // exist yet.
    if (path == NULL || _wsplitpath_s(path, drive, 32, NULL, 0, NULL, 0, NULL, 0) != 0) return 0;
    ULARGE_INTEGER toCaller = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER totalFree = {};
    if (!g_installerHooks.getDiskFreeSpaceEx(drive, &toCaller, &total, &totalFree)) return 0;
    return totalFree.QuadPart;
}

CDuiString FormatSizeText(ULONGLONG bytes) {
    const ULONGLONG kKiB = 1024;
    const ULONGLONG kMiB = kKiB * 1024;
    const ULONGLONG kGiB = kMiB * 1024;
    CDuiString text;
    // Exactly 1024 bytes still print as "1024B", whereas exactly 1 MiB prints as "1MB"; 1572864
    // bytes, one and a half MiB, also give "1MB".
    if (bytes <= kKiB) {
        text.Format(L"%dB", static_cast<int>(bytes));
    } else if (bytes < kMiB) {
        text.Format(L"%dKB", static_cast<int>(bytes / kKiB));
    } else if (bytes < kGiB) {
        text.Format(L"%dMB", static_cast<int>(bytes / kMiB));
    } else {
        text.Format(L"%dGB", static_cast<int>(bytes / kGiB));
    }
    return text;
}

int GetChannelNumberFromPath(const wchar_t* programPath) {
    wchar_t name[MAX_PATH] = {};
    if (programPath == NULL ||
        _wsplitpath_s(programPath, NULL, 0, NULL, 0, name, MAX_PATH, NULL, 0) != 0) {
        return kDefaultChannel;
    }
    const wchar_t* first = wcschr(name, L'_');
    if (first == NULL) return kDefaultChannel;
    // With a second '_' the number ends there; with none, at the end of the
    // name, so that a name like TavrineInstaller_2001 carries channel 2001.
    const wchar_t* second = wcschr(first + 1, L'_');
    // With a second '_' the count takes that '_' along: "Tavrine_2001_x" copies "2001_", and _wtoi
    // stops at the '_' and yields 2001. A part that does not start with a number yields 0, not the
    // default.
    const size_t count = second != NULL ? static_cast<size_t>(second - first) : wcslen(first + 1);
    wchar_t digits[MAX_PATH] = {};
    wcsncpy(digits, first + 1, count);
    return _wtoi(digits);
}

int GetChannelNumber() {
    wchar_t path[MAX_PATH] = {};
    g_installerHooks.getModuleFileName(NULL, path, MAX_PATH);
    return GetChannelNumberFromPath(path);
}
