/*
 * Turns the running process's module path and command line into one UTF-8 text file, in a folder
 * taken from the environment. Failures return silently, so the caller carries on without a record.
 */
#include "fixture_record.h"

#include <windows.h>

#include <cwchar>

namespace fixture {

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    // The size includes the terminating null: 1 means empty text, 0 a failed conversion.
    if (size <= 1) return std::string();
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, NULL, NULL);
    out.resize(size - 1);
    return out;
}

}  // namespace

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    // A value that doesn't fit returns the needed size, null included, so 1023 characters is the
    // longest accepted.
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void RecordRun() {
    const std::wstring folder = Environment(L"TAVRINE_FAKE_SETUP_RECORD_DIR");
    if (folder.empty()) return;
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(NULL, module, MAX_PATH);
    const wchar_t* name = wcsrchr(module, L'\\');
    const std::wstring record = folder + L"\\" + (name ? name + 1 : module) + L".txt";
    const std::string text = Utf8(module) + "\n" + Utf8(GetCommandLineW()) + "\n";
    // Written under another name and then renamed, so a test that waits for
    // the record never reads half of it.
    const std::wstring partial = record + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    const BOOL written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, NULL);
    // The handle shares no access, so it must be closed before the rename can succeed.
    CloseHandle(file);
    if (written) MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace fixture
