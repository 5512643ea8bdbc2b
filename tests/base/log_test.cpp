/*
 * Tests the process log through the files it writes: the layout of its records, its size limits,
 * its behaviour without an open file, and its locking. LogTest works in the test program's own log
 * folder; it opens t.log, logs, closes and parses the bytes back into records. An open and a close
 * record surround the messages, so the expected counts are two above the number of messages
 * written. BaseLogProbe runs a separate program instead, because opening the log before main can
 * be seen only in a fresh process.
 */
#include <gtest/gtest.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "qrx_base_common/base_log.h"
#include "test_util.h"

using testutil::LogRecord;

namespace {

// GBK bytes of the log's own messages.
const char kInitText[] =
    "\xC8\xD5\xD6\xBE\xCF\xB5\xCD\xB3\xB3\xF5\xCA\xBC\xBB\xAF\xB3\xC9\xB9\xA6"
    "[caller.cpp].";
const char kCloseText[] = "\xC8\xD5\xD6\xBE\xB9\xD8\xB1\xD5\r\n";

// Gives the last characters of a text, or the whole text when it is shorter.
std::string Tail(const std::string& text, size_t count) {
    return text.size() <= count ? text : text.substr(text.size() - count);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is one object for the whole process, so one left open by an earlier test would
        // refuse the new path and keep its old file.
        CBaseLog::ReleaseInstance();
        folder_ = testutil::ModuleFolder() + L"\\log";
        testutil::RemoveTree(folder_);
        // The log does not create its folder; without this nothing would be written.
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), NULL));
        file_ = folder_ + L"\\t.log";
    }
    void TearDown() override {
        // Released first, so that the file is closed before its folder is removed.
        CBaseLog::ReleaseInstance();
        testutil::RemoveTree(folder_);
    }
    void Open() {
        CBaseLog* log = CBaseLog::GetInstance();
        char* path = log->MakeLogPath("t.log", NULL);
        // A failed ASSERT leaves this helper only; the test that called Open runs on.
        ASSERT_NE(path, nullptr);
        log->LogInit("caller.cpp", path);
    }
    std::vector<LogRecord> CloseAndRead() {
        // Closing adds the last record, so it has to come before the file is read.
        CBaseLog::GetInstance()->LogClose();
        std::vector<LogRecord> records;
        std::string error;
        const std::string bytes = testutil::ReadFileBytes(file_);
        EXPECT_TRUE(testutil::ParseLog(bytes, &records, &error)) << error;
        return records;
    }

    std::wstring folder_;
    std::wstring file_;
};

struct Widget {
    static int Say(const char* text) {
        BASE_LOG("say %s", text);
        // Gives the line of the log statement just above, so the two lines must stay next to each
        // other.
        return __LINE__ - 1;
    }
};

// Locations are 29 characters wide and keep the end of the text. The 34 characters of the function
// name in the unnamed namespace therefore lose their first five, and no room is left for a file
// name.
TEST_F(LogTest, WritesOpenStatementAndCloseRecordsByteForByte) {
    Open();
    const int line = Widget::Say("hello");
    const std::vector<LogRecord> records = CloseAndRead();
    ASSERT_EQ(records.size(), 3u);

    // The function name takes 17 of the 29 characters and the bar one, which leaves 11 for the
    // file name, so its first letter is cut. LogClose is one character longer and leaves ten.
    EXPECT_EQ(records[0].location, "ase_log.cpp|CBaseLog::LogInit");
    EXPECT_EQ(records[0].message, kInitText);

    char lineField[8];
    // The line number is right-aligned in four characters: 61 becomes two spaces and "61".
    snprintf(lineField, sizeof(lineField), "%4d", line);
    EXPECT_EQ(records[1].line, lineField);
    // As a Windows compiler names a function in an unnamed namespace.
    EXPECT_EQ(records[1].location, Tail("`anonymous-namespace'::Widget::Say", 29));
    EXPECT_EQ(records[1].message, "say hello");

    EXPECT_EQ(records[2].location, "se_log.cpp|CBaseLog::LogClose");
    EXPECT_EQ(records[2].message, kCloseText);

    // The close record: its message's CR LF, the record's, the empty line's.
    const std::string bytes = testutil::ReadFileBytes(file_);
    EXPECT_EQ(Tail(bytes, 10), std::string("\xB9\xD8\xB1\xD5\r\n\r\n\r\n"));

    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(records[1].time.substr(1, 4), std::to_string(now.wYear));
}

