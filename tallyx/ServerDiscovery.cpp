// Server discovery: the discovery thread of CUserCharacteristic and its
// requests to the dispatch service.
#include <cstring>
#include <string>

#include "qrx_base_common/base_log.h"
#include "tallyx/ServerInfoRefreshMgr.h"
#include "tallyx/StatMessages.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"
#include "tallyx/project/common/base_log.h"

namespace {

// Sets the same three fields on each call, which lets GetServerByTcp reuse one request for both
// services.
void FillServerRequest(ServerInfoRequest* request, const CUserCharacteristic& client,
                       uint8_t service) {
    request->appId = CUserCharacteristic::GetAppIdByte();
    request->service = service;
    client.GetMachineId(request->machineId);
}

}  // namespace

// Leaves m_failCount alone; the callers set FAIL_REPORTED after it, which is what keeps reports
// from repeating.
void CUserCharacteristic::SendErrorReport(uint8_t code) {
    ErrorReport report;
    report.appId = GetAppIdByte();
    GetMachineId(report.machineId);
    report.code = code;
    uint8_t message[ErrorReport::kSize];
    WriteErrorReport(report, message, sizeof(message));
    PostServerRequest(message, sizeof(message), m_pUdpService);
}

// FAIL_REPORTED is a latch in the counter itself. The first test keeps the increment from moving
// it off that value, and the second keeps a latched counter from sending another report.
void CUserCharacteristic::CountOnlineFailure() {
    if (m_failCount != FAIL_REPORTED) ++m_failCount;
    if (m_failCount >= kOnlineFailuresBeforeReport && m_failCount != FAIL_REPORTED) {
        SendErrorReport(ErrorReport::CODE_ONLINE_FAILED);
        m_failCount = FAIL_REPORTED;
    }
}

// Reports on the first occurrence instead of waiting for a number of failures. It shares the latch
// with CountOnlineFailure, so a report from either one silences both while the latch holds.
void CUserCharacteristic::ReportError(uint8_t code) {
    if (m_failCount == FAIL_REPORTED) return;
    SendErrorReport(code);
    m_failCount = FAIL_REPORTED;
}

// The common end of the UDP and TCP paths. The flags are applied first, so they take effect even
// when the reply names no host or its host cannot be resolved.
void CUserCharacteristic::TakeOnlineReply(const ServerInfoReply& reply) {
    ApplyMask(reply.flags);
    if (!reply.HasHost()) {
        ReportError(ErrorReport::CODE_NO_HOST);
    } else if (!FillServer(&m_onlineServer, reply)) {
        ReportError(ErrorReport::CODE_HOST_UNRESOLVED);
    }
}

void CUserCharacteristic::OnOnlineServer(CUserCharacteristic* client) {
    ServerInfoRequest request;
    FillServerRequest(&request, *client, SERVICE_ONLINE);
    ServerInfoReply reply;
    CUdpSender* service = client->m_pUdpService;
    if (service == NULL) return;
    // Starting as failed means that neither port mark is made unless the request reports one of
    // the two outcomes tested below.
    RequestOutcome outcome = REQUEST_FAILED;
    const bool answered = SendServerRequest(request, service, &reply, &outcome);
    // The dispatch address's ports by the outcome: a silent port counts a
    // failure and, after enough of them, the address moves to its other port.
    // Marked before the error report below, so the report takes the port
    // that the next requests take.
    if (outcome == REQUEST_NO_ANSWER) {
        DispatchAddress().MarkFailure();
    } else if (outcome == REQUEST_ANSWERED) {
        DispatchAddress().MarkSuccess();
    }
    // The port marks follow the outcome, while the client's failure count follows this result. A
    // port that answered therefore keeps its success mark even when the request as a whole did not
    // succeed.
    if (!answered) {
        BASE_LOG("abtain online server failed\n");
        client->CountOnlineFailure();
        return;
    }
    client->TakeOnlineReply(reply);
}

