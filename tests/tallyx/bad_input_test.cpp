// Malformed answers of every message: none crashes the client or makes it
// read past what came, and the client works on once the answers are sound.
#include <ostream>

#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;
using testutil::StatRecord;

struct BadCase {
    const char* name;
    const char* script;
    const char* met;  // "udp", "tcp" or a log text that shows the answer was met
};

// 10 + 11 host bytes + pad in six parts of at most 1489 bytes each.
const BadCase kBadCases[] = {
    {"ShortReply", R"({"online": {"mode": "short"}, "event": {"mode": "short"}})", "udp"},
    {"HostPastTheEnd", R"({"online": {"mode": "host-overrun"}, "event": {"mode": "host-overrun"}})",
     "udp"},
    {"HugeHostLength", R"({"online": {"host_length": 65535}, "event": {"host_length": 65535}})",
     "udp"},
    {"PartsPast8192",
     R"({"online": {"parts": 6, "pad": 8500}, "event": {"parts": 6, "pad": 8500}})", "udp"},
    {"PartsOfExactly8192",
     R"({"online": {"parts": 8, "host": "", "pad": 8182}, "event": {"parts": 8, "host": "", "pad": 8182}})",
     "udp"},
    // The part with index 1 says three parts, index 0 (last) two: the pair is complete with
    // two, and the first stored part's count asks for a third.
    {"PartCountsThatDisagree",
     R"({"online": {"parts": 2, "order": "reverse", "part_counts": [2, 3]},
         "event": {"parts": 2, "order": "reverse", "part_counts": [2, 3]}})",
     "udp"},
    {"ScrambledWithBadChecksum", R"({"online": {"crc": "bad"}, "event": {"crc": "bad"}})", "udp"},
    {"TcpGarbage", R"({"udp": {"3800": "silent", "3850": "silent"}, "tcp": {"mode": "garbage"}})",
     "tcp"},
    {"TcpFiveBytes", R"({"udp": {"3800": "silent", "3850": "silent"}, "tcp": {"mode": "short"}})",
     "tcp"},
    {"TcpClosedAtOnce",
     R"({"udp": {"3800": "silent", "3850": "silent"}, "tcp": {"mode": "close"}})", "tcp"},
    {"ShortIntervalReply", R"({"interval": {"mode": "short"}})",
     "!!! CUserCharacteristic::DoGetHeartbeatServerInterval GetHeartbeatServerInterval"},
    {"IntervalResultNotOne", R"({"interval": {"result": 0, "refresh": 5}})",
     "!!! CUserCharacteristic::DoGetHeartbeatServerInterval GetHeartbeatServerInterval"},
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadInputTest : public ClientTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, ClientWorksOn) {
    const BadCase& c = GetParam();
    CTallyxTiming& timing = m_timing.Table();
    timing.answerWaitMs = 300;
    timing.firstPassWaitMs = 100;
    StartServers(ParseScript(c.script));
    ASSERT_TRUE(StartClient());
    const std::string met = c.met;
    if (met == "udp") {
        ASSERT_EQ(m_servers.WaitFor(testutil::GetServerRequests(1), 2).size(), 2u);
        EXPECT_FALSE(Client().IsOnlineServerFilled());
    } else if (met == "tcp") {
        ASSERT_EQ(m_servers.WaitFor(testutil::TcpFrames(), 1).size(), 1u);
    } else {
        ASSERT_EQ(m_log.WaitFor(met, 1).size(), 1u);
        // Neither interval was taken.
        EXPECT_EQ(Client().GetRefreshMgr()->m_interval.load(), timing.checkIntervalMs);
        EXPECT_EQ(Client().GetHeartbeat().GetInterval(), timing.heartbeatIntervalMs);
    }
    SetScript(ParseScript("{}"));
    ASSERT_TRUE(WaitForServers());
    ASSERT_EQ(TXSendEvent(8, NULL, 0, TX_EVENT_QUEUED), 4);
    EXPECT_EQ(m_servers.WaitFor(testutil::EventDatagrams(), 1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, BadInputTest, ::testing::ValuesIn(kBadCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
