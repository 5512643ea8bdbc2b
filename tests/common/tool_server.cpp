/*
 * Starts a server script as a separate process and follows it only through files in its folder.
 * StartToolServer launches it and polls until the ready file or the error file appears;
 * StopToolServer writes "stop" and polls for "stopped". The folder must therefore be the one the
 * server itself uses, and a ready file left there from an earlier run would count as this one's.
 */
#include "tool_server.h"

#include "product_server.h"
#include "test_util.h"

#ifndef TAVRINE_TOOLS_DIR
#error TAVRINE_TOOLS_DIR must name the tools folder
#endif
#ifndef TAVRINE_PYTHON
#define TAVRINE_PYTHON "/usr/bin/python3"
#endif

namespace testutil {

namespace {

const DWORD kStartTimeoutMs = 15000;
const DWORD kStopTimeoutMs = 10000;

bool WaitForFile(const std::wstring& path, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!FileExists(path)) {
        // The unsigned difference stays right when the tick count wraps to zero.
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

}  // namespace

bool StartToolServer(const std::string& script, const std::string& arguments,
                     const std::wstring& folder, const wchar_t* readyName, std::string* error) {
    // The quotes keep a tools path with spaces one argument.
    const std::string program = "\"" + std::string(TAVRINE_TOOLS_DIR) + "/" + script + "\" ";
    std::wstring commandLine =
        L"\"" + DosPath(TAVRINE_PYTHON) + L"\" " + WideFromUtf8(program + arguments);
    // Wine runs the Unix program directly; it gives no process handle to
    // wait on, so the server's folder carries its state.
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        *error = "the server could not be started: " + Narrow(commandLine);
        return false;
    }
    // Either handle may be null even though the start succeeded.
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);

    const std::wstring readyFile = folder + L"\\" + readyName;
    const std::wstring errorFile = folder + L"\\error";
    const DWORD start = GetTickCount();
    while (!FileExists(readyFile)) {
        if (FileExists(errorFile)) {
            *error = "the server did not start: " + ReadFileBytes(errorFile);
            return false;
        }
        if (GetTickCount() - start >= kStartTimeoutMs) {
            *error = "the server did not report that it listens in time";
            // A slow server could still come up after the deadline, so it is told to stop before
            // the failure is returned.
            StopToolServer(folder);
            return false;
        }
        Sleep(20);
    }
    return true;
}

void StopToolServer(const std::wstring& folder) {
    WriteFileBytes(folder + L"\\stop", "stop\n");
    // The result is not used: the call returns after kStopTimeoutMs at the latest, with or without
    // the file.
    WaitForFile(folder + L"\\stopped", kStopTimeoutMs);
}

}  // namespace testutil
