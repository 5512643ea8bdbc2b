/*
 * Runs the installer's main window from the choice of folder to the completion page. OnStartClick
 * starts the download client; its worker calls OnDownloadStatus, which posts UM_DOWNLOADSTATUS to
 * the window. When the download is done, the window gives the file to the setup runner, whose
 * statuses return as UM_INSTALLSTATUS. Controls are touched on the window's thread only, so the
 * workers and the animation thread share atomics, the file's path and posted messages with it. In
 * repair mode the same steps run with the window hidden and without page changes.
 */
#include "Installer/UI/MainFrame.h"

#include <process.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>

#include "Installer/DefaultBrowser.h"
#include "Installer/InstallerHooks.h"
#include "Installer/ProductServer.h"
#include "Installer/UI/WifiMsgWnd.h"
#include "qrx_base_common/base_log.h"
#include "qrx_base_common/base_proc.h"

using namespace DuiLib;

namespace {

const wchar_t kTitle[] = L"Tavrine\x5728\x7ebf\x5b89\x88c5";  // Tavrine在线安装
const wchar_t kInstallText[] = L"\x7acb\x5373\x5b89\x88c5";   // 立即安装
const wchar_t kUpgradeText[] = L"\x7acb\x5373\x5347\x7ea7";   // 立即升级
const wchar_t kBoxTitle[] = L"Tavrine\x5b89\x88c5";           // Tavrine安装
// Tavrine程序损坏，是否进行修复安装？
const wchar_t kRepairText[] =
    L"Tavrine\x7a0b\x5e8f\x635f\x574f\xff0c\x662f\x5426\x8fdb\x884c\x4fee\x590d\x5b89\x88c5\xff1f";
// 确定退出Tavrine安装？
const wchar_t kQuitText[] =
    L"\x786e\x5b9a\x9000\x51fa"
    L"Tavrine\x5b89\x88c5\xff1f";
const wchar_t kDownloadFailedText[] =
    L"\x4e0b\x8f7d\x5b89\x88c5\x5305\x5931\x8d25!";                 // 下载安装包失败!
const wchar_t kProgressFormat[] = L"\x6b63\x5728\x4e0b\x8f7d%d%%";  // 正在下载%d%%
const wchar_t kReceivedFormat[] = L"\x6b63\x5728\x4e0b\x8f7d%s";    // 正在下载%s
const wchar_t kPickerTitle[] = L"\x9009\x62e9\x4e00\x4e2a\x6587\x4ef6\x5939";  // 选择一个文件夹
const wchar_t kFolderName[] = L"\\Tavrine";
const wchar_t kSetupFileName[] = L"tavrine_Setup.exe";

// The folder check's labels and colours.
const wchar_t kPathRefused[] =  // 所选路径无法安装，请重新选择!
    L"\x6240\x9009\x8def\x5f84\x65e0\x6cd5\x5b89\x88c5\xff0c\x8bf7\x91cd\x65b0\x9009\x62e9!";
const wchar_t kDriveRefused[] =  // 所选路径非法，请重新选择!
    L"\x6240\x9009\x8def\x5f84\x975e\x6cd5\xff0c\x8bf7\x91cd\x65b0\x9009\x62e9!";
// The literal is split because a hex escape takes in every hex digit that follows: written in one
// piece, the digits of "500" would become part of the character before them.
const wchar_t kSpaceRefused[] =  // 所选磁盘剩余空间不足500MB，请重新选择!
    L"\x6240\x9009\x78c1\x76d8\x5269\x4f59\x7a7a\x95f4\x4e0d\x8db3"
    L"500MB"
    L"\xff0c\x8bf7\x91cd\x65b0\x9009\x62e9!";
const wchar_t kSpaceFormat[] =  // 所需空间 100MB 可用空间 %s
    L"\x6240\x9700\x7a7a\x95f4 100MB \x53ef\x7528\x7a7a\x95f4 %s";
const wchar_t kRefusedColor[] = L"#ff448000";
const wchar_t kAcceptedColor[] = L"#ffffffff";
// 500 * 1024 * 1024 bytes, the 500MB that kSpaceRefused names; change the two together.
const ULONGLONG kMinFreeBytes = 524288000;

// Both states come from one image; only the source rectangle moves, from x 0 to 20 when closed to
// x 40 to 60 when open.
const wchar_t kPanelClosedImage[] = L"file='png/ico_more.png' source='0,0,20,20' dest='0,0,20,20' ";
const wchar_t kPanelOpenImage[] = L"file='png/ico_more.png' source='40,0,60,20' dest='0,0,20,20' ";

const UINT32 kQuitEvent = 1234;
const DWORD kQuitPause = 3000;
const uint8_t kProductNumber = 68;
// The bar stops short of 100 because only the runner's report tells when the setup program is
// done.
const int kAnimationEnd = 95;
const int kAnimationMidpoint = 50;

// The name is compared without regard to case, and a message without a sender matches nothing.
bool IsSender(const TNotifyUI& msg, const wchar_t* name) {
    return msg.pSender != NULL && msg.pSender->GetName().CompareNoCase(name) == 0;
}

}  // namespace

