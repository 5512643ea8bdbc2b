/*
 * Runs a CUdpSender against loopback peers and checks what goes out, how answers are routed and
 * what is left after a stop. Sends run on the caller's thread over the service's one socket;
 * incoming packages pass through queues to threads that match them to a waiting pair or offer them
 * to request handlers, then return them to a shared pool. Start comes before any send, and the
 * socket has no port until its first send, so tests that expect answers begin with one. Several
 * tests take a count of packages, handles or WinSock references first and compare it at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"
#include "communication/UdpPackageQueue.h"
#include "communication/UdpSender.h"
#include "process_census.h"

using commtest::Datagram;
using commtest::LogCapture;
using commtest::Received;
using commtest::SequenceOf;
using commtest::UdpPeer;
using testutil::LogRecord;

namespace {

// Skips the 11-byte header and applies the XOR to the rest, which turns scrambled bytes back into
// plain ones. The datagram must have at least 11 bytes, or substr throws; exactly 11 give an empty
// payload.
std::string PlainPayloadOf(const std::string& datagram) {
    std::string payload = datagram.substr(11);
    XorPayload(&payload[0], static_cast<int32_t>(payload.size()));
    return payload;
}

// The results of the four sends of one small package or its bytes.
std::vector<int32_t> SendFourWays(CUdpSender& service, const UdpPeer& peer) {
    CBasePackage package;
    package.InitHeader(1, 1, 0, 0);
    // A braced list is evaluated from left to right, so the results and any log lines come in a
    // fixed order: bytes by IP, bytes by address, package by IP, package by address. The test of
    // the log texts relies on that.
    return {
        service.Send("abc", 3, "127.0.0.1", peer.Port()), service.Send("abc", 3, peer.Address()),
        service.Send(&package, "127.0.0.1", peer.Port()), service.Send(&package, peer.Address())};
}

const std::vector<int32_t> kAllRefused = {-1, -1, -1, -1};

// The first send gives the service its port; what the peer got tells it where
// to answer.
Received Hello(CUdpSender& service, UdpPeer& peer) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // On failure the caller gets an empty Received.
    EXPECT_EQ(service.Send("hi", 2, peer.Address()), 2);
    EXPECT_TRUE(peer.WaitForCount(1));
    // The first datagram is taken as the service's, so the peer must not have received anything
    // before this call.
    const std::vector<Received> got = peer.Datagrams();
    return got.empty() ? Received() : got[0];
}

TEST(UdpService, CommandActionAndSendsBeforeAndAfterStart) {
    LogCapture log("comm_sender_before_start.log");
    CUdpSender service;
    UdpPeer peer;
    EXPECT_EQ(service.GetCommandAction(), nullptr);
    // None of the four sends goes out, and none of them logs.
    EXPECT_EQ(SendFourWays(service, peer), kAllRefused);

    ASSERT_TRUE(service.Start());
    CUdpCommandAction* action = service.GetCommandAction();
    EXPECT_NE(action, nullptr);
    EXPECT_EQ(service.Send("abc", 3, peer.Address()), 3);
    service.Stop();
    // The action made by the first start outlives the stop, and the same pointer is still handed
    // out, although sends are refused again.
    EXPECT_EQ(service.GetCommandAction(), action);
    EXPECT_EQ(service.Send("abc", 3, peer.Address()), -1);
    service.Stop();  // twice is harmless

    const std::vector<LogRecord> records = log.Close();
    // One record for the whole run, written by the start. It reports port 0 because the socket is
    // not bound until something is sent, and the refused sends before and after add nothing.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "ip: port=0\n");
    EXPECT_EQ(records[0].location,
              commtest::Location("UdpSocket.cpp", "CUdpSocket::CreateUdpService"));
}

TEST(UdpService, FlaggedPackageGoesOutScrambledOnACopyRawBytesAsTheyAre) {
    CUdpSender service;
    ASSERT_TRUE(service.Start());
    UdpPeer peer;

    CBasePackage package;
    package.InitHeader(42, 1, 0, CBasePackage::kFlagScramble);
    const std::string payload(1300, 'p');
    package.Append(payload.data(), static_cast<uint32_t>(payload.size()));
    // Snapshot of the package as built: 11 header bytes plus 1300 of payload make 1311. It must
    // still match after both sends.
    const std::string before((const char*)package.GetBuffer(0), 1311);
    EXPECT_EQ(service.Send(&package, peer.Address()), 1311);
    EXPECT_EQ(service.Send(&package, "127.0.0.1", peer.Port()), 1311);
    EXPECT_EQ(std::string((const char*)package.GetBuffer(0), 1311), before);

    // Raw bytes that begin with the value 0x04 still go out untouched, as scrambling belongs to
    // the package overloads; 1 + 20 bytes make 21.
    const std::string raw = std::string("\x04", 1) + std::string(20, 'r');
    EXPECT_EQ(service.Send(raw.data(), static_cast<uint32_t>(raw.size()), peer.Address()), 21);
    EXPECT_EQ(service.Send(raw.data(), static_cast<uint32_t>(raw.size()), "127.0.0.1", peer.Port()),
              21);

    ASSERT_TRUE(peer.WaitForCount(4));
    const std::vector<Received> got = peer.Datagrams();
    // Equal bytes from both sends show that the first did not scramble the package in place. XOR
    // undoes itself, so a second pass over the same buffer would have sent plain text.
    EXPECT_EQ(got[0].bytes, got[1].bytes);
    EXPECT_EQ(got[0].bytes.substr(0, 11), before.substr(0, 11));
    // The header travels in the clear, the payload does not, and one more XOR brings the text
    // back.
    EXPECT_NE(got[0].bytes.substr(11), payload);
    EXPECT_EQ(PlainPayloadOf(got[0].bytes), payload);
    EXPECT_EQ(got[2].bytes, raw);
    EXPECT_EQ(got[3].bytes, raw);
    service.Stop();
}

TEST(UdpService, ScrambledExchangeWithThePythonPeerThatReadsTheTableFile) {
    const std::map<std::string, int> servers = commtest::FixtureServers();
    ASSERT_TRUE(servers.count("echo_port")) << "the CTest fixture's servers are not running";
    CUdpSender service;
    ASSERT_TRUE(service.Start());
    CUdpCommandAction* action = service.GetCommandAction();
    CCommunicationAddr python;
    python.SetIp("127.0.0.1");
    python.SetPort(static_cast<uint16_t>(servers.at("echo_port")));

    struct Case {
        const char* name;
        bool breakCrc;
        std::string answer;
    };
    // Chosen sizes stay below the 1500 bytes a read accepts: the request is 11 + 1200 = 1211
    // bytes, and the answer with "echo:" in front is 1216.
    const std::string question(1200, 'q');
    const Case kCases[] = {
        {"checksum and scramble agree", false, "echo:" + question},
        {"a wrong checksum is noticed", true, "bad-crc"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CPackagePair* pair = action->CreatePair(PAIR_STATE_NEW, 0, 3);
        CBasePackage* request = pair->GetRequest();
        request->InitHeader(action->NextSequence(), 1, 0, 0);
        request->Append(question.data(), static_cast<uint32_t>(question.size()));
        request->EnableCrc(true);
        // Flips one bit after the checksum has been enabled over the finished payload, so the
        // value is certain to differ from the right one.
        if (c.breakCrc) request->SetCrc(request->GetCrc() ^ 1);
        request->SetPeer(python);
        // With the wait flag the call returns when the exchange is over, which is why the reply
        // can be read right below. The request's peer has to be set before this.
        ASSERT_TRUE(action->Send(pair, UDP_CMD_SEND | UDP_CMD_WAIT));
        CBasePackage* reply = pair->GetReplyPart(0);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(std::string((const char*)reply->GetBuffer(11), reply->GetDataLength(11)),
                  c.answer);
        // The pair is released after its reply has been compared, as the reply pointer comes from
        // the pair.
        action->ReleasePair(pair);
    }
    service.Stop();
}

// The statistics client's threads send on the service's one socket at the
// same time (discovery, the event worker, an immediate event): every
// datagram goes out, though Wine refuses about every second send that meets
// another on a non-blocking socket.
TEST(UdpService, SendsFromSeveralThreadsAtOnceAllGoOut) {
    CUdpSender service;
    ASSERT_TRUE(service.Start());
    UdpPeer peer;
    const int kThreads = 4;
    const int kEach = 200;
    // Start gate: the threads spin until all four are up, so that their sends really overlap
    // instead of running one after another.
    std::atomic<int> ready(0);
    std::atomic<int> refused(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) SwitchToThread();
            for (int i = 0; i < kEach; ++i) {
                // A result other than the full 10 bytes counts as refused. The counter is atomic
                // because four threads share it.
                if (service.Send("0123456789", 10, peer.Address()) != 10) ++refused;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0) << "of " << kThreads * kEach << " sends";
    // Asks for one arrival out of 800 sends, since UDP may drop datagrams on the receiving side;
    // the send results are what the test judges.
    EXPECT_TRUE(peer.WaitForCount(1));
    service.Stop();
}

TEST(UdpService, SendWhileTheSocketIsBeingCreatedLogs) {
    LogCapture log("comm_sender_creating.log");
    CUdpSender service;
    ASSERT_TRUE(service.Start());
    UdpPeer peer;
    CUdpSocket& socket = CommunicationTestAccess::Socket(service);
    // Just the state is forced; the socket underneath stays open. The refusals below therefore
    // come from the state check and not from a failing send.
    CommunicationTestAccess::SetState(socket, SOCKET_STATE_CREATING);
    EXPECT_EQ(SendFourWays(service, peer), kAllRefused);
    // Puts back the state that the start had left, so the stop closes the socket in the usual way.
    CommunicationTestAccess::SetState(socket, SOCKET_STATE_CREATED);
    service.Stop();

    const std::vector<LogRecord> records = log.Close();
    ASSERT_EQ(records.size(), 5u);  // the creation line, then one per send
    // In the order of SendFourWays. The last text, from the package sent by address, has no line
    // end, and the comparison is exact.
    const char* kExpected[] = {"udp service is not created\n", "udp service is not created\n",
                               "udp service is not created\n", "udp service is not created"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[1 + i].message, kExpected[i]);
        EXPECT_EQ(records[1 + i].location, commtest::Location("UdpSender.cpp", "CUdpSender::Send"));
    }
    EXPECT_EQ(peer.Count(), 0u);
}

TEST(UdpService, FullSemaphoreLogsAndThePackageStaysQueued) {
    LogCapture log("comm_sender_semaphore.log");
    PackagePoolCreate();
    {
        CUdpRemoteRepBuffer replies;
        CUdpRemoteReqBuffer requests;
        // Uses up the room in both semaphores, so the release made by the next add is refused. No
        // service runs here, and nothing takes packages off the queues.
        ASSERT_TRUE(ReleaseSemaphore(replies.GetSemaphore().GetHandle(), 65535, NULL));
        ASSERT_TRUE(ReleaseSemaphore(requests.GetSemaphore().GetHandle(), 65535, NULL));
        // The add still reports success and the package stays in the queue; the refused release
        // shows up as a log line alone.
        EXPECT_TRUE(replies.AddRepPackage(PackagePoolAllocRaw()));
        EXPECT_TRUE(requests.AddReqPackage(PackagePoolAllocRaw()));
        EXPECT_EQ(replies.GetCount(), 1u);
        EXPECT_EQ(requests.GetCount(), 1u);
        // Counted while both packages are queued. Clear must hand them to the pool and not destroy
        // them, so the number stays the same.
        const LONG live = CBasePackage::GetLiveCount();
        replies.Clear();
        requests.Clear();
        EXPECT_EQ(replies.GetCount(), 0u);
        EXPECT_EQ(CBasePackage::GetLiveCount(), live);  // kept by the pool
    }
    const std::vector<LogRecord> records = log.Close();
    ASSERT_EQ(records.size(), 2u);
    // Compared byte by byte and written as escapes, so the encoding of this source does not
    // matter. Both queues log the same text.
    const std::string kText = "\xCA\xCD\xB7\xC5\xD0\xC5\xBA\xC5\xCA\xA7\xB0\xDC\n";
    EXPECT_EQ(records[0].message, kText);
    EXPECT_EQ(records[0].location,
              commtest::Location("UdpRemoteRepBuffer.cpp", "CUdpRemoteRepBuffer::AddRepPackage"));
    EXPECT_EQ(records[1].message, kText);
    EXPECT_EQ(records[1].location,
              commtest::Location("UdpRemoteReqBuffer.cpp", "CUdpRemoteReqBuffer::AddReqPackage"));
}

TEST(UdpService, UnmatchedRepliesGoBackToThePoolWithoutALogLine) {
    LogCapture log("comm_sender_unmatched.log");
    CUdpSender service;
    ASSERT_TRUE(service.Start());
    // Baseline taken after the start and before any traffic, so packages the service holds
    // permanently are not mistaken for lost ones.
    const LONG outside = commtest::PackagesOutsidePool(&service);
    UdpPeer peer;
    const Received hello = Hello(service, peer);
    // Empties the pool after the hello, so a kept package seen later must have been returned by
    // the replies sent below.
    PackagePoolClear();
    for (uint32_t sequence = 1000; sequence < 1020; ++sequence) {
        // Command byte 2 would be a request to a classifier; there is none.
        peer.Reply(hello, Datagram(sequence, "\x02request-like"));
    }
    PackagePoolStats stats = {};
    // The three conditions are tested in one poll: the queue can be empty while a package is still
    // being handled, and the baseline can match before the first datagram has arrived.
    EXPECT_TRUE(commtest::WaitUntil([&] {
        PackagePoolGetStats(&stats);
        return stats.kept >= 1 && commtest::PackagesOutsidePool(&service) == outside &&
               service.GetQueuedCount() == 0;
    }));
    service.Stop();
    const std::vector<LogRecord> records = log.Close();
    EXPECT_EQ(records.size(), 1u);  // only the creation line
}

class CountingHandler : public CUdpRequestHandler {
public:
    explicit CountingHandler(int32_t result) : m_result(result) {}
    // The result decides how far a request travels: 0 passes it on to the next handler, 1 ends the
    // round.
    int32_t HandleRequest(CBasePackage* request) override {
        m_commands.push_back(request->GetCommand());
        return m_result;
    }
    std::vector<uint8_t> Commands() const { return m_commands; }

private:
    int32_t m_result;
    std::vector<uint8_t> m_commands;
};

// Receives the command byte, the first byte of the payload. True sends the package to the request
// handlers, false to the matching of replies.
bool IsRequestCommand(uint8_t command) {
    return command == 0x02;
}

TEST(UdpService, ClassifiedRequestsReachTheHandlersInOrderUntilOneTakesThem) {
    CUdpSender service;
    CountingHandler declines(0);
    CountingHandler takes(1);
    CountingHandler never(1);
    // Classifier and handlers are registered before the start, so they are in place when the first
    // package arrives. Handlers are asked in the order they were added.
    service.SetRequestClassifier(IsRequestCommand);
    service.AddRequestHandler(&declines);
    service.AddRequestHandler(&takes);
    service.AddRequestHandler(&never);
    ASSERT_TRUE(service.Start());
    const LONG outside = commtest::PackagesOutsidePool(&service);
    UdpPeer peer;
    const Received hello = Hello(service, peer);
    peer.Reply(hello, Datagram(5, "\x02one"));
    // Command 3 is not a request and no pair waits for its sequence, so it must reach no handler
    // and still go back to the pool.
    peer.Reply(hello, Datagram(6, "\x03reply"));
    peer.Reply(hello, Datagram(7, "\x02two"));
    EXPECT_TRUE(commtest::WaitUntil([&] { return takes.Commands().size() == 2; }));
    EXPECT_TRUE(
        commtest::WaitUntil([&] { return commtest::PackagesOutsidePool(&service) == outside; }));
    // Stopping first means the handlers are no longer called while their lists are compared.
    service.Stop();
    // The declining handler saw both requests before the taking one did, and the third saw none.
    // The 3 is missing from both lists.
    EXPECT_EQ(declines.Commands(), (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(takes.Commands(), (std::vector<uint8_t>{2, 2}));
    EXPECT_TRUE(never.Commands().empty());
}

TEST(UdpService, StopWhileRepliesWaitLeavesThemUnhandledAndPooled) {
    CUdpSender service;
    ASSERT_TRUE(service.Start());
    CUdpCommandAction* action = service.GetCommandAction();
    const LONG outside = commtest::PackagesOutsidePool(&service);
    UdpPeer peer;
    CPackagePair* pair = action->CreatePair(PAIR_STATE_NEW, 0, 3);
    pair->GetRequest()->InitHeader(action->NextSequence(), 1, 0, 0);
    pair->GetRequest()->SetPeer(peer.Address());
    const uint32_t sequence = pair->GetRequest()->GetSequence();
    // Registers and sends without the wait flag, so this thread can go on to play the peer while
    // the pair is pending.
    ASSERT_TRUE(action->Send(pair, UDP_CMD_REGISTER | UDP_CMD_SEND));
    ASSERT_TRUE(peer.WaitForCount(1));
    const Received request = peer.Datagrams()[0];

    // The reply thread stops inside its first match, behind the pending lock,
    // while the pair's own replies queue up behind it.
    COptex& pending = CommunicationTestAccess::PendingLock(*action);
    pending.Enter();
    // Taken off the queue first, this unmatched reply is what the thread holds while it is stuck
    // at the lock. Of the five datagrams sent, the pair's four then remain queued.
    peer.Reply(request, Datagram(sequence + 1000, "unknown"));
    for (uint8_t part = 0; part < 4; ++part) {
        peer.Reply(request, Datagram(sequence, "answer", 0, 4, part));
    }
    CUdpRemoteRepBuffer& replies = CommunicationTestAccess::ReplyQueue(service);
    EXPECT_TRUE(commtest::WaitUntil([&] { return replies.GetCount() == 4; }));
    // The stop needs its own thread: it joins the reply thread, which cannot move until this
    // thread leaves the pending lock.
    std::thread stopper([&] { service.Stop(); });
    // The stop event is set before the join, so it proves the stop has reached the reply queue
    // while the lock is still held.
    EXPECT_EQ(WaitForSingleObject(replies.GetThread().GetStopEvent(), 5000), WAIT_OBJECT_0);
    // The consumers are stopped before their queues are touched: the
    // packages still wait while the stop joins the reply thread.
    EXPECT_EQ(replies.GetCount(), 4u);
    pending.Leave();
    stopper.join();

    // Leaving the lock let the stop finish. The pair got none of its four replies, the queue was
    // emptied into the pool and the pair is no longer registered.
    EXPECT_EQ(pair->GetReplyCount(), 0u);
    EXPECT_EQ(replies.GetCount(), 0u);
    EXPECT_EQ(action->GetPendingCount(), 0u);
    EXPECT_EQ(commtest::PackagesOutsidePool(&service), outside + 1);  // the pair's request
    // The stop does not take the pair away from its creator, so it is released here together with
    // its request.
    action->ReleasePair(pair);
}

TEST(UdpService, StopAfterAFailedWinsockStartClosesNothing) {
    // Replaces the WinSock startup call for all services through a static pointer. The destructor
    // clears it even when the test returns early, and being declared before the service it
    // outlasts it.
    struct Seam {
        Seam() { CUdpSender::s_wsaStartup = &Fail; }
        ~Seam() { CUdpSender::s_wsaStartup = NULL; }
        static int WSAAPI Fail(WORD, LPWSADATA) { return WSASYSNOTREADY; }
    } seam;
    CUdpSender service;
    EXPECT_FALSE(service.Start());
    // The threads run and the action is attached, but nothing can be sent.
    EXPECT_NE(service.GetCommandAction(), nullptr);
    EXPECT_EQ(service.Send("abc", 3, "127.0.0.1", 9), -1);
    // The service remembers that its own startup failed, and its stop must not give back a
    // reference it did not take.
    EXPECT_FALSE(CommunicationTestAccess::Socket(service).IsWinsockStarted());
    service.Stop();
    // Had the stop cleaned WinSock up, the test's own reference would be gone.
    SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(probe, INVALID_SOCKET);
    closesocket(probe);
}

// The references WinSock holds for the process, counted by giving them
// back and taking them again; only while no socket is open.
int WinsockReferences() {
    // WSACleanup succeeds once per reference held and then fails. With two references the third
    // call fails, the count is 2, and two startups restore them.
    int count = 0;
    while (WSACleanup() == 0) ++count;
    WSADATA data;
    for (int i = 0; i < count; ++i) WSAStartup(MAKEWORD(2, 2), &data);
    return count;
}

TEST(UdpService, StopGivesBackTheWinsockReferenceOfItsStartOnce) {
    const int before = WinsockReferences();
    ASSERT_GE(before, 1);  // the test program's own
    {
        CUdpSender service;
        ASSERT_TRUE(service.Start());
        {
            // The peer lives in its own block so that its socket is closed before the references
            // are counted, as the last cleanup would close it.
            UdpPeer peer;
            Hello(service, peer);
        }
        service.Stop();
        EXPECT_EQ(WinsockReferences(), before);
        // A second stop must not give back another reference, which would be the test program's
        // own and leave the count one below the start value.
        service.Stop();
        EXPECT_EQ(WinsockReferences(), before);
    }
    EXPECT_EQ(WinsockReferences(), before);
}

TEST(UdpService, DestroyingAServiceItsOwnerDidNotStopStopsIt) {
    UdpPeer peer;
    // Taken with the peer already open, so its socket counts on both sides and the difference
    // comes from the service alone.
    testutil::ProcessCensus census;
    {
        CUdpSender service;
        ASSERT_TRUE(service.Start());
        Hello(service, peer);
    }
    EXPECT_TRUE(census.Returned());
}

TEST(UdpService, RestartReusesThePoolAndOpensANewSocket) {
    CUdpSender service;
    UdpPeer peer;
    testutil::ProcessCensus census;
    std::vector<uint16_t> ports;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(service.Start());
        // Port 0 in both rounds: a restarted service has a fresh, unbound socket, and the send
        // below is what gives it a port.
        EXPECT_EQ(CommunicationTestAccess::Socket(service).GetLocalPort(), 0);
        ASSERT_EQ(service.Send("x", 1, peer.Address()), 1);
        ASSERT_TRUE(peer.WaitForCount(round + 1));
        // The peer keeps the datagrams of earlier rounds, so round 0 reads entry 0 and round 1
        // waits for two and reads entry 1.
        ports.push_back(peer.Datagrams()[round].port);
        EXPECT_EQ(CommunicationTestAccess::Socket(service).GetLocalPort(), ports.back());
        service.Stop();
        // The pool survives the stop and is there for the next start, while the socket is closed
        // and opened anew.
        EXPECT_TRUE(PackagePoolExists());
        EXPECT_EQ(CommunicationTestAccess::Socket(service).GetState(), SOCKET_STATE_CLOSED);
    }
    EXPECT_NE(ports[0], ports[1]);
    EXPECT_TRUE(census.Returned());
}

}  // namespace
