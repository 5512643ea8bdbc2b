#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <wincrypt.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Installer/AppInstance.h"
#include "Installer/ProductServer.h"
#include "Installer/UI/MainFrame.h"
#include "installer_test_util.h"
#include "product_server.h"
#include "qrx_base_common/base_proc.h"
#include "test_util.h"
#include "window_driver.h"
#include "window_test_util.h"
#include "worker_test_util.h"

namespace {

using namespace DuiLib;
using insttest::BoxDriver;
using insttest::HooksScope;
using insttest::RegistryValue;
using insttest::TempFolder;

const wchar_t kProductKey[] = L"SOFTWARE\\Quorbix\\Tavrine";
const wchar_t kInstallText[] = L"\x7acb\x5373\x5b89\x88c5";  // 立即安装
const wchar_t kUpgradeText[] = L"\x7acb\x5373\x5347\x7ea7";  // 立即升级
const wchar_t kBoxTitle[] = L"Tavrine\x5b89\x88c5";
const wchar_t kQuitText[] =
    L"\x786e\x5b9a\x9000\x51fa"
    L"Tavrine\x5b89\x88c5\xff1f";
const wchar_t kRepairText[] =
    L"Tavrine\x7a0b\x5e8f\x635f\x574f\xff0c\x662f\x5426\x8fdb\x884c\x4fee\x590d\x5b89\x88c5\xff1f";
const wchar_t kFailedText[] = L"\x4e0b\x8f7d\x5b89\x88c5\x5305\x5931\x8d25!";
const wchar_t kPathRefused[] =
    L"\x6240\x9009\x8def\x5f84\x65e0\x6cd5\x5b89\x88c5\xff0c\x8bf7\x91cd\x65b0\x9009\x62e9!";
const wchar_t kDriveRefused[] =
    L"\x6240\x9009\x8def\x5f84\x975e\x6cd5\xff0c\x8bf7\x91cd\x65b0\x9009\x62e9!";
const wchar_t kSpaceRefused[] =
    L"\x6240\x9009\x78c1\x76d8\x5269\x4f59\x7a7a\x95f4\x4e0d\x8db3"
    L"500MB"
    L"\xff0c\x8bf7\x91cd\x65b0\x9009\x62e9!";
const wchar_t kSpacePrefix[] = L"\x6240\x9700\x7a7a\x95f4 100MB \x53ef\x7528\x7a7a\x95f4 ";
const wchar_t kClosedImage[] = L"file='png/ico_more.png' source='0,0,20,20' dest='0,0,20,20' ";
const wchar_t kOpenImage[] = L"file='png/ico_more.png' source='40,0,60,20' dest='0,0,20,20' ";
const ULONGLONG kOneAndAHalfGiB = 1610612736;
const DWORD kRoadTimeoutMs = 30000;

std::wstring ProgramFilesTavrine() {
    return BaseGetSpecialFolderPath(CSIDL_PROGRAM_FILES) + L"\\Tavrine";
}

// Whether top-level window a lies above b in the z-order.
bool IsAbove(HWND a, HWND b) {
    for (HWND w = GetWindow(b, GW_HWNDPREV); w != NULL; w = GetWindow(w, GW_HWNDPREV)) {
        if (w == a) return true;
    }
    return false;
}

// The delays of the animation's first count pauses that did pause, as runs
// of equal delays: "72x2ms 23x4ms".
std::string PausedDelays(size_t count) {
    std::string runs;
    size_t taken = 0, run = 0;
    DWORD delay = 0;
    for (const HooksScope::Pause& pause : HooksScope::AnimationPauses()) {
        if (taken == count) break;
        if (!pause.paused) continue;
        ++taken;
        if (run != 0 && pause.delay != delay) {
            runs += std::to_string(run) + "x" + std::to_string(delay) + "ms ";
            run = 0;
        }
        delay = pause.delay;
        ++run;
    }
    if (run != 0) runs += std::to_string(run) + "x" + std::to_string(delay) + "ms";
    return runs;
}

// The pauses after the values 0 to 94 with the delays 2 and 4: the first
// up to the value 71, the second from 72 on.
const char kPacedDelays[] = "72x2ms 23x4ms";

// Pumps the thread's messages as the program's loop does and notes the
// quit message, which the main window's final message posts.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
    return duitest::PumpUntil(done, timeoutMs);
}