// The control pointers start as NULL and are looked up by name in InitAfterCreate; a layout may
// lack one, hence the NULL tests at their uses. m_lastPostedPercent starts at -1, which no
// percentage equals, so that even a first report of 0 is posted. m_progressRun starts at 1 and,
// once cleared, is not set again here, so the animation runs at most once.
CMainWindow::CMainWindow(HWND owner)
    : CWindowImplBaseNewEx(owner),
      m_repair(0),
      m_mainTab(NULL),
      m_diskSpaceLabel(NULL),
      m_closeButton(NULL),
      m_minButton(NULL),
      m_spreadButton(NULL),
      m_pathSelectButton(NULL),
      m_startInstallButton(NULL),
      m_startInstallButton1(NULL),
      m_pathDefaultButton(NULL),
      m_downloadProgressLabel(NULL),
      m_userAgreeCheckBox(NULL),
      m_startAppButton(NULL),
      m_pathEdit(NULL),
      m_downloadProgress(NULL),
      m_moreWinLayout(NULL),
      m_progressRun(1),
      m_progressBar(NULL),
      m_progressBar1(NULL),
      m_panelOpen(0),
      m_receivedBytes(0),
      m_lastPostedPercent(-1),
      m_receivedPending(false),
      m_reportLost(false),
      m_downloadQueued(false),
      m_roadEnding(false),
      m_animationThread(NULL),
      m_animationStop(NULL),
      m_animationWindow(NULL) {}

CMainWindow::~CMainWindow() {
    // The process ends here: the workers, the animation and the statistics
    // client may be in any state, and nothing of them is torn down.
    g_installerHooks.terminateSelf(0);
    // Matters only where the hook returns: the animation thread uses this object and has to be
    // joined before it goes.
    StopProgressAnimation();
}

LPCTSTR CMainWindow::GetWindowClassName() const {
    return L"InstallerDlg";
}

void CMainWindow::LoadSkin(int, bool reload) {
    CPaintManagerUI::SetResourceDll(CPaintManagerUI::GetInstance());
    // The skin is read from ZIP resource 130 of this module, so this has to be done before
    // CreateMainWnd loads the layout.
    SetResType(RESTYPE_ZIPRESOURCE, L"", 130, L"ZIP", true);
    if (reload) CPaintManagerUI::ReloadSkin();
}

bool CMainWindow::CreateMainWnd() {
    CreateWnd();
    // OnCreateWnd returns 0 whether or not a window came up, so success is read from the handle.
    return ::IsWindow(m_hWnd) != FALSE;
}

LRESULT CMainWindow::OnCreateWnd() {
    InitWinParam(L"xml/main_wnd.xml");
    CreateDuiWindow(NULL, kTitle, this, WS_POPUP, 0);
    CenterWindow();
    // The user sees the window before the statistics client works out the
    // machine's fingerprint on this thread.
    ::UpdateWindow(m_hWnd);
    InitStatistics();
    return 0;
}

// Product number, channel and version are set before txInit, so that the statistics client starts
// with them.
void CMainWindow::InitStatistics() {
    wchar_t path[MAX_PATH] = {};
    g_installerHooks.getModuleFileName(NULL, path, MAX_PATH);
    const unsigned long long version = BaseGetFileVersionNumber(path);
    const int channel = GetChannelNumberFromPath(path);
    g_installerHooks.txSetAppId(kProductNumber);
    // Only the low 16 bits of the channel reach the statistics client: 70000 would arrive as 4464,
    // while the setup program's /U parameter carries the full number.
    g_installerHooks.txSetUnionId(static_cast<uint16_t>(channel));
    g_installerHooks.txSetVersion(version);
    g_installerHooks.txInit();
}

