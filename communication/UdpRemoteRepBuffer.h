#pragma once

#include "communication/BasePackage.h"
#include "communication/UdpPackageQueue.h"
#include "communication/WorkerThread.h"

class CUdpCommandAction;

// The queue of received replies and its thread. The socket's event thread
// appends; the reply thread takes one package per semaphore count and gives
// it to the command action, returning it to the pool when no pending pair
// takes it.
class CUdpRemoteRepBuffer : private CUdpPackageQueue {
public:
    CUdpRemoteRepBuffer() : m_pCommandAction(NULL) {}

    virtual bool AddRepPackage(CBasePackage* package);
    virtual void Clear();

    static unsigned __stdcall ThreadProc(void* queue);

    // Set by the service's start before the thread runs.
    void SetCommandAction(CUdpCommandAction* action) { m_pCommandAction = action; }
    CWorkerThread& GetThread() { return m_thread; }
    using CUdpPackageQueue::GetCount;
    using CUdpPackageQueue::GetSemaphore;

private:
    CUdpCommandAction* m_pCommandAction;  // not owned
    CWorkerThread m_thread;
};
