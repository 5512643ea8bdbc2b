#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <string>
#include <vector>

#include "Installer/SetupRunner.h"
#include "process_census.h"
#include "product_server.h"
#include "test_util.h"
#include "worker_test_util.h"

namespace {

using testutil::CReportLog;
using testutil::WorkerReport;

// An upper limit and not a delay: WaitForAny returns as soon as a wanted status arrives, so only a
// failing test spends the whole time.
const DWORD kRunTimeoutMs = 15000;
const wchar_t kParameters[] = L"/U=2001 /D=\"C:\\Program Files\\Tavrine\"";

// The throwaway root that signed the setup program stand-in, trusted for the
// current user so that the chain also verifies where the root matters.
void TrustTestRoot() {
    // The flag is set before the work is done, so the root is added once per process and a failed
    // attempt is not repeated by later tests.
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    const std::string root = testutil::ReadFileBytes(testutil::FixturePath("test_root.cer"));
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    // A fatal failure here leaves only this function, but gtest then skips the test body because
    // the failure happened during SetUp.
    ASSERT_NE(store, static_cast<HCERTSTORE>(NULL));
    // With USE_EXISTING a root that an earlier run already added counts as success and is not
    // stored twice.
    EXPECT_TRUE(CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root.data()),
        static_cast<DWORD>(root.size()), CERT_STORE_ADD_USE_EXISTING, NULL));
    CertCloseStore(store, 0);
}

// The setup program stand-in records its path and command line in a folder
// of the test's; it ends with exit code 2 unless a test says otherwise, since
// 0 would end the test program itself.
class SetupRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrustTestRoot();
        // Taken after the root is trusted and before the test does anything, so it is the state
        // that Returned() in TearDown compares with.
        census_.reset(new testutil::ProcessCensus);
        folder_ = testutil::MakeTempFolder(L"setup");
        records_ = folder_ + L"\\records";
        ASSERT_TRUE(CreateDirectoryW(records_.c_str(), NULL));
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", records_);
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_EXIT_CODE", L"2");
    }
    void TearDown() override {
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", L"");
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_EXIT_CODE", L"");
        testutil::RemoveTree(folder_);
        // Every runner of the test is gone by now, with its thread and the
        // handles of the processes it started.
        EXPECT_TRUE(census_->Returned());
    }

    // Copies a built fixture to folder_\relative, making its folder.
    std::wstring Place(const char* fixture, const std::wstring& relative) {
        const std::wstring path = folder_ + L"\\" + relative;
        // CreateDirectoryW makes one level, so relative may name at most one new folder. For a
        // plain "setup.exe" the part before the slash is folder_ itself; the call then fails
        // because the folder exists, and that result is ignored on purpose.
        const size_t slash = path.find_last_of(L'\\');
        CreateDirectoryW(path.substr(0, slash).c_str(), NULL);
        EXPECT_TRUE(CopyFileW(testutil::FixturePath(fixture).c_str(), path.c_str(), FALSE))
            << testutil::Narrow(path);
        return path;
    }

    // What the stand-in of that file name recorded: its path and command line.
    bool Recorded(const std::wstring& fileName, std::wstring* module, std::wstring* commandLine) {
        // The record holds the path, a line feed, the command line and one closing character that
        // is dropped. For "P\nC\n" the size is 4 and first is 1, so the command line is substr(2,
        // 1), which is "C". Text without a line feed gives false, which the tests read as "the
        // program never ran".
        const std::string text = testutil::ReadFileBytes(records_ + L"\\" + fileName + L".txt");
        const size_t first = text.find('\n');
        if (first == std::string::npos) return false;
        *module = testutil::WideFromUtf8(text.substr(0, first));
        *commandLine = testutil::WideFromUtf8(text.substr(first + 1, text.size() - first - 2));
        return true;
    }

    std::unique_ptr<testutil::ProcessCensus> census_;
    std::wstring folder_;
    std::wstring records_;
};

