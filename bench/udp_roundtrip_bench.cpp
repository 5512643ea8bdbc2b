// Request/reply round trips per second through CUdpCommandAction::Send
// against an echo peer on loopback, against a plain sendto/recvfrom echo of
// the same datagrams in the same run; and the packages the pool had to
// allocate from the heap once warmed up.
//
//   udp_roundtrip_bench [round trips per run] [runs]

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "communication/CommandAction.h"
#include "communication/PackagePool.h"
#include "communication/UdpSender.h"

namespace {

// A statistics request's size: the header and a 20-byte message.
const unsigned char kMessage[20] = {2,    0,    68,   1,    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                                    0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0};

// Seconds from the performance counter. The origin is arbitrary, so only the difference of two
// calls means anything.
double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

SOCKET LoopbackSocket(uint16_t* port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("127.0.0.1");
    // The port is still zero from the initializer, so the system picks a free one here;
    // getsockname below is what reveals it.
    bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    int length = sizeof(local);
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    if (port != NULL) *port = ntohs(local.sin_port);
    // A blocking receive gives up after 1000 ms. EchoPeer needs this to notice its stop flag, and
    // PlainClient to count a lost echo as a failure instead of hanging.
    DWORD timeout = 1000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
    return s;
}

// Sends every datagram back to where it came from, unchanged: a reply with
// the request's sequence.
class EchoPeer {
public:
    // The thread starts in the body, after the socket and the stop flag are initialized, because
    // its loop uses both at once.
    EchoPeer() : m_socket(LoopbackSocket(&m_port)), m_stop(false) {
        m_thread = std::thread([this] {
            char buffer[1500];
            while (!m_stop) {
                sockaddr_in from = {};
                int fromLength = sizeof(from);
                const int got = recvfrom(m_socket, buffer, sizeof(buffer), 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
                // A timed-out receive returns a negative value; nothing is sent back and the loop
                // looks at the stop flag again.
                if (got > 0) {
                    sendto(m_socket, buffer, got, 0, reinterpret_cast<sockaddr*>(&from),
                           fromLength);
                }
            }
        });
    }
    // The join can take up to the receive timeout of 1 s, since the thread sees the flag only
    // between receives. The socket is closed after the thread that uses it has ended.
    ~EchoPeer() {
        m_stop = true;
        m_thread.join();
        closesocket(m_socket);
    }
    uint16_t Port() const { return m_port; }

private:
    // Must stay declared before m_socket: the initializer of m_socket writes the port into it.
    uint16_t m_port;
    SOCKET m_socket;
    std::atomic<bool> m_stop;
    std::thread m_thread;
};

// A plain client: sendto, then a blocking recvfrom of the echo.
class PlainClient {
public:
    explicit PlainClient(uint16_t peerPort) : m_socket(LoopbackSocket(NULL)), m_sequence(0) {
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = inet_addr("127.0.0.1");
        m_to.sin_port = htons(peerPort);
        memset(m_datagram, 0, sizeof(m_datagram));
        m_datagram[5] = 1;
        memcpy(m_datagram + CBasePackage::kHeaderSize, kMessage, sizeof(kMessage));
    }
    ~PlainClient() { closesocket(m_socket); }

