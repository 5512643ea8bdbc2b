#pragma once

#include <windows.h>

#include <atomic>

#include "Installer/DownloadClient.h"
#include "Installer/ProductSettings.h"
#include "Installer/SetupRunner.h"
#include "Installer/UI/WindowImplBaseNewEx.h"
#include "duilib/UIlib.h"

// Messages of the main window. The workers' callbacks post the two status
// messages; the progress animation posts its values.
#define UM_RELOADSKIN 0x500       // re-apply the skin archive and reload the skin
#define UM_ICONNOTIFY 0x501       // lParam a button message: bring the window to the front
#define UM_DOWNLOADSTATUS 0x502   // wParam a kDownloadMessage value
#define UM_INSTALLSTATUS 0x503    // wParam a setup runner status
#define UM_INSTALLPROGRESS 0x504  // wParam the animation's value

// wParam of UM_DOWNLOADSTATUS.
enum : WPARAM {
    kDownloadMessageFailed = 0,
    kDownloadMessageProgress = 1,  // lParam the percentage
    kDownloadMessageDone = 2,
    // The server gave no size: the bytes received so far are in the window.
    kDownloadMessageReceived = 3,
};

// The pages of main_tab.
enum {
    kPageStart = 0,
    kPageSpread = 1,
    kPageDownloading = 2,
    kPageComplete = 3,
    kPageInstalling = 4,
    kPageInstalling2 = 5,
};

// The installer's wizard window, built from "xml/main_wnd.xml": the start
// page with the licence box and the custom-install panel, the download and
// installation pages, the completion page and the quit road. It owns the
// download client and the setup runner and starts and stops the statistics
// client. Everything here runs on the user-interface thread except the two
// worker callbacks and the progress animation, which only post messages
// (the download callback also stores the finished file's path first, and a
// report that cannot be posted is sent as a notification instead).
//
// The object is made with new, given the repair flag and the skin, then
// created with CreateMainWnd; its final message ends the message loop and
// its destructor ends the process.
class CMainWindow : public CWindowImplBaseNewEx, public CDialogBuilderCallbackEx {
public:
    explicit CMainWindow(HWND owner);

    LPCTSTR GetWindowClassName() const override;
    void OnFinalMessage(HWND hWnd) override;
    ~CMainWindow() override;
    void InitAfterCreate() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnCreateWnd() override;

    void SetRepair(int repair) { m_repair = repair; }
    int GetRepair() const { return m_repair; }
    void LoadSkin(int unused, bool reload);
    // True when the window exists.
    bool CreateMainWnd();
    void InitStatistics();

    // The folder check: the verdict (1 accepted, 0 refused) in disk_space_lab
    // and the start buttons.
    int CheckInstallFolder(DuiLib::CDuiString folder);

    static INT CALLBACK DownloadCallback(UINT32 taskId, UINT32 status, ULONG_PTR data, LPVOID user);
    static INT CALLBACK SetupRunnerCallback(UINT32 taskId, UINT32 status, ULONG_PTR data,
                                            LPVOID user);

    // The folder chosen at the start click; empty before.
    const DuiLib::CDuiString& GetInstallFolder() const { return m_installFolder; }
    bool IsPanelOpen() const { return m_panelOpen != 0; }
    bool IsProgressRunning() const { return m_progressRun.load() != 0; }

    // The install folder made from the folder field: one trailing '\'
    // removed and "\Tavrine" appended unless the text ends with it. A
    // recorded installation's folder is kept as it is.
    static DuiLib::CDuiString MakeInstallFolder(const DuiLib::CDuiString& fieldText, bool recorded);

protected:
    void Notify(DuiLib::TNotifyUI& msg) override;
    void ClickNotify(DuiLib::TNotifyUI& msg) override;

private:
    int OnDownloadStatus(UINT32 taskId, UINT32 status, ULONG_PTR data);
    int OnSetupRunnerStatus(UINT32 taskId, UINT32 status, ULONG_PTR data);
    // A worker's report to the window; one that cannot be posted ends the
    // road as a setup program that did not start does.
    void PostWorkerMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnDownloadMessage(WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnInstallMessage(WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnInstallProgress(WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnIconNotify(WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    bool OnPathEditNotify(void* param);
    bool OnAgreeCheckNotify(void* param);

    void OnCloseClick();
    void OnStartClick();
    void OnSpreadClick();
    void OnPathSelectClick();
    // The download failure box, then the window closes; the workers' later
    // reports are not acted on.
    void FailAndClose();
    void StartProgressAnimation();
    void StopProgressAnimation();
    static unsigned __stdcall InstallProgressThreadProc(void* window);
    void AnimateInstallProgress();
    void PauseAnimation(DWORD delay);

    void EnableStartButtons(bool enable);
    void SelectPage(int page);

    int m_repair;
    CDefaultPathInfo m_defaultPath;
    CDownloadClient m_downloadClient;
    CSetupRunner m_setupRunner;

    // The controls, found by name; the paint manager owns them.
    DuiLib::CTabLayoutUI* m_mainTab;
    DuiLib::CLabelUI* m_diskSpaceLabel;
    DuiLib::CButtonUI* m_closeButton;
    DuiLib::CButtonUI* m_minButton;
    DuiLib::CButtonUI* m_spreadButton;
    DuiLib::CButtonUI* m_pathSelectButton;
    DuiLib::CButtonUI* m_startInstallButton;
    DuiLib::CButtonUI* m_startInstallButton1;
    DuiLib::CButtonUI* m_pathDefaultButton;
    DuiLib::CLabelUI* m_downloadProgressLabel;
    DuiLib::CCheckBoxUI* m_userAgreeCheckBox;
    DuiLib::CButtonUI* m_startAppButton;
    DuiLib::CRichEditUI* m_pathEdit;
    DuiLib::CProgressUI* m_downloadProgress;
    DuiLib::CControlUI* m_moreWinLayout;

    std::atomic<int> m_progressRun;
    DuiLib::CProgressUI* m_progressBar;
    DuiLib::CProgressUI* m_progressBar1;
    DuiLib::CDuiString m_downloadedFile;  // written by the download thread before its message
    DuiLib::CDuiString m_installFolder;
    BYTE m_panelOpen;

    // Bytes received of a download whose size the server did not give.
    std::atomic<ULONGLONG> m_receivedBytes;
    // Progress is reported after every 10 KB written, far more often than
    // the page can change; a thread's queue takes at most 10,000 posted
    // messages, and the download's final message must not be the one lost.
    // So a percentage is posted only when it differs from the last one, and
    // a received-bytes message only while none is waiting.
    std::atomic<int> m_lastPostedPercent;
    std::atomic<bool> m_receivedPending;
    std::atomic<bool> m_reportLost;  // a worker's report could not be posted
    bool m_downloadQueued;           // the download client took its task
    bool m_roadEnding;               // the failure box is up or has been
    // The progress animation's thread and the event that cuts its pauses
    // short (NULL when it could not be made: the pauses are then plain
    // sleeps); the thread is joined only where the process is not ended
    // first.
    HANDLE m_animationThread;
    HANDLE m_animationStop;
    HWND m_animationWindow;  // the window the animation posts to, fixed at its start
};
