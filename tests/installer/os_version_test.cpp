/*
 * Checks how the installer finds the Windows version: the higher of what GetVersionExW reports and
 * what the kernel file's version resource says. Tests replace both sources through
 * g_installerHooks, with FakeGetVersionEx answering from the globals below and kernelFile naming a
 * fixture program. IsWindows7OrLater remembers a successful answer, so the cache is reset around
 * each test and between the cases of a loop. The last test sets no replacements and asks the
 * running system.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Installer/InstallerHooks.h"
#include "Installer/OsVersion.h"
#include "installer_test_util.h"
#include "worker_test_util.h"

namespace {

// What GetVersionExW answers in a case.
DWORD g_reportedMajor = 0;
DWORD g_reportedMinor = 0;
int g_versionCalls = 0;
DWORD g_versionRecordSizes[2] = {};
bool g_failExtendedRecord = false;

BOOL WINAPI FakeGetVersionEx(LPOSVERSIONINFOW info) {
    // Only the first two sizes are kept, which keeps the index inside the array; later calls are
    // just counted.
    if (g_versionCalls < 2) g_versionRecordSizes[g_versionCalls] = info->dwOSVersionInfoSize;
    ++g_versionCalls;
    // The size field tells which record the caller passed. The refusal comes after the counting,
    // so a failed attempt is still seen by the test.
    if (g_failExtendedRecord && info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) return FALSE;
    info->dwMajorVersion = g_reportedMajor;
    info->dwMinorVersion = g_reportedMinor;
    info->dwBuildNumber = 7601;
    return TRUE;
}

class OsVersionTest : public ::testing::Test {
protected:
    // The reported major and minor are not reset here, so a test that installs FakeGetVersionEx
    // has to set them itself.
    void SetUp() override {
        g_versionCalls = 0;
        g_failExtendedRecord = false;
        ResetOSVersionCache();
    }
    void TearDown() override { ResetOSVersionCache(); }
    insttest::HooksScope hooks_;
};

TEST_F(OsVersionTest, KernelFileVersionComesFromTheFixedRecord) {
    struct Case {
        const char* fixture;
        bool read;
        DWORD major, minor;
    };
    const Case kCases[] = {
        {"kernel_10_0.exe", true, 10, 0},
        {"kernel_6_1.exe", true, 6, 1},
        {"kernel_6_0.exe", true, 6, 0},
        {"kernel_5_1.exe", true, 5, 1},
        // A version block of 4160 bytes or more is refused.
        {"kernel_oversized.exe", false, 0, 0},
        // A program without a version resource.
        {"kernel_plain.exe", false, 0, 0},
        {"no_such_kernel.exe", false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fixture);
        // 77 matches no fixture, so a correct number afterwards must have been written by the
        // call.
        DWORD major = 77, minor = 77;
        EXPECT_EQ(GetFileVersionMajorMinor(testutil::FixturePath(c.fixture).c_str(), major, minor),
                  c.read ? TRUE : FALSE);
        if (c.read) {
            EXPECT_EQ(major, c.major);
            EXPECT_EQ(minor, c.minor);
        }
    }
}

TEST_F(OsVersionTest, TheKernelFileRaisesALowerReportedVersion) {
    struct Case {
        DWORD reportedMajor, reportedMinor;
        const char* kernel;
        BOOL ok;
        DWORD major, minor;
        bool windows7;
    };
    // The versions are compared as major, then minor. For example, a reported 5.1 with a 6.0
    // kernel file gives 6.0, which is still below the 6.1 of Windows 7, so the last column is
    // false.
    const Case kCases[] = {
        // A program without a manifest entry is told 6.2 on Windows 10.
        {6, 2, "kernel_10_0.exe", TRUE, 10, 0, true},
        // A record already higher keeps its own numbers.
        {10, 0, "kernel_6_1.exe", TRUE, 10, 0, true},
        {6, 1, "kernel_6_1.exe", TRUE, 6, 1, true},
        {6, 0, "kernel_6_0.exe", TRUE, 6, 0, false},
        {5, 1, "kernel_5_1.exe", TRUE, 5, 1, false},
        {5, 1, "kernel_6_0.exe", TRUE, 6, 0, false},
        {5, 1, "kernel_10_0.exe", TRUE, 10, 0, true},
        // Without a readable kernel file the check fails.
        {10, 0, "kernel_plain.exe", FALSE, 0, 0, false},
        {10, 0, "no_such_kernel.exe", FALSE, 0, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.reportedMajor) + "." + std::to_string(c.reportedMinor) + " " +
                     c.kernel);
        g_reportedMajor = c.reportedMajor;
        g_reportedMinor = c.reportedMinor;
        // The hook stores only the pointer from c_str(), so this string has to stay alive until
        // the case's last call.
        const std::wstring kernel = testutil::FixturePath(c.kernel);
        g_installerHooks.getVersionEx = &FakeGetVersionEx;
        g_installerHooks.kernelFile = kernel.c_str();
        OSVERSIONINFOEXW info = {};
        EXPECT_EQ(GetTrueOSVersion(&info), c.ok);
        if (c.ok) {
            EXPECT_EQ(info.dwMajorVersion, c.major);
            EXPECT_EQ(info.dwMinorVersion, c.minor);
        }
        // Without this reset, IsWindows7OrLater could answer from an earlier result instead of
        // working out this case.
        ResetOSVersionCache();
        EXPECT_EQ(IsWindows7OrLater(), c.windows7 ? TRUE : FALSE);
    }
}

TEST_F(OsVersionTest, TheShortRecordIsTriedWhenTheExtendedOneFails) {
    g_reportedMajor = 6;
    g_reportedMinor = 1;
    g_failExtendedRecord = true;
    const std::wstring kernel = testutil::FixturePath("kernel_6_1.exe");
    g_installerHooks.getVersionEx = &FakeGetVersionEx;
    g_installerHooks.kernelFile = kernel.c_str();
    OSVERSIONINFOEXW info = {};
    EXPECT_TRUE(GetTrueOSVersion(&info));
    // One refused call with the extended record, then one with the short record.
    EXPECT_EQ(g_versionCalls, 2);
    // OSVERSIONINFOW takes five DWORDs and 128 wide characters, 20 + 256 = 276 bytes; the extended
    // record adds three WORDs and two BYTEs, 8 more, for 284.
    EXPECT_EQ(g_versionRecordSizes[0], 284u);
    EXPECT_EQ(g_versionRecordSizes[1], 276u);
}

TEST_F(OsVersionTest, AFailedCheckIsTriedAgain) {
    g_reportedMajor = 10;
    g_reportedMinor = 0;
    const std::wstring missing = testutil::FixturePath("no_such_kernel.exe");
    const std::wstring kernel = testutil::FixturePath("kernel_10_0.exe");
    g_installerHooks.getVersionEx = &FakeGetVersionEx;
    g_installerHooks.kernelFile = missing.c_str();
    // The failure is reported as FALSE but not remembered, so the next call can succeed once the
    // kernel file is readable.
    EXPECT_FALSE(IsWindows7OrLater());
    g_installerHooks.kernelFile = kernel.c_str();
    EXPECT_TRUE(IsWindows7OrLater());
    // Once known, the record is not read again.
    const int calls = g_versionCalls;
    // With the file missing again, a fresh check would return FALSE; TRUE with an unchanged call
    // count shows that the kept answer was used.
    g_installerHooks.kernelFile = missing.c_str();
    EXPECT_TRUE(IsWindows7OrLater());
    EXPECT_EQ(g_versionCalls, calls);
}

TEST_F(OsVersionTest, TheRealSystemPasses) {
    // Wine's own kernel file, in the system folder, reports 6.1.
    EXPECT_TRUE(IsWindows7OrLater());
    OSVERSIONINFOEXW info = {};
    ASSERT_TRUE(GetTrueOSVersion(&info));
    // Folds the version into one number: 6.1 becomes 61 and 10.0 becomes 100, so both pass.
    EXPECT_GE(info.dwMajorVersion * 10 + info.dwMinorVersion, 61u);
}

}  // namespace