// Each case must end in exactly one kSetupNotStarted report with data 0 and leave no record.
// VerifySignature is also asked directly, so a failure shows whether the check or the runner's use
// of it went wrong.
TEST_F(SetupRunnerTest, ProgramsThatDoNotVerifyAreNotStarted) {
    struct Case {
        const char* name;
        const wchar_t* fileName;
    };
    const Case kCases[] = {
        {"unsigned program", L"unsigned.exe"},
        {"signed program changed afterwards", L"tampered.exe"},
        {"error page saved as the program", L"page.exe"},
        {"missing file", L"missing.exe"},
    };
    Place("fake_setup_unsigned.exe", L"unsigned.exe");
    const std::wstring tampered = Place("fake_setup_signed.exe", L"tampered.exe");
    std::string bytes = testutil::ReadFileBytes(tampered);
    ASSERT_GT(bytes.size(), 4096u);
    // XOR with 1 changes the byte whatever its value. The signature stays in the file but no
    // longer matches the contents. The size check above puts the changed byte at offset 2048 or
    // later.
    bytes[bytes.size() / 2] ^= 0x01;
    ASSERT_TRUE(testutil::WriteFileBytes(tampered, bytes));
    ASSERT_TRUE(testutil::WriteFileBytes(folder_ + L"\\page.exe", "<html>404 Not Found</html>"));

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = folder_ + L"\\" + c.fileName;
        EXPECT_FALSE(CSetupRunner::VerifySignature(path.c_str(), INVALID_HANDLE_VALUE));
        // Declared outside the block so that it outlives the runner, whose thread calls into it.
        // The reports are read after the runner is gone, so a second report made before its end
        // would be counted too.
        CReportLog log(false);
        {
            CSetupRunner runner;
            runner.SetCallback(&CReportLog::Callback, &log);
            ASSERT_EQ(runner.AddTask(path.c_str(), kParameters), 1);
            runner.Start();
            // Waiting for either outcome lets a wrongly started program fail at the status check
            // below rather than by running into the timeout.
            ASSERT_TRUE(log.WaitForAny({kSetupNotStarted, kSetupStarted}, kRunTimeoutMs));
        }
        const std::vector<WorkerReport> reports = log.Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].status, kSetupNotStarted);
        EXPECT_EQ(reports[0].data, 0u);
        std::wstring module, commandLine;
        EXPECT_FALSE(Recorded(c.fileName, &module, &commandLine)) << "the program ran";
    }
}

TEST_F(SetupRunnerTest, SignedProgramIsStartedAsOneProgramAndEndsAfterThePause) {
    struct Case {
        const char* name;
        const wchar_t* relative;
        const wchar_t* parameters;
        const wchar_t* expectedTail;  // what follows the quoted path
    };
    // The tail begins with the blank that separates path and parameters. That blank is written
    // even when there are no parameters, so the repair case expects a single blank.
    const Case kCases[] = {
        {"install parameters", L"plain\\setup_a.exe", kParameters,
         L" /U=2001 /D=\"C:\\Program "
         L"Files\\Tavrine\""},
        {"folder with blanks", L"tavrine setup\\setup b.exe", kParameters,
         L" /U=2001 /D=\"C:\\Program Files\\Tavrine\""},
        {"repair form, no parameters", L"repair\\setup_c.exe", NULL, L" "},
    };
    // Unquoted, "...\tavrine setup\setup b.exe" would start this one.
    Place("fake_setup_signed.exe", L"tavrine.exe");

    // The cases run side by side: each waits two seconds.
    struct Run {
        std::wstring path;
        // Members are destroyed in reverse order, so the runner goes before the log it reports to.
        // The log is on the heap because its address is handed to the runner, and moving the Run
        // into the vector must not change it.
        std::unique_ptr<CReportLog> log;
        std::unique_ptr<CSetupRunner> runner;
    };
    std::vector<Run> runs;
    for (const Case& c : kCases) {
        Run run;
        run.path = Place("fake_setup_signed.exe", c.relative);
        EXPECT_TRUE(CSetupRunner::VerifySignature(run.path.c_str(), INVALID_HANDLE_VALUE));
        run.log.reset(new CReportLog(false));
        run.runner.reset(new CSetupRunner());
        run.runner->SetCallback(&CReportLog::Callback, run.log.get());
        EXPECT_EQ(run.runner->AddTask(run.path.c_str(), c.parameters), 1);
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) run.runner->Start();

    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        // kSetupStarted is not in the list: it comes first and would end the wait before the
        // second report is there.
        ASSERT_TRUE(runs[i].log->WaitForAny({kSetupNotStarted, kSetupEnded}, kRunTimeoutMs));
        const std::vector<WorkerReport> reports = runs[i].log->Reports();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].status, kSetupStarted);
        EXPECT_EQ(reports[1].status, kSetupEnded);
        EXPECT_EQ(reports[1].data, 0u);
        // One millisecond of slack for the clocks' granularity.
        EXPECT_GE(reports[1].atMs - reports[0].atMs, CSetupRunner::kStartPause - 1.0);

        // The record is named after the program's own file name. The three cases use different
        // names, so runs that overlap do not overwrite each other's record.
        const std::wstring fileName = runs[i].path.substr(runs[i].path.find_last_of(L'\\') + 1);
        std::wstring module, commandLine;
        ASSERT_TRUE(Recorded(fileName, &module, &commandLine));
        EXPECT_EQ(module, runs[i].path);
        EXPECT_EQ(commandLine, L"\"" + runs[i].path + L"\"" + c.expectedTail);
    }
    std::wstring module, commandLine;
    EXPECT_FALSE(Recorded(L"tavrine.exe", &module, &commandLine));
}

