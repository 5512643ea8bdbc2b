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

// The queue, the two events and the thread that the download client and the
// setup runner share. Add, Start, Stop and the destructor run on the owner's
// thread; WaitForTask runs on the worker. The queue is locked, so a task may
// be added while the worker runs.
class CWorkerQueue {
public:
    typedef unsigned(__stdcall* ThreadProc)(void*);

    CWorkerQueue();
    // Shutdown must have run: the thread no longer uses the queue.
    ~CWorkerQueue();

    // Takes the task; returns its id (the queue's length before it, plus 1).
    INT32 Add(CWorkerTask* task);
    CWorkerTask* Pop();

    // Creates the events and the thread. While a thread that was not asked to
    // quit is alive, a second call leaves it alone.
    void Start(ThreadProc proc, void* arg);
    void SignalQuit();
    void SetStop() { m_stop.store(1); }
    bool IsStopped() const { return m_stop.load() != 0; }

    // The next task, or NULL once the stop flag is set or the quit event ended
    // a wait. Between tasks it waits on {work, quit}, 1000 ms at a time.
    CWorkerTask* WaitForTask();

    // For the owner's destructor: stops the worker, ends its waits on the
    // abort event and joins it.
    void Shutdown();
    bool IsAborting() const { return m_abort.load() != 0; }
    HANDLE GetAbortEvent() const { return m_abortEvent.Get(); }

private:
    CWorkerQueue(const CWorkerQueue&) = delete;
    CWorkerQueue& operator=(const CWorkerQueue&) = delete;

    CBaseCriticalSection m_lock;  // guards m_tasks
    std::deque<CWorkerTask*> m_tasks;
    CBaseHandle m_workEvent;   // auto-reset
    CBaseHandle m_quitEvent;   // manual-reset
    CBaseHandle m_abortEvent;  // manual-reset, set only by Shutdown
    CBaseHandle m_thread;
    std::atomic<LONG> m_stop;
    std::atomic<LONG> m_abort;
};
