// Repair mode and the single instance, on the real program under Wine.
#include <gtest/gtest.h>

#include "road_fixture.h"
#include "test_util.h"

namespace blackbox {
namespace {

using testutil::kStartPage;

const wchar_t kRepairEvent[] = L"Global\\{4246D787-50D3-4751-80D6-CED26087E223}";

struct RepairStart {
    const char* name;
    const wchar_t* arguments;
    bool event;  // the repair event exists
};

const RepairStart kRepairStarts[] = {
    {"/repair", L"/repair", false},
    {"/REPAIR", L"/REPAIR", false},
    {"-Repair among others", L"/x -Repair", false},
    {"repair event", L"", true},
};

class RepairRoad : public InstallerRoad {
protected:
    // Starts in repair mode and waits for the question; the main window stays
    // hidden meanwhile.
    HWND StartRepair(const RepairStart& start, const testutil::EnvChanges& env = {}) {
        HANDLE event = start.event ? CreateEventW(NULL, TRUE, FALSE, kRepairEvent) : NULL;
        if (start.event) {
            EXPECT_NE(event, nullptr);
        }
        Start(start.arguments, env, L"TavrineInstaller_2001.exe", false);
        const HWND box = WaitForBox();
        if (event != NULL) CloseHandle(event);
        EXPECT_EQ(nullptr, Run().MainWindow(true)) << "the main window shows in repair mode";
        return box;
    }
};

// Every way into repair mode asks; OK downloads and runs the setup program
// without parameters while the window stays hidden, and the end of the
// setup program ends the installer.
TEST_F(RepairRoad, QuestionThenSilentRepair) {
    Serve("sample_setup_signed.exe");
    bool first = true;
    for (const RepairStart& start : kRepairStarts) {
        SCOPED_TRACE(start.name);
        if (!first) m_run.reset(new testutil::CInstallerRun(L"repair"));
        const HWND box = StartRepair(start);
        ASSERT_NE(box, nullptr);
        if (first) Shot(box, L"box_repair_question");
        first = false;
        ClickBox(box, L"ok_btn");
        const std::vector<std::string> setup = WaitForSetup();
        ASSERT_EQ(setup.size(), 2u);
        EXPECT_EQ("\"" + setup[0] + "\" ", setup[1]) << "the repair runs without parameters";
        EXPECT_EQ(nullptr, Run().MainWindow(true)) << "the main window shows in repair mode";
        ExpectEndsWithZero();
    }
}

// Declining the repair ends the installer at once: nothing is downloaded.
TEST_F(RepairRoad, DeclinedRepairEndsAtOnce) {
    Serve("sample_setup_signed.exe");
    const HWND box = StartRepair(kRepairStarts[0]);
    ASSERT_NE(box, nullptr);
    ClickBox(box, L"close_btn");
    ExpectEndsWithZero();
    EXPECT_TRUE(m_server.Records().empty());
    EXPECT_TRUE(Run().Record(L"tavrine_Setup.exe").empty());
}

typedef InstallerRoad SecondCopy;

// A second copy brings the first window to the front, also from the
// minimised state, and ends with 0; a second copy in repair mode ends
// without waking it.
TEST_F(SecondCopy, WakesTheFirstUnlessRepairing) {
    Start();
    WaitForStartPage();
    ClickMain(kStartPage, L"min_btn");
    ASSERT_TRUE(testutil::WaitUntil([&] { return IsIconic(Main()) != FALSE; }, kWindowTimeoutMs))
        << "the window did not minimise";

    testutil::CInstallerRun second(L"second");
    std::string error;
    ASSERT_TRUE(second.Start(InstallerProgram(), L"TavrineInstaller_2001.exe", L"", {}, &error))
        << error;
    ASSERT_TRUE(second.process().WaitForExit(kWindowTimeoutMs));
    EXPECT_EQ(0u, second.process().ExitCode());
    EXPECT_TRUE(testutil::WaitUntil([&] { return !IsIconic(Main()) && IsWindowVisible(Main()); },
                                    kWindowTimeoutMs))
        << "the first window stayed minimised";

    // Restored and painted again before the next click.
    WaitForStartPage();
    ClickMain(kStartPage, L"min_btn");
    ASSERT_TRUE(testutil::WaitUntil([&] { return IsIconic(Main()) != FALSE; }, kWindowTimeoutMs));
    testutil::CInstallerRun repairing(L"repairing");
    ASSERT_TRUE(
        repairing.Start(InstallerProgram(), L"TavrineInstaller_2001.exe", L"/repair", {}, &error))
        << error;
    ASSERT_TRUE(repairing.process().WaitForExit(kWindowTimeoutMs));
    EXPECT_EQ(0u, repairing.process().ExitCode());
    EXPECT_EQ(nullptr, repairing.WaitForBox(0)) << "the second copy asked";
    // A wake-up would have been posted before the copy ended; the first
    // window has had its turn once its process is idle again.
    WaitForInputIdle(Run().process().Handle(), 5000);
    EXPECT_FALSE(testutil::WaitUntil([&] { return !IsIconic(Main()); }, 1000))
        << "the repairing copy woke the first window";
    EXPECT_FALSE(Run().process().HasExited());
}

}  // namespace
}  // namespace blackbox
