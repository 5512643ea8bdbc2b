// The event queue: its results and limits, delivery in order with the retry
// wait, and the immediate send.
#include <algorithm>
#include <atomic>

#include "tallyx/EventQueue.h"
#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;
using testutil::EventIdOf;
using testutil::StatRecord;

std::vector<uint32_t> EventIds(const std::vector<StatRecord>& records) {
    std::vector<uint32_t> ids;
    for (const StatRecord& r : records) ids.push_back(EventIdOf(r));
    return ids;
}

TEST(EventQueueRules, QueueingResultsAndLimits) {
    struct Case {
        const char* name;
        bool withData;
        uint32_t length;
        int32_t result;
        size_t queued;
        uint16_t keptLength;
    };
    const Case kCases[] = {
        {"1024 bytes", true, 1024, 1028, 1, 1024},
        {"1025 bytes", true, 1025, 0, 0, 0},
        {"no data pointer, length 10", false, 10, 14, 1, 0},
        {"no data", true, 0, 4, 1, 0},
    };
    const std::string data(1100, 'd');
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CEventQueue queue;
        EXPECT_EQ(queue.AddEvent(7, c.withData ? data.data() : NULL, c.length), c.result);
        ASSERT_EQ(queue.PendingCount(), c.queued);
        CEventRecord record;
        if (c.queued == 0) continue;
        ASSERT_TRUE(queue.PopPending(&record));
        EXPECT_EQ(record.m_state, 1);
        EXPECT_EQ(record.m_eventId, 7u);
        EXPECT_EQ(record.m_length, c.keptLength);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record.m_data), c.keptLength),
                  data.substr(0, c.keptLength));
    }

    // 100 pending at the most; the next one is dropped with the same result.
    CEventQueue queue;
    for (int i = 0; i < EVENT_QUEUE_LIMIT; ++i) ASSERT_EQ(queue.AddEvent(i, "ab", 2), 6);
    EXPECT_EQ(queue.AddEvent(999, "ab", 2), 6);
    EXPECT_EQ(queue.PendingCount(), 100u);
    // Unlinked: a flush and an immediate send touch nothing.
    EXPECT_EQ(queue.Flush(), 0);
    EXPECT_EQ(queue.SendEventNow(1, NULL, 0), 0);
    EXPECT_EQ(queue.PendingCount(), 100u);
}

class EventQueueTest : public ClientTest {};

