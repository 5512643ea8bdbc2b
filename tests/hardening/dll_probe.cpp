// A small GUI program that uses one function of each DLL the installer
// delay-loads, built twice: with normal imports and with the installer's DLL
// search hardening. The calls run in a static initialiser, before wWinMain,
// as the installer's statistics client and log do. The exit code has one bit
// per DLL whose answer was not the system DLL's (see kProbes in the test);
// the stand-in DLLs of the test answer every call with 0.
#include <windows.h>

// gdiplus.h needs it without saying so.
#include <objidl.h>

#include <commctrl.h>
#include <gdiplus.h>
#include <iphlpapi.h>
#include <softpub.h>
#include <winhttp.h>
#include <wintrust.h>

#include <string>

namespace {

std::wstring SystemFile(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, length) + L"\\" + name;
}

bool VersionAnswers() {
    DWORD handle = 0;
    return GetFileVersionInfoSizeW(SystemFile(L"kernel32.dll").c_str(), &handle) > 0;
}

// The version check of the installer reads the kernel file's version with
// WOW64 file-system redirection switched off; DLLs must be loaded by then.
bool VersionAnswersWithoutRedirection() {
    typedef BOOL(WINAPI * DisableFn)(PVOID*);
    typedef BOOL(WINAPI * RevertFn)(PVOID);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const DisableFn disable = reinterpret_cast<DisableFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    const RevertFn revert = reinterpret_cast<RevertFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
    PVOID saved = NULL;
    const BOOL disabled = disable && revert && disable(&saved);
    const bool answered = VersionAnswers();
    if (disabled) revert(saved);
    return answered;
}

bool WinHttpAnswers() {
    HINTERNET session = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return false;
    WinHttpCloseHandle(session);
    return true;
}

// The probe carries no signature: the system's answer is TRUST_E_NOSIGNATURE,
// a stand-in's 0 would call it trusted.
bool WinTrustAnswers() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(NULL, self, MAX_PATH);
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = self;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result == static_cast<LONG>(TRUST_E_NOSIGNATURE);
}

bool GdiplusAnswers() {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, NULL) != Gdiplus::Ok || token == 0) return false;
    Gdiplus::GdiplusShutdown(token);
    return true;
}

bool MsImg32Answers() {
    HDC screen = GetDC(NULL);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP sourceBitmap = CreateCompatibleBitmap(screen, 4, 4);
    HBITMAP targetBitmap = CreateCompatibleBitmap(screen, 4, 4);
    HGDIOBJ oldSource = SelectObject(source, sourceBitmap);
    HGDIOBJ oldTarget = SelectObject(target, targetBitmap);
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 128, 0};
    const BOOL blended = AlphaBlend(target, 0, 0, 4, 4, source, 0, 0, 4, 4, blend);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    DeleteObject(sourceBitmap);
    DeleteObject(targetBitmap);
    DeleteDC(source);
    DeleteDC(target);
    ReleaseDC(NULL, screen);
    return blended != FALSE;
}

// Without a buffer the system answers ERROR_BUFFER_OVERFLOW (or ERROR_NO_DATA
// on a machine without adapters), never NO_ERROR.
bool IpHlpApiAnswers() {
    ULONG size = 0;
    return GetAdaptersInfo(NULL, &size) != NO_ERROR;
}

bool ComCtl32Answers() {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
}

int Probe() {
    // The first call loads version.dll if nothing has loaded it yet.
    bool (*const kProbes[])() = {VersionAnswersWithoutRedirection,
                                 VersionAnswers,
                                 WinHttpAnswers,
                                 WinTrustAnswers,
                                 GdiplusAnswers,
                                 MsImg32Answers,
                                 IpHlpApiAnswers,
                                 ComCtl32Answers};
    int failures = 0;
    for (size_t i = 0; i < sizeof(kProbes) / sizeof(kProbes[0]); ++i) {
        if (!kProbes[i]()) failures |= 1 << i;
    }
    return failures;
}

const int g_failures = Probe();

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return g_failures;
}
