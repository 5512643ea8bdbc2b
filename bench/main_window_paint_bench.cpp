// Repaint cost of the installer's real main window, built from the skin in
// this program's resources as the installer builds it:
// - the mode-1 full repaint of each page, the control tree alone painting
//   into a 600 x 460 bitmap (UpdateLayeredWindow, whose cost under Wine is
//   the platform's, is measured apart);
// - the progress update of the download page as a whole: the download
//   message, the bar and the label, the repaint and UpdateLayeredWindow.
// Each figure is printed against the same window painted with the
// toolkit's drawing caches off (as it painted before them), in the same
// run. Needs a display.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>

#include "Installer/InstallerHooks.h"
#include "Installer/UI/MainFrame.h"
#include "duilib/LayeredPaint.h"
#include "duilib/UIDrawCache.h"
#include "duilib/UIRender.h"
#include "paint_bench_util.h"

using namespace DuiLib;

namespace {

using paintbench::Measure;
using paintbench::MeasureUpdateLayered;
using paintbench::Now;
using paintbench::Pump;

void NoTerminate(UINT) {}
void NoAppId(uint8_t) {}
void NoUnionId(uint16_t) {}
void NoVersion(uint64_t) {}
bool NoInit() {
    return true;
}
int32_t NoEvent(uint32_t, const void*, uint32_t, uint8_t) {
    return 0;
}
void NoUninit() {}

const int kPages = 6;

struct Figures {
    double tree[kPages];  // ms per tree paint of each page
    double update;        // ms per UpdateLayeredWindow of the whole window
    double progress;      // ms per progress update of page 2
    double create;        // ms to build and show the window
    double firstPaint;    // ms of its first paint
};

Figures Run(int frames) {
    Figures figures = {};
    const double start = Now();
    CMainWindow* window = new CMainWindow(NULL);
    window->SetRepair(0);
    window->LoadSkin(0, false);
    window->CreateMainWnd();
    HWND hwnd = window->GetHWND();
    const double created = Now();
    UpdateWindow(hwnd);
    const double painted = Now();
    figures.create = (created - start) * 1000;
    figures.firstPaint = (painted - created) * 1000;
    Pump();
    CPaintManagerUI& pm = window->GetPaintManager();
    CTabLayoutUI* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"main_tab"));

    HDC dc = CreateCompatibleDC(NULL);
    DWORD* bits = NULL;
    HBITMAP bitmap = CreateDib32(dc, 600, 460, &bits);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all = {0, 0, 600, 460};
    for (int page = 0; page < kPages; ++page) {
        tab->SelectItem(page);
        RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        CControlUI* root = pm.GetRoot();
        figures.tree[page] = Measure(
            [&](int) {
                CRenderEngine::ClearAlphaPixel(bits, 600, 460, all);
                root->DoPaint(dc, all);
                GdiFlush();
            },
            frames);
    }
    figures.update = MeasureUpdateLayered(hwnd, dc, SIZE{600, 460}, frames);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    tab->SelectItem(kPageDownloading);
    RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    figures.progress = Measure(
        [&](int i) {
            SendMessageW(hwnd, UM_DOWNLOADSTATUS, kDownloadMessageProgress, i % 100 + 1);
            UpdateWindow(hwnd);
        },
        frames);

    DestroyWindow(hwnd);
    Pump();
    delete window;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 100;
    CInstallerHooks hooks = DefaultInstallerHooks();
    // The process goes on after the window, and the statistics client
    // stays out of the measurement.
    hooks.terminateSelf = NoTerminate;
    hooks.txSetAppId = NoAppId;
    hooks.txSetUnionId = NoUnionId;
    hooks.txSetVersion = NoVersion;
    hooks.txInit = NoInit;
    hooks.txSendEvent = NoEvent;
    hooks.txUninit = NoUninit;
    g_installerHooks = hooks;

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, NULL);
    CPaintManagerUI::SetInstance(GetModuleHandleW(NULL));

    CDrawCache::SetEnabled(false);
    const Figures direct = Run(frames);
    CDrawCache::SetEnabled(true);
    const Figures figures = Run(frames);
    printf(
        "installer main window, %d frames, best of 5 rounds; against the same painting with"
        " the drawing caches off (texts %s, images %s by their check):\n",
        frames, CDrawCache::IsTrusted(CDrawCache::kText) ? "trusted" : "NOT trusted",
        CDrawCache::IsTrusted(CDrawCache::kImage) ? "trusted" : "NOT trusted");
    for (int page = 0; page < kPages; ++page) {
        printf("  page %d tree paint (mode 1)        %7.3f ms (x%.2f of %7.3f ms)%s\n", page,
               figures.tree[page], figures.tree[page] / direct.tree[page], direct.tree[page],
               page == 0 ? (figures.tree[0] < 5.0 ? "  target 5 ms: met" : "  target 5 ms: missed")
                         : "");
    }
    printf("  progress update of page 2 (whole) %7.3f ms (x%.2f of %7.3f ms)  target 5 ms: %s\n",
           figures.progress, figures.progress / direct.progress, direct.progress,
           figures.progress < 5.0 ? "met" : "missed");
    printf("  UpdateLayeredWindow of the whole window alone %7.3f ms (x%.2f of the page 0 tree)\n",
           figures.update, figures.update / figures.tree[0]);
    printf(
        "  the first window of the process: built in %.1f ms, first paint %.1f ms; the second:"
        " %.1f ms and %.1f ms\n",
        direct.create, direct.firstPaint, figures.create, figures.firstPaint);
    printf("  kept: %u results, %u KB\n", static_cast<unsigned>(CDrawCache::GetCount()),
           static_cast<unsigned>(CDrawCache::GetBytes() / 1024));
    CPaintManagerUI::Term();
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
