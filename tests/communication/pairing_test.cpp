#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "communication/CommandAction.h"
#include "communication/PackagePool.h"
#include "communication/UdpSender.h"
#include "process_census.h"

using commtest::Datagram;
using commtest::Received;
using commtest::SequenceOf;
using commtest::UdpPeer;

namespace {

// Releases its pair when it goes, also when an assertion ends a test early,
// so that the package check afterwards reports only the first failure.
struct PairRelease {
    CUdpCommandAction* action;
    void operator()(CPackagePair* pair) const {
        action->Send(pair, UDP_CMD_UNREGISTER);
        action->ReleasePair(pair);
    }
};
typedef std::unique_ptr<CPackagePair, PairRelease> Pair;

class PairingTest : public ::testing::Test {
protected:
    void SetUp() override {
        census_.reset(new testutil::ProcessCensus);
        ASSERT_TRUE(service_.Start());
        action_ = service_.GetCommandAction();
        ASSERT_NE(action_, nullptr);
        outside_ = commtest::PackagesOutsidePool(&service_);
    }
    void TearDown() override {
        // Every package is back in the pool once the pairs are released.
        EXPECT_TRUE(commtest::WaitUntil(
            [&] { return commtest::PackagesOutsidePool(&service_) == outside_; }, 3000));
        if (action_ != nullptr) {
            EXPECT_EQ(action_->GetPendingCount(), 0u);
        }
        service_.Stop();
        EXPECT_TRUE(census_->Returned());
    }

    Pair NewRequest(const CCommunicationAddr& peer, const std::string& payload,
                    uint8_t retryLimit = 0, uint32_t timeoutSeconds = 1) {
        Pair pair(action_->CreatePair(PAIR_STATE_NEW, retryLimit, timeoutSeconds),
                  PairRelease{action_});
        EXPECT_NE(pair, nullptr);
        CBasePackage* request = pair->GetRequest();
        request->InitHeader(action_->NextSequence(), 1, 0, 0);
        memcpy(request->GetBuffer(11), payload.data(), payload.size());
        request->Reserve(static_cast<uint32_t>(payload.size()), false);
        request->SetPeer(peer);
        return pair;
    }

    // A part stored into a pair, read under the lock its writer holds.
    bool Stored(CPackagePair* pair, uint8_t index) {
        COptexGuard guard(CommunicationTestAccess::PendingLock(*action_));
        return pair->HasPart(index);
    }

    // The reply for a pair as the peer would send it, delivered to the
    // action directly.
    CBasePackage* Reply(CPackagePair* pair, const CCommunicationAddr& from, uint8_t partCount,
                        uint8_t partIndex) {
        CBasePackage* reply =
            PackagePoolAlloc(pair->GetRequest()->GetSequence(), partCount, partIndex, 0);
        reply->SetPeer(from);
        return reply;
    }

    static std::string Payload(CBasePackage* part) {
        return std::string(reinterpret_cast<const char*>(part->GetBuffer(11)),
                           static_cast<size_t>(part->GetDataLength(11)));
    }

