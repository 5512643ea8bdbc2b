// The heartbeat through its own step, with the enable flag set by the test
// (nothing in the program sets it).
#include <atomic>

#include "communication/PackageScramble.h"
#include "tallyx/Heartbeat.h"
#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;
using testutil::StatRecord;

std::atomic<DWORD> g_tick(1000000);
DWORD WINAPI FakeTick() {
    return g_tick;
}

const uint64_t kVersion = 0x0102030405060708ULL;

class HeartbeatTest : public ClientTest {
protected:
    void StartHeartbeat(const char* script, uint16_t portB = 0) {
        m_timing.Table().getTickCount = FakeTick;
        g_tick = 1000000;
        StartServers(ParseScript(script));
        TXSetAppId(68);
        TXSetUnionID(0x2211);
        TXSetVersion(kVersion);
        ASSERT_TRUE(TallyxTestAccess::StartServiceOnly(Client()));
        TallyxTestAccess::FillOnline(Client(), m_servers.Address(), m_servers.OnlinePort(), portB);
    }
    void TearDown() override {
        TallyxTestAccess::StopServiceOnly(Client());
        ClientTest::TearDown();
    }
    CHeartbeat& Heartbeat() { return Client().GetHeartbeat(); }
    std::vector<StatRecord> Heartbeats(size_t count) {
        return m_servers.WaitFor(testutil::HeartbeatDatagrams(), count);
    }
};

TEST_F(HeartbeatTest, RequestLayoutScrambledWithTheFirstToken) {
    StartHeartbeat("{}");
    // Disabled, the steps send nothing; the first enabled one sends at once.
    Heartbeat().Step();
    Heartbeat().Step();
    Heartbeat().SetEnabled(true);
    Heartbeat().Step();
    const auto sent = Heartbeats(1);
    ASSERT_EQ(sent.size(), 1u);
    const StatRecord& request = sent[0];
    EXPECT_EQ(request.flags, 0x04);
    EXPECT_EQ(request.partCount, 1);
    EXPECT_EQ(request.crc, 0u);
    const std::string expected = B({4, 0, 68}) + Le16(0x2211) + MachineId() + Le64(kVersion) +
                                 B({0}) + std::string(16, '\0') + std::string(16, '\xFF');
    EXPECT_EQ(request.payload, expected);
    // On the wire the payload is scrambled with the table from offset 11.
    std::string scrambled = expected;
    XorPayload(&scrambled[0], static_cast<int32_t>(scrambled.size()));
    EXPECT_EQ(request.bytes.substr(11), scrambled);
    EXPECT_EQ(m_servers.Records(testutil::HeartbeatDatagrams()).size(), 1u);
}

// An answer of 18 bytes gives the token whatever its command; the next
// heartbeat goes at the first step at least the interval after the last one.
TEST_F(HeartbeatTest, TokenFromTheAnswerAndTheInterval) {
    StartHeartbeat(
        R"({"online_server": {"command": 9, "token": "00112233445566778899aabbccddeeff"}})");
    Heartbeat().SetEnabled(true);
    Heartbeat().Step();
    ASSERT_EQ(Heartbeats(1).size(), 1u);
    g_tick = 1024999;
    Heartbeat().Step();
    g_tick = 1025000;
    Heartbeat().Step();
    const auto sent = Heartbeats(2);
    ASSERT_EQ(sent.size(), 2u);
    const std::string token16("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff",
                              16);
    EXPECT_EQ(sent[0].payload.substr(46), std::string(16, '\xFF'));
    EXPECT_EQ(sent[1].payload.substr(46), token16);
}

TEST_F(HeartbeatTest, BlockMaskedUnlessTheMaskIsZero) {
    StartHeartbeat("{}");
    const std::string block = "0123456789abcdef";
    TallyxTestAccess::SetHeartbeatBlock(Client(), block);
    Heartbeat().SetEnabled(true);
    Heartbeat().SetInterval(0);
    Heartbeat().Step();
    const std::string mask = Md5(B({2}));
    TallyxTestAccess::SetMask(Client(), mask);
    Heartbeat().Step();
    const auto sent = Heartbeats(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].payload.substr(30, 16), block);
    std::string masked = block;
    for (int i = 0; i < 16; ++i) masked[i] = static_cast<char>(masked[i] ^ mask[i]);
    EXPECT_EQ(sent[1].payload.substr(30, 16), masked);
}

// A heartbeat without an answer keeps the token and counts a failure on the
// online server's port. Filling the address activated port A without a
// count, so the fourth failed heartbeat (4 > 0 + 3) moves it to port B.
TEST_F(HeartbeatTest, FailuresMoveTheOnlineServerToPortB) {
    m_timing.Table().answerWaitMs = 100;
    StartHeartbeat(R"({"online_server": {"mode": "silent"}})", 4321);
    Heartbeat().SetEnabled(true);
    Heartbeat().SetInterval(0);
    for (int i = 0; i < 4; ++i) Heartbeat().Step();
    ASSERT_EQ(Heartbeats(4).size(), 4u);
    EXPECT_EQ(TallyxTestAccess::Online(Client()).GetPort(), 4321);
    uint8_t token[16];
    Heartbeat().GetToken(token);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(token), 16), std::string(16, '\xFF'));
}

}  // namespace