// A main window of the program built in the test, with the installer's
// hooks recording, no recorded installation unless the test writes one, and
// 1.5 GiB free on every drive.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
        : machinePath_(HKEY_LOCAL_MACHINE, kProductKey, L"AppPath", KEY_WOW64_32KEY),
          userPath_(HKEY_CURRENT_USER, kProductKey, L"AppPath", KEY_WOW64_32KEY) {}

    void SetUp() override {
        machinePath_.Remove();
        userPath_.Remove();
        HooksScope::SetFreeBytes(kOneAndAHalfGiB);
    }

    void TearDown() override {
        CloseWindow();
        slowServer_.Stop();
    }

    void CloseWindow() {
        if (window_ != NULL) {
            if (IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
            delete window_;
            window_ = NULL;
        }
        // The final message's quit message ends here.
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        }
    }

    // A download that goes on for longer than the test: the start click
    // starts it, and the window meets neither its end nor a failure.
    void ServeSlowly() {
        slowFile_ = slowFolder_ / L"large.exe";
        HANDLE file = CreateFileW(slowFile_.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        size.QuadPart = 64ll << 20;
        SetFilePointerEx(file, size, NULL, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
        testutil::CTestProductServer::Options options;
        options.mode = "slow";
        options.file = slowFile_;
        options.alsoPort = GetProductServerPort();
        std::string error;
        ASSERT_TRUE(slowServer_.Start(options, &error)) << error;
    }

    // As the application object does: new, repair flag, skin, creation.
    bool Open(int repair = 0) {
        window_ = new CMainWindow(NULL);
        window_->SetRepair(repair);
        window_->LoadSkin(0, false);
        return window_->CreateMainWnd();
    }

    HWND hwnd() const { return window_->GetHWND(); }
    template <typename T = CControlUI>
    T* Find(const wchar_t* name) {
        return static_cast<T*>(window_->GetPaintManager().FindControl(name));
    }
    // The control of that name inside the given page of main_tab.
    CControlUI* OnPage(int page, const wchar_t* name) {
        CTabLayoutUI* tab = Find<CTabLayoutUI>(L"main_tab");
        return window_->GetPaintManager().FindSubControlByName(tab->GetItemAt(page), name);
    }
    int Page() { return Find<CTabLayoutUI>(L"main_tab")->GetCurSel(); }
    std::wstring Text(const wchar_t* name) { return Find(name)->GetText().GetData(); }
    void Notify(CControlUI* control, const wchar_t* type = DUI_MSGTYPE_CLICK) {
        window_->GetPaintManager().SendNotify(control, type);
    }
    // A real click, pumped until the window has taken it.
    void Click(CControlUI* control) {
        // Laid out first, so the control is where the click lands.
        Paint();
        insttest::ClickControl(hwnd(), control);
        MSG msg;
        PumpUntil([&] { return !PeekMessageW(&msg, hwnd(), 0, 0, PM_NOREMOVE); });
    }
    void Paint() { RedrawWindow(hwnd(), NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW); }
    void Shot(const wchar_t* name) {
        EXPECT_FALSE(insttest::SaveWindowShot(window_, name).empty()) << testutil::Narrow(name);
    }
    bool Closed() { return window_ != NULL && !IsWindow(window_->GetHWND()); }
    void SetField(const std::wstring& text) {
        Find<CRichEditUI>(L"path_edit")->SetText(text.c_str());
    }
    // Whether path_default_btn shows on its page, which the window never
    // selects itself.
    bool DefaultButtonShown() {
        CTabLayoutUI* tab = Find<CTabLayoutUI>(L"main_tab");
        const int page = tab->GetCurSel();
        tab->SelectItem(kPageSpread);
        const bool shown = Find(L"path_default_btn")->IsVisible();
        tab->SelectItem(page);
        return shown;
    }
    bool StartEnabled() {
        return Find(L"start_install_btn")->IsEnabled() && Find(L"start_install_btn1")->IsEnabled();
    }
    // The download failure box, seen over the main window.
    static void ExpectFailureBox(const insttest::BoxSeen& seen, HWND main) {
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.title, kBoxTitle);
        EXPECT_EQ(seen.text, kFailedText);
        EXPECT_FALSE(seen.okVisible);
        EXPECT_FALSE(seen.cancelVisible);
        EXPECT_EQ(seen.owner, main);
    }

    HooksScope hooks_;
    RegistryValue machinePath_;
    RegistryValue userPath_;
    CMainWindow* window_ = NULL;
    TempFolder slowFolder_{L"slow"};
    std::wstring slowFile_;
    testutil::CTestProductServer slowServer_;
};