TEST_F(EventQueueTest, SendNowWaitsForTheEventServer) {
    m_timing.Table().answerWaitMs = 100;
    StartServers(ParseScript(R"({"udp": {"3800": "silent", "3850": "silent"},
                                 "tcp": {"mode": "refuse"}})"));
    ASSERT_TRUE(StartClient());
    EXPECT_EQ(TXSendEvent(3, "abc", 3, TX_EVENT_IMMEDIATE), -2);
    EXPECT_EQ(Client().GetEventQueue().PendingCount(), 0u);
    EXPECT_EQ(TXSendEvent(3, NULL, 0, 2), 0);
    EXPECT_EQ(Client().GetEventQueue().PendingCount(), 0u);

    SetScript(ParseScript("{}"));
    ASSERT_TRUE(WaitForServers());
    EXPECT_EQ(TXSendEvent(4, "abcde", 5, TX_EVENT_IMMEDIATE), 9);
    const auto events = m_servers.WaitFor(testutil::EventDatagrams(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(EventIdOf(events[0]), 4u);
    EXPECT_EQ(events[0].payload.substr(41), Le16(5) + "abcde");
    EXPECT_EQ(Client().GetEventQueue().PendingCount(), 0u);
}

std::atomic<int64_t> g_clock(1000);
int64_t AdvancingClock() {
    return g_clock++;
}

// A failed attempt waits three worker cycles and goes again with the time of
// queueing; the event behind it waits until it has been answered.
TEST_F(EventQueueTest, RetryInOrderWithTheQueueTime) {
    CTallyxTiming& timing = m_timing.Table();
    timing.answerWaitMs = 300;
    timing.workerCycleMs = 100;
    timing.getTime = AdvancingClock;
    StartServers(ParseScript(R"({"event_server": {"ignore_first": 1}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_TRUE(WaitForServers());
    EXPECT_EQ(TXSendEvent(9, "xy", 2, TX_EVENT_QUEUED), 6);
    EXPECT_EQ(TXSendEvent(10, NULL, 0, TX_EVENT_QUEUED), 4);
    const auto events = m_servers.WaitFor(testutil::EventDatagrams(), 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(EventIds(events), (std::vector<uint32_t>{9, 9, 10}));
    EXPECT_EQ(events[0].payload, events[1].payload);
    EXPECT_LT(ReadLe64(events[0].payload, 29), ReadLe64(events[2].payload, 29));
    // The answer wait, three skipped cycles and the fourth.
    EXPECT_GE(events[1].t - events[0].t, 0.65);
}

// An answer of two bytes or more is a delivery; a shorter one is not.
TEST_F(EventQueueTest, AnswerOfTwoBytesCounts) {
    struct Case {
        int bytes;
        bool delivered;
    };
    const Case kCases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    m_timing.Table().answerWaitMs = 300;
    StartServers(ParseScript("{}"));
    uint32_t id = 100;
    for (const Case& c : kCases) {
        SCOPED_TRACE("answer of " + std::to_string(c.bytes) + " bytes");
        Json::Value script(Json::objectValue);
        script["event_server"]["bytes"] = c.bytes;
        SetScript(script);
        ASSERT_TRUE(StartClient());
        ASSERT_TRUE(WaitForServers());
        const uint32_t first = ++id;
        const uint32_t second = ++id;
        TXSendEvent(first, NULL, 0, TX_EVENT_QUEUED);
        TXSendEvent(second, NULL, 0, TX_EVENT_QUEUED);
        const auto match = [first](const StatRecord& r) {
            return r.server == "event" && EventIdOf(r) == first;
        };
        if (c.delivered) {
            const auto next = m_servers.WaitFor(
                [second](const StatRecord& r) { return EventIdOf(r) == second; }, 1);
            EXPECT_EQ(next.size(), 1u);
            EXPECT_EQ(m_servers.Records(match).size(), 1u);
        } else {
            EXPECT_EQ(m_servers.WaitFor(match, 2).size(), 2u);
        }
        TXUninit();
    }
}

// 100 pending and one in flight: one more is dropped, never sent, and the
// others all go once the event server answers.
TEST_F(EventQueueTest, FullQueueDropsTheNewEvent) {
    CTallyxTiming& timing = m_timing.Table();
    timing.answerWaitMs = 100;
    timing.workerCycleMs = 10;
    StartServers(ParseScript(R"({"event_server": {"mode": "silent"}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_TRUE(WaitForServers());
    ASSERT_EQ(TXSendEvent(1, NULL, 0, TX_EVENT_QUEUED), 4);
    ASSERT_EQ(m_servers.WaitFor(testutil::EventDatagrams(), 1).size(), 1u);
    for (uint32_t i = 2; i <= 101; ++i) ASSERT_EQ(TXSendEvent(i, "e", 1, TX_EVENT_QUEUED), 5);
    EXPECT_EQ(TXSendEvent(102, "e", 1, TX_EVENT_QUEUED), 5);
    EXPECT_EQ(Client().GetEventQueue().PendingCount(), 100u);

    SetScript(ParseScript("{}"));
    const auto answered = [](const StatRecord& r) {
        return r.server == "event" && r.action == "answer";
    };
    ASSERT_EQ(m_servers
                  .WaitFor([&](const StatRecord& r) { return answered(r) && EventIdOf(r) == 101; },
                           1, 60000)
                  .size(),
              1u);
    // An answer that comes after the short answer wait of a loaded machine
    // makes that event go again, so an id may be answered twice in a row;
    // the order stays.
    std::vector<uint32_t> ids = EventIds(m_servers.Records(answered));
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i <= 101; ++i) expected.push_back(i);
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(WaitUntil([this]() { return Client().GetEventQueue().PendingCount() == 0; }));
    EXPECT_TRUE(m_servers.Records([](const StatRecord& r) { return EventIdOf(r) == 102; }).empty());
}

// With the real timing table (three-second cycle, real clock): an event
// queued while the servers are known goes out in the next worker cycle. A
// heartbeat at every cycle marks the cycles on the server, and an immediate
// event sent right after the queueing marks the queueing, so the check
// counts cycles, not milliseconds: at most one cycle's heartbeat may come
// between the marker and the event.
TEST_F(EventQueueTest, RealCycleDeliversWithinOneCycle) {
    m_timing.Table() = kTallyxTiming;
    m_timing.Table().heartbeatIntervalMs = 0;
    StartServers(ParseScript(R"({"interval": {"heartbeat": 0}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_TRUE(WaitForServers());
    Client().GetHeartbeat().SetEnabled(true);
    ASSERT_EQ(m_servers.WaitFor(testutil::HeartbeatDatagrams(), 1, 30000).size(), 1u);
    ASSERT_EQ(TXSendEvent(1234, "ab", 2, TX_EVENT_QUEUED), 6);
    ASSERT_EQ(TXSendEvent(77, NULL, 0, TX_EVENT_IMMEDIATE), 4);
    ASSERT_EQ(m_servers.WaitFor(testutil::EventDatagrams(), 2, 30000).size(), 2u);
    Client().GetHeartbeat().SetEnabled(false);

    const testutil::StatFilter isEvent = testutil::EventDatagrams();
    const testutil::StatFilter isHeartbeat = testutil::HeartbeatDatagrams();
    const auto records =
        m_servers.Records([&](const StatRecord& r) { return isEvent(r) || isHeartbeat(r); });
    int marker = -1, queued = -1, cycles = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (isEvent(records[i]) && EventIdOf(records[i]) == 77) marker = static_cast<int>(i);
        if (isEvent(records[i]) && EventIdOf(records[i]) == 1234) {
            queued = static_cast<int>(i);
            EXPECT_EQ(records[i].bytes.size(), 56u);
            EXPECT_EQ(records[i].payload.substr(41), Le16(2) + "ab");
        }
        if (marker >= 0 && queued < 0 && isHeartbeat(records[i])) ++cycles;
    }
    ASSERT_GE(marker, 0);
    ASSERT_GE(queued, 0);
    EXPECT_LE(cycles, 1) << "the queued event waited for a later cycle";
}

}  // namespace
