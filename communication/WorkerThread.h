#pragma once

#include <windows.h>

// The record of one worker thread and its stop event. The owner starts the
// thread, and stops it by setting the stop event and then joining; the record
// never terminates a thread. Only the worker itself calls WaitForWork.
class CWorkerThread {
public:
    typedef unsigned(__stdcall* ThreadProc)(void* argument);

    CWorkerThread();
    // Closes the stop event; the thread handle is the owner's to join.
    ~CWorkerThread();

    // Resets the stop event first, so a record can be started again after a
    // stop. True when a thread was created; false without starting anything
    // while the record still holds a thread that has not been joined, whose
    // handle would otherwise be lost.
    bool Start(ThreadProc proc, void* argument);
    // True (stop) for the stop event, an abandoned wait or a failed wait.
    bool WaitForWork(const HANDLE* work, int* index);
    void Join();
    // The owner's stop: set the stop event, then join.
    void Stop();

    static bool IsWaitFailed(DWORD result);

    HANDLE GetStopEvent() const { return m_waitRow[0]; }
    HANDLE GetThreadHandle() const { return m_hThread; }
    unsigned GetThreadId() const { return m_threadId; }

private:
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    unsigned m_threadId;
    HANDLE m_hThread;
    // One row of eight wait handles: the stop event first, then the seven
    // wait slots for the work handles.
    HANDLE m_waitRow[8];
};