TEST_F(MainWindowTest, OpensOnTheStartPage) {
    ASSERT_TRUE(Open());
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    wchar_t className[64] = {}, title[64] = {};
    GetClassNameW(hwnd(), className, 64);
    GetWindowTextW(hwnd(), title, 64);
    EXPECT_STREQ(className, L"InstallerDlg");
    EXPECT_STREQ(title, TAVRINE_MAIN_WINDOW_TITLE);
    Paint();
    RECT rc = {};
    GetWindowRect(hwnd(), &rc);
    EXPECT_EQ(rc.right - rc.left, 600);
    EXPECT_EQ(rc.bottom - rc.top, 460);
    // Centred in the work area.
    RECT work = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR((rc.left + rc.right) / 2, (work.left + work.right) / 2, 2);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, (work.top + work.bottom) / 2, 2);
    EXPECT_TRUE(GetWindowLongW(hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED);
    // Brought to the front without staying above every other window.
    EXPECT_FALSE(GetWindowLongW(hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);

    EXPECT_EQ(Page(), kPageStart);
    EXPECT_FALSE(Find(L"morewin_lay")->IsVisible());
    EXPECT_FALSE(window_->IsPanelOpen());
    EXPECT_EQ(Text(L"start_install_btn"), kInstallText);
    EXPECT_EQ(Text(L"start_install_btn1"), kInstallText);
    EXPECT_EQ(Text(L"path_edit"), ProgramFilesTavrine());
    EXPECT_TRUE(Find(L"path_edit")->IsEnabled());
    EXPECT_TRUE(Find(L"path_select_btn")->IsEnabled());
    EXPECT_TRUE(DefaultButtonShown());
    EXPECT_TRUE(Find<CCheckBoxUI>(L"user_agree_checkbox")->IsSelected());
    EXPECT_TRUE(StartEnabled());
    EXPECT_EQ(Text(L"disk_space_lab"), std::wstring(kSpacePrefix) + L"1GB");
    EXPECT_EQ(Find<CLabelUI>(L"disk_space_lab")->GetTextColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(window_->IsProgressRunning());

    // The lookups give the panel's folder controls and the download page's
    // minimise button, as the name map keeps the last one registered.
    CControlUI* panel = Find(L"morewin_lay");
    EXPECT_EQ(window_->GetPaintManager().FindSubControlByName(panel, L"path_edit"),
              Find(L"path_edit"));
    EXPECT_EQ(window_->GetPaintManager().FindSubControlByName(panel, L"disk_space_lab"),
              Find(L"disk_space_lab"));
    EXPECT_EQ(OnPage(kPageDownloading, L"min_btn"), Find(L"min_btn"));
    EXPECT_EQ(OnPage(kPageComplete, L"close_btn"), Find(L"close_btn"));

    // The statistics client started once the window existed, with the
    // product number, the channel and the version.
    const std::vector<std::string> calls = HooksScope::Calls();
    const std::vector<std::string> expected = {"appid:68", "unionid:0", "version:0000000000000000",
                                               "init"};
    EXPECT_EQ(calls, expected);
    Paint();
    Shot(L"page0_panel_closed.png");
}

TEST_F(MainWindowTest, StatisticsGetTheProgramsIdentity) {
    TempFolder folder(L"identity");
    const std::wstring program = folder / L"TavrineInstaller_2001.exe";
    ASSERT_TRUE(
        CopyFileW(testutil::DosPath(TAVRINE_INSTALLER_EXE).c_str(), program.c_str(), FALSE));
    HooksScope::SetProgramPath(program);
    ASSERT_TRUE(Open());
    const std::vector<std::string> expected = {"appid:68", "unionid:2001",
                                               "version:000100000003000a", "init"};
    EXPECT_EQ(HooksScope::Calls(), expected);
}

TEST_F(MainWindowTest, InstallFolderFromTheField) {
    struct Case {
        const wchar_t* field;
        const wchar_t* folder;
    };
    const Case kCases[] = {
        {L"D:\\Apps\\", L"D:\\Apps\\Tavrine"},
        {L"D:\\Apps\\Tavrine\\", L"D:\\Apps\\Tavrine"},
        {L"D:\\Apps\\Tavrine", L"D:\\Apps\\Tavrine"},
        {L"D:\\Apps\\tavrine", L"D:\\Apps\\tavrine\\Tavrine"},
        {L"D:\\Apps\\\\", L"D:\\Apps\\\\Tavrine"},
        {L"C:\\", L"C:\\Tavrine"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.field));
        EXPECT_STREQ(CMainWindow::MakeInstallFolder(c.field, false).GetData(), c.folder);
    }
    // A recorded installation's folder is kept as recorded.
    EXPECT_STREQ(CMainWindow::MakeInstallFolder(L"D:\\Apps\\Foo", true).GetData(),
                 L"D:\\Apps\\Foo");
    EXPECT_STREQ(CMainWindow::MakeInstallFolder(L"D:\\Apps\\Foo\\", true).GetData(),
                 L"D:\\Apps\\Foo");

    // Through the start click.
    ServeSlowly();
    ASSERT_TRUE(Open());
    SetField(L"D:\\Apps\\");
    Click(Find(L"start_install_btn"));
    EXPECT_STREQ(window_->GetInstallFolder().GetData(), L"D:\\Apps\\Tavrine");
    EXPECT_EQ(Page(), kPageDownloading);
}

TEST_F(MainWindowTest, FolderCheck) {
    struct Case {
        const wchar_t* field;
        ULONGLONG freeBytes;
        const wchar_t* label;  // a prefix of the label's text
        const wchar_t* size;   // what follows it
        bool accepted;
    };
    const Case kCases[] = {
        {L"D:\\Apps\\Tavrine", 524288000, kSpacePrefix, L"500MB", true},
        {L"D:\\Apps\\Tavrine", 524287999, kSpaceRefused, L"", false},
        {L"D:\\Apps\\Tavrine", 1610612736, kSpacePrefix, L"1GB", true},
        {L"D:\\Apps\\Tavrine", 0, kDriveRefused, L"", false},
        {L"D:\\Apps\\Tav*rine", 1610612736, kPathRefused, L"", false},
        {L"D:Apps", 1610612736, kPathRefused, L"", false},
        {L"D:\\Apps\\Tavrine ", 1610612736, kPathRefused, L"", false},
        {L"C:\\", 1610612736, kSpacePrefix, L"1GB", true},
    };
    ASSERT_TRUE(Open());
    Click(Find(L"spread_btn"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.field) + " " + std::to_string(c.freeBytes));
        HooksScope::SetFreeBytes(c.freeBytes);
        SetField(c.field);
        EXPECT_EQ(Text(L"disk_space_lab"), std::wstring(c.label) + c.size);
        EXPECT_EQ(Find<CLabelUI>(L"disk_space_lab")->GetTextColor(),
                  c.accepted ? 0xFFFFFFFFu : 0xFF448000u);
        EXPECT_EQ(StartEnabled(), c.accepted);
        if (c.freeBytes == 0) {
            Paint();
            Shot(L"page0_folder_refused.png");
        }
    }
    // The check is the window's own too.
    HooksScope::SetFreeBytes(524288000);
    EXPECT_EQ(window_->CheckInstallFolder(L"E:\\Tavrine"), 1);
    EXPECT_EQ(window_->CheckInstallFolder(L"E:"), 0);
}

TEST_F(MainWindowTest, LicenceBox) {
    ASSERT_TRUE(Open());
    CCheckBoxUI* box = Find<CCheckBoxUI>(L"user_agree_checkbox");
    Click(box);
    EXPECT_FALSE(box->IsSelected());
    EXPECT_FALSE(StartEnabled());
    EXPECT_FALSE(Find(L"spread_btn")->IsEnabled());
    // An accepted folder while unticked leaves the buttons as they are.
    SetField(L"D:\\Other\\Tavrine");
    EXPECT_FALSE(StartEnabled());
    Click(box);
    EXPECT_TRUE(box->IsSelected());
    EXPECT_TRUE(StartEnabled());
    EXPECT_TRUE(Find(L"spread_btn")->IsEnabled());

    // Ticked again with a refused folder: the switch keeps its state.
    Click(box);
    SetField(L"D:\\Bad|Folder");
    Click(box);
    EXPECT_TRUE(box->IsSelected());
    EXPECT_FALSE(StartEnabled());
    EXPECT_FALSE(Find(L"spread_btn")->IsEnabled());
    EXPECT_EQ(Text(L"disk_space_lab"), kPathRefused);
}

TEST_F(MainWindowTest, PanelSwitch) {
    ServeSlowly();
    ASSERT_TRUE(Open());
    CButtonUI* spread = Find<CButtonUI>(L"spread_btn");
    Click(spread);
    EXPECT_TRUE(Find(L"morewin_lay")->IsVisible());
    EXPECT_TRUE(window_->IsPanelOpen());
    EXPECT_STREQ(spread->GetBkImage(), kOpenImage);
    Paint();
    Shot(L"page0_panel_open.png");
    Click(spread);
    EXPECT_FALSE(Find(L"morewin_lay")->IsVisible());
    EXPECT_FALSE(window_->IsPanelOpen());
    EXPECT_STREQ(spread->GetBkImage(), kClosedImage);

    // The start click hides the panel and leaves the flag and the image.
    Click(spread);
    Click(Find(L"start_install_btn"));
    EXPECT_FALSE(Find(L"morewin_lay")->IsVisible());
    EXPECT_TRUE(window_->IsPanelOpen());
    EXPECT_STREQ(spread->GetBkImage(), kOpenImage);
}

