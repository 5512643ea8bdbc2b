// TXUninit from every wait of the client: every thread ends promptly, no
// handle or package is left, and a new TXInit works afterwards.
#include <atomic>
#include <ostream>

#include "communication/PackagePool.h"
#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;

// The .invalid top-level domain is reserved, so a lookup of this name is expected to fail on any
// network.
const char kUnresolvable[] = "tavrine-no-such-host.invalid";

// Atomic because the test changes the day while the client is running and may be asking for the
// time.
std::atomic<int> g_day(5);
// Keeps the real date and time except the day of the month, so moving g_day from 5 to 6 looks like
// a new day without waiting for midnight.
void WINAPI FakeLocalTime(LPSYSTEMTIME now) {
    GetLocalTime(now);
    now->wDay = static_cast<WORD>(g_day.load());
}

// The name does more than label the case: StartIntoTheWait picks the sign to wait for by comparing
// it, so a renamed case has to be renamed there too.
struct StopCase {
    const char* name;
    const char* script;
    // Adjusts the table so the wait is long.
    void (*timing)(CTallyxTiming* timing);
    bool unresolvableHost;
};

const StopCase kStopCases[] = {
    {"UdpAnswerWait", R"({"udp": {"3800": "silent"}})",
     [](CTallyxTiming* t) { t->answerWaitMs = 60000; }, false},
    {"PassWait", R"({"online": {"mode": "silent"}, "event": {"mode": "no-host"}})",
     [](CTallyxTiming* t) {
         // The short answer wait gets the client past the silent reply quickly, so that the stop
         // falls into the 60-second wait between passes.
         t->answerWaitMs = 50;
         t->firstPassWaitMs = 60000;
     },
     false},
    {"FailingResolve", "{}", [](CTallyxTiming* t) { t->firstPassWaitMs = 60000; }, true},
    {"TcpReceive", R"({"udp": {"3800": "silent", "3850": "silent"}, "tcp": {"mode": "silent"}})",
     [](CTallyxTiming* t) {
         // Both UDP ports stay silent, so these short waits bring the client to TCP soon; the
         // 30-second receive is then the wait under test.
         t->answerWaitMs = 50;
         t->firstPassWaitMs = 50;
         t->tcpTimeoutMs = 30000;
     },
     false},
    {"RefreshDelay", R"({"interval": {"refresh": 0}})",
     [](CTallyxTiming* t) {
         // Checks every 50 ms notice the changed day at once, and the 60-second base then holds
         // the refresh in its delay.
         t->checkIntervalMs = 50;
         t->refreshDelayBaseMs = 60000;
         t->getLocalTime = FakeLocalTime;
     },
     false},
};

// Names the case in the test list.
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopTest : public ClientTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // One client life up to the wait; the test ends it.
    void StartIntoTheWait(size_t life) {
        const StopCase& c = GetParam();
        // The first life of RefreshDelay leaves the day at 6; without this reset the second would
        // see no change of day.
        g_day = 5;
        if (c.unresolvableHost) TallyxSetDispatchHostForTest(kUnresolvable);
        ASSERT_TRUE(StartClient());
        const std::string name = c.name;
        if (name == "UdpAnswerWait") {
            // Records add up over both lives, so the second life is in its wait once two are
            // there. FailingResolve has no branch, as its client reaches no server.
            ASSERT_EQ(m_servers.WaitFor(testutil::GetServerRequests(1), life).size(), life);
        } else if (name == "PassWait") {
            ASSERT_EQ(m_servers.WaitFor(testutil::GetServerRequests(2), life).size(), life);
        } else if (name == "TcpReceive") {
            ASSERT_EQ(m_servers.WaitFor(testutil::TcpFrames(), life).size(), life);
        } else if (name == "RefreshDelay") {
            ASSERT_EQ(m_servers.WaitFor(testutil::DispatchCommand(4), life).size(), life);
            g_day = 6;
            ASSERT_EQ(m_log.WaitFor("RefreshSeverInfo,\xCB\xE6\xBB\xFA", life).size(), life);
        }
    }
};

TEST_P(StopTest, UninitEndsEveryThreadPromptly) {
    GetParam().timing(&m_timing.Table());
    StartServers(ParseScript(GetParam().script));
    // A first life leaves what stays for the process (WinSock's own state,
    // kept pair events); the second is measured.
    StartIntoTheWait(1);
    TXUninit();
    const DWORD handles = HandleCount();
    const DWORD threads = ThreadCount();
    StartIntoTheWait(2);
    const DWORD start = GetTickCount();
    TXUninit();
    const DWORD elapsed = GetTickCount() - start;
    // Well under the 30 and 60 seconds of the long waits, so a stop that sat one out fails here.
    EXPECT_LT(elapsed, 5000u) << "the wait held the stop up";
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(HandleCount(), handles);
    PackagePoolStats pool = {};
    ASSERT_TRUE(PackagePoolGetStats(&pool));
    // Packages kept by the pool still count as live; a higher count means one was never given
    // back.
    EXPECT_EQ(CBasePackage::GetLiveCount(), pool.kept) << "packages outside the pool";
    // One exit record for each of the two lives.
    EXPECT_EQ(m_log.Count("CUserCharacteristic::GetServerThreadFunc out and tick"), 2u);
    if (GetParam().unresolvableHost) {
        EXPECT_EQ(m_log.Count("entry server dns failed"), 0u);
    }

    // A new start afterwards works.
    TallyxSetDispatchHostForTest(m_address.Ip().c_str());
    SetScript(ParseScript("{}"));
    // Overwrites the table in place, so the client's pointer to it stays valid while the long
    // waits go away.
    m_timing.Table() = FastTiming();
    ASSERT_TRUE(StartClient());
    EXPECT_TRUE(WaitForServers());
}

INSTANTIATE_TEST_SUITE_P(Waits, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
