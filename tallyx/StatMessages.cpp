/*
 * Turns statistics requests into packed bytes, carries them to the dispatch service and turns the
 * answers back into fields. The Send and Post functions serialise a message, copy the current
 * dispatch address and pass both to RunStatRequest, which borrows a package pair from the UDP
 * service's command action, sends it and, when an answer is wanted, blocks until it is gathered or
 * the wait ends. The TCP route stands apart: BuildTcpFrame lays out the bytes, and TcpExchange
 * opens a connection for that one exchange while watching the stop events. Both routes decode a
 * get-server answer with ServerInfoReply::Parse. The socket and name calls need Winsock to have
 * been started in the process.
 */
#include "tallyx/StatMessages.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "communication/CommandAction.h"
#include "communication/PackagePair.h"
#include "communication/PackageScramble.h"
#include "communication/UdpSender.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"

// The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12.
void CByteWriter::Put16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PutBytes(bytes, sizeof(bytes));
}

void CByteWriter::Put32(uint32_t value) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    PutBytes(bytes, sizeof(bytes));
}

void CByteWriter::Put64(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    PutBytes(bytes, sizeof(bytes));
}

// A field is written whole or not at all. The first one that does not fit clears m_fits for good,
// so a shorter field after it cannot land in its place and shift the layout. m_used never exceeds
// m_room, which keeps the subtraction from wrapping.
void CByteWriter::PutBytes(const void* bytes, size_t count) {
    if (!m_fits || count > m_room - m_used) {
        m_fits = false;
        return;
    }
    // The test keeps memcpy from being handed a null pointer along with a count of zero.
    if (count != 0) memcpy(m_out + m_used, bytes, count);
    m_used += count;
}

// The caller must have checked that two bytes are there. The bytes 34 12 give 0x1234.
uint16_t ReadLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

namespace {

// The written count when everything fitted, else 0.
uint32_t Written(const CByteWriter& writer) {
    return writer.Fits() ? static_cast<uint32_t>(writer.Used()) : 0;
}

}  // namespace

// The order of the Put calls is the wire format: 4 single bytes and the 16-byte machine id make
// kSize, 20. A field added here needs kSize changed with it, since callers size their buffers by
// it.
uint32_t WriteServerRequest(const ServerInfoRequest& request, uint8_t* out, uint32_t room) {
    if (room < ServerInfoRequest::kSize) return 0;
    CByteWriter writer(out, room);
    writer.Put8(request.command);
    writer.Put8(request.subCommand);
    writer.Put8(request.appId);
    writer.Put8(request.service);
    writer.PutBytes(request.machineId, kMachineIdSize);
    return Written(writer);
}

// The same 20 bytes in total as the server request but in another order: the machine id starts at
// offset 3 and the code comes last, at offset 19.
uint32_t WriteErrorReport(const ErrorReport& report, uint8_t* out, uint32_t room) {
    if (room < ErrorReport::kSize) return 0;
    CByteWriter writer(out, room);
    writer.Put8(report.command);
    writer.Put8(report.subCommand);
    writer.Put8(report.appId);
    writer.PutBytes(report.machineId, kMachineIdSize);
    writer.Put8(report.code);
    return Written(writer);
}

// 3 single bytes, 2 for the union id, 8 for the version and 16 for the machine id make 29. The
// fields are written one by one because the struct in memory may hold padding that must not reach
// the wire.
uint32_t WriteIntervalRequest(const IntervalRequest& request, uint8_t* out, uint32_t room) {
    if (room < IntervalRequest::kSize) return 0;
    CByteWriter writer(out, room);
    writer.Put8(request.command);
    writer.Put8(request.subCommand);
    writer.Put8(request.appId);
    writer.Put16(request.unionId);
    writer.Put64(request.version);
    writer.PutBytes(request.machineId, kMachineIdSize);
    return Written(writer);
}

// Layout: four single bytes, two ports at offsets 4 and 6, the host length at 8 and the host bytes
// from 10. Fields are stored as they are read, so a false result can leave the reply partly filled
// and callers must go by the return value.
bool ServerInfoReply::Parse(const uint8_t* bytes, uint32_t count, ServerInfoReply* reply) {
    if (bytes == NULL || reply == NULL || count < 8) return false;
    reply->command = bytes[0];
    reply->subCommand = bytes[1];
    reply->flags = bytes[2];
    reply->reserved = bytes[3];
    reply->portA = ReadLe16(bytes + 4);
    reply->portB = ReadLe16(bytes + 6);
    // count is at least 8 here, so the unsigned subtraction cannot wrap.
    if (count - 8 < 2) return false;
    const uint16_t length = ReadLe16(bytes + 8);
    reply->hostLength = length;
    // An answer without a host is still valid; HasHost tells the two cases apart.
    if (length == 0) return true;
    // With count 15 a host of 5 bytes just fits, and one of 6 is refused. Bytes after the host are
    // ignored.
    if (length > count - 10) return false;
    delete[] reply->m_host;
    reply->m_host = new (std::nothrow) uint8_t[length];
    if (reply->m_host == NULL) {
        reply->hostLength = 0;
        return false;
    }
    memcpy(reply->m_host, bytes + 10, length);
    return true;
}