TEST_F(MainWindowTest, RecordedInstallation) {
    ASSERT_TRUE(machinePath_.SetString(L"D:\\Tools\\Tavrine"));
    ServeSlowly();
    ASSERT_TRUE(Open());
    EXPECT_EQ(Text(L"start_install_btn"), kUpgradeText);
    EXPECT_EQ(Text(L"start_install_btn1"), kUpgradeText);
    EXPECT_EQ(Text(L"path_edit"), L"D:\\Tools\\Tavrine");
    EXPECT_FALSE(Find(L"path_edit")->IsEnabled());
    EXPECT_FALSE(Find(L"path_select_btn")->IsEnabled());
    EXPECT_FALSE(DefaultButtonShown());
    EXPECT_TRUE(StartEnabled());
    Click(Find(L"start_install_btn"));
    EXPECT_STREQ(window_->GetInstallFolder().GetData(), L"D:\\Tools\\Tavrine");
}

TEST_F(MainWindowTest, RecordedInstallationKeepsItsOwnFolder) {
    // An installation recorded outside a Tavrine folder is upgraded where it
    // is, not in a new folder below it.
    ASSERT_TRUE(userPath_.SetString(L"E:\\Apps\\Quorbix"));
    ServeSlowly();
    ASSERT_TRUE(Open());
    EXPECT_EQ(Text(L"start_install_btn"), kUpgradeText);
    Click(Find(L"start_install_btn"));
    EXPECT_STREQ(window_->GetInstallFolder().GetData(), L"E:\\Apps\\Quorbix");
}

TEST_F(MainWindowTest, RecordedFolderWithTrailingBlank) {
    ASSERT_TRUE(machinePath_.SetString(L"D:\\Tools\\Tavrine "));
    ASSERT_TRUE(Open());
    EXPECT_EQ(Text(L"start_install_btn"), kUpgradeText);
    EXPECT_FALSE(Find(L"path_edit")->IsEnabled());
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(Text(L"disk_space_lab"), kPathRefused);
}

TEST_F(MainWindowTest, SmallButtons) {
    ServeSlowly();
    ASSERT_TRUE(Open());
    // Minimise: the download page's button, found by name, and the start
    // page's, recognised by its name.
    Click(OnPage(kPageStart, L"min_btn"));
    EXPECT_TRUE(IsIconic(hwnd()));
    ShowWindow(hwnd(), SW_RESTORE);

    // The folder picker, cancelled and answered.
    const std::wstring before = Text(L"path_edit");
    Click(Find(L"spread_btn"));
    Click(Find(L"path_select_btn"));
    EXPECT_EQ(Text(L"path_edit"), before);
    HooksScope::SetPickedFolder(L"E:\\Picked");
    HooksScope::SetFreeBytes(524288000);
    Click(Find(L"path_select_btn"));
    EXPECT_EQ(Text(L"path_edit"), L"E:\\Picked\\Tavrine");
    EXPECT_EQ(Text(L"disk_space_lab"), std::wstring(kSpacePrefix) + L"500MB");

    // Back to the default folder, from the page that holds the button.
    Notify(OnPage(kPageSpread, L"path_default_btn"));
    EXPECT_EQ(Text(L"path_edit"), ProgramFilesTavrine());

    // back_btn returns to the start page; start_install_btn1 starts too.
    Find<CTabLayoutUI>(L"main_tab")->SelectItem(kPageComplete);
    Notify(OnPage(kPageSpread, L"back_btn"));
    EXPECT_EQ(Page(), kPageStart);
    Notify(Find(L"start_install_btn1"));
    EXPECT_EQ(Page(), kPageDownloading);
    EXPECT_STREQ(window_->GetInstallFolder().GetData(), ProgramFilesTavrine().c_str());
    // Enter and Escape do nothing.
    insttest::PressKey(hwnd(), VK_ESCAPE);
    insttest::PressKey(hwnd(), VK_RETURN);
    ASSERT_TRUE(duitest::PumpPosted());
    EXPECT_TRUE(IsWindow(hwnd()));
    EXPECT_EQ(Page(), kPageDownloading);
}

TEST_F(MainWindowTest, QuitRoad) {
    ASSERT_TRUE(Open());
    {
        BoxDriver driver(L"cancel_btn", L"message_box_quit.png");
        Click(OnPage(kPageStart, L"close_btn"));
        ASSERT_TRUE(PumpUntil([&] { return driver.answered(); }));
        EXPECT_EQ(driver.seen().owner, hwnd());
        EXPECT_EQ(driver.seen().title, L"");
        EXPECT_EQ(driver.seen().text, kQuitText);
        EXPECT_TRUE(driver.seen().okVisible);
        EXPECT_TRUE(driver.seen().cancelVisible);
        PumpUntil([&] { return !IsWindow(driver.seen().hwnd); });
    }
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    {
        BoxDriver driver(L"close_btn");
        Click(OnPage(kPageStart, L"close_btn"));
        ASSERT_TRUE(PumpUntil([&] { return driver.answered(); }));
        PumpUntil([&] { return !IsWindow(driver.seen().hwnd); });
    }
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(HooksScope::Called("sleep:3000"));

    bool hiddenDuringPause = false;
    bool eventBeforePause = false;
    HooksScope::OnSleep([&](DWORD) {
        hiddenDuringPause = !IsWindowVisible(hwnd());
        eventBeforePause = HooksScope::Called("event:1234:0:0");
    });
    BoxDriver driver(L"ok_btn");
    Click(OnPage(kPageStart, L"close_btn"));
    ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_TRUE(hiddenDuringPause);
    EXPECT_TRUE(eventBeforePause);
    const std::vector<std::string> calls = HooksScope::Calls();
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    const std::vector<std::string> expected = {"event:1234:0:0", "sleep:3000", "uninit"};
    EXPECT_EQ(tail, expected);
    EXPECT_FALSE(HooksScope::Called("terminate:0"));
    delete window_;
    window_ = NULL;
    EXPECT_TRUE(HooksScope::Called("terminate:0"));
}

TEST_F(MainWindowTest, TheCompletionPageClosesAtOnce) {
    ASSERT_TRUE(Open());
    Find<CTabLayoutUI>(L"main_tab")->SelectItem(kPageComplete);
    Paint();
    Click(Find(L"close_btn"));
    ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
    EXPECT_FALSE(HooksScope::Called("sleep:3000"));
    EXPECT_FALSE(HooksScope::Called("event:1234:0:0"));
}

