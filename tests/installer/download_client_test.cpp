/*
 * Runs the download client against a local test server and checks its requests, the file it
 * writes, the reports it passes to its callback and the event it posts after a finished download.
 * A typical test starts the server in a mode that decides how it answers, gives the client a
 * CReportLog as callback, waits for the final report, and then compares log, file and server
 * records. Destroying the client joins its worker, so tests that do this before reading the
 * results see a settled state. Others call the worker's steps directly on the test's thread. Speed
 * and time arithmetic, argument checks and the folder name are tested without a server.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Installer/DownloadClient.h"
#include "Installer/ProductServer.h"
#include "product_server.h"
#include "test_util.h"
#include "worker_test_util.h"

namespace {

using testutil::CReportLog;
using testutil::CTestProductServer;
using testutil::HttpRecord;
using testutil::WorkerReport;

// Limit for waits that are expected to succeed. Waits that check for silence run their full length
// and therefore use short times of their own, such as 300 ms.
const DWORD kDownloadTimeoutMs = 20000;
const wchar_t kFileName[] = L"tavrine_Setup.exe";
// The path alone. DownloadAddress adds a query, which must be missing from the recorded requests.
const char kDownloadPath[] = "/v1/download/setup.exe";

// The worker's own steps, run directly on the test's thread.
class CTestDownloadClient : public CDownloadClient {
public:
    using CDownloadClient::CreateGuidFn;
    using CDownloadClient::Download;
    using CDownloadClient::ReportDownloadSpeed;

    // Clients made while it lives name their folder with the given source.
    class GuidSource {
    public:
        // s_createGuid is static and so shared by all clients of the process. Sources must end in
        // the reverse order of their creation for the saved function to be the right one; keeping
        // each in a block of its own ensures that.
        explicit GuidSource(CreateGuidFn source) : m_saved(s_createGuid) { s_createGuid = source; }
        ~GuidSource() { s_createGuid = m_saved; }

    private:
        CreateGuidFn m_saved;
    };
};

// A linear congruential generator: the same size and seed give the same bytes on every run, and
// unsigned overflow is well defined. Each byte comes from bits 16 to 23, since the lowest bits of
// such a generator repeat after very few steps. With this content a lost, doubled or swapped block
// shows up in a comparison.
std::string PatternBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The event text as the event-count service reads it, for a "time" given as
// its decimal digits.
std::string EventText(const std::string& time) {
    // Blanks, key order and the final line break all count, because ExpectEventReport compares the
    // whole body with this text.
    return "{\n"
           "   \"pcid\" : \"xxx\",\n"
           "   \"sign\" : \"\",\n"
           "   \"time\" : " +
           time +
           ",\n"
           "   \"type\" : 103,\n"
           "   \"ucode\" : \"\",\n"
           "   \"video_id\" : 0\n"
           "}\n";
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testutil::MakeTempFolder(L"download"); }
    // The server goes before folder_, which holds the file it was given to serve. The client
    // folders lie elsewhere, under the system's temporary folder, and need a removal of their own.
    void TearDown() override {
        server_.reset();
        for (const std::wstring& folder : clientFolders_) testutil::RemoveTree(folder);
        testutil::RemoveTree(folder_);
    }

    // A fresh server for the mode, serving size pattern bytes; it also holds
    // the build's product server port, where the event-count report goes.
    void StartServer(const char* mode, size_t size, int shortBytes = -1, int headLength = -1) {
        // An earlier server has to be gone before the next one starts, since both take the same
        // fixed port from GetProductServerPort.
        server_.reset();
        // With the size as seed, files of different sizes also differ in content, so one size's
        // file is not just the beginning of another's.
        served_ = PatternBytes(size, static_cast<unsigned>(size));
        const std::wstring file = folder_ + L"\\served.bin";
        ASSERT_TRUE(testutil::WriteFileBytes(file, served_));
        server_.reset(new CTestProductServer());
        CTestProductServer::Options options;
        options.mode = mode;
        options.file = file;
        options.alsoPort = GetProductServerPort();
        options.shortBytes = shortBytes;
        options.headLength = headLength;
        std::string error;
        ASSERT_TRUE(server_->Start(options, &error)) << error;
    }

    std::wstring DownloadAddress() const {
        return server_->Address(L"/v1/download/setup.exe?u=1234");
    }

    // The client's download folder is removed after the test.
    void Track(const CDownloadClient& client) { clientFolders_.push_back(client.GetTempFolder()); }

    // One task on a client of its own until it ends; the client is gone, its
    // worker joined, when this returns. *path is where the file was to go.
    void RunDownload(const std::wstring& address, const wchar_t* fileName, CReportLog* log,
                     std::wstring* path) {
        CDownloadClient client;
        Track(client);
        client.SetCallback(&CReportLog::Callback, log);
        // AddTask returns the number of the task, counted from 1 for each client; reports carry
        // the same number as taskId.
        ASSERT_EQ(client.AddTask(address.c_str(), fileName), 1);
        *path = std::wstring(client.GetTempFolder()) + L"\\" + fileName;
        client.Start();
        // Waits for either outcome, so that an unexpected failure ends the wait at once and is
        // left to the caller's checks.
        ASSERT_TRUE(log->WaitForAny({kDownloadFailed, kDownloadDone}, kDownloadTimeoutMs));
    }

    std::wstring folder_;
    std::string served_;
    std::unique_ptr<CTestProductServer> server_;
    std::vector<std::wstring> clientFolders_;
};

// Every request of the client is HTTP/1.1 and made with the refresh flag,
// which asks caches on the way for a fresh answer.
void ExpectRequestForm(const HttpRecord& record) {
    SCOPED_TRACE(record.method);
    EXPECT_EQ(record.version, "HTTP/1.1");
    EXPECT_EQ(record.Header("Pragma"), "no-cache");
    EXPECT_EQ(record.Header("Cache-Control"), "no-cache");
}

// Checks the two requests of one download from index at onwards: HEAD for the size, then GET for
// the body. Where two downloads succeed, at is 0 and then 3, because an event report follows each
// pair.
void ExpectDownloadRequests(const std::vector<HttpRecord>& records, size_t at, int port) {
    // Guards the indexing below: on failure the function returns before it touches records[at +
    // 1].
    ASSERT_GE(records.size(), at + 2);
    EXPECT_EQ(records[at].method, "HEAD");
    EXPECT_EQ(records[at + 1].method, "GET");
    for (size_t i = at; i < at + 2; ++i) {
        // The query of the address is not sent.
        EXPECT_EQ(records[i].target, kDownloadPath);
        EXPECT_EQ(records[i].port, port);
        EXPECT_TRUE(records[i].body.empty());
        ExpectRequestForm(records[i]);
    }
}

// The report of a successful download: POST of the StyledWriter text to the
// build's product server port.
void ExpectEventReport(const HttpRecord& record) {
    EXPECT_EQ(record.method, "POST");
    ExpectRequestForm(record);
    EXPECT_EQ(record.target, "/v1/eventcount");
    EXPECT_EQ(record.port, GetProductServerPort());
    EXPECT_EQ(record.Header("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(record.Header("Content-Length"), std::to_string(record.body.size()));
    std::smatch time;
    // The measured speed differs from run to run, so its digits are taken from the body and put
    // into the expected text. A negative number would not match.
    ASSERT_TRUE(std::regex_search(record.body, time, std::regex("\"time\" : (\\d+),")))
        << record.body;
    EXPECT_EQ(record.body, EventText(time[1].str()));
}

// Takes each case through the whole sequence of HEAD, GET, progress reports, final report and
// event. The body is read in blocks of 10240 bytes: 25000 bytes give reports at 10240, 20480 and
// 25000. A file of exactly 10240 bytes gets a second report with the same count, from a read that
// brings nothing. With no length known, 25000 is also reported twice, since only an empty read
// shows the end.
TEST_F(DownloadTest, FetchesTheServedFileWithProgressThenReportsOneEvent) {
    struct Case {
        const char* name;
        const char* mode;
        size_t size;
        bool sizeKnown;                // the HEAD answer carries a Content-Length
        std::vector<ULONGLONG> dones;  // every progress report's byte count; {} = not checked
    };
    const Case kCases[] = {
        {"one whole block and an empty read", "normal", 10240, true, {10240, 10240}},
        {"three reads", "normal", 25000, true, {10240, 20480, 25000}},
        {"empty file", "normal", 0, true, {0}},
        {"many blocks", "normal", 300000, true, {}},
        // Without a length the body runs until the response ends; the
        // progress total is 0.
        {"no length", "no-length", 25000, false, {10240, 20480, 25000, 25000}},
        {"no length, many blocks", "no-length", 300000, false, {}},
        {"slow body", "slow", 25000, true, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StartServer(c.mode, c.size);
        // Declared outside the block below because the log must outlive the client, whose worker
        // may report to it until the destructor has joined it.
        CReportLog log(true);
        std::wstring expectedPath;
        {
            CDownloadClient client;
            Track(client);
            client.SetCallback(&CReportLog::Callback, &log);
            ASSERT_EQ(client.AddTask(DownloadAddress().c_str(), kFileName), 1);
            expectedPath = std::wstring(client.GetTempFolder()) + L"\\" + kFileName;
            client.Start();
            ASSERT_TRUE(log.WaitForAny({kDownloadFailed, kDownloadDone}, kDownloadTimeoutMs));
            // Waits for HEAD, GET and the event's POST while the client is still alive; the final
            // report alone does not show that the POST has reached the server.
            server_->WaitForRecords(3, kDownloadTimeoutMs);
        }

        const std::vector<WorkerReport> reports = log.Reports();
        // At least one progress report and the final one, so dones.back() has an element to return
        // further down.
        ASSERT_GE(reports.size(), 2u);
        std::vector<ULONGLONG> dones;
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].taskId, 1u);
            ASSERT_EQ(reports[i].status, kDownloadProgress) << "report " << i;
            // Without a Content-Length the total is 0, which means unknown here and not an empty
            // file; the case with an empty file also reports 0.
            EXPECT_EQ(reports[i].total, c.sizeKnown ? c.size : 0u);
            if (!dones.empty()) {
                EXPECT_GE(reports[i].done, dones.back());
                // Reports may not skip a block: two neighbours differ by one read at most. Equal
                // counts are allowed for the empty read at the end.
                EXPECT_LE(reports[i].done - dones.back(), 10240u);
            }
            dones.push_back(reports[i].done);
        }
        EXPECT_EQ(dones.back(), c.size);
        if (!c.dones.empty()) {
            EXPECT_EQ(dones, c.dones);
        }
        EXPECT_EQ(reports.back().status, kDownloadDone);
        EXPECT_EQ(reports.back().taskId, 1u);
        EXPECT_EQ(reports.back().path, expectedPath);
        // Compared with == inside EXPECT_TRUE, so that a mismatch does not print up to 300000
        // bytes from each side.
        EXPECT_TRUE(testutil::ReadFileBytes(expectedPath) == served_) << "file differs";

        const std::vector<HttpRecord> records = server_->Records();
        ASSERT_EQ(records.size(), 3u);
        ExpectDownloadRequests(records, 0, server_->Port());
        ExpectEventReport(records[2]);
    }
}

// Sends the event without a download, so the speed is known and the body can be compared with a
// literal. The served file is empty and never requested; the server is needed for the product
// server port it holds.
TEST_F(DownloadTest, EventReportIsTheStyledTextWithItsHeader) {
    StartServer("normal", 0);
    CTestDownloadClient client;
    client.ReportDownloadSpeed(2048);
    const std::vector<HttpRecord> records = server_->WaitForRecords(1, kDownloadTimeoutMs);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].body,
              "{\n"
              "   \"pcid\" : \"xxx\",\n"
              "   \"sign\" : \"\",\n"
              "   \"time\" : 2048,\n"
              "   \"type\" : 103,\n"
              "   \"ucode\" : \"\",\n"
              "   \"video_id\" : 0\n"
              "}\n");
    ExpectEventReport(records[0]);
}

// The speed is whole KiB divided by seconds, cut to an integer. 5242880 bytes are 5120 KiB, and
// over 2.5 s that makes 2048; 3 KiB in 2 s are 1.5 and give 1.
TEST(DownloadSpeed, WholeKilobytesOverSecondsForAnyDuration) {
    struct Case {
        const char* name;
        ULONGLONG bytes;
        double ms;
        INT32 speed;
    };
    // The limits: with no measurable time the result is kMaxSpeed, but 0 if there were no bytes
    // either. 2^50 bytes in 1 ms would be 2^40 * 1000 KiB per second, beyond an INT32, and are
    // held at kMaxSpeed as well. 1024 KiB in an hour come to about 0.28 and give 0.
    const Case kCases[] = {
        {"5 MiB in 2.5 s", 5242880, 2500.0, 2048},
        {"part of a KiB does not count", 5243903, 2500.0, 2048},
        {"truncated toward zero", 3072, 2000.0, 1},
        {"less than a KiB", 1023, 1000.0, 0},
        {"nothing in no time", 0, 0.0, 0},
        {"no measurable time", 5242880, 0.0, CDownloadClient::kMaxSpeed},
        {"faster than 32 bits can say", 1ull << 50, 1.0, CDownloadClient::kMaxSpeed},
        {"very slow", 1048576, 3600000.0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDownloadClient::ComputeSpeed(c.bytes, c.ms), c.speed);
    }
}

// Milliseconds are the tick difference times 1000 over the frequency, so 25000000 ticks at 10 MHz
// are 2500 ms. The third case spans 4304967296 ticks, or 430496.7296 ms; its low 32 bits alone
// would give 1000 ms. A frequency of 0 or a reading before the start gives 0 instead of a division
// by zero or a negative time.
TEST(DownloadSpeed, ElapsedTimeUsesTheWholeCounter) {
    struct Case {
        const char* name;
        LONGLONG start;
        LONGLONG now;
        LONGLONG frequency;
        double ms;
    };
    const LONGLONG k10MHz = 10000000;
    const Case kCases[] = {
        {"2.5 s", 1000, 1000 + 25000000, k10MHz, 2500.0},
        {"across a 32-bit boundary", 0xFFFFFF00ll, 0x100000100ll, k10MHz, 0.0512},
        {"2^32 ticks and more", 5, 5 + (1ll << 32) + k10MHz, k10MHz, 430496.7296},
        {"a year of ticks", 0, 365ll * 86400 * k10MHz, k10MHz, 365.0 * 86400 * 1000},
        {"no frequency", 0, 100, 0, 0.0},
        {"reading before the start", 100, 50, k10MHz, 0.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The tolerance is relative to the expected value, so the cases that expect 0 must match
        // exactly.
        EXPECT_NEAR(CElapsedTimer::TicksToMs(c.start, c.now, c.frequency), c.ms, c.ms * 1e-12);
    }
    CElapsedTimer timer;
    timer.Start();
    Sleep(50);
    // Sleep goes by the system's timer ticks and can end slightly early by the performance
    // counter, hence 45 and not 50. There is no upper bound, as a busy machine may sleep much
    // longer.
    EXPECT_GE(timer.GetElapsedMs(), 45.0);
}

// Whatever goes wrong, the last report must be kDownloadFailed with the code in its data, and no
// event may follow. An HTTP error or a file that cannot be created leaves no file behind; failures
// while reading leave what had arrived, which for a missing server is an empty file.
TEST_F(DownloadTest, FailuresReportStatusZeroWithTheirCodeAndNoEvent) {
    const size_t kSize = 25000;
    struct Case {
        const char* name;
        const char* mode;
        int shortBytes;
        const wchar_t* fileName;
        bool serverAddress;  // else a port where nothing listens
        UINT32 error;
        UINT32 orError;  // where the platforms differ, the other code; else error again
        bool fileLeft;   // the file exists and holds the body's first bytes
    };
    const Case kCases[] = {
        // An error page is not saved as the setup program.
        {"HTTP 404", "not-found", -1, kFileName, true, kDownloadErrorHttpStatus,
         kDownloadErrorHttpStatus, false},
        {"body shorter than its length", "short", 12000, kFileName, true, kDownloadErrorIncomplete,
         kDownloadErrorIncomplete, true},
        // Windows fails the read; Wine ends the body early without an error.
        {"connection reset in the body", "reset", 12000, kFileName, true, kDownloadErrorRead,
         kDownloadErrorIncomplete, true},
        {"file cannot be created", "normal", -1, L"missing\\tavrine_Setup.exe", true,
         kDownloadErrorCreateFile, kDownloadErrorCreateFile, false},
        {"no server", "normal", -1, kFileName, false, kDownloadErrorRead, kDownloadErrorRead, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A server also runs in the case that does not address it, so that the record count below
        // can show that nothing reached it.
        StartServer(c.mode, kSize, c.shortBytes);
        CReportLog log(true);
        std::wstring path;
        RunDownload(
            c.serverAddress ? DownloadAddress() : L"http://127.0.0.1:1/v1/download/setup.exe",
            c.fileName, &log, &path);
        // An ASSERT that fails inside StartServer or RunDownload leaves just that helper. This
        // check ends the test as well.
        ASSERT_FALSE(HasFatalFailure());
        // The client is gone, its worker joined: any event would have been sent.
        const std::vector<WorkerReport> reports = log.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().status, kDownloadFailed);
        EXPECT_TRUE(reports.back().data == c.error || reports.back().data == c.orError)
            << "error code " << reports.back().data;
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].status, kDownloadProgress);
        }
        // Asks for a third record that must not come, which gives a late event 300 ms to show up
        // before the count is checked.
        const std::vector<HttpRecord> records = server_->WaitForRecords(3, 300);
        ASSERT_EQ(records.size(), c.serverAddress ? 2u : 0u);
        if (c.serverAddress) ExpectDownloadRequests(records, 0, server_->Port());

        EXPECT_EQ(testutil::FileExists(path), c.fileLeft);
        if (c.fileLeft) {
            const std::string kept = testutil::ReadFileBytes(path);
            EXPECT_LT(kept.size(), kSize);
            EXPECT_EQ(kept, served_.substr(0, kept.size()));
            // The last progress report must match the file's size, so a block counted but not
            // written, or written but not counted, would be noticed. With no progress report at
            // all the file has to be empty.
            const ULONGLONG reported = reports.size() > 1 ? reports[reports.size() - 2].done : 0;
            EXPECT_EQ(kept.size(), reported);
        }
    }
}

// The length from HEAD decides, not the one from GET. When HEAD says 10240, the client makes 10240
// / 10240 + 1 = 2 passes, keeps 20480 of the 25000 bytes and still reports success. When it says
// 30000, the body runs out at 25000, one more read brings nothing, and the download fails as
// incomplete.
TEST_F(DownloadTest, SizeComesFromHeadWhenGetAnnouncesAnother) {
    const size_t kServed = 25000;
    struct Case {
        const char* name;
        int headLength;
        UINT32 status;  // of the last report
        ULONG_PTR error;
        std::vector<ULONGLONG> dones;
    };
    const Case kCases[] = {
        // total / 10240 + 1 passes; the rest of the body is left unread.
        {"HEAD announces less", 10240, kDownloadDone, 0, {10240, 20480}},
        {"HEAD announces more",
         30000,
         kDownloadFailed,
         kDownloadErrorIncomplete,
         {10240, 20480, 25000, 25000}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StartServer("head-length", kServed, -1, c.headLength);
        CReportLog log(true);
        std::wstring path;
        RunDownload(DownloadAddress(), kFileName, &log, &path);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<WorkerReport> reports = log.Reports();
        ASSERT_FALSE(reports.empty());
        std::vector<ULONGLONG> dones;
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            ASSERT_EQ(reports[i].status, kDownloadProgress);
            // The total stays at the figure from HEAD even when done goes past it, as with 20480
            // of 10240.
            EXPECT_EQ(reports[i].total, static_cast<ULONGLONG>(c.headLength));
            dones.push_back(reports[i].done);
        }
        EXPECT_EQ(dones, c.dones);
        EXPECT_EQ(reports.back().status, c.status);
        if (c.status == kDownloadFailed) {
            EXPECT_EQ(reports.back().data, c.error);
        }
        EXPECT_TRUE(testutil::ReadFileBytes(path) == served_.substr(0, c.dones.back()))
            << "file differs";
        // The event follows a finished download only.
        const size_t requests = c.status == kDownloadDone ? 3u : 2u;
        const std::vector<HttpRecord> records =
            server_->WaitForRecords(requests, kDownloadTimeoutMs);
        ASSERT_EQ(records.size(), requests);
        ExpectDownloadRequests(records, 0, server_->Port());
    }
}

// Calls Download on the test's own thread with a task built by hand, which allows the flag to be
// set at exact points: before the call, or from within the first progress report. In the second
// case 10240 bytes are reported and no further block follows.
TEST_F(DownloadTest, CancelFlagStopsAtTheNextPass) {
    struct Case {
        const char* name;
        bool cancelBeforeStart;
        size_t progressReports;
    };
    const Case kCases[] = {
        {"set before the first pass", true, 0},
        {"set after the first block", false, 1},
    };
    // One server for both cases, so its records add up over the loop.
    StartServer("normal", 25000);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CReportLog log(true);
        std::unique_ptr<CWorkerTask> task(new CWorkerTask());
        // Fills in number, path and address directly, as no AddTask is involved. The unusual
        // number 7 shows that reports carry the task's own id.
        task->id = 7;
        wcscpy(task->path, (folder_ + L"\\direct.bin").c_str());
        wcscpy(task->address, DownloadAddress().c_str());
        // Even a flag set this early does not prevent HEAD and GET; it takes effect when the
        // passes begin, which is why both cases add two records.
        if (c.cancelBeforeStart) task->cancel = 1;
        CWorkerTask* const running = task.get();
        // The callback runs inside Download, so the flag is set before the next pass begins. The
        // plain pointer stays valid because reports arrive only during that call and the task is
        // released after it.
        log.onReport = [running](const WorkerReport& report) {
            if (report.status == kDownloadProgress) running->cancel = 1;
        };
        CTestDownloadClient client;
        client.SetCallback(&CReportLog::Callback, &log);
        client.Download(task.get());

        const std::vector<WorkerReport> reports = log.Reports();
        // The progress reports of the case and the final failure.
        ASSERT_EQ(reports.size(), c.progressReports + 1);
        EXPECT_EQ(reports.back().taskId, 7u);
        EXPECT_EQ(reports.back().status, kDownloadFailed);
        EXPECT_EQ(reports.back().data, kDownloadErrorCancelled);
    }
    // HEAD and GET for each case, no event.
    EXPECT_EQ(server_->WaitForRecords(5, 300).size(), 4u);
}

TEST_F(DownloadTest, WriteFailureReportsCodeTwo) {
    StartServer("normal", 25000);
    CReportLog log(true);
    CTestDownloadClient client;
    client.SetCallback(&CReportLog::Callback, &log);
    std::unique_ptr<CWorkerTask> task(new CWorkerTask());
    task->id = 1;
    // A device that opens for writing and refuses every write: disk full.
    const std::wstring full = testutil::DosPath("/dev/full");
    // With an empty path the download would fail for a reason other than the refused write, so the
    // test stops here.
    ASSERT_FALSE(full.empty());
    wcscpy(task->path, full.c_str());
    wcscpy(task->address, DownloadAddress().c_str());
    client.Download(task.get());

    const std::vector<WorkerReport> reports = log.Reports();
    // Progress for a block is reported after it has been written. As the first write already
    // fails, the failure is the only report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, kDownloadFailed);
    EXPECT_EQ(reports[0].data, kDownloadErrorWriteFile);
    // HEAD and GET were made; a download that could not be stored sends no event.
    EXPECT_EQ(server_->WaitForRecords(3, 300).size(), 2u);
}

// Both tasks are queued while no worker is running, then a single Start has to serve them one
// after the other, each with its own event.
TEST_F(DownloadTest, TasksQueuedBeforeStartRunInOrder) {
    StartServer("normal", 25000);
    CReportLog log(true);
    {
        CDownloadClient client;
        Track(client);
        client.SetCallback(&CReportLog::Callback, &log);
        EXPECT_EQ(client.AddTask(DownloadAddress().c_str(), L"first.exe"), 1);
        EXPECT_EQ(client.AddTask(DownloadAddress().c_str(), L"second.exe"), 2);
        client.Start();
        // Three requests for each task. The wait is inside the block because destroying the client
        // would cut short a download still running.
        server_->WaitForRecords(6, kDownloadTimeoutMs);
    }
    std::vector<std::pair<UINT32, UINT32>> ends;  // task id, status of the last report
    std::vector<std::wstring> paths;
    // Begins at the first task's number. As the numbers may never go down, no report of task 1 can
    // come after one of task 2.
    UINT32 previousId = 1;
    for (const WorkerReport& report : log.Reports()) {
        EXPECT_GE(report.taskId, previousId);
        previousId = report.taskId;
        if (report.status != kDownloadProgress) ends.emplace_back(report.taskId, report.status);
        if (report.status == kDownloadDone) paths.push_back(report.path);
    }
    const std::vector<std::pair<UINT32, UINT32>> expected = {{1, kDownloadDone},
                                                             {2, kDownloadDone}};
    EXPECT_EQ(ends, expected);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(paths[0].find(L"\\first.exe"), std::wstring::npos);
    EXPECT_NE(paths[1].find(L"\\second.exe"), std::wstring::npos);
    for (const std::wstring& path : paths) EXPECT_TRUE(testutil::ReadFileBytes(path) == served_);

    const std::vector<HttpRecord> records = server_->Records();
    ASSERT_EQ(records.size(), 6u);
    for (size_t at : {0u, 3u}) {
        ExpectDownloadRequests(records, at, server_->Port());
        ExpectEventReport(records[at + 2]);
    }
}

TEST(DownloadClient, AddTaskRefusesMissingOrOverlongArguments) {
    const std::wstring address = L"http://127.0.0.1:1/v1/download/setup.exe";
    // The part before the letters has 17 characters, so the address has 17 + 1007 = 1024, one more
    // than is accepted. The last call of the test cuts it to 1023 and succeeds.
    const std::wstring longAddress = L"http://127.0.0.1/" + std::wstring(1007, L'a');
    // Longer than MAX_PATH, which is 260, even before the folder is put in front.
    const std::wstring longName(300, L'n');
    struct Case {
        const char* name;
        const wchar_t* address;
        const wchar_t* fileName;
    };
    const Case kCases[] = {
        {"no address", NULL, kFileName},
        {"empty address", L"", kFileName},
        {"no file name", address.c_str(), NULL},
        {"empty file name", address.c_str(), L""},
        {"address of 1024 characters", longAddress.c_str(), kFileName},
        {"path longer than the folder allows", address.c_str(), longName.c_str()},
    };
    // One client for all the calls, so a refused task that used up a number would show in the last
    // result. It is never started, so the task accepted at the end is not fetched.
    CDownloadClient client;
    ASSERT_EQ(longAddress.size(), 1024u);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client.AddTask(c.address, c.fileName), -1);
    }
    // Nothing was queued: the next task is the first.
    EXPECT_EQ(client.AddTask(longAddress.substr(0, 1023).c_str(), kFileName), 1);
}

TEST(DownloadClient, FolderIsAFreshGuidUnderTempCreatedByStart) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    CDownloadClient first;
    CDownloadClient second;
    const std::wstring folder = first.GetTempFolder();
    EXPECT_NE(folder, second.GetTempFolder());
    ASSERT_EQ(folder.compare(0, wcslen(temp), temp), 0);
    // GetTempPathW returns a path ending in a backslash, so the rest begins with the opening brace
    // of the GUID.
    const std::string name = testutil::Narrow(folder.substr(wcslen(temp)));
    // The third group is written in lower case, the others in upper case.
    EXPECT_TRUE(std::regex_match(
        name, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")))
        << name;
    // Making a client only chooses the name; the folder itself appears with Start.
    EXPECT_FALSE(testutil::FileExists(folder));
    first.Start();
    EXPECT_TRUE(testutil::FileExists(folder));
    first.Stop();
    // Only the first client was started, so the second has no folder to remove.
    testutil::RemoveTree(folder);
}

// Has the signature of CoCreateGuid, as GuidSource requires. The leading zeros in the first and
// last group also show whether the name is padded to full width.
HRESULT WINAPI FixedGuid(GUID* guid) {
    *guid = {0x0A1B2C3D, 0xE4F5, 0xA6B7, {0xC8, 0xD9, 0xEA, 0xFB, 0x0C, 0x1D, 0x2E, 0x3F}};
    return S_OK;
}

HRESULT WINAPI NoGuid(GUID* guid) {
    // Writes recognizable bytes before failing: a client that ignored the result would end up with
    // a name full of AB instead of an empty one.
    memset(guid, 0xAB, sizeof(*guid));
    return E_FAIL;
}

// Lets folders be compared whether or not they end in a backslash, as the result of GetTempPathW
// does.
std::wstring WithoutTrailingSlash(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

TEST(DownloadClient, FolderNameIsTheGuidWithItsThirdGroupInLowerCase) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    {
        // Letters in every group, so that each group's case shows.
        CTestDownloadClient::GuidSource fixed(&FixedGuid);
        CDownloadClient client;
        EXPECT_EQ(std::wstring(client.GetTempFolder()),
                  WithoutTrailingSlash(temp) + L"\\{0A1B2C3D-E4F5-a6b7-C8D9-EAFB0C1D2E3F}");
    }
    {
        // Without a GUID the name is empty: the temporary folder itself.
        CTestDownloadClient::GuidSource none(&NoGuid);
        CDownloadClient client;
        // This client must be neither started nor have its folder removed with RemoveTree: its
        // folder is the user's whole temporary folder.
        EXPECT_EQ(WithoutTrailingSlash(client.GetTempFolder()), WithoutTrailingSlash(temp));
    }
}

TEST_F(DownloadTest, StoppedWorkerTakesNoFurtherTask) {
    StartServer("normal", 25000);
    CReportLog log(true);
    {
        CDownloadClient client;
        Track(client);
        client.SetCallback(&CReportLog::Callback, &log);
        client.Start();
        client.Stop();
        Sleep(100);
        // After Stop the task is still accepted and numbered, but no worker takes it up.
        EXPECT_EQ(client.AddTask(DownloadAddress().c_str(), kFileName), 1);
        EXPECT_FALSE(log.WaitForAny({kDownloadProgress, kDownloadFailed, kDownloadDone}, 1200));
    }
    // Not even the HEAD request was sent.
    EXPECT_TRUE(server_->Records().empty());
}

// Ends a client in the middle of a download and checks that the destructor returns soon and that
// the log gets no final report.
TEST_F(DownloadTest, DestroyingTheClientEndsARunningDownloadQuietly) {
    // Large and slow enough for the download to be still under way when the client is destroyed.
    StartServer("slow", 2000000);
    CReportLog log(true);
    size_t reportsAtDestruction = 0;
    double destroyMs = 0;
    {
        CDownloadClient client;
        Track(client);
        client.SetCallback(&CReportLog::Callback, &log);
        client.AddTask(DownloadAddress().c_str(), kFileName);
        client.Start();
        // Waits for the first progress report, so that the worker is known to be reading the body.
        ASSERT_TRUE(log.WaitForStatus(kDownloadProgress, kDownloadTimeoutMs));
        reportsAtDestruction = log.Reports().size();
        // Holds the start time until the client is gone, then becomes the duration.
        destroyMs = testutil::NowMs();
    }
    destroyMs = testutil::NowMs() - destroyMs;
    // The body would take seconds more; the worker left at its next pass.
    EXPECT_LT(destroyMs, 2000.0);
    const std::vector<WorkerReport> reports = log.Reports();
    // The pass under way when destruction begins may still report once.
    EXPECT_LE(reports.size(), reportsAtDestruction + 1);
    // A download ended by the destructor gives neither success nor failure, unlike one stopped by
    // its task's cancel flag, which reports kDownloadErrorCancelled.
    for (const WorkerReport& report : reports) EXPECT_EQ(report.status, kDownloadProgress);
}

}  // namespace
