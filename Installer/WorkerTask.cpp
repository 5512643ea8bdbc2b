/*
 * Runs queued tasks one at a time on a single background thread. Add appends under the lock and
 * wakes the worker, which takes tasks in arrival order, passes each to m_runTask and then frees
 * it; Report calls the callback on whatever thread it is called from. Start makes the events and
 * the thread, and Shutdown stops and joins it.
 */
#include "Installer/WorkerTask.h"

#include <process.h>

CWorkerQueue::CWorkerQueue(RunTaskFn runTask, void* owner)
    : m_runTask(runTask),
      m_owner(owner),
      m_callback(NULL),
      m_user(NULL),
      m_abortEvent(CreateEventW(NULL, TRUE, FALSE, NULL)),
      m_stop(0),
      m_abort(0) {}

CWorkerQueue::~CWorkerQueue() {
    // Tasks still queued are freed here without the lock, so the worker must have ended before.
    for (CWorkerTask* task : m_tasks) FreeTask(task);
}

void CWorkerQueue::SetCallback(WorkerCallback callback, LPVOID user) {
    m_callback = callback;
    m_user = user;
}

void CWorkerQueue::Report(const CWorkerTask* task, UINT32 status, ULONG_PTR data) const {
    if (m_callback) m_callback(task->id, status, data, m_user);
}

INT32 CWorkerQueue::Add(CWorkerTask* task) {
    m_lock.Enter();
    task->id = static_cast<UINT32>(m_tasks.size()) + 1;
    m_tasks.push_back(task);
    m_lock.Leave();
    // Before the first Start there may be no event to set; the task is still found, because
    // WaitForTask looks in the queue before it waits.
    if (m_workEvent.IsValid()) m_workEvent.SetEvent();
    return static_cast<INT32>(task->id);
}

CWorkerTask* CWorkerQueue::PopTask() {
    CWorkerTask* task = NULL;
    m_lock.Enter();
    if (!m_tasks.empty()) {
        task = m_tasks.front();
        m_tasks.pop_front();
    }
    m_lock.Leave();
    return task;
}

void CWorkerQueue::Start() {
    if (m_thread.IsValid() && m_thread.Wait(0) == WAIT_TIMEOUT) {
        if (WaitForSingleObject(m_quitEvent.Get(), 0) != WAIT_OBJECT_0) return;
        // Asked to quit but not gone yet: it leaves at its next wait, and
        // must be gone before its events are replaced.
        m_thread.Wait(INFINITE);
    }
    m_workEvent.Reset(CreateEventW(NULL, FALSE, FALSE, NULL));
    m_quitEvent.Reset(CreateEventW(NULL, TRUE, FALSE, NULL));
    m_thread.Reset(reinterpret_cast<HANDLE>(
        _beginthreadex(NULL, 0, &CWorkerQueue::ThreadProc, this, 0, NULL)));
}

unsigned __stdcall CWorkerQueue::ThreadProc(void* self) {
    if (self) static_cast<CWorkerQueue*>(self)->WorkLoop();
    return 1;
}

void CWorkerQueue::WorkLoop() {
    while (CWorkerTask* task = WaitForTask()) {
        m_runTask(m_owner, task);
        FreeTask(task);
    }
}

void CWorkerQueue::FreeTask(CWorkerTask* task) {
    delete task;
}

void CWorkerQueue::SignalQuit() {
    if (m_quitEvent.IsValid()) m_quitEvent.SetEvent();
}

CWorkerTask* CWorkerQueue::WaitForTask() {
    const HANDLE events[2] = {m_workEvent.Get(), m_quitEvent.Get()};
    // The quit event is looked at only when the queue is empty, so two waiting tasks still run
    // after SignalQuit alone. m_stop is tested before each pop, so Shutdown leaves them queued.
    while (!IsStopped()) {
        if (CWorkerTask* task = PopTask()) return task;
        if (WaitForMultipleObjects(2, events, FALSE, 1000) == WAIT_OBJECT_0 + 1) break;
    }
    return NULL;
}

void CWorkerQueue::Shutdown() {
    // The flags are stored before the events are set, so a worker woken by
    // them cannot miss them.
    m_stop.store(1);
    m_abort.store(1);
    m_abortEvent.SetEvent();
    SignalQuit();
    if (m_thread.IsValid()) m_thread.Wait(INFINITE);
    m_thread.Close();
}