TEST_F(MainWindowTest, BringToFront) {
    ASSERT_TRUE(Open());
    ShowWindow(hwnd(), SW_HIDE);
    PostMessageW(hwnd(), UM_BRINGTOFRONT, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(hwnd()) != 0; }));

    ShowWindow(hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(hwnd()));
    PostMessageW(hwnd(), UM_BRINGTOFRONT, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsIconic(hwnd()); }));
    EXPECT_TRUE(IsWindowVisible(hwnd()));

    // The road a second copy of the program takes.
    class SecondCopy : public CAppInstance {};
    ShowWindow(hwnd(), SW_MINIMIZE);
    HANDLE first = CreateMutexW(NULL, TRUE, TAVRINE_INSTANCE_MUTEX);
    SecondCopy second;
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(hwnd()); }));
    CloseHandle(first);
}

TEST_F(MainWindowTest, DownloadProgress) {
    ServeSlowly();
    ASSERT_TRUE(Open());
    Click(Find(L"start_install_btn"));
    ASSERT_EQ(Page(), kPageDownloading);
    CProgressUI* bar = Find<CProgressUI>(L"download_progress");
    struct Case {
        ULONGLONG total, done;
        const wchar_t* label;
        int value;
    };
    const Case kCases[] = {
        {25000, 0,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"0%",
         0},
        {25000, 10240,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"40%",
         40},
        {25000, 25000,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"100%",
         100},
        // A body longer than its size shows no more than the whole.
        {10240, 20480,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"100%",
         100},
        // Without a size: the bytes so far, and the bar stays.
        {0, 12 * 1048576 + 5,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"12MB",
         100},
        {0, 900,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"900B",
         100},
        {3000000000ull, 1500000000ull,
         L"\x6b63\x5728\x4e0b\x8f7d"
         L"50%",
         50},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.done));
        CDownloadProgress progress = {c.total, c.done};
        EXPECT_EQ(CMainWindow::DownloadCallback(1, kDownloadProgress,
                                                reinterpret_cast<ULONG_PTR>(&progress), window_),
                  1);
        ASSERT_TRUE(PumpUntil([&] { return Text(L"download_progress_lab") == c.label; }));
        EXPECT_EQ(bar->GetValue(), c.value);
    }
    // The label as the page shows it at some percentage.
    PostMessageW(hwnd(), UM_DOWNLOADSTATUS, kDownloadMessageProgress, 42);
    ASSERT_TRUE(PumpUntil([&] {
        return Text(L"download_progress_lab") ==
               L"\x6b63\x5728\x4e0b\x8f7d"
               L"42%";
    }));
    EXPECT_EQ(bar->GetValue(), 42);
    Paint();
    Shot(L"page2_downloading.png");
    // Without a window to report to, the callbacks do nothing.
    CDownloadProgress progress = {10, 5};
    EXPECT_EQ(CMainWindow::DownloadCallback(1, kDownloadProgress,
                                            reinterpret_cast<ULONG_PTR>(&progress), NULL),
              0);
    EXPECT_EQ(CMainWindow::SetupRunnerCallback(1, kSetupStarted, 0, NULL), 0);
}

// A 200 MiB download reports after every 10 KB; the page gets one message a
// percentage (or one waiting received-bytes message), so the queue never
// fills and the final message always gets through.
TEST_F(MainWindowTest, ProgressReportsArePostedOnlyWhenThePageWouldChange) {
    // No download of its own runs: only these reports reach the queue, and
    // taken off it here, none is handled.
    ASSERT_TRUE(Open());
    ASSERT_TRUE(duitest::PumpPosted());
    auto takeQueued = [this](std::vector<WPARAM>* kinds) {
        MSG msg;
        while (PeekMessageW(&msg, hwnd(), UM_DOWNLOADSTATUS, UM_DOWNLOADSTATUS, PM_REMOVE))
            kinds->push_back(msg.wParam);
    };
    const ULONGLONG total = 200ull * 1048576;
    for (ULONGLONG done = 10240; done <= total; done += 10240) {
        CDownloadProgress progress = {total, done};
        CMainWindow::DownloadCallback(1, kDownloadProgress, reinterpret_cast<ULONG_PTR>(&progress),
                                      window_);
    }
    CMainWindow::DownloadCallback(1, kDownloadFailed, 0, window_);
    std::vector<WPARAM> kinds;
    takeQueued(&kinds);
    ASSERT_FALSE(kinds.empty());
    EXPECT_LE(kinds.size(), 102u);
    EXPECT_EQ(kinds.back(), static_cast<WPARAM>(kDownloadMessageFailed));

    kinds.clear();
    for (ULONGLONG done = 10240; done <= 10 * 1048576; done += 10240) {
        CDownloadProgress progress = {0, done};
        CMainWindow::DownloadCallback(1, kDownloadProgress, reinterpret_cast<ULONG_PTR>(&progress),
                                      window_);
    }
    takeQueued(&kinds);
    EXPECT_EQ(kinds, std::vector<WPARAM>{static_cast<WPARAM>(kDownloadMessageReceived)});
}

TEST_F(MainWindowTest, InstallationPages) {
    ServeSlowly();
    ASSERT_TRUE(Open());
    Click(Find(L"start_install_btn"));
    CProgressUI* first = Find<CProgressUI>(L"progress_bar");
    CProgressUI* second = Find<CProgressUI>(L"progress_bar1");
    // Status 2 of the runner and unknown ones are dropped.
    EXPECT_EQ(CMainWindow::SetupRunnerCallback(1, 2, 0, window_), 1);
    EXPECT_EQ(CMainWindow::SetupRunnerCallback(1, kSetupStarted, 0, window_), 1);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageInstalling; }));
    ASSERT_TRUE(PumpUntil([&] { return first->GetValue() >= 20; }));
    EXPECT_EQ(second->GetValue(), 0);
    Paint();
    Shot(L"page4_installing.png");
    // Page 5 from the value 50 on, 0 to 71 a tenth of a second apart.
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageInstalling2; }, 10000));
    EXPECT_EQ(first->GetValue(), 49);
    EXPECT_GE(second->GetValue(), 50);
    ASSERT_TRUE(PumpUntil([&] { return second->GetValue() >= 60; }, 5000));
    Paint();
    Shot(L"page5_installing.png");

    // A window that came up above the installer meanwhile: the completion
    // page comes in front of it.
    struct OtherWindow {
        HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, NULL,
                                    NULL, NULL, NULL);
        ~OtherWindow() { DestroyWindow(hwnd); }
    } other;
    ASSERT_TRUE(IsAbove(other.hwnd, hwnd()));
    PostMessageW(hwnd(), UM_INSTALLSTATUS, kSetupEnded, 0);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    EXPECT_FALSE(window_->IsProgressRunning());
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_TRUE(IsAbove(hwnd(), other.hwnd));
    const int stopped = second->GetValue();
    // A value the animation posted before it saw the stop changes nothing.
    PostMessageW(hwnd(), UM_INSTALLPROGRESS, 50, 0);
    ASSERT_TRUE(duitest::PumpPosted());
    EXPECT_EQ(Page(), kPageComplete);
    EXPECT_EQ(second->GetValue(), stopped);
    EXPECT_EQ(first->GetValue(), 49);
    Paint();
    Shot(L"page3_complete.png");
}

