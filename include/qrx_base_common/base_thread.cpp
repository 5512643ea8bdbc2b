#include "base_thread.h"

#include <process.h>

CBaseMsgThread::CBaseMsgThread() : m_threadId(0), m_messageQueue(false) {}

CBaseMsgThread::~CBaseMsgThread() {}

bool CBaseMsgThread::Start(bool messageQueue) {
    if (m_thread.IsValid()) return false;
    m_messageQueue = messageQueue;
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
    // Only the first post waits: after it the queue exists.
    if (m_ready.IsValid()) {
        m_ready.Wait(INFINITE);
        m_ready.Close();
    }
    return PostThreadMessageW(m_threadId, message, wParam, lParam);
}

void CBaseMsgThread::Stop(bool noWait) {
    m_stop.SetEvent();
    if (!m_thread.IsValid()) return;
    if (m_messageQueue) PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    if (!noWait) m_thread.Wait(INFINITE);
    m_thread.Close();
    m_threadId = 0;
}
