#pragma once

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "communication/CommunicationAddr.h"

class CUdpSender;

// The statistics client's messages to the dispatch service, and the request
// path every statistics message takes. All integers are little-endian and
// fields follow one another without gaps; every payload starts with the
// command, the sub-command and the application id.

enum { SERVICE_ONLINE = 1, SERVICE_EVENT = 2 };

enum {
    kMachineIdSize = 16,
    kGatherSize = 8192,    // room for the gathered parts of one answer
    kTcpFrameSize = 1024,  // the TCP frame's buffer and the TCP reply's room
    kDispatchTcpPort = 3801,
};

// The get-server request: which server to use for one service.
struct ServerInfoRequest {
    enum { kSize = 20 };
    uint8_t command = 2;
    uint8_t subCommand = 0;
    uint8_t appId = 0;
    uint8_t service = 0;
    uint8_t machineId[kMachineIdSize] = {};
};

// A parsed get-server reply. It owns a copy of the host bytes.
class ServerInfoReply {
public:
    ServerInfoReply() = default;
    ~ServerInfoReply() { delete[] m_host; }

    // False for fewer than 10 bytes or a host field longer than what came.
    static bool Parse(const uint8_t* bytes, uint32_t count, ServerInfoReply* reply);

    bool HasHost() const { return m_host != NULL && hostLength > 0; }
    const uint8_t* Host() const { return m_host; }
    std::string HostText() const;

    uint8_t command = 3;
    uint8_t subCommand = 0;
    uint8_t flags = 0;
    uint8_t reserved = 0;
    uint16_t portA = 0;
    uint16_t portB = 0;
    uint16_t hostLength = 0;

private:
    ServerInfoReply(const ServerInfoReply&) = delete;
    ServerInfoReply& operator=(const ServerInfoReply&) = delete;

    uint8_t* m_host = NULL;
};

// Sent once in a client's life when discovery keeps failing.
struct ErrorReport {
    enum { kSize = 20 };
    enum { CODE_NO_HOST = 1, CODE_ONLINE_FAILED = 2, CODE_HOST_UNRESOLVED = 3 };
    uint8_t command = 0xFF;
    uint8_t subCommand = 0;
    uint8_t appId = 0;
    uint8_t machineId[kMachineIdSize] = {};
    uint8_t code = 0;
};

// Asks the dispatch service for the heartbeat and refresh intervals.
struct IntervalRequest {
    enum { kSize = 29 };
    uint8_t command = 4;
    uint8_t subCommand = 0;
    uint8_t appId = 0;
    uint16_t unionId = 0;
    uint64_t version = 0;
    uint8_t machineId[kMachineIdSize] = {};
};

struct IntervalReply {
    enum { kSize = 7 };
    uint8_t command = 5;
    uint8_t subCommand = 0;
    uint8_t result = 0;  // the reply counts only when it is 1
    uint16_t heartbeatSeconds = 0;
    uint16_t refreshMinutes = 0;
};

// The 11-byte header of the TCP fallback's frame.
struct TcpFrameHeader {
    uint8_t flags = 0;
    uint32_t sequence = 0;
    uint8_t partCount = 1;
    uint8_t partIndex = 0;
    uint32_t crc = 0;
};

// Little-endian writes into a buffer of known room; once a write does not
// fit, nothing more is written and Fits turns false.
class CByteWriter {
public:
    CByteWriter(uint8_t* out, size_t room) : m_out(out), m_room(room), m_used(0), m_fits(true) {}

    void Put8(uint8_t value) { PutBytes(&value, 1); }
    void Put16(uint16_t value);
    void Put32(uint32_t value);
    void Put64(uint64_t value);
    void PutBytes(const void* bytes, size_t count);

    bool Fits() const { return m_fits; }
    size_t Used() const { return m_used; }

private:
    uint8_t* m_out;
    size_t m_room;
    size_t m_used;
    bool m_fits;
};

uint16_t ReadLe16(const uint8_t* bytes);

// 20 when room holds the 20 bytes, else 0 and nothing written.
uint32_t WriteServerRequest(const ServerInfoRequest& request, uint8_t* out, uint32_t room);
uint32_t WriteErrorReport(const ErrorReport& report, uint8_t* out, uint32_t room);
uint32_t WriteIntervalRequest(const IntervalRequest& request, uint8_t* out, uint32_t room);

// How a request through the UDP service ended.
enum RequestOutcome {
    REQUEST_FAILED,     // no service, no room, a failed send, a stop or a failed wait
    REQUEST_NO_ANSWER,  // the answer wait ran out
    REQUEST_ANSWERED,   // every part of an answer came
};

// The payloads of an answer's parts, joined by their part index.
struct CGatheredAnswer {
    uint8_t bytes[kGatherSize];
    uint32_t length = 0;
    bool usable = false;  // every part was there and the total stayed below 8192
};

// One statistics message in one datagram (sequence from the command action,
// one part, checksum 0, the given header flags) to peer. With an answer to
// gather, waits for it and gathers it; without, only sends. The outcome says
// whether the send was made (without an answer) or the answer came.
RequestOutcome RunStatRequest(CUdpSender* service, const CCommunicationAddr& peer,
                              uint8_t headerFlags, const uint8_t* message, uint32_t length,
                              CGatheredAnswer* answer);

// The dispatch service's requests, all to the dispatch address at its current
// port. The outcome, when asked for, tells a silent dispatch service apart
// from one that answered badly.
bool SendServerRequest(const ServerInfoRequest& request, CUdpSender* service,
                       ServerInfoReply* reply, RequestOutcome* outcome = NULL);
bool PostServerRequest(const uint8_t* message, uint32_t length, CUdpSender* service);
bool SendIntervalRequest(const IntervalRequest& request, CUdpSender* service, IntervalReply* reply);

// The 31-byte frame of the TCP fallback in a 1024-byte buffer.
std::unique_ptr<uint8_t[]> BuildTcpFrame(const TcpFrameHeader& header,
                                         const ServerInfoRequest& request, uint32_t* length);

// Connects to the dispatch address's IP on TCP port 3801, sends the frame and
// parses the one receive's reply. Ends at once, as failed, when one of the
// stop events (up to two, NULL for none) is signalled; the connect and the
// receive wait up to the TCP time-out each.
bool TcpExchange(const uint8_t* frame, uint32_t length, ServerInfoReply* reply, HANDLE stopEvent,
                 HANDLE otherStopEvent);

// gethostbyname's first IPv4 address as dotted text; a dotted text resolves
// to itself.
bool ResolveHostIp(const char* host, std::string* ip);
