/*
 * Brings the installer up in a fixed order. InitInstance settles the repair mode first, because
 * CheckSingleInstance reads m_repair to decide whether to wake a running copy, and a second copy
 * leaves before GDI+ or a window exists. The first copy keeps its mutex handle in m_mutex until
 * CloseMutex, while the main window lives and the message loop runs.
 */
#include "Installer/AppInstance.h"

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <new>

#include "Installer/UI/MainFrame.h"
#include "duilib/UIManager.h"
#include "qrx_base_common/base_log.h"

CGdiplusGuard::CGdiplusGuard() : m_input(), m_token(0) {
    m_input.GdiplusVersion = 1;
    m_input.DebugEventCallback = NULL;
    m_input.SuppressBackgroundThread = FALSE;
    m_input.SuppressExternalCodecs = FALSE;
    Gdiplus::GdiplusStartup(&m_token, &m_input, NULL);
}

CGdiplusGuard::~CGdiplusGuard() {
    Gdiplus::GdiplusShutdown(m_token);
}

CAppInstance* CAppInstance::GetInstance() {
    static CAppInstance s_instance;
    return &s_instance;
}

bool CAppInstance::IsRepairArgument(const wchar_t* argument) {
    if (argument == NULL || (argument[0] != L'-' && argument[0] != L'/')) return false;
    return _wcsicmp(argument, L"/repair") == 0 || _wcsicmp(argument, L"-repair") == 0;
}

// Stops at the first match and never clears m_repair. A NULL argv, which CommandLineToArgvW
// returns on failure, leaves the mode as it was.
void CAppInstance::ParseArguments(int argc, wchar_t** argv) {
    for (int i = 0; argv != NULL && i < argc; ++i) {
        if (IsRepairArgument(argv[i])) {
            m_repair = 1;
            return;
        }
    }
}

void CAppInstance::ParseCommandLine() {
    if (__wargv != NULL) {
        ParseArguments(__argc, __wargv);
        return;
    }
    // A program entered through a narrow main has no wide vector.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    ParseArguments(argc, argv);
    // The vector and its strings are one block, so this single call frees both.
    LocalFree(argv);
}

bool CAppInstance::RepairEventExists() {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, TAVRINE_REPAIR_EVENT);
    if (event == NULL) return false;
    CloseHandle(event);
    return true;
}

bool CAppInstance::CheckSingleInstance() {
    m_mutex = CreateMutexW(NULL, TRUE, TAVRINE_INSTANCE_MUTEX);
    // Read at once, before another call can overwrite it: CreateMutexW returns a valid handle even
    // when the name already exists, and only this code tells the difference. Access denied means
    // that the mutex exists but this process may not open it.
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) return true;
    // Closed so that this copy does not keep the other copy's mutex alive.
    if (m_mutex != NULL) CloseHandle(m_mutex);
    m_mutex = NULL;
    if (!m_repair) {
        HWND running = FindWindowW(TAVRINE_MAIN_WINDOW_CLASS, TAVRINE_MAIN_WINDOW_TITLE);
        if (running != NULL) PostMessageW(running, UM_BRINGTOFRONT, 0, 0);
    }
    return false;
}

void CAppInstance::CloseMutex() {
    if (m_mutex == NULL) return;
    CloseHandle(m_mutex);
    m_mutex = NULL;
}

int CAppInstance::InitInstance(HINSTANCE instance, LPWSTR /*commandLine*/) {
    m_instance = instance;
    ParseCommandLine();
    if (!m_repair && RepairEventExists()) m_repair = 1;
    if (!CheckSingleInstance()) return -3;
    BASE_LOG("start m_Repair=%s", m_repair ? "TRUE" : "FALSE");

    // Declared before the window is created, so GDI+ is still running while the window is deleted
    // below.
    CGdiplusGuard gdiplus;
    DuiLib::CPaintManagerUI::SetInstance(instance);
    CMainWindow* window = new (std::nothrow) CMainWindow(NULL);
    if (window == NULL) return 0;
    window->SetRepair(m_repair);
    window->LoadSkin(0, false);
    if (!window->CreateMainWnd()) {
        // Without a window nothing could ever end the message loop.
        BASE_LOG("the main window could not be created");
        delete window;
        CloseMutex();
        return 0;
    }
    DuiLib::CPaintManagerUI::MessageLoop();
    // The destructor ends the process; what follows runs only where it
    // does not.
    delete window;
    CloseMutex();
    return 0;
}
