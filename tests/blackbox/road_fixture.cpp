/*
 * Carries the steps shared by the tests that run the real installer: starting it, clicking its
 * controls by their rectangles, and waiting for the windows, pixels and record files that show the
 * next state. The layout is loaded once per test suite, while SetUp gives each test its own run
 * and statistics server; the product server runs only after Serve. Start fills m_main, which the
 * main-window helpers need, so it comes before them. Many helpers record a failure and still
 * return a value, so a test has to check the result before relying on it. TearDown ends the
 * processes before it removes what they left on disk.
 */
#include "road_fixture.h"

#include <shlobj.h>

#include "test_util.h"

#ifndef TAVRINE_INSTALLER_EXE
#error TAVRINE_INSTALLER_EXE must name the installer program
#endif
#ifndef TAVRINE_FIXTURE_DIR
#error TAVRINE_FIXTURE_DIR must name the fixture folder
#endif
#ifndef TAVRINE_PRODUCT_SERVER_PORT
#error TAVRINE_PRODUCT_SERVER_PORT must give the built-in port of the installer
#endif
#ifndef TAVRINE_DISPATCH_HOST
#error TAVRINE_DISPATCH_HOST must give the built-in dispatch host of the installer
#endif

namespace blackbox {

using testutil::CInstallerLayout;
using testutil::Narrow;

// The shorter limit is for a window or a pixel change, the longer one for waits that include the
// download and the setup program.
const DWORD kWindowTimeoutMs = 30000;
const DWORD kRoadTimeoutMs = 60000;

namespace {

const wchar_t kSettingsKey[] = L"SOFTWARE\\Quorbix\\Tavrine";
const wchar_t kProductClass[] = L"TavrineSample";
const wchar_t kProductTitle[] = L"Tavrine";

}  // namespace

std::wstring Fixture(const char* name) {
    return testutil::DosPath(std::string(TAVRINE_FIXTURE_DIR) + "/" + name);
}

std::wstring InstallerProgram() {
    return testutil::DosPath(TAVRINE_INSTALLER_EXE);
}

// TearDown removes this whole folder after each test. CSIDL_PROGRAM_FILES follows the bitness of
// the calling process, so a 32-bit test program gets the x86 folder on 64-bit Windows.
std::wstring DefaultInstallFolder() {
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILES, NULL, SHGFP_TYPE_CURRENT, folder);
    return std::wstring(folder) + L"\\Tavrine";
}

// Records an installation in the registry for as long as the object lives. m_ok tells whether the
// value was written.
CRecordedInstallation::CRecordedInstallation(const std::wstring& folder) {
    HKEY key = NULL;
    DWORD disposition = 0;
    // KEY_WOW64_32KEY selects the 32-bit view whatever the bitness of the test program. The
    // destructor has to use the same view, or it would miss this key.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, NULL, 0,
                        KEY_SET_VALUE | KEY_WOW64_32KEY, NULL, &key,
                        &disposition) != ERROR_SUCCESS) {
        return;
    }
    // Remembers whether the key is new, because the destructor may delete only a key that was made
    // here.
    m_madeKey = disposition == REG_CREATED_NEW_KEY;
    // The size is in bytes and includes the closing null: C:\Tavrine has 10 characters, so (10 +
    // 1) * 2 = 22 bytes.
    m_ok =
        RegSetValueExW(key, L"AppPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
}

CRecordedInstallation::~CRecordedInstallation() {
    HKEY key = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"AppPath");
        RegCloseKey(key);
    }
    // The value is removed and the handle closed first; the key itself goes only if the
    // constructor created it.
    if (m_madeKey) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_WOW64_32KEY, 0);
}

CInstallerLayout* InstallerRoad::s_layout = NULL;

void InstallerRoad::SetUpTestSuite() {
    s_layout = new CInstallerLayout;
    std::string error;
    // On failure the pointer goes back to NULL, so SetUp stops each test at its first assertion
    // and no test uses a layout that didn't load.
    if (!s_layout->Load(InstallerProgram(), &error)) {
        delete s_layout;
        s_layout = NULL;
        ADD_FAILURE() << error;
    }
}

void InstallerRoad::TearDownTestSuite() {
    delete s_layout;
    s_layout = NULL;
}