TEST(LogLocation, RightAlignsFileTailBarAndFunction) {
    struct Case {
        const char* file;
        const char* function;
        const char* expected;
    };
    const Case kCases[] = {
        {"d:\\src\\base_log.cpp", "CBaseLog::LogInit", "ase_log.cpp|CBaseLog::LogInit"},
        // 27 characters: the bar in position 1, the file's last character in 0.
        {"abc.cpp", "ABCDEFGHIJKLMNOPQRSTUVWXYZa", "p|ABCDEFGHIJKLMNOPQRSTUVWXYZa"},
        // 28: a space in position 0 and no bar.
        {"abc.cpp", "ABCDEFGHIJKLMNOPQRSTUVWXYZab", " ABCDEFGHIJKLMNOPQRSTUVWXYZab"},
        // 29 and 30: the last 29 characters only.
        {"abc.cpp", "ABCDEFGHIJKLMNOPQRSTUVWXYZabc", "ABCDEFGHIJKLMNOPQRSTUVWXYZabc"},
        {"abc.cpp", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "BCDEFGHIJKLMNOPQRSTUVWXYZabcd"},
        // A short file name leaves the leftmost positions blank.
        {"a.c", "Foo::Bar", "                 a.c|Foo::Bar"},
        {"", "Foo", "                         |Foo"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.function);
        // One more than the field's width, for the terminating NUL.
        char location[CBaseLog::kLocationSize + 1];
        CBaseLog::BuildLocation(c.file, c.function, location);
        EXPECT_EQ(std::string(location), c.expected);
        // The width is the same however short the names are: "a.c" and "Foo::Bar" take 12
        // characters with the bar, so 17 spaces come first.
        EXPECT_EQ(strlen(location), 29u);
    }
}

// Qualify gets a whole signature and must keep the qualified name alone, without return type,
// parameters, trailing const or template list.
TEST(LogFunctionName, QualifiedNameAsAWindowsCompilerGivesIt) {
    using base_log_detail::Qualify;
    EXPECT_STREQ(Qualify("void Widget::Say()").text, "Widget::Say");
    EXPECT_STREQ(Qualify("Widget::Widget()").text, "Widget::Widget");
    EXPECT_STREQ(Qualify("Widget::~Widget()").text, "Widget::~Widget");
    EXPECT_STREQ(Qualify("char* CBaseLog::Format(bool, const char*, ...)").text,
                 "CBaseLog::Format");
    EXPECT_STREQ(Qualify("int ns::Widget::Get() const").text, "ns::Widget::Get");
    // The blank inside the return type's template arguments must not be taken for the start of the
    // name.
    EXPECT_STREQ(Qualify("std::map<int, int> Box<T>::Items() [with T = int]").text,
                 "Box<T>::Items");
    EXPECT_STREQ(Qualify("bool BaseGetFileVersion(const wchar_t*, long long unsigned int*)").text,
                 "BaseGetFileVersion");
    // The operator's own parentheses belong to the name; the cut comes at the second pair.
    EXPECT_STREQ(Qualify("void Widget::operator()(int)").text, "Widget::operator()");
    EXPECT_STREQ(Qualify("int main()").text, "main");
    EXPECT_STREQ(Qualify("void {anonymous}::Widget::Say()").text,
                 "`anonymous-namespace'::Widget::Say");
}

