// A sample of the product's setup program, for the run command and the
// black-box tests: it installs the sample tavrine.exe that it carries as a
// resource into the folder given as /D="<folder>" (creating the folder),
// records its command line (fixture::RecordRun) and ends with exit code 3,
// so that the installer shows its completion page. The environment changes
// that:
//   TAVRINE_SAMPLE_SETUP_EXIT_CODE   the exit code instead of 3 (0 ends the
//                                    installer at once)
//   TAVRINE_SAMPLE_SETUP_WAIT_FILE   a file whose appearance it waits for
//                                    (at most two minutes) before it ends, so
//                                    a test or the run command sees the
//                                    installation pages as long as it needs
// Without /D (the repair form) it installs nothing. It writes nothing to the
// registry.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <string>

#include "fixture_record.h"

namespace {

const int kProductResource = 1;
const DWORD kLongestWaitMs = 120000;

// The folder of /D="<folder>", as the installer writes it; the usual
// argument rules take the quotes off.
std::wstring InstallFolder() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring folder;
    for (int i = 1; arguments && i < count; ++i) {
        if (wcsncmp(arguments[i], L"/D=", 3) == 0) folder = arguments[i] + 3;
    }
    LocalFree(arguments);
    return folder;
}

bool InstallProduct(const std::wstring& folder) {
    const int created = SHCreateDirectoryExW(NULL, folder.c_str(), NULL);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS &&
        created != ERROR_FILE_EXISTS) {
        return false;
    }
    HRSRC resource = FindResourceW(NULL, MAKEINTRESOURCEW(kProductResource), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(NULL, resource) : NULL;
    const void* bytes = loaded ? LockResource(loaded) : NULL;
    const DWORD size = resource ? SizeofResource(NULL, resource) : 0;
    if (!bytes || size == 0) return false;
    const std::wstring target = folder + L"\\tavrine.exe";
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const BOOL written = WriteFile(file, bytes, size, &put, NULL) && put == size;
    CloseHandle(file);
    return written != FALSE;
}

void WaitForRelease() {
    const std::wstring path = fixture::Environment(L"TAVRINE_SAMPLE_SETUP_WAIT_FILE");
    if (path.empty()) return;
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - start < kLongestWaitMs) {
        Sleep(50);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = InstallFolder();
    const bool installed = !folder.empty() && InstallProduct(folder);
    fixture::RecordRun();
    WaitForRelease();
    if (!folder.empty() && !installed) return 1;
    const std::wstring code = fixture::Environment(L"TAVRINE_SAMPLE_SETUP_EXIT_CODE");
    return code.empty() ? 3 : _wtoi(code.c_str());
}
