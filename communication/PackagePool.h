#pragma once

#include <windows.h>

#include <cstdint>

#include "communication/BasePackage.h"
#include "qrx_base_common/base_critical.h"

// The process-wide pool of free packages: a first-in, first-out queue of at
// most 50, guarded by its critical section. Packages are built and deleted
// outside the lock; only Clear deletes while it holds it. The UDP service's
// start creates the pool, and it stays for the rest of the process.
class CPackagePool {
public:
    enum { kMaxKept = 50 };

    CPackagePool();

    // The oldest kept package, or NULL when none is kept.
    CBasePackage* Take();
    // Clears the package and keeps it at the back, or deletes it when the
    // pool is full.
    void Keep(CBasePackage* package);
    void Clear();
    LONG GetKeptCount();

private:
    CPackagePool(const CPackagePool&) = delete;
    CPackagePool& operator=(const CPackagePool&) = delete;

    CBaseCriticalSection m_lock;
    CBasePackage* m_ring[kMaxKept];
    unsigned m_front;
    unsigned m_count;
};

struct PackagePoolStats {
    LONG kept;           // packages in the pool now
    LONG heapAllocated;  // packages the pool has built since the process started
    LONG deleted;        // packages the pool has deleted since the process started
};

bool PackagePoolExists();
// Creates the pool when it does not exist yet; safe from any thread.
void PackagePoolCreate();
// NULL without a pool (or when no package can be built).
CBasePackage* PackagePoolAlloc(uint32_t sequence, uint8_t partCount, uint8_t partIndex,
                               uint8_t flags);
// The same without a header: an empty package.
CBasePackage* PackagePoolAllocRaw();
void PackagePoolFree(CBasePackage* package);
void PackagePoolClear();
// False without a pool.
bool PackagePoolGetStats(PackagePoolStats* stats);
