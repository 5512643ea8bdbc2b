/*
 * Checks the rules by which the installer judges folders, words sizes, reads a channel number from
 * its own name and finds a recorded installation. The first half runs tables of inputs through
 * plain functions, with a SCOPED_TRACE to name the failing row. Where an answer depends on the
 * program path or the free space, a HooksScope comes first and its setters supply the figure. The
 * registry tests write through RegistryValue objects, whose destructors undo the change, so these
 * must stay alive while CDefaultPathInfo or CProductSettings reads.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <string>

#include "Installer/ProductSettings.h"
#include "installer_test_util.h"
#include "qrx_base_common/base_proc.h"
#include "qrx_base_common/base_reg.h"
#include "test_util.h"

namespace {

using insttest::HooksScope;
using insttest::RegistryValue;

TEST(FolderRules, Syntax) {
    struct Case {
        const wchar_t* path;
        bool app;      // IsValidAppPath
        bool install;  // IsValidInstallPath
    };
    // The two columns part over blanks: a tab anywhere or a space at the end passes as an
    // application path but not as an install path. Spaces inside, as in "Program Files", pass
    // both.
    const Case kCases[] = {
        {L"C:\\", true, true},
        {L"C:", false, false},
        {L"C:abc", false, false},
        {L"c:\\x", true, true},
        {L"1:\\x", false, false},
        {L"\\\\server\\share", false, false},
        {L"C:\\a/b", false, false},
        {L"C:\\a:b", false, false},
        {L"C:\\a*b", false, false},
        {L"C:\\a?b", false, false},
        {L"C:\\a<b", false, false},
        {L"C:\\a>b", false, false},
        {L"C:\\a|b", false, false},
        {L"C:\\a\"b", false, false},
        {L"C:\\ab\t", true, false},
        {L"C:\\a\tb", true, false},
        {L"C:\\Program Files\\Tavrine", true, true},
        {L"D:\\Tools\\Tavrine ", true, false},
        {L"D:\\a.b\\c d\\\x5b89\x88c5", true, true},
        {L"", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.path));
        EXPECT_EQ(IsValidAppPath(c.path), c.app);
        EXPECT_EQ(IsValidInstallPath(c.path), c.install);
    }
    // NULL is tried outside the table, because the loop would also hand it to testutil::Narrow.
    EXPECT_FALSE(IsValidAppPath(NULL));
    EXPECT_FALSE(IsValidInstallPath(NULL));
}

TEST(FolderRules, SizeText) {
    struct Case {
        ULONGLONG bytes;
        const wchar_t* text;
    };
    // Sizes are cut, not rounded: 1610612736 is 1.5 GB and gives "1GB". The first limit differs
    // from the others: 1024 is still "1024B", while exactly 1048576 is already "1MB" and
    // 1073741824 "1GB". There is no unit above GB.
    const Case kCases[] = {
        {0, L"0B"},
        {1024, L"1024B"},
        {1025, L"1KB"},
        {1048575, L"1023KB"},
        {1048576, L"1MB"},
        {524288000, L"500MB"},
        {1073741823, L"1023MB"},
        {1073741824, L"1GB"},
        {1610612736, L"1GB"},
        {5ull * 1073741824 + 1073741823, L"5GB"},
        {4000ull * 1073741824, L"4000GB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bytes));
        EXPECT_STREQ(FormatSizeText(c.bytes).GetData(), c.text);
    }
}

TEST(FolderRules, ChannelNumber) {
    struct Case {
        const wchar_t* path;
        int channel;
    };
    // Reading stops at the first character that cannot belong to the number, so "2001 (1)" gives
    // 2001. A leading blank is skipped and a minus sign counts. A '_' with no number after it
    // gives 0, which differs from the 1111 of a name without '_'.
    const Case kCases[] = {
        {L"C:\\Downloads\\TavrineInstaller.exe", 1111},
        // One '_': the number after it.
        {L"C:\\Downloads\\TavrineInstaller_2001.exe", 2001},
        {L"TavrineInstaller_2001", 2001},
        {L"C:\\Downloads\\TavrineInstaller_2001 (1).exe", 2001},
        // Two: the number between them.
        {L"C:\\Downloads\\word_2001_word.exe", 2001},
        {L"C:\\Downloads\\a_7_b_9.exe", 7},
        {L"C:\\Downloads\\a__b.exe", 0},
        {L"C:\\Downloads\\a_b_c.exe", 0},
        {L"C:\\Downloads\\setup_abc.exe", 0},
        {L"C:\\Downloads\\setup_ 42.exe", 42},
        {L"C:\\Downloads\\setup_-3_.exe", -3},
        // The folder does not count, nor the extension.
        {L"C:\\my_folder\\TavrineInstaller.exe", 1111},
        {L"C:\\Downloads\\TavrineInstaller.x_5", 1111},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.path));
        EXPECT_EQ(GetChannelNumberFromPath(c.path), c.channel);
    }
}

TEST(FolderRules, ChannelNumberOfTheRunningProgram) {
    HooksScope hooks;
    HooksScope::SetProgramPath(L"C:\\Users\\me\\Downloads\\TavrineInstaller_2001.exe");
    EXPECT_EQ(GetChannelNumber(), 2001);
    // With an empty path the hook falls through to the real GetModuleFileNameW.
    HooksScope::SetProgramPath(L"");
    // installer_tests: the part after the '_' holds no digit.
    EXPECT_EQ(GetChannelNumber(), 0);
}

TEST(FolderRules, FreeSpaceOfTheDrive) {
    // The real drive of the prefix answers something.
    EXPECT_GT(GetDiskFreeBytes(L"C:\\Program Files\\Tavrine"), 0u);
    // A drive letter Wine has not mapped.
    EXPECT_EQ(GetDiskFreeBytes(L"Q:\\Tavrine"), 0u);
    // Opened after the two checks above, which need the real drive call.
    HooksScope hooks;
    HooksScope::SetFreeBytes(524288000);
    // For this figure the fake reports 262144000 bytes free to the caller, 1048576000 in total and
    // 524288000 free altogether, so the test also pins down which of the three is used.
    EXPECT_EQ(GetDiskFreeBytes(L"D:\\Apps"), 524288000u);
    HooksScope::SetFreeBytes(0);
    EXPECT_EQ(GetDiskFreeBytes(L"D:\\Apps"), 0u);
}

// The product key in the 32-bit view, as the product's own programs write it.
const wchar_t kProductKey[] = L"SOFTWARE\\Quorbix\\Tavrine";

std::wstring ProgramFilesTavrine() {
    return BaseGetSpecialFolderPath(CSIDL_PROGRAM_FILES) + L"\\Tavrine";
}

TEST(FolderRulesRegistry, RecordedFolder) {
    struct Case {
        const wchar_t* machine;  // NULL: no value
        const wchar_t* user;
        int installed;
        const wchar_t* path;  // NULL: Program Files\Tavrine
    };
    // A machine value that is present but malformed is not replaced by the user's: the last row
    // has a good user value and still counts as not installed.
    const Case kCases[] = {
        {NULL, NULL, 0, NULL},
        {L"D:\\Tools\\Tavrine", NULL, 1, L"D:\\Tools\\Tavrine"},
        // The current user's value when the machine has none.
        {NULL, L"E:\\Apps\\Tavrine", 1, L"E:\\Apps\\Tavrine"},
        {L"D:\\Tools\\Tavrine", L"E:\\Apps\\Tavrine", 1, L"D:\\Tools\\Tavrine"},
        // The blank rule belongs to the install folder only.
        {L"D:\\Tools\\Tavrine ", NULL, 1, L"D:\\Tools\\Tavrine "},
        {L"D:Tools", NULL, 0, NULL},
        {L"", NULL, 0, NULL},
        {L"D:\\Tools|Tavrine", L"E:\\Apps\\Tavrine", 0, NULL},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.machine ? c.machine : L"-") + " " +
                     testutil::Narrow(c.user ? c.user : L"-"));
        // Both objects live inside the loop so that one row is undone before the next. Otherwise
        // the machine value of the second row would still be there in the third and win over the
        // user's value.
        RegistryValue machine(HKEY_LOCAL_MACHINE, kProductKey, L"AppPath", KEY_WOW64_32KEY);
        RegistryValue user(HKEY_CURRENT_USER, kProductKey, L"AppPath", KEY_WOW64_32KEY);
        if (c.machine) {
            ASSERT_TRUE(machine.SetString(c.machine));
        }
        if (c.user) {
            ASSERT_TRUE(user.SetString(c.user));
        }
        CDefaultPathInfo info;
        info.Init();
        EXPECT_EQ(info.IsInstalled(), c.installed);
        EXPECT_STREQ(info.GetPath().GetData(), c.path ? c.path : ProgramFilesTavrine().c_str());
    }
}

TEST(FolderRulesRegistry, AValueThatFillsTheBufferIsRefused) {
    RegistryValue machine(HKEY_LOCAL_MACHINE, kProductKey, L"AppPath", KEY_WOW64_32KEY);
    // 260 characters with no terminator: exactly the 520 bytes the read takes.
    std::wstring full = L"D:\\";
    full.resize(MAX_PATH, L'a');
    // SetString would add a terminator and make it 522 bytes, hence the raw write.
    ASSERT_TRUE(machine.SetRaw(full.data(), MAX_PATH * sizeof(wchar_t)));
    wchar_t buffer[MAX_PATH];
    memset(buffer, 0, sizeof(buffer));
    CProductSettings settings;
    EXPECT_FALSE(settings.GetAppPath(buffer));
    CDefaultPathInfo info;
    info.Init();
    EXPECT_EQ(info.IsInstalled(), 0);

    // 259 characters and the terminator still fit.
    full.resize(MAX_PATH - 1);
    // This writes 260 characters with the terminator, the same 520 bytes as the refused value.
    // What decides is the terminator, not the size.
    ASSERT_TRUE(machine.SetString(full));
    memset(buffer, 0, sizeof(buffer));
    EXPECT_TRUE(settings.GetAppPath(buffer));
    EXPECT_EQ(std::wstring(buffer), full);
    EXPECT_FALSE(settings.GetAppPath(NULL));
}

TEST(FolderRulesRegistry, OtherKeysAndValues) {
    const std::wstring key = L"SOFTWARE\\Quorbix\\TavrineTest";
    RegistryValue value(HKEY_CURRENT_USER, key, L"Answer", KEY_WOW64_32KEY);
    ASSERT_TRUE(value.SetString(L"42"));
    CProductSettings settings(key.c_str());
    EXPECT_STREQ(settings.GetKeyPath(), key.c_str());
    wchar_t buffer[8] = {};
    // The size is in bytes and goes both ways: 16 go in, and 6 come back for "42" and its
    // terminator.
    DWORD size = sizeof(buffer);
    ASSERT_TRUE(settings.ReadValue(L"Answer", buffer, &size));
    EXPECT_STREQ(buffer, L"42");
    EXPECT_EQ(size, 6u);
    // The read above left 6 here, so the full capacity is set again.
    size = sizeof(buffer);
    EXPECT_FALSE(settings.ReadValue(L"Missing", buffer, &size));
    EXPECT_STREQ(CProductSettings().GetKeyPath(), kProductKey);
}

TEST(FolderRulesRegistry, OnlyThe32BitViewCounts) {
    // With a single view, both flags would reach the same key and the first value below would be
    // found.
    if (!CBaseReg::IsWow64()) GTEST_SKIP() << "one registry view without WOW64";
    RegistryValue wide(HKEY_LOCAL_MACHINE, kProductKey, L"AppPath", KEY_WOW64_64KEY);
    ASSERT_TRUE(wide.SetString(L"D:\\Wide\\Tavrine"));
    CDefaultPathInfo info;
    info.Init();
    EXPECT_EQ(info.IsInstalled(), 0);
    RegistryValue narrow(HKEY_LOCAL_MACHINE, kProductKey, L"AppPath", KEY_WOW64_32KEY);
    ASSERT_TRUE(narrow.SetString(L"D:\\Narrow\\Tavrine"));
    // Init on the same object has to read the registry again, as the answer changes from 0 to 1
    // while the 64-bit value is still in place.
    info.Init();
    EXPECT_EQ(info.IsInstalled(), 1);
    EXPECT_STREQ(info.GetPath().GetData(), L"D:\\Narrow\\Tavrine");
}

}  // namespace
