#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process_census.h"
#include "qrx_base_common/base_file.h"
#include "qrx_base_common/base_thread.h"
#include "test_util.h"

namespace {

class BaseFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testutil::MakeTempFolder(L"file");
        path_ = folder_ + L"\\data.bin";
    }
    void TearDown() override { testutil::RemoveTree(folder_); }
    std::wstring folder_;
    std::wstring path_;
};

TEST_F(BaseFileTest, OnlyTheLow12BitsOfTheFlagsPickTheMode) {
    struct Case {
        unsigned flags;
        const wchar_t* mode;
    };
    const Case kCases[] = {
        {1, L"r"},    {2, L"r+"},  {3, L"r+"},      {4, NULL},        {5, L"a+"},
        {6, L"a+"},   {7, L"a+"},  {8, L"w"},       {9, NULL},        {10, L"w"},
        {11, L"w+"},  {17, L"rb"}, {18, L"r+b"},    {19, L"r+b"},     {26, L"wb"},
        {27, L"w+b"}, {0, NULL},   {0x1005, L"a+"}, {0x101B, L"w+b"}, {0x1000, NULL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flags);
        const wchar_t* mode = CBaseFile::ModeForFlags(c.flags);
        if (c.mode == NULL) {
            EXPECT_EQ(mode, nullptr);
        } else {
            ASSERT_NE(mode, nullptr);
            EXPECT_STREQ(mode, c.mode);
        }
    }

    ASSERT_TRUE(testutil::WriteFileBytes(path_, "abc"));
    CBaseFile file;
    EXPECT_FALSE(file.Open(path_.c_str(), 4));
    EXPECT_FALSE(file.Open(path_.c_str(), 9));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(path_.c_str(), 0x1005));
    EXPECT_EQ(file.Write("def", 3), 3u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(testutil::ReadFileBytes(path_), "abcdef");
}

TEST_F(BaseFileTest, ReadWriteSeekLengthAndEnd) {
    CBaseFile file;
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Write("x", 1), 0u);
    EXPECT_FALSE(file.Seek(SEEK_SET, 0));
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_FALSE(file.SetLength(1));

    ASSERT_TRUE(file.Open(path_.c_str(), 27));  // "w+b"
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    ASSERT_TRUE(file.Seek(SEEK_SET, 4));
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.Read(buffer, 3), 3u);  // the position survived GetLength
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(file.Read(buffer, 16), 3u);
    EXPECT_TRUE(file.IsEOF());
    ASSERT_TRUE(file.SetLength(4));
    EXPECT_EQ(file.GetLength(), 4u);

    // Reopening closes the old stream first.
    ASSERT_TRUE(file.Open(path_.c_str(), 17));  // "rb"
    EXPECT_EQ(file.Read(buffer, 16), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.Write("z", 1), 0xFFFFFFFFu);  // read-only stream reports the error
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Close());  // nothing left to close
    EXPECT_FALSE(file.Open((folder_ + L"\\missing\\x").c_str(), 1));
}

// What a thread of the tests shares with them, kept outside the thread
// object so that it outlives it: after its message loop the thread says so
// and lingers until the gate opens.
struct Linger {
    Linger()
        : gate(CreateEventW(NULL, TRUE, FALSE, NULL)),
          quit(CreateEventW(NULL, TRUE, FALSE, NULL)) {}
    ~Linger() {
        CloseHandle(gate);
        CloseHandle(quit);
    }
    HANDLE gate;
    HANDLE quit;
    std::atomic<bool> finished{false};
};

class EchoThread : public CBaseMsgThread {
public:
    explicit EchoThread(Linger* linger) : m_linger(linger) {}
    std::vector<UINT> seen;

protected:
    unsigned Run() override {
        MSG message;
        while (GetMessageW(&message, NULL, 0, 0) > 0) seen.push_back(message.message);
        SetEvent(m_linger->quit);
        WaitForSingleObject(m_linger->gate, 10000);
        m_linger->finished = true;
        return 7;
    }

private:
    Linger* m_linger;
};

