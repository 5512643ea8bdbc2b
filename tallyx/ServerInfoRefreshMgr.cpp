#include "tallyx/ServerInfoRefreshMgr.h"

#include <shlwapi.h>

#include <ctime>

#include "qrx_base_common/base_ini.h"
#include "qrx_base_common/base_log.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"

namespace {

// "CServerInfoRefreshMgr::RefreshSeverInfo,正在获取服务器配置,等待其完成再做其他处理" and
// "CServerInfoRefreshMgr::RefreshSeverInfo,随机等待[%dms]", GBK like the log's own texts.
const char kRefreshRunning[] =
    "CServerInfoRefreshMgr::RefreshSeverInfo,"
    "\xD5\xFD\xD4\xDA\xBB\xF1\xC8\xA1\xB7\xFE\xCE\xF1\xC6\xF7\xC5\xE4\xD6\xC3,"
    "\xB5\xC8\xB4\xFD\xC6\xE4\xCD\xEA\xB3\xC9\xD4\xD9\xD7\xF6\xC6\xE4\xCB\xFB\xB4\xA6\xC0\xED";
const char kRefreshDelay[] =
    "CServerInfoRefreshMgr::RefreshSeverInfo,\xCB\xE6\xBB\xFA\xB5\xC8\xB4\xFD[%dms]";

// The module of the client when it is a DLL; asked again while it is not
// loaded, NULL standing for the program's own file.
std::atomic<HMODULE> s_clientModule(NULL);

}  // namespace

CServerInfoRefreshMgr::CServerInfoRefreshMgr()
    : m_bRefreshing(false),
      m_bNeedRefresh(false),
      m_bDiscovering(false),
      m_interval(TallyxTiming().checkIntervalMs),
      m_pOwner(NULL),
      m_bCheckStopped(true),
      m_random(static_cast<uint32_t>(time(NULL))),
      m_bStopping(false) {
    TallyxTiming().getLocalTime(&m_timeLastDiscovery);
}

CServerInfoRefreshMgr::~CServerInfoRefreshMgr() {
    StopCheckThread();
}

uint32_t CServerInfoRefreshMgr::NextRandom() {
    // The runtime library's generator, kept per manager.
    m_random = m_random * 214013u + 2531011u;
    return (m_random >> 16) & 0x7FFF;
}

uint32_t CServerInfoRefreshMgr::RefreshDelayMs(uint32_t r) {
    const CTallyxTiming& timing = TallyxTiming();
    return timing.refreshDelayBaseMs +
           static_cast<uint32_t>(static_cast<double>(r) * timing.refreshDelaySpanMs / 32768.0);
}

void CServerInfoRefreshMgr::StampDiscovery() {
    SYSTEMTIME now;
    TallyxTiming().getLocalTime(&now);
    m_timeLock.Enter();
    m_timeLastDiscovery = now;
    m_timeLock.Leave();
}

SYSTEMTIME CServerInfoRefreshMgr::GetTimeLastDiscovery() {
    m_timeLock.Enter();
    const SYSTEMTIME last = m_timeLastDiscovery;
    m_timeLock.Leave();
    return last;
}

std::wstring CServerInfoRefreshMgr::GetCfgFilePath() {
    HMODULE module = s_clientModule.load();
    if (module == NULL) {
        module = GetModuleHandleW(L"tallyx.dll");
        if (module != NULL) s_clientModule.store(module);
    }
    wchar_t path[MAX_PATH] = {};
    const DWORD got = GetModuleFileNameW(module, path, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) path[0] = L'\0';
    PathRemoveFileSpecW(path);
    PathAppendW(path, L"tallyx.cfg");
    return path;
}

uint32_t CServerInfoRefreshMgr::GetCfgCheckInterval() {
    const std::wstring path = GetCfgFilePath();
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, sizeof(narrow) - 1, NULL, NULL);
    BASE_LOG("CServerInfoRefreshMgr::GetCfgCheckInterval:  cfg file path=[%s].", narrow);
    if (!PathFileExistsW(path.c_str())) return m_interval;
    BASE_LOG("CServerInfoRefreshMgr::GetCfgCheckInterval:  cfg file found.");
    const UINT value = CBaseIni(path.c_str()).GetInt(L"tallyx", L"ServerInfoUpdateInterval", 0);
    BASE_LOG("CServerInfoRefreshMgr::GetCfgCheckInterval, ret=[%d] ", static_cast<int>(value));
    if (value == 0) return m_interval;
    m_interval = value;
    return value;
}

