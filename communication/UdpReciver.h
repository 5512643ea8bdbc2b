#pragma once

#include <cstdint>

#include "communication/BasePackage.h"
#include "communication/CommunicationAddr.h"
#include "communication/EventSocket.h"

class CUdpSocket;

// Receives the UDP socket's events on its event thread: every readable event
// reads one datagram, unscrambles and checks it, and hands it in a pooled
// package, with its sender as the peer, to OnPackage.
class CUdpReciver {
public:
    CUdpReciver();
    ~CUdpReciver();

    // Takes over the package: it must be queued or returned to the pool.
    virtual int32_t OnPackage(CBasePackage* package, const CCommunicationAddr& sender) = 0;
    // Reads one datagram and throws it away; its length, negative on failure.
    virtual int32_t RecvRaw(void* unused1, int32_t unused2, int32_t unused3);
    // Reads one datagram with the checks of OnRead into the package; the
    // length, 0 when dropped, -1 on failure.
    virtual int32_t RecvPackage(CBasePackage* package, CCommunicationAddr* address);
    virtual int32_t OnRead(CEventSocket* socket);
    virtual int32_t OnWritable(CEventSocket* socket);
    virtual int32_t OnOutOfBandData(CEventSocket* socket);
    virtual int32_t OnAcceptable(CEventSocket* socket);
    virtual int32_t OnOtherEvent(CEventSocket* socket);
    virtual int32_t OnClosed(CEventSocket* socket);

    // The socket callback; userData is the receiver.
    static void SocketEventProc(CEventSocket* socket, uint8_t code, void* userData);
    void OnUdpSock(uint8_t code, CEventSocket* socket);

    // Set and cleared by the service while no event thread runs.
    void SetSocket(CUdpSocket* socket) { m_pSocket = socket; }
    CUdpSocket* GetSocket() const { return m_pSocket; }

private:
    // One datagram into buffer (1500 bytes), unscrambled and checked: its
    // length, 0 when it is dropped, -1 when nothing could be read.
    int32_t ReadDatagram(uint8_t* buffer, char* ip, uint16_t* port);

    CUdpSocket* m_pSocket;  // not owned
};