// Prepares the created window: asks first in repair mode, then finds the controls, fills them from
// the recorded installation and queues the download. The OnNotify handlers are attached before the
// folder and the tick are set, so notifications raised by those changes already reach the folder
// check.
void CMainWindow::InitAfterCreate() {
    if (m_repair) {
        if (ShowMessageBox(NULL, kBoxTitle, kRepairText, kMsgBoxTypeOkCancel, NULL, NULL) ==
            kMsgBoxCancel) {
            g_installerHooks.exitProcess(0);
            // Where the hook returns, this keeps a declined repair from going on to queue a
            // download.
            return;
        }
        // The window stays hidden during a repair; the user sees only message boxes.
        ShowWindow(false, true);
    } else {
        ShowWindowEx(true, true, true);
    }

    m_minButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"min_btn"));
    m_closeButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"close_btn"));
    m_spreadButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"spread_btn"));
    m_diskSpaceLabel = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"disk_space_lab"));
    m_mainTab = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"main_tab"));
    m_userAgreeCheckBox =
        static_cast<CCheckBoxUI*>(m_PaintManager.FindControl(L"user_agree_checkbox"));
    m_pathEdit = static_cast<CRichEditUI*>(m_PaintManager.FindControl(L"path_edit"));
    m_pathSelectButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"path_select_btn"));
    m_startInstallButton =
        static_cast<CButtonUI*>(m_PaintManager.FindControl(L"start_install_btn"));
    m_startInstallButton1 =
        static_cast<CButtonUI*>(m_PaintManager.FindControl(L"start_install_btn1"));
    m_pathDefaultButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"path_default_btn"));
    m_downloadProgressLabel =
        static_cast<CLabelUI*>(m_PaintManager.FindControl(L"download_progress_lab"));
    m_startAppButton = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"start_app_btn"));
    m_progressBar = static_cast<CProgressUI*>(m_PaintManager.FindControl(L"progress_bar"));
    m_progressBar1 = static_cast<CProgressUI*>(m_PaintManager.FindControl(L"progress_bar1"));
    m_downloadProgress =
        static_cast<CProgressUI*>(m_PaintManager.FindControl(L"download_progress"));

    if (m_pathEdit != NULL)
        m_pathEdit->OnNotify += MakeDelegate(this, &CMainWindow::OnPathEditNotify);
    if (m_userAgreeCheckBox != NULL) {
        m_userAgreeCheckBox->OnNotify += MakeDelegate(this, &CMainWindow::OnAgreeCheckNotify);
    }
    m_moreWinLayout = m_PaintManager.FindControl(L"morewin_lay");
    if (m_moreWinLayout != NULL) m_moreWinLayout->SetVisible(false);
    m_mainTab = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"main_tab"));

    m_defaultPath.Init();
    // An upgrade goes into the recorded folder, so the field and the buttons that would change it
    // are disabled or hidden.
    const bool installed = m_defaultPath.IsInstalled() == 1;
    const wchar_t* startText = installed ? kUpgradeText : kInstallText;
    if (m_startInstallButton != NULL) m_startInstallButton->SetText(startText);
    if (m_startInstallButton1 != NULL) m_startInstallButton1->SetText(startText);
    if (m_pathEdit != NULL) {
        m_pathEdit->SetText(m_defaultPath.GetPath());
        m_pathEdit->SetEnabled(!installed);
    }
    if (m_pathSelectButton != NULL) m_pathSelectButton->SetEnabled(!installed);
    if (m_pathDefaultButton != NULL) m_pathDefaultButton->SetVisible(!installed);
    if (m_userAgreeCheckBox != NULL) m_userAgreeCheckBox->Selected(true);

    wchar_t fileName[MAX_PATH] = {};
    wcscpy(fileName, kSetupFileName);
    m_downloadClient.SetCallback(&CMainWindow::DownloadCallback, this);
    // The download is only queued here and begins when OnStartClick starts the client. A refused
    // task is remembered, so that the click can report the failure instead of waiting for a
    // download that never comes.
    m_downloadQueued = m_downloadClient.AddTask(GetDownloadAddress().c_str(), fileName) >= 0;
    m_setupRunner.SetCallback(&CMainWindow::SetupRunnerCallback, this);
    BASE_LOG(" szFileName=%ls", fileName);

    // A repair presses the start button itself. This has to stay last, because OnStartClick relies
    // on the default path, the queued task and the runner's callback set up above.
    if (m_repair && m_startInstallButton != NULL) {
        m_PaintManager.SendNotify(m_startInstallButton, DUI_MSGTYPE_CLICK);
    }
}