    std::unique_ptr<testutil::ProcessCensus> census_;
    CUdpSender service_;
    CUdpCommandAction* action_ = nullptr;
    LONG outside_ = 0;
};

TEST_F(PairingTest, RepliesInOnePartOrSeveral) {
    struct Part {
        uint8_t index;
        uint8_t count;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        bool complete;
        std::vector<uint8_t> stored;  // part indexes in arrival order
        uint8_t partCount;
    };
    const Case kCases[] = {
        {"one part", {{0, 1}}, true, {0}, 1},
        {"part count 0 means one", {{0, 0}}, true, {0}, 1},
        {"part 1 of 2 before part 0", {{1, 2}, {0, 2}}, true, {1, 0}, 2},
        {"a duplicate part is refused", {{0, 2}, {0, 2}, {1, 2}}, true, {0, 1}, 2},
        {"a lone part 3 never completes", {{3, 1}}, false, {3}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UdpPeer peer([&](UdpPeer& self, const Received& request) {
            for (const Part& part : c.parts) {
                const std::string payload = "part" + std::to_string(part.index);
                self.Reply(request,
                           Datagram(SequenceOf(request.bytes), payload, 0, part.count, part.index));
            }
        });
        Pair pair = NewRequest(peer.Address(), "question");
        EXPECT_EQ(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT), c.complete);
        EXPECT_EQ(pair->GetState(), c.complete ? PAIR_STATE_COMPLETE : PAIR_STATE_TIMEOUT);
        EXPECT_EQ(action_->GetPendingCount(), 0u);
        ASSERT_EQ(pair->GetReplyCount(), c.stored.size());
        for (size_t i = 0; i < c.stored.size(); ++i) {
            CBasePackage* part = pair->GetReplyPart(static_cast<int32_t>(i));
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->GetPartIndex(), c.stored[i]);
            EXPECT_EQ(Payload(part), "part" + std::to_string(c.stored[i]));
            EXPECT_STREQ(part->GetPeer().GetIp(), "127.0.0.1");
            EXPECT_EQ(part->GetPeer().GetPort(), peer.Port());
        }
        EXPECT_EQ(pair->GetReplyPartCount(), c.partCount);
        EXPECT_EQ(pair->GetReplyPart(static_cast<int32_t>(c.stored.size())), nullptr);
        EXPECT_EQ(pair->GetReplyPart(-1), nullptr);
        // By part index, whatever the arrival order.
        for (uint8_t index = 0; index < 5; ++index) {
            CBasePackage* part = pair->FindReplyPart(index);
            if (std::find(c.stored.begin(), c.stored.end(), index) == c.stored.end()) {
                EXPECT_EQ(part, nullptr) << "part " << int(index);
            } else {
                ASSERT_NE(part, nullptr) << "part " << int(index);
                EXPECT_EQ(Payload(part), "part" + std::to_string(index));
            }
        }
        // The peer records a request once it has answered it.
        ASSERT_TRUE(peer.WaitForCount(1));
        EXPECT_EQ(peer.Count(), 1u);
        EXPECT_EQ(peer.Datagrams()[0].bytes.substr(11), "question");
    }
}

TEST_F(PairingTest, EveryStoredPartRestartsTheTimeOut) {
    // Four parts a second apart: each comes well within the two-second
    // time-out of the one before, and the last well after two seconds from
    // the start.
    const DWORD kGapMs = 1000;
    UdpPeer peer([&](UdpPeer& self, const Received& request) {
        for (uint8_t part = 0; part < 4; ++part) {
            if (part != 0) Sleep(kGapMs);  // the spacing under test, not a wait
            self.Reply(request, Datagram(SequenceOf(request.bytes), "slow", 0, 4, part));
        }
    });
    Pair pair = NewRequest(peer.Address(), "patience", 0, 2);
    const DWORD start = GetTickCount();
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    EXPECT_GE(GetTickCount() - start, 3 * kGapMs - 100);
    EXPECT_EQ(pair->GetReplyCount(), 4u);
    EXPECT_EQ(pair->GetState(), PAIR_STATE_COMPLETE);
}

TEST_F(PairingTest, ACompletePairRefusesFurtherParts) {
    UdpPeer peer;
    Pair pair = NewRequest(peer.Address(), "done");
    ASSERT_TRUE(action_->Send(pair.get(), UDP_CMD_REGISTER));
    EXPECT_TRUE(action_->OnReply(Reply(pair.get(), peer.Address(), 1, 0)));
    ASSERT_EQ(pair->Wait(NULL, &CommunicationTestAccess::PendingLock(*action_)),
              PAIR_STATE_COMPLETE);
    // Still registered, and the part index is new, but the pair is complete.
    CBasePackage* late = Reply(pair.get(), peer.Address(), 2, 1);
    const bool taken = action_->OnReply(late);
    EXPECT_FALSE(taken);
    if (!taken) PackagePoolFree(late);  // a taken one belongs to the pair
    EXPECT_EQ(pair->GetReplyCount(), 1u);
    EXPECT_EQ(pair->GetExpectedParts(), 1);
}

