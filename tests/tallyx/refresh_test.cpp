// The server-information refresh: the day test, the random delay, the
// settings file and the intervals from the dispatch service.
#include <atomic>

#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;

std::atomic<int> g_month(1);
std::atomic<int> g_day(5);
void WINAPI FakeLocalTime(LPSYSTEMTIME now) {
    GetLocalTime(now);
    now->wMonth = static_cast<WORD>(g_month.load());
    now->wDay = static_cast<WORD>(g_day.load());
}

TEST(RefreshRules, DayOfMonthAndDelay) {
    CTimingScope timing(kTallyxTiming);
    timing.Table().getLocalTime = FakeLocalTime;
    struct Case {
        int lastMonth, lastDay, month, day;
        bool due;
    };
    const Case kCases[] = {
        {1, 31, 2, 1, true}, {1, 5, 2, 5, false}, {3, 7, 3, 7, false}, {3, 7, 3, 8, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.lastMonth) + "/" + std::to_string(c.lastDay) + " then " +
                     std::to_string(c.month) + "/" + std::to_string(c.day));
        CServerInfoRefreshMgr manager;
        g_month = c.lastMonth;
        g_day = c.lastDay;
        manager.StampDiscovery();
        g_month = c.month;
        g_day = c.day;
        EXPECT_EQ(manager.IsNeedRefreshSeverInfo(), c.due);
    }
    EXPECT_EQ(CServerInfoRefreshMgr::RefreshDelayMs(0), 10000u);
    EXPECT_EQ(CServerInfoRefreshMgr::RefreshDelayMs(32767), 299991u);
    CServerInfoRefreshMgr manager;
    EXPECT_EQ(manager.m_interval.load(), 1800000u);
    for (int i = 0; i < 1000; ++i) EXPECT_LE(manager.NextRandom(), 32767u);
}

// The manager's fields lie in their documented order, its own extras after
// them.
TEST(RefreshRules, FieldsInTheirOrder) {
    CServerInfoRefreshMgr manager;
    struct Field {
        const char* name;
        const void* at;
    };
    const Field kFields[] = {
        {"m_bRefreshing", &manager.m_bRefreshing},
        {"m_bNeedRefresh", &manager.m_bNeedRefresh},
        {"m_bDiscovering", &manager.m_bDiscovering},
        {"m_timeLastDiscovery", TallyxTestAccess::TimeLastDiscovery(manager)},
        {"m_checkThread", TallyxTestAccess::CheckThread(manager)},
        {"m_interval", &manager.m_interval},
        {"m_pOwner", &manager.m_pOwner},
        {"m_bCheckStopped", &manager.m_bCheckStopped},
    };
    const auto address = [](const void* at) { return reinterpret_cast<uintptr_t>(at); };
    for (size_t i = 1; i < sizeof(kFields) / sizeof(kFields[0]); ++i) {
        SCOPED_TRACE(std::string(kFields[i - 1].name) + " before " + kFields[i].name);
        EXPECT_LT(address(kFields[i - 1].at), address(kFields[i].at));
    }
    const uintptr_t last = address(&manager.m_bCheckStopped);
    for (const void* extra : TallyxTestAccess::RefreshExtras(manager)) {
        EXPECT_GT(address(extra), last);
    }
}

class RefreshTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        g_month = 1;
        g_day = 5;
        m_timing.Table().getLocalTime = FakeLocalTime;
    }
    CServerInfoRefreshMgr& Manager() { return *Client().GetRefreshMgr(); }
    // Loads a copy of the client-named module from a folder of the test's
    // own, which then holds the settings file.
    std::wstring LoadClientModule() {
        m_moduleFolder = testutil::MakeTempFolder(L"module");
        const std::wstring copy = m_moduleFolder + L"\\tallyx.dll";
        EXPECT_TRUE(CopyFileW((testutil::ModuleFolder() + L"\\fixtures\\tallyx.dll").c_str(),
                              copy.c_str(), FALSE));
        EXPECT_NE(LoadLibraryW(copy.c_str()), (HMODULE)NULL);
        return m_moduleFolder;
    }
    std::wstring m_moduleFolder;
};

