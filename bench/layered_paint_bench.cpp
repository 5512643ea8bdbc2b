// Repaint cost of a window of the installer's kind: 600 x 460 with a
// background image, a dozen labels, buttons, a check box, a progress bar and
// a rich edit. A full repaint per frame in the layered mode (per-pixel alpha,
// UpdateLayeredWindow), against the same window painted plainly in the same
// run, and a repaint of one label. Needs a display (run it under Xvfb).
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>

#include "duilib/LayeredPaint.h"
#include "duilib_ext/WindowImplBaseNew.h"
#include "paint_bench_util.h"
#include "sample_skin.h"

using namespace DuiLib;

namespace {

using paintbench::Measure;
using paintbench::MeasureUpdateLayered;
using paintbench::Now;
using paintbench::Pump;

class BenchWindow : public WindowImplBaseNew {
public:
    CPaintManagerUI& pm() { return m_PaintManager; }
};

struct Figures {
    double full;     // ms per full repaint
    double partial;  // ms per repaint of one label
    double tree;     // ms to paint the control tree alone into a bitmap
    double update;   // ms of UpdateLayeredWindow alone for the whole window
};

Figures Run(int bktrans, int frames) {
    CPaintManagerUI::Term();
    const std::string skin = fixture::BuildSampleSkin(bktrans);
    CPaintManagerUI::SetBaseResourceZip(const_cast<char*>(skin.data()),
                                        static_cast<unsigned>(skin.size()));
    BenchWindow window;
    window.InitWinParam(L"xml/sample.xml");
    HWND hwnd = window.CreateDuiWindow(NULL, L"bench", NULL, WS_POPUP, WS_EX_TOPMOST);
    SetWindowPos(hwnd, HWND_TOPMOST, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    RedrawWindow(hwnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    CControlUI* label = window.pm().FindControl(L"spread_btn");
    Figures figures;
    figures.full = Measure(
        [hwnd](int) {
            InvalidateRect(hwnd, NULL, FALSE);
            UpdateWindow(hwnd);
        },
        frames);
    figures.partial = Measure(
        [hwnd, label](int) {
            label->Invalidate();
            UpdateWindow(hwnd);
        },
        frames);

    // The parts of a layered frame: painting the tree, and handing the
    // bitmap to the system.
    HDC dc = CreateCompatibleDC(NULL);
    DWORD* bits = NULL;
    HBITMAP bitmap = CreateDib32(dc, 600, 460, &bits);
    HGDIOBJ old = SelectObject(dc, bitmap);
    CControlUI* root = window.pm().GetRoot();
    const RECT rcAll = {0, 0, 600, 460};
    figures.tree = Measure(
        [dc, root, &rcAll](int) {
            root->DoPaint(dc, rcAll);
            GdiFlush();
        },
        frames);
    figures.update = 0;
    if (bktrans == 1) {
        figures.update = MeasureUpdateLayered(hwnd, dc, SIZE{600, 460}, frames);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyWindow(hwnd);
    Pump();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 100;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, NULL);
    CPaintManagerUI::SetInstance(GetModuleHandleW(NULL));

    const Figures plain = Run(0, frames);
    const Figures layered = Run(1, frames);
    printf("600 x 460 window, %d frames, best of 5 rounds:\n", frames);
    printf("  layered (mode 1) full repaint %7.3f ms/frame (x%.2f of plain; target 5 ms: %s)\n",
           layered.full, layered.full / plain.full, layered.full < 5.0 ? "met" : "missed");
    printf("  plain   (mode 0) full repaint %7.3f ms/frame\n", plain.full);
    printf("  layered one-label repaint     %7.3f ms/frame (x%.2f of its full repaint)\n",
           layered.partial, layered.partial / layered.full);
    printf("  plain   one-label repaint     %7.3f ms/frame\n", plain.partial);
    printf(
        "  of a layered frame: tree paint %7.3f ms (x%.2f of the frame), UpdateLayeredWindow"
        " of the whole window alone %7.3f ms (x%.2f)\n",
        layered.tree, layered.tree / layered.full, layered.update, layered.update / layered.full);
    CPaintManagerUI::Term();
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
