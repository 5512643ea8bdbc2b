// Drives the installer's normal road on a display nobody watches, for
// scripts/run: start, download, setup, completion page, start of the
// product, with a screenshot of each page. The servers are already up.
//
//   installer_road.exe <installer> <run folder> <screenshot folder>
//
// The program runs from "<run folder>\TavrineInstaller.exe" with its log
// folder beside it; the sample setup program and product leave their records
// in "<run folder>\records". The sample setup's exit code comes from the
// environment (TAVRINE_SAMPLE_SETUP_EXIT_CODE); with 0 the road ends when the
// setup program ends. Exit code 0 when the road went through.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "installer_driver.h"
#include "product_server.h"
#include "test_util.h"

namespace {

using namespace testutil;

// The shorter limit bounds one change on the screen, the longer one a step that spans the download
// or the setup program's run.
const DWORD kWindowTimeoutMs = 60000;
const DWORD kRoadTimeoutMs = 120000;

// Holds the three paths of one run and the main window. Drive fills m_main before the first Click,
// which has no window argument and acts on m_main alone.
class Road {
public:
    Road(const std::wstring& installer, const std::wstring& folder, const std::wstring& shots)
        : m_installer(installer), m_folder(folder), m_shots(shots) {}

    bool Drive();

private:
    // The result is false in every case, so a step can print its reason and leave Drive in one
    // return statement.
    bool Fail(const char* what) {
        std::printf("installer road: %s\n", what);
        return false;
    }
    // A screenshot that can't be saved is printed as such and does not end the road.
    void Shot(HWND hwnd, const wchar_t* name) {
        const std::wstring path = SaveScreenShot(hwnd, name, m_shots);
        std::printf("  %-18ls %s\n", name,
                    path.empty() ? "(no screenshot)" : UnixPath(path).c_str());
    }
    bool Click(const RECT& control) {
        std::string error;
        if (!ClickAt(m_main, Centre(control), &error)) return Fail(error.c_str());
        return true;
    }
    // Gives the picture up to 10 s to settle. The still flag is dropped, so a page that keeps
    // moving delays the road but does not fail it.
    std::vector<DWORD> Still(HWND hwnd, const RECT& client) {
        bool still = false;
        return WaitForStillPixels(hwnd, client, 10000, &still);
    }

