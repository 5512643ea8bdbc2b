// A stand-in for the product's setup program. It writes its own path and its
// command line, as UTF-8 lines, to "<its file name>.txt" in the folder that
// TAVRINE_FAKE_SETUP_RECORD_DIR names, then ends with the exit code in
// TAVRINE_FAKE_SETUP_EXIT_CODE (0 when unset). Both come from the environment
// because the repair form of the command line carries no parameters.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 1) return std::string();
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, NULL, NULL);
    out.resize(size - 1);
    return out;
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = Environment(L"TAVRINE_FAKE_SETUP_RECORD_DIR");
    if (!folder.empty()) {
        wchar_t module[MAX_PATH] = {};
        GetModuleFileNameW(NULL, module, MAX_PATH);
        const wchar_t* name = wcsrchr(module, L'\\');
        const std::wstring record = folder + L"\\" + (name ? name + 1 : module) + L".txt";
        const std::string text = Utf8(module) + "\n" + Utf8(GetCommandLineW()) + "\n";
        HANDLE file = CreateFileW(record.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, NULL);
            CloseHandle(file);
        }
    }
    return _wtoi(Environment(L"TAVRINE_FAKE_SETUP_EXIT_CODE").c_str());
}
