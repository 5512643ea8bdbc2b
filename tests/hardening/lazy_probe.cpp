// A small program with the DLL search hardening that binds winhttp.dll
// lazily, with crypt32.dll from the system folder before it, and version.dll
// eagerly. Several threads make the first calls of winhttp's functions at
// once, each in its own order, so that first calls of one slot and of one DLL
// race. The exit code has one bit per fault (see kLazyFaults in the test).
#include <windows.h>

#include <winhttp.h>

#include <cstring>

namespace {

const int kThreads = 8;
const int kRounds = 4;

// Formats a fixed time and reads it back; cracks a fixed address; each
// checks the system's answer, which a wrongly bound slot would not give.
bool TimeFormats() {
    const SYSTEMTIME time = {1994, 11, 0, 6, 8, 49, 37, 0};
    wchar_t text[WINHTTP_TIME_FORMAT_BUFSIZE / sizeof(wchar_t)] = {};
    return WinHttpTimeFromSystemTime(&time, text) &&
           wcscmp(text, L"Sun, 06 Nov 1994 08:49:37 GMT") == 0;
}

bool TimeParses() {
    SYSTEMTIME time = {};
    return WinHttpTimeToSystemTime(L"Sun, 06 Nov 1994 08:49:37 GMT", &time) && time.wYear == 1994 &&
           time.wMonth == 11 && time.wDay == 6 && time.wHour == 8 && time.wMinute == 49 &&
           time.wSecond == 37;
}

bool UrlCracks() {
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    return WinHttpCrackUrl(L"http://example.test:8123/setup.exe", 0, 0, &parts) &&
           parts.nPort == 8123 && parts.dwHostNameLength == 12 && parts.dwUrlPathLength == 10;
}

bool PlatformChecks() {
    return WinHttpCheckPlatform() != FALSE;
}

bool (*const kCalls[])() = {TimeFormats, TimeParses, UrlCracks, PlatformChecks};
const int kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

struct Start {
    HANDLE go;
    int first;
    LONG* wrong;
};

DWORD WINAPI CallAll(void* parameter) {
    const Start* start = static_cast<const Start*>(parameter);
    WaitForSingleObject(start->go, INFINITE);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kCallCount; ++i) {
            if (!kCalls[(start->first + i) % kCallCount]()) InterlockedIncrement(start->wrong);
        }
    }
    return 0;
}

bool FromTheSystemFolder(const wchar_t* name) {
    const HMODULE module = GetModuleHandleW(name);
    wchar_t path[MAX_PATH] = {};
    wchar_t expected[MAX_PATH + 16] = {};
    if (!module || !GetModuleFileNameW(module, path, MAX_PATH)) return false;
    GetSystemDirectoryW(expected, MAX_PATH);
    wcscat(expected, L"\\");
    wcscat(expected, name);
    return lstrcmpiW(path, expected) == 0;
}

}  // namespace

int main() {
    int faults = 0;
    if (GetModuleHandleW(L"winhttp.dll") != NULL) faults |= 1;
    if (GetModuleHandleW(L"version.dll") == NULL) faults |= 2;
    if (GetModuleHandleW(L"crypt32.dll") != NULL) faults |= 32;

    HANDLE go = CreateEventW(NULL, TRUE, FALSE, NULL);
    LONG wrong = 0;
    Start starts[kThreads];
    HANDLE threads[kThreads];
    int started = 0;
    for (int i = 0; i < kThreads; ++i) {
        starts[i] = Start{go, i % kCallCount, &wrong};
        threads[started] = CreateThread(NULL, 0, CallAll, &starts[i], 0, NULL);
        if (threads[started] != NULL) ++started;
    }
    SetEvent(go);
    WaitForMultipleObjects(started, threads, TRUE, INFINITE);
    for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
    CloseHandle(go);

    if (started != kThreads || wrong != 0) faults |= 4;
    if (GetModuleHandleW(L"winhttp.dll") == NULL) faults |= 8;
    // The eager DLL answers as well.
    wchar_t kernel[MAX_PATH + 16] = {};
    GetSystemDirectoryW(kernel, MAX_PATH);
    wcscat(kernel, L"\\kernel32.dll");
    DWORD handle = 0;
    if (GetFileVersionInfoSizeW(kernel, &handle) == 0) faults |= 16;
    if (!FromTheSystemFolder(L"crypt32.dll")) faults |= 64;
    return faults;
}
