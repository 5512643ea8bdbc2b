/*
 * Sends a timed heartbeat to the online server and carries the 16-byte token of each good reply
 * into the next request. Step drives it: it checks the interval, gathers the owner's fields, masks
 * the block and passes the request on to be serialised, sent and waited for. The outcome goes back
 * to the owner as a mark on the online server. Until Link has supplied both pointers, Step returns
 * at once.
 */
#include "tallyx/Heartbeat.h"

#include <cstring>

#include "communication/BasePackage.h"
#include "tallyx/StatMessages.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"

// The order of the puts is the wire layout: 3 single bytes, 2, 16, 8, 1, 16 and 16 add up to the
// 62 of kSize. A field added here needs kSize changed with it.
uint32_t WriteHeartbeatRequest(const HeartbeatRequest& request, uint8_t* out, uint32_t room) {
    if (room < HeartbeatRequest::kSize) return 0;
    CByteWriter writer(out, room);
    writer.Put8(request.command);
    writer.Put8(request.subCommand);
    writer.Put8(request.appId);
    writer.Put16(request.unionId);
    writer.PutBytes(request.machineId, sizeof(request.machineId));
    writer.Put64(request.version);
    writer.Put8(request.byteField);
    writer.PutBytes(request.block, sizeof(request.block));
    writer.PutBytes(request.token, sizeof(request.token));
    return writer.Fits() ? HeartbeatRequest::kSize : 0;
}

bool SendHeartbeatRequest(const HeartbeatRequest& request, CUdpSender* service,
                          HeartbeatReply* reply, const CCommunicationAddr& address) {
    uint8_t message[HeartbeatRequest::kSize];
    WriteHeartbeatRequest(request, message, sizeof(message));
    CGatheredAnswer answer;
    // The tests run left to right, so the answer is looked at only after the request was answered.
    // Bytes past the first 18 are ignored, and on failure the reply stays untouched.
    if (RunStatRequest(service, address, CBasePackage::kFlagScramble, message, sizeof(message),
                       &answer) != REQUEST_ANSWERED ||
        !answer.usable || answer.length < HeartbeatReply::kSize) {
        return false;
    }
    reply->command = answer.bytes[0];
    reply->subCommand = answer.bytes[1];
    memcpy(reply->token, answer.bytes + 2, sizeof(reply->token));
    return true;
}

CHeartbeat::CHeartbeat()
    : m_bSent(0),
      m_bEnabled(false),
      m_interval(TallyxTiming().heartbeatIntervalMs),
      m_lastTick(0),
      m_nowTick(0),
      m_pService(NULL),
      m_pOwner(NULL) {
    // Until a first reply arrives, requests carry sixteen 0xFF bytes as the token.
    memset(m_token, 0xFF, sizeof(m_token));
}

void CHeartbeat::Link(CUdpSender* service, CUserCharacteristic* owner) {
    m_pService = service;
    m_pOwner = owner;
}

void CHeartbeat::GetToken(uint8_t out[16]) const {
    memcpy(out, m_token, sizeof(m_token));
}

// Needs a linked owner, which Step has checked before calling. XOR undoes itself with the same
// mask: 0x5A under mask byte 0x0F becomes 0x55, and 0x55 becomes 0x5A again.
void CHeartbeat::MaskBlock(uint8_t block[16]) {
    uint8_t mask[16];
    m_pOwner->GetMask(mask);
    bool any = false;
    for (uint8_t byte : mask) any = any || byte != 0;
    if (!any) return;
    for (int i = 0; i < 16; ++i) block[i] ^= mask[i];
}

void CHeartbeat::Step() {
    if (!m_bEnabled) return;
    if (m_pService == NULL || m_pOwner == NULL) return;
    const CTallyxTiming& timing = TallyxTiming();
    // For example, a last tick of 0xFFFFFF00 and a current one of 0x00000100 give 0x200, 512 ms
    // elapsed.
    m_nowTick = timing.getTickCount();
    // Unsigned, so the tick count's wrap-around is harmless.
    if (m_bSent && m_nowTick - m_lastTick < m_interval) return;
    try {
        CCommunicationAddr address;
        if (!m_pOwner->CopyOnlineServer(&address)) {
            m_lastTick = timing.getTickCount();
            return;
        }
        // Set before the exchange, so a failed first attempt also waits a full interval. While no
        // address has been found yet it stays 0, and each Step tries again without waiting.
        m_bSent = 1;
        HeartbeatRequest request;
        request.appId = CUserCharacteristic::GetAppIdByte();
        request.byteField = m_pOwner->GetHeartbeatByte();
        memcpy(request.token, m_token, sizeof(m_token));
        request.unionId = m_pOwner->GetUnionId();
        request.version = m_pOwner->GetVersion();
        m_pOwner->GetHeartbeatBlock(request.block);
        MaskBlock(request.block);
        m_pOwner->GetMachineId(request.machineId);

        HeartbeatReply reply;
        memset(reply.token, 0xFF, sizeof(reply.token));
        if (SendHeartbeatRequest(request, m_pService, &reply, address)) {
            // Only a good reply replaces the token; after a failure the next request repeats the
            // old one.
            memcpy(m_token, reply.token, sizeof(m_token));
            m_pOwner->MarkOnlineServer(true);
        } else {
            m_pOwner->MarkOnlineServer(false);
        }
    } catch (...) {
        // A failed copy of the address ends this heartbeat; the tick below
        // still counts it.
    }
    // Taken after the exchange, so the interval runs from the end of an attempt and time spent
    // waiting for an answer is not counted.
    m_lastTick = timing.getTickCount();
}