// A failure here is neither counted nor reported. The discovery loop notices it because the event
// server is still not filled, and asks again on a later pass.
void CUserCharacteristic::OnEventServer(CUserCharacteristic* client) {
    ServerInfoRequest request;
    FillServerRequest(&request, *client, SERVICE_EVENT);
    ServerInfoReply reply;
    CUdpSender* service = client->m_pUdpService;
    if (service == NULL) return;
    if (SendServerRequest(request, service, &reply))
        client->FillServer(&client->m_eventServer, reply);
}

// Asks for the online server first and the event server second, each in its own exchange. A failed
// first exchange counts as an online failure and skips the second, while a failed second one is
// left to the discovery loop.
void CUserCharacteristic::GetServerByTcp(CUserCharacteristic* client) {
    CUdpCommandAction* action = client->m_service.GetCommandAction();
    const HANDLE stop = client->m_discoveryThread.GetStopEvent();
    const HANDLE clientStop = action != NULL ? action->GetStopEvent() : NULL;

    ServerInfoRequest request;
    FillServerRequest(&request, *client, SERVICE_ONLINE);
    TcpFrameHeader header;
    // The counter lives in the client, so numbering continues across calls: starting from 0, the
    // two frames of one call carry 1 and 2, and those of the next call 3 and 4.
    header.sequence = ++client->m_tcpSequence;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> frame = BuildTcpFrame(header, request, &length);
    {
        ServerInfoReply reply;
        if (!frame || !TcpExchange(frame.get(), length, &reply, stop, clientStop)) {
            client->CountOnlineFailure();
            return;
        }
        client->TakeOnlineReply(reply);
    }

    FillServerRequest(&request, *client, SERVICE_EVENT);
    header.sequence = ++client->m_tcpSequence;
    frame = BuildTcpFrame(header, request, &length);
    // A fresh reply, so nothing from the online server's answer can carry over into the event
    // server's.
    ServerInfoReply reply;
    if (frame && TcpExchange(frame.get(), length, &reply, stop, clientStop)) {
        client->FillServer(&client->m_eventServer, reply);
    }
}

// Any result but a timeout counts as a stop. A failed wait therefore ends the thread instead of
// turning the discovery loop into one that spins without pausing.
bool CUserCharacteristic::DiscoveryWaitStops(DWORD milliseconds) {
    return WaitForSingleObject(m_discoveryThread.GetStopEvent(), milliseconds) != WAIT_TIMEOUT;
}

// Repeats passes until both servers are filled or a stop is signalled. A pass resolves the
// dispatch domain if needed, asks over UDP for what is missing, and on some passes falls back to
// TCP. The refresh manager is optional, so each use of it is guarded.
unsigned __stdcall CUserCharacteristic::GetServerThreadFunc(void* argument) {
    CUserCharacteristic* self = static_cast<CUserCharacteristic*>(argument);
    if (self == NULL) return 0;
    CLogInOut scope("CUserCharacteristic::GetServerThreadFunc");
    CServerInfoRefreshMgr* manager = self->m_pRefreshMgr;
    if (manager != NULL) {
        manager->m_pOwner = self;
        manager->m_bDiscovering = true;
    }
    // A refresh asks for every server again, in every pass until both are
    // filled anew.
    const auto refresh = [manager]() { return manager != NULL && manager->m_bNeedRefresh; };
    const CTallyxTiming& timing = TallyxTiming();
    unsigned passes = 0;
    DWORD wait = timing.firstPassWaitMs;
    for (;;) {
        CCommunicationAddrByMultiplePort& dispatch = DispatchAddress();
        if (dispatch.NeedsResolve() || refresh()) {
            const std::string domain = dispatch.GetDomain();
            std::string ip;
            if (ResolveHostIp(domain.c_str(), &ip)) {
                dispatch.SetIp(ip.c_str());
                dispatch.SetNeedsResolve(false);
            } else {
                // Without an address there is nobody to ask, so the pass ends here. It does not
                // raise passes, and so does not bring the TCP fallback closer.
                if (self->DiscoveryWaitStops(wait)) break;
                BASE_LOG("entry server dns failed\n");
                BASE_LOG_LAST_ERROR();
                continue;
            }
        }
        if (!self->IsOnlineServerFilled() || refresh()) OnOnlineServer(self);
        if (!self->IsEventServerFilled() || refresh()) OnEventServer(self);
        // Passes one and two use UDP alone and raise the count to 2. The third tries UDP, resets
        // the count to 0 and then tries TCP if something is missing; its own increment makes the
        // count 1, so TCP comes again on the fifth pass and every second one after. From the third
        // pass on, the longer-term wait value applies.
        if (passes >= 2) {
            passes = 0;
            wait = timing.laterPassWaitMs;
            if (!self->IsOnlineServerFilled() || !self->IsEventServerFilled() || refresh()) {
                BASE_LOG("tcp service request.\n");
                GetServerByTcp(self);
            }
        }
        if (!self->IsOnlineServerFilled() || !self->IsEventServerFilled()) {
            ++passes;
            if (self->DiscoveryWaitStops(wait)) break;
            continue;
        }
        // The refresh request is withdrawn only on this path. The manager's flags are settled
        // before the interval request below, which may restart its check thread.
        if (manager != NULL) {
            manager->m_bRefreshing = false;
            manager->m_bNeedRefresh = false;
            manager->StampDiscovery();
            manager->m_bDiscovering = false;
        }
        DoGetHeartbeatServerInterval(self);
        return 0;
    }
    // Reached when a stop ended the loop. Only the discovering flag is dropped, so a pending
    // refresh request stays set.
    if (manager != NULL) manager->m_bDiscovering = false;
    return 0;
}

