/*
 * Checks how the installer recognises repair mode and keeps to one running copy. Several
 * application objects in one process play the first and later copies, and a hidden window stands
 * for the first copy's main window and counts wake-ups. The copies meet through a named mutex and
 * a named event, which are shared by the whole system, so each test must release them before the
 * next one starts. The order of calls matters: the first object has to pass CheckSingleInstance
 * before a later one can be refused.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Installer/AppInstance.h"
#include "Installer/UI/WindowImplBaseNewEx.h"
#include "test_util.h"

namespace {

// A fresh application object per test; the program has one per process.
class CTestAppInstance : public CAppInstance {
public:
    CTestAppInstance() {}
    // Frees the mutex name for the next test. It also runs for objects that never got the mutex,
    // and for one that has already closed it.
    ~CTestAppInstance() override { CloseMutex(); }
};

// A top-level window of the main window's class and title that counts the
// wake-up messages it gets.
class RunningCopy {
public:
    RunningCopy() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &RunningCopy::Proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = TAVRINE_MAIN_WINDOW_CLASS;
        RegisterClassW(&wc);
        // The class must be registered before this call, and the class and title must be those of
        // the real main window for a second copy to find it.
        hwnd_ = CreateWindowExW(0, TAVRINE_MAIN_WINDOW_CLASS, TAVRINE_MAIN_WINDOW_TITLE, WS_POPUP,
                                0, 0, 10, 10, NULL, NULL, GetModuleHandleW(NULL), NULL);
        // The counter is static and outlives each window, so every new window starts it from zero.
        s_wakeUps = 0;
    }
    ~RunningCopy() {
        // The window goes first, because a class cannot be unregistered while a window of it
        // exists.
        DestroyWindow(hwnd_);
        UnregisterClassW(TAVRINE_MAIN_WINDOW_CLASS, GetModuleHandleW(NULL));
    }
    HWND hwnd() const { return hwnd_; }
    // Delivers what was posted; the number of wake-ups.
    int WakeUps() {
        // Posted messages wait in the queue until this thread fetches them, so the count is right
        // only after this loop. It is a running total: a later call that returns the same number
        // means no new wake-up.
        MSG msg;
        while (PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return s_wakeUps;
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == UM_BRINGTOFRONT) ++s_wakeUps;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    static int s_wakeUps;
    HWND hwnd_;
};

int RunningCopy::s_wakeUps = 0;

// Must run on a thread of its own, since a mutex lets its owning thread take it again. The zero
// timeout makes it return at once, and the wait's result becomes the thread's exit code.
DWORD WINAPI TryTake(LPVOID mutex) {
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
}

TEST(AppInstanceArguments, RepairArguments) {
    struct Case {
        const wchar_t* argument;
        bool repair;
    };
    // Exactly one slash or dash, then the whole word in any mix of case; extra characters before
    // or after it make it a different argument.
    const Case kCases[] = {
        {L"/repair", true},   {L"-repair", true},   {L"/REPAIR", true}, {L"-RePaIr", true},
        {L"/repairs", false}, {L"--repair", false}, {L"repair", false}, {L"/repai", false},
        {L"//repair", false}, {L" /repair", false}, {L"", false},       {L"/repair=1", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.argument));
        EXPECT_EQ(CAppInstance::IsRepairArgument(c.argument), c.repair);
    }
    EXPECT_FALSE(CAppInstance::IsRepairArgument(NULL));
}

TEST(AppInstanceArguments, AnyArgumentTurnsRepairOn) {
    struct Case {
        std::vector<const wchar_t*> argv;
        int repair;
    };
    const Case kCases[] = {
        {{L"C:\\TavrineInstaller.exe"}, 0},
        {{L"C:\\TavrineInstaller.exe", L"/S", L"-Repair"}, 1},
        {{L"C:\\TavrineInstaller.exe", L"/repair", L"/other"}, 1},
        // The program path counts as an argument too.
        {{L"/repair"}, 1},
        {{L"C:\\TavrineInstaller.exe", L"repair", L"--repair"}, 0},
        {{}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.argv.size());
        // A new object for each case, so that repair mode set by one case cannot carry over to the
        // next.
        CTestAppInstance app;
        std::vector<wchar_t*> argv;
        for (const wchar_t* a : c.argv) argv.push_back(const_cast<wchar_t*>(a));
        // The empty case passes a count of 0 with NULL, which must leave repair mode off.
        app.ParseArguments(static_cast<int>(argv.size()), argv.empty() ? NULL : argv.data());
        EXPECT_EQ(app.IsRepair(), c.repair);
    }
    // The test program itself has no such argument.
    CTestAppInstance app;
    app.ParseCommandLine();
    EXPECT_EQ(app.IsRepair(), 0);
}

TEST(AppInstance, RepairEventIsOnlyOpened) {
    CTestAppInstance app;
    EXPECT_FALSE(app.RepairEventExists());
    // Probing must not have created it.
    HANDLE probe = OpenEventW(SYNCHRONIZE, FALSE, TAVRINE_REPAIR_EVENT);
    EXPECT_EQ(probe, static_cast<HANDLE>(NULL));
    if (probe) CloseHandle(probe);

    HANDLE event = CreateEventW(NULL, TRUE, FALSE, TAVRINE_REPAIR_EVENT);
    ASSERT_NE(event, static_cast<HANDLE>(NULL));
    EXPECT_TRUE(app.RepairEventExists());
    CloseHandle(event);
    // The event vanishes with its last handle, so this also shows that the probe above kept none
    // open.
    EXPECT_FALSE(app.RepairEventExists());
}

TEST(AppInstance, TheSecondCopyWakesTheFirst) {
    RunningCopy running;
    CTestAppInstance first;
    ASSERT_TRUE(first.CheckSingleInstance());
    ASSERT_NE(first.GetMutex(), static_cast<HANDLE>(NULL));
    EXPECT_EQ(running.WakeUps(), 0);

    // Another thread cannot take the mutex: the first copy owns it.
    HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, TAVRINE_INSTANCE_MUTEX);
    ASSERT_NE(other, static_cast<HANDLE>(NULL));
    // Starts as WAIT_FAILED, so that a thread that never ran cannot pass for the expected timeout.
    DWORD waited = WAIT_FAILED;
    HANDLE thread = CreateThread(NULL, 0, &TryTake, other, 0, NULL);
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &waited);
    CloseHandle(thread);
    CloseHandle(other);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT));

    CTestAppInstance second;
    // This runs on the thread that owns the mutex, where merely waiting for it would succeed; the
    // refusal has to come from the mutex already existing.
    EXPECT_FALSE(second.CheckSingleInstance());
    // The refused copy must keep no handle. It is still in scope when the third copy starts, and a
    // handle left here would keep the name alive.
    EXPECT_EQ(second.GetMutex(), static_cast<HANDLE>(NULL));
    EXPECT_EQ(running.WakeUps(), 1);

    // A second copy in repair mode ends without waking the first.
    CTestAppInstance repair;
    wchar_t* argv[] = {const_cast<wchar_t*>(L"TavrineInstaller.exe"),
                       const_cast<wchar_t*>(L"/repair")};
    repair.ParseArguments(2, argv);
    EXPECT_FALSE(repair.CheckSingleInstance());
    EXPECT_EQ(running.WakeUps(), 1);

    // Once the first copy has gone, a new one is the only copy again.
    first.CloseMutex();
    // The two refused copies still exist at this point, so only the first copy's mutex stood in
    // the way.
    CTestAppInstance third;
    EXPECT_TRUE(third.CheckSingleInstance());
}

TEST(AppInstance, SecondCopyWithoutRunningWindowStillEnds) {
    CTestAppInstance first;
    ASSERT_TRUE(first.CheckSingleInstance());
    CTestAppInstance second;
    // There is no window to wake here; InitInstance must still report the second copy with -3
    // instead of going on.
    EXPECT_EQ(second.InitInstance(GetModuleHandleW(NULL), NULL), -3);
    EXPECT_EQ(second.GetMutex(), static_cast<HANDLE>(NULL));
}

TEST(AppInstance, TheRepairEventTurnsRepairModeOn) {
    RunningCopy running;
    CTestAppInstance first;
    ASSERT_TRUE(first.CheckSingleInstance());
    // Created before InitInstance, which has to find it: the second copy gets no repair argument,
    // so the event alone turns its repair mode on.
    HANDLE event = CreateEventW(NULL, TRUE, FALSE, TAVRINE_REPAIR_EVENT);
    ASSERT_NE(event, static_cast<HANDLE>(NULL));
    CTestAppInstance second;
    EXPECT_EQ(second.InitInstance(GetModuleHandleW(NULL), NULL), -3);
    EXPECT_EQ(second.IsRepair(), 1);
    // A second copy started during a repair ends silently.
    EXPECT_EQ(running.WakeUps(), 0);
    CloseHandle(event);
}

}  // namespace
