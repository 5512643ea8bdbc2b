// The installer's windows painted with the toolkit's drawing caches off
// (every text and image drawn again) and on (first filling the caches, then
// blended from them): every page of the main window, the custom-install
// panel, the message box, and repaints of part of the window while texts,
// colours and the progress bar change. Not one pixel may differ. The
// cached screenshots are saved under artifacts/.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Installer/UI/MainFrame.h"
#include "duilib/UIDrawCache.h"
#include "installer_test_util.h"
#include "test_util.h"
#include "window_driver.h"
#include "window_test_util.h"

namespace {

using namespace DuiLib;
using insttest::BoxDriver;
using insttest::HooksScope;

const ULONGLONG kOneAndAHalfGiB = 1610612736;

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<DWORD> bits;
};

// The window's own pixels as its last paint left them; with full, after
// painting all of it.
Pixels Read(CWindowImplBaseNewEx* window, bool full) {
    HWND hwnd = window->GetHWND();
    if (full) RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    UpdateWindow(hwnd);
    RECT client = {};
    GetClientRect(hwnd, &client);
    Pixels p;
    p.width = client.right;
    p.height = client.bottom;
    if (window->GetPaintManager().GetOffscreenBitmap() != NULL) {
        p.bits =
            duitest::ReadPixels(window->GetPaintManager().GetOffscreenBitmap(), p.width, p.height);
    }
    return p;
}

int CountDifferent(const Pixels& a, const Pixels& b) {
    if (a.bits.size() != b.bits.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.bits.size(); ++i) n += a.bits[i] != b.bits[i] ? 1 : 0;
    return n;
}

// The whole window painted the direct way, then three times with the
// caches: the first sight of each drawing, the one that keeps it, and one
// from what was kept. The last screenshot is saved as cached_<name>.png.
void ExpectSameWholePaint(CWindowImplBaseNewEx* window, const std::wstring& name) {
    SCOPED_TRACE(testutil::Narrow(name));
    CDrawCache::SetEnabled(false);
    const Pixels direct = Read(window, true);
    CDrawCache::SetEnabled(true);
    const Pixels seen = Read(window, true);
    const Pixels keeping = Read(window, true);
    const Pixels cached = Read(window, true);
    ASSERT_FALSE(direct.bits.empty());
    EXPECT_EQ(CountDifferent(direct, seen), 0);
    EXPECT_EQ(CountDifferent(direct, keeping), 0);
    EXPECT_EQ(CountDifferent(direct, cached), 0);
    EXPECT_FALSE(duitest::SaveArtifactPng((L"cached_" + name + L".png").c_str(), cached.bits.data(),
                                          cached.width, cached.height)
                     .empty());
}

// The same steps run from the same state twice, the caches off and on,
// each step repainting only what it invalidated; the pixels after every
// step must agree.
void ExpectSameSteps(CWindowImplBaseNewEx* window, const std::function<void()>& reset,
                     const std::vector<std::function<void()>>& steps) {
    std::vector<Pixels> direct;
    CDrawCache::SetEnabled(false);
    reset();
    Read(window, true);
    for (const auto& step : steps) {
        step();
        direct.push_back(Read(window, false));
    }
    CDrawCache::SetEnabled(true);
    reset();
    Read(window, true);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        steps[i]();
        EXPECT_EQ(CountDifferent(direct[i], Read(window, false)), 0);
    }
}

class MainWindowPaintCache : public ::testing::Test {
protected:
    void SetUp() override {
        HooksScope::SetFreeBytes(kOneAndAHalfGiB);
        window_ = new CMainWindow(NULL);
        window_->SetRepair(0);
        window_->LoadSkin(0, false);
        ASSERT_TRUE(window_->CreateMainWnd());
        ASSERT_TRUE(duitest::PumpPosted());
    }
    void TearDown() override {
        CDrawCache::SetEnabled(true);
        if (IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
        delete window_;
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        }
    }
    template <typename T = CControlUI>
    T* Find(const wchar_t* name) {
        return static_cast<T*>(window_->GetPaintManager().FindControl(name));
    }
    void Select(int page) { Find<CTabLayoutUI>(L"main_tab")->SelectItem(page); }

    HooksScope hooks_;
    CMainWindow* window_ = NULL;
};

TEST_F(MainWindowPaintCache, EveryPageAndThePanelLookTheSame) {
    const wchar_t* const kPages[] = {L"page0_start",    L"page1_spread",     L"page2_download",
                                     L"page3_complete", L"page4_installing", L"page5_installing"};
    for (int page = 0; page < 6; ++page) {
        Select(page);
        ExpectSameWholePaint(window_, kPages[page]);
    }
    Select(kPageStart);
    window_->GetPaintManager().SendNotify(Find(L"spread_btn"), DUI_MSGTYPE_CLICK);
    ASSERT_TRUE(Find(L"morewin_lay")->IsVisible());
    ExpectSameWholePaint(window_, L"page0_panel_open");
    // Both kinds were really blended from kept pixels, not drawn again.
    EXPECT_TRUE(CDrawCache::IsTrusted(CDrawCache::kText));
    EXPECT_TRUE(CDrawCache::IsTrusted(CDrawCache::kImage));
    EXPECT_GT(CDrawCache::GetCount(), 0u);
}

TEST_F(MainWindowPaintCache, PartialRepaintsAgreeWhileTextsColoursAndValuesChange) {
    HWND hwnd = window_->GetHWND();
    auto progress = [hwnd](int value) {
        return [hwnd, value] {
            SendMessageW(hwnd, UM_DOWNLOADSTATUS, kDownloadMessageProgress, value);
        };
    };
    // The download page's bar and label, with values that come again: kept
    // the second time, from the cache the third.
    ExpectSameSteps(
        window_,
        [&] {
            Select(kPageDownloading);
            progress(0)();
        },
        {progress(1), progress(37), progress(1), progress(100), progress(37), progress(1)});

    // The folder field's check turns the disk label red and back.
    CRichEditUI* field = Find<CRichEditUI>(L"path_edit");
    const CDuiString good = field->GetText();
    auto setField = [field](const wchar_t* text) {
        return [field, text] { field->SetText(text); };
    };
    ExpectSameSteps(window_,
                    [&] {
                        Select(kPageStart);
                        Find(L"morewin_lay")->SetVisible(true);
                        field->SetText(good);
                    },
                    {setField(L"C:"), setField(good), setField(L"\\\\server"), setField(good)});
}

TEST_F(MainWindowPaintCache, TheMessageBoxLooksTheSame) {
    BoxDriver driver(L"cancel_btn");
    driver.action = [](CWifiMsgWndUI* box) {
        ExpectSameWholePaint(box, L"message_box");
        insttest::ClickControl(box->GetHWND(), box->GetPaintManager().FindControl(L"cancel_btn"));
    };
    window_->GetPaintManager().SendNotify(Find(L"close_btn"), DUI_MSGTYPE_CLICK);
    EXPECT_TRUE(driver.answered());
    EXPECT_TRUE(IsWindow(window_->GetHWND()));
}

}  // namespace