// Both outputs are zeroed first, so a false return leaves zeros and not the caller's old values.
bool CUserCharacteristic::GetHeartbeatServerInterval(uint16_t* heartbeatSeconds,
                                                     uint16_t* refreshMinutes) {
    *heartbeatSeconds = 0;
    *refreshMinutes = 0;
    IntervalRequest request;
    request.appId = GetAppIdByte();
    request.unionId = m_unionId;
    request.version = m_version;
    GetMachineId(request.machineId);
    CUdpSender* service = m_pUdpService;
    IntervalReply reply;
    if (service == NULL || !SendIntervalRequest(request, service, &reply)) return false;
    // An answer with any other result is treated like no answer, and its two intervals are not
    // passed on.
    if (reply.result != 1) return false;
    *heartbeatSeconds = reply.heartbeatSeconds;
    *refreshMinutes = reply.refreshMinutes;
    return true;
}

// Applies the two intervals independently; a zero in either one means that the current setting
// stays.
void CUserCharacteristic::DoGetHeartbeatServerInterval(CUserCharacteristic* client) {
    uint16_t heartbeat = 0;
    uint16_t minutes = 0;
    if (!client->GetHeartbeatServerInterval(&heartbeat, &minutes)) {
        BASE_LOG(
            "!!! CUserCharacteristic::DoGetHeartbeatServerInterval GetHeartbeatServerInterval");
        return;
    }
    CServerInfoRefreshMgr* manager = client->m_pRefreshMgr;
    if (manager != NULL) {
        BASE_LOG("CUserCharacteristic::DoGetHeartbeatServerInterval uRefrehInfoInterval=[%d]",
                 static_cast<int>(minutes));
        // Minutes to milliseconds: 30 gives 1,800,000. The largest input, 65535, gives
        // 3,932,100,000, which fits in 32 unsigned bits but would overflow a signed int.
        const uint32_t interval = static_cast<uint32_t>(minutes) * 60000u;
        // An unchanged interval leaves the check thread undisturbed. A new one is stored before
        // the restart, so the restarted thread can find it in place.
        if (interval != manager->m_interval && minutes > 0) {
            manager->m_interval = interval;
            manager->RestartCheckThread();
        }
    }
    if (heartbeat > 0) {
        const uint32_t milliseconds = static_cast<uint32_t>(heartbeat) * 1000u;
        BASE_LOG("CUserCharacteristic::DoGetHeartbeatServerInterval uInterval=[%d]",
                 static_cast<int>(milliseconds));
        // Runs on the discovery thread while the worker may be in Step, which is why the interval
        // is atomic. A value of 45 seconds becomes 45,000 ms and counts from the next comparison
        // in Step.
        client->m_heartbeat.SetInterval(milliseconds);
    }
}