// A failed assertion here skips the test body, but googletest still calls TearDown. As m_run is
// created last, it can be null there.
void InstallerRoad::SetUp() {
    ASSERT_NE(s_layout, nullptr);
    std::string error;
    ASSERT_TRUE(m_stats.Start(TAVRINE_DISPATCH_HOST, testutil::ParseScript("{}"), &error)) << error;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_run.reset(new testutil::CInstallerRun(testutil::WideFromUtf8(info->name()).c_str()));
}

void InstallerRoad::TearDown() {
    // The installer is ended first, so it can't start a product or write files while the cleaning
    // below goes on.
    if (m_run) m_run->process().Kill();
    // A product the road started, and what the sample setup installed.
    for (HWND product = FindWindowW(kProductClass, kProductTitle); product != NULL;
         product = FindWindowW(kProductClass, kProductTitle)) {
        // Each round closes the window found and searches again, so several products are closed in
        // turn.
        PostMessageW(product, WM_CLOSE, 0, 0);
        testutil::WaitUntil([&] { return !IsWindow(product); }, 10000);
        // A window that outlives the 10 s would be found again in every round, so the loop gives
        // up on it.
        if (IsWindow(product)) break;
    }
    // Comes after the products are closed, because Windows won't delete the file of a running
    // program.
    testutil::RemoveTree(DefaultInstallFolder());
    // The installer leaves its download folder in place, as it should; the
    // road takes it away.
    if (m_run) {
        // The first line of the record is the path of the setup program, and the part before its
        // last backslash is the download folder: C:\dl\tavrine_Setup.exe gives C:\dl. Without a
        // record nothing is removed. The record is read through m_run, so this must come before
        // the reset.
        const std::vector<std::string> setup = testutil::Lines(m_run->Record(L"tavrine_Setup.exe"));
        const size_t slash = setup.empty() ? std::string::npos : setup[0].rfind('\\');
        if (slash != std::string::npos) {
            testutil::RemoveTree(testutil::WideFromUtf8(setup[0].substr(0, slash)));
        }
    }
    m_run.reset();
    m_stats.Stop();
    m_server.Stop();
}

void InstallerRoad::Serve(const char* fixture, const char* mode, int rate) {
    testutil::CTestProductServer::Options options;
    options.mode = mode;
    options.file = Fixture(fixture);
    // The installer has this port built in, so the server has to answer there as well.
    options.alsoPort = TAVRINE_PRODUCT_SERVER_PORT;
    options.rate = rate;
    std::string error;
    // A fatal assertion leaves only this helper, not the test that called it. The same goes for
    // those in Start and ExpectEndsWithZero.
    ASSERT_TRUE(m_server.Start(options, &error)) << error;
}

void InstallerRoad::Start(const std::wstring& arguments, const testutil::EnvChanges& env,
                          const wchar_t* fileName, bool waitForWindow) {
    std::string error;
    ASSERT_TRUE(m_run->Start(InstallerProgram(), fileName, arguments, env, &error)) << error;
    // Repair mode keeps the main window hidden, so its tests pass false. m_main is then not set,
    // and helpers that use it must not be called.
    if (!waitForWindow) return;
    m_main = m_run->WaitForMainWindow(kWindowTimeoutMs);
    ASSERT_NE(m_main, nullptr) << "no main window; log:\n" << m_run->Log();
}

// An empty rectangle counts as a control the layout doesn't have. It fails the test but is still
// returned.
RECT InstallerRoad::Control(int page, const wchar_t* name, bool panelOpen) {
    const RECT rect = s_layout->MainControl(page, name, panelOpen);
    EXPECT_FALSE(IsRectEmpty(&rect)) << "no " << Narrow(name) << " on page " << page;
    return rect;
}

RECT InstallerRoad::BoxControl(const wchar_t* name) {
    const RECT rect = s_layout->BoxControl(name);
    EXPECT_FALSE(IsRectEmpty(&rect)) << "no " << Narrow(name) << " in the message box";
    return rect;
}

void InstallerRoad::Click(HWND hwnd, const RECT& control) {
    std::string error;
    EXPECT_TRUE(testutil::ClickAt(hwnd, testutil::Centre(control), &error)) << error;
}

