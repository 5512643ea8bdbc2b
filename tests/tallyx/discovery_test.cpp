// Server discovery against the local dispatch service in each of its
// scripted behaviours.
#include <atomic>
#include <thread>

#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;
using testutil::StatRecord;

class DiscoveryTest : public ClientTest {
protected:
    // The error reports' codes, in arrival order.
    std::vector<int> ReportCodes() {
        std::vector<int> codes;
        for (const StatRecord& r : m_servers.Records(testutil::DispatchCommand(0xFF))) {
            codes.push_back(r.payload.size() == 20 ? static_cast<uint8_t>(r.payload[19]) : -1);
        }
        return codes;
    }
    bool EventDelivered() {
        if (TXSendEvent(42, NULL, 0, TX_EVENT_QUEUED) != 4) return false;
        return !m_servers.WaitFor(testutil::EventDatagrams(), 1).empty();
    }
};

// With no answer at all: two passes 15 s apart, TCP in the third and from
// then on 60 s waits and TCP in every second pass; the sixth failed online
// request (UDP and TCP counted together) sends the one error report. The
// silent port 3800 has moved the client to 3850 by then.
TEST_F(DiscoveryTest, SilentServicePassesTcpAndOneReport) {
    CTallyxTiming& timing = m_timing.Table();
    timing.answerWaitMs = 100;
    timing.firstPassWaitMs = 200;
    timing.laterPassWaitMs = 1500;
    StartServers(
        ParseScript(R"({"udp": {"3800": "silent", "3850": "silent"}, "tcp": {"mode": "close"}})"));
    ASSERT_TRUE(StartClient());
    const auto online = m_servers.WaitFor(testutil::GetServerRequests(1), 7, 40000);
    ASSERT_EQ(online.size(), 7u);
    const auto frames = m_servers.Records(testutil::TcpFrames());
    const auto reports = m_servers.Records(testutil::DispatchCommand(0xFF));

    // Pass waits: 200 ms plus two answer waits, then 1500 ms plus them.
    for (size_t i = 1; i < online.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        const double gap = online[i].t - online[i - 1].t;
        if (i < 3) {
            EXPECT_GE(gap, 0.38);
            EXPECT_LT(gap, 1.5);
        } else {
            EXPECT_GE(gap, 1.68);
        }
    }
    // TCP in passes 3 and 5 (and 7), only for the online server since that
    // exchange fails; sequences count up.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_GT(frames[0].t, online[2].t);
    EXPECT_LT(frames[0].t, online[3].t);
    EXPECT_GT(frames[1].t, online[4].t);
    EXPECT_LT(frames[1].t, online[5].t);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].sequence, i + 1);
        EXPECT_EQ(frames[i].service, 1);
    }
    // The report follows the fifth pass's UDP request, the sixth failure.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload.back(), 2);
    EXPECT_GT(reports[0].t, online[4].t);
    EXPECT_LT(reports[0].t, online[5].t);
    // Five silent requests on 3800 move the dispatch address to 3850.
    for (size_t i = 0; i < online.size(); ++i) {
        EXPECT_EQ(online[i].dispatchPort, i < 5 ? "3800" : (i < 6 ? "3850" : "3800"))
            << "request " << i + 1;
    }
    EXPECT_EQ(reports[0].dispatchPort, "3850");
    EXPECT_EQ(TallyxTestAccess::FailCount(Client()),
              static_cast<uint8_t>(CUserCharacteristic::FAIL_REPORTED));
}

