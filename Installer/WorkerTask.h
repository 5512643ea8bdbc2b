#pragma once

#include <windows.h>

#include <atomic>
#include <deque>

#include "qrx_base_common/base_critical.h"
#include "qrx_base_common/base_thread.h"

// How a worker reports to its owner: called on the worker thread; the result
// is ignored. With a failure status, data is an error code; otherwise it
// points to something that is valid only during the call.
typedef INT(CALLBACK* WorkerCallback)(UINT32 taskId, UINT32 status, ULONG_PTR data, LPVOID user);

// One queued job. The download client reads path as the target file and
// address as the download address; the setup runner reads path as the program
// and address as its parameters.
struct CWorkerTask {
    enum { kPathSize = MAX_PATH, kAddressSize = 1024 };

    UINT32 id;
    std::atomic<LONG> cancel;  // 1 asks a running download to stop
    wchar_t path[kPathSize];
    wchar_t address[kAddressSize];
};

// The worker that the download client and the setup runner share: the task
// queue, the two events, the stop flag, the thread with its loop, and the
// owner's callback. The owner gives it the step that runs one task; the loop
// frees each task after that step.
//
// SetCallback, Add, Start, SignalQuit, SetStop and Shutdown run on the
// owner's thread; the loop, the task step and Report run on the worker. The
// queue is locked, so a task may be added while the worker runs.
class CWorkerQueue {
public:
    typedef void (*RunTaskFn)(void* owner, CWorkerTask* task);

    CWorkerQueue(RunTaskFn runTask, void* owner);
    // Shutdown must have run: the thread no longer uses the queue.
    ~CWorkerQueue();

    void SetCallback(WorkerCallback callback, LPVOID user);
    bool HasCallback() const { return m_callback != NULL; }
    // Calls the callback, when there is one, with the task's id.
    void Report(const CWorkerTask* task, UINT32 status, ULONG_PTR data) const;

    // Takes the task; returns its id (the queue's length before it, plus 1).
    INT32 Add(CWorkerTask* task);

    // Creates the events and the thread. While a thread that was not asked to
    // quit is alive, a second call leaves it alone.
    void Start();
    void SignalQuit();
    void SetStop() { m_stop.store(1); }
    bool IsStopped() const { return m_stop.load() != 0; }

    // For the owner's destructor: stops the worker, ends its waits on the
    // abort event and joins it.
    void Shutdown();
    bool IsAborting() const { return m_abort.load() != 0; }
    HANDLE GetAbortEvent() const { return m_abortEvent.Get(); }

private:
    CWorkerQueue(const CWorkerQueue&) = delete;
    CWorkerQueue& operator=(const CWorkerQueue&) = delete;

    static unsigned __stdcall ThreadProc(void* self);
    // Runs each task through the owner's step and frees it, until
    // WaitForTask gives none.
    void WorkLoop();
    // The next task, or NULL once the stop flag is set or the quit event ended
    // a wait. Between tasks it waits on {work, quit}, 1000 ms at a time.
    CWorkerTask* WaitForTask();
    CWorkerTask* PopTask();
    static void FreeTask(CWorkerTask* task);

    const RunTaskFn m_runTask;
    void* const m_owner;
    WorkerCallback m_callback;
    LPVOID m_user;
    CBaseCriticalSection m_lock;  // guards m_tasks
    std::deque<CWorkerTask*> m_tasks;
    CBaseHandle m_workEvent;   // auto-reset
    CBaseHandle m_quitEvent;   // manual-reset
    CBaseHandle m_abortEvent;  // manual-reset, set only by Shutdown
    CBaseHandle m_thread;
    std::atomic<LONG> m_stop;
    std::atomic<LONG> m_abort;
};
