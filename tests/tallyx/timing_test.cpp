// The production timing table holds the client's documented waits, and its
// clocks are the system's.
#include <ctime>

#include "tallyx_test_util.h"

namespace {

// SYSTEMTIME has no ordering of its own; as one 64-bit count of 100 ns units, two times compare
// with a plain <=.
uint64_t FileTimeOf(const SYSTEMTIME& time) {
    FILETIME file = {};
    SystemTimeToFileTime(&time, &file);
    return static_cast<uint64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime;
}

TEST(TallyxTimingTable, ProductionValues) {
    struct Case {
        const char* field;
        DWORD CTallyxTiming::*member;
        DWORD expected;
    };
    // The expected values are written out here and not taken from the table, so a changed
    // production wait fails under its field's label.
    const Case kCases[] = {
        {"answer wait: 3 seconds", &CTallyxTiming::answerWaitMs, 3 * 1000},
        {"worker cycle: 3000 ms", &CTallyxTiming::workerCycleMs, 3000},
        {"first pass wait: 15000 ms", &CTallyxTiming::firstPassWaitMs, 15000},
        {"later pass wait: 60000 ms", &CTallyxTiming::laterPassWaitMs, 60000},
        {"TCP receive time-out: 30 seconds", &CTallyxTiming::tcpTimeoutMs, 30 * 1000},
        {"refresh check: 1,800,000 ms", &CTallyxTiming::checkIntervalMs, 1800000},
        {"refresh delay: 10000 + ...", &CTallyxTiming::refreshDelayBaseMs, 10000},
        {"refresh delay: ... + r * 290000 / 32768", &CTallyxTiming::refreshDelaySpanMs, 290000},
        {"heartbeat interval: 25,000 ms", &CTallyxTiming::heartbeatIntervalMs, 25000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(kTallyxTiming.*c.member, c.expected);
    }

    // Each clock reads between two readings of the system's own.
    SYSTEMTIME before, now, after;
    // The middle reading has to lie between the outer two; equality is allowed because all three
    // can fall into the same millisecond.
    GetLocalTime(&before);
    kTallyxTiming.getLocalTime(&now);
    GetLocalTime(&after);
    EXPECT_LE(FileTimeOf(before), FileTimeOf(now));
    EXPECT_LE(FileTimeOf(now), FileTimeOf(after));

    const DWORD tickBefore = GetTickCount();
    const DWORD tick = kTallyxTiming.getTickCount();
    // Compares distances from tickBefore, not raw ticks, which wrap after about 49.7 days: from
    // 0xFFFFFFF0 to 0x10 the unsigned difference is still 32.
    EXPECT_LE(tick - tickBefore, GetTickCount() - tickBefore);

    const int64_t secondsBefore = static_cast<int64_t>(time(NULL));
    const int64_t seconds = kTallyxTiming.getTime();
    // Whole seconds, so all three readings are usually equal.
    EXPECT_LE(secondsBefore, seconds);
    EXPECT_LE(seconds, static_cast<int64_t>(time(NULL)));
}

}  // namespace