TEST_F(LogTest, FileOverOneMebibyteIsDeletedAndOneAtTheLimitIsAppended) {
    struct Case {
        size_t size;
        bool kept;
    };
    // The limit is 1024 * 1024 = 1048576 bytes: a file of just that size is appended to, and one
    // byte more has it deleted.
    const Case kCases[] = {{1048577, false}, {1048576, true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        // Closes the log of the previous case, so that Open meets the file written below.
        CBaseLog::ReleaseInstance();
        const std::string old(c.size, 'x');
        ASSERT_TRUE(testutil::WriteFileBytes(file_, old));
        Open();
        BASE_LOG("after");
        CBaseLog::GetInstance()->LogClose();
        const std::string bytes = testutil::ReadFileBytes(file_);
        if (c.kept) {
            ASSERT_GT(bytes.size(), c.size);
            EXPECT_EQ(bytes.substr(0, c.size), old);
        } else {
            // Only the open record, "after" and the close record are left, far less than the old
            // file's million bytes.
            EXPECT_LT(bytes.size(), 1000u);
            EXPECT_EQ(bytes.find("xxxx"), std::string::npos);
        }
    }
}

TEST_F(LogTest, WithoutTheFolderNothingIsCreatedAndNothingFails) {
    testutil::RemoveTree(folder_);
    CBaseLog* log = CBaseLog::GetInstance();
    char* path = log->MakeLogPath("t.log", NULL);
    // Making a path does not depend on the folder; it is the opening in LogInit that finds nowhere
    // to write.
    ASSERT_NE(path, nullptr);
    log->LogInit("caller.cpp", path);
    BASE_LOG("lost %d", 1);
    EXPECT_EQ(log->Format(false, "x"), nullptr);
    // Write leaves the lock that Format entered, so it has to follow even when Format gave no
    // text.
    log->Write(__LINE__, __FILE__, "f", NULL);
    log->LogClose();
    EXPECT_FALSE(testutil::FileExists(folder_));
}

TEST_F(LogTest, SecondPathWhileOpenIsRefusedAndNullPathChangesNothing) {
    Open();
    CBaseLog* log = CBaseLog::GetInstance();
    EXPECT_EQ(log->MakeLogPath("other.log", NULL), nullptr);
    EXPECT_EQ(log->MakeLogPath(NULL, NULL), nullptr);
    // NULL is what MakeLogPath gives while the log is open, so a second opener passes it on here.
    // The open log must go on unchanged.
    log->LogInit("again.cpp", NULL);
    BASE_LOG("still here");
    const std::vector<LogRecord> records = CloseAndRead();
    // Open, "still here" and close: the second LogInit left no record.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].message, "still here");
    EXPECT_FALSE(testutil::FileExists(folder_ + L"\\other.log"));
    // Closed again: a new path may be made.
    EXPECT_NE(CBaseLog::GetInstance()->MakeLogPath("other.log", NULL), nullptr);
}

TEST_F(LogTest, NullTextStillLeavesTheLock) {
    // Closed log: Format gives NULL and Write must leave the lock all the same.
    BASE_LOG("nothing %d", 1);
    // The check needs a second thread, since a lock may let its own holder in again and so hide
    // that it was not left.
    std::promise<void> done;
    std::thread other([&done] {
        BASE_LOG("from another thread");
        done.set_value();
    });
    // The wait is bounded, so a lock that was kept fails the test instead of hanging it.
    const bool finished =
        done.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (finished) {
        other.join();
    } else {
        // A blocked thread cannot be joined without hanging, and destroying a joinable std::thread
        // ends the process.
        other.detach();
    }
    EXPECT_TRUE(finished) << "a log statement on another thread blocked";
}

TEST_F(LogTest, MessageFormsAndLimits) {
    Open();
    BASE_LOG("");
    // At 576 characters the format itself is refused and a fixed message is logged in its place;
    // at 575 it is accepted.
    const std::string longFormat(576, 'f');
    BASE_LOG(longFormat.c_str());
    const std::string almost(575, 'g');
    BASE_LOG(almost.c_str());  // a 575-character message makes a record too long to write
    const std::string longText(600, 'h');
    BASE_LOG("%s", longText.c_str());
    // U+0E01 is not in code page 936.
    BASE_LOG(" szFileName=%S",
             L"a\x0E01"
             L"b\x4E2D");
    BASE_LOG("tail");
    const std::vector<LogRecord> records = CloseAndRead();
    // Six statements and the open and close records would make eight; the 575-character message
    // and the 600-character text are dropped as too long.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].message, "");
    EXPECT_EQ(records[2].message, "The format string is too long.");
    // The character missing from the code page becomes "?", while U+4E2D becomes its two bytes.
    EXPECT_EQ(records[3].message, " szFileName=a?b\xD6\xD0");
    EXPECT_EQ(records[4].message, "tail");
}

TEST_F(LogTest, TheWideFallbackReadsOnlyWhatTheCallerPassed) {
    // Each narrow argument ends where readable memory ends, so reading it as
    // UTF-16 would fault.
    const testutil::PageEndBytes empty("", 1);
    // The sizes count the terminating NUL, so the NUL is the last readable byte: "x" takes 2 and
    // "ab" takes 3.
    const testutil::PageEndBytes x("x", 2);
    const std::string long600(600, 'h');
    const testutil::PageEndBytes longText(long600.c_str(), long600.size() + 1);
    const testutil::PageEndBytes ab("ab", 3);
    Open();
    BASE_LOG("%s", empty.Narrow());                    // the whole message is empty
    // The leading NUL ends the message at once, so the "x" behind it is not logged and the record
    // is empty.
    BASE_LOG("%c%s", '\0', x.Narrow());                // a text that starts with a NUL
    BASE_LOG("%s", longText.Narrow());                 // truncated, then too long to write
    BASE_LOG("%s %S", ab.Narrow(), L"a\x0E01");        // U+0E01 is not in code page 936
    BASE_LOG("%5s|%-3S|%%s", ab.Narrow(), L"\x0E01");  // widths, and a literal "%s"
    BASE_LOG("tail");
    const std::vector<LogRecord> records = CloseAndRead();
    // Six statements and the open and close records, less the 600-character text that is too long
    // to write.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[1].message, "");
    EXPECT_EQ(records[2].message, "");
    EXPECT_EQ(records[3].message, "ab a?");
    // Widths hold after conversion: "ab" gets three spaces in front to fill five, and the "?" gets
    // two behind it to fill three.
    EXPECT_EQ(records[4].message, "   ab|?  |%s");
    EXPECT_EQ(records[5].message, "tail");
}

TEST_F(LogTest, EchoFormatsWithoutAnOpenLogAndPrintsTheTextAsText) {
    CBaseLog* log = CBaseLog::GetInstance();
    const std::wstring printed = folder_ + L"\\stdout.txt";
    // Flushed before the switch, so that output buffered earlier does not end up in the capture
    // file.
    fflush(stdout);
    // Binary mode keeps each line feed a single byte, as the comparison at the end expects.
    FILE* capture = _wfopen(printed.c_str(), L"wb");
    ASSERT_NE(capture, nullptr);
    const int saved = _dup(_fileno(stdout));
    _dup2(_fileno(capture), _fileno(stdout));
    char* text = log->Format(true, "echo %d", 7);
    // Copied before Write, which leaves the lock taken by Format.
    const std::string first = text != NULL ? text : "(none)";
    log->Write(__LINE__, __FILE__, "f", text);
    // The finished text contains a conversion of its own. Write must print "100%d" as it stands;
    // used as a format it would read an argument that was not passed.
    text = log->Format(true, "%s", "100%d");
    log->Write(__LINE__, __FILE__, "f", text);
    // Flushed while stdout still points at the file; after the switch back the text would go to
    // the real output.
    fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    fclose(capture);
    EXPECT_EQ(first, "echo 7");
    EXPECT_EQ(testutil::ReadFileBytes(printed), "echo 7\n100%d\n");
}

TEST_F(LogTest, LastErrorRecordDropsOnlyTheFinalLineFeed) {
    Open();
    char expected[MAX_PATH] = {};
    ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                             ERROR_FILE_NOT_FOUND, 0, expected, sizeof(expected), NULL),
              0u);
    std::string text = expected;
    ASSERT_EQ(text.back(), '\n');
    // The system text ends in CR LF. Only the LF is taken off, so the CR remains part of the
    // expected message.
    text.pop_back();
    // Set right before the log statement, because other system calls may change the last error.
    SetLastError(ERROR_FILE_NOT_FOUND);
    BASE_LOG_LAST_ERROR();
    const std::vector<LogRecord> records = CloseAndRead();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].message, "ErrorCode = 2:" + text);
}

