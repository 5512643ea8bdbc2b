/*
 * Lets a UDP socket reach its peers through a SOCKS5 proxy. ConnectProxy opens a TCP control
 * connection, settles the method in Negotiate and learns the relay's address and port in
 * Associate. From then on SendTo puts a relay header before the payload, and RecvFrom checks the
 * sender and strips that header. Both use plain datagrams while the relay is not active. The
 * control connection has to stay open as long as the relay is used, since SOCKS5 ends a UDP
 * association together with it.
 */
#include "communication/UDPProxySocket.h"

#include <cstring>

namespace {

enum {
    kSocksVersion = 5,
    kMethodNone = 0,
    kMethodGssapi = 1,
    kMethodPassword = 2,
    kMethodRefused = 0xFF,
    kAuthVersion = 1,
    kCommandUdpAssociate = 3,
    kAddressIpv4 = 1,
    kAddressDomain = 3,
    kAddressIpv6 = 4,
    kMaxCredential = 255,
};

// Overwrites the characters before clear, which by itself may leave them in memory.
// SecureZeroMemory is used because the compiler may not drop it as a useless write.
void WipeString(std::string* text) {
    if (!text->empty()) SecureZeroMemory(&(*text)[0], text->size());
    text->clear();
}

uint16_t ReadBe16(const unsigned char* p) {
    // The high byte comes first: 0x1F, 0x90 gives 0x1F90, which is port 8080.
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

std::string Ipv4Text(const unsigned char* p) {
    in_addr address;
    memcpy(&address, p, 4);
    // inet_ntoa returns a buffer that a later call on the same thread overwrites, so the text is
    // copied into a string at once.
    const char* text = inet_ntoa(address);
    return text != NULL ? text : "";
}

}  // namespace

CProxySocket::CProxySocket()
    : m_associated(false), m_proxyEnabled(false), m_socksVersion(0), m_proxyPort(0) {}

CProxySocket::~CProxySocket() {
    WipeString(&m_password);
}

void CProxySocket::SetProxy(uint8_t version, const char* address, uint16_t port,
                            const char* userName, const char* password) {
    m_socksVersion = version;
    m_proxyAddress.assign(address != NULL ? address : "");
    m_proxyPort = port;
    m_userName.assign(userName != NULL ? userName : "");
    // Wiped before the assignment, because assign may move to a new buffer and free the old one
    // with the previous password still in it.
    WipeString(&m_password);
    m_password.assign(password != NULL ? password : "");
}

CUDPProxySocket::CUDPProxySocket() : m_error(0), m_relayPort(0) {}

CUDPProxySocket::~CUDPProxySocket() {
    CloseSocket();
    m_control.Close();
}

bool CUDPProxySocket::ConnectProxy() {
    // Associate later names this address and port to the proxy as the place the client's datagrams
    // come from.
    const std::string localIp = GetSockIp();
    const uint16_t localPort = GetSockPort();
    if (!m_proxyEnabled) return true;

    sockaddr_in proxy;
    memset(&proxy, 0, sizeof(proxy));
    proxy.sin_family = AF_INET;
    // inet_addr reads numeric IPv4 text and looks up no names, so the proxy address must be given
    // in that form.
    proxy.sin_addr.s_addr = inet_addr(m_proxyAddress.c_str());
    proxy.sin_port = htons(m_proxyPort);
    if (!m_control.Create(IPPROTO_TCP)) return false;
    if (!m_control.Connect(&proxy)) return false;
    if (m_socksVersion != kSocksVersion) return false;
    if (!Negotiate()) return false;
    m_associated = Associate(localIp.c_str(), localPort);
    return m_associated;
}

bool CUDPProxySocket::Negotiate() {
    static const unsigned char kMethods[] = {kSocksVersion, 1, kMethodNone};
    if (m_control.Send(kMethods, sizeof(kMethods)) < 0) {
        m_error = SOCKS_ERROR_SEND_METHODS;
        return false;
    }
    unsigned char reply[256];
    if (m_control.Recv(reply, sizeof(reply)) != 2) {
        m_error = SOCKS_ERROR_METHOD_REPLY_SIZE;
        return false;
    }
    if (reply[0] != kSocksVersion) {
        m_error = SOCKS_ERROR_METHOD_VERSION;
        return false;
    }
    switch (reply[1]) {
        case kMethodRefused: m_error = SOCKS_ERROR_NO_ACCEPTABLE_METHOD; return false;
        case kMethodNone: return true;
        case kMethodGssapi: m_error = SOCKS_ERROR_GSSAPI; return false;
        case kMethodPassword: break;
        default: m_error = SOCKS_ERROR_UNKNOWN_METHOD; return false;
    }

    // Each length is one byte; credentials that do not fit are not sent cut.
    if (m_userName.size() > kMaxCredential || m_password.size() > kMaxCredential) {
        m_error = SOCKS_ERROR_SEND_AUTH;
        return false;
    }
    // Holds the version, two length bytes and two credentials of at most 255 bytes, 513 in all.
    // User "ab" with password "xyz" fills 8 bytes: 1, 2, a, b, 3, x, y, z.
    unsigned char request[3 + 2 * kMaxCredential];
    size_t at = 0;
    request[at++] = kAuthVersion;
    request[at++] = static_cast<unsigned char>(m_userName.size());
    memcpy(request + at, m_userName.data(), m_userName.size());
    at += m_userName.size();
    request[at++] = static_cast<unsigned char>(m_password.size());
    memcpy(request + at, m_password.data(), m_password.size());
    at += m_password.size();
    const int sent = m_control.Send(request, static_cast<int>(at));
    // The password is wiped from the stack before the send result is examined, so a failed send
    // clears it too.
    SecureZeroMemory(request, sizeof(request));
    if (sent < 0) {
        m_error = SOCKS_ERROR_SEND_AUTH;
        return false;
    }
    if (m_control.Recv(reply, sizeof(reply)) != 2) {
        m_error = SOCKS_ERROR_AUTH_REPLY_SIZE;
        return false;
    }
    if (reply[0] != kAuthVersion) {
        m_error = SOCKS_ERROR_AUTH_VERSION;
        return false;
    }
    if (reply[1] != 0) {
        m_error = SOCKS_ERROR_AUTH_REFUSED;
        return false;
    }
    return true;
}

bool CUDPProxySocket::Associate(const char* localIp, uint16_t localPort) {
    // Version, command, reserved byte and address type. The initializer zeroes the other six
    // bytes, which then take the address and the port in network order.
    unsigned char request[10] = {kSocksVersion, kCommandUdpAssociate, 0, kAddressIpv4};
    const unsigned long address = inet_addr(localIp != NULL ? localIp : "0.0.0.0");
    memcpy(request + 4, &address, 4);
    const uint16_t port = htons(localPort);
    memcpy(request + 8, &port, 2);
    if (m_control.Send(request, sizeof(request)) < 0) {
        m_error = SOCKS_ERROR_SEND_ASSOCIATE;
        return false;
    }
    unsigned char reply[512];
    const int got = m_control.Recv(reply, sizeof(reply));
    if (got <= 0) {
        m_error = SOCKS_ERROR_RECEIVE_ASSOCIATE;
        return false;
    }
    // Ten bytes are a whole IPv4 reply: 4 of head, 4 of address and 2 of port. The check also
    // makes sure that the name length at reply[4] was received.
    if (got < 10) {
        m_error = SOCKS_ERROR_ASSOCIATE_REPLY_SIZE;
        return false;
    }
    if (reply[0] != kSocksVersion || reply[2] != 0) {
        m_error = SOCKS_ERROR_ASSOCIATE_REPLY_HEAD;
        return false;
    }
    if (reply[1] != 0) return false;

    if (reply[3] == kAddressDomain) {
        // A name of 9 bytes needs a reply of 5 + 9 + 2 = 16 bytes, with the port at offset 14.
        const int nameLength = reply[4];
        // A name the reply does not hold whole, with its port, is refused.
        if (5 + nameLength + 2 > got) {
            m_error = SOCKS_ERROR_ASSOCIATE_REPLY_SIZE;
            return false;
        }
        m_relayAddress.assign(reinterpret_cast<const char*>(reply + 5), nameLength);
        m_relayPort = ReadBe16(reply + 5 + nameLength);
    } else if (reply[3] == kAddressIpv4) {
        m_relayAddress = Ipv4Text(reply + 4);
        m_relayPort = ReadBe16(reply + 8);
    }
    return true;
}

void CUDPProxySocket::Disassociate() {
    if (!m_associated) return;
    // The proxy is switched off as well, so later sends go straight to the peer, and ConnectProxy
    // does nothing until EnableProxy(true) is called again.
    m_proxyEnabled = false;
    m_associated = false;
    m_control.Close();
}

int CUDPProxySocket::SendTo(const char* ip, const void* bytes, int length, uint16_t port) {
    if (!IsRelayActive()) return SendToAddr(ip, bytes, length, port);
    // The header and the data must fit in one datagram buffer: with 1500 bytes, at most 1490 are
    // left for data.
    if (length < 0 || length > kMaxRelayedData || ip == NULL) return -1;
    unsigned char datagram[kDatagramSize];
    datagram[0] = 0;
    datagram[1] = 0;
    datagram[2] = 0;
    datagram[3] = kAddressIpv4;
    const unsigned long address = inet_addr(ip);
    memcpy(datagram + 4, &address, 4);
    const uint16_t networkPort = htons(port);
    memcpy(datagram + 8, &networkPort, 2);
    if (length > 0) memcpy(datagram + kRelayHeaderSize, bytes, static_cast<size_t>(length));
    return SendToAddr(m_relayAddress.c_str(), datagram, length + kRelayHeaderSize, m_relayPort);
}

bool CUDPProxySocket::IsFromRelay(const char* ip, uint16_t port) const {
    if (port != m_relayPort) return false;
    // A relay named 0.0.0.0 is at the proxy's own address (RFC 1928).
    const std::string& relay = m_relayAddress == "0.0.0.0" ? m_proxyAddress : m_relayAddress;
    return relay == ip;
}

int CUDPProxySocket::RecvFrom(void* buffer, char* outIp, uint16_t* outPort) {
    if (!IsRelayActive()) return RecvFromAddr(buffer, outIp, outPort);
    unsigned char datagram[kDatagramSize];
    char from[kIpTextSize] = {};
    uint16_t fromPort = 0;
    const int got = RecvFromAddr(datagram, from, &fromPort);
    // Eight bytes cover the address type and the name length read below. The full header is
    // checked once its size is known, so an IPv4 datagram of 9 bytes still ends in -1.
    if (got < 8) return -1;
    // Anyone can write a relay header; only the relay's own datagrams say
    // who sent them.
    if (!IsFromRelay(from, fromPort)) return -1;
    int header = 0;
    // The header is 4 bytes of head, the address and 2 bytes of port. A domain adds its own length
    // byte, so a 9-byte name gives 7 + 9 = 16, and IPv6 gives 4 + 16 + 2 = 22.
    switch (datagram[3]) {
        case kAddressIpv4: header = 10; break;
        case kAddressDomain: header = 7 + datagram[4]; break;
        case kAddressIpv6: header = 22; break;
        default: return -1;
    }
    if (got < header) return -1;
    if (datagram[3] == kAddressIpv4) {
        if (outIp != NULL) {
            memset(outIp, 0, kIpTextSize);
            // Copying one byte less than the zeroed buffer holds keeps the text terminated.
            strncpy(outIp, Ipv4Text(datagram + 4).c_str(), kIpTextSize - 1);
        }
        if (outPort != NULL) *outPort = ReadBe16(datagram + 8);
    } else {
        // A sender named by domain or IPv6 address is reported as the relay
        // it came through.
        if (outIp != NULL) {
            memset(outIp, 0, kIpTextSize);
            strncpy(outIp, m_relayAddress.c_str(), kIpTextSize - 1);
        }
        if (outPort != NULL) *outPort = m_relayPort;
    }
    // A header with nothing behind it gives 0, which is a valid empty datagram and not a failure.
    const int data = got - header;
    if (data > 0) memcpy(buffer, datagram + header, static_cast<size_t>(data));
    return data;
}
