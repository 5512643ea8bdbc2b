/*
 * Supplies the real functions behind the hook table and fills the table. g_installerHooks is a
 * separate copy of what DefaultInstallerHooks returns, so replacing one of its entries leaves the
 * defaults intact.
 */
#include "Installer/InstallerHooks.h"

#include <shlobj.h>

#include "tallyx/tallyx.h"

namespace {

void TerminateSelf(UINT exitCode) {
    TerminateProcess(GetCurrentProcess(), exitCode);
}

bool PickFolder(const wchar_t* title, wchar_t* path) {
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info = {};
    info.hwndOwner = NULL;
    info.pidlRoot = NULL;
    info.pszDisplayName = display;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (list == NULL) return false;
    // False for a shell item that has no file-system path.
    const bool chosen = SHGetPathFromIDListW(list, path) != FALSE;
    // The caller owns the returned item list, even when no path came out of it.
    CoTaskMemFree(list);
    return chosen;
}

}  // namespace

CInstallerHooks DefaultInstallerHooks() {
    // Filled by position: the entries must keep the order of the struct's fields.
    CInstallerHooks hooks = {
        &ExitProcess,
        &TerminateSelf,
        &Sleep,
        &GetDiskFreeSpaceExW,
        &GetVersionExW,
        NULL,
        &GetModuleFileNameW,
        &PickFolder,
        {100, 500},
        &CreateEventW,
        &WaitForSingleObject,
        &Sleep,
        &PostMessageW,
        &TXSetAppId,
        &TXSetUnionID,
        &TXSetVersion,
        &TXInit,
        &TXSendEvent,
        &TXUninit,
    };
    return hooks;
}

CInstallerHooks g_installerHooks = DefaultInstallerHooks();