TEST_F(PairingTest, PairEventsComeBackClearAndAreNeverShared) {
    UdpPeer peer;
    const CCommunicationAddr from = peer.Address();
    // Ways a pair can end with its event in any state; each is released and
    // its event taken by the next pair.
    struct Case {
        const char* name;
        std::function<void(CPackagePair*)> end;
    };
    const Case kCases[] = {
        {"completed by its wait",
         [&](CPackagePair* pair) {
             EXPECT_TRUE(action_->OnReply(Reply(pair, from, 1, 0)));
             EXPECT_EQ(pair->Wait(NULL, &CommunicationTestAccess::PendingLock(*action_)),
                       PAIR_STATE_COMPLETE);
         }},
        {"two parts stored, never waited for",
         [&](CPackagePair* pair) {
             EXPECT_TRUE(action_->OnReply(Reply(pair, from, 2, 0)));
             EXPECT_TRUE(action_->OnReply(Reply(pair, from, 2, 1)));
         }},
        {"timed out, then a part stored",
         [&](CPackagePair* pair) {
             pair->SetTimeout(10);
             EXPECT_EQ(pair->Wait(NULL), PAIR_STATE_TIMEOUT);
             EXPECT_TRUE(action_->OnReply(Reply(pair, from, 1, 0)));
         }},
        {"completed, then checked again",
         [&](CPackagePair* pair) {
             EXPECT_TRUE(action_->OnReply(Reply(pair, from, 1, 0)));
             pair->CheckComplete();
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Pair ended = NewRequest(from, "x");
        ASSERT_TRUE(action_->Send(ended.get(), UDP_CMD_REGISTER));
        c.end(ended.get());
        ended.reset();
        Pair first = NewRequest(from, "y");
        Pair second = NewRequest(from, "z");
        ASSERT_NE(first->GetEvent(), nullptr);
        EXPECT_NE(first->GetEvent(), second->GetEvent());
        EXPECT_EQ(WaitForSingleObject(first->GetEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(WaitForSingleObject(second->GetEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
}

// The address datagrams from the peer arrive from. Under Wine a socket bound
// to 127.0.0.2 still sends from 127.0.0.1, so there "another address" is
// another port as well; the direct case below covers the address itself.
CCommunicationAddr SeenFrom(UdpPeer& from) {
    UdpPeer probe;
    from.SendTo("?", "127.0.0.1", probe.Port());
    CCommunicationAddr seen;
    if (probe.WaitForCount(1)) {
        seen.SetIp(probe.Datagrams()[0].ip.c_str());
        seen.SetPort(probe.Datagrams()[0].port);
    }
    return seen;
}

TEST_F(PairingTest, ReplyFromAnotherSenderIsRefusedAndTheWaitGoesOn) {
    struct Case {
        const char* name;
        const char* otherIp;
    };
    const Case kCases[] = {{"another port", "127.0.0.1"}, {"another address", "127.0.0.2"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        UdpPeer other(UdpPeer::Handler(), c.otherIp);
        // A pair that does take replies from the other sender: one sent to it
        // after the impostor's reply is handled after it, by the one reply
        // thread, so once it is stored the impostor has been refused.
        Pair marker = NewRequest(SeenFrom(other), "marker");
        ASSERT_TRUE(action_->Send(marker.get(), UDP_CMD_REGISTER));
        const uint32_t markerSequence = marker->GetRequest()->GetSequence();
        Pair pair = NewRequest(CCommunicationAddr(), "q", 0, 3);
        UdpPeer peer([&](UdpPeer& self, const Received& request) {
            const uint32_t sequence = SequenceOf(request.bytes);
            other.Reply(request, Datagram(sequence, "impostor"));
            other.Reply(request, Datagram(markerSequence, "marker"));
            EXPECT_TRUE(commtest::WaitUntil([&] { return Stored(marker.get(), 0); }));
            EXPECT_EQ(pair->GetReplyCount(), 0u);
            self.Reply(request, Datagram(sequence, "genuine"));
        });
        pair->GetRequest()->SetPeer(peer.Address());
        EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
        ASSERT_EQ(pair->GetReplyCount(), 1u);
        EXPECT_EQ(Payload(pair->GetReplyPart(0)), "genuine");
    }

    // The peer's port from another address.
    UdpPeer peer;
    Pair pair = NewRequest(peer.Address(), "q");
    ASSERT_TRUE(action_->Send(pair.get(), UDP_CMD_REGISTER));
    CCommunicationAddr elsewhere = peer.Address();
    elsewhere.SetIp("127.0.0.2");
    CBasePackage* impostor = Reply(pair.get(), elsewhere, 1, 0);
    const bool taken = action_->OnReply(impostor);
    EXPECT_FALSE(taken);
    if (!taken) PackagePoolFree(impostor);
    EXPECT_EQ(pair->GetReplyCount(), 0u);
    EXPECT_TRUE(action_->OnReply(Reply(pair.get(), peer.Address(), 1, 0)));
}

TEST_F(PairingTest, NoReplyTimesOutWithThePairUnregistered) {
    UdpPeer peer;
    Pair pair = NewRequest(peer.Address(), "silence");
    const DWORD start = GetTickCount();
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 900u);
    EXPECT_LT(elapsed, 2900u);
    EXPECT_EQ(pair->GetState(), PAIR_STATE_TIMEOUT);
    EXPECT_EQ(action_->GetPendingCount(), 0u);
    ASSERT_TRUE(peer.WaitForCount(1));
    EXPECT_EQ(peer.Count(), 1u);
}

TEST_F(PairingTest, LateReplyFindsNoPairAndGoesBackToThePool) {
    HANDLE late = CreateEventW(NULL, TRUE, FALSE, NULL);
    UdpPeer peer([&](UdpPeer& self, const Received& request) {
        // Answers once the request has timed out and its pair is gone.
        EXPECT_EQ(WaitForSingleObject(late, 10000), WAIT_OBJECT_0);
        self.Reply(request, Datagram(SequenceOf(request.bytes), "too late"));
    });
    Pair pair = NewRequest(peer.Address(), "hurry");
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    pair.reset();
    // With the pool emptied, the late reply is a package of its own; it must
    // end up kept there.
    PackagePoolClear();
    SetEvent(late);
    PackagePoolStats stats = {};
    EXPECT_TRUE(commtest::WaitUntil([&] {
        PackagePoolGetStats(&stats);
        return stats.kept == 1;
    }));
    ASSERT_TRUE(peer.WaitForCount(1));
    CloseHandle(late);
}

TEST_F(PairingTest, RetriesResendTheSameRequestAndWaitTwoSecondsEach) {
    UdpPeer peer;
    Pair pair = NewRequest(peer.Address(), "again", 2, 1);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 4800u);  // 1000 + 2000 + 2000
    EXPECT_LT(elapsed, 8000u);
    EXPECT_EQ(pair->GetTimeout(), 2000u);
    ASSERT_TRUE(peer.WaitForCount(3));
    const std::vector<Received> sent = peer.Datagrams();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].bytes, sent[0].bytes);
    EXPECT_EQ(sent[2].bytes, sent[0].bytes);
    EXPECT_EQ(sent[0].bytes.substr(11), "again");
}

TEST_F(PairingTest, RetryDropsPartsOfTheTimedOutRoundAndCanSucceed) {
    std::atomic<int> requests(0);
    UdpPeer peer([&](UdpPeer& self, const Received& request) {
        const uint32_t sequence = SequenceOf(request.bytes);
        // The first round gets half an answer, the second the whole.
        if (++requests == 1) {
            self.Reply(request, Datagram(sequence, "first-half", 0, 2, 0));
        } else {
            self.Reply(request, Datagram(sequence, "second-1", 0, 2, 1));
            self.Reply(request, Datagram(sequence, "second-0", 0, 2, 0));
        }
    });
    Pair pair = NewRequest(peer.Address(), "r", 1, 1);
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    EXPECT_EQ(requests.load(), 2);
    ASSERT_EQ(pair->GetReplyCount(), 2u);
    EXPECT_EQ(Payload(pair->GetReplyPart(0)), "second-1");
    EXPECT_EQ(Payload(pair->GetReplyPart(1)), "second-0");
    EXPECT_EQ(Payload(pair->GetRequest()), "r");
}

TEST_F(PairingTest, StopEventEndsEveryWaitAtOnce) {
    UdpPeer peer;
    Pair pair = NewRequest(peer.Address(), "wait", 0, 30);
    // Set once the request is out, while the pair waits or is about to: the
    // event is manual-reset, so either way the wait ends at once.
    std::thread stopper([&] {
        EXPECT_TRUE(peer.WaitForCount(1));
        SetEvent(action_->GetStopEvent());
    });
    const DWORD start = GetTickCount();
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    EXPECT_LT(GetTickCount() - start, 5000u);
    stopper.join();
    EXPECT_EQ(pair->GetState(), PAIR_STATE_STOPPED);
    EXPECT_EQ(action_->GetPendingCount(), 0u);

    // Nothing resets it: a later request stops at once as well.
    pair = NewRequest(peer.Address(), "again", 0, 30);
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    EXPECT_EQ(pair->GetState(), PAIR_STATE_STOPPED);
}
TEST_F(PairingTest, TwoThreadsTakeDifferentSequences) {
    const int kEach = 20000;
    std::vector<uint32_t> first(kEach), second(kEach);
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) first[i] = action_->NextSequence();
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) second[i] = action_->NextSequence();
    });
    a.join();
    b.join();
    std::set<uint32_t> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 2u * kEach);
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), 2u * kEach);
}

