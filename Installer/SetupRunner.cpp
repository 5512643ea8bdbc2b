/*
 * Takes setup programs from the owner's thread and, on a worker thread, verifies, starts and waits
 * for each one. AddTask copies the path and parameters into a task for the queue, whose worker
 * comes back through RunTask into Run; Run reports each stage to the callback set by the owner.
 * The order inside Run is fixed: open the file, verify it, create the process, and only then
 * release the file.
 */
#include "Installer/SetupRunner.h"

#include <softpub.h>
#include <wintrust.h>

#include <cwchar>

CSetupRunner::CSetupRunner() : m_worker(&CSetupRunner::RunTask, this) {}

CSetupRunner::~CSetupRunner() {
    // The worker calls back into this object through RunTask, so it has to be finished before the
    // members go.
    m_worker.Shutdown();
}

INT32 CSetupRunner::AddTask(const wchar_t* path, const wchar_t* parameters) {
    if (!path || !path[0]) return -1;
    // A cut path or cut parameters would start something else.
    if (wcslen(path) >= CWorkerTask::kPathSize) return -1;
    if (parameters && wcslen(parameters) >= CWorkerTask::kAddressSize) return -1;

    CWorkerTask* task = new CWorkerTask();
    wcscpy(task->path, path);
    // The task's address field carries the parameters here; Run hands it to BuildCommandLine.
    if (parameters) wcscpy(task->address, parameters);
    return m_worker.Add(task);
}

INT32 CSetupRunner::Start() {
    m_worker.Start();
    return 1;
}

INT32 CSetupRunner::Stop() {
    m_worker.SetStop();
    m_worker.SignalQuit();
    return 1;
}

void CSetupRunner::RunTask(void* self, CWorkerTask* task) {
    static_cast<CSetupRunner*>(self)->Run(task);
}

bool CSetupRunner::BuildCommandLine(const wchar_t* path, const wchar_t* parameters,
                                    wchar_t (&commandLine)[kCommandLineSize]) {
    if (!parameters) parameters = L"";
    // Two quotes and the blank besides the two texts.
    if (wcslen(path) + wcslen(parameters) + 3 >= kCommandLineSize) return false;
    commandLine[0] = L'\0';
    // Run passes no separate program name to CreateProcessW, so without the quotes a path with
    // blanks could be split at the wrong place.
    wcscat(commandLine, L"\"");
    wcscat(commandLine, path);
    wcscat(commandLine, L"\" ");
    wcscat(commandLine, parameters);
    return true;
}

bool CSetupRunner::VerifySignature(const wchar_t* path, HANDLE file) {
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path;
    // With NULL, WinVerifyTrust opens the file by its path itself.
    fileInfo.hFile = file == INVALID_HANDLE_VALUE ? NULL : file;

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // The invalid window handle together with WTD_UI_NONE keeps the check from showing any dialog.
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The second call releases the state that the verifying call allocated; the verdict is saved
    // before it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result == ERROR_SUCCESS;
}

INT32 CSetupRunner::Run(CWorkerTask* task) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};

    // Held without write or delete sharing until the process exists.
    CBaseHandle program(CreateFileW(task->path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, NULL));
    if (!program.IsValid() || !VerifySignature(task->path, program.Get())) {
        Report(task, kSetupNotStarted);
        return 0;
    }

    // CreateProcessW may write into the command line, so it has to be an array of its own and not
    // a constant.
    wchar_t commandLine[kCommandLineSize] = {};
    if (!BuildCommandLine(task->path, task->address, commandLine) ||
        !CreateProcessW(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        Report(task, kSetupNotStarted);
        return 0;
    }
    program.Close();
    CBaseHandle process(info.hProcess);
    CBaseHandle thread(info.hThread);

    Report(task, kSetupStarted);
    // The pause and the wait end early only when the runner is destroyed;
    // the program then goes on alone.
    const HANDLE abort = m_worker.GetAbortEvent();
    // A program that ends during the pause is not missed: its process handle stays signalled for
    // the wait below.
    if (WaitForSingleObject(abort, kStartPause) != WAIT_TIMEOUT) return 0;
    // The process comes first because the lowest signalled index is returned: if both are
    // signalled, its end is still handled.
    const HANDLE waits[2] = {process.Get(), abort};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;

    DWORD exitCode = 0;
    GetExitCodeProcess(process.Get(), &exitCode);
    if (exitCode == 0) {
        // The setup program has taken over: the installer ends here, from
        // this thread, whatever the others are doing.
        TerminateProcess(GetCurrentProcess(), 0);
    }
    thread.Close();
    process.Close();
    Report(task, kSetupEnded);
    return 1;
}
