#pragma once

#include <windows.h>

#include "Installer/WorkerTask.h"

// Statuses of the setup runner's reports; data is always 0. Exit code 0 is
// never reported: it ends the installer's own process.
enum : UINT32 {
    kSetupNotStarted = 0,  // the signature did not verify or the process could not be created
    kSetupStarted = 1,
    kSetupEnded = 3,  // the program ended with an exit code other than 0
};

// Runs a downloaded setup program on a worker thread of its own once its
// Authenticode signature verifies, and waits for it. When the program ends
// with exit code 0 the installer's own process ends at once with exit code 0.
//
// SetCallback, AddTask, Start and Stop are for the owner's thread; the
// callbacks run on the worker thread. The destructor stops and joins the
// worker, leaving a running setup program alone.
class CSetupRunner {
public:
    enum { kCommandLineSize = 1024, kStartPause = 2000 };

    CSetupRunner();
    ~CSetupRunner();

    void SetCallback(WorkerCallback callback, LPVOID user) { m_worker.SetCallback(callback, user); }
    // -1 when the path is NULL or empty, or path or parameters do not fit
    // the task. NULL parameters give none.
    INT32 AddTask(const wchar_t* path, const wchar_t* parameters);
    INT32 Start();
    // The worker leaves before it takes another task or when it next waits.
    INT32 Stop();

    // The quoted program, one blank, then the parameters; false when that
    // does not fit kCommandLineSize characters with its terminator.
    static bool BuildCommandLine(const wchar_t* path, const wchar_t* parameters,
                                 wchar_t (&commandLine)[kCommandLineSize]);
    // True when the file's Authenticode signature verifies. file is the
    // program opened without write sharing, so that what was verified is
    // what gets started; it may be INVALID_HANDLE_VALUE.
    static bool VerifySignature(const wchar_t* path, HANDLE file);

protected:
    // The worker's side; protected so that tests can run one step directly.
    INT32 Run(CWorkerTask* task);

private:
    CSetupRunner(const CSetupRunner&) = delete;
    CSetupRunner& operator=(const CSetupRunner&) = delete;

    static void RunTask(void* self, CWorkerTask* task);
    void Report(const CWorkerTask* task, UINT32 status) { m_worker.Report(task, status, 0); }

    CWorkerQueue m_worker;
};
