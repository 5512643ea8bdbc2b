#pragma once

#include <windows.h>

#include <cstdint>

// The few places where the installer ends its own process, blocks its
// user-interface thread, asks the system for a figure a test machine cannot
// give, opens a shell dialog, makes a system call whose failure a test must
// provoke, or talks to the statistics client. Each goes
// through one of these pointers, which start out as the real calls; the
// in-process tests point them at recorders. Nothing in the program changes
// them.
struct CInstallerHooks {
    // ExitProcess: the declined repair question.
    void(WINAPI* exitProcess)(UINT exitCode);
    // TerminateProcess of the own process: the main window's destructor.
    void (*terminateSelf)(UINT exitCode);
    // Sleep on the user-interface thread: the quit road's pause.
    void(WINAPI* sleep)(DWORD milliseconds);
    // GetDiskFreeSpaceExW: the folder check's free space.
    BOOL(WINAPI* getDiskFreeSpaceEx)
    (LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
     PULARGE_INTEGER totalFree);
    // GetVersionExW: the system version before the kernel file is asked.
    BOOL(WINAPI* getVersionEx)(LPOSVERSIONINFOW info);
    // The kernel file whose version the system check trusts; NULL for the
    // system folder's ntoskrnl.exe.
    const wchar_t* kernelFile;
    // GetModuleFileNameW: the program's own path, for the channel number and
    // the version handed to the statistics client.
    DWORD(WINAPI* getModuleFileName)(HMODULE module, LPWSTR path, DWORD size);
    // The folder picker: fills path (MAX_PATH characters) and answers true
    // when the user chose a file-system folder.
    bool (*pickFolder)(const wchar_t* title, wchar_t* path);
    // The installation animation's pause up to the value 70 and after it.
    DWORD progressDelays[2];
    // CreateEventW: the event that cuts the animation's pauses short.
    HANDLE(WINAPI* createEvent)
    (LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
    // WaitForSingleObject on that event: the animation's pause.
    DWORD(WINAPI* animationWait)(HANDLE handle, DWORD milliseconds);
    // Sleep: the animation's pause when it has no event to wait on.
    void(WINAPI* animationSleep)(DWORD milliseconds);
    // PostMessageW from the workers' callbacks to the main window.
    BOOL(WINAPI* postMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The statistics client's entry points.
    void (*txSetAppId)(uint8_t appId);
    void (*txSetUnionId)(uint16_t unionId);
    void (*txSetVersion)(uint64_t version);
    bool (*txInit)();
    int32_t (*txSendEvent)(uint32_t eventId, const void* data, uint32_t length, uint8_t mode);
    void (*txUninit)();
};

extern CInstallerHooks g_installerHooks;

// The real hooks, for tests that put them back.
CInstallerHooks DefaultInstallerHooks();
