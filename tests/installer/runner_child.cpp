// Runs one setup program through CSetupRunner in a process of its own, for
// the case in which the runner ends the process.
//   runner_child <program> <status file>
// Each report is appended to the status file as one line. Ends with 3 when
// the process is still alive after 20 s, 4 on a status that is not 1.
#include <windows.h>

#include <cstdio>

#include "Installer/SetupRunner.h"

namespace {

INT CALLBACK OnReport(UINT32 taskId, UINT32 status, ULONG_PTR data, LPVOID user) {
    char line[64];
    const int size = snprintf(line, sizeof(line), "%u %u\n", taskId, status);
    HANDLE file = CreateFileW(static_cast<const wchar_t*>(user), FILE_APPEND_DATA, FILE_SHARE_READ,
                              NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD put = 0;
    WriteFile(file, line, static_cast<DWORD>(size), &put, NULL);
    CloseHandle(file);
    if (status != kSetupStarted) ExitProcess(4);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    CSetupRunner runner;
    runner.SetCallback(&OnReport, argv[2]);
    runner.AddTask(argv[1], L"/U=1111 /D=\"C:\\Program Files\\Tavrine\"");
    runner.Start();
    Sleep(20000);
    return 3;
}
