// The entry points, the static set-up, start and stop: every thread of the
// client ends promptly from any wait, and nothing is left behind.
#include <winsock2.h>

#include "tallyx/project/common/base_log.h"
#include "tallyx/tallyx.h"
#include "tallyx_test_util.h"

namespace {

using namespace tallyxtest;
using testutil::ParseScript;

class ClientEntryTest : public ClientTest {};

// The first entry point creates the client with its defaults; the setters
// change them, TXSetAppId after the creation has set the id to 1.
TEST_F(ClientEntryTest, DefaultsAndSetters) {
    StartServers(ParseScript("{}"));
    ASSERT_TRUE(TXInit());
    auto queries = m_servers.WaitFor(testutil::DispatchCommand(4), 1);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].payload.substr(0, 13), B({4, 0, 1}) + Le16(1111) + Le64(1));
    // A second start of a running client starts nothing.
    const DWORD threads = ThreadCount();
    EXPECT_FALSE(TXInit());
    EXPECT_EQ(ThreadCount(), threads);
    TXUninit();

    TXSetAppId(68);
    ASSERT_TRUE(TXInit());
    queries = m_servers.WaitFor(testutil::DispatchCommand(4), 2);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[1].payload.substr(0, 13), B({4, 0, 68}) + Le16(1111) + Le64(1));
    EXPECT_EQ(TXSendEvent(5, NULL, 0, 2), 0);
    EXPECT_EQ(Client().GetEventQueue().PendingCount(), 0u);
    EXPECT_EQ(m_log.Count("CUserCharacteristic::SetAppId[68]"), 1u);
    TXSetUnionID(77);
    TXSetVersion(0x000100000003000AULL);
    EXPECT_EQ(m_log.Count("CUserCharacteristic::SetUnionId[77]"), 1u);
    const auto version = m_log.WaitFor("CUserCharacteristic::SetVersion[281474976907274]", 1, 0);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].location,
              Location("UserCharacteristic.cpp", "CUserCharacteristic::SetVersion"));
}

int WSAAPI FailingStartup(WORD, LPWSADATA) {
    return WSASYSNOTREADY;
}

TEST_F(ClientEntryTest, ServiceThatCannotStart) {
    const DWORD threads = ThreadCount();
    CUdpSender::s_wsaStartup = FailingStartup;
    EXPECT_FALSE(StartClient());
    CUdpSender::s_wsaStartup = NULL;
    // The service's queue threads have started; the client started none.
    TXUninit();
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(m_log.Count("TXInit in."), 1u);
    EXPECT_EQ(m_log.Count("TXInit out and tick"), 1u);
    EXPECT_EQ(m_log.Count("GetServerThreadFunc"), 0u);
}

std::atomic<DWORD> g_tick(0);
DWORD WINAPI FakeTick() {
    return g_tick;
}

TEST_F(ClientEntryTest, ScopeRecordsWithTheElapsedTime) {
    m_timing.Table().getTickCount = FakeTick;
    struct Case {
        DWORD elapsed;
        const char* exit;
    };
    const Case kCases[] = {{999, "Scope out and tick 999 ms."},
                           {1000, "Scope out and tick 1 s 0 ms."},
                           {61234, "Scope out and tick 61 s 234 ms."}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.exit);
        // Across the tick count's wrap-around too.
        g_tick = 0xFFFFFF00u;
        {
            CLogInOut scope("Scope");
            g_tick = 0xFFFFFF00u + c.elapsed;
        }
        const auto records = m_log.Records();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[records.size() - 2].message, "Scope in.");
        EXPECT_EQ(records.back().message, c.exit);
        EXPECT_EQ(records.back().location,
                  Location("project/common/base_log.h", "CLogInOut::~CLogInOut"));
    }
}

// The client's static set-up, in a program of its own: the log opens beside
// the program before main, and closes last at exit; a client created and
// deleted without a start starts and joins nothing.
TEST(ClientStaticSetUp, LogOpensBesideTheProgramBeforeMain) {
    const std::wstring folder = testutil::MakeTempFolder(L"probe");
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\log").c_str(), NULL));
    const std::wstring probe = folder + L"\\client_probe.exe";
    ASSERT_TRUE(CopyFileW((testutil::ModuleFolder() + L"\\fixtures\\client_probe.exe").c_str(),
                          probe.c_str(), FALSE));
    ASSERT_EQ(testutil::RunProcess(L"\"" + probe + L"\""), 0);
    std::vector<testutil::LogRecord> records;
    std::string error;
    ASSERT_TRUE(
        testutil::ParseLog(testutil::ReadFileBytes(folder + L"\\log\\stat.log"), &records, &error))
        << error;
    testutil::RemoveTree(folder);
    ASSERT_GE(records.size(), 4u);
    // "日志系统初始化成功[...UserCharacteristic.cpp]." and "日志关闭\r\n" in GBK.
    EXPECT_EQ(records.front().message.find("\xC8\xD5\xD6\xBE\xCF\xB5\xCD\xB3"), 0u);
    EXPECT_NE(records.front().message.find("UserCharacteristic.cpp]."), std::string::npos);
    EXPECT_EQ(records[1].message, "CUserCharacteristic::SetAppId[68]");
    EXPECT_EQ(records.back().message, "\xC8\xD5\xD6\xBE\xB9\xD8\xB1\xD5\r\n");
    for (const testutil::LogRecord& record : records) {
        EXPECT_EQ(record.message.find("GetServerThreadFunc"), std::string::npos);
        EXPECT_EQ(record.message.find("TXInit"), std::string::npos);
    }
}

// The built-in dispatch host of a test build is the first address of its
// loopback network; the test takes the lock of that address.
TEST(ClientBuiltinHost, TalksToTheBuiltinDispatchHost) {
    const std::string builtin = testutil::CTestLoopbackAddress::Net() + ".1";
    if (builtin != CUserCharacteristic::kDispatchHost) {
        GTEST_SKIP() << "the built-in dispatch host is " << CUserCharacteristic::kDispatchHost;
    }
    CTimingScope timing(FastTiming());
    testutil::CTestStatServers servers;
    std::string error;
    ASSERT_TRUE(servers.Start(builtin, ParseScript("{}"), &error)) << error;
    ASSERT_TRUE(TXInit());
    EXPECT_EQ(servers.WaitFor(testutil::DispatchCommand(4), 1).size(), 1u);
    TXUninit();
}

}  // namespace