void CMainWindow::Notify(TNotifyUI& msg) {
    WindowImplBaseNew::Notify(msg);
}

void CMainWindow::ClickNotify(TNotifyUI& msg) {
    if (IsSender(msg, L"close_btn")) {
        OnCloseClick();
    } else if (IsSender(msg, L"min_btn")) {
        ::ShowWindow(m_hWnd, SW_MINIMIZE);
    } else if (msg.pSender != NULL &&
               (msg.pSender == m_startInstallButton || msg.pSender == m_startInstallButton1)) {
        OnStartClick();
    } else if (msg.pSender != NULL && msg.pSender == m_startAppButton) {
        CDuiString program;
        // The folder was fixed by the start click, so this starts the program from where the setup
        // program was told to put it, whatever the field says now.
        program.Format(L"%s\\tavrine.exe", m_installFolder.GetData());
        ShellExecuteW(NULL, NULL, program, NULL, NULL, SW_SHOWNORMAL);
        Close(1);
    } else if (IsSender(msg, L"spread_btn")) {
        OnSpreadClick();
    } else if (IsSender(msg, L"back_btn")) {
        SelectPage(kPageStart);
    } else if (IsSender(msg, L"user_agree_btn")) {
        OpenUrlInDefaultBrowser(GetLicenseAddress().c_str(), SW_SHOWNORMAL);
    } else if (IsSender(msg, L"path_select_btn")) {
        OnPathSelectClick();
    } else if (IsSender(msg, L"path_default_btn")) {
        if (m_pathEdit != NULL) m_pathEdit->SetText(m_defaultPath.GetPath());
    }
}

// Leaving is free of questions once the completion page is shown. Before that, kMsgBoxReturn
// closes at once, kMsgBoxOk sends the quit event first, and any other answer keeps the window
// open.
void CMainWindow::OnCloseClick() {
    if (m_mainTab != NULL && m_mainTab->GetCurSel() == kPageComplete) {
        Close(1);
        return;
    }
    const UINT answer = ShowMessageBox(m_hWnd, L"", kQuitText, kMsgBoxTypeOkCancel, NULL, NULL);
    if (answer == kMsgBoxReturn) {
        Close(1);
    } else if (answer == kMsgBoxOk) {
        // Hidden first, because the pause below blocks this thread for three seconds and a visible
        // window would seem to hang.
        ShowWindow(false, true);
        g_installerHooks.txSendEvent(kQuitEvent, NULL, 0, 0);
        // The statistics client delivers the event meanwhile on its own
        // threads; the window closes whether or not it got through.
        g_installerHooks.sleep(kQuitPause);
        Close(1);
    }
}

// Turns the field's text into the folder to install into. "D:\Games\" loses its backslash and
// becomes "D:\Games\Tavrine"; "C:\" becomes "C:\Tavrine"; a text already ending in "\Tavrine" is
// kept. A recorded folder only loses a trailing backslash, since an existing installation may have
// any name.
CDuiString CMainWindow::MakeInstallFolder(const CDuiString& fieldText, bool recorded) {
    CDuiString folder = fieldText;
    const int length = folder.GetLength();
    if (length > 0 && folder[length - 1] == L'\\') folder = folder.Left(length - 1);
    if (recorded) return folder;
    // 8 is the length of kFolderName with its backslash. The comparison heeds case, so
    // "D:\tavrine" becomes "D:\tavrine\Tavrine".
    if (folder.GetLength() < 8 || folder.Right(8) != kFolderName) {
        CDuiString appended;
        appended.Format(L"%s\\Tavrine", folder.GetData());
        folder = appended;
    }
    return folder;
}

