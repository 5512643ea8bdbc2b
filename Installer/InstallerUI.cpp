// The installer program's entry point.
#include <windows.h>

#include <objbase.h>

#include "Installer/AppInstance.h"
#include "Installer/OsVersion.h"
#include "qrx_base_common/base_log.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    if (!IsWindows7OrLater()) {
        // Tavrine支持系统至少是win7, 版本不支持
        MessageBoxW(NULL,
                    L"Tavrine\x652f\x6301\x7cfb\x7edf\x81f3\x5c11\x662f"
                    L"win7",
                    L"\x7248\x672c\x4e0d\x652f\x6301", MB_OK);
        return -1;
    }
    const HRESULT com = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    // Does nothing when the statistics client has opened its log already.
    CBaseLog* log = CBaseLog::GetInstance();
    log->LogInit("..\\..\\..\\project\\trunk\\Installer\\InstallerUI",
                 log->MakeLogPath("inst.log", NULL));
    CAppInstance::GetInstance()->InitInstance(instance, commandLine);
    CBaseLog::ReleaseInstance();
    if (com == S_OK) CoUninitialize();
    return 0;
}