TEST_F(MainWindowTest, TheAnimationRestsAtItsEnd) {
    g_installerHooks.progressDelays[0] = 2;
    g_installerHooks.progressDelays[1] = 4;
    ServeSlowly();
    ASSERT_TRUE(Open());
    Click(Find(L"start_install_btn"));
    PostMessageW(hwnd(), UM_INSTALLSTATUS, kSetupStarted, 0);
    CProgressUI* second = Find<CProgressUI>(L"progress_bar1");
    ASSERT_TRUE(PumpUntil([&] { return second->GetValue() == 95; }));
    // Well past its end it has never gone beyond it.
    int highest = 0;
    PumpUntil(
        [&] {
            highest = std::max(highest, second->GetValue());
            return false;
        },
        300);
    EXPECT_EQ(highest, 95);
    EXPECT_EQ(Page(), kPageInstalling2);
    EXPECT_EQ(PausedDelays(95), kPacedDelays);
}

// Without a working stop event the animation still pauses between its
// steps, so it cannot flood the window's queue, and the runner's last report
// still brings the completion page.
TEST_F(MainWindowTest, TheAnimationPacesWithoutItsEvent) {
    struct Case {
        const char* name;
        void (*fail)();
    };
    const Case kCases[] = {
        {"the event cannot be created", &HooksScope::FailAnimationEvent},
        {"waits on it fail", &HooksScope::FailAnimationWait},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Hooks of the case's own: its failure, and its pauses alone.
        HooksScope hooks;
        g_installerHooks.progressDelays[0] = 2;
        g_installerHooks.progressDelays[1] = 4;
        c.fail();
        ASSERT_TRUE(Open());
        PostMessageW(hwnd(), UM_INSTALLSTATUS, kSetupStarted, 0);
        CProgressUI* second = Find<CProgressUI>(L"progress_bar1");
        ASSERT_TRUE(PumpUntil([&] { return second->GetValue() == 95; }));
        EXPECT_EQ(PausedDelays(95), kPacedDelays);
        std::thread runner(
            [this] { CMainWindow::SetupRunnerCallback(1, kSetupEnded, 0, window_); });
        runner.join();
        ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
        EXPECT_FALSE(window_->IsProgressRunning());
        CloseWindow();
    }
}

// A worker's report that cannot be posted ends the road as a setup program
// that did not start does, whichever report it was; a later report changes
// nothing once the box is up.
TEST_F(MainWindowTest, AReportThatCannotBePostedEndsWithTheFailureBox) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        bool download;  // a report of the download client, else of the runner
        UINT32 status;
        ULONGLONG total;  // of a progress report
    };
    const Case kCases[] = {
        {"download failed", UM_DOWNLOADSTATUS, kDownloadMessageFailed, true, kDownloadFailed, 0},
        {"download progress", UM_DOWNLOADSTATUS, kDownloadMessageProgress, true, kDownloadProgress,
         200},
        {"bytes received", UM_DOWNLOADSTATUS, kDownloadMessageReceived, true, kDownloadProgress, 0},
        {"download done", UM_DOWNLOADSTATUS, kDownloadMessageDone, true, kDownloadDone, 0},
        {"setup not started", UM_INSTALLSTATUS, kSetupNotStarted, false, kSetupNotStarted, 0},
        {"setup started", UM_INSTALLSTATUS, kSetupStarted, false, kSetupStarted, 0},
        {"setup ended", UM_INSTALLSTATUS, kSetupEnded, false, kSetupEnded, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HooksScope::FailPost(c.message, c.wParam);
        ASSERT_TRUE(Open());
        const HWND main = hwnd();
        BoxDriver driver(L"close_btn");
        // The completion page's report, while the box is up, is not acted on.
        driver.action = [&](CWifiMsgWndUI* box) {
            PostMessageW(main, UM_INSTALLSTATUS, kSetupEnded, 0);
            insttest::ClickControl(box->GetHWND(),
                                   box->GetPaintManager().FindControl(L"close_btn"));
        };
        std::thread worker([&] {
            CDownloadProgress progress = {c.total, 100};
            const wchar_t file[] = L"C:\\missing\\tavrine_Setup.exe";
            ULONG_PTR data = 0;
            if (c.status == kDownloadProgress) data = reinterpret_cast<ULONG_PTR>(&progress);
            if (c.status == kDownloadDone) data = reinterpret_cast<ULONG_PTR>(file);
            if (c.download) {
                CMainWindow::DownloadCallback(1, c.status, data, window_);
            } else {
                CMainWindow::SetupRunnerCallback(1, c.status, data, window_);
            }
        });
        worker.join();
        EXPECT_EQ(HooksScope::FailedPosts(), 1);
        EXPECT_TRUE(PumpUntil([&] { return Closed(); }));
        ExpectFailureBox(driver.seen(), main);
        // The completion page's step, which stops the animation, did not run.
        EXPECT_TRUE(window_->IsProgressRunning());
        CloseWindow();
    }
}