void CMainWindow::OnStartClick() {
    BASE_LOG("StartInstall Btn Click!!");
    if (m_moreWinLayout != NULL) m_moreWinLayout->SetVisible(false);
    const CDuiString field = m_pathEdit != NULL ? m_pathEdit->GetText() : CDuiString();
    // Settled before the download starts, because the finished download builds the setup
    // parameters from it.
    m_installFolder = MakeInstallFolder(field, m_defaultPath.IsInstalled() == 1);
    if (!m_repair) SelectPage(kPageDownloading);
    if (!m_downloadQueued) {
        // No task (its target did not fit one path): nothing would ever be
        // reported.
        FailAndClose();
        return;
    }
    m_downloadClient.Start();
}

void CMainWindow::OnSpreadClick() {
    const bool open = m_panelOpen == 0;
    if (m_spreadButton != NULL) {
        m_spreadButton->SetAttribute(L"bkimage", open ? kPanelOpenImage : kPanelClosedImage);
    }
    if (m_moreWinLayout != NULL) m_moreWinLayout->SetVisible(open);
    m_panelOpen = open ? 1 : 0;
}

void CMainWindow::OnPathSelectClick() {
    wchar_t path[MAX_PATH] = {};
    // A cancelled choice leaves the field as it was, and so does a folder that no longer fits
    // MAX_PATH once the name is appended.
    if (!g_installerHooks.pickFolder(kPickerTitle, path)) return;
    if (!PathAppendW(path, kFolderName)) return;
    if (m_pathEdit != NULL) m_pathEdit->SetText(path);
}

void CMainWindow::EnableStartButtons(bool enable) {
    if (m_startInstallButton != NULL) m_startInstallButton->SetEnabled(enable);
    if (m_startInstallButton1 != NULL) m_startInstallButton1->SetEnabled(enable);
}

void CMainWindow::SelectPage(int page) {
    if (m_mainTab != NULL) m_mainTab->SelectItem(page);
}

// Judges the folder, shows the verdict in the label and switches the start buttons; returns 1 only
// for a well-formed path on a volume with at least kMinFreeBytes free. With 499 MiB free,
// 523239424 bytes, it refuses; with 10 GiB free it accepts and shows "10GB". A refusal disables
// the buttons in any case, while acceptance enables them only when the agreement is ticked.
int CMainWindow::CheckInstallFolder(CDuiString folder) {
    int verdict = 0;
    const wchar_t* text = NULL;
    // Declared outside the branches because text points into it until the label has been set.
    CDuiString accepted;
    if (!IsValidInstallPath(folder)) {
        text = kPathRefused;
    } else {
        const ULONGLONG freeBytes = GetDiskFreeBytes(folder);
        // GetDiskFreeBytes returns 0 both for a drive it cannot ask and for a full one, so both
        // get this text.
        if (freeBytes == 0) {
            text = kDriveRefused;
        } else if (freeBytes < kMinFreeBytes) {
            text = kSpaceRefused;
        } else {
            accepted.Format(kSpaceFormat, FormatSizeText(freeBytes).GetData());
            text = accepted;
            verdict = 1;
        }
    }
    if (m_diskSpaceLabel != NULL) {
        m_diskSpaceLabel->SetText(text);
        m_diskSpaceLabel->SetAttribute(L"textcolor", verdict ? kAcceptedColor : kRefusedColor);
    }
    if (verdict == 0) {
        EnableStartButtons(false);
    } else if (m_userAgreeCheckBox != NULL && m_userAgreeCheckBox->IsSelected()) {
        EnableStartButtons(true);
    }
    return verdict;
}

bool CMainWindow::OnPathEditNotify(void* param) {
    TNotifyUI* msg = static_cast<TNotifyUI*>(param);
    if (msg->sType == DUI_MSGTYPE_TEXTCHANGED && msg->pSender != NULL) {
        CheckInstallFolder(msg->pSender->GetText());
    }
    return true;
}

bool CMainWindow::OnAgreeCheckNotify(void* param) {
    TNotifyUI* msg = static_cast<TNotifyUI*>(param);
    if (msg->sType != DUI_MSGTYPE_SELECTCHANGED) return true;
    COptionUI* box = static_cast<COptionUI*>(msg->pSender);
    if (box != NULL && box->IsSelected()) {
        const CDuiString field = m_pathEdit != NULL ? m_pathEdit->GetText() : CDuiString();
        // The tick alone enables nothing: the folder in the field is checked again, and a refused
        // one keeps the buttons off.
        if (CheckInstallFolder(field)) {
            EnableStartButtons(true);
            if (m_spreadButton != NULL) m_spreadButton->SetEnabled(true);
        }
    } else {
        EnableStartButtons(false);
        if (m_spreadButton != NULL) m_spreadButton->SetEnabled(false);
    }
    return false;
}

