#pragma once

#include <windows.h>

// A recursive lock that spins briefly in user mode before it sleeps on a
// kernel event. Any thread of the process may enter it; the owner leaves it as
// many times as it entered. An uncontended Enter or Leave is one or two
// interlocked operations and no kernel call.
class COptex {
public:
    COptex();
    ~COptex();

    // Takes the lock within the spin count; never sleeps.
    bool TryEnter();
    void Enter();
    void Leave();

    // The state block as it stands, for diagnosis.
    DWORD GetSpinCount() const { return static_cast<DWORD>(m_pState->spinCount); }
    LONG GetLockCount() const { return m_pState->lockCount; }
    DWORD GetOwner() const { return m_pState->ownerId; }
    LONG GetRecursionCount() const { return m_pState->recursionCount; }

    // Whether the machine has exactly one processor: -1 until the first
    // construction asks the system, then 1 or 0. Tests set the query (NULL:
    // GetSystemInfo) and clear the cache to play a machine of another size.
    static volatile LONG s_singleProcessor;
    static void(WINAPI* s_getSystemInfo)(LPSYSTEM_INFO);

private:
    COptex(const COptex&) = delete;
    COptex& operator=(const COptex&) = delete;

    struct STATE {
        volatile LONG spinCount;
        volatile LONG lockCount;  // holders and waiters, plus the owner's extra levels
        volatile DWORD ownerId;
        volatile LONG recursionCount;
    };

    HANDLE m_hEvent;  // auto-reset; a waiter sleeps on it
    STATE* m_pState;
};

// Holds a COptex for one scope.
class COptexGuard {
public:
    explicit COptexGuard(COptex& lock) : m_lock(lock) { m_lock.Enter(); }
    ~COptexGuard() { m_lock.Leave(); }

private:
    COptexGuard(const COptexGuard&) = delete;
    COptexGuard& operator=(const COptexGuard&) = delete;
    COptex& m_lock;
};
