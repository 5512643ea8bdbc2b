/* A stand-in for a system DLL, as an attacker would drop it beside a
 * program. Its exports (generated) answer every call with 0; when it is
 * loaded it leaves "<its file name>.loaded" in the folder that
 * TAVRINE_FAKE_DLL_TRACE_DIR names, or beside itself. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    wchar_t trace[MAX_PATH * 2];
    wchar_t module[MAX_PATH];
    const wchar_t* name;
    DWORD length;
    HANDLE file;

    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    length = GetModuleFileNameW(instance, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    name = module + length;
    while (name > module && name[-1] != L'\\') --name;

    length = GetEnvironmentVariableW(L"TAVRINE_FAKE_DLL_TRACE_DIR", trace, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        lstrcpynW(trace, module, (int)(name - module) + 1);
    } else {
        lstrcatW(trace, L"\\");
    }
    lstrcatW(trace, name);
    lstrcatW(trace, L".loaded");
    file = CreateFileW(trace, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
