#pragma once

// Clock, message pump and frame loop of the repaint benchmarks.
#include <windows.h>

#include "duilib/UIManager.h"

namespace paintbench {

inline double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

// Handles what is queued, as the toolkit's message loop does.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Best of five rounds of frames, in milliseconds per frame; frame(i) draws
// frame i of a round.
template <typename Frame>
double Measure(Frame frame, int frames) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const double start = Now();
        for (int i = 0; i < frames; ++i) frame(i);
        const double perFrame = (Now() - start) * 1000.0 / frames;
        if (perFrame < best) best = perFrame;
        Pump();
    }
    return best;
}

// UpdateLayeredWindow of the whole window from the memory DC, as Measure
// gives it.
inline double MeasureUpdateLayered(HWND hwnd, HDC dc, SIZE size, int frames) {
    RECT rcWnd;
    GetWindowRect(hwnd, &rcWnd);
    POINT ptDst = {rcWnd.left, rcWnd.top};
    POINT ptSrc = {0, 0};
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return Measure(
        [&](int) { UpdateLayeredWindow(hwnd, NULL, &ptDst, &size, dc, &ptSrc, 0, &bf, ULW_ALPHA); },
        frames);
}

}  // namespace paintbench