// Returns once the box has stopped changing, so a click or screenshot meets a fully drawn box. If
// no box came, the failure is recorded and NULL returned.
HWND InstallerRoad::WaitForBox() {
    const HWND box = m_run->WaitForBox(kWindowTimeoutMs);
    EXPECT_NE(box, nullptr) << "no message box";
    if (box != NULL) {
        RECT client = {};
        GetClientRect(box, &client);
        WaitForStill(box, client);
    }
    return box;
}

std::vector<DWORD> InstallerRoad::Pixels(HWND hwnd, const RECT& client) const {
    return testutil::ScreenPixels(hwnd, client);
}

// A picture that doesn't settle in time fails the test, yet the pixels are returned and the test
// goes on.
std::vector<DWORD> InstallerRoad::WaitForStill(HWND hwnd, const RECT& client, DWORD timeoutMs) {
    bool still = false;
    std::vector<DWORD> pixels = testutil::WaitForStillPixels(hwnd, client, timeoutMs, &still);
    EXPECT_TRUE(still) << "the window kept changing";
    return pixels;
}

bool InstallerRoad::WaitForChange(HWND hwnd, const RECT& client, const std::vector<DWORD>& before,
                                  DWORD timeoutMs) {
    return testutil::WaitForPixelChange(hwnd, client, before, timeoutMs);
}

bool InstallerRoad::WaitForLook(HWND hwnd, const RECT& client, const std::vector<DWORD>& reference,
                                DWORD timeoutMs) {
    return testutil::WaitForPixelLook(hwnd, client, reference, timeoutMs);
}

// Returns the look of the install button's edge on the settled page. Tests keep it as the
// reference for recognising the completion page by its start_app_btn.
std::vector<DWORD> InstallerRoad::WaitForStartPage() {
    RECT client = {};
    GetClientRect(m_main, &client);
    WaitForStill(m_main, client);
    return Pixels(m_main, ButtonEdge(Control(testutil::kStartPage, L"start_install_btn")));
}

// The closed look is read before the click, as the change is measured against it, and the caller
// gets it even when the result is false. A panel that stays closed is reported only by that
// result.
bool InstallerRoad::OpenPanel(std::vector<DWORD>* closed) {
    const RECT panel = Control(testutil::kPanel, L"morewin_lay");
    *closed = Pixels(m_main, panel);
    ClickMain(testutil::kStartPage, L"spread_btn");
    if (!WaitForChange(m_main, panel, *closed, kWindowTimeoutMs)) return false;
    RECT client = {};
    GetClientRect(m_main, &client);
    WaitForStill(m_main, client);
    return true;
}

void InstallerRoad::Shot(HWND hwnd, const wchar_t* name) {
    EXPECT_FALSE(testutil::SaveScreenShot(hwnd, name).empty()) << "no screenshot " << Narrow(name);
}

void InstallerRoad::ExpectEndsWithZero(DWORD timeoutMs) {
    // The exit code is read only after the process has ended, since a running process has no final
    // one.
    ASSERT_TRUE(m_run->process().WaitForExit(timeoutMs)) << "still running; log:\n" << m_run->Log();
    EXPECT_EQ(0u, m_run->process().ExitCode());
}

std::vector<std::string> InstallerRoad::WaitForSetup(DWORD timeoutMs) {
    const std::string record = m_run->WaitForRecord(L"tavrine_Setup.exe", timeoutMs);
    EXPECT_FALSE(record.empty()) << "the setup program did not run; log:\n" << m_run->Log();
    return testutil::Lines(record);
}

// Looks for the record first and for the visible window after it. The lines of the record are
// returned even when no window came.
std::vector<std::string> InstallerRoad::WaitForProduct(DWORD timeoutMs) {
    const std::string record = m_run->WaitForRecord(L"tavrine.exe", timeoutMs);
    EXPECT_FALSE(record.empty()) << "the product did not start";
    HWND product = NULL;
    testutil::WaitUntil(
        [&] {
            product = FindWindowW(kProductClass, kProductTitle);
            return product != NULL && IsWindowVisible(product);
        },
        kWindowTimeoutMs);
    EXPECT_NE(product, nullptr) << "the product shows no window";
    if (product != NULL) {
        RECT client = {};
        GetClientRect(product, &client);
        WaitForStill(product, client);
        Shot(product, L"product_started");
    }
    return testutil::Lines(record);
}

}  // namespace blackbox