// A check on a new day waits its random delay and runs discovery again,
// which asks for both servers anew and rewrites them.
TEST_F(RefreshTest, NewDayRunsDiscoveryAgain) {
    m_timing.Table().checkIntervalMs = 100;
    StartServers(ParseScript(R"({"interval": {"refresh": 0}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_servers.WaitFor(testutil::DispatchCommand(4), 1).size(), 1u);
    EXPECT_EQ(TallyxTestAccess::Online(Client()).GetPortA().failures, 0u);

    g_day = 6;
    EXPECT_EQ(m_servers.WaitFor(testutil::DispatchCommand(4), 2).size(), 2u);
    EXPECT_EQ(m_servers.Records(testutil::GetServerRequests(1)).size(), 2u);
    EXPECT_EQ(m_servers.Records(testutil::GetServerRequests(2)).size(), 2u);
    EXPECT_EQ(m_log.Count("CServerInfoRefreshMgr::IsNeedRefreshSeverInfo = true"), 1u);
    // "随机等待[20ms]" in GBK.
    EXPECT_EQ(m_log.Count("RefreshSeverInfo,\xCB\xE6\xBB\xFA\xB5\xC8\xB4\xFD[20ms]"), 1u);
    EXPECT_EQ(m_log.Count("CServerInfoRefreshMgr::RefreshSeverInfo, RunGetServerThread"), 1u);
    ASSERT_TRUE(WaitUntil([this]() { return !TallyxTestAccess::DiscoveryRunning(Client()); }));
    EXPECT_FALSE(Manager().m_bRefreshing);
    EXPECT_FALSE(Manager().m_bNeedRefresh);
    EXPECT_EQ(Manager().GetTimeLastDiscovery().wDay, 6);
    // The address written anew counted one failure on its active port.
    EXPECT_EQ(TallyxTestAccess::Online(Client()).GetPortA().failures, 1u);
}

// A new day while the first discovery still fails starts no refresh, but
// that discovery then asks for both servers in every pass.
TEST_F(RefreshTest, NewDayDuringTheFirstDiscovery) {
    CTallyxTiming& timing = m_timing.Table();
    timing.checkIntervalMs = 50;
    timing.answerWaitMs = 100;
    StartServers(ParseScript(R"({"event": {"mode": "silent", "tcp": "close"}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_servers.WaitFor(testutil::GetServerRequests(2), 1).size(), 1u);
    g_day = 6;
    ASSERT_EQ(m_log.WaitFor("IsNeedRefreshSeverInfo = true", 1).size(), 1u);
    EXPECT_GE(m_servers.WaitFor(testutil::GetServerRequests(1), 3).size(), 3u);
    EXPECT_TRUE(Manager().m_bNeedRefresh);
    EXPECT_EQ(m_log.Count("RunGetServerThread"), 0u);
    EXPECT_FALSE(Manager().m_bRefreshing);
}

// A restart of the check thread (as discovery makes for a new interval) that
// cuts a refresh's random delay leaves no refresh marked running: the next
// check on the new day starts a refresh again.
TEST_F(RefreshTest, RestartDuringTheDelayRefreshesLater) {
    CTallyxTiming& timing = m_timing.Table();
    timing.checkIntervalMs = 50;
    timing.refreshDelayBaseMs = 600000;
    StartServers(ParseScript(R"({"interval": {"refresh": 0}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_servers.WaitFor(testutil::DispatchCommand(4), 1).size(), 1u);
    ASSERT_TRUE(WaitUntil([this]() { return !TallyxTestAccess::DiscoveryRunning(Client()); }));
    // "随机等待[" in GBK.
    const std::string delay = "RefreshSeverInfo,\xCB\xE6\xBB\xFA\xB5\xC8\xB4\xFD[";
    g_day = 6;
    ASSERT_EQ(m_log.WaitFor(delay, 1).size(), 1u);

    // The restarted thread waits long enough for the flags to be read.
    Manager().m_interval = 3600000;
    Manager().RestartCheckThread();
    EXPECT_FALSE(Manager().m_bRefreshing);
    EXPECT_FALSE(Manager().m_bNeedRefresh);

    Manager().m_interval = 50;
    Manager().RestartCheckThread();
    EXPECT_EQ(m_log.WaitFor(delay, 2).size(), 2u);
    EXPECT_EQ(m_log.Count("GetServerInfo-ing. Continue"), 0u);
}

// The settings file beside the client's module, read at every start of the
// check thread: its interval replaces the one the dispatch service sends.
TEST_F(RefreshTest, SettingsFileIntervalWins) {
    EXPECT_EQ(CServerInfoRefreshMgr::GetCfgFilePath(), testutil::ModuleFolder() + L"\\tallyx.cfg");
    const std::wstring folder = LoadClientModule();
    ASSERT_TRUE(testutil::WriteFileBytes(folder + L"\\tallyx.cfg",
                                         "[tallyx]\r\nServerInfoUpdateInterval=150\r\n"));
    EXPECT_EQ(CServerInfoRefreshMgr::GetCfgFilePath(), folder + L"\\tallyx.cfg");

    StartServers(ParseScript(R"({"interval": {"refresh": 60}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_log.WaitFor("CheckRefreshServer_ThreadFunc, checkInterval=[150]", 2).size(), 2u);
    EXPECT_EQ(Manager().m_interval.load(), 150u);
    const std::string path = testutil::Narrow(folder + L"\\tallyx.cfg");
    EXPECT_EQ(m_log.Count("GetCfgCheckInterval:  cfg file path=[" + path + "]."), 2u);
    EXPECT_EQ(m_log.Count("CServerInfoRefreshMgr::GetCfgCheckInterval:  cfg file found."), 2u);
    EXPECT_EQ(m_log.Count("CServerInfoRefreshMgr::GetCfgCheckInterval, ret=[150] "), 2u);
    EXPECT_EQ(m_log.Count("uRefrehInfoInterval=[60]"), 1u);
    const auto created =
        m_log.WaitFor("RunCheckServerUpdateThread::create[SERVERINFO_UPDATE]thread", 2);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].location,
              Location("ServerInfoRefreshMgr.cpp", "CServerInfoRefreshMgr::StartCheckThread"));
}

// Without a settings file the dispatch service's interval restarts the check
// thread, once per new value.
TEST_F(RefreshTest, DispatchIntervalRestartsTheCheckOnce) {
    StartServers(ParseScript(R"({"interval": {"refresh": 60}})"));
    ASSERT_TRUE(StartClient());
    ASSERT_EQ(m_log.WaitFor("create[SERVERINFO_UPDATE]thread", 2).size(), 2u);
    EXPECT_EQ(Manager().m_interval.load(), 3600000u);
    ASSERT_TRUE(WaitUntil([this]() { return !TallyxTestAccess::DiscoveryRunning(Client()); }));

    ASSERT_TRUE(Client().RunGetServerThread());
    ASSERT_EQ(m_log.WaitFor("uRefrehInfoInterval=[60]", 2).size(), 2u);
    ASSERT_TRUE(WaitUntil([this]() { return !TallyxTestAccess::DiscoveryRunning(Client()); }));
    EXPECT_EQ(m_log.Count("create[SERVERINFO_UPDATE]thread"), 2u);

    SetScript(ParseScript(R"({"interval": {"refresh": 65535}})"));
    ASSERT_TRUE(Client().RunGetServerThread());
    ASSERT_EQ(m_log.WaitFor("create[SERVERINFO_UPDATE]thread", 3).size(), 3u);
    EXPECT_EQ(Manager().m_interval.load(), 3932100000u);
}

int g_calls = 0;
// Every reading is a new day, so each check finds one.
void WINAPI EveryCallANewDay(LPSYSTEMTIME now) {
    GetLocalTime(now);
    now->wDay = static_cast<WORD>(InterlockedIncrement(reinterpret_cast<LONG*>(&g_calls)) % 28 + 1);
}

// The refresh restarts discovery on the check thread while discovery, after
// its interval query, restarts the check thread: neither waits for the other.
TEST_F(RefreshTest, RestartsNeverWaitForEachOther) {
    CTallyxTiming& timing = m_timing.Table();
    timing.checkIntervalMs = 20;
    timing.refreshDelayBaseMs = 0;
    timing.getLocalTime = EveryCallANewDay;
    StartServers(ParseScript(R"({"interval": {"refresh": 1, "delay_ms": 400}})"));
    ASSERT_TRUE(StartClient());
    // The refresh waits for discovery, which is still in its interval query.
    ASSERT_EQ(m_log.WaitFor("RefreshSeverInfo, RunGetServerThread", 1).size(), 1u);
    const auto restarted = m_log.WaitFor("create[SERVERINFO_UPDATE]thread", 2);
    ASSERT_EQ(restarted.size(), 2u);
    const auto records = m_log.Records();
    size_t refresh = records.size();
    size_t interval = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        if (refresh == records.size() &&
            records[i].message.find("RunGetServerThread") != std::string::npos)
            refresh = i;
        if (interval == records.size() &&
            records[i].message.find("uRefrehInfoInterval=[1]") != std::string::npos)
            interval = i;
    }
    EXPECT_LT(refresh, interval) << "the refresh did not meet the restart";
    EXPECT_EQ(Manager().m_interval.load(), 60000u);
    const DWORD start = GetTickCount();
    TXUninit();
    EXPECT_LT(GetTickCount() - start, 5000u);
}

}  // namespace