// The host bytes carry no ending zero, so the length has to be passed along.
std::string ServerInfoReply::HostText() const {
    if (!HasHost()) return std::string();
    return std::string(reinterpret_cast<const char*>(m_host), hostLength);
}

namespace {

// The answer's parts by part index, 0 first, from offset 11 of each, into
// the 8192 bytes; a missing part, one that does not fit, or a total of 8192
// or more makes the answer unusable.
bool GatherAnswer(const CPackagePair& pair, CGatheredAnswer* answer) {
    answer->length = 0;
    const uint8_t parts = pair.GetReplyPartCount();
    if (parts == 0) return false;
    for (unsigned i = 0; i < parts; ++i) {
        if (answer->length >= kGatherSize) break;
        CBasePackage* part = pair.FindReplyPart(static_cast<uint8_t>(i));
        // A gap would join bytes that do not belong together, so one missing part rejects the
        // answer, whereas a part without payload is merely skipped below.
        if (part == NULL) return false;
        const int32_t payload = part->GetDataLength(CBasePackage::kHeaderSize);
        if (payload <= 0) continue;
        if (static_cast<uint32_t>(payload) > kGatherSize - answer->length) return false;
        memcpy(answer->bytes + answer->length, part->GetBuffer(CBasePackage::kHeaderSize),
               static_cast<size_t>(payload));
        answer->length += static_cast<uint32_t>(payload);
    }
    // Parts of 5000 and 3192 bytes are both copied, but the total of exactly 8192 is refused here.
    return answer->length < kGatherSize;
}

}  // namespace

RequestOutcome RunStatRequest(CUdpSender* service, const CCommunicationAddr& peer,
                              uint8_t headerFlags, const uint8_t* message, uint32_t length,
                              CGatheredAnswer* answer) {
    // Cleared before the first early return, so callers can rely on usable whatever the outcome.
    if (answer != NULL) answer->usable = false;
    CUdpCommandAction* action = service != NULL ? service->GetCommandAction() : NULL;
    if (action == NULL) return REQUEST_FAILED;
    CPackagePair* pair = action->CreatePair(PAIR_STATE_NEW, 0, 3);
    if (pair == NULL) return REQUEST_FAILED;
    // The time-out is set before Send, which does the waiting.
    pair->SetTimeout(TallyxTiming().answerWaitMs);
    CBasePackage* request = pair->GetRequest();
    // The payload must fit behind the header in a single datagram; a message is not split here.
    // From this point on every exit has to release the pair.
    if (request == NULL || request->GetRoom(CBasePackage::kHeaderSize) < length) {
        action->ReleasePair(pair);
        return REQUEST_FAILED;
    }
    request->InitHeader(action->NextSequence(), 1, 0, headerFlags);
    memcpy(request->GetBuffer(CBasePackage::kHeaderSize), message, length);
    request->Reserve(length, false);
    request->SetPeer(peer);

    RequestOutcome outcome = REQUEST_FAILED;
    if (answer == NULL) {
        if (action->Send(pair, UDP_CMD_SEND)) outcome = REQUEST_ANSWERED;
    } else if (action->Send(pair, UDP_CMD_SEND | UDP_CMD_WAIT)) {
        outcome = REQUEST_ANSWERED;
        // The outcome stays REQUEST_ANSWERED even when gathering fails, so callers must test
        // usable as well. The parts are reached through the pair and are therefore copied out
        // before it is released.
        answer->usable = GatherAnswer(*pair, answer);
    } else if (pair->GetState() == PAIR_STATE_TIMEOUT) {
        // Only a time-out counts as silence; other failed sends or waits keep REQUEST_FAILED. The
        // state must be read before the pair is released.
        outcome = REQUEST_NO_ANSWER;
    }
    action->ReleasePair(pair);
    return outcome;
}