TEST_F(SetupRunnerTest, ExitCodeZeroEndsTheInstallersProcessWithZero) {
    const std::wstring program = Place("fake_setup_signed.exe", L"child\\tavrine_Setup.exe");
    const std::wstring statusFile = folder_ + L"\\child_status.txt";
    testutil::SetEnv(L"TAVRINE_FAKE_SETUP_EXIT_CODE", L"0");
    const double start = testutil::NowMs();
    // The 30 s given here outlast the child's own 20 s sleep, so a child that is not ended by the
    // runner returns its 3 instead of being cut off.
    const int code =
        testutil::RunProcess(L"\"" + testutil::ModuleFolder() + L"\\fixtures\\runner_child.exe" +
                                 L"\" \"" + program + L"\" \"" + statusFile + L"\"",
                             30000);
    const double elapsed = testutil::NowMs() - start;
    testutil::SetEnv(L"TAVRINE_FAKE_SETUP_EXIT_CODE", L"2");

    // 3 would mean the child outlived the program, 4 another status.
    EXPECT_EQ(code, 0);
    // The time also covers the start of both processes, so only a lower bound can be checked.
    EXPECT_GE(elapsed, CSetupRunner::kStartPause - 1.0);
    // Task id 1 and the started status, written once. A further report would have added a line and
    // ended the child with 4.
    EXPECT_EQ(testutil::ReadFileBytes(statusFile), "1 1\n");
    std::wstring module, commandLine;
    ASSERT_TRUE(Recorded(L"tavrine_Setup.exe", &module, &commandLine));
    EXPECT_EQ(commandLine, L"\"" + program + L"\" /U=1111 /D=\"C:\\Program Files\\Tavrine\"");
}

TEST(SetupRunner, AddTaskRefusesMissingOrOverlongArguments) {
    const std::wstring longPath = L"C:\\" + std::wstring(257, L'p');
    const std::wstring longParameters(1024, L'x');
    struct Case {
        const char* name;
        const wchar_t* path;
        const wchar_t* parameters;
    };
    const Case kCases[] = {
        {"no path", NULL, kParameters},
        {"empty path", L"", kParameters},
        {"path of 260 characters", longPath.c_str(), NULL},
        {"parameters of 1024 characters", L"C:\\setup.exe", longParameters.c_str()},
    };
    ASSERT_EQ(longPath.size(), 260u);
    CSetupRunner runner;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runner.AddTask(c.path, c.parameters), -1);
    }
    // One character below each refused length: 259 for the path, 1023 for the parameters. The id
    // is 1 although four calls came before, so a refused task uses up no id.
    EXPECT_EQ(runner.AddTask(longPath.substr(0, 259).c_str(), longParameters.substr(1).c_str()), 1);
}

TEST(SetupRunner, CommandLineMustFitItsBuffer) {
    // The path takes 200 characters, its quotes 2 and the blank 1, which makes 203. With 820
    // parameter characters the line has 1023 and still leaves room for the terminator; with 821 it
    // has 1024 and must be refused.
    const std::wstring path = L"C:\\" + std::wstring(197, L'p');  // 200 characters
    struct Case {
        const char* name;
        size_t parameterSize;
        bool fits;
    };
    const Case kCases[] = {
        {"1023 characters", 820, true},
        {"1024 characters", 821, false},
        {"no parameters", 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring parameters(c.parameterSize, L'x');
        wchar_t commandLine[CSetupRunner::kCommandLineSize];
        ASSERT_EQ(CSetupRunner::BuildCommandLine(path.c_str(), parameters.c_str(), commandLine),
                  c.fits);
        if (c.fits) {
            EXPECT_EQ(std::wstring(commandLine), L"\"" + path + L"\" " + parameters);
        }
    }
}

TEST_F(SetupRunnerTest, StopBeforeStartRunsNothing) {
    const std::wstring program = Place("fake_setup_signed.exe", L"setup.exe");
    CReportLog log(false);
    {
        CSetupRunner runner;
        runner.SetCallback(&CReportLog::Callback, &log);
        runner.AddTask(program.c_str(), kParameters);
        runner.Stop();
        runner.Start();
        // That nothing happens can only be shown by waiting, so this test always spends the full
        // 1200 ms when it passes.
        EXPECT_FALSE(log.WaitForAny({kSetupNotStarted, kSetupStarted}, 1200));
    }
    std::wstring module, commandLine;
    EXPECT_FALSE(Recorded(L"setup.exe", &module, &commandLine));
}

TEST_F(SetupRunnerTest, DestroyingTheRunnerDoesNotSitOutThePause) {
    const std::wstring program = Place("fake_setup_signed.exe", L"setup.exe");
    CReportLog log(false);
    double destroyMs = 0;
    {
        CSetupRunner runner;
        runner.SetCallback(&CReportLog::Callback, &log);
        runner.AddTask(program.c_str(), kParameters);
        runner.Start();
        ASSERT_TRUE(log.WaitForAny({kSetupNotStarted, kSetupStarted}, kRunTimeoutMs));
        // First holds the moment just before the scope ends and, after the subtraction below, the
        // duration. As the last statement of the block it leaves only the runner's destructor in
        // between. The limit of 1500 ms is shorter than the two-second pause, and the single
        // report shows that no kSetupEnded is sent for a pause cut short.
        destroyMs = testutil::NowMs();
    }
    destroyMs = testutil::NowMs() - destroyMs;
    EXPECT_LT(destroyMs, 1500.0);
    const std::vector<WorkerReport> reports = log.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, kSetupStarted);
}

}  // namespace
