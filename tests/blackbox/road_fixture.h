#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "installer_driver.h"
#include "product_server.h"
#include "tallyx_servers.h"

namespace blackbox {

extern const DWORD kWindowTimeoutMs;
extern const DWORD kRoadTimeoutMs;

// The Windows form of a file of the build's fixture folder.
std::wstring Fixture(const char* name);
// The installer program this build made.
std::wstring InstallerProgram();
// The install folder of a fresh install in this prefix.
std::wstring DefaultInstallFolder();

// The registry value "AppPath" of the product, 32-bit view of
// HKEY_LOCAL_MACHINE, set for the life of the object and removed again
// (with the key, when the object made it).
class CRecordedInstallation {
public:
    explicit CRecordedInstallation(const std::wstring& folder);
    ~CRecordedInstallation();
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
    bool m_madeKey = false;
};

// One road of the installer under Wine: the local product server on the
// program's built-in port, the statistics servers on its built-in dispatch
// address, and the program itself, driven through its windows.
class InstallerRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Serves a fixture file as the setup program.
    void Serve(const char* fixture, const char* mode = "normal", int rate = 0);
    // Starts the program as fileName and waits for its main window (unless
    // waitForWindow is false).
    void Start(const std::wstring& arguments = L"", const testutil::EnvChanges& env = {},
               const wchar_t* fileName = L"TavrineInstaller_2001.exe", bool waitForWindow = true);
    testutil::CInstallerRun& Run() { return *m_run; }
    HWND Main() const { return m_main; }

    // The layout's rectangles (client coordinates).
    static RECT Control(int page, const wchar_t* name, bool panelOpen = false);
    static RECT BoxControl(const wchar_t* name);
    static RECT ButtonEdge(const RECT& button) { return testutil::ButtonEdge(button); }

    void Click(HWND hwnd, const RECT& control);
    void ClickMain(int page, const wchar_t* name) { Click(m_main, Control(page, name)); }
    // Waits for the message box and clicks one of its buttons.
    HWND WaitForBox();
    void ClickBox(HWND box, const wchar_t* name) { Click(box, BoxControl(name)); }

    std::vector<DWORD> Pixels(HWND hwnd, const RECT& client) const;
    // Waits until the screen's pixels of the rectangle hold still.
    std::vector<DWORD> WaitForStill(HWND hwnd, const RECT& client, DWORD timeoutMs = 10000);
    // Waits until they differ from what they were.
    bool WaitForChange(HWND hwnd, const RECT& client, const std::vector<DWORD>& before,
                       DWORD timeoutMs);
    // Waits until they show what the reference shows.
    bool WaitForLook(HWND hwnd, const RECT& client, const std::vector<DWORD>& reference,
                     DWORD timeoutMs);
    // Waits for the start page, painted, and returns its start button's edge.
    std::vector<DWORD> WaitForStartPage();
    // Opens the custom-install panel and waits until the window holds still;
    // gives the panel's pixels while it was closed, or false when it did not
    // open.
    bool OpenPanel(std::vector<DWORD>* closed);
    void Shot(HWND hwnd, const wchar_t* name);

    // Waits for the program's end and expects exit code 0.
    void ExpectEndsWithZero(DWORD timeoutMs = kRoadTimeoutMs);
    // The setup program's record: its path and its command line.
    std::vector<std::string> WaitForSetup(DWORD timeoutMs = kRoadTimeoutMs);
    // The product's record, and its window closed again.
    std::vector<std::string> WaitForProduct(DWORD timeoutMs = kRoadTimeoutMs);

    testutil::CTestProductServer m_server;
    testutil::CTestStatServers m_stats;
    std::unique_ptr<testutil::CInstallerRun> m_run;
    HWND m_main = NULL;

private:
    static testutil::CInstallerLayout* s_layout;
};

}  // namespace blackbox
