#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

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

class EchoThread : public CBaseMsgThread {
public:
    std::vector<UINT> seen;
    std::atomic<bool> finished{false};

protected:
    unsigned Run() override {
        MSG message;
        while (GetMessageW(&message, NULL, 0, 0) > 0) seen.push_back(message.message);
        Sleep(200);
        finished = true;
        return 7;
    }
};

TEST(BaseMsgThread, FirstPostWaitsForTheQueueAndStopJoins) {
    EchoThread thread;
    ASSERT_TRUE(thread.Start(true));
    // Posted at once after the start: only works because the post waits.
    EXPECT_TRUE(thread.PostMessage(WM_APP + 1, 0, 0));
    EXPECT_TRUE(thread.PostMessage(WM_APP + 2, 0, 0));
    HANDLE stop = thread.GetStopEvent();
    thread.Stop(false);
    EXPECT_TRUE(thread.finished);
    EXPECT_EQ(thread.seen, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0);
}

TEST(BaseMsgThread, StopWithoutWaitingReturnsAtOnce) {
    EchoThread thread;
    ASSERT_TRUE(thread.Start(true));
    EXPECT_TRUE(thread.PostMessage(WM_APP, 0, 0));
    const DWORD threadId = thread.GetThreadId();
    HANDLE raw = OpenThread(SYNCHRONIZE, FALSE, threadId);
    ASSERT_NE(raw, nullptr);
    thread.Stop(true);
    EXPECT_FALSE(thread.finished);  // the body sleeps 200 ms after WM_QUIT
    EXPECT_EQ(WaitForSingleObject(raw, 10000), WAIT_OBJECT_0);
    CloseHandle(raw);
    EXPECT_TRUE(thread.finished);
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