TEST_F(LogTest, ManyThreadsEachRecordWhole) {
    Open();
    const int kThreads = 4;
    const int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) BASE_LOG("thread %d record %d", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const std::vector<LogRecord> records = CloseAndRead();
    // 4 threads * 50 records + open and close = 202. CloseAndRead also fails the test if the file
    // does not parse, as it might with records mixed into each other.
    EXPECT_EQ(records.size(), static_cast<size_t>(kThreads * kEach + 2));
}

// The probe runs in a folder of its own: its static initialiser opens
// "stat.log" before main, main asks for "inst.log" and builds registry readers.
class BaseLogProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // The log lies in a folder beside the program, so the probe is copied to a place where no
        // other log files exist.
        folder_ = testutil::MakeTempFolder(L"probe");
        ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\log").c_str(), NULL));
        probe_ = folder_ + L"\\log_probe.exe";
        ASSERT_TRUE(CopyFileW((testutil::ModuleFolder() + L"\\fixtures\\log_probe.exe").c_str(),
                              probe_.c_str(), FALSE));
    }
    void TearDown() override { testutil::RemoveTree(folder_); }
    std::vector<LogRecord> Read(const wchar_t* name) {
        std::vector<LogRecord> records;
        std::string error;
        EXPECT_TRUE(testutil::ParseLog(testutil::ReadFileBytes(folder_ + L"\\log\\" + name),
                                       &records, &error))
            << error;
        return records;
    }
    std::wstring folder_;
    std::wstring probe_;
};