// The whole road against the local product server, with the signed setup
// program stand-in as the download.
class MainWindowRoadTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        records_ = folder_ / L"records";
        ASSERT_TRUE(CreateDirectoryW(records_.c_str(), NULL));
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", records_);
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_EXIT_CODE", L"3");
        TrustTestRoot();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        server_.Stop();
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", L"");
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_EXIT_CODE", L"");
    }

    static void TrustTestRoot() {
        const std::string root = testutil::ReadFileBytes(testutil::FixturePath("test_root.cer"));
        HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
        ASSERT_NE(store, static_cast<HCERTSTORE>(NULL));
        CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(root.data()),
            static_cast<DWORD>(root.size()), CERT_STORE_ADD_USE_EXISTING, NULL);
        CertCloseStore(store, 0);
    }

    void Serve(const char* fixture, const std::string& mode = "normal") {
        testutil::CTestProductServer::Options options;
        options.mode = mode;
        options.file = testutil::FixturePath(fixture);
        options.alsoPort = GetProductServerPort();
        std::string error;
        ASSERT_TRUE(server_.Start(options, &error)) << error;
    }

    // What the setup program stand-in was started with.
    bool SetupCommandLine(std::wstring* commandLine) {
        std::wstring module;
        return insttest::ReadStandInRecord(records_, L"tavrine_Setup.exe", &module, commandLine,
                                           kRoadTimeoutMs);
    }

    TempFolder folder_{L"road"};
    std::wstring records_;
    testutil::CTestProductServer server_;
};

TEST_F(MainWindowRoadTest, FreshInstall) {
    Serve("fake_setup_signed.exe");
    const std::wstring program = folder_ / L"TavrineInstaller_2001.exe";
    ASSERT_TRUE(
        CopyFileW(testutil::DosPath(TAVRINE_INSTALLER_EXE).c_str(), program.c_str(), FALSE));
    HooksScope::SetProgramPath(program);
    ASSERT_TRUE(Open());
    const std::wstring target = folder_ / L"Target Folder";
    SetField(target);
    Click(Find(L"start_install_btn"));
    EXPECT_EQ(Page(), kPageDownloading);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }, kRoadTimeoutMs));
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_EQ(Text(L"download_progress_lab"),
              L"\x6b63\x5728\x4e0b\x8f7d"
              L"100%");

    std::wstring commandLine;
    ASSERT_TRUE(SetupCommandLine(&commandLine));
    const std::wstring folder = target + L"\\Tavrine";
    EXPECT_NE(commandLine.find(L"tavrine_Setup.exe\" /U=2001 /D=\"" + folder + L"\""),
              std::wstring::npos)
        << testutil::Narrow(commandLine);
    const std::vector<testutil::HttpRecord> records = server_.WaitForRecords(3, kRoadTimeoutMs);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].method, "HEAD");
    EXPECT_EQ(records[1].method, "GET");
    // The query of the download address is not sent.
    EXPECT_EQ(records[1].target, "/v1/download/setup.exe");
    EXPECT_EQ(records[2].method, "POST");
    EXPECT_EQ(records[2].path, "/v1/eventcount");

    // The completion page's button starts the product from the folder.
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    ASSERT_TRUE(CopyFileW(testutil::FixturePath("fake_setup_unsigned.exe").c_str(),
                          (folder + L"\\tavrine.exe").c_str(), FALSE));
    Paint();
    Click(Find(L"start_app_btn"));
    ASSERT_TRUE(PumpUntil([&] { return Closed(); }));
    std::wstring module, productCommand;
    ASSERT_TRUE(insttest::ReadStandInRecord(records_, L"tavrine.exe", &module, &productCommand,
                                            kRoadTimeoutMs));
    EXPECT_EQ(module, folder + L"\\tavrine.exe");
}

TEST_F(MainWindowRoadTest, AFailedDownloadEndsWithTheFailureBox) {
    Serve("fake_setup_signed.exe", "not-found");
    ASSERT_TRUE(Open());
    const HWND main = hwnd();
    BoxDriver driver(L"close_btn", L"message_box_download_failed.png");
    Click(Find(L"start_install_btn"));
    ASSERT_TRUE(PumpUntil([&] { return Closed(); }, kRoadTimeoutMs));
    ExpectFailureBox(driver.seen(), main);
    EXPECT_FALSE(testutil::FileExists(records_ + L"\\tavrine_Setup.exe.txt"));
}

TEST_F(MainWindowRoadTest, AnUnsignedSetupProgramIsNotStartedAndTheInstallerSaysSo) {
    for (int repair = 0; repair <= 1; ++repair) {
        SCOPED_TRACE(repair ? "repair" : "normal");
        Serve("fake_setup_unsigned.exe");
        if (repair) {
            BoxDriver question(L"ok_btn");
            ASSERT_TRUE(Open(1));
            ASSERT_TRUE(question.seen().seen);
        } else {
            ASSERT_TRUE(Open());
        }
        BoxDriver driver(L"close_btn");
        if (!repair) Click(Find(L"start_install_btn"));
        ASSERT_TRUE(PumpUntil([&] { return Closed(); }, kRoadTimeoutMs));
        ASSERT_TRUE(driver.seen().seen);
        EXPECT_EQ(driver.seen().text, kFailedText);
        EXPECT_FALSE(driver.seen().okVisible);
        EXPECT_FALSE(testutil::FileExists(records_ + L"\\tavrine_Setup.exe.txt"));
        CloseWindow();
        server_.Stop();
    }
}