TEST(BaseMsgThread, FirstPostWaitsForTheQueueAndStopJoins) {
    Linger linger;
    // Opens the gate once the thread has left its loop, so the thread ends
    // only well after the stop has posted its quit.
    std::thread opener([&] {
        WaitForSingleObject(linger.quit, 10000);
        SetEvent(linger.gate);
    });
    EchoThread thread(&linger);
    ASSERT_TRUE(thread.Start(true));
    // Posted at once after the start: only works because the post waits.
    EXPECT_TRUE(thread.PostMessage(WM_APP + 1, 0, 0));
    EXPECT_TRUE(thread.PostMessage(WM_APP + 2, 0, 0));
    HANDLE stop = thread.GetStopEvent();
    thread.Stop(false);
    EXPECT_TRUE(linger.finished);
    EXPECT_EQ(thread.seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
    opener.join();
}

TEST(BaseMsgThread, AStopRightAfterTheStartEndsTheThread) {
    Linger linger;
    SetEvent(linger.gate);
    EchoThread thread(&linger);
    // Should the quit be lost, the stop would wait for ever: a watchdog
    // posts another one after five seconds and says so.
    std::atomic<DWORD> id(0);
    HANDLE started = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> hung(false);
    std::thread watchdog([&] {
        WaitForSingleObject(started, 10000);
        HANDLE raw = OpenThread(SYNCHRONIZE, FALSE, id);
        if (raw == NULL) return;  // ended already
        if (WaitForSingleObject(raw, 5000) != WAIT_OBJECT_0) {
            hung = true;
            PostThreadMessageW(id, WM_QUIT, 0, 0);
        }
        CloseHandle(raw);
    });
    ASSERT_TRUE(thread.Start(true));
    id = thread.GetThreadId();
    SetEvent(started);
    thread.Stop(false);
    watchdog.join();
    CloseHandle(started);
    EXPECT_FALSE(hung.load()) << "the quit was posted before the thread had its queue";
    EXPECT_TRUE(linger.finished);
}

TEST(BaseMsgThread, StopWithoutWaitingReturnsAtOnceAndTheThreadIsJoinedLater) {
    struct Case {
        const char* name;
        std::function<void(EchoThread&, Linger&)> then;  // after the gate opened
    };
    const Case kCases[] = {
        {"by a stop that waits", [](EchoThread& thread, Linger&) { thread.Stop(false); }},
        {"by the next start",
         [](EchoThread& thread, Linger&) {
             EXPECT_TRUE(thread.Start(true));
             thread.Stop(false);
         }},
        // The object may go only once its thread is out of the derived
        // class's loop: until then the thread still dispatches into it.
        {"by the destructor",
         [](EchoThread&, Linger& linger) {
             EXPECT_EQ(WaitForSingleObject(linger.quit, 10000), WAIT_OBJECT_0);
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Linger linger;
        testutil::ProcessCensus census;
        HANDLE raw = NULL;
        {
            EchoThread thread(&linger);
            ASSERT_TRUE(thread.Start(true));
            EXPECT_TRUE(thread.PostMessage(WM_APP, 0, 0));
            raw = OpenThread(SYNCHRONIZE, FALSE, thread.GetThreadId());
            ASSERT_NE(raw, nullptr);
            thread.Stop(true);
            EXPECT_EQ(thread.GetThreadId(), 0u);
            EXPECT_FALSE(linger.finished);
            EXPECT_EQ(WaitForSingleObject(raw, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            SetEvent(linger.gate);
            c.then(thread, linger);
        }
        // However it was joined, the thread had ended when that returned.
        EXPECT_EQ(WaitForSingleObject(raw, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(linger.finished);
        CloseHandle(raw);
        EXPECT_TRUE(census.Returned());
    }
}

TEST(BaseMsgThread, TwoFirstPostsOnTwoThreadsBothWaitAndBothArrive) {
    testutil::ProcessCensus census;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Linger linger;
        SetEvent(linger.gate);
        EchoThread thread(&linger);
        std::atomic<bool> go(false);
        std::vector<std::thread> posters;
        for (UINT i = 0; i < 2; ++i) {
            posters.emplace_back([&, i] {
                while (!go) {
                }
                EXPECT_TRUE(thread.PostMessage(WM_APP + i, 0, 0));
            });
        }
        ASSERT_TRUE(thread.Start(true));
        go = true;
        for (std::thread& poster : posters) poster.join();
        thread.Stop(false);
        std::vector<UINT> seen = thread.seen;
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<UINT>{WM_APP, WM_APP + 1}));
    }
    // Neither post let go of the ready event: the stop closed it, once.
    EXPECT_TRUE(census.Returned());
}

TEST(BaseHandle, ValidityAndClose) {
    EXPECT_FALSE(CBaseHandle::IsValid(NULL));
    EXPECT_FALSE(CBaseHandle::IsValid(INVALID_HANDLE_VALUE));
    CBaseHandle event(CreateEventW(NULL, TRUE, FALSE, NULL));
    ASSERT_TRUE(event.IsValid());
    EXPECT_EQ(event.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(event.SetEvent());
    EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
    event.Close();
    EXPECT_EQ(event.Get(), nullptr);
    event.Close();
}

}  // namespace