bool SendServerRequest(const ServerInfoRequest& request, CUdpSender* service,
                       ServerInfoReply* reply, RequestOutcome* outcome) {
    uint8_t message[ServerInfoRequest::kSize];
    WriteServerRequest(request, message, sizeof(message));
    CGatheredAnswer answer;
    CCommunicationAddr dispatch;
    CUserCharacteristic::CopyDispatchAddress(&dispatch);
    const RequestOutcome result =
        RunStatRequest(service, dispatch, 0, message, sizeof(message), &answer);
    // Stored before the answer is judged: a false return with REQUEST_ANSWERED means that
    // something came but could not be used.
    if (outcome != NULL) *outcome = result;
    return result == REQUEST_ANSWERED && answer.usable &&
           ServerInfoReply::Parse(answer.bytes, answer.length, reply);
}

// Takes an already serialised request and waits for no answer, so true says only that the send was
// made.
bool PostServerRequest(const uint8_t* message, uint32_t length, CUdpSender* service) {
    if (message == NULL || length != ServerInfoRequest::kSize) return false;
    CCommunicationAddr dispatch;
    CUserCharacteristic::CopyDispatchAddress(&dispatch);
    return RunStatRequest(service, dispatch, 0, message, length, NULL) == REQUEST_ANSWERED;
}

// The reply is written only on success. Its result byte is passed on unchecked, so the caller has
// to test it before using the intervals. An answer longer than 7 bytes is accepted and the rest
// ignored.
bool SendIntervalRequest(const IntervalRequest& request, CUdpSender* service,
                         IntervalReply* reply) {
    uint8_t message[IntervalRequest::kSize];
    WriteIntervalRequest(request, message, sizeof(message));
    CGatheredAnswer answer;
    CCommunicationAddr dispatch;
    CUserCharacteristic::CopyDispatchAddress(&dispatch);
    if (RunStatRequest(service, dispatch, 0, message, sizeof(message), &answer) !=
            REQUEST_ANSWERED ||
        !answer.usable || answer.length < IntervalReply::kSize) {
        return false;
    }
    reply->command = answer.bytes[0];
    reply->subCommand = answer.bytes[1];
    reply->result = answer.bytes[2];
    reply->heartbeatSeconds = ReadLe16(answer.bytes + 3);
    reply->refreshMinutes = ReadLe16(answer.bytes + 5);
    return true;
}

// A failed allocation gives a null frame and length 0. Otherwise length counts only the bytes to
// send, not the whole zeroed buffer.
std::unique_ptr<uint8_t[]> BuildTcpFrame(const TcpFrameHeader& header,
                                         const ServerInfoRequest& request, uint32_t* length) {
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[kTcpFrameSize]);
    *length = 0;
    if (!frame) return frame;
    memset(frame.get(), 0, kTcpFrameSize);
    CByteWriter writer(frame.get(), kTcpFrameSize);
    writer.Put8(header.flags);
    writer.Put32(header.sequence);
    writer.Put8(header.partCount);
    writer.Put8(header.partIndex);
    writer.Put32(header.crc);
    // The header takes 1 + 4 + 1 + 1 + 4 = 11 bytes, so the request starts at offset 11 and the
    // sum is 31.
    const uint32_t head = Written(writer);
    *length = head + WriteServerRequest(request, frame.get() + head, kTcpFrameSize - head);
    return frame;
}

namespace {

// Closes the socket and its event object once.
class CTcpSocket {
public:
    CTcpSocket() : m_socket(socket(AF_INET, SOCK_STREAM, 0)), m_event(WSA_INVALID_EVENT) {}
    ~CTcpSocket() {
        if (m_socket != INVALID_SOCKET) closesocket(m_socket);
        if (m_event != WSA_INVALID_EVENT) WSACloseEvent(m_event);
    }

    SOCKET Get() const { return m_socket; }
    // Makes the socket report its connect, data and close through an event,
    // so a wait for them can watch the stop events beside it.
    bool SelectEvents() {
        m_event = WSACreateEvent();
        // WSAEventSelect also makes the socket non-blocking, which is why connect and recv below
        // have to handle WSAEWOULDBLOCK.
        return m_event != WSA_INVALID_EVENT &&
               WSAEventSelect(m_socket, m_event, FD_CONNECT | FD_READ | FD_CLOSE) == 0;
    }
    // Waits until timeoutMs passed the start tick for one of the events in
    // mask; false on a stop, a time-out or a failed wait. The event's error
    // code, when it has one, goes to error.
    bool WaitFor(long mask, DWORD start, DWORD timeoutMs, HANDLE stop1, HANDLE stop2, int* error);

private:
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    SOCKET m_socket;
    WSAEVENT m_event;
};

bool CTcpSocket::WaitFor(long mask, DWORD start, DWORD timeoutMs, HANDLE stop1, HANDLE stop2,
                         int* error) {
    HANDLE handles[3];
    DWORD count = 0;
    // The stop events first: a stop wins over an event that came with it.
    if (stop1 != NULL) handles[count++] = stop1;
    if (stop2 != NULL) handles[count++] = stop2;
    // The socket event's index depends on how many stop events were given: 0 with none, 2 with
    // both.
    const DWORD eventIndex = count;
    handles[count++] = m_event;
    *error = 0;
    for (;;) {
        // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and
        // a present tick of 0x10 give 32 ms.
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs) return false;
        const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, timeoutMs - spent);
        if (woke != WAIT_OBJECT_0 + eventIndex) return false;
        WSANETWORKEVENTS events;
        memset(&events, 0, sizeof(events));
        // This call also resets the event object and clears the recorded events; without it the
        // next wait would return at once.
        if (WSAEnumNetworkEvents(m_socket, m_event, &events) != 0) return false;
        const long reported = events.lNetworkEvents & mask;
        // Woken by something outside the mask: wait again, but only for what is left of the time.
        if (reported == 0) continue;
        if (reported & FD_CONNECT)
            *error = events.iErrorCode[FD_CONNECT_BIT];
        else if (reported & FD_READ)
            *error = events.iErrorCode[FD_READ_BIT];
        return true;
    }
}

}  // namespace

