/*
 * Owns one semaphore handle, with INVALID_HANDLE_VALUE meaning none.
 */
#include "communication/BaseSemaphore.h"

CBaseSemaphore::~CBaseSemaphore() {
    if (m_hSemaphore != INVALID_HANDLE_VALUE) CloseHandle(m_hSemaphore);
}

bool CBaseSemaphore::Create() {
    HANDLE semaphore = CreateSemaphoreW(NULL, 0, kMaximumCount, NULL);
    if (semaphore == NULL) return false;
    // Replaced only after creation succeeds, so a failed call keeps the old handle.
    if (m_hSemaphore != INVALID_HANDLE_VALUE) CloseHandle(m_hSemaphore);
    m_hSemaphore = semaphore;
    return true;
}
