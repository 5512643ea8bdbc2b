#pragma once

#include <windows.h>

#include "qrx_base_common/base_handle.h"

// Owns one kernel handle; 0 and INVALID_HANDLE_VALUE count as none.
class CBaseHandle : public CUniqueHandle<CKernelHandleTraits> {
public:
    CBaseHandle() {}
    explicit CBaseHandle(HANDLE handle) : CUniqueHandle(handle) {}

    BOOL SetEvent() { return ::SetEvent(Get()); }
    DWORD Wait(DWORD milliseconds) { return WaitForSingleObject(Get(), milliseconds); }
};
static_assert(sizeof(CBaseHandle) == sizeof(HANDLE), "a CBaseHandle is one kernel handle");

// A thread with an optional message queue. The derived class supplies Run;
// PostMessage may be called from any thread and its first call waits until
// the thread has created its queue. Start and Stop belong to the owner.
class CBaseMsgThread {
public:
    CBaseMsgThread();
    virtual ~CBaseMsgThread();

    bool Start(bool messageQueue);
    BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Stop(bool noWait);

    DWORD GetThreadId() const { return m_threadId; }
    HANDLE GetStopEvent() const { return m_stop.Get(); }

    static unsigned __stdcall ThreadProc(void* self);

protected:
    virtual unsigned Run() = 0;
    void OnThreadStart();

private:
    CBaseMsgThread(const CBaseMsgThread&) = delete;
    CBaseMsgThread& operator=(const CBaseMsgThread&) = delete;

    DWORD m_threadId;
    bool m_messageQueue;
    CBaseHandle m_thread;
    CBaseHandle m_stop;
    CBaseHandle m_ready;
};