bool TcpExchange(const uint8_t* frame, uint32_t length, ServerInfoReply* reply, HANDLE stopEvent,
                 HANDLE otherStopEvent) {
    CTcpSocket tcp;
    if (tcp.Get() == INVALID_SOCKET) return false;
    const DWORD timeoutMs = TallyxTiming().tcpTimeoutMs;
    const DWORD receiveTimeout = timeoutMs;
    setsockopt(tcp.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeout),
               sizeof(receiveTimeout));
    // Must come before connect, so that the connect does not block and its completion is reported
    // through the event.
    if (!tcp.SelectEvents()) return false;

    CCommunicationAddr dispatch;
    CUserCharacteristic::CopyDispatchAddress(&dispatch);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(dispatch.GetIp());
    address.sin_port = htons(kDispatchTcpPort);
    int error = 0;
    if (connect(tcp.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
        // WaitFor returns true for a refused connection too; the refusal shows only in error.
        if (!tcp.WaitFor(FD_CONNECT, GetTickCount(), timeoutMs, stopEvent, otherStopEvent,
                         &error) ||
            error != 0) {
            return false;
        }
    }
    // The frame is 31 bytes on a fresh connection: the system takes it whole.
    if (send(tcp.Get(), reinterpret_cast<const char*>(frame), static_cast<int>(length), 0) ==
        SOCKET_ERROR) {
        return false;
    }

    uint8_t buffer[kTcpFrameSize];
    memset(buffer, 0, sizeof(buffer));
    int received = 0;
    // Taken once, outside the loop, so that repeated wake-ups cannot stretch the receive beyond
    // one time-out.
    const DWORD start = GetTickCount();
    for (;;) {
        if (!tcp.WaitFor(FD_READ | FD_CLOSE, start, timeoutMs, stopEvent, otherStopEvent, &error)) {
            return false;
        }
        received = recv(tcp.Get(), reinterpret_cast<char*>(buffer), sizeof(buffer), 0);
        if (received != SOCKET_ERROR) break;
        // A wake-up with nothing to read is no failure; the loop goes back to waiting.
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    }
    // Only the bytes after the header are scrambled, so the flag can be read first. After a close
    // without data received is 0, the zeroed buffer shows no flag, and the length test below fails
    // the exchange.
    if ((buffer[0] & CBasePackage::kFlagScramble) != 0 && received > CBasePackage::kHeaderSize) {
        XorPayload(buffer + CBasePackage::kHeaderSize, received - CBasePackage::kHeaderSize);
    }
    if (received < CBasePackage::kHeaderSize) return false;
    return ServerInfoReply::Parse(buffer + CBasePackage::kHeaderSize,
                                  static_cast<uint32_t>(received - CBasePackage::kHeaderSize),
                                  reply);
}

// Blocks for as long as the lookup takes, with no stop event to end it. The text in ip is changed
// only on success.
bool ResolveHostIp(const char* host, std::string* ip) {
    if (host == NULL || host[0] == '\0') return false;
    const hostent* entry = gethostbyname(host);
    if (entry == NULL || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list == NULL || entry->h_addr_list[0] == NULL) {
        return false;
    }
    // The entry belongs to Winsock and must not be freed; a later lookup on this thread may
    // overwrite it, so the text is built at once. The bytes are in network order, first number
    // first.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(entry->h_addr_list[0]);
    char text[16];
    // Four three-digit numbers and three dots take 15 characters, which leaves one for the ending
    // zero.
    _snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    text[sizeof(text) - 1] = '\0';
    ip->assign(text);
    return true;
}
