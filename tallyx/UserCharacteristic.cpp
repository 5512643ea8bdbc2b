/*
 * Creates, starts, stops and deletes the process's one statistics client, and keeps the settings,
 * identifiers and server addresses that its threads share. Start brings up the UDP service, then
 * discovery, the worker and the refresh check; Stop raises the stopping flag, ends the threads and
 * closes the service last. FillServer publishes a resolved address under the server lock, and
 * CopyServer hands it out under the same lock once its needs-resolve flag is clear. Creation,
 * Start, Stop and deletion take the instance lock, and a client that was stopped has to be deleted
 * before a new one can start.
 */
#include "tallyx/UserCharacteristic.h"

#include <cstring>
#include <new>

#include "qrx_base_common/base_log.h"
#include "qrx_base_common/md5.h"
#include "tallyx/MachineId.h"
#include "tallyx/ServerInfoRefreshMgr.h"
#include "tallyx/StatMessages.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/tallyx.h"

#ifndef TAVRINE_DISPATCH_HOST
#error "TAVRINE_DISPATCH_HOST must name the dispatch service's host"
#endif

const char* const CUserCharacteristic::kDispatchHost = TAVRINE_DISPATCH_HOST;
uint16_t CUserCharacteristic::s_appId = 0;

namespace {

// The client's static set-up, before the program's entry point and in this
// order: the process log, the instance lock, the dispatch address. A normal
// exit tears them down in reverse, the log last. (The pending table's empty
// entry is constant data of the communication layer.)
struct CStatLogOpener {
    CStatLogOpener() {
        CBaseLog* log = CBaseLog::GetInstance();
        // No module of that name when the client is part of the program's
        // own file: the log then lies beside the program.
        log->LogInit(__FILE__, log->MakeLogPath("stat.log", GetModuleHandleA("tallyx.dll")));
    }
    ~CStatLogOpener() { CBaseLog::ReleaseInstance(); }
};

CStatLogOpener s_logOpener;
COptex s_instanceLock;
// Outlives the client: a client created later skips the set-up in its constructor when this
// address no longer needs resolving.
CCommunicationAddrByMultiplePort s_dispatchAddress;

std::atomic<CUserCharacteristic*> s_instance(NULL);
const char* s_dispatchHostForTest = NULL;

// Holds the section for a scope, so the early return in CopyServer leaves it too. It keeps a
// reference, so the section must outlive the guard.
class CSectionGuard {
public:
    explicit CSectionGuard(CBaseCriticalSection& section) : m_section(section) {
        m_section.Enter();
    }
    ~CSectionGuard() { m_section.Leave(); }

private:
    CSectionGuard(const CSectionGuard&) = delete;
    CSectionGuard& operator=(const CSectionGuard&) = delete;
    CBaseCriticalSection& m_section;
};

}  // namespace

void TallyxSetDispatchHostForTest(const char* host) {
    // The pointer is kept, not the text, so the string must stay alive until the next client has
    // been constructed.
    s_dispatchHostForTest = host;
    s_dispatchAddress = CCommunicationAddrByMultiplePort();
}

COptex& CUserCharacteristic::InstanceLock() {
    return s_instanceLock;
}

// The first load spares the lock once a client exists. The second, under the lock, is needed
// because another thread may have created the client in between. Gives NULL when memory runs out,
// and a later call then tries again.
CUserCharacteristic* CUserCharacteristic::GetInstance() {
    CUserCharacteristic* client = s_instance.load();
    if (client != NULL) return client;
    COptexGuard guard(s_instanceLock);
    if (s_instance.load() == NULL) s_instance = new (std::nothrow) CUserCharacteristic();
    return s_instance.load();
}

void CUserCharacteristic::DeleteInstance() {
    COptexGuard guard(s_instanceLock);
    // The pointer is cleared before the delete, so GetInstance cannot hand out a client whose
    // destructor is running. The next GetInstance after this creates a new client.
    CUserCharacteristic* client = s_instance.exchange(NULL);
    delete client;
}

CUserCharacteristic::CUserCharacteristic()
    : m_heartbeatByte(0),
      m_unionId(1111),
      m_version(1),
      m_pUdpService(NULL),
      m_failCount(0),
      m_tcpSequence(0),
      m_pRefreshMgr(NULL),
      m_stopping(false) {
    memset(m_mask, 0, sizeof(m_mask));
    memset(m_machineId, 0, sizeof(m_machineId));
    memset(m_heartbeatBlock, 0, sizeof(m_heartbeatBlock));
    // The id is static, so without this a new client would carry the id set for an earlier one.
    s_appId = 1;
    if (s_dispatchAddress.NeedsResolve()) {
        s_dispatchAddress.SetDomain(s_dispatchHostForTest != NULL ? s_dispatchHostForTest
                                                                  : kDispatchHost);
        s_dispatchAddress.SetPortA(kDispatchPortA);
        s_dispatchAddress.SetPort(kDispatchPortA);
        s_dispatchAddress.SetPortB(kDispatchPortB);
        s_dispatchAddress.SetNeedsResolve(true);
    }
    // May stay NULL when memory runs out; Start and Stop therefore test it before use.
    m_pRefreshMgr = new (std::nothrow) CServerInfoRefreshMgr();
}

