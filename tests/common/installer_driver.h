#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace testutil {

// The installer's window and its message box, as another program sees them.
extern const wchar_t kMainClass[];  // "InstallerDlg"
extern const wchar_t kMainTitle[];  // "Tavrine在线安装"
extern const wchar_t kBoxClass[];   // "WindowImplBaseNew"
extern const wchar_t kBoxTitle[];   // "ErrorWndUI"

// The pages of main_tab.
enum InstallerPage {
    kStartPage = 0,
    kDownloadPage = 2,
    kCompletePage = 3,
    kProgressPage = 4,
    kProgress1Page = 5,
    kPanel = -1,  // the custom-install panel below the pages
};

// Where the controls of the installer's windows lie: the skin archive of an
// installer program file (its resource 130 of type "ZIP") laid out by the
// toolkit in a window of this process that is never shown, as the program
// lays it out. Points are client coordinates. User-interface thread only.
class CInstallerLayout {
public:
    CInstallerLayout();
    ~CInstallerLayout();
    // False with the reason when the program's skin cannot be laid out.
    bool Load(const std::wstring& installerPath, std::string* error);
    // The rectangle of a control of a page of the main window (kPanel: of
    // the custom-install panel), with the panel open or closed; empty when
    // there is none.
    RECT MainControl(int page, const wchar_t* name, bool panelOpen = false) const;
    // The rectangle of a control of the message box.
    RECT BoxControl(const wchar_t* name) const;

private:
    CInstallerLayout(const CInstallerLayout&) = delete;
    CInstallerLayout& operator=(const CInstallerLayout&) = delete;
    struct Impl;
    Impl* m_impl;
};

POINT Centre(const RECT& rect);

// A window of a process with that class and title; NULL when there is none.
// With visibleOnly, hidden ones do not count.
HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title,
                       bool visibleOnly);
// Waits for such a window; NULL when timeoutMs ran out first.
HWND WaitForProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title,
                          bool visibleOnly, DWORD timeoutMs);

// Clicks the left button at a client point of a window with the real
// pointer of the display (xdotool on the window's X window), then moves the
// pointer to the screen's top left corner, away from the installer's
// windows, which the program centres.
bool ClickAt(HWND hwnd, POINT client, std::string* error);
// Saves what the screen shows of the window, as a PNG, under the program's
// artifacts folder (artifacts/<name>.png beside the test program); returns
// the path written (empty on failure). A folder given saves there instead.
std::wstring SaveScreenShot(HWND hwnd, const wchar_t* name, const std::wstring& folder = L"");
// The screen's pixels of a client rectangle of a window, 0x00RRGGBB, row by
// row; empty on failure.
std::vector<DWORD> ScreenPixels(HWND hwnd, const RECT& client);
// The mean difference per channel of two pixel lists of one size (255 when
// they differ in size).
double PixelDistance(const std::vector<DWORD>& a, const std::vector<DWORD>& b);
// Waits until the screen's pixels of a client rectangle hold still (two
// captures alike); the last capture, and in still whether they did.
std::vector<DWORD> WaitForStillPixels(HWND hwnd, const RECT& client, DWORD timeoutMs, bool* still);
// Waits until they differ from before, or until they show what reference
// shows; false when timeoutMs ran out first.
bool WaitForPixelChange(HWND hwnd, const RECT& client, const std::vector<DWORD>& before,
                        DWORD timeoutMs);
bool WaitForPixelLook(HWND hwnd, const RECT& client, const std::vector<DWORD>& reference,
                      DWORD timeoutMs);
// The left part of a button, which its text does not reach: the same image
// on every page that has a primary button.
RECT ButtonEdge(const RECT& button);
// The folder the screenshots go to.
std::wstring ArtifactsFolder();

// One run of the installer program: a copy of the program under a given file
// name in a folder of its own (with a "log" folder beside it, so the program
// writes its log), started with the environment the fixtures read.
class CInstallerRun {
public:
    explicit CInstallerRun(const wchar_t* tag);
    ~CInstallerRun();

    // The folder of the copy, its log folder and the folder where the
    // sample setup program and product leave their records.
    const std::wstring& folder() const { return m_folder; }
    std::wstring LogFolder() const { return m_folder + L"\\log"; }
    const std::wstring& records() const { return m_records; }

    // Copies the program as fileName and starts it with the arguments; env
    // adds to the fixtures' environment.
    bool Start(const std::wstring& program, const std::wstring& fileName,
               const std::wstring& arguments, const EnvChanges& env, std::string* error);
    CChildProcess& process() { return m_process; }
    DWORD Id() const { return m_process.Id(); }

    HWND MainWindow(bool visibleOnly = true) const;
    HWND WaitForMainWindow(DWORD timeoutMs, bool visibleOnly = true) const;
    HWND WaitForBox(DWORD timeoutMs) const;
    // The record a fixture program left ("<program file name>.txt": its path
    // and command line); empty while there is none.
    std::string Record(const std::wstring& programFile) const;
    std::string WaitForRecord(const std::wstring& programFile, DWORD timeoutMs) const;
    // The text of the program's log files ("stat.log", "inst.log").
    std::string Log() const;

private:
    CInstallerRun(const CInstallerRun&) = delete;
    CInstallerRun& operator=(const CInstallerRun&) = delete;

    std::wstring m_root;
    std::wstring m_folder;
    std::wstring m_records;
    CChildProcess m_process;
};

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace testutil
