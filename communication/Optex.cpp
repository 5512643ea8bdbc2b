/*
 * Implements a recursive lock around one counter, lockCount, which is 0 only when nobody holds or
 * awaits the lock. Enter spins through TryEnter, then adds itself to the counter and sleeps. Leave
 * wakes one sleeper, and as that sleeper's share keeps the counter above 0, no newcomer can take
 * the lock first.
 */
#include "communication/Optex.h"

volatile LONG COptex::s_singleProcessor = -1;
// Null stands for GetSystemInfo: the address of an imported function is not
// constant, and optexes are built by static initialisers of any order.
void(WINAPI* COptex::s_getSystemInfo)(LPSYSTEM_INFO) = NULL;

static const LONG kSpinCount = 4000;

COptex::COptex() : m_hEvent(NULL), m_pState(NULL) {
    if (s_singleProcessor == -1) {
        SYSTEM_INFO info;
        ZeroMemory(&info, sizeof(info));
        if (s_getSystemInfo != NULL) {
            s_getSystemInfo(&info);
        } else {
            GetSystemInfo(&info);
        }
        InterlockedExchange(&s_singleProcessor, info.dwNumberOfProcessors == 1 ? 1 : 0);
    }
    m_hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_pState = new STATE();
    m_pState->spinCount = 0;
    m_pState->lockCount = 0;
    m_pState->ownerId = 0;
    m_pState->recursionCount = 0;
    // On a single processor the owner cannot run while another thread spins, so the count stays 0
    // and TryEnter tries once.
    if (s_singleProcessor == 0) InterlockedExchange(&m_pState->spinCount, kSpinCount);
}

COptex::~COptex() {
    if (m_hEvent != NULL) CloseHandle(m_hEvent);
    delete m_pState;
}

bool COptex::TryEnter() {
    const DWORD self = GetCurrentThreadId();
    LONG spin = m_pState->spinCount;
    for (;;) {
        if (InterlockedCompareExchange(&m_pState->lockCount, 1, 0) == 0) {
            m_pState->ownerId = self;
            m_pState->recursionCount = 1;
            return true;
        }
        // Only this thread ever stores its own id, so a match proves ownership without a lock.
        if (m_pState->ownerId == self) {
            InterlockedIncrement(&m_pState->lockCount);
            ++m_pState->recursionCount;
            return true;
        }
        if (spin <= 0) return false;
        --spin;
    }
}

void COptex::Enter() {
    if (TryEnter()) return;
    const DWORD self = GetCurrentThreadId();
    if (InterlockedIncrement(&m_pState->lockCount) == 1) {
        // Released between the last attempt and the increment.
        m_pState->ownerId = self;
        m_pState->recursionCount = 1;
        return;
    }
    if (m_pState->ownerId == self) {
        ++m_pState->recursionCount;
        return;
    }
    // The increment stays in the lock count as this waiter's share.
    WaitForSingleObject(m_hEvent, INFINITE);
    m_pState->ownerId = self;
    m_pState->recursionCount = 1;
}

void COptex::Leave() {
    if (--m_pState->recursionCount > 0) {
        InterlockedDecrement(&m_pState->lockCount);
        return;
    }
    // Cleared before the decrement, after which another thread may already be storing its id.
    m_pState->ownerId = 0;
    // With one waiter the count goes from 2 to 1 and the event is set; it stays set if the waiter
    // is not asleep yet.
    if (InterlockedDecrement(&m_pState->lockCount) > 0) SetEvent(m_hEvent);
}