TEST_F(PairingTest, SendRegisterAndUnregisterFlags) {
    UdpPeer peer([&](UdpPeer& self, const Received& request) {
        self.Reply(request, Datagram(SequenceOf(request.bytes), "answer"));
    });

    // Send only: the pair never enters the table, so its answer is dropped.
    Pair posted = NewRequest(peer.Address(), "post");
    EXPECT_TRUE(action_->Send(posted.get(), UDP_CMD_SEND));
    EXPECT_EQ(posted->GetState(), PAIR_STATE_SENT);
    EXPECT_EQ(action_->GetPendingCount(), 0u);

    // Registered and sent: the answer reaches the pair without a wait. The
    // peer answers in order and the one reply thread handles the answers in
    // order, so by then the first answer has been dropped.
    Pair pair = NewRequest(peer.Address(), "filed");
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_REGISTER | UDP_CMD_SEND));
    EXPECT_EQ(action_->GetPendingCount(), 1u);
    EXPECT_TRUE(commtest::WaitUntil([&] { return Stored(pair.get(), 0); }));
    EXPECT_EQ(posted->GetReplyCount(), 0u);
    posted.reset();
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_UNREGISTER));
    EXPECT_EQ(action_->GetPendingCount(), 0u);
    EXPECT_EQ(pair->GetReplyCount(), 1u);

    // Registered twice, it stands twice; unregistering an absent pair is fine.
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_REGISTER));
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_REGISTER));
    EXPECT_EQ(action_->GetPendingCount(), 2u);
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_UNREGISTER));
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_UNREGISTER));
    EXPECT_TRUE(action_->Send(pair.get(), UDP_CMD_UNREGISTER));
    EXPECT_EQ(action_->GetPendingCount(), 0u);
    pair.reset();
}