bool CServerInfoRefreshMgr::StartCheckThread() {
    CBaseCriticalSection& lock = m_checkLock;
    lock.Enter();
    const bool started = m_checkThread.Start(CheckRefreshServer_ThreadFunc, this);
    if (started) {
        BASE_LOG(
            "CServerInfoRefreshMgr::RunCheckServerUpdateThread::create[SERVERINFO_UPDATE]thread");
        m_bCheckStopped = false;
    }
    lock.Leave();
    return started;
}

void CServerInfoRefreshMgr::StopCheckThread() {
    BASE_LOG("CServerInfoRefreshMgr::StopCheckServerUpdateThread");
    m_checkLock.Enter();
    // The check thread never takes this lock and ends on its stop event
    // wherever it waits, so holding the lock for the join cannot block it.
    m_checkThread.Stop();
    m_bCheckStopped = true;
    m_checkLock.Leave();
}

void CServerInfoRefreshMgr::RestartCheckThread() {
    m_checkLock.Enter();
    if (!m_bStopping) {
        if (!m_bCheckStopped) StopCheckThread();
        StartCheckThread();
    }
    m_checkLock.Leave();
}

bool CServerInfoRefreshMgr::IsNeedRefreshSeverInfo() {
    SYSTEMTIME now;
    TallyxTiming().getLocalTime(&now);
    const bool need = now.wDay != GetTimeLastDiscovery().wDay;
    if (need) BASE_LOG("CServerInfoRefreshMgr::IsNeedRefreshSeverInfo = true");
    return need;
}

unsigned __stdcall CServerInfoRefreshMgr::CheckRefreshServer_ThreadFunc(void* argument) {
    CServerInfoRefreshMgr* self = static_cast<CServerInfoRefreshMgr*>(argument);
    if (self == NULL) return 0;
    // The settings file stores its value itself; writing back what was read
    // would undo an interval the dispatch service set meanwhile, just before
    // it restarted this thread. The record is of what this start read, which
    // the field may no longer hold by now.
    const uint32_t interval = self->GetCfgCheckInterval();
    BASE_LOG("CServerInfoRefreshMgr::CheckRefreshServer_ThreadFunc, checkInterval=[%d]",
             static_cast<int>(interval));
    const HANDLE stop = self->m_checkThread.GetStopEvent();
    for (;;) {
        const DWORD woke = WaitForSingleObject(stop, self->m_interval);
        if (woke != WAIT_TIMEOUT) break;
        if (self->m_bRefreshing) {
            BASE_LOG(
                "CServerInfoRefreshMgr::CheckRefreshServer_ThreadFunc. GetServerInfo-ing. "
                "Continue");
            continue;
        }
        const bool need = self->IsNeedRefreshSeverInfo();
        self->m_bNeedRefresh = need;
        if (!need) continue;
        BASE_LOG(
            "CServerInfoRefreshMgr::CheckRefreshServer_ThreadFunc. IsNeedRefreshSeverInfo = "
            "[%d]",
            1);
        self->RefreshSeverInfo();
    }
    return 0;
}

void CServerInfoRefreshMgr::RefreshSeverInfo() {
    if (m_bRefreshing) {
        BASE_LOG(kRefreshRunning);
        return;
    }
    if (m_bDiscovering) return;
    m_bRefreshing = true;
    const uint32_t delay = RefreshDelayMs(NextRandom());
    BASE_LOG(kRefreshDelay, static_cast<int>(delay));
    // The stop event ends the delay, so a stop of the client is not held up
    // for up to five minutes.
    const HANDLE stop = m_checkThread.GetStopEvent();
    if (WaitForSingleObject(stop, delay) == WAIT_TIMEOUT) {
        CUserCharacteristic* owner = m_pOwner;
        if (owner == NULL) return;
        BASE_LOG("CServerInfoRefreshMgr::RefreshSeverInfo, RunGetServerThread");
        if (owner->RunGetServerThread(stop)) return;
    }
    // Cut short, in the delay or in the restart of discovery, by a restart of
    // this thread from the discovery thread, whose discovery has just
    // completed: no refresh runs, and the restarted thread's checks decide
    // afresh.
    if (!m_bStopping) {
        m_bNeedRefresh = false;
        m_bRefreshing = false;
    }
}