// The handlers set bHandled for the messages they take; the base class is called in every case and
// is given that flag.
LRESULT CMainWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = FALSE;
    switch (uMsg) {
        case UM_RELOADSKIN: LoadSkin(0, true); break;
        case UM_ICONNOTIFY: OnIconNotify(wParam, lParam, bHandled); break;
        case UM_DOWNLOADSTATUS: OnDownloadMessage(wParam, lParam, bHandled); break;
        case UM_INSTALLSTATUS: OnInstallMessage(wParam, lParam, bHandled); break;
        case UM_INSTALLPROGRESS: OnInstallProgress(wParam, lParam, bHandled); break;
        default: break;
    }
    return CWindowImplBaseNewEx::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT CMainWindow::OnIconNotify(WPARAM, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    // For this message lParam holds the mouse message. A left press or double click posts the
    // request to come forward, so it is handled after this message is finished.
    if (lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONDBLCLK || lParam == WM_NCLBUTTONDOWN ||
        lParam == WM_NCLBUTTONDBLCLK) {
        ::PostMessageW(m_hWnd, UM_BRINGTOFRONT, 0, 0);
    }
    return 0;
}

// Runs on the download client's worker thread; user is the window that InitAfterCreate passed to
// SetCallback.
INT CALLBACK CMainWindow::DownloadCallback(UINT32 taskId, UINT32 status, ULONG_PTR data,
                                           LPVOID user) {
    if (user == NULL) return 0;
    return static_cast<CMainWindow*>(user)->OnDownloadStatus(taskId, status, data);
}

INT CALLBACK CMainWindow::SetupRunnerCallback(UINT32 taskId, UINT32 status, ULONG_PTR data,
                                              LPVOID user) {
    if (user == NULL) return 0;
    return static_cast<CMainWindow*>(user)->OnSetupRunnerStatus(taskId, status, data);
}

// Called on the worker's thread, so it only stores values and posts messages; OnDownloadMessage
// does the rest on the window's thread.
int CMainWindow::OnDownloadStatus(UINT32, UINT32 status, ULONG_PTR data) {
    switch (status) {
        case kDownloadFailed:
            PostWorkerMessage(UM_DOWNLOADSTATUS, kDownloadMessageFailed, 0);
            break;
        case kDownloadProgress: {
            const CDownloadProgress* progress = reinterpret_cast<const CDownloadProgress*>(data);
            // Without a known total there is no percentage, so the number of bytes received is
            // shown instead.
            if (progress->total == 0) {
                m_receivedBytes.store(progress->done);
                // Reset so that a later report with a total is posted even if its percentage
                // equals the last one posted.
                m_lastPostedPercent.store(-1);
                // At most one such message waits in the queue: while the flag is set, further
                // reports only update the byte count, and the waiting message will show the
                // newest.
                if (!m_receivedPending.exchange(true)) {
                    PostWorkerMessage(UM_DOWNLOADSTATUS, kDownloadMessageReceived, 0);
                }
                break;
            }
            // A body longer than its Content-Length must not show more than
            // the whole.
            ULONGLONG percent = progress->done * 100 / progress->total;
            if (percent > 100) percent = 100;
            const int shown = static_cast<int>(percent);
            // Posts only when the whole percentage changes, so many small blocks within one
            // percent cost one message and do not fill the queue.
            if (m_lastPostedPercent.exchange(shown) != shown) {
                PostWorkerMessage(UM_DOWNLOADSTATUS, kDownloadMessageProgress,
                                  static_cast<LPARAM>(percent));
            }
            break;
        }
        case kDownloadDone:
            // Stored before the message is posted, since the window's thread reads it when the
            // message arrives.
            m_downloadedFile = reinterpret_cast<const wchar_t*>(data);
            PostWorkerMessage(UM_DOWNLOADSTATUS, kDownloadMessageDone, 0);
            break;
        default: break;
    }
    return 1;
}

