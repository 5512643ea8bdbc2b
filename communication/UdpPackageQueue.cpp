/*
 * Passes packages from a producer to a worker thread, with one semaphore release for each push.
 */
#include "communication/UdpPackageQueue.h"

#include "communication/PackagePool.h"

const char CUdpPackageQueue::kReleaseFailed[] =
    "\xCA\xCD\xB7\xC5\xD0\xC5\xBA\xC5\xCA\xA7\xB0\xDC\n";

CUdpPackageQueue::CUdpPackageQueue() {
    m_semaphore.Create();
}

CUdpPackageQueue::~CUdpPackageQueue() {
    ReturnAll();
}

bool CUdpPackageQueue::Push(CBasePackage* package) {
    m_lock.Enter();
    m_queue.push_back(package);
    m_lock.Leave();
    // The count must not come before its package, or the consumer could spend it on an empty
    // queue.
    return ReleaseSemaphore(m_semaphore.GetHandle(), 1, NULL) != FALSE;
}

bool CUdpPackageQueue::Next(CWorkerThread* worker, CBasePackage** package) {
    *package = NULL;
    const HANDLE work = m_semaphore.GetHandle();
    int index = 0;
    if (worker->WaitForWork(&work, &index)) return false;
    if (index != 0) return true;
    COptexGuard guard(m_lock);
    // The queue can be empty despite the count, because ReturnAll removes packages but leaves
    // their counts in the semaphore.
    if (!m_queue.empty()) {
        *package = m_queue.front();
        m_queue.pop_front();
    }
    return true;
}

void CUdpPackageQueue::ReturnAll() {
    COptexGuard guard(m_lock);
    // The pool's lock is taken inside the queue's lock here, so pool code must not call into a
    // queue.
    for (CBasePackage* package : m_queue) PackagePoolFree(package);
    m_queue.clear();
}

size_t CUdpPackageQueue::GetCount() {
    COptexGuard guard(m_lock);
    return m_queue.size();
}
