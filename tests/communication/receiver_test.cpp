/*
 * Exercises the receiving half of the communication code over real loopback sockets. A peer sends
 * datagrams to a socket under test, whose event thread wakes up, picks a handler and passes an
 * event code to a callback; the tests watch the handlers, the codes, the read results and the
 * delivered packages. Because that work happens on another thread, tests poll with a time limit or
 * wait on a handle before they compare. The later tests pin down how closing interacts with the
 * event thread: from inside a handler, from the owner, and from two threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"
#include "communication/UdpReciver.h"
#include "communication/UdpSocket.h"
#include "process_census.h"

using commtest::Datagram;
using commtest::Delivered;
using commtest::LogCapture;
using commtest::ReceivingSocket;
using commtest::RecordingReceiver;
using commtest::UdpPeer;

namespace {

// The peer answers to the address its first datagram came from, one case at a time. A read result
// is recorded for dropped datagrams too, so the test knows when a case is over even if nothing is
// delivered.
TEST(UdpReceivePath, ChecksDropsAndDeliversDatagrams) {
    ReceivingSocket rx;
    ASSERT_TRUE(rx.created);
    UdpPeer peer;
    // The socket gets its port from its first send.
    ASSERT_EQ(rx.socket.SendTo("127.0.0.1", "hi", 2, peer.Port()), 2);
    ASSERT_TRUE(peer.WaitForCount(1));
    const commtest::Received hello = peer.Datagrams()[0];

    // The checksum is taken over the plain 14-byte text, not over the bytes on the wire. A flagged
    // datagram is delivered as its 11 header bytes unchanged followed by the plain text, so the
    // read reports 11 + 14 = 25.
    const std::string secret = "secret payload";
    const uint32_t secretCrc = CalcPackageCrc(secret.data(), static_cast<int32_t>(secret.size()));
    const std::string header = Datagram(3, "", 0x04, 1, 0, secretCrc);
    struct Case {
        const char* name;
        std::string datagram;
        // Return value of the read: the full length when the datagram is delivered, 0 when it is
        // dropped as empty, too short or failing its checksum, and -1 when the read itself fails,
        // as with 1501 bytes.
        int32_t result;
        std::string delivered;  // empty: nothing delivered
    };
    // The rows mark the limits: a flagged datagram with checksum 0 is accepted unchecked, while
    // flipping one bit of a right checksum drops it. 1489 payload bytes plus the 11-byte header
    // make 1500, the longest that gets through; one byte more fails the read.
    const Case kCases[] = {
        {"plain, any checksum", Datagram(1, "plain", 0, 1, 0, 0xDEADBEEF), 16,
         Datagram(1, "plain", 0, 1, 0, 0xDEADBEEF)},
        {"other flag bits are not looked at", Datagram(2, "bits", 0x03, 1, 0, 7), 15,
         Datagram(2, "bits", 0x03, 1, 0, 7)},
        {"flagged, checksum 0", Datagram(3, secret, 0x04), 25, Datagram(3, "", 0x04) + secret},
        {"flagged, right checksum", Datagram(3, secret, 0x04, 1, 0, secretCrc), 25,
         header + secret},
        {"flagged, wrong checksum", Datagram(3, secret, 0x04, 1, 0, secretCrc ^ 1), 0, ""},
        {"header only, checksum of nothing", Datagram(4, "", 0x04, 1, 0, 0xFF), 11,
         Datagram(4, "", 0x04, 1, 0, 0xFF)},
        {"1500 bytes", Datagram(5, std::string(1489, 'w')), 1500,
         Datagram(5, std::string(1489, 'w'))},
        {"1501 bytes", Datagram(6, std::string(1490, 'w')), -1, ""},
        {"empty", std::string(), 0, ""},
        {"shorter than the header", std::string("\x04\x01\x02", 3), 0, ""},
        {"ten bytes", std::string(10, '\x04'), 0, ""},
    };
    size_t reads = 0;
    size_t delivered = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(peer.Reply(hello, c.datagram), static_cast<int>(c.datagram.size()));
        // Waits for the number of results to grow rather than for a value, since neighbouring
        // cases may give the same result, such as the three zeros at the end.
        ASSERT_TRUE(commtest::WaitUntil([&] { return rx.receiver.ReadResults().size() > reads; }));
        ++reads;
        EXPECT_EQ(rx.receiver.ReadResults().back(), c.result);
        if (!c.delivered.empty()) {
            // The delivery is waited for separately from the read result, as one may be visible
            // before the other.
            ASSERT_TRUE(commtest::WaitUntil(
                [&] { return rx.receiver.DeliveredSoFar().size() > delivered; }));
            const Delivered d = rx.receiver.DeliveredSoFar()[delivered++];
            EXPECT_EQ(d.bytes, c.delivered);
            EXPECT_EQ(d.peerIp, "127.0.0.1");
            EXPECT_EQ(d.peerPort, peer.Port());
            EXPECT_EQ(d.senderIp, "127.0.0.1");
            EXPECT_EQ(d.senderPort, peer.Port());
        }
        // Holds for dropped cases as well: the count must not move for them, and must have moved
        // by exactly one for a delivered datagram.
        EXPECT_EQ(rx.receiver.DeliveredSoFar().size(), delivered);
    }
}

// The event procedure is called directly on the test's thread, so the slots can be compared at
// once without waiting.
TEST(UdpReceivePath, EventCodesReachTheirSlots) {
    LogCapture log("comm_receiver_codes.log");
    RecordingReceiver receiver;  // no socket: a read finds nothing
    struct Case {
        uint8_t code;
        const char* slot;  // NULL: none
    };
    // Codes without a slot come in two kinds: 6 and 7 are ignored silently, while 9 and 0 are
    // logged as unknown.
    const Case kCases[] = {{1, "read"}, {2, "write"}, {3, "oob"},    {4, "accept"}, {5, "other"},
                           {6, NULL},   {7, NULL},    {8, "closed"}, {9, NULL},     {0, NULL}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // Clears what the previous code left, so the size check below sees the slots of one call.
        receiver.ForgetSlots();
        CUdpReciver::SocketEventProc(NULL, c.code, &receiver);
        const std::vector<std::string> slots = receiver.Slots();
        if (c.slot == NULL) {
            EXPECT_TRUE(slots.empty());
        } else {
            ASSERT_EQ(slots.size(), 1u);
            EXPECT_EQ(slots[0], c.slot);
        }
    }
    // Code 1 is the single case that reads, and with no socket that read gives -1. One entry
    // therefore also shows that no other code tried to read.
    EXPECT_EQ(receiver.ReadResults(), std::vector<int32_t>{-1});
    receiver.ForgetSlots();
    CUdpReciver::SocketEventProc(NULL, 1, NULL);  // no receiver: nothing
    EXPECT_TRUE(receiver.Slots().empty());

    // Two records, in the order of the cases: neither the silent codes nor the call without a
    // receiver added a line.
    const std::vector<testutil::LogRecord> records = log.Close();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "Unknown socket event code 9\n");
    EXPECT_EQ(records[0].location, commtest::Location("UdpReciver.cpp", "CUdpReciver::OnUdpSock"));
    EXPECT_EQ(records[1].message, "Unknown socket event code 0\n");
}

// Records which handler each wake-up dispatched, and the callback codes.
class RecordingSocket : public CEventSocket {
public:
    RecordingSocket() { SetCallback(&Callback, this); }
    // Closing here ends the event thread while the overrides, the mutex and the two vectors still
    // exist. Left to the base destructor, a late wake-up could reach members that are already
    // gone.
    ~RecordingSocket() override { Close(); }
    void OnReceive(int error) override {
        Note("read", error, [&] { CEventSocket::OnReceive(error); });
    }
    void OnSend(int error) override {
        Note("write", error, [&] {
            // A read error reported on the event thread's first wake-up.
            if (failFirstWrite) {
                // The qualified call bypasses this class's own OnReceive, so the error path runs
                // without adding a "read" to the events; the test then expects "write" alone.
                CEventSocket::OnReceive(WSAENETRESET);
            } else {
                CEventSocket::OnSend(error);
            }
        });
    }
    void OnClose(int error) override {
        Note("close", error, [&] { CEventSocket::OnClose(error); });
    }
    void OnConnect(int error) override {
        Note("connect", error, [&] { CEventSocket::OnConnect(error); });
    }
    void OnAccept(int error) override {
        Note("accept", error, [&] { CEventSocket::OnAccept(error); });
    }

    // Returns a copy made under the lock, because the event thread may append while the test is
    // comparing.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> lock(mutex);
        return codes;
    }
    // Read by the event thread without the lock, so it must be set before StartEventThread.
    bool failFirstWrite = false;

private:
    template <class F>
    void Note(const char* name, int, F then) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(name);
        }
        // Runs after the lock is released: the base handler can invoke Callback on this same
        // thread, which takes the same non-recursive mutex and would deadlock. Recording first
        // also means the event is visible before its handler has finished.
        then();
    }
    static void Callback(CEventSocket*, uint8_t code, void* self) {
        RecordingSocket* me = static_cast<RecordingSocket*>(self);
        std::lock_guard<std::mutex> lock(me->mutex);
        me->codes.push_back(code);
    }
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<int> codes;
};

// Port 0 lets the system choose a free port on bind; LocalPort then tells which one it was.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons(port);
    return address;
}

// Gives the port in host byte order. The address starts zeroed, so a failed query yields 0.
uint16_t LocalPort(SOCKET s) {
    sockaddr_in address = {};
    int length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A thread handle becomes signalled when its thread exits. This must be asked before the owner
// closes the socket, since that close releases the handle; no thread, or one still running after
// three seconds, gives false.
bool ThreadEnded(RecordingSocket& s) {
    HANDLE thread = CommunicationTestAccess::EventThread(s);
    return thread != NULL && WaitForSingleObject(thread, 3000) == WAIT_OBJECT_0;
}

// Waits until the socket has something to read: data, or the end of a
// connection.
bool Readable(SOCKET s) {
    // Only looks, without consuming data, so the event stays pending for the thread started later.
    // Windows ignores the first argument of select, hence the 0.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait = {5, 0};
    return select(0, &readable, NULL, NULL, &wait) == 1;
}

TEST(EventSocket, ReadAndWriteInOneWakeUpDispatchOnlyTheRead) {
    RecordingSocket s;
    ASSERT_TRUE(s.Create(IPPROTO_UDP));
    sockaddr_in local = Loopback(0);
    ASSERT_EQ(bind(s.GetSocket(), reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    UdpPeer peer;
    peer.SendTo("datagram", "127.0.0.1", LocalPort(s.GetSocket()));
    // Pending before the thread starts, so its first wake-up reports the
    // read and the write together.
    ASSERT_TRUE(Readable(s.GetSocket()));
    ASSERT_TRUE(s.StartEventThread());
    ASSERT_TRUE(commtest::WaitUntil([&] { return !s.Events().empty(); }));
    // The write is reported once and was dropped with that wake-up; a read
    // re-enables the read event, and the next datagram is the next wake-up's
    // only event.
    char buffer[16];
    // The recording handler left the datagram unread, so all 8 bytes of "datagram" are still
    // there. Without this recv the read event would not be armed again and the second wait would
    // time out.
    EXPECT_EQ(recv(s.GetSocket(), buffer, sizeof(buffer), 0), 8);
    peer.SendTo("sentinel", "127.0.0.1", LocalPort(s.GetSocket()));
    ASSERT_TRUE(commtest::WaitUntil([&] { return s.Events().size() >= 2; }));
    EXPECT_EQ(s.Events(), (std::vector<std::string>{"read", "read"}));
    EXPECT_EQ(s.Codes(), (std::vector<int>{SOCKET_EVENT_READ, SOCKET_EVENT_READ}));
}

// A TCP connection to a listener of the test, already connected when the
// event thread starts; the server side sends what it is given and closes.
struct ClosedConnection {
    // Both ends run on one thread: the connect completes against the listener's backlog before
    // accept is called. Any last bytes are sent before the close, so the client meets data first
    // and then the end of the stream.
    explicit ClosedConnection(RecordingSocket& client, const std::string& last) {
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = Loopback(0);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 1);
        ok = client.Create(IPPROTO_TCP);
        sockaddr_in to = Loopback(LocalPort(listener));
        ok = ok && client.Connect(&to) && client.GetState() == SOCKET_STATE_CONNECTED;
        SOCKET server = accept(listener, NULL, NULL);
        if (!last.empty()) send(server, last.data(), static_cast<int>(last.size()), 0);
        closesocket(server);
        // Nothing has started the event thread yet; waiting here makes sure its first wake-up
        // already has something to report.
        ok = ok && Readable(client.GetSocket());
    }
    // Closes just the listener. The server side was closed in the constructor, and the client
    // socket belongs to the RecordingSocket.
    ~ClosedConnection() { closesocket(listener); }
    SOCKET listener;
    bool ok;
};

TEST(EventSocket, CloseWithDataDispatchesTheReadOnly) {
    RecordingSocket s;
    ClosedConnection connection(s, "last words");
    ASSERT_TRUE(connection.ok);
    ASSERT_TRUE(s.StartEventThread());
    ASSERT_TRUE(commtest::WaitUntil([&] { return !s.Events().empty(); }));
    // Had the close been dispatched too, the loop would end: the thread must
    // still run past its next one-second wait.
    EXPECT_EQ(WaitForSingleObject(CommunicationTestAccess::EventThread(s), 1300),
              static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(s.Events(), std::vector<std::string>{"read"});
    // The peer is gone, yet the state still says connected, because the state changes when the
    // close is dispatched and here it was not.
    EXPECT_EQ(s.GetState(), SOCKET_STATE_CONNECTED);
}

TEST(EventSocket, CloseAloneClosesReportsEightAndEndsTheLoop) {
    RecordingSocket s;
    ClosedConnection connection(s, "");
    ASSERT_TRUE(connection.ok);
    ASSERT_TRUE(s.StartEventThread());
    // Once the thread has ended nothing can add to the lists, so the comparisons below need no
    // further waiting.
    EXPECT_TRUE(ThreadEnded(s));
    EXPECT_EQ(s.Events(), std::vector<std::string>{"close"});
    EXPECT_EQ(s.Codes(), std::vector<int>{SOCKET_EVENT_CLOSED});
    EXPECT_EQ(s.GetState(), SOCKET_STATE_CLOSED);
    EXPECT_EQ(s.GetSocket(), INVALID_SOCKET);
    // The thread closed its own socket; the owner's close releases its handle.
    EXPECT_TRUE(s.HasEventThread());
    s.Close();
    EXPECT_FALSE(s.HasEventThread());
}

TEST(EventSocket, ReadErrorClosesTheSocketFromTheEventThread) {
    RecordingSocket s;
    s.failFirstWrite = true;
    ASSERT_TRUE(s.Create(IPPROTO_UDP));
    ASSERT_TRUE(s.StartEventThread());
    EXPECT_TRUE(ThreadEnded(s));
    EXPECT_EQ(s.Events(), std::vector<std::string>{"write"});
    EXPECT_EQ(s.Codes(), std::vector<int>{SOCKET_EVENT_CLOSED});
    EXPECT_EQ(s.GetState(), SOCKET_STATE_CLOSED);
    // Two closes by the owner after the thread already closed the socket itself: the thread's
    // handle must be gone afterwards, and the repeat must do no harm.
    s.CloseSocket();
    s.CloseSocket();
    EXPECT_FALSE(s.HasEventThread());
}

// A UDP socket whose read handler holds the event thread until released.
class HeldSocket : public CEventSocket {
public:
    // Both events are manual-reset and start unset. Once release is set it stays set, so later
    // reads pass straight through the handler.
    HeldSocket()
        : entered(CreateEventW(NULL, TRUE, FALSE, NULL)),
          release(CreateEventW(NULL, TRUE, FALSE, NULL)) {}
    // The order matters: release first, or Close would wait for a handler that is still held; the
    // handles last, because the handler uses both until Close has returned.
    ~HeldSocket() override {
        SetEvent(release);
        Close();
        CloseHandle(entered);
        CloseHandle(release);
    }
    void OnReceive(int) override {
        SetEvent(entered);
        // The ten-second limit keeps a failed test from hanging for good. A test must therefore do
        // what it needs with the held handler within that time.
        WaitForSingleObject(release, 10000);
        if (onLeave) onLeave();
    }
    // Bound to loopback, its event thread running and held in the handler.
    bool StartHeld(UdpPeer& peer) {
        if (!Create(IPPROTO_UDP)) return false;
        sockaddr_in local = Loopback(0);
        if (bind(GetSocket(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
            return false;
        const uint16_t port = LocalPort(GetSocket());
        if (!StartEventThread()) return false;
        peer.SendTo("hold", "127.0.0.1", port);
        // True means the handler is running at this moment, not merely that the thread was
        // started.
        return WaitForSingleObject(entered, 5000) == WAIT_OBJECT_0;
    }
    HANDLE entered;
    HANDLE release;
    // Runs on the event thread as the handler's last step. Set it before the thread starts or
    // while the handler is held, as setting release orders the write before the read.
    std::function<void()> onLeave;
};

TEST(EventSocket, CloseOnAnotherThreadReturnsOnlyAfterTheRunningHandler) {
    UdpPeer peer;
    HeldSocket s;
    HANDLE returned = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> returnedWhileHandling(false);
    // Polls with a zero timeout at the very end of the handler: if Close had returned by now, the
    // event would already be set.
    s.onLeave = [&] { returnedWhileHandling = WaitForSingleObject(returned, 0) == WAIT_OBJECT_0; };
    ASSERT_TRUE(s.StartHeld(peer));
    std::thread closer([&] {
        s.Close();
        SetEvent(returned);
    });
    // The close has begun once the socket is gone; one that did not wait for
    // the event thread would return now, with the handler still running.
    EXPECT_TRUE(commtest::WaitUntil([&] { return s.GetSocket() == INVALID_SOCKET; }));
    EXPECT_EQ(WaitForSingleObject(returned, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(s.release);
    closer.join();
    EXPECT_FALSE(returnedWhileHandling.load());
    EXPECT_FALSE(s.HasEventThread());
    CloseHandle(returned);
}

TEST(EventSocket, TwoClosersOnOtherThreadsReleaseTheEventThreadOnce) {
    UdpPeer peer;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        HeldSocket s;
        // Taken after the socket object made its two events and before its thread starts, so what
        // StartHeld opens has to be given back by the closers.
        testutil::ProcessCensus census;
        ASSERT_TRUE(s.StartHeld(peer));
        std::atomic<int> started(0);
        std::atomic<int> handlerDone(0);
        s.onLeave = [&] { ++handlerDone; };
        std::vector<std::thread> closers;
        // Each closer writes its own element, so no lock is needed. -1 would show a closer that
        // stored nothing, 0 one that came back from Close before the handler was done.
        std::vector<int> sawHandlerDone(2, -1);
        for (int i = 0; i < 2; ++i) {
            closers.emplace_back([&, i] {
                ++started;
                s.Close();
                sawHandlerDone[i] = handlerDone.load();
            });
        }
        // Both closers are on their way before the handler may end.
        ASSERT_TRUE(commtest::WaitUntil([&] { return started.load() == 2; }));
        ASSERT_TRUE(commtest::WaitUntil([&] { return s.GetSocket() == INVALID_SOCKET; }));
        SetEvent(s.release);
        for (std::thread& closer : closers) closer.join();
        // Neither returned before the handler was done, and the thread's
        // handle was closed once.
        EXPECT_EQ(sawHandlerDone, (std::vector<int>{1, 1}));
        EXPECT_FALSE(s.HasEventThread());
        EXPECT_TRUE(census.Returned());
    }
}

TEST(EventSocket, RefusalsWithoutASocketOrWinsock) {
    CUdpSocket udp;
    EXPECT_FALSE(udp.CreateUdpService());  // WinSock not started by a service
    EXPECT_EQ(udp.GetSocket(), INVALID_SOCKET);
    EXPECT_EQ(udp.SendTo("127.0.0.1", "x", 1, 9), -1);
    EXPECT_FALSE(udp.StartEventThread());

    // A socket that was created and closed again must refuse to connect and stay in the closed
    // state, and a further close must leave it without a socket.
    RecordingSocket s;
    ASSERT_TRUE(s.Create(IPPROTO_TCP));
    s.Close();
    EXPECT_EQ(s.GetState(), SOCKET_STATE_CLOSED);
    sockaddr_in to = Loopback(9);
    EXPECT_FALSE(s.Connect(&to));
    EXPECT_EQ(s.GetState(), SOCKET_STATE_CLOSED);  // connect was never called
    s.CloseSocket();
    EXPECT_EQ(s.GetSocket(), INVALID_SOCKET);
}

}  // namespace
