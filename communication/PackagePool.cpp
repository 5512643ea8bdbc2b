/*
 * Recycles package objects so that a free package is reused before the heap is asked for a new
 * one. The global functions work on one shared pool: an allocation takes the oldest kept package
 * or builds one, and a free clears the package and puts it back while the ring has room. The ring
 * changes under the pool's lock, while the pool pointer and the two counters are written with
 * interlocked calls and read without a lock.
 */
#include "communication/PackagePool.h"

#include <new>

namespace {

// Never deleted: packages may go back to it until the process ends.
CPackagePool* volatile g_packagePool = NULL;
volatile LONG g_heapAllocated = 0;
volatile LONG g_deleted = 0;

void DeletePackage(CBasePackage* package) {
    delete package;
    InterlockedIncrement(&g_deleted);
}

}  // namespace

CPackagePool::CPackagePool() : m_front(0), m_count(0) {
    for (unsigned i = 0; i < kMaxKept; ++i) m_ring[i] = NULL;
}

CBasePackage* CPackagePool::Take() {
    m_lock.Enter();
    CBasePackage* package = NULL;
    if (m_count != 0) {
        package = m_ring[m_front];
        m_ring[m_front] = NULL;
        m_front = (m_front + 1) % kMaxKept;
        --m_count;
    }
    m_lock.Leave();
    return package;
}

void CPackagePool::Keep(CBasePackage* package) {
    package->Clear();
    m_lock.Enter();
    // The decision is stored because m_count may change as soon as the lock is left, and the
    // deletion below happens after that.
    const bool kept = m_count < kMaxKept;
    if (kept) {
        // The first free slot lies m_count places behind the front, wrapping at the end: with
        // front 48 and 5 kept, (48 + 5) % 50 gives slot 3.
        m_ring[(m_front + m_count) % kMaxKept] = package;
        ++m_count;
    }
    m_lock.Leave();
    if (!kept) DeletePackage(package);
}

void CPackagePool::Clear() {
    m_lock.Enter();
    while (m_count != 0) {
        DeletePackage(m_ring[m_front]);
        m_ring[m_front] = NULL;
        m_front = (m_front + 1) % kMaxKept;
        --m_count;
    }
    m_front = 0;
    m_lock.Leave();
}

LONG CPackagePool::GetKeptCount() {
    m_lock.Enter();
    const LONG count = static_cast<LONG>(m_count);
    m_lock.Leave();
    return count;
}

bool PackagePoolExists() {
    return g_packagePool != NULL;
}

void PackagePoolCreate() {
    if (g_packagePool != NULL) return;
    CPackagePool* pool = new CPackagePool();
    // Two threads can both find no pool and build one. The exchange lets a single pointer in, and
    // the thread that loses deletes its own pool, which is still empty.
    if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&g_packagePool), pool,
                                          NULL) != NULL) {
        delete pool;
    }
}

CBasePackage* PackagePoolAllocRaw() {
    CPackagePool* pool = g_packagePool;
    if (pool == NULL) return NULL;
    CBasePackage* package = pool->Take();
    if (package == NULL) {
        package = new (std::nothrow) CBasePackage();
        if (package != NULL) InterlockedIncrement(&g_heapAllocated);
    }
    return package;
}

CBasePackage* PackagePoolAlloc(uint32_t sequence, uint8_t partCount, uint8_t partIndex,
                               uint8_t flags) {
    CBasePackage* package = PackagePoolAllocRaw();
    if (package != NULL) package->InitHeader(sequence, partCount, partIndex, flags);
    return package;
}

void PackagePoolFree(CBasePackage* package) {
    if (package == NULL) return;
    CPackagePool* pool = g_packagePool;
    if (pool != NULL) {
        pool->Keep(package);
    } else {
        // Only a package built outside the pool can meet a missing pool.
        DeletePackage(package);
    }
}

void PackagePoolClear() {
    CPackagePool* pool = g_packagePool;
    if (pool != NULL) pool->Clear();
}

bool PackagePoolGetStats(PackagePoolStats* stats) {
    CPackagePool* pool = g_packagePool;
    if (pool == NULL || stats == NULL) return false;
    // The three figures are read one after another, so they need not belong to the same moment.
    stats->kept = pool->GetKeptCount();
    stats->heapAllocated = g_heapAllocated;
    stats->deleted = g_deleted;
    return true;
}
