// Every message of the client byte for byte, as the statistics servers
// received it.
#include <ctime>

#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;
using testutil::StatRecord;

const uint64_t kVersion = 0x000100000003000AULL;

// The 11-byte header every request carries: flags, a sequence, one part,
// checksum 0.
void ExpectRequestHeader(const StatRecord& record, uint8_t flags) {
    ASSERT_TRUE(record.hasHeader);
    EXPECT_EQ(record.flags, flags);
    EXPECT_NE(record.sequence, 0u);
    EXPECT_EQ(record.partCount, 1);
    EXPECT_EQ(record.partIndex, 0);
    EXPECT_EQ(record.crc, 0u);
    EXPECT_EQ(record.bytes.size(), 11 + record.payload.size());
}

class WireTest : public ClientTest {};

TEST_F(WireTest, GetServerIntervalAndEventMessages) {
    StartServers(ParseScript("{}"));
    ASSERT_TRUE(StartClient(68, 0x1234, kVersion));
    const std::string id = MachineId();

    const auto online = m_servers.WaitFor(testutil::GetServerRequests(1), 1);
    const auto event = m_servers.WaitFor(testutil::GetServerRequests(2), 1);
    const auto interval = m_servers.WaitFor(testutil::DispatchCommand(4), 1);
    ASSERT_EQ(online.size(), 1u);
    ASSERT_EQ(event.size(), 1u);
    ASSERT_EQ(interval.size(), 1u);
    ExpectRequestHeader(online[0], 0);
    ExpectRequestHeader(event[0], 0);
    ExpectRequestHeader(interval[0], 0);
    EXPECT_EQ(online[0].payload, B({2, 0, 68, 1}) + id);
    EXPECT_EQ(event[0].payload, B({2, 0, 68, 2}) + id);
    EXPECT_EQ(interval[0].payload, B({4, 0, 68}) + Le16(0x1234) + Le64(kVersion) + id);
    // One counter gives every request its sequence.
    EXPECT_LT(online[0].sequence, event[0].sequence);
    EXPECT_LT(event[0].sequence, interval[0].sequence);
    EXPECT_EQ(online[0].dispatchPort, "3800");

    // The installer's quit event: no data, 11 + 43 bytes.
    const int64_t before = time(NULL);
    EXPECT_EQ(TXSendEvent(1234, NULL, 0, TX_EVENT_QUEUED), 4);
    const int64_t after = time(NULL);
    EXPECT_EQ(TXSendEvent(77, "abc", 3, TX_EVENT_QUEUED), 7);
    const auto events = m_servers.WaitFor(testutil::EventDatagrams(), 2);
    ASSERT_EQ(events.size(), 2u);
    ExpectRequestHeader(events[0], 0);
    ASSERT_EQ(events[0].bytes.size(), 54u);
    const std::string& quit = events[0].payload;
    EXPECT_EQ(quit.substr(0, 29), B({6, 1, 68}) + id + Le16(0x1234) + Le64(kVersion));
    const int64_t queued = static_cast<int64_t>(ReadLe64(quit, 29));
    EXPECT_GE(queued, before);
    EXPECT_LE(queued, after);
    EXPECT_EQ(quit.substr(37), Le32(1234) + Le16(0));
    EXPECT_EQ(events[0].port, m_servers.EventPort());

    const std::string& withData = events[1].payload;
    EXPECT_EQ(withData.size(), 46u);
    EXPECT_EQ(withData.substr(0, 29), quit.substr(0, 29));
    EXPECT_EQ(withData.substr(37), Le32(77) + Le16(3) + "abc");

    // Nothing in the program enables the heartbeat: all those worker cycles
    // sent none.
    EXPECT_TRUE(m_servers.Records(testutil::HeartbeatDatagrams()).empty());
}

TEST_F(WireTest, ErrorReportOnceWithItsCode) {
    StartServers(ParseScript(R"({"online": {"mode": "no-host"}})"));
    ASSERT_TRUE(StartClient(68));
    const auto reports = m_servers.WaitFor(testutil::DispatchCommand(0xFF), 1);
    ASSERT_EQ(reports.size(), 1u);
    ExpectRequestHeader(reports[0], 0);
    EXPECT_EQ(reports[0].payload, B({0xFF, 0, 68}) + MachineId() + B({1}));
    // Further passes meet the same reply and report nothing more.
    m_servers.WaitFor(testutil::GetServerRequests(1), 4);
    EXPECT_EQ(m_servers.Records(testutil::DispatchCommand(0xFF)).size(), 1u);
}

// Over TCP the two requests go in frames with the client's own sequence, one
// frame per connection; a reply with flag 0x04 comes scrambled from offset 11.
TEST_F(WireTest, TcpFramesCarrySequenceOneThenTwo) {
    for (int flags : {0, 4}) {
        SCOPED_TRACE("reply flags " + std::to_string(flags));
        m_timing.Table().answerWaitMs = 100;
        Json::Value script =
            ParseScript(R"({"udp": {"3800": "silent", "3850": "silent"}, "online": {"flags": 2}})");
        script["tcp"]["flags"] = flags;
        StartServers(script);
        ASSERT_TRUE(StartClient(68));
        const auto frames = m_servers.WaitFor(testutil::TcpFrames(), 2);
        ASSERT_EQ(frames.size(), 2u);
        const std::string head = B({0}) + Le32(1) + B({1, 0}) + Le32(0);
        EXPECT_EQ(frames[0].bytes, head + B({2, 0, 68, 1}) + MachineId());
        EXPECT_EQ(frames[1].bytes,
                  B({0}) + Le32(2) + B({1, 0}) + Le32(0) + B({2, 0, 68, 2}) + MachineId());
        ASSERT_TRUE(WaitForServers());
        // The online reply's even flags byte chose the mask.
        EXPECT_EQ(TallyxTestAccess::Mask(Client()), Md5(B({2})));
        EXPECT_EQ(TXSendEvent(5, NULL, 0, TX_EVENT_QUEUED), 4);
        EXPECT_EQ(m_servers.WaitFor(testutil::EventDatagrams(), 1).size(), 1u);
        TXUninit();
        m_servers.Stop();
    }
}

}  // namespace