// A dead port 3800 (nothing listens there) moves the client to 3850, where
// the service answers.
TEST_F(DiscoveryTest, DeadPort3800MovesTo3850) {
    CTallyxTiming& timing = m_timing.Table();
    timing.answerWaitMs = 100;
    timing.firstPassWaitMs = 100;
    timing.laterPassWaitMs = 200;
    StartServers(ParseScript(R"({"udp": {"3800": "closed"}, "tcp": {"mode": "refuse"}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_TRUE(WaitForServers());
    EXPECT_EQ(TallyxTestAccess::Dispatch().GetPort(), 3850);
    const auto interval = m_servers.WaitFor(testutil::DispatchCommand(4), 1);
    ASSERT_EQ(interval.size(), 1u);
    EXPECT_EQ(interval[0].dispatchPort, "3850");
    EXPECT_EQ(ReportCodes(), std::vector<int>{2});
    EXPECT_TRUE(EventDelivered());
}

TEST_F(DiscoveryTest, HostThatDoesNotResolveReportsCode3Once) {
    StartServers(ParseScript(R"({"online": {"mode": "bad-host"}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_servers.WaitFor(testutil::GetServerRequests(1), 3).size(), 3u);
    EXPECT_EQ(ReportCodes(), std::vector<int>{3});
    EXPECT_FALSE(Client().IsOnlineServerFilled());
    // The event server was still filled: events go out.
    EXPECT_TRUE(EventDelivered());
}

// Replies in two parts of about 600 payload bytes, index 1 first, scrambled
// (with and without a checksum), are joined by their part index; a reply
// port A of 0 takes port B. The TCP port closes at once, so only the UDP
// replies can fill the servers.
TEST_F(DiscoveryTest, ReversedPartsAndPortB) {
    StartServers(ParseScript(R"({
        "online": {"parts": 2, "order": "reverse", "pad": 1190, "port_a": 0, "port_b": "auto",
                   "scramble": true},
        "event": {"parts": 2, "order": "reverse", "pad": 1190, "port_a": 0, "port_b": "auto",
                  "crc": true},
        "tcp": {"mode": "close"}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_TRUE(WaitForServers());
    EXPECT_TRUE(m_servers.Records(testutil::TcpFrames()).empty());
    EXPECT_EQ(TallyxTestAccess::Online(Client()).GetPort(), m_servers.OnlinePort());
    EXPECT_EQ(TallyxTestAccess::Event(Client()).GetPort(), m_servers.EventPort());
    EXPECT_TRUE(ReportCodes().empty());
    EXPECT_TRUE(EventDelivered());
}

// Only the online server's replies choose the mask, and only with an even
// flags byte.
TEST_F(DiscoveryTest, MaskFromEvenOnlineFlagsOnly) {
    struct Case {
        int onlineFlags;
        int eventFlags;
        bool masked;
    };
    const Case kCases[] = {{2, 3, true}, {3, 2, false}, {0xFE, 1, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE("online flags " + std::to_string(c.onlineFlags));
        Json::Value script(Json::objectValue);
        script["online"]["flags"] = c.onlineFlags;
        script["event"]["flags"] = c.eventFlags;
        StartServers(script);
        ASSERT_TRUE(StartClient());
        ASSERT_TRUE(WaitForServers());
        const std::string expected = c.masked ? Md5(B({c.onlineFlags})) : std::string(16, '\0');
        EXPECT_EQ(TallyxTestAccess::Mask(Client()), expected);
        TXUninit();
        m_servers.Stop();
    }
}

// Online server known, event server not: each pass asks only for the event
// server over UDP, while a TCP pass asks for both; no report is sent for the
// event server.
TEST_F(DiscoveryTest, OnlyTheMissingServerIsAskedAgain) {
    CTallyxTiming& timing = m_timing.Table();
    timing.answerWaitMs = 100;
    StartServers(ParseScript(R"({"event": {"mode": "silent", "tcp": "close"}})"));
    ASSERT_TRUE(StartClient());
    const auto frames = m_servers.WaitFor(testutil::TcpFrames(), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].service, 1);
    EXPECT_EQ(frames[1].service, 2);
    EXPECT_EQ(m_servers.WaitFor(testutil::GetServerRequests(2), 4).size(), 4u);
    EXPECT_EQ(m_servers.Records(testutil::GetServerRequests(1)).size(), 1u);
    EXPECT_TRUE(ReportCodes().empty());
    EXPECT_TRUE(Client().IsOnlineServerFilled());
    EXPECT_FALSE(Client().IsEventServerFilled());
}

// Both servers known: one interval query, its heartbeat interval taken, and
// the thread ends with its exit record.
TEST_F(DiscoveryTest, IntervalQueryEndsDiscovery) {
    StartServers(ParseScript(R"({"interval": {"heartbeat": 7, "refresh": 0}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_log.WaitFor("CUserCharacteristic::GetServerThreadFunc out and tick", 1).size(), 1u);
    EXPECT_EQ(m_servers.Records(testutil::DispatchCommand(4)).size(), 1u);
    EXPECT_EQ(Client().GetHeartbeat().GetInterval(), 7000u);
    EXPECT_EQ(m_log.Count("CUserCharacteristic::DoGetHeartbeatServerInterval uInterval=[7000]"),
              1u);
    EXPECT_EQ(m_log.Count("uRefrehInfoInterval=[0]"), 1u);
    // Events keep going out after discovery ended, and nothing is asked again.
    EXPECT_TRUE(EventDelivered());
    EXPECT_EQ(m_servers.Records(testutil::GetServerRequests(1)).size(), 1u);
    EXPECT_EQ(m_servers.Records(testutil::GetServerRequests(2)).size(), 1u);
    const auto entry = m_log.WaitFor("CUserCharacteristic::GetServerThreadFunc in.", 1, 0);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].location, Location("project/common/base_log.h", "CLogInOut::CLogInOut"));
}

// Rediscovery rewrites the server addresses while the worker thread and
// other readers copy them: a copy is always a whole address that discovery
// wrote, never one half old and half new, and never the unfilled default.
TEST_F(DiscoveryTest, AddressesCopiedWhileRewritten) {
    StartServers(ParseScript(R"({"online": {"hosts": ["auto", "localhost"]},
                                 "event": {"hosts": ["auto", "localhost"]},
                                 "interval": {"refresh": 0}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_TRUE(WaitForServers());
    const std::string address = m_servers.Address();
    std::atomic<bool> stop(false);
    std::atomic<long> reads(0);
    std::atomic<long> torn(0);
    std::thread reader([&]() {
        while (!stop) {
            CCommunicationAddr online;
            CCommunicationAddr event;
            if (!Client().CopyOnlineServer(&online) || !Client().CopyEventServer(&event)) {
                ++torn;
                continue;
            }
            const std::string a = online.GetIp();
            const std::string b = event.GetIp();
            if ((a != address && a != "127.0.0.1") || (b != address && b != "127.0.0.1") ||
                online.GetPort() != m_servers.OnlinePort() ||
                event.GetPort() != m_servers.EventPort()) {
                ++torn;
            }
            ++reads;
        }
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(WaitUntil([this]() { return !TallyxTestAccess::DiscoveryRunning(Client()); }));
        // As a refresh on a new day does: every server asked for anew.
        Client().GetRefreshMgr()->m_bNeedRefresh = true;
        ASSERT_TRUE(Client().RunGetServerThread());
    }
    ASSERT_TRUE(WaitUntil([this]() { return !TallyxTestAccess::DiscoveryRunning(Client()); }));
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(m_servers.Records(testutil::GetServerRequests(1)).size(), 41u);
}

}  // namespace
