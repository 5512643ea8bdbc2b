/*
 * Turns socket events into packages. SocketEventProc finds the receiver from the user data, and
 * OnUdpSock picks the handler by event code. For a readable event, OnRead lets ReadDatagram fetch
 * and check one datagram and passes the result on in a package. Failures and dropped datagrams end
 * there, since the dispatcher ignores what the handlers return.
 */
#include "communication/UdpReciver.h"

#include <cstring>

#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"
#include "communication/UdpSocket.h"
#include "qrx_base_common/base_log.h"

CUdpReciver::CUdpReciver() : m_pSocket(NULL) {}

CUdpReciver::~CUdpReciver() {}

int32_t CUdpReciver::ReadDatagram(uint8_t* buffer, char* ip, uint16_t* port) {
    CUdpSocket* socket = m_pSocket;
    if (socket == NULL) return -1;
    memset(ip, 0, base_sock::kIpTextSize);
    *port = 0;
    const int32_t length = socket->RecvFrom(buffer, ip, port);
    if (length < 0) return -1;
    // Shorter than the header, empty ones too: there is no header to read
    // and, for an empty one, no sender either.
    if (length < CBasePackage::kHeaderSize) return 0;
    if (buffer[0] & CBasePackage::kFlagScramble) {
        const int32_t payload = length - CBasePackage::kHeaderSize;
        // The header is not scrambled, so the flag and the checksum are read as they arrive. The
        // payload is restored first because the checksum is taken over the plain bytes.
        XorPayload(buffer + CBasePackage::kHeaderSize, payload);
        // The checksum is stored low byte first: 78 56 34 12 reads as 0x12345678. With a stored 0
        // no comparison is made.
        const uint32_t crc =
            static_cast<uint32_t>(buffer[7]) | static_cast<uint32_t>(buffer[8]) << 8 |
            static_cast<uint32_t>(buffer[9]) << 16 | static_cast<uint32_t>(buffer[10]) << 24;
        if (crc != 0 && CalcPackageCrc(buffer + CBasePackage::kHeaderSize, payload) != crc) {
            return 0;
        }
    }
    return length;
}

int32_t CUdpReciver::RecvRaw(void*, int32_t, int32_t) {
    CUdpSocket* socket = m_pSocket;
    if (socket == NULL) return -1;
    // RecvFrom is given no buffer size, so even a datagram to be thrown away needs a full-size
    // buffer.
    uint8_t buffer[base_sock::kDatagramSize];
    return socket->RecvFrom(buffer, NULL, NULL);
}

int32_t CUdpReciver::RecvPackage(CBasePackage* package, CCommunicationAddr* address) {
    uint8_t buffer[base_sock::kDatagramSize];
    char ip[base_sock::kIpTextSize];
    uint16_t port = 0;
    const int32_t length = ReadDatagram(buffer, ip, &port);
    if (length <= 0) return length;
    // Nothing clears the package here, so the caller should pass an empty one.
    if (package != NULL) package->Append(buffer, static_cast<uint32_t>(length));
    if (address != NULL) {
        address->SetIp(ip);
        address->SetPort(port);
    }
    return length;
}

int32_t CUdpReciver::OnRead(CEventSocket*) {
    uint8_t buffer[base_sock::kDatagramSize];
    char ip[base_sock::kIpTextSize];
    uint16_t port = 0;
    const int32_t length = ReadDatagram(buffer, ip, &port);
    if (length <= 0) return length;
    CBasePackage* package = PackagePoolAllocRaw();
    // The datagram has already been read from the socket, so without a package it is lost and
    // reported as dropped.
    if (package == NULL) return 0;
    package->Append(buffer, static_cast<uint32_t>(length));
    CCommunicationAddr sender;
    sender.SetIp(ip);
    sender.SetPort(port);
    package->SetPeer(sender);
    // The peer is set before this call and the package is not touched after it, because by then it
    // may be back in the pool or in use on another thread.
    OnPackage(package, sender);
    return length;
}

int32_t CUdpReciver::OnWritable(CEventSocket*) {
    return -1;
}
int32_t CUdpReciver::OnOutOfBandData(CEventSocket*) {
    return -1;
}
int32_t CUdpReciver::OnAcceptable(CEventSocket*) {
    return -1;
}
int32_t CUdpReciver::OnOtherEvent(CEventSocket*) {
    return -1;
}
int32_t CUdpReciver::OnClosed(CEventSocket*) {
    return -1;
}

void CUdpReciver::SocketEventProc(CEventSocket* socket, uint8_t code, void* userData) {
    // The pointer registered as user data must have been a CUdpReciver* when it became void*,
    // since the cast back adjusts no address.
    if (userData != NULL) static_cast<CUdpReciver*>(userData)->OnUdpSock(code, socket);
}

void CUdpReciver::OnUdpSock(uint8_t code, CEventSocket* socket) {
    switch (code) {
        case SOCKET_EVENT_READ: OnRead(socket); break;
        case SOCKET_EVENT_WRITE: OnWritable(socket); break;
        case SOCKET_EVENT_OUT_OF_BAND: OnOutOfBandData(socket); break;
        case SOCKET_EVENT_ACCEPT: OnAcceptable(socket); break;
        case 5: OnOtherEvent(socket); break;
        case SOCKET_EVENT_CONNECTED:
        case SOCKET_EVENT_CONNECT_FAILED: break;
        case SOCKET_EVENT_CLOSED: OnClosed(socket); break;
        default: BASE_LOG("Unknown socket event code %d\n", static_cast<int>(code)); break;
    }
}
