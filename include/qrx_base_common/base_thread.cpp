#include "base_thread.h"

#include <process.h>

CBaseMsgThread::CBaseMsgThread() : m_threadId(0), m_queueReady(false), m_messageQueue(false) {}

CBaseMsgThread::~CBaseMsgThread() {
    if (m_thread.IsValid()) Stop(false);
}

bool CBaseMsgThread::Start(bool messageQueue) {
    if (m_thread.IsValid()) {
        if (m_threadId != 0) return false;
        // Stopped without waiting: that thread must be gone before its
        // events are replaced.
        m_thread.Wait(INFINITE);
        m_thread.Close();
    }
    m_messageQueue = messageQueue;
    m_queueReady = false;
    m_stop.Reset(CreateEventW(NULL, TRUE, FALSE, NULL));
    m_ready.Reset(CreateEventW(NULL, TRUE, FALSE, NULL));
    if (!m_stop.IsValid() || !m_ready.IsValid()) return false;
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(NULL, 0, &CBaseMsgThread::ThreadProc, this, 0, &id));
    if (thread == NULL) return false;
    m_threadId = id;
    m_thread.Reset(thread);
    return true;
}

unsigned __stdcall CBaseMsgThread::ThreadProc(void* self) {
    CBaseMsgThread* thread = static_cast<CBaseMsgThread*>(self);
    thread->OnThreadStart();
    return thread->Run();
}

void CBaseMsgThread::OnThreadStart() {
    if (m_messageQueue) {
        MSG message;
        PeekMessageW(&message, NULL, 0, 0, PM_NOREMOVE);
    }
    m_ready.SetEvent();
}

BOOL CBaseMsgThread::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Posts wait until the queue is known to exist. The ready event stays
    // open until the thread has been joined, so two first posts on two
    // threads never both let go of it.
    if (!m_queueReady.load(std::memory_order_acquire) && m_ready.IsValid() &&
        m_ready.Wait(INFINITE) == WAIT_OBJECT_0) {
        m_queueReady.store(true, std::memory_order_release);
    }
    return PostThreadMessageW(m_threadId, message, wParam, lParam);
}

void CBaseMsgThread::Stop(bool noWait) {
    m_stop.SetEvent();
    if (!m_thread.IsValid()) return;
    if (m_threadId != 0 && m_messageQueue) {
        // A quit posted before the thread has made its queue would be lost,
        // and the thread would never end.
        if (m_ready.IsValid()) m_ready.Wait(INFINITE);
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    }
    m_threadId = 0;
    if (noWait) return;
    m_thread.Wait(INFINITE);
    m_thread.Close();
    m_ready.Close();
}