CUserCharacteristic::~CUserCharacteristic() {
    // Every thread has ended in Stop; what is left is only released. The
    // manager's destructor stops its check thread.
    delete m_pRefreshMgr;
    m_pRefreshMgr = NULL;
    // Comes after the manager is gone, because a refresh can start discovery again through
    // RunGetServerThread.
    StopGetServerThread();
}

void CUserCharacteristic::SetAppId(uint8_t appId) {
    s_appId = appId;
    BASE_LOG("CUserCharacteristic::SetAppId[%d]", static_cast<int>(appId));
}

void CUserCharacteristic::SetUnionID(uint16_t unionId) {
    m_unionId = unionId;
    BASE_LOG("CUserCharacteristic::SetUnionId[%d]", static_cast<int>(unionId));
}

void CUserCharacteristic::SetVersion(uint64_t version) {
    m_version = version;
    BASE_LOG("CUserCharacteristic::SetVersion[%I64u]", version);
}

bool CUserCharacteristic::Start() {
    COptexGuard guard(s_instanceLock);
    // The service pointer doubles as the running flag. It stays NULL when the service fails to
    // start, so Start may be tried again; m_stopping is not taken back, so after Stop it may not.
    if (m_stopping || m_pUdpService.load() != NULL) return false;
    if (!m_service.Start()) return false;
    m_pUdpService = &m_service;
    // On the calling thread, before any thread of the client exists.
    ComputeMachineId(m_machineId);
    StopGetServerThread();
    const bool discovery = m_discoveryThread.Start(GetServerThreadFunc, this);
    // Linked before the worker starts, so that its first Step and Flush already find the service.
    // Without discovery both stay unlinked.
    if (discovery) {
        m_eventQueue.Link(&m_service, this);
        m_heartbeat.Link(&m_service, this);
    }
    m_workThread.Start(WorkThreadFunc, this);
    if (m_pRefreshMgr != NULL) {
        m_pRefreshMgr->SetStopping(false);
        m_pRefreshMgr->StartCheckThread();
    }
    // Speaks for discovery alone: the worker and the refresh check are started even when this is
    // false, so Stop is still due.
    return discovery;
}

void CUserCharacteristic::Stop() {
    COptexGuard guard(s_instanceLock);
    // From here on nothing restarts discovery or the refresh check.
    m_stopping = true;
    if (m_pRefreshMgr != NULL) m_pRefreshMgr->SetStopping(true);
    CUdpCommandAction* action = m_service.GetCommandAction();
    // Signalled before the threads are waited for, so that a wait on this event does not hold up
    // the stops below.
    if (action != NULL) SetEvent(action->GetStopEvent());
    m_workThread.Stop();
    // Unlinked after the worker has ended, since its Step and Flush run on these two objects.
    m_eventQueue.Link(NULL, NULL);
    m_heartbeat.Link(NULL, NULL);
    // The refresh check before discovery: a refresh that is restarting
    // discovery gives up on the check thread's stop event, and none starts a
    // discovery thread after this.
    if (m_pRefreshMgr != NULL) m_pRefreshMgr->StopCheckThread();
    StopGetServerThread();
    // Cleared before the service stops, so that a later load of the pointer does not give a
    // service that has ended.
    m_pUdpService = NULL;
    m_service.Stop();
}

int32_t CUserCharacteristic::SendEvent(uint32_t eventId, const void* data, uint32_t length,
                                       uint8_t mode) {
    switch (mode) {
        case TX_EVENT_QUEUED: return m_eventQueue.AddEvent(eventId, data, length);
        case TX_EVENT_IMMEDIATE: return m_eventQueue.SendEventNow(eventId, data, length);
        // An unknown mode, 2 for example, queues and sends nothing.
        default: return 0;
    }
}

// Needs no lock, because Start writes the id before a thread of the client exists.
void CUserCharacteristic::GetMachineId(uint8_t out[16]) const {
    memcpy(out, m_machineId, sizeof(m_machineId));
}

void CUserCharacteristic::GetHeartbeatBlock(uint8_t out[16]) const {
    memcpy(out, m_heartbeatBlock, sizeof(m_heartbeatBlock));
}

