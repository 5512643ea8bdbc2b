/*
 * Tests product version parsing, version lookups in files, INI integers and special folder paths.
 * Parsing is checked on plain strings first, then through fixture programs whose failed lookups
 * must also appear in the log. The log is one shared instance, so the fixture releases it around
 * each version test, and Messages closes it before reading the file back. The INI and folder tests
 * work on real files and folders.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "qrx_base_common/base_ini.h"
#include "qrx_base_common/base_log.h"
#include "qrx_base_common/base_proc.h"
#include "test_util.h"

namespace {

// A version packs four 16-bit parts, the first one highest: 1, 0, 3, 10 becomes
// 0x000100000003000A.
const unsigned long long kVersion1_0_3_10 = (1ull << 48) | (0ull << 32) | (3ull << 16) | 10ull;

TEST(BaseVersionText, PartsSeparatorsAndSigns) {
    struct Case {
        const char* text;
        bool ok;
        unsigned long long value;
    };
    // A part beyond 16 bits runs into its neighbour: 70000 is 65536 + 4464, so the third part
    // reads 1 and the fourth 4464.
    const Case kCases[] = {
        {"1, 0, 3, 10", true, kVersion1_0_3_10},
        {"1.0.3.10", true, kVersion1_0_3_10},
        {"1, 0, 3", false, 0},
        {"1.2, 3, 4", false, 0},  // split at the commas: the 2 is skipped
        {"65535,65535,65535,65535", true, 0xFFFFFFFFFFFFFFFFull},
        {"-1,0,0,0", true, 0xFFFF000000000000ull},    // widened with its sign
        {"1,0,0,70000", true, (1ull << 48) + 70000},  // not cut to 16 bits
        {"", false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // Starts at a value that no successful case expects, so a parse that reports success
        // without writing its result is caught.
        unsigned long long value = 0x1234;
        EXPECT_EQ(BaseParseProductVersion(c.text, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Version lookups log their failures: the log is opened beside the test
// program for the tests that read it.
class BaseVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBaseLog::ReleaseInstance();
        folder_ = testutil::ModuleFolder() + L"\\log";
        // CreateDirectoryW fails on an existing folder, so one left by an earlier run has to go
        // first.
        testutil::RemoveTree(folder_);
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), NULL));
        CBaseLog* log = CBaseLog::GetInstance();
        log->LogInit(__FILE__, log->MakeLogPath("v.log", NULL));
    }
    void TearDown() override {
        // The log is released before its folder is removed, because an open file can keep Windows
        // from deleting it.
        CBaseLog::ReleaseInstance();
        testutil::RemoveTree(folder_);
    }
    // Call this last in a test: it closes the log in order to read it. It returns the messages
    // between the first and the last record, in the order they were written.
    std::vector<std::string> Messages() {
        CBaseLog::GetInstance()->LogClose();
        std::vector<testutil::LogRecord> records;
        std::string error;
        EXPECT_TRUE(
            testutil::ParseLog(testutil::ReadFileBytes(folder_ + L"\\v.log"), &records, &error))
            << error;
        std::vector<std::string> messages;
        // Writing the bound as i + 1 keeps an empty list from wrapping below zero; four records
        // yield those at 1 and 2.
        for (size_t i = 1; i + 1 < records.size(); ++i) {
            // 19 is the length of the expected suffix, bar included. BaseGetFileVersionNumber's
            // failures must carry it too, so they are logged under BaseGetFileVersion.
            EXPECT_EQ(records[i].location.substr(records[i].location.size() - 19),
                      "|BaseGetFileVersion");
            messages.push_back(records[i].message);
        }
        return messages;
    }
    static std::wstring Fixture(const wchar_t* name) {
        return testutil::ModuleFolder() + L"\\fixtures\\" + name;
    }
    std::wstring folder_;
};

TEST_F(BaseVersionTest, ReadsProductVersionResources) {
    struct Case {
        const wchar_t* file;
        unsigned long long number;
        const char* logged;
    };
    const Case kCases[] = {
        {L"version_commas.exe", kVersion1_0_3_10, NULL},
        {L"version_points.exe", kVersion1_0_3_10, NULL},
        {L"version_three_parts.exe", 0, "error pVerValue:1, 0, 3"},
        {L"version_point_then_commas.exe", 0, "error pVerValue:1.2, 3, 4"},
    };
    std::vector<std::string> expectedLog;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.file));
        EXPECT_EQ(BaseGetFileVersionNumber(Fixture(c.file).c_str()), c.number);
        // The marker 77 shows that a failed lookup leaves the caller's variable alone.
        unsigned long long untouched = 77;
        EXPECT_EQ(BaseGetFileVersion(Fixture(c.file).c_str(), &untouched), c.logged == NULL);
        if (c.logged != NULL) {
            EXPECT_EQ(untouched, 77u);
            // Both calls above fail on such a file and each logs once, so the message is expected
            // twice in a row.
            expectedLog.push_back(c.logged);
            expectedLog.push_back(c.logged);
        } else {
            EXPECT_EQ(untouched, c.number);
        }
    }
    EXPECT_EQ(Messages(), expectedLog);
}

TEST_F(BaseVersionTest, FileWithoutVersionAndNullResultAreLogged) {
    const std::wstring plain = folder_ + L"\\plain.txt";
    ASSERT_TRUE(testutil::WriteFileBytes(plain, "no version here"));
    EXPECT_EQ(BaseGetFileVersionNumber(plain.c_str()), 0u);
    // Only "error parameter" is expected from this call, so the NULL result must be refused before
    // the file's missing version is noticed.
    EXPECT_FALSE(BaseGetFileVersion(plain.c_str(), NULL));
    const std::vector<std::string> expected = {
        "error fnGetFileVersionInfoSizeA " + testutil::Narrow(plain),
        "error parameter",
    };
    EXPECT_EQ(Messages(), expected);
}

TEST(BaseIni, IntegersByThePlatformRules) {
    const std::wstring folder = testutil::MakeTempFolder(L"ini");
    const std::wstring path = folder + L"\\tallyx.cfg";
    ASSERT_TRUE(testutil::WriteFileBytes(
        path, "[tallyx]\r\nServerInfoUpdateInterval=60000\r\nLeading=12abc\r\nZero=0\r\n"));
    {
        CBaseIni ini(path.c_str());
        EXPECT_EQ(ini.GetInt(L"tallyx", L"ServerInfoUpdateInterval", 5), 60000u);
        EXPECT_EQ(ini.GetInt(L"tallyx", L"Leading", 5), 12u);
        // A stored 0 must come back as 0 and not be taken for a missing key, which would give 5.
        EXPECT_EQ(ini.GetInt(L"tallyx", L"Zero", 5), 0u);
        EXPECT_EQ(ini.GetInt(L"tallyx", L"Missing", 5), 5u);
        // The result is unsigned, so a default of -1 returns as the largest UINT.
        EXPECT_EQ(ini.GetInt(L"other", L"ServerInfoUpdateInterval", -1), static_cast<UINT>(-1));
    }
    const std::wstring missing = folder + L"\\missing.cfg";
    CBaseIni none(missing.c_str());
    EXPECT_EQ(none.GetInt(L"tallyx", L"ServerInfoUpdateInterval", 9), 9u);
    testutil::RemoveTree(folder);
}

TEST(BaseSpecialFolder, MissingFolderComesBackCreated) {
    const std::wstring before = BaseGetSpecialFolderPath(CSIDL_ADMINTOOLS);
    // Stops the test before an empty path can reach RemoveTree.
    ASSERT_FALSE(before.empty());
    testutil::RemoveTree(before);
    // Proves the folder is gone, so its presence later can only come from the second call.
    ASSERT_FALSE(testutil::FileExists(before));
    const std::wstring after = BaseGetSpecialFolderPath(CSIDL_ADMINTOOLS);
    EXPECT_EQ(after, before);
    const DWORD attributes = GetFileAttributesW(after.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without this check a missing folder would pass
    // the directory test below.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(BaseGetSpecialFolderPath(0x7F).empty());
}

}  // namespace
