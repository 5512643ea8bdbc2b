#pragma once

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "communication/CommunicationAddr.h"
#include "communication/Optex.h"
#include "communication/UdpSender.h"
#include "communication/WorkerThread.h"
#include "qrx_base_common/base_critical.h"
#include "tallyx/EventQueue.h"
#include "tallyx/Heartbeat.h"

class CServerInfoRefreshMgr;
class ServerInfoReply;

// The statistics client: one object per process, created by the first entry
// point and deleted by TXUninit. Started, it owns a UDP service and three
// threads: discovery (GetServerThreadFunc), the worker that sends the
// heartbeat and the queued events every cycle (WorkThreadFunc), and the
// refresh check of its CServerInfoRefreshMgr.
//
// The entry points run on the installer's user-interface thread; Start and
// Stop run under the instance lock. The discovery thread writes the two
// server addresses and the reply mask and the worker thread reads them, both
// under the server lock; a reader never sees a half-written address or one
// whose needs-resolve flag is clear before it has been written. The dispatch
// address is the discovery thread's alone once a client runs.
class CUserCharacteristic {
public:
    enum {
        FAIL_REPORTED = 16,
        kOnlineFailuresBeforeReport = 6,
        kDispatchPortA = 3800,
        kDispatchPortB = 3850,
    };

    static CUserCharacteristic* GetInstance();
    // TXUninit's last step: deletes the client under the instance lock.
    static void DeleteInstance();
    static COptex& InstanceLock();

    void SetAppId(uint8_t appId);
    void SetUnionID(uint16_t unionId);
    void SetVersion(uint64_t version);
    // True when the discovery thread started. A client starts once: a second
    // Start while it runs starts nothing again, and none after Stop.
    bool Start();
    void Stop();
    int32_t SendEvent(uint32_t eventId, const void* data, uint32_t length, uint8_t mode);
    void GetMachineId(uint8_t out[16]) const;

    void StopGetServerThread();
    // Stops a discovery thread and starts a new one, unless the client is
    // stopping. A cancel event given (the refresh check's stop event) ends
    // the wait for the old thread early; the old thread is then left to end
    // on its own and nothing new starts. True when a new thread started.
    bool RunGetServerThread(HANDLE cancel = NULL);

    static unsigned __stdcall GetServerThreadFunc(void* client);
    static unsigned __stdcall WorkThreadFunc(void* client);

    // One request each; run on the discovery thread.
    static void OnOnlineServer(CUserCharacteristic* client);
    static void OnEventServer(CUserCharacteristic* client);
    static void GetServerByTcp(CUserCharacteristic* client);
    bool GetHeartbeatServerInterval(uint16_t* heartbeatSeconds, uint16_t* refreshMinutes);
    static void DoGetHeartbeatServerInterval(CUserCharacteristic* client);

    // What the requests carry.
    static uint8_t GetAppIdByte() { return static_cast<uint8_t>(s_appId); }
    uint16_t GetUnionId() const { return m_unionId; }
    uint64_t GetVersion() const { return m_version; }
    uint8_t GetHeartbeatByte() const { return m_heartbeatByte; }
    void GetHeartbeatBlock(uint8_t out[16]) const;
    void GetMask(uint8_t out[16]);

    // Copies a filled server address; false, with nothing copied, while the
    // server is not known.
    bool CopyOnlineServer(CCommunicationAddr* out);
    bool CopyEventServer(CCommunicationAddr* out);
    bool IsOnlineServerFilled();
    bool IsEventServerFilled();
    // The outcome of an exchange with the online server, for its ports.
    void MarkOnlineServer(bool succeeded);

    static void CopyDispatchAddress(CCommunicationAddr* out);

    CServerInfoRefreshMgr* GetRefreshMgr() const { return m_pRefreshMgr; }
    CHeartbeat& GetHeartbeat() { return m_heartbeat; }
    CEventQueue& GetEventQueue() { return m_eventQueue; }
    bool IsStopping() const { return m_stopping.load(); }

    // The dispatch service's host name; a setting of the build.
    static const char* const kDispatchHost;

private:
    friend struct TallyxTestAccess;

    CUserCharacteristic();
    ~CUserCharacteristic();
    CUserCharacteristic(const CUserCharacteristic&) = delete;
    CUserCharacteristic& operator=(const CUserCharacteristic&) = delete;

    // The process-wide dispatch address; the discovery thread's alone while
    // a client runs.
    static CCommunicationAddrByMultiplePort& DispatchAddress();
    void ApplyMask(uint8_t flags);
    // Resolves the reply's host and, when it resolved, fills the address.
    bool FillServer(CCommunicationAddrByMultiplePort* server, const ServerInfoReply& reply);
    // The mask, and the online server filled or an error reported, from an
    // online-server reply over UDP or TCP.
    void TakeOnlineReply(const ServerInfoReply& reply);
    void CountOnlineFailure();
    void ReportError(uint8_t code);
    void SendErrorReport(uint8_t code);
    bool CopyServer(CCommunicationAddrByMultiplePort& server, CCommunicationAddr* out);
    // Waits on the discovery thread's stop event; true when it asks to stop
    // (or the wait failed).
    bool DiscoveryWaitStops(DWORD milliseconds);

    uint8_t m_heartbeatByte;
    uint8_t m_mask[16];
    uint8_t m_machineId[16];
    uint8_t m_heartbeatBlock[16];
    uint16_t m_unionId;
    uint64_t m_version;
    CWorkerThread m_discoveryThread;
    CCommunicationAddrByMultiplePort m_onlineServer;
    CCommunicationAddrByMultiplePort m_eventServer;
    std::atomic<CUdpSender*> m_pUdpService;
    uint8_t m_failCount;
    uint32_t m_tcpSequence;
    CServerInfoRefreshMgr* m_pRefreshMgr;
    CEventQueue m_eventQueue;
    CHeartbeat m_heartbeat;
    CUdpSender m_service;
    CWorkerThread m_workThread;
    // Guards the two server addresses and the mask.
    CBaseCriticalSection m_serverLock;
    // Set when Stop begins: from then on no thread of the client is started.
    std::atomic<bool> m_stopping;

    static uint16_t s_appId;
};

// Tests choose the dispatch host through this (NULL: the built-in host). It
// resets the dispatch address, so it is called while no client exists.
void TallyxSetDispatchHostForTest(const char* host);
