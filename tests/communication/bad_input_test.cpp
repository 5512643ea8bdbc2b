/*
 * Floods a UDP service with malformed datagrams while three threads keep requests waiting, then
 * checks that a normal exchange still works and that no package is lost. The requesters publish
 * their sequence numbers in a shared Sequences object, and the main thread draws from it, so that
 * the flood hits waiting requests, finished ones and unknown ones. The order at the end matters:
 * the requesters are joined first, then the normal exchange runs, the queues drain, the service
 * stops, and only then are the packages counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"
#include "communication/UdpSender.h"

using commtest::Datagram;
using commtest::Received;
using commtest::SequenceOf;
using commtest::UdpPeer;

namespace {

// RandomDatagram puts this same value in the first payload byte of some datagrams, so that part of
// the flood reaches the request handler.
bool IsRequest(uint8_t command) {
    return command == 0x02;
}

// Returns 1 for odd sequences and 0 for even ones, so the flood exercises both results of a
// handler.
class CoinHandler : public CUdpRequestHandler {
public:
    int32_t HandleRequest(CBasePackage* request) override {
        ++m_seen;
        return (request->GetSequence() & 1) ? 1 : 0;
    }
    std::atomic<int> m_seen{0};
};

// The sequences of the requests waiting right now, and of some released ones.
class Sequences {
public:
    void Pending(uint32_t sequence) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(sequence);
    }
    // Moves a sequence from the waiting list to the finished one under a single lock, so Pick sees
    // it in just one of them.
    void Released(uint32_t sequence) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i] == sequence) {
                m_pending.erase(m_pending.begin() + static_cast<long>(i));
                break;
            }
        }
        m_released.push_back(sequence);
    }
    // About half the picks are waiting sequences, a fifth finished ones and the rest random. An
    // empty list falls through to the next choice: a roll of 3 with nothing pending takes a
    // released sequence, or a random number if there is none either.
    uint32_t Pick(std::mt19937& random) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const unsigned roll = random() % 10;
        if (roll < 5 && !m_pending.empty()) return m_pending[random() % m_pending.size()];
        if (roll < 7 && !m_released.empty()) return m_released[random() % m_released.size()];
        return random();
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_pending;
    std::vector<uint32_t> m_released;
};

// About three in ten are shorter than the 11-byte header, half are 11 to 100 bytes long, and the
// rest run from 0 to 1600.
std::string RandomDatagram(std::mt19937& random, uint32_t sequence) {
    const unsigned kind = random() % 10;
    size_t length;
    if (kind < 3) {
        length = random() % 11;  // no whole header, down to empty
    } else if (kind < 8) {
        length = 11 + random() % 90;
    } else {
        length = random() % 1601;  // some past 1500
    }
    // The last length range can also fall below 11, so this tests the length and not the kind.
    if (length < 11) {
        std::string bytes(length, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        return bytes;
    }
    std::string payload(length - 11, '\0');
    for (char& b : payload) b = static_cast<char>(random());
    if (!payload.empty() && random() % 4 == 0) payload[0] = 0x02;  // looks like a request
    const uint8_t flags = static_cast<uint8_t>(random());
    // Three in four use a part count and index from 0 to 3, which often look plausible but can
    // also clash, such as index 3 of 2 parts. The others take any byte value.
    const bool smallParts = random() % 4 != 0;
    const uint8_t count = static_cast<uint8_t>(smallParts ? random() % 4 : random());
    const uint8_t index = static_cast<uint8_t>(smallParts ? random() % 4 : random());
    uint32_t crc = 0;
    // Zero, matching and random checksums come up equally often, so that some datagrams get past a
    // checksum test and meet the later ones.
    switch (random() % 3) {
        case 0: crc = 0; break;
        case 1: crc = CalcPackageCrc(payload.data(), static_cast<int32_t>(payload.size())); break;
        default: crc = random(); break;
    }
    return Datagram(sequence, payload, flags, count, index, crc);
}

TEST(BadInput, MalformedFloodLeavesTheServicePairingAndLosesNoPackage) {
    // The seed changes with each run and is shown on failure; it repeats the generator's numbers,
    // but not the timing of the threads.
    const unsigned seed = GetTickCount();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    PackagePoolCreate();
    // Emptying the pool before the count below keeps packages of earlier tests out of the
    // baseline, since the stop empties the pool too.
    PackagePoolClear();
    const LONG liveBefore = CBasePackage::GetLiveCount();

    CUdpSender service;
    CoinHandler handler;
    service.SetRequestClassifier(IsRequest);
    service.AddRequestHandler(&handler);
    ASSERT_TRUE(service.Start());
    CUdpCommandAction* action = service.GetCommandAction();

    // Only "normal" is answered. The "busy" requests get no reply from this handler, so what
    // completes them comes from the flood.
    UdpPeer peer([](UdpPeer& self, const Received& request) {
        if (request.bytes.substr(11) == "normal") {
            self.Reply(request, Datagram(SequenceOf(request.bytes), "normal-reply"));
        }
    });
    // Sends about a fifth of the flood from an address that no request was sent to.
    UdpPeer stranger;

    // Requesters keep pairs pending, on both sides of completion, while the
    // flood runs.
    Sequences sequences;
    std::atomic<bool> stop(false);
    std::atomic<int> requests(0);
    std::atomic<int> completed(0);
    std::vector<std::thread> requesters;
    for (int t = 0; t < 3; ++t) {
        requesters.emplace_back([&, t] {
            while (!stop) {
                CPackagePair* pair = action->CreatePair(PAIR_STATE_NEW, t % 2, 1);
                CBasePackage* request = pair->GetRequest();
                request->InitHeader(action->NextSequence(), 1, 0, 0);
                request->Append("busy", 4);
                request->SetPeer(peer.Address());
                const uint32_t sequence = request->GetSequence();
                // Published before Send, because Send waits and the flood has to know the sequence
                // during that wait.
                sequences.Pending(sequence);
                if (action->Send(pair, UDP_CMD_SEND | UDP_CMD_WAIT)) ++completed;
                // Whatever the pair stored is readable, in bounds.
                for (int i = 0; i < pair->GetReplyPartCount(); ++i) {
                    CBasePackage* part = pair->GetReplyPart(i);
                    // A counted part may still be null. The bound matters because the flood also
                    // sends datagrams of more than 1500 bytes.
                    if (part != NULL) {
                        EXPECT_LE(part->GetDataLength(0), 1500);
                    }
                }
                // Listed as released just before the pair goes, so late datagrams can arrive right
                // around its release.
                sequences.Released(sequence);
                action->ReleasePair(pair);
                ++requests;
            }
        });
    }
    // The flood needs the address the service sends from, which the first request to arrive shows.
    ASSERT_TRUE(peer.WaitForCount(1));
    const Received service_address = peer.Datagrams()[0];

    const int kDatagrams = 8000;
    for (int i = 0; i < kDatagrams; ++i) {
        const std::string datagram = RandomDatagram(random, sequences.Pick(random));
        UdpPeer& from = random() % 5 == 0 ? stranger : peer;
        from.Reply(service_address, datagram);
        // A pause after every 40 datagrams, 200 in all, gives the receiving side time to keep up,
        // as UDP drops what its buffer cannot hold.
        if (i % 40 == 39) Sleep(1);
    }
    stop = true;
    // After the joins no other thread creates pairs, so the pending count checked below must be
    // zero.
    for (std::thread& requester : requesters) requester.join();
    EXPECT_GT(requests.load(), 0);

    // The socket is still up, and a normal exchange still pairs.
    EXPECT_EQ(CommunicationTestAccess::Socket(service).GetState(), SOCKET_STATE_CREATED);
    CPackagePair* pair = action->CreatePair(PAIR_STATE_NEW, 0, 3);
    pair->GetRequest()->InitHeader(action->NextSequence(), 1, 0, 0);
    pair->GetRequest()->Append("normal", 6);
    pair->GetRequest()->SetPeer(peer.Address());
    ASSERT_TRUE(action->Send(pair, UDP_CMD_SEND | UDP_CMD_WAIT));
    ASSERT_EQ(pair->GetReplyCount(), 1u);
    CBasePackage* reply = pair->GetReplyPart(0);
    // Offset 11 skips the header in both calls, which leaves the payload alone.
    EXPECT_EQ(std::string((const char*)reply->GetBuffer(11), reply->GetDataLength(11)),
              "normal-reply");
    action->ReleasePair(pair);
    EXPECT_EQ(action->GetPendingCount(), 0u);

    // Every package is in the pool or a queue, and the stop empties both.
    EXPECT_TRUE(commtest::WaitUntil([&] {
        return service.GetQueuedCount() == 0 && commtest::PackagesOutsidePool(&service) == 0;
    }));
    service.Stop();
    // Compared only after the stop, as packages kept in the pool still count as live until then.
    EXPECT_EQ(CBasePackage::GetLiveCount(), liveBefore);
    PackagePoolStats stats = {};
    PackagePoolGetStats(&stats);
    EXPECT_EQ(stats.kept, 0);
    PackagePoolStats end = {};
    PackagePoolGetStats(&end);
    std::printf(
        "seed %u: %d malformed datagrams, %d requests pending meanwhile (%d completed by them), "
        "%d taken as requests; %ld packages built in all, none left over\n",
        seed, kDatagrams, requests.load(), completed.load(), handler.m_seen.load(),
        static_cast<long>(end.heapAllocated));
}

}  // namespace
