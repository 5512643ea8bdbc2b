#pragma once

#include <string>

#include "communication/EventSocket.h"

// The settings of a SOCKS5 relay for a UDP socket. The relay is active only
// while the proxy is enabled and the proxy has granted the association.
class CProxySocket : public CEventSocket {
public:
    CProxySocket();
    ~CProxySocket() override;

    virtual bool ConnectProxy() = 0;
    virtual void Disassociate() = 0;

    // Only SOCKS version 5 is spoken. An empty user name with the password
    // method chosen sends empty credentials.
    void SetProxy(uint8_t version, const char* address, uint16_t port, const char* userName,
                  const char* password);
    void EnableProxy(bool enable) { m_proxyEnabled = enable; }
    bool IsProxyEnabled() const { return m_proxyEnabled; }
    bool IsAssociated() const { return m_associated; }
    bool IsRelayActive() const { return m_proxyEnabled && m_associated; }

protected:
    bool m_associated;
    bool m_proxyEnabled;
    uint8_t m_socksVersion;
    uint16_t m_proxyPort;  // host order
    std::string m_proxyAddress;
    std::string m_userName;
    std::string m_password;
};

// Codes of the negotiation step that failed, left in the error field.
enum {
    SOCKS_ERROR_SEND_METHODS = 0x300,
    SOCKS_ERROR_METHOD_REPLY_SIZE = 0x400,
    SOCKS_ERROR_METHOD_VERSION = 0x500,
    SOCKS_ERROR_NO_ACCEPTABLE_METHOD = 0x600,
    SOCKS_ERROR_UNKNOWN_METHOD = 0x700,
    SOCKS_ERROR_GSSAPI = 0x800,
    SOCKS_ERROR_SEND_AUTH = 0x900,
    SOCKS_ERROR_AUTH_REPLY_SIZE = 0xA00,
    SOCKS_ERROR_AUTH_VERSION = 0xB00,
    SOCKS_ERROR_AUTH_REFUSED = 0xC00,
    SOCKS_ERROR_ASSOCIATE_REPLY_SIZE = 0xF00,
    SOCKS_ERROR_ASSOCIATE_REPLY_HEAD = 0x1000,
    SOCKS_ERROR_SEND_ASSOCIATE = 0x1A00,
    SOCKS_ERROR_RECEIVE_ASSOCIATE = 0x1B00,
};

// A UDP socket that can send and receive through a SOCKS5 relay (RFC 1928,
// user name and password of RFC 1929). ConnectProxy and Disassociate block on
// the control connection and must not run while other threads use the socket.
class CUDPProxySocket : public CProxySocket {
public:
    enum { kRelayHeaderSize = 10, kMaxRelayedData = kDatagramSize - kRelayHeaderSize };

    CUDPProxySocket();
    ~CUDPProxySocket() override;

    // True when no proxy is to be used or the association was granted.
    bool ConnectProxy() override;
    void Disassociate() override;
    bool Negotiate();
    bool Associate(const char* localIp, uint16_t localPort);

    // Through the relay while it is active, else straight to the peer.
    int SendTo(const char* ip, const void* bytes, int length, uint16_t port);
    // buffer holds 1500 bytes, outIp 16. While the relay is active, only
    // datagrams that come from the relay's address and port are taken.
    int RecvFrom(void* buffer, char* outIp, uint16_t* outPort);

    int GetError() const { return m_error; }
    uint16_t GetRelayPort() const { return m_relayPort; }
    const std::string& GetRelayAddress() const { return m_relayAddress; }

private:
    bool IsFromRelay(const char* ip, uint16_t port) const;

    int m_error;
    uint16_t m_relayPort;  // host order
    std::string m_relayAddress;
    CEventSocket m_control;  // blocking TCP connection to the proxy, no event thread
};