int CMainWindow::OnSetupRunnerStatus(UINT32, UINT32 status, ULONG_PTR) {
    if (status == kSetupNotStarted || status == kSetupStarted || status == kSetupEnded) {
        PostWorkerMessage(UM_INSTALLSTATUS, status, 0);
    }
    return 1;
}

// Posts a worker's report to the window. If a post is refused, the message sent in its place is
// kSetupNotStarted whatever the lost report was, so the window ends through FailAndClose.
void CMainWindow::PostWorkerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_installerHooks.postMessage(m_hWnd, message, wParam, lParam)) return;
    BASE_LOG("report 0x%x %u to the window lost (%lu)", message, static_cast<unsigned>(wParam),
             GetLastError());
    // Without it the page would wait for ever. A sent message does not queue
    // with the posted ones, so it gets through a full queue; one is enough.
    if (!m_reportLost.exchange(true)) {
        ::SendNotifyMessageW(m_hWnd, UM_INSTALLSTATUS, kSetupNotStarted, 0);
    }
}

void CMainWindow::FailAndClose() {
    if (m_roadEnding) return;
    // Set before the box opens, because messages are still dispatched while it is up: the handlers
    // then drop further reports, and a second failure opens no second box.
    m_roadEnding = true;
    ShowMessageBox(m_hWnd, kBoxTitle, kDownloadFailedText, kMsgBoxTypeCloseOnly, NULL, NULL);
    Close(1);
}

LRESULT CMainWindow::OnDownloadMessage(WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = TRUE;
    if (m_roadEnding) return 0;
    switch (wParam) {
        case kDownloadMessageFailed: FailAndClose(); break;
        case kDownloadMessageProgress: {
            if (m_downloadProgress != NULL) m_downloadProgress->SetValue(static_cast<int>(lParam));
            CDuiString text;
            text.Format(kProgressFormat, static_cast<int>(lParam));
            if (m_downloadProgressLabel != NULL) m_downloadProgressLabel->SetText(text);
            break;
        }
        case kDownloadMessageReceived: {
            // Cleared before the count is read: a report arriving in between posts a new message.
            // In the other order, its count could be stored after the read and never be shown.
            m_receivedPending.store(false);
            CDuiString text;
            text.Format(kReceivedFormat, FormatSizeText(m_receivedBytes.load()).GetData());
            if (m_downloadProgressLabel != NULL) m_downloadProgressLabel->SetText(text);
            break;
        }
        case kDownloadMessageDone: {
            CDuiString parameters;
            // For channel 2001 and "D:\Games\Tavrine" the parameters are /U=2001
            // /D="D:\Games\Tavrine". A repair passes none.
            if (!m_repair) {
                parameters.Format(L"/U=%d /D=\"%s\"", GetChannelNumber(),
                                  m_installFolder.GetData());
            }
            // Points into parameters, which therefore has to live until AddTask has copied the
            // text.
            const wchar_t* given = m_repair ? NULL : parameters.GetData();
            // A task the runner refuses (parameters too long for it) would
            // never be reported on.
            if (m_setupRunner.AddTask(m_downloadedFile, given) < 0) {
                FailAndClose();
                break;
            }
            m_setupRunner.Start();
            break;
        }
        default: break;
    }
    return 0;
}

LRESULT CMainWindow::OnInstallMessage(WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    if (m_roadEnding) return 0;
    switch (wParam) {
        case kSetupNotStarted:
            // A setup program that cannot be started would leave the user
            // waiting for ever: the installer says so and ends.
            FailAndClose();
            break;
        case kSetupStarted:
            // In repair mode the window is hidden, so there is neither a page nor an animation to
            // show.
            if (!m_repair) {
                SelectPage(kPageInstalling);
                StartProgressAnimation();
            }
            break;
        case kSetupEnded:
            if (m_repair) {
                BASE_LOG("RepairMode SILENT_INSTALL_COMPLETE");
                Close(1);
            } else {
                // Stops the animation without joining its thread, so the window does not wait: the
                // event cuts the current pause short and the loop ends at its next test.
                // StopProgressAnimation does the joining.
                m_progressRun.store(0);
                if (m_animationStop != NULL) ::SetEvent(m_animationStop);
                SelectPage(kPageComplete);
                ShowWindowEx(true, true, true);
            }
            break;
        default: break;
    }
    return 0;
}