    // One exchange at a time: the echo is awaited before the next send. A timeout, an error or a
    // reply of another length makes it false; the content is not compared.
    bool RoundTrip() {
        ++m_sequence;
        // Copied bytewise because offset 1 is not aligned for a 32-bit value.
        memcpy(m_datagram + 1, &m_sequence, 4);
        sendto(m_socket, reinterpret_cast<const char*>(m_datagram), sizeof(m_datagram), 0,
               reinterpret_cast<const sockaddr*>(&m_to), sizeof(m_to));
        char reply[1500];
        return recv(m_socket, reply, sizeof(reply), 0) == static_cast<int>(sizeof(m_datagram));
    }

private:
    SOCKET m_socket;
    sockaddr_in m_to = {};
    uint32_t m_sequence;
    unsigned char m_datagram[CBasePackage::kHeaderSize + sizeof(kMessage)];
};

// The counterpart of PlainClient::RoundTrip through the service: the same 20-byte message behind a
// header, with a new sequence each time. False means no pair, a failed send, or a reply that is
// not exactly one part of the message's length.
bool OneRequest(CUdpCommandAction* action, const CCommunicationAddr& peer) {
    CPackagePair* pair = action->CreatePair(PAIR_STATE_NEW, 0, 3);
    if (pair == NULL) return false;
    CBasePackage* request = pair->GetRequest();
    request->InitHeader(action->NextSequence(), 1, 0, 0);
    memcpy(request->GetBuffer(CBasePackage::kHeaderSize), kMessage, sizeof(kMessage));
    request->Reserve(sizeof(kMessage), false);
    request->SetPeer(peer);
    // The order matters: the reply parts are looked at only once Send has succeeded.
    const bool ok = action->Send(pair, UDP_CMD_SEND | UDP_CMD_WAIT) &&
                    pair->GetReplyPartCount() == 1 &&
                    pair->GetReplyPart(0)->GetDataLength(CBasePackage::kHeaderSize) ==
                        static_cast<int32_t>(sizeof(kMessage));
    // Released on success and failure alike, and only after the checks above have read the reply
    // from the pair.
    action->ReleasePair(pair);
    return ok;
}

// Seconds for count round trips of one kind.
template <class RoundTrip>
double Time(int count, int* failures, RoundTrip roundTrip) {
    const double start = Now();
    for (int i = 0; i < count; ++i) {
        // Failures add to the caller's total, and a failed trip's time stays in the result, so a
        // single plain timeout adds about a second.
        if (!roundTrip()) ++*failures;
    }
    return Now() - start;
}

using benchutil::Median;

}  // namespace

int main(int argc, char** argv) {
    // A missing argument gives the default; a small or non-numeric one is raised to the minimum,
    // so "abc" runs 100 round trips.
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 2000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;

    // Comes before EchoPeer and PlainClient, whose constructors open sockets.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    EchoPeer echo;
    CCommunicationAddr peer;
    peer.SetIp("127.0.0.1");
    peer.SetPort(echo.Port());

    CUdpSender service;
    if (!service.Start()) {
        std::printf("the UDP service did not start\n");
        return 1;
    }
    CUdpCommandAction* action = service.GetCommandAction();

    PlainClient plainClient(echo.Port());
    auto plainTrip = [&] { return plainClient.RoundTrip(); };
    auto serviceTrip = [&] { return OneRequest(action, peer); };

    // Shared by the warm-up and the measured runs, so a trip lost while warming up also changes
    // the exit code.
    int failures = 0;
    Time(200, &failures, plainTrip);
    Time(200, &failures, serviceTrip);
    // Taken after the warm-up, so that subtracting it at the end leaves out the packages allocated
    // until now.
    PackagePoolStats warm = {};
    PackagePoolGetStats(&warm);

    // The two kinds alternate in blocks of 100, so a change of machine speed
    // during a run weighs on both alike.
    const int kBlock = 100;
    std::vector<double> plain, paired, ratios;
    for (int run = 0; run < runs; ++run) {
        double plainSeconds = 0;
        double serviceSeconds = 0;
        for (int done = 0; done < count; done += kBlock) {
            plainSeconds += Time(kBlock, &failures, plainTrip);
            serviceSeconds += Time(kBlock, &failures, serviceTrip);
        }
        // The loop runs whole blocks, so the rate must use the rounded-up number: a count of 250
        // makes 3 blocks, 300 trips.
        const int trips = (count + kBlock - 1) / kBlock * kBlock;
        plain.push_back(trips / plainSeconds);
        paired.push_back(trips / serviceSeconds);
        // Both rates come from the same run: 12000/s against 20000/s gives 0.6. The median is
        // later taken over these ratios, not computed from the two median rates.
        ratios.push_back(paired.back() / plain.back());
        std::printf("run %d: plain %.0f/s, CUdpCommandAction::Send %.0f/s, ratio %.3f\n", run + 1,
                    plain.back(), paired.back(), ratios.back());
    }
    PackagePoolStats end = {};
    PackagePoolGetStats(&end);

    std::printf("round trips per run: %d, runs: %d, failed round trips: %d\n", count, runs,
                failures);
    std::printf("median plain sendto/recvfrom echo: %.0f round trips/s\n", Median(plain));
    std::printf("median CUdpCommandAction::Send:    %.0f round trips/s\n", Median(paired));
    std::printf("median ratio Send/plain: %.3f (target at least 0.5)\n", Median(ratios));
    std::printf("packages allocated from the heap after warm-up: %ld\n",
                static_cast<long>(end.heapAllocated - warm.heapAllocated));

    service.Stop();
    WSACleanup();
    // Only failed round trips give 2; missing the ratio target does not affect the exit code.
    // Setup errors returned 1 earlier.
    return failures == 0 ? 0 : 2;
}
