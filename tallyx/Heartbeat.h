#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "communication/CommunicationAddr.h"

class CUdpSender;
class CUserCharacteristic;

// The heartbeat request to the online server, 62 bytes.
struct HeartbeatRequest {
    enum { kSize = 62 };
    uint8_t command = 4;
    uint8_t subCommand = 0;
    uint8_t appId = 0;
    uint16_t unionId = 0;
    uint8_t machineId[16] = {};
    uint64_t version = 0;
    uint8_t byteField = 0;
    uint8_t block[16] = {};
    uint8_t token[16] = {};
};

// The first 18 bytes of the online server's answer.
struct HeartbeatReply {
    enum { kSize = 18 };
    uint8_t command = 5;
    uint8_t subCommand = 0;
    uint8_t token[16];
};

uint32_t WriteHeartbeatRequest(const HeartbeatRequest& request, uint8_t* out, uint32_t room);
// Scrambled on the wire; true when an answer of 18 bytes or more came, and
// the reply then holds its first 18 bytes.
bool SendHeartbeatRequest(const HeartbeatRequest& request, CUdpSender* service,
                          HeartbeatReply* reply, const CCommunicationAddr& address);

// The heartbeat state of the client. Its step runs on the worker thread at
// the start of every cycle; it does nothing unless m_bEnabled is set, and
// nothing in the program sets it. The interval may be set from the
// discovery thread.
class CHeartbeat {
public:
    CHeartbeat();

    void Step();
    // XORs the block with the owner's mask unless the mask is all zero.
    void MaskBlock(uint8_t block[16]);

    void Link(CUdpSender* service, CUserCharacteristic* owner);
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    void SetInterval(uint32_t milliseconds) { m_interval = milliseconds; }
    uint32_t GetInterval() const { return m_interval; }
    void GetToken(uint8_t out[16]) const;

private:
    CHeartbeat(const CHeartbeat&) = delete;
    CHeartbeat& operator=(const CHeartbeat&) = delete;

    uint8_t m_bSent;
    std::atomic<bool> m_bEnabled;
    std::atomic<uint32_t> m_interval;
    uint32_t m_lastTick;
    uint32_t m_nowTick;
    uint8_t m_token[16];
    CUdpSender* m_pService;         // not owned
    CUserCharacteristic* m_pOwner;  // not owned
};
