/*
 * Tests CBaseReg on a real registry key and on its path handling. The fixture writes a different
 * text under the same path in the 64-bit and 32-bit views, so the text that Read returns tells
 * which view the reader used. Creating the key under HKLM needs the rights to write there.
 */
#include <gtest/gtest.h>

#include <string>

#include "qrx_base_common/base_reg.h"

namespace {

// A 64-bit system has a WOW64 system folder, whatever IsWow64Process says.
bool ExpectWow64() {
    wchar_t folder[MAX_PATH];
    return GetSystemWow64DirectoryW(folder, MAX_PATH) != 0;
}

// A key of the test's own under HKLM\SOFTWARE, written into both views (one
// key on a 32-bit system), removed again afterwards.
class BaseRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time off each other's key.
        path_ = L"SOFTWARE\\TavrineTest_" + std::to_wstring(GetCurrentProcessId());
        // The order matters where both views are one key: "32" is written last and is what the
        // test then expects.
        Put(KEY_WOW64_64KEY, L"64");
        Put(KEY_WOW64_32KEY, L"32");
    }
    void TearDown() override {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_64KEY, 0);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_32KEY, 0);
    }
    void Put(REGSAM view, const wchar_t* text) {
        HKEY key = NULL;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, NULL, 0,
                                  KEY_SET_VALUE | view, NULL, &key, NULL),
                  ERROR_SUCCESS);
        // The size is in bytes and counts the terminator: "64" takes 3 * 2 = 6.
        RegSetValueExW(key, L"View", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::wstring Read(CBaseReg& reg) {
        wchar_t data[64] = {};
        // Holds back one character of the zeroed buffer, so the text stays terminated even if the
        // stored value has no terminator.
        DWORD size = sizeof(data) - sizeof(wchar_t);
        if (!reg.GetValue(L"View", data, &size)) return L"<none>";
        return data;
    }
    std::wstring path_;
};

TEST_F(BaseRegTest, FreshReaderUsesThe32BitViewAndCanSwitchTo64) {
    EXPECT_EQ(CBaseReg::IsWow64(), ExpectWow64());
    CBaseReg reg;
    reg.SetSubKey(path_.c_str());
    if (ExpectWow64()) {
        EXPECT_EQ(reg.GetAccess(), static_cast<REGSAM>(KEY_WOW64_32KEY));
        EXPECT_EQ(Read(reg), L"32");
        // The switch must take effect on the next read, without setting the path again.
        reg.SetWow64View(true);
        EXPECT_EQ(reg.GetAccess(), static_cast<REGSAM>(KEY_WOW64_64KEY));
        EXPECT_EQ(Read(reg), L"64");
    } else {
        // One registry: the last write wins and access stays 0.
        EXPECT_EQ(reg.GetAccess(), 0u);
        EXPECT_EQ(Read(reg), L"32");
        reg.SetWow64View(true);
        EXPECT_EQ(reg.GetAccess(), 0u);
        EXPECT_EQ(Read(reg), L"32");
    }
}

TEST_F(BaseRegTest, KeyProbeMissingValuesAndSmallBuffers) {
    CBaseReg reg;
    EXPECT_EQ(reg.GetRootKey(), HKEY_LOCAL_MACHINE);
    reg.SetSubKey(path_.c_str());
    // With no name and no buffers the call only tells whether the key can be opened.
    EXPECT_TRUE(reg.GetValue(NULL, NULL, NULL));

    wchar_t tiny[1] = {};
    // Two bytes cannot hold the six of the stored text.
    DWORD size = sizeof(tiny);
    EXPECT_FALSE(reg.GetValue(L"View", tiny, &size));
    // The failed call may have changed size, so it is set again.
    size = sizeof(tiny);
    EXPECT_FALSE(reg.GetValue(L"Missing", tiny, &size));

    // NULL keeps the path; a missing key fails.
    reg.SetSubKey(NULL);
    EXPECT_EQ(std::wstring(reg.GetSubKey()), path_);
    reg.SetSubKey((path_ + L"\\Missing").c_str());
    EXPECT_FALSE(reg.GetValue(NULL, NULL, NULL));

    reg.SetRootKey(HKEY_CURRENT_USER);
    // Puts back the path that exists under HKLM; otherwise the missing subkey, not the other root,
    // could explain the failure.
    reg.SetSubKey(path_.c_str());
    EXPECT_FALSE(reg.GetValue(NULL, NULL, NULL));
}

TEST(BaseRegPath, OverlongPathIsCutToTheField) {
    CBaseReg reg;
    const std::wstring longPath(300, L'k');
    reg.SetSubKey(longPath.c_str());
    // 259 characters and a terminator make 260, which is MAX_PATH.
    EXPECT_EQ(std::wstring(reg.GetSubKey()), longPath.substr(0, 259));
}

TEST(BaseRegKeys, SevenRootRecordsExist) {
    EXPECT_EQ(g_regLocalMachine.GetRoot(), reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(g_regUsers.GetRoot(), reinterpret_cast<ULONG_PTR>(HKEY_USERS));
    EXPECT_STREQ(g_regCurrentUser.GetName(), L"");
}

}  // namespace