// A task that a worker refuses ends the road as a setup program that did not
// start does: the failure box, then the end. The runner's task holds
// parameters of up to 1023 characters, the command line the quoted program
// besides; the download's target must fit one path.
TEST_F(MainWindowRoadTest, ARefusedTaskEndsWithTheFailureBox) {
    struct Case {
        const char* name;
        size_t parameters;  // the length the setup parameters reach
        bool longTemp;      // a temporary folder that no download path fits
        const wchar_t* shot;
    };
    const Case kCases[] = {
        {"the command line cannot hold the parameters", 1023, false, NULL},
        {"the runner refuses the parameters", 1024, false, L"message_box_setup_refused.png"},
        {"the download client refuses its target", 0, true, NULL},
    };
    const std::wstring program = folder_ / L"TavrineInstaller_2001.exe";
    const std::wstring prefix = L"/U=2001 /D=\"C:\\";
    const std::wstring suffix = L"\\Tavrine\"";
    wchar_t savedTemp[1024] = {};
    GetEnvironmentVariableW(L"TMP", savedTemp, 1024);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Serve("fake_setup_signed.exe");
        HooksScope::SetProgramPath(program);
        if (c.longTemp) testutil::SetEnv(L"TMP", L"C:\\" + std::wstring(MAX_PATH, L't'));
        ASSERT_TRUE(Open());
        testutil::SetEnv(L"TMP", savedTemp);
        const HWND main = hwnd();
        std::wstring field;
        if (c.parameters != 0) {
            field = L"C:\\" + std::wstring(c.parameters - prefix.size() - suffix.size(), L'a') +
                    L"\\Tavrine";
            SetField(field);
            ASSERT_TRUE(StartEnabled());
        }
        BoxDriver driver(L"close_btn", c.shot);
        Click(Find(L"start_install_btn"));
        if (c.parameters != 0) {
            EXPECT_EQ(window_->GetInstallFolder().GetData(), field);
        }
        EXPECT_TRUE(PumpUntil([&] { return Closed(); }, kRoadTimeoutMs));
        ExpectFailureBox(driver.seen(), main);
        if (c.shot != NULL) EXPECT_FALSE(driver.seen().shot.empty());
        EXPECT_FALSE(testutil::FileExists(records_ + L"\\tavrine_Setup.exe.txt"));
        CloseWindow();
        server_.Stop();
    }
}

TEST_F(MainWindowRoadTest, RepairRoad) {
    Serve("fake_setup_signed.exe");
    BoxDriver question(L"ok_btn", L"message_box_repair.png");
    ASSERT_TRUE(Open(1));
    ASSERT_TRUE(question.seen().seen);
    EXPECT_EQ(question.seen().owner, static_cast<HWND>(NULL));
    EXPECT_EQ(question.seen().title, kBoxTitle);
    EXPECT_EQ(question.seen().text, kRepairText);
    EXPECT_TRUE(question.seen().okVisible);
    EXPECT_TRUE(question.seen().cancelVisible);
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_EQ(Page(), kPageStart);
    bool everShown = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            everShown = everShown || (IsWindow(hwnd()) && IsWindowVisible(hwnd()));
            return Closed();
        },
        kRoadTimeoutMs));
    EXPECT_FALSE(everShown);
    std::wstring commandLine;
    ASSERT_TRUE(SetupCommandLine(&commandLine));
    // No parameters: the quoted program and one blank.
    const std::wstring tail = L"\\tavrine_Setup.exe\" ";
    ASSERT_GE(commandLine.size(), tail.size());
    EXPECT_EQ(commandLine.substr(commandLine.size() - tail.size()), tail);
    EXPECT_FALSE(HooksScope::Called("exit:0"));
}

TEST_F(MainWindowTest, DecliningTheRepairEnds) {
    for (const wchar_t* button : {L"cancel_btn", L"close_btn"}) {
        SCOPED_TRACE(testutil::Narrow(button));
        HooksScope::ClearCalls();
        BoxDriver question(button);
        Open(1);
        EXPECT_TRUE(question.seen().seen);
        EXPECT_TRUE(HooksScope::Called("exit:0"));
        EXPECT_FALSE(IsWindowVisible(hwnd()));
        CloseWindow();
    }
}

TEST_F(MainWindowTest, TheLicenceLinkOpensTheBrowser) {
    const wchar_t kUserChoice[] =
        L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
    RegistryValue choice(HKEY_CURRENT_USER, kUserChoice, L"Progid");
    RegistryValue command(HKEY_CLASSES_ROOT, L"TavrineTestURL\\shell\\open\\command", L"");
    TempFolder folder(L"licence");
    const std::wstring records = folder / L"records";
    ASSERT_TRUE(CreateDirectoryW(records.c_str(), NULL));
    const std::wstring browser = folder / L"browser.exe";
    ASSERT_TRUE(CopyFileW(testutil::FixturePath("fake_setup_unsigned.exe").c_str(), browser.c_str(),
                          FALSE));
    ASSERT_TRUE(choice.SetString(L"TavrineTestURL"));
    ASSERT_TRUE(command.SetString(L"\"" + browser + L"\" \"%1\""));
    testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", records);
    ASSERT_TRUE(Open());
    Click(Find(L"user_agree_btn"));
    std::wstring module, commandLine;
    ASSERT_TRUE(insttest::ReadStandInRecord(records, L"browser.exe", &module, &commandLine,
                                            kRoadTimeoutMs));
    testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", L"");
    EXPECT_NE(commandLine.find(L"\"" + GetLicenseAddress() + L"\""), std::wstring::npos)
        << testutil::Narrow(commandLine);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
}

bool g_mainSeenVisible = false;

// Runs inside the application's message loop: closes the main window once
// it is there.
void CALLBACK CloseMainWindowFromTheLoop(HWND, UINT, UINT_PTR, DWORD) {
    HWND window = FindWindowW(TAVRINE_MAIN_WINDOW_CLASS, TAVRINE_MAIN_WINDOW_TITLE);
    if (window == NULL) return;
    g_mainSeenVisible = IsWindowVisible(window) != 0;
    PostMessageW(window, WM_CLOSE, 1, 0);
}

// The application object's whole road: the window created and shown, the
// loop run until the window has gone, the window deleted (which ends the
// process where the hooks do not hold it).
TEST(MainWindowApplication, InitInstanceRunsTheWindowToItsEnd) {
    HooksScope hooks;
    HooksScope::SetFreeBytes(kOneAndAHalfGiB);
    class Application : public CAppInstance {};
    Application app;
    g_mainSeenVisible = false;
    const UINT_PTR timer = SetTimer(NULL, 0, 20, &CloseMainWindowFromTheLoop);
    EXPECT_EQ(app.InitInstance(GetModuleHandleW(NULL), NULL), 0);
    KillTimer(NULL, timer);
    EXPECT_TRUE(g_mainSeenVisible);
    EXPECT_EQ(app.GetMutex(), static_cast<HANDLE>(NULL));
    const std::vector<std::string> calls = HooksScope::Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "uninit");
    EXPECT_EQ(calls.back(), "terminate:0");
    EXPECT_EQ(FindWindowW(TAVRINE_MAIN_WINDOW_CLASS, NULL), static_cast<HWND>(NULL));
}

}  // namespace