    std::wstring m_installer;
    std::wstring m_folder;
    std::wstring m_shots;
    // NULL until Drive has found the window, so Click must not run before that.
    HWND m_main = NULL;
};

bool Road::Drive() {
    CInstallerLayout layout;
    std::string error;
    // The layout is read from the given installer before anything starts. Every rectangle clicked
    // or compared below comes from it.
    if (!layout.Load(m_installer, &error)) return Fail(error.c_str());
    const std::wstring records = m_folder + L"\\records";
    const std::wstring release = records + L"\\release";
    // CreateDirectoryW makes only the last level, so the run folder itself must exist already. The
    // results are ignored because the folders may be there from an earlier run.
    CreateDirectoryW(records.c_str(), NULL);
    CreateDirectoryW((m_folder + L"\\log").c_str(), NULL);
    // The setup program gets this path as its wait file. One left from an earlier run has to go
    // first, or the setup would not be held while the installing pages are photographed.
    DeleteFileW(release.c_str());
    const std::wstring program = m_folder + L"\\TavrineInstaller.exe";
    // FALSE lets the copy overwrite one from an earlier run in the same folder.
    if (!CopyFileW(m_installer.c_str(), program.c_str(), FALSE)) return Fail("no installer copy");
    CChildProcess installer;
    if (!installer.Start(program, L"", m_folder,
                         {{L"TAVRINE_FAKE_SETUP_RECORD_DIR", records},
                          {L"TAVRINE_SAMPLE_SETUP_WAIT_FILE", release}},
                         &error)) {
        return Fail(error.c_str());
    }
    m_main = WaitForProcessWindow(installer.Id(), kMainClass, kMainTitle, true, kWindowTimeoutMs);
    if (m_main == NULL) return Fail("the main window did not show");
    RECT client = {};
    GetClientRect(m_main, &client);

    std::printf("installer road: screenshots\n");
    Still(m_main, client);
    const RECT startButton = layout.MainControl(kStartPage, L"start_install_btn");
    // This edge is the reference for two later checks: when it changes, the start page has gone,
    // and when the same look appears around start_app_btn, the completion page is up. The second
    // check relies on both buttons being drawn alike.
    const std::vector<DWORD> startEdge = ScreenPixels(m_main, ButtonEdge(startButton));
    Shot(m_main, L"1_start");
    const RECT panel = layout.MainControl(kPanel, L"morewin_lay");
    // Taken while the panel is closed. A difference from it means the panel has opened, and a
    // match after the second click means it has closed again.
    const std::vector<DWORD> panelClosed = ScreenPixels(m_main, panel);
    if (!Click(layout.MainControl(kStartPage, L"spread_btn"))) return false;
    if (!WaitForPixelChange(m_main, panel, panelClosed, kWindowTimeoutMs)) {
        return Fail("the custom-install panel did not open");
    }
    Still(m_main, client);
    Shot(m_main, L"2_start_panel_open");
    // The control is looked up for the open panel this time, since its place can depend on that
    // state.
    if (!Click(layout.MainControl(kStartPage, L"spread_btn", true))) return false;
    if (!WaitForPixelLook(m_main, panel, panelClosed, kWindowTimeoutMs)) {
        return Fail("the custom-install panel did not close");
    }

    const RECT installArt = layout.MainControl(kProgressPage, L"progess_art");
    if (!Click(startButton)) return false;
    if (!WaitForPixelChange(m_main, ButtonEdge(startButton), startEdge, kWindowTimeoutMs)) {
        return Fail("the start page stayed");
    }
    // Only the art has to settle here, so changes elsewhere on the page don't hold up the shot.
    Still(m_main, layout.MainControl(kDownloadPage, L"downloading_art"));
    Shot(m_main, L"3_download");
    // Reads the place of the installing art while the download page is still up, which makes it
    // the "before" picture for the change awaited below. It has to be taken before the wait for
    // the setup program.
    const std::vector<DWORD> downloadArt = ScreenPixels(m_main, installArt);

    if (!WaitUntil([&] { return FileExists(records + L"\\tavrine_Setup.exe.txt"); },
                   kRoadTimeoutMs)) {
        return Fail("the setup program did not start");
    }
    // The two installing pages are optional: if a change doesn't come within the window timeout,
    // its screenshot is left out and the road goes on.
    if (WaitForPixelChange(m_main, installArt, downloadArt, kWindowTimeoutMs)) {
        const std::vector<DWORD> firstArt = Still(m_main, installArt);
        Shot(m_main, L"4_installing");
        const RECT secondArt = layout.MainControl(kProgress1Page, L"progess1_art");
        if (WaitForPixelChange(m_main, secondArt, firstArt, kWindowTimeoutMs)) {
            Still(m_main, secondArt);
            Shot(m_main, L"5_installing_more");
        }
    }
    // Written whether or not the installing pages were seen, because the setup program is waiting
    // for this file and the completion page comes after its end.
    WriteFileBytes(release, "go");

    // With exit code 0 the installer ends with the setup program.
    const RECT appButton = layout.MainControl(kCompletePage, L"start_app_btn");
    // Two outcomes end this wait: the installer has exited, or the completion button shows. The
    // timeout of 0 keeps the pixel check from waiting by itself, so each round, 100 ms apart,
    // looks at the exit again.
    const bool complete = WaitUntil(
        [&] {
            return installer.HasExited() ||
                   WaitForPixelLook(m_main, ButtonEdge(appButton), startEdge, 0);
        },
        kRoadTimeoutMs, 100);
    if (!complete) return Fail("no completion page");
    if (!installer.HasExited()) {
        Still(m_main, client);
        Shot(m_main, L"6_complete");
        if (!Click(appButton)) return false;
        HWND product = NULL;
        WaitUntil(
            [&] {
                product = FindWindowW(L"TavrineSample", L"Tavrine");
                return product != NULL && IsWindowVisible(product);
            },
            kWindowTimeoutMs);
        if (product == NULL) return Fail("the product did not start");
        RECT productClient = {};
        GetClientRect(product, &productClient);
        Still(product, productClient);
        Shot(product, L"7_product");
        // Posted rather than sent, so a product that doesn't answer can't block this program.
        PostMessageW(product, WM_CLOSE, 0, 0);
    }
    // No further click is made: after starting the product the installer has to end by itself.
    if (!installer.WaitForExit(kWindowTimeoutMs)) return Fail("the installer did not end");
    std::printf("installer road: the installer ended with exit code %lu\n",
                static_cast<unsigned long>(installer.ExitCode()));
    // A nonzero exit code of the installer fails the road too, even when every page was seen.
    return installer.ExitCode() == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The count includes the program name, so three arguments make 4. Wrong usage returns 2, which
    // keeps it apart from a failed road, which returns 1.
    if (argc != 4) {
        std::printf("usage: installer_road <installer> <run folder> <screenshot folder>\n");
        return 2;
    }
    CreateDirectoryW(argv[3], NULL);
    Road road(argv[1], argv[2], argv[3]);
    return road.Drive() ? 0 : 1;
}
