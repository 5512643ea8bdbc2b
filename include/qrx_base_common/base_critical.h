#pragma once

#include <windows.h>

// One critical section for the lifetime of its owner.
class CBaseCriticalSection {
public:
    CBaseCriticalSection() { InitializeCriticalSection(&m_section); }
    ~CBaseCriticalSection() { DeleteCriticalSection(&m_section); }

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CBaseCriticalSection(const CBaseCriticalSection&) = delete;
    CBaseCriticalSection& operator=(const CBaseCriticalSection&) = delete;
    CRITICAL_SECTION m_section;
};

// The library's process-wide section, built before the entry point.
extern CBaseCriticalSection g_baseCriticalSection;
