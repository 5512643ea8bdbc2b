#pragma once

#include <string>

#include "communication/UDPProxySocket.h"

// The UDP service's one socket. It is never bound: the system gives it a
// local port at the first send, and replies come back to that port.
class CUdpSocket : public CUDPProxySocket {
public:
    CUdpSocket();
    ~CUdpSocket() override;

    // Creates the socket and starts its event thread; refuses to run before
    // the service has started WinSock.
    bool CreateUdpService();
    // The relay's while it is active.
    uint16_t GetLocalPort();
    std::string GetLocalIp();
    // WSACleanup when the service started WinSock.
    void CleanupWinsock();

    void SetWinsockStarted(bool started) { m_winsockStarted = started; }
    bool IsWinsockStarted() const { return m_winsockStarted; }

private:
    bool m_winsockStarted;
    std::string m_localAddress;  // shown by the creation log line only
};