TEST_F(PairingTest, PairsSharingASequenceEachLeaveWithTheirOwnEntry) {
    UdpPeer peer;
    Pair first = NewRequest(peer.Address(), "a");
    Pair second = NewRequest(peer.Address(), "b");
    second->GetRequest()->SetSequence(first->GetRequest()->GetSequence());
    EXPECT_TRUE(action_->Send(first.get(), UDP_CMD_REGISTER));
    EXPECT_TRUE(action_->Send(second.get(), UDP_CMD_REGISTER));
    EXPECT_TRUE(action_->Send(second.get(), UDP_CMD_UNREGISTER));
    second.reset();
    // The entry left is the first pair's, so a reply reaches it, not the
    // released one.
    CBasePackage* reply = PackagePoolAlloc(first->GetRequest()->GetSequence(), 1, 0, 0);
    reply->SetPeer(peer.Address());
    EXPECT_TRUE(action_->OnReply(reply));
    EXPECT_EQ(first->GetReplyCount(), 1u);
    EXPECT_TRUE(action_->Send(first.get(), UDP_CMD_UNREGISTER));
    first.reset();
}

TEST_F(PairingTest, FailedSendEndsAtOnceUnregistered) {
    CCommunicationAddr broadcast;
    broadcast.SetIp("255.255.255.255");
    broadcast.SetPort(9);
    Pair pair = NewRequest(broadcast, "nowhere", 2, 5);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(action_->GetPendingCount(), 0u);
    EXPECT_FALSE(action_->Send(pair.get(), UDP_CMD_REGISTER | UDP_CMD_SEND));
    EXPECT_EQ(action_->GetPendingCount(), 0u);
    pair.reset();

    // A command action no service is attached to sends nothing.
    CUdpCommandAction detached;
    CPackagePair* lone = detached.CreatePair(PAIR_STATE_NEW, 0, 1);
    EXPECT_FALSE(detached.Send(lone, UDP_CMD_SEND));
    EXPECT_FALSE(detached.Send(NULL, UDP_CMD_SEND));
    detached.ReleasePair(lone);
}

