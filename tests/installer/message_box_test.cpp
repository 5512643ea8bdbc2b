/*
 * Shows the installer's real message box and checks its result, its texts and buttons, and what
 * its owner window receives. ShowMessageBox returns only once the box has ended, so a BoxDriver is
 * set up beforehand; it acts on the box during the call and keeps what it saw for the checks that
 * follow. RecordingOwner stands in as the owner and logs messages while the box is closing. The
 * skin has to be selected before a window is built. The last test covers the frame window, whose
 * object, unlike the box, survives its window.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "Installer/UI/InstallFrame.h"
#include "Installer/UI/WifiMsgWnd.h"
#include "window_driver.h"
#include "window_test_util.h"

namespace {

using insttest::BoxDriver;

// A plain top-level window that records what the box sends its owner.
class RecordingOwner {
public:
    // s_owner is set only after CreateWindowExW returns, so messages that arrive during creation
    // go to DefWindowProcW without being recorded.
    RecordingOwner() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &RecordingOwner::Proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"TavrineTestOwner";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, L"TavrineTestOwner", L"owner", WS_POPUP | WS_VISIBLE, 100, 100,
                                400, 300, NULL, NULL, GetModuleHandleW(NULL), NULL);
        s_owner = this;
    }
    ~RecordingOwner() {
        DestroyWindow(hwnd_);
        s_owner = NULL;
    }
    HWND hwnd() const { return hwnd_; }

    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool boxAlive;  // the box's window still existed
        bool enabled;   // the owner was enabled
    };
    std::vector<Message> messages;

private:
    // A window procedure has no this pointer, so it reaches the recorder through s_owner; that
    // allows one RecordingOwner at a time.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (s_owner != NULL && (msg == UM_CHILDCLOSED || msg == WM_NCACTIVATE)) {
            // Only UM_CHILDCLOSED carries the box's pointer in lParam. The message test comes
            // first so that the lParam of WM_NCACTIVATE is not dereferenced. The box is asked now
            // because it deletes itself later.
            const bool alive = msg == UM_CHILDCLOSED &&
                               IsWindow(reinterpret_cast<CWifiMsgWndUI*>(lParam)->GetHWND());
            s_owner->messages.push_back({msg, wParam, lParam, alive, IsWindowEnabled(hwnd) != 0});
        }
        // Recorded messages still get default handling, so recording does not change how the owner
        // behaves.
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    static RecordingOwner* s_owner;
    HWND hwnd_;
};

RecordingOwner* RecordingOwner::s_owner = NULL;

// The skin archive of the test program's resources, as the main window
// loads it.
void UseProgramSkin() {
    DuiLib::CPaintManagerUI::SetResourceDll(DuiLib::CPaintManagerUI::GetInstance());
    // The test program must carry the archive as resource 130 of type ZIP, the same number and
    // type that the ProgramResources test looks up in the built installer.
    DuiLib::WindowImplBaseNew().SetResType(DuiLib::RESTYPE_ZIPRESOURCE, L"", 130, L"ZIP", true);
}

const wchar_t kTitle[] = L"Tavrine\x5b89\x88c5";
const wchar_t kText[] = L"\x4e0b\x8f7d\x5b89\x88c5\x5305\x5931\x8d25!";

TEST(InstallerMessageBox, TypesAndResults) {
    UseProgramSkin();
    struct Case {
        const char* name;
        UINT type;
        const wchar_t* okText;
        const wchar_t* cancelText;
        const wchar_t* click;
        bool buttons;  // ok and cancel shown
        UINT result;
    };
    // ok_btn gives 100, while cancel_btn and close_btn both give 2. The first row passes labels
    // although type 0 shows neither button, so labels alone must not make them appear.
    const Case kCases[] = {
        {"close_only", 0, L"ok", L"cancel", L"close_btn", false, 2},
        {"ok_cancel_ok", 1, NULL, NULL, L"ok_btn", true, 100},
        {"ok_cancel_cancel", 1, NULL, NULL, L"cancel_btn", true, 2},
        {"ok_cancel_close", 1, NULL, NULL, L"close_btn", true, 2},
        {"type3_texts", 3, L"\x662f", L"\x5426", L"ok_btn", true, 100},
        {"type4", 4, NULL, NULL, L"cancel_btn", true, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::wstring shot = std::wstring(L"message_box_") + duitest::Wide(c.name) + L".png";
        // Created before the blocking call and anew for each case, so seen() holds this case's box
        // only.
        BoxDriver driver(c.click, shot.c_str());
        EXPECT_EQ(ShowMessageBox(NULL, kTitle, kText, c.type, c.okText, c.cancelText), c.result);
        // The checks below read what the driver recorded, which means nothing if it met no box.
        ASSERT_TRUE(driver.seen().seen);
        EXPECT_EQ(driver.seen().title, kTitle);
        EXPECT_EQ(driver.seen().text, kText);
        EXPECT_TRUE(driver.seen().closeVisible);
        EXPECT_EQ(driver.seen().okVisible, c.buttons);
        EXPECT_EQ(driver.seen().cancelVisible, c.buttons);
        // Type 3 is the one row that both passes labels and shows the buttons they belong to.
        if (c.type == 3) {
            EXPECT_EQ(driver.seen().okText, c.okText);
            EXPECT_EQ(driver.seen().cancelText, c.cancelText);
        }
        EXPECT_FALSE(driver.seen().shot.empty());
        // The box has deleted itself: no window of it is left.
        EXPECT_FALSE(IsWindow(driver.seen().hwnd));
    }
}

TEST(InstallerMessageBox, OtherTypesKeepTheLayoutsButtons) {
    UseProgramSkin();
    // Type 7 is not among the types tested above; closing the box still gives 2.
    BoxDriver driver(L"close_btn");
    EXPECT_EQ(ShowMessageBox(NULL, NULL, NULL, 7, L"ok", L"cancel"), 2u);
    ASSERT_TRUE(driver.seen().seen);
    // Neither the texts nor the labels change.
    EXPECT_NE(driver.seen().okText, L"ok");
    EXPECT_NE(driver.seen().cancelText, L"cancel");
    EXPECT_NE(driver.seen().title, kTitle);
    EXPECT_NE(driver.seen().text, kText);
}

TEST(InstallerMessageBox, EnterAndEscapeDoNothing) {
    UseProgramSkin();
    BoxDriver driver(L"");
    // The keys go first, while the box is open. The ok_btn click then ends the box, as the keys
    // are expected to leave it running.
    driver.action = [](CWifiMsgWndUI* box) {
        insttest::PressKey(box->GetHWND(), VK_ESCAPE);
        insttest::PressKey(box->GetHWND(), VK_RETURN);
        insttest::ClickControl(box->GetHWND(), box->GetPaintManager().FindControl(L"ok_btn"));
    };
    EXPECT_EQ(ShowMessageBox(NULL, kTitle, kText, 1, NULL, NULL), 100u);
}

TEST(InstallerMessageBox, ReturnButtonGivesOne) {
    UseProgramSkin();
    BoxDriver driver(L"");
    // This button is not part of the box's layout. It serves only as the sender of a click, which
    // the box answers with 1, a result that none of its own buttons gives above.
    DuiLib::CButtonUI returnButton;
    returnButton.SetName(L"RETURN_btn");
    driver.action = [&returnButton](CWifiMsgWndUI* box) {
        box->GetPaintManager().SendNotify(&returnButton, DUI_MSGTYPE_CLICK);
    };
    EXPECT_EQ(ShowMessageBox(NULL, kTitle, kText, 1, NULL, NULL), 1u);
}

TEST(InstallerMessageBox, TheOwnerHearsOfTheEnd) {
    UseProgramSkin();
    RecordingOwner owner;
    BoxDriver driver(L"ok_btn");
    // Starts as true, so the later EXPECT_FALSE also proves that the action ran and found the
    // owner disabled.
    bool ownerEnabled = true;
    driver.action = [&](CWifiMsgWndUI* box) {
        // The box is modal: its owner takes no input meanwhile.
        ownerEnabled = IsWindowEnabled(owner.hwnd()) != 0;
        insttest::ClickControl(box->GetHWND(), box->GetPaintManager().FindControl(L"ok_btn"));
    };
    EXPECT_EQ(ShowMessageBox(owner.hwnd(), kTitle, kText, 1, NULL, NULL), 100u);
    EXPECT_EQ(driver.seen().owner, owner.hwnd());
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    // The owner kept its active look, and heard of the end while the box was
    // still there.
    bool activeLook = false;
    int closed = 0;
    for (const RecordingOwner::Message& m : owner.messages) {
        // Counts only while closed is 0: an activation after the box has reported its end would
        // not show that the owner looked active during the box.
        if (m.msg == WM_NCACTIVATE && m.wParam == TRUE && closed == 0) activeLook = true;
        if (m.msg == UM_CHILDCLOSED) {
            ++closed;
            // wParam is 2 although ShowMessageBox returns 100 here, so an owner cannot read the
            // chosen button from this message.
            EXPECT_EQ(m.wParam, 2u);
            EXPECT_NE(m.lParam, 0);
            EXPECT_TRUE(m.boxAlive);
        }
    }
    EXPECT_TRUE(activeLook);
    EXPECT_EQ(closed, 1);
}

}  // namespace

namespace {

TEST(InstallerWindowFamily, TheFrameWindowKeepsItsObject) {
    UseProgramSkin();
    // The frame lives on the stack, so a window that deleted its object on its final message would
    // corrupt memory here.
    CInstallFrameUI frame(NULL);
    frame.CreateWnd();
    ASSERT_TRUE(IsWindow(frame.GetHWND()));
    EXPECT_TRUE(IsWindowVisible(frame.GetHWND()));
    wchar_t title[32] = {};
    GetWindowTextW(frame.GetHWND(), title, 32);
    EXPECT_STREQ(title, L"Tavrine");
    // Its layout is not in the skin archive: no tab layout to select.
    EXPECT_EQ(frame.GetMainTab(), static_cast<DuiLib::CTabLayoutUI*>(NULL));
    // Its final message does not delete it: the object outlives the window.
    DestroyWindow(frame.GetHWND());
    // The handle is cleared when the window goes, so the surviving object does not keep a stale
    // one.
    EXPECT_EQ(frame.GetHWND(), static_cast<HWND>(NULL));
}

}  // namespace
