/*
 * Checks the SOCKS5 side of CUdpSocket from both ends: what the client sends while it negotiates,
 * and how datagrams are wrapped and unwrapped once a relay is active. A scripted TCP server on its
 * own thread answers the control connection with canned bytes and records what it received, while
 * UDP peers play the relay, a stranger and the final destination. Each test starts the server
 * first, because its port goes into SetProxy, then calls EnableProxy and ConnectProxy. What the
 * server recorded is read after Finish, which joins its thread. The last test runs the same path
 * against a real SOCKS server supplied by the test fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "communication/UdpSocket.h"

using commtest::Datagram;
using commtest::Delivered;
using commtest::Received;
using commtest::ReceivingSocket;
using commtest::UdpPeer;

namespace {

// Keeps one byte of each int, so a zero byte is kept as data and 0xFF can be written without a
// cast. B({5, 0xFF}) gives two bytes, where a string literal passed as a C string would end at its
// first zero.
std::string B(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// High byte first, the order SOCKS uses for ports: 4242 is 0x1092 and becomes 0x10, 0x92.
std::string Be16(uint16_t value) {
    return B({value >> 8, value & 0xFF});
}

std::string Ipv4(const char* ip) {
    const unsigned long address = inet_addr(ip);
    return std::string(reinterpret_cast<const char*>(&address), 4);
}

// A SOCKS5 server of the test that plays one control connection from a
// script and records what the client sent. Every receive has a time-out, and
// it gives up after a few seconds, so a test never hangs on it.
class ScriptedSocksServer {
public:
    // The stages run in the order of the fields: method reply, then password, then association. A
    // stage whose flag is false is skipped, and the server does not wait for that message.
    struct Script {
        std::string methodReply;  // empty: close instead of answering
        bool auth = false;
        std::string authReply;
        bool associate = false;
        std::string associateReply;  // empty: close instead of answering
    };

    // Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
    // thread starts last, once the listener and m_port are ready, so Port() is valid as soon as
    // the constructor returns and a client can connect even before Run reaches accept.
    explicit ScriptedSocksServer(const Script& script) : m_script(script) {
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listener, 1);
        int length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread(&ScriptedSocksServer::Run, this);
    }
    // The thread uses the listener, so it must be joined before the socket is closed.
    ~ScriptedSocksServer() {
        Finish();
        closesocket(m_listener);
    }
    uint16_t Port() const { return m_port; }
    // Waits for the script to end (the client closed, or it gave up).
    void Finish() {
        // The joinable check allows a test to call this and the destructor to call it again.
        if (m_thread.joinable()) m_thread.join();
    }
    bool Connected() const { return m_connected; }
    const std::string& Methods() const { return m_methods; }
    const std::string& Auth() const { return m_auth; }
    const std::string& Associate() const { return m_associate; }
    bool ClientClosed() const { return m_clientClosed; }

private:
    // Returns what a single recv delivers and does not reassemble a message that arrives in
    // pieces. A close, a time-out and an error all give an empty string, which Run takes as the
    // end of the script.
    static std::string Receive(SOCKET s) {
        char buffer[1024];
        const int got = recv(s, buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }
    void Run() {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener, &readable);
        // Waits 700 ms for a client. A test in which nobody connects ends here with m_connected
        // still false, and its Finish takes up to that long.
        timeval wait = {0, 700 * 1000};
        if (select(0, &readable, NULL, NULL, &wait) <= 0) return;
        SOCKET client = accept(m_listener, NULL, NULL);
        if (client == INVALID_SOCKET) return;
        m_connected = true;
        // Winsock takes this time-out as a DWORD in milliseconds. It applies to each recv
        // separately, not to the whole script.
        DWORD timeout = 3000;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof(timeout));
        m_methods = Receive(client);
        // Once open turns false, the later stages are skipped and the connection is closed. An
        // empty methodReply therefore shows the client a close where it expected an answer, but
        // the greeting has been recorded by then.
        bool open = !m_methods.empty() && !m_script.methodReply.empty();
        if (open) send(client, m_script.methodReply.data(), (int)m_script.methodReply.size(), 0);
        if (open && m_script.auth) {
            m_auth = Receive(client);
            open = !m_auth.empty();
            if (open) send(client, m_script.authReply.data(), (int)m_script.authReply.size(), 0);
        }
        if (open && m_script.associate) {
            m_associate = Receive(client);
            open = !m_associate.empty() && !m_script.associateReply.empty();
            if (open) {
                send(client, m_script.associateReply.data(), (int)m_script.associateReply.size(),
                     0);
            }
        }
        // With the script played to its end, the server holds the connection until the client
        // acts. Only an orderly close makes recv return 0; a time-out or a reset returns an error
        // and leaves m_clientClosed false.
        if (open) {
            char byte;
            m_clientClosed = recv(client, &byte, 1, 0) == 0;
        }
        closesocket(client);
    }

    Script m_script;
    SOCKET m_listener;
    uint16_t m_port;
    std::thread m_thread;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_clientClosed{false};
    // These strings have no lock. The server thread writes them, so a test reads them after
    // Finish, whose join makes the writes visible.
    std::string m_methods;
    std::string m_auth;
    std::string m_associate;
};

// A datagram from the socket reaches a peer as it was sent, unwrapped.
void ExpectStraightSend(CUdpSocket& socket) {
    UdpPeer peer;
    // The result counts the bytes put on the wire, so exactly 5 shows that no relay header was
    // added.
    EXPECT_EQ(socket.SendTo("127.0.0.1", "plain", 5, peer.Port()), 5);
    // ASSERT_TRUE leaves only this helper, not the test that called it. It keeps the next line
    // from indexing an empty list.
    ASSERT_TRUE(peer.WaitForCount(1));
    EXPECT_EQ(peer.Datagrams()[0].bytes, "plain");
}

// A full 10-byte association reply: version 5, status 0, reserved 0, address type 1, then four
// address bytes and two port bytes.
const std::string kGranted = B({5, 0, 0, 1}) + Ipv4("127.0.0.1") + Be16(4242);

// Each row plays one server script and states the result of ConnectProxy, the error code and the
// relay address that must follow. A refused association (status 1) fails with the error still 0.
// An address type 4 is granted, yet the relay address stays empty and the port 0.
TEST(Socks5Relay, NegotiationRepliesAndTheirErrorCodes) {
    struct Case {
        const char* name;
        std::string methodReply;
        bool auth;
        std::string authReply;
        bool associate;
        std::string associateReply;
        bool granted;
        int error;
        const char* relayIp;
        uint16_t relayPort;
    };
    // One byte short of the 10 that an IPv4 reply needs, so the last port byte is cut off.
    const std::string assoc9 = kGranted.substr(0, 9);
    const Case kCases[] = {
        {"no acceptable method", B({5, 0xFF}), false, "", false, "", false, 0x600, "", 0},
        {"method reply of version 4", B({4, 0}), false, "", false, "", false, 0x500, "", 0},
        {"GSSAPI chosen", B({5, 1}), false, "", false, "", false, 0x800, "", 0},
        {"unknown method", B({5, 3}), false, "", false, "", false, 0x700, "", 0},
        {"method reply of 3 bytes", B({5, 0, 0}), false, "", false, "", false, 0x400, "", 0},
        {"no method reply", "", false, "", false, "", false, 0x400, "", 0},
        {"password accepted", B({5, 2}), true, B({1, 0}), true, kGranted, true, 0, "127.0.0.1",
         4242},
        {"password refused", B({5, 2}), true, B({1, 1}), false, "", false, 0xC00, "", 0},
        {"password reply of version 2", B({5, 2}), true, B({2, 0}), false, "", false, 0xB00, "", 0},
        {"password reply of 1 byte", B({5, 2}), true, B({1}), false, "", false, 0xA00, "", 0},
        {"association reply of 9 bytes", B({5, 0}), false, "", true, assoc9, false, 0xF00, "", 0},
        {"association reply of version 4", B({5, 0}), false, "", true,
         B({4, 0, 0, 1}) + Ipv4("127.0.0.1") + Be16(1), false, 0x1000, "", 0},
        {"association reply with a reserved byte", B({5, 0}), false, "", true,
         B({5, 0, 1, 1}) + Ipv4("127.0.0.1") + Be16(1), false, 0x1000, "", 0},
        {"association refused: error left alone", B({5, 0}), false, "", true,
         B({5, 1, 0, 1}) + Ipv4("127.0.0.1") + Be16(1), false, 0, "", 0},
        {"no association reply", B({5, 0}), false, "", true, "", false, 0x1B00, "", 0},
        {"relay named by domain", B({5, 0}), false, "", true,
         B({5, 0, 0, 3, 9}) + "127.0.0.1" + Be16(5555), true, 0, "127.0.0.1", 5555},
        {"relay named by a name the reply cuts short", B({5, 0}), false, "", true,
         B({5, 0, 0, 3, 200}) + "127.0.0.1", false, 0xF00, "", 0},
        {"relay of another address type keeps the old one", B({5, 0}), false, "", true,
         B({5, 0, 0, 4}) + std::string(16, '\0') + Be16(7), true, 0, "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedSocksServer::Script script;
        script.methodReply = c.methodReply;
        script.auth = c.auth;
        script.authReply = c.authReply;
        script.associate = c.associate;
        script.associateReply = c.associateReply;
        ScriptedSocksServer server(script);
        {
            CUdpSocket udp;  // its control connection closes with it
            ASSERT_TRUE(udp.Create(IPPROTO_UDP));
            udp.SetProxy(5, "127.0.0.1", server.Port(), "user", "pass");
            udp.EnableProxy(true);
            EXPECT_EQ(udp.ConnectProxy(), c.granted);
            EXPECT_EQ(udp.GetError(), c.error);
            EXPECT_EQ(udp.IsAssociated(), c.granted);
            EXPECT_EQ(udp.GetRelayAddress(), c.relayIp);
            EXPECT_EQ(udp.GetRelayPort(), c.relayPort);
        }
        // The inner block has destroyed the socket by now, which closes the control connection and
        // ends the server's last recv at once instead of after its 3 seconds.
        server.Finish();
        // The greeting is version 5, one method, method 0. It is the same in every row, although a
        // user name is set and some scripts answer with method 2.
        EXPECT_EQ(server.Methods(), B({5, 1, 0}));
        if (c.auth) {
            // The password message is version 1, then each string behind its one-byte length: 1,
            // 4, "user", 4, "pass".
            EXPECT_EQ(server.Auth(), B({1, 4}) + "user" + B({4}) + "pass");
        }
        if (c.associate) {
            // An unbound socket has no address yet: zeros, as RFC 1928 allows.
            EXPECT_EQ(server.Associate(), B({5, 3, 0, 1, 0, 0, 0, 0, 0, 0}));
        }
    }
}

// In both rows the TCP connection is made and the client then stops by itself. Version 4 fails
// before a greeting is sent. The long name gets as far as the method reply, but 256 does not fit
// the one-byte length field, so no password message goes out.
TEST(Socks5Relay, RefusesBeforeNegotiating) {
    struct Case {
        const char* name;
        uint8_t version;
        std::string user;
        bool methodsSent;
        int error;
    };
    const Case kCases[] = {
        {"SOCKS version 4 asked for", 4, "user", false, 0},
        {"a user name longer than 255 bytes", 5, std::string(256, 'u'), true, 0x900},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScriptedSocksServer::Script script;
        // The script is ready to accept a password, so a failure can only come from the client's
        // own checks.
        script.methodReply = B({5, 2});
        script.auth = true;
        script.authReply = B({1, 0});
        ScriptedSocksServer server(script);
        {
            CUdpSocket udp;
            ASSERT_TRUE(udp.Create(IPPROTO_UDP));
            udp.SetProxy(c.version, "127.0.0.1", server.Port(), c.user.c_str(), "pw");
            udp.EnableProxy(true);
            EXPECT_FALSE(udp.ConnectProxy());
            EXPECT_EQ(udp.GetError(), c.error);
            udp.Disassociate();  // not associated: nothing happens
            EXPECT_TRUE(udp.IsProxyEnabled());
        }
        server.Finish();
        EXPECT_TRUE(server.Connected());
        EXPECT_EQ(!server.Methods().empty(), c.methodsSent);
        EXPECT_TRUE(server.Auth().empty());
    }

    // Nobody listening: the connection fails and nothing is negotiated.
    CUdpSocket udp;
    ASSERT_TRUE(udp.Create(IPPROTO_UDP));
    UdpPeer unused;  // a port that has no TCP listener
    udp.SetProxy(5, "127.0.0.1", unused.Port(), "", "");
    udp.EnableProxy(true);
    EXPECT_FALSE(udp.ConnectProxy());
    EXPECT_EQ(udp.GetError(), 0);
}

// Without EnableProxy, ConnectProxy reports success but opens no connection, so callers need no
// separate branch for the direct case. The stored proxy address alone changes nothing.
TEST(Socks5Relay, OffByDefaultDatagramsGoStraight) {
    ScriptedSocksServer server(ScriptedSocksServer::Script{});
    ReceivingSocket rx;
    ASSERT_TRUE(rx.created);
    rx.socket.SetProxy(5, "127.0.0.1", server.Port(), "", "");
    EXPECT_TRUE(rx.socket.ConnectProxy());
    EXPECT_FALSE(rx.socket.IsRelayActive());
    ExpectStraightSend(rx.socket);
    server.Finish();
    EXPECT_FALSE(server.Connected());
}

// Goes through the whole life of a relay: association, sending with a header, receiving from the
// relay and from a stranger, then Disassociate. A plain UdpPeer stands at the address the scripted
// server hands out, so the test sees the wrapped bytes and can craft replies.
TEST(Socks5Relay, WrapsAndUnwrapsThroughTheRelay) {
    UdpPeer relay;
    ScriptedSocksServer::Script script;
    script.methodReply = B({5, 0});
    script.associate = true;
    script.associateReply = B({5, 0, 0, 1}) + Ipv4("127.0.0.1") + Be16(relay.Port());
    ScriptedSocksServer server(script);

    ReceivingSocket rx;
    ASSERT_TRUE(rx.created);
    rx.socket.SetProxy(5, "127.0.0.1", server.Port(), "", "");
    rx.socket.EnableProxy(true);
    ASSERT_TRUE(rx.socket.ConnectProxy());
    EXPECT_TRUE(rx.socket.IsRelayActive());
    // While the relay is active, the socket reports the relay's address as its local one, not the
    // port it is bound to.
    EXPECT_EQ(rx.socket.GetLocalPort(), relay.Port());
    EXPECT_EQ(rx.socket.GetLocalIp(), "127.0.0.1");

    const std::string data(20, 'd');
    // An IPv4 header takes 10 bytes, and the result includes it: 20 + 10 = 30. The largest
    // datagram is 1500 bytes with the header, so 1490 bytes of data still pass and 1491 are
    // refused with -1. That is why the relay waits for two datagrams, not three.
    EXPECT_EQ(rx.socket.SendTo("127.0.0.9", data.data(), 20, 3800), 30);
    EXPECT_EQ(rx.socket.SendTo("127.0.0.9", std::string(1490, 'x').data(), 1490, 3800), 1500);
    EXPECT_EQ(rx.socket.SendTo("127.0.0.9", std::string(1491, 'x').data(), 1491, 3800), -1);
    ASSERT_TRUE(relay.WaitForCount(2));
    // Kept for the loop below as well, where both peers pass it to Reply to reach the socket.
    const Received wrapped = relay.Datagrams()[0];
    EXPECT_EQ(wrapped.bytes, B({0, 0, 0, 1}) + Ipv4("127.0.0.9") + Be16(3800) + data);
    EXPECT_EQ(relay.Datagrams()[1].bytes.size(), 1500u);

    UdpPeer impostor;
    const std::string inner = Datagram(77, "relayed");
    const std::string longName(200, 'n');
    struct Case {
        const char* name;
        std::string datagram;
        bool delivered;
        const char* senderIp;
        uint16_t senderPort;
    };
    // The header length depends on the address type: 4 + 4 + 2 = 10 for IPv4, 4 + 1 + 200 + 2 =
    // 207 for the long name, 4 + 16 + 2 = 22 for IPv6. Only the IPv4 form yields the sender's own
    // address; the other two accepted forms report the relay's. The last row announces a 250-byte
    // name, so its header would need 257 bytes, but it holds 65.
    const Case kCases[] = {
        {"IPv4 sender", B({0, 0, 0, 1}) + Ipv4("127.0.0.5") + Be16(4321) + inner, true, "127.0.0.5",
         4321},
        {"sender named by 200 bytes: a 207-byte header",
         B({0, 0, 0, 3, 200}) + longName + Be16(1) + inner, true, "127.0.0.1", relay.Port()},
        {"IPv6 sender: a 22-byte header", B({0, 0, 0, 4}) + std::string(18, '\x01') + inner, true,
         "127.0.0.1", relay.Port()},
        {"unknown address type", B({0, 0, 0, 9}) + std::string(6, '\0') + inner, false, "", 0},
        {"shorter than 8 bytes", B({0, 0, 0, 1, 1, 2, 3}), false, "", 0},
        {"shorter than its own header", B({0, 0, 0, 3, 250}) + std::string(60, 'n'), false, "", 0},
    };
    // Both counters run across all rows, since the receiver's lists keep growing. A new entry is
    // recognised by the size passing the count, so every datagram sent must be matched by one
    // increment of reads.
    size_t reads = 0;
    size_t delivered = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        relay.Reply(wrapped, c.datagram);
        ASSERT_TRUE(commtest::WaitUntil([&] { return rx.receiver.ReadResults().size() > reads; }));
        ++reads;
        // A refused datagram shows up as a read of -1. The stranger's round is skipped for it,
        // because another -1 would not tell whether the sender or the content was the cause.
        if (!c.delivered) {
            EXPECT_EQ(rx.receiver.ReadResults().back(), -1);
            continue;
        }
        EXPECT_EQ(rx.receiver.ReadResults().back(), static_cast<int32_t>(inner.size()));
        ASSERT_TRUE(
            commtest::WaitUntil([&] { return rx.receiver.DeliveredSoFar().size() > delivered; }));
        const Delivered d = rx.receiver.DeliveredSoFar()[delivered++];
        EXPECT_EQ(d.bytes, inner);
        EXPECT_EQ(d.peerIp, c.senderIp);
        EXPECT_EQ(d.peerPort, c.senderPort);

        // The same datagram from anyone but the relay is not taken.
        impostor.Reply(wrapped, c.datagram);
        ASSERT_TRUE(commtest::WaitUntil([&] { return rx.receiver.ReadResults().size() > reads; }));
        ++reads;
        EXPECT_EQ(rx.receiver.ReadResults().back(), -1);
        // The rejected read has already been seen, so an unchanged count means that nothing was
        // passed on.
        EXPECT_EQ(rx.receiver.DeliveredSoFar().size(), delivered);
    }

    // Disassociated: back to the plain path, control connection closed.
    rx.socket.Disassociate();
    EXPECT_FALSE(rx.socket.IsProxyEnabled());
    EXPECT_FALSE(rx.socket.IsRelayActive());
    ExpectStraightSend(rx.socket);
    // The server has been in its last recv since the association, with a limit of 3 seconds. The
    // steps between must stay within that, or the recv times out and ClientClosed is false.
    server.Finish();
    EXPECT_TRUE(server.ClientClosed());
}

TEST(Socks5Relay, ThroughDebiansDanteServer) {
    const std::map<std::string, int> servers = commtest::FixtureServers();
    ASSERT_TRUE(servers.count("dante_port")) << "the CTest fixture's servers are not running";
    // Answers with the sequence number of the datagram it got, so the reply can be matched to the
    // ping with number 31.
    UdpPeer echo([](UdpPeer& self, const Received& datagram) {
        self.Reply(datagram, Datagram(commtest::SequenceOf(datagram.bytes), "pong"));
    });

    ReceivingSocket rx;
    ASSERT_TRUE(rx.created);
    rx.socket.SetProxy(5, "127.0.0.1", static_cast<uint16_t>(servers.at("dante_port")), "", "");
    rx.socket.EnableProxy(true);
    ASSERT_TRUE(rx.socket.ConnectProxy()) << "error 0x" << std::hex << rx.socket.GetError();
    EXPECT_NE(rx.socket.GetRelayPort(), 0);
    // The relay port is chosen by the server here, so the test can only require that it is not 0
    // and that both getters agree.
    EXPECT_EQ(rx.socket.GetLocalPort(), rx.socket.GetRelayPort());

    const std::string ping = Datagram(31, "ping");
    EXPECT_EQ(rx.socket.SendTo("127.0.0.1", ping.data(), (int)ping.size(), echo.Port()),
              static_cast<int>(ping.size()) + 10);
    ASSERT_TRUE(echo.WaitForCount(1));
    // The relay unwrapped it and sent it from its own port.
    EXPECT_EQ(echo.Datagrams()[0].bytes, ping);
    EXPECT_NE(echo.Datagrams()[0].port, rx.socket.GetSockPort());
    ASSERT_TRUE(commtest::WaitUntil([&] { return !rx.receiver.DeliveredSoFar().empty(); }));
    const Delivered d = rx.receiver.DeliveredSoFar()[0];
    EXPECT_EQ(d.bytes, Datagram(31, "pong"));
    EXPECT_EQ(d.peerIp, "127.0.0.1");
    // The address comes from the header the relay put in front of the reply, so it names the echo
    // peer and not the relay.
    EXPECT_EQ(d.peerPort, echo.Port());

    rx.socket.Disassociate();
    // The same send now returns the bare size, and the echo peer sees the socket's own port as the
    // source: the datagram no longer passes through the relay.
    EXPECT_EQ(rx.socket.SendTo("127.0.0.1", ping.data(), (int)ping.size(), echo.Port()),
              static_cast<int>(ping.size()));
    ASSERT_TRUE(echo.WaitForCount(2));
    EXPECT_EQ(echo.Datagrams()[1].port, rx.socket.GetSockPort());
}

}  // namespace
