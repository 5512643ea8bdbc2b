#pragma once

#include <cstdint>
#include <vector>

#include "communication/BasePackage.h"
#include "communication/UdpPackageQueue.h"
#include "communication/WorkerThread.h"

// A handler of requests that peers send to this program. It copies what it
// needs and keeps no package.
class CUdpRequestHandler {
public:
    virtual ~CUdpRequestHandler() {}
    // 1 when the handler has dealt with the request.
    virtual int32_t HandleRequest(CBasePackage* request) = 0;
};

// The queue of received requests and its thread, built like the reply queue.
// Each request is offered to the handlers in the order they were added until
// one deals with it, and then always goes back to the pool.
class CUdpRemoteReqBuffer : private CUdpPackageQueue {
public:
    CUdpRemoteReqBuffer() {}

    // Add handlers before the service starts; the thread reads the list
    // without a lock.
    virtual bool AddHandler(CUdpRequestHandler* handler);
    virtual bool AddReqPackage(CBasePackage* package);
    virtual void Clear();

    static unsigned __stdcall ThreadProc(void* queue);

    CWorkerThread& GetThread() { return m_thread; }
    using CUdpPackageQueue::GetCount;
    using CUdpPackageQueue::GetSemaphore;

private:
    std::vector<CUdpRequestHandler*> m_handlers;  // not owned
    CWorkerThread m_thread;
};