TEST_F(BaseLogProbe, LogOpensBeforeTheEntryPointAndWowTestIsLoggedOnce) {
    // Quoted because the folder's path may contain blanks.
    ASSERT_EQ(testutil::RunProcess(L"\"" + probe_ + L"\""), 0);
    wchar_t wowFolder[MAX_PATH];
    // The call gives 0 on 32-bit Windows, which has no such folder, so it tells which of the
    // expected messages apply.
    const bool wow64 = GetSystemWow64DirectoryW(wowFolder, MAX_PATH) != 0;
    const std::vector<LogRecord> records = Read(L"stat.log");
    std::vector<std::string> messages;
    for (const LogRecord& r : records) messages.push_back(r.message);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(messages[0].find("log_probe_static.cpp]."), std::string::npos) << messages[0];
    // The first record is checked apart from the rest, because the path in it depends on where the
    // probe was built.
    const std::vector<std::string> rest(messages.begin() + 1, messages.end());
    // The probe builds three registry readers, yet bIsWow64 appears once. 512 is KEY_WOW64_32KEY,
    // the flag before SetWow64View(true), and 256 is KEY_WOW64_64KEY, the flag after it; 32-bit
    // Windows uses neither.
    const std::vector<std::string> expected = {
        "static initialiser",
        "main",
        wow64 ? "bIsWow64[1]" : "bIsWow64[0]",
        wow64 ? "access 512 then 256" : "access 0 then 0",
        kCloseText,
    };
    EXPECT_EQ(rest, expected);
    // The log was already open when main asked for inst.log, so that path was refused and no such
    // file was created.
    EXPECT_FALSE(testutil::FileExists(folder_ + L"\\log\\inst.log"));
}

TEST_F(BaseLogProbe, HeldStatLogSendsTheProcessToInstLog) {
    // Share mode 0 keeps others from opening the file. The probe's static initialiser thus fails
    // to open stat.log, the log stays closed, and main's path is accepted.
    HANDLE held = CreateFileW((folder_ + L"\\log\\stat.log").c_str(), GENERIC_WRITE, 0, NULL,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_EQ(testutil::RunProcess(L"\"" + probe_ + L"\""), 0);
    // Released after the probe has ended; earlier, the probe might still have opened stat.log.
    CloseHandle(held);
    const std::vector<LogRecord> records = Read(L"inst.log");
    ASSERT_GE(records.size(), 3u);
    // "main" comes right after the open record: the static initialiser's message was logged while
    // no file was open, and is lost.
    EXPECT_EQ(records[1].message, "main");
}

}  // namespace
