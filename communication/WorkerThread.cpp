/*
 * Runs one worker thread beside a stop event: Start clears the event and creates the thread, the
 * worker blocks in WaitForWork, and Stop sets the event and joins.
 */
#include "communication/WorkerThread.h"

#include <process.h>

CWorkerThread::CWorkerThread() : m_threadId(0), m_hThread(NULL) {
    ZeroMemory(m_waitRow, sizeof(m_waitRow));
    // Manual reset keeps the event signalled, so a worker that is busy when Stop runs still sees
    // it at its next wait.
    m_waitRow[0] = CreateEventW(NULL, TRUE, FALSE, NULL);
}

CWorkerThread::~CWorkerThread() {
    if (m_waitRow[0] != NULL) CloseHandle(m_waitRow[0]);
}

bool CWorkerThread::Start(ThreadProc proc, void* argument) {
    if (m_hThread != NULL) return false;
    ResetEvent(m_waitRow[0]);
    const uintptr_t handle = _beginthreadex(NULL, 0, proc, argument, 0, &m_threadId);
    m_hThread = reinterpret_cast<HANDLE>(handle);
    return m_hThread != NULL;
}

bool CWorkerThread::IsWaitFailed(DWORD result) {
    return result == WAIT_ABANDONED || result == WAIT_FAILED;
}

bool CWorkerThread::WaitForWork(const HANDLE* work, int* index) {
    m_waitRow[1] = work[0];
    // When both handles are signalled the lower index is reported, so stop wins over pending work.
    const DWORD result = WaitForMultipleObjects(2, m_waitRow, FALSE, INFINITE);
    switch (result) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED_0: return true;
        case WAIT_FAILED: *index = -1; return true;
        case WAIT_OBJECT_0 + 1: *index = 0; return false;
        default: *index = static_cast<int>(result); return false;
    }
}

void CWorkerThread::Join() {
    if (m_hThread == NULL) return;
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = NULL;
}

void CWorkerThread::Stop() {
    if (m_waitRow[0] != NULL) SetEvent(m_waitRow[0]);
    Join();
}
