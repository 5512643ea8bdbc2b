/*
 * Allows socket creation only after WinSock has started, and answers local address queries from
 * the relay while one is active.
 */
#include "communication/UdpSocket.h"

#include "qrx_base_common/base_log.h"

CUdpSocket::CUdpSocket() : m_winsockStarted(false) {}

CUdpSocket::~CUdpSocket() {
    CloseSocket();
}

bool CUdpSocket::CreateUdpService() {
    if (!m_winsockStarted) return false;
    if (!Create(IPPROTO_UDP)) return false;
    if (!StartEventThread()) return false;
    BASE_LOG("ip:%s port=%d\n", GetLocalIp().c_str(), static_cast<int>(GetLocalPort()));
    return true;
}

uint16_t CUdpSocket::GetLocalPort() {
    return IsRelayActive() ? GetRelayPort() : GetSockPort();
}

std::string CUdpSocket::GetLocalIp() {
    return IsRelayActive() ? GetRelayAddress() : m_localAddress;
}

void CUdpSocket::CleanupWinsock() {
    if (!m_winsockStarted) return;
    WSACleanup();
    // Cleared so that a repeated stop does not call WSACleanup twice for one start.
    m_winsockStarted = false;
}
