#pragma once

#include <windows.h>

// A counting semaphore (initial count 0, maximum 65535) that a queue releases
// once per queued package and its thread waits on.
class CBaseSemaphore {
public:
    CBaseSemaphore() : m_hSemaphore(INVALID_HANDLE_VALUE) {}
    ~CBaseSemaphore();

    bool Create();
    virtual HANDLE GetHandle() { return m_hSemaphore; }

    enum { kMaximumCount = 65535 };

private:
    CBaseSemaphore(const CBaseSemaphore&) = delete;
    CBaseSemaphore& operator=(const CBaseSemaphore&) = delete;

    HANDLE m_hSemaphore;
};
