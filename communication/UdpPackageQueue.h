#pragma once

#include <deque>

#include "communication/BasePackage.h"
#include "communication/BaseSemaphore.h"
#include "communication/Optex.h"
#include "communication/WorkerThread.h"

// The part the request and reply queues share: a first-in, first-out list of
// packages under a COptex, with a semaphore that counts them. The producer
// appends under the lock and releases the semaphore after leaving it; the
// consumer waits on the semaphore and removes under the lock.
class CUdpPackageQueue {
public:
    CUdpPackageQueue();
    // Returns what is still queued to the pool.
    ~CUdpPackageQueue();

    // False when the semaphore could not be released; the package stays
    // queued either way.
    bool Push(CBasePackage* package);
    // Waits for one count on the worker's stop event and the semaphore. False
    // means stop; otherwise *package is the front package, or NULL.
    bool Next(CWorkerThread* worker, CBasePackage** package);
    void ReturnAll();
    size_t GetCount();
    CBaseSemaphore& GetSemaphore() { return m_semaphore; }

    // "释放信号失败\n" in GBK, as the log's own texts are.
    static const char kReleaseFailed[];

private:
    CUdpPackageQueue(const CUdpPackageQueue&) = delete;
    CUdpPackageQueue& operator=(const CUdpPackageQueue&) = delete;

    COptex m_lock;
    CBaseSemaphore m_semaphore;
    std::deque<CBasePackage*> m_queue;
};