LRESULT CMainWindow::OnInstallProgress(WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    // A value posted before the animation was stopped arrives late; it must
    // not take the window back from the completion page.
    if (m_progressRun.load() == 0) return 0;
    const int value = static_cast<int>(wParam);
    // Values 0 to 49 move the first page's bar, 50 to 95 the second's.
    if (value < kAnimationMidpoint) {
        if (m_progressBar != NULL) m_progressBar->SetValue(value);
    } else {
        if (m_progressBar1 != NULL) m_progressBar1->SetValue(value);
    }
    // The test for equality works because the thread counts up in steps of one and so posts 50
    // once; with larger steps the page change could be skipped.
    if (value == kAnimationMidpoint) SelectPage(kPageInstalling2);
    return 0;
}

void CMainWindow::StartProgressAnimation() {
    if (m_animationThread != NULL) return;
    // A manual-reset event stays signalled, so a stop set while the thread is not waiting is still
    // seen at its next pause.
    m_animationStop = g_installerHooks.createEvent(NULL, TRUE, FALSE, NULL);
    if (m_animationStop == NULL) {
        BASE_LOG("the animation's event failed (%lu): it pauses by sleeping", GetLastError());
    }
    // Written before the thread starts, so that the thread never has to read m_hWnd, which belongs
    // to the window's thread.
    m_animationWindow = m_hWnd;
    // If the thread cannot be created, the handle is NULL and only the animation is missing; the
    // runner's reports still bring the completion page.
    m_animationThread = reinterpret_cast<HANDLE>(
        _beginthreadex(NULL, 0, &CMainWindow::InstallProgressThreadProc, this, 0, NULL));
}

// The flag and the event come first, then the join, and the event is closed last, because the
// thread may wait on it until it ends. Calling this without a running animation, or twice, does
// nothing more.
void CMainWindow::StopProgressAnimation() {
    m_progressRun.store(0);
    if (m_animationStop != NULL) ::SetEvent(m_animationStop);
    if (m_animationThread != NULL) {
        ::WaitForSingleObject(m_animationThread, INFINITE);
        ::CloseHandle(m_animationThread);
        m_animationThread = NULL;
    }
    if (m_animationStop != NULL) {
        ::CloseHandle(m_animationStop);
        m_animationStop = NULL;
    }
}

unsigned __stdcall CMainWindow::InstallProgressThreadProc(void* window) {
    if (window != NULL) static_cast<CMainWindow*>(window)->AnimateInstallProgress();
    return 0;
}

// The progress shown is counted by time and not measured: the setup program reports nothing
// between its start and its end.
void CMainWindow::AnimateInstallProgress() {
    int value = 0;
    DWORD delay = g_installerHooks.progressDelays[0];
    while (m_progressRun.load() != 0) {
        ::PostMessageW(m_animationWindow, UM_INSTALLPROGRESS, static_cast<WPARAM>(value), 0);
        PauseAnimation(delay);
        // Tested after the pause and before the step: 71 is still held for the first delay, and
        // the second applies from 72 on.
        if (value > 70) delay = g_installerHooks.progressDelays[1];
        // The bar rests at its end until the setup program is done.
        if (value < kAnimationEnd) ++value;
    }
}

void CMainWindow::PauseAnimation(DWORD delay) {
    // A wait that fails returns at once: the thread would post without a
    // pause and flood the window's queue, where the runner's last report
    // could then be refused.
    if (m_animationStop != NULL &&
        g_installerHooks.animationWait(m_animationStop, delay) != WAIT_FAILED) {
        return;
    }
    // Reached when there is no event or the wait failed; a stop is then noticed only after the
    // sleep has run out.
    g_installerHooks.animationSleep(delay);
}

void CMainWindow::OnFinalMessage(HWND hWnd) {
    // Both workers are told to stop before the statistics client is shut down and the window's
    // final handling runs.
    m_downloadClient.Stop();
    m_setupRunner.Stop();
    g_installerHooks.txUninit();
    BASE_LOG("OnFinalMessage [in]");
    // Nothing after this call uses a member, since final handling is where a window object may be
    // deleted.
    WindowImplBaseNew::OnFinalMessage(hWnd);
    ::PostQuitMessage(0);
    BASE_LOG("OnFinalMessage  [out]");
}