TEST_F(PairingTest, SendRepliesAndClearPair) {
    UdpPeer peer([&](UdpPeer& self, const Received& request) {
        const uint32_t sequence = SequenceOf(request.bytes);
        self.Reply(request, Datagram(sequence, "one", 0, 2, 1));
        self.Reply(request, Datagram(sequence, "zero", 0, 2, 0));
    });
    UdpPeer forward;
    Pair pair = NewRequest(peer.Address(), "q", 0, 3);
    ASSERT_TRUE(action_->Send(pair.get(), UDP_CMD_SEND | UDP_CMD_WAIT));
    EXPECT_TRUE(action_->SendReplies(NULL));
    pair->GetReplyAddr().Assign(forward.Address());
    EXPECT_TRUE(action_->SendReplies(pair.get()));
    ASSERT_TRUE(forward.WaitForCount(2));
    EXPECT_EQ(forward.Datagrams()[0].bytes.substr(11), "one");
    EXPECT_EQ(forward.Datagrams()[1].bytes.substr(11), "zero");

    action_->ClearPair(pair.get(), PAIR_STATE_NEW, 3, 4);
    EXPECT_EQ(pair->GetReplyCount(), 0u);
    EXPECT_EQ(pair->GetState(), PAIR_STATE_NEW);
    EXPECT_EQ(pair->GetRetryLimit(), 3);
    EXPECT_EQ(pair->GetTimeout(), 4000u);
    EXPECT_EQ(pair->GetExpectedParts(), 1);
    EXPECT_EQ(pair->GetRequest()->GetDataLength(0), 0);
    pair.reset();
}

}  // namespace