void CUserCharacteristic::GetMask(uint8_t out[16]) {
    CSectionGuard guard(m_serverLock);
    memcpy(out, m_mask, sizeof(m_mask));
}

// Bit 0 set means the mask stays as it is; otherwise the mask becomes the MD5 of the single flags
// byte. Flags 3 changes nothing, while flags 2 stores the 16-byte digest of the byte 0x02.
void CUserCharacteristic::ApplyMask(uint8_t flags) {
    if ((flags & 1) != 0) return;
    CMD5 digest(&flags, 1);
    CSectionGuard guard(m_serverLock);
    memcpy(m_mask, digest.GetDigest(), sizeof(m_mask));
}

// The test and the copy share one lock, so FillServer cannot change the address between them.
bool CUserCharacteristic::CopyServer(CCommunicationAddrByMultiplePort& server,
                                     CCommunicationAddr* out) {
    CSectionGuard guard(m_serverLock);
    if (server.NeedsResolve()) return false;
    out->Assign(server);
    return true;
}

bool CUserCharacteristic::CopyOnlineServer(CCommunicationAddr* out) {
    return CopyServer(m_onlineServer, out);
}

bool CUserCharacteristic::CopyEventServer(CCommunicationAddr* out) {
    return CopyServer(m_eventServer, out);
}

bool CUserCharacteristic::IsOnlineServerFilled() {
    CSectionGuard guard(m_serverLock);
    return !m_onlineServer.NeedsResolve();
}

bool CUserCharacteristic::IsEventServerFilled() {
    CSectionGuard guard(m_serverLock);
    return !m_eventServer.NeedsResolve();
}

void CUserCharacteristic::MarkOnlineServer(bool succeeded) {
    CSectionGuard guard(m_serverLock);
    if (succeeded) {
        m_onlineServer.MarkSuccess();
    } else {
        m_onlineServer.MarkFailure();
    }
}

bool CUserCharacteristic::FillServer(CCommunicationAddrByMultiplePort* server,
                                     const ServerInfoReply& reply) {
    if (!reply.HasHost()) return false;
    std::string ip;
    // Resolved before the lock is taken, because a name lookup can take long and readers would
    // wait for it. On failure the address filled earlier stays in use.
    if (!ResolveHostIp(reply.HostText().c_str(), &ip)) return false;
    // One step for the readers: the address and its cleared flag together.
    CSectionGuard guard(m_serverLock);
    server->SetIp(ip.c_str());
    server->SetPort(reply.portA);
    server->SetPortA(reply.portA);
    server->SetPortB(reply.portB);
    server->MarkFailure();
    server->SetNeedsResolve(false);
    return true;
}

CCommunicationAddrByMultiplePort& CUserCharacteristic::DispatchAddress() {
    return s_dispatchAddress;
}

void CUserCharacteristic::CopyDispatchAddress(CCommunicationAddr* out) {
    out->Assign(s_dispatchAddress);
}

void CUserCharacteristic::StopGetServerThread() {
    m_discoveryThread.Stop();
}

// Without a cancel event or a running thread this is a plain stop and start. Otherwise the old
// thread is told to stop and the wait covers both handles, so that the caller can be called off.
bool CUserCharacteristic::RunGetServerThread(HANDLE cancel) {
    if (m_stopping) return false;
    const HANDLE running = m_discoveryThread.GetThreadHandle();
    if (cancel == NULL || running == NULL) {
        StopGetServerThread();
    } else {
        SetEvent(m_discoveryThread.GetStopEvent());
        // The cancel event first, so it wins when both are signalled.
        const HANDLE handles[2] = {cancel, running};
        // Index 1 is the old thread's end. The cancel event gives index 0 and a failed wait gives
        // WAIT_FAILED; both leave without starting a thread.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return false;
        }
        m_discoveryThread.Join();
    }
    // Asked again because Stop may have begun during the wait.
    if (m_stopping) return false;
    return m_discoveryThread.Start(GetServerThreadFunc, this);
}

unsigned __stdcall CUserCharacteristic::WorkThreadFunc(void* argument) {
    CUserCharacteristic* self = static_cast<CUserCharacteristic*>(argument);
    if (self == NULL) return 0;
    const HANDLE stop = self->m_workThread.GetStopEvent();
    for (;;) {
        self->m_heartbeat.Step();
        self->m_eventQueue.Flush();
        // Waiting on the stop event instead of sleeping ends the thread without sitting out the
        // cycle. A failed wait also ends the loop, which would otherwise spin without a pause.
        if (WaitForSingleObject(stop, TallyxTiming().workerCycleMs) != WAIT_TIMEOUT) break;
    }
    return 0;
}
