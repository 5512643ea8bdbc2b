#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

// The names by which copies of the installer find each other.
#define TAVRINE_INSTANCE_MUTEX L"Global\\{0BED6263-C08D-4fc5-A8E9-29412880A32A}"
#define TAVRINE_REPAIR_EVENT L"Global\\{4246D787-50D3-4751-80D6-CED26087E223}"
#define TAVRINE_MAIN_WINDOW_CLASS L"InstallerDlg"
#define TAVRINE_MAIN_WINDOW_TITLE L"Tavrine\x5728\x7ebf\x5b89\x88c5"

// The program's application object, one per process: it chooses between the
// normal and the repair mode, lets one copy of the installer run at a time,
// and creates the main window and runs the message loop until the window has
// gone. User-interface thread only.
class CAppInstance {
public:
    static CAppInstance* GetInstance();
    virtual ~CAppInstance() {}

    // -3 when another copy runs (which has then been woken unless this copy
    // is in repair mode); 0 otherwise. The arguments come from the runtime's
    // wide argument vector, not from commandLine.
    int InitInstance(HINSTANCE instance, LPWSTR commandLine);
    // Repair mode when an argument says so.
    void ParseCommandLine();
    void ParseArguments(int argc, wchar_t** argv);
    // Whether the repair event exists; it is only opened, never created.
    bool RepairEventExists();
    // True when this is the only copy: it then owns the mutex.
    bool CheckSingleInstance();
    void CloseMutex();

    int IsRepair() const { return m_repair; }
    HANDLE GetMutex() const { return m_mutex; }

    // True for "/repair" or "-repair" in any case.
    static bool IsRepairArgument(const wchar_t* argument);

protected:
    CAppInstance() : m_instance(NULL), m_mutex(NULL), m_repair(0) {}

private:
    CAppInstance(const CAppInstance&) = delete;
    CAppInstance& operator=(const CAppInstance&) = delete;

    HINSTANCE m_instance;
    HANDLE m_mutex;  // owned while this copy runs
    int m_repair;
};

// GDI+ for the life of the guard.
class CGdiplusGuard {
public:
    CGdiplusGuard();
    ~CGdiplusGuard();

private:
    CGdiplusGuard(const CGdiplusGuard&) = delete;
    CGdiplusGuard& operator=(const CGdiplusGuard&) = delete;

    Gdiplus::GdiplusStartupInput m_input;
    ULONG_PTR m_token;
};
