// The quit road of the real program under Wine, with the statistics event it
// sends on the way out.
#include <gtest/gtest.h>

#include <thread>

#include "road_fixture.h"
#include "test_util.h"

namespace blackbox {
namespace {

using testutil::kCompletePage;
using testutil::kStartPage;

typedef InstallerRoad QuitRoad;

// The close button asks; cancel keeps the installer; OK hides the window,
// sends event 1234 and ends the installer no earlier than 3 s later.
TEST_F(QuitRoad, CloseAsksAndOkSendsTheQuitEvent) {
    Start();
    WaitForStartPage();
    ClickMain(kStartPage, L"close_btn");
    HWND box = WaitForBox();
    ASSERT_NE(box, nullptr);
    Shot(box, L"box_quit_question");
    ClickBox(box, L"cancel_btn");
    ASSERT_TRUE(testutil::WaitUntil([&] { return !IsWindow(box); }, kWindowTimeoutMs));
    EXPECT_FALSE(Run().process().HasExited());
    EXPECT_TRUE(IsWindowVisible(Main()));

    ClickMain(kStartPage, L"close_btn");
    box = WaitForBox();
    ASSERT_NE(box, nullptr);
    // The click runs beside the watch, so the watch sees the window hide:
    // the first sight of it hidden is no earlier than the hide, and the last
    // sight of the process running no later than its end.
    bool clicked = false;
    std::string error;
    std::thread clicker(
        [&] { clicked = testutil::ClickAt(box, testutil::Centre(BoxControl(L"ok_btn")), &error); });
    ULONGLONG hidden = 0;
    const bool hid = testutil::WaitUntil(
        [&] {
            hidden = GetTickCount64();
            return !IsWindowVisible(Main());
        },
        kWindowTimeoutMs, 5);
    clicker.join();
    ASSERT_TRUE(clicked) << error;
    ASSERT_TRUE(hid) << "the window stayed visible";
    ULONGLONG running = 0;
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            const bool ended = Run().process().HasExited();
            if (!ended) running = GetTickCount64();
            return ended;
        },
        kWindowTimeoutMs, 5));
    EXPECT_EQ(0u, Run().process().ExitCode());
    // Allowing for the two watches' steps.
    EXPECT_GE(running + 20, hidden + 3000) << "ended too early after OK";
    const std::vector<testutil::StatRecord> events = m_stats.WaitFor(
        [](const testutil::StatRecord& r) { return testutil::EventIdOf(r) == 1234; }, 1, kWindowTimeoutMs);
    EXPECT_EQ(events.size(), 1u) << "event 1234 did not reach the event server";
}

// Closing from the completion page asks nothing.
TEST_F(QuitRoad, CompletionPageClosesWithoutAsking) {
    Serve("sample_setup_signed.exe");
    Start();
    const std::vector<DWORD> startButton = WaitForStartPage();
    ClickMain(kStartPage, L"start_install_btn");
    ASSERT_EQ(WaitForSetup().size(), 2u);
    ASSERT_TRUE(WaitForLook(Main(), ButtonEdge(Control(kCompletePage, L"start_app_btn")),
                            startButton, kRoadTimeoutMs))
        << "no completion page";
    ClickMain(kCompletePage, L"close_btn");
    bool asked = false;
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            asked = asked || Run().WaitForBox(0) != NULL;
            return Run().process().HasExited();
        },
        kWindowTimeoutMs, 10));
    EXPECT_FALSE(asked) << "the completion page asked before closing";
    EXPECT_EQ(0u, Run().process().ExitCode());
    EXPECT_TRUE(Run().Record(L"tavrine.exe").empty()) << "the product started";
}

}  // namespace
}  // namespace blackbox
