// The installation roads of the real program under Wine: a fresh install to
// the completion page and the product, a setup program that ends with 0, an
// upgrade of a recorded installation, and downloads that must not be run.
#include <gtest/gtest.h>

#include <json/json.h>

#include <sstream>

#include "road_fixture.h"
#include "test_util.h"

namespace blackbox {
namespace {

using testutil::kCompletePage;
using testutil::kDownloadPage;
using testutil::kProgress1Page;
using testutil::kProgressPage;
using testutil::kStartPage;

const char kSetupPath[] = "/v1/download/setup.exe";
const char kEventCountPath[] = "/v1/eventcount";
// Slow enough that the download page shows for a few seconds.
const int kVisibleDownloadRate = 400000;

std::string ExpectedCommandLine(const std::string& setupPath, const std::string& folder) {
    return "\"" + setupPath + "\" /U=2001 /D=\"" + folder + "\"";
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

typedef InstallerRoad InstallRoad;

// The whole normal road, with a screenshot of every page it passes.
TEST_F(InstallRoad, FreshInstallToTheProduct) {
    Serve("sample_setup_signed.exe", "normal", kVisibleDownloadRate);
    const std::wstring release = Run().records() + L"\\release";
    Start(L"", {{L"TAVRINE_SAMPLE_SETUP_WAIT_FILE", release}});
    const std::vector<DWORD> startButton = WaitForStartPage();
    Shot(Main(), L"page0_start");

    // The custom-install panel opens and closes again.
    const RECT panel = Control(testutil::kPanel, L"morewin_lay");
    std::vector<DWORD> closed;
    ASSERT_TRUE(OpenPanel(&closed)) << "the panel did not open";
    Shot(Main(), L"page0_panel_open");
    RECT client = {};
    GetClientRect(Main(), &client);
    Click(Main(), Control(kStartPage, L"spread_btn", true));
    ASSERT_TRUE(WaitForLook(Main(), panel, closed, kWindowTimeoutMs)) << "the panel did not close";

    // Start: the download page while the download runs.
    const RECT installArt = Control(kProgressPage, L"progess_art");
    ClickMain(kStartPage, L"start_install_btn");
    const RECT startEdge = ButtonEdge(Control(kStartPage, L"start_install_btn"));
    ASSERT_TRUE(WaitForChange(Main(), startEdge, startButton, kWindowTimeoutMs))
        << "the start page stayed";
    ASSERT_FALSE(m_server.WaitForRecords(2, kWindowTimeoutMs).empty());
    WaitForStill(Main(), Control(kDownloadPage, L"downloading_art"));
    Shot(Main(), L"page2_download");
    const std::vector<DWORD> downloadArt = Pixels(Main(), installArt);

    // The setup program, started with the channel and the default folder.
    const std::vector<std::string> setup = WaitForSetup();
    ASSERT_EQ(setup.size(), 2u);
    EXPECT_TRUE(EndsWith(setup[0], "\\tavrine_Setup.exe")) << setup[0];
    EXPECT_EQ(ExpectedCommandLine(setup[0], "C:\\Program Files\\Tavrine"), setup[1]);

    // The two installation pages, while the setup program runs.
    ASSERT_TRUE(WaitForChange(Main(), installArt, downloadArt, kWindowTimeoutMs))
        << "no installation page";
    const std::vector<DWORD> firstArt = WaitForStill(Main(), installArt);
    Shot(Main(), L"page4_progress");
    ASSERT_TRUE(
        WaitForChange(Main(), Control(kProgress1Page, L"progess1_art"), firstArt, kWindowTimeoutMs))
        << "the second installation page did not follow";
    WaitForStill(Main(), Control(kProgress1Page, L"progess1_art"));
    Shot(Main(), L"page5_progress1");

    // Exit code 3: the completion page, whose button starts the product.
    ASSERT_TRUE(testutil::WriteFileBytes(release, "go"));
    const RECT appButton = Control(kCompletePage, L"start_app_btn");
    ASSERT_TRUE(WaitForLook(Main(), ButtonEdge(appButton), startButton, kRoadTimeoutMs))
        << "no completion page";
    WaitForStill(Main(), client);
    Shot(Main(), L"page3_complete");
    Click(Main(), appButton);
    const std::vector<std::string> product = WaitForProduct();
    ASSERT_FALSE(product.empty());
    EXPECT_EQ("C:\\Program Files\\Tavrine\\tavrine.exe", product[0]);
    ExpectEndsWithZero();

    // HEAD, then GET, then the event-count report, and nothing else.
    const std::vector<testutil::HttpRecord> records = m_server.WaitForRecords(3, kWindowTimeoutMs);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ("HEAD", records[0].method);
    EXPECT_EQ(kSetupPath, records[0].path);
    EXPECT_EQ("GET", records[1].method);
    EXPECT_EQ(kSetupPath, records[1].path);
    // The download address carries "?u=1234", but the client sends the path
    // alone: it keeps no query of an address.
    EXPECT_EQ(kSetupPath, records[1].target);
    EXPECT_EQ("POST", records[2].method);
    EXPECT_EQ(kEventCountPath, records[2].path);
    Json::Value report;
    Json::CharReaderBuilder builder;
    std::string error;
    std::istringstream body(records[2].body);
    ASSERT_TRUE(Json::parseFromStream(builder, body, &report, &error)) << error;
    EXPECT_EQ("xxx", report["pcid"].asString());
    EXPECT_EQ(103, report["type"].asInt());
    EXPECT_EQ(0, report["video_id"].asInt());
    EXPECT_TRUE(report["time"].isIntegral());
}

// A setup program that ends with 0 ends the installer at once.
TEST_F(InstallRoad, SetupExitCodeZeroEndsTheInstaller) {
    Serve("sample_setup_signed.exe");
    Start(L"", {{L"TAVRINE_SAMPLE_SETUP_EXIT_CODE", L"0"}});
    WaitForStartPage();
    ClickMain(kStartPage, L"start_install_btn");
    const std::vector<std::string> setup = WaitForSetup();
    ASSERT_EQ(setup.size(), 2u);
    ExpectEndsWithZero();
    EXPECT_EQ(nullptr, Run().MainWindow(false));
}

// A recorded installation: "立即升级", and the setup program gets that folder.
TEST_F(InstallRoad, RecordedInstallationIsUpgraded) {
    Serve("sample_setup_signed.exe");
    // The fresh start button first, to see that the text changes.
    Start();
    const RECT button = Control(kStartPage, L"start_install_btn");
    WaitForStartPage();
    const std::vector<DWORD> freshButton = Pixels(Main(), button);
    Run().process().Kill();

    const std::wstring folder = L"C:\\Tavrine Apps\\Tavrine";
    CRecordedInstallation recorded(folder);
    ASSERT_TRUE(recorded.Ok());
    m_run.reset(new testutil::CInstallerRun(L"upgrade"));
    Start(L"", {{L"TAVRINE_SAMPLE_SETUP_EXIT_CODE", L"0"}});
    const std::vector<DWORD> edge = WaitForStartPage();
    const std::vector<DWORD> upgradeButton = Pixels(Main(), button);
    Shot(Main(), L"page0_upgrade");
    EXPECT_GT(testutil::PixelDistance(freshButton, upgradeButton), 1.0)
        << "the start button still reads as for a fresh install";
    EXPECT_LT(testutil::PixelDistance(Pixels(Main(), ButtonEdge(button)), edge), 1.0);
    ClickMain(kStartPage, L"start_install_btn");
    const std::vector<std::string> setup = WaitForSetup();
    ASSERT_EQ(setup.size(), 2u);
    EXPECT_EQ(ExpectedCommandLine(setup[0], "C:\\Tavrine Apps\\Tavrine"), setup[1]);
    ExpectEndsWithZero();
    testutil::RemoveTree(L"C:\\Tavrine Apps");
}

// The same value with a blank after it is still a recorded installation, but
// the folder rules refuse the field's text: the start button stays off.
TEST_F(InstallRoad, RefusedRecordedFolderKeepsTheStartButtonOff) {
    Serve("sample_setup_signed.exe");
    Start();
    const std::vector<DWORD> enabled = WaitForStartPage();
    Run().process().Kill();

    CRecordedInstallation recorded(L"C:\\Tavrine Apps\\Tavrine ");
    ASSERT_TRUE(recorded.Ok());
    m_run.reset(new testutil::CInstallerRun(L"refused"));
    Start();
    const std::vector<DWORD> disabled = WaitForStartPage();
    EXPECT_GT(testutil::PixelDistance(enabled, disabled), 4.0)
        << "the start button does not look disabled";
    // The licence box is ticked, so the panel switch stays on.
    std::vector<DWORD> closed;
    ASSERT_TRUE(OpenPanel(&closed)) << "the panel did not open";
    Shot(Main(), L"page0_folder_refused");
    // A click on the disabled button starts nothing: the page stays as it is
    // while the program has time to act on the click, and nothing is asked
    // of the server.
    const RECT button = Control(kStartPage, L"start_install_btn", true);
    const std::vector<DWORD> before = Pixels(Main(), ButtonEdge(button));
    Click(Main(), button);
    EXPECT_FALSE(WaitForChange(Main(), ButtonEdge(button), before, 3000));
    EXPECT_TRUE(m_server.Records().empty());
    EXPECT_FALSE(Run().process().HasExited());
}

std::vector<std::wstring> StandIns() {
    std::vector<std::wstring> names;
    const std::wstring list = testutil::WideFromUtf8(TAVRINE_STAND_IN_DLLS);
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(L',', start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::wstring FileOfDll(const std::wstring& name) {
    return name.find(L'.') == std::wstring::npos ? name + L".dll" : name;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

// Wine writes a child's loader trace (WINEDEBUG=+loaddll) to the output it
// inherited, which is this test program's own: scripts/wine-test-run names
// the file it collects it in. A path stands there as L"C:\\dir\\file.dll".
std::string LoaderTraceOf(const std::wstring& file) {
    std::string text;
    for (char c : testutil::Narrow(file)) {
        text += c;
        if (c == '\\') text += '\\';
    }
    return testutil::Lower("Loaded L\"" + text + "\"");
}

// Stand-ins of every DLL the program's process loads on the install road
// that Windows does not take from its KnownDLLs lie beside the program, and
// Wine prefers them as Windows would: over the whole road none of them is
// loaded, neither by the program nor by the system DLLs it uses. A stand-in
// notes its loading itself, and the loader's trace shows one that took the
// program down before it could.
TEST_F(InstallRoad, DllsBesideTheProgramAreNeverLoaded) {
    const std::vector<std::wstring> standIns = StandIns();
    ASSERT_FALSE(standIns.empty());
    const bool wine = UnderWine();
    wchar_t output[MAX_PATH] = L"";
    if (wine) {
        ASSERT_GT(GetEnvironmentVariableW(L"TAVRINE_TEST_OUTPUT", output, MAX_PATH), 0u)
            << "run through scripts/wine-test-run, which names the test's output file";
    }
    const size_t outputStart = wine ? testutil::ReadFileBytes(output).size() : 0;
    const std::wstring traces = Run().records() + L"\\dll_traces";
    ASSERT_TRUE(CreateDirectoryW(traces.c_str(), NULL));
    for (const std::wstring& name : standIns) {
        const std::wstring file = FileOfDll(name);
        ASSERT_TRUE(CopyFileW((testutil::DosPath(TAVRINE_STAND_IN_DIR) + L"\\" + file).c_str(),
                              (Run().folder() + L"\\" + file).c_str(), FALSE))
            << testutil::Narrow(file);
    }
    const wchar_t kName[] = L"TavrineInstaller_3001.exe";
    testutil::CWineDllPreference preference(kName, standIns);
    ASSERT_TRUE(preference.Ok());

    // The road to the product; the checks below run however it ended.
    [&] {
        Serve("sample_setup_signed.exe");
        Start(L"", {{L"TAVRINE_FAKE_DLL_TRACE_DIR", traces}, {L"WINEDEBUG", L"+loaddll"}}, kName);
        const std::vector<DWORD> startButton = WaitForStartPage();
        ClickMain(kStartPage, L"start_install_btn");
        const std::vector<std::string> setup = WaitForSetup();
        ASSERT_EQ(setup.size(), 2u);
        EXPECT_EQ("\"" + setup[0] + "\" /U=3001 /D=\"C:\\Program Files\\Tavrine\"", setup[1]);
        const RECT appButton = Control(kCompletePage, L"start_app_btn");
        ASSERT_TRUE(WaitForLook(Main(), ButtonEdge(appButton), startButton, kRoadTimeoutMs))
            << "no completion page";
        Click(Main(), appButton);
        EXPECT_FALSE(WaitForProduct().empty());
        ExpectEndsWithZero();
    }();
    Run().process().Kill();
    for (const std::wstring& name : standIns) {
        EXPECT_FALSE(testutil::FileExists(traces + L"\\" + FileOfDll(name) + L".loaded"))
            << testutil::Narrow(FileOfDll(name)) << " beside the program was loaded and ran";
    }
    if (!wine) return;
    const std::string trace = testutil::Lower(testutil::ReadFileBytes(output).substr(outputStart));
    ASSERT_NE(trace.find(LoaderTraceOf(Run().folder() + L"\\" + kName)), std::string::npos)
        << "no loader trace of the program";
    for (const std::wstring& name : standIns) {
        EXPECT_EQ(trace.find(LoaderTraceOf(Run().folder() + L"\\" + FileOfDll(name))),
                  std::string::npos)
            << testutil::Narrow(FileOfDll(name)) << " beside the program was loaded";
    }
}

struct FailedDownload {
    const char* name;
    const char* fixture;
    const char* mode;
    bool downloaded;  // the download itself succeeds
    bool longTemp;    // a temporary folder that no download path fits
};

// A download that fails, a download the client refuses to start, and a
// downloaded program whose signature does not verify: the failure box, the
// program is never started, and its close button ends the installer.
TEST_F(InstallRoad, FailedDownloadShowsTheBoxAndRunsNothing) {
    const FailedDownload kCases[] = {
        {"not found", "sample_setup_signed.exe", "not-found", false, false},
        {"no room for the download's path", "sample_setup_signed.exe", "normal", false, true},
        {"unsigned", "sample_setup_unsigned.exe", "normal", true, false},
        {"tampered", "sample_setup_tampered.exe", "normal", true, false},
    };
    bool first = true;
    for (const FailedDownload& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!first) m_run.reset(new testutil::CInstallerRun(L"failed"));
        Serve(c.fixture, c.mode);
        testutil::EnvChanges env;
        if (c.longTemp) env.push_back({L"TMP", L"C:\\" + std::wstring(MAX_PATH, L't')});
        Start(L"", env);
        WaitForStartPage();
        ClickMain(kStartPage, L"start_install_btn");
        const HWND box = WaitForBox();
        ASSERT_NE(box, nullptr);
        if (first) Shot(box, L"box_download_failed");
        first = false;
        EXPECT_TRUE(Run().Record(L"tavrine_Setup.exe").empty()) << "the setup program ran";
        ClickBox(box, L"close_btn");
        ExpectEndsWithZero();
        EXPECT_TRUE(Run().Record(L"tavrine_Setup.exe").empty()) << "the setup program ran";
        // A finished download is reported, whatever its signature.
        const std::vector<testutil::HttpRecord> records =
            c.downloaded ? m_server.WaitForRecords(3, kWindowTimeoutMs) : m_server.Records();
        bool reported = false;
        for (const testutil::HttpRecord& record : records) {
            reported = reported || record.path == kEventCountPath;
        }
        EXPECT_EQ(c.downloaded, reported);
        if (c.longTemp) EXPECT_TRUE(records.empty()) << "the download was tried";
        m_server.Stop();
    }
}

}  // namespace
}  // namespace blackbox
