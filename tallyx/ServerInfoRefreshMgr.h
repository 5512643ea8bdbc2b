#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "communication/WorkerThread.h"
#include "qrx_base_common/base_critical.h"

class CUserCharacteristic;

// The daily server-information refresh. Its check thread wakes every
// m_interval ms and, on a day of the month other than that of the last
// completed discovery, waits a random 10 to 300 s and restarts discovery,
// which then asks for every server anew.
//
// Threads: the client's Start and Stop start and stop the check thread; the
// discovery thread sets the flags, the owner and the time of the last
// discovery and may restart the check thread for a new interval; the check
// thread runs the refresh. The check thread's record is only started and
// stopped under its lock, and a refresh never waits for a discovery thread
// beyond a stop of the check thread, so the restart of one never waits for
// the restart of the other.
class CServerInfoRefreshMgr {
public:
    CServerInfoRefreshMgr();
    ~CServerInfoRefreshMgr();

    bool StartCheckThread();
    void StopCheckThread();
    // Not while the client is stopping.
    void RestartCheckThread();
    static std::wstring GetCfgFilePath();
    uint32_t GetCfgCheckInterval();
    static unsigned __stdcall CheckRefreshServer_ThreadFunc(void* manager);
    bool IsNeedRefreshSeverInfo();
    void RefreshSeverInfo();

    // The random delay for r from 0 to 32767: base + r * span / 32768.
    static uint32_t RefreshDelayMs(uint32_t r);
    // The generator's next number, 0 to 32767.
    uint32_t NextRandom();

    // Set by the client's Stop before it stops the check thread, cleared by
    // its Start: no restart of the check thread while it is set.
    void SetStopping(bool stopping) { m_bStopping = stopping; }
    // Discovery completed now.
    void StampDiscovery();
    SYSTEMTIME GetTimeLastDiscovery();

    std::atomic<bool> m_bRefreshing;
    std::atomic<bool> m_bNeedRefresh;
    std::atomic<bool> m_bDiscovering;

private:
    friend struct TallyxTestAccess;

    SYSTEMTIME m_timeLastDiscovery;  // under m_timeLock
    CWorkerThread m_checkThread;     // started and stopped under m_checkLock

public:
    std::atomic<uint32_t> m_interval;
    std::atomic<CUserCharacteristic*> m_pOwner;
    std::atomic<bool> m_bCheckStopped;

private:
    CServerInfoRefreshMgr(const CServerInfoRefreshMgr&) = delete;
    CServerInfoRefreshMgr& operator=(const CServerInfoRefreshMgr&) = delete;

    CBaseCriticalSection m_timeLock;
    CBaseCriticalSection m_checkLock;
    uint32_t m_random;  // the generator's state; check thread only
    std::atomic<bool> m_bStopping;
};
