// The start-up and memory baseline: the least a program needs to show a
// 600 x 460 per-pixel-alpha window, with no toolkit, no skin and no GDI+.
// It hands the window one opaque bitmap with UpdateLayeredWindow, as the
// installer's first paint does, and then waits in its message loop until it
// is closed or ended.
//
//   empty_layered_window.exe [milliseconds]
// The optional argument holds the first UpdateLayeredWindow back for that
// long after the window is shown, so that a start-up harness can check that
// it measures the first update and not the showing of the window.
#include <windows.h>

#include <cstdlib>

namespace {

const int kWidth = 600;
const int kHeight = 460;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool UpdateWithOpaqueBitmap(HWND hwnd) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (dc == NULL || bitmap == NULL) {
        if (bitmap != NULL) DeleteObject(bitmap);
        if (dc != NULL) DeleteDC(dc);
        return false;
    }
    DWORD* pixels = static_cast<DWORD*>(bits);
    for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0xFF202838;
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT window = {};
    GetWindowRect(hwnd, &window);
    POINT destination = {window.left, window.top};
    SIZE size = {kWidth, kHeight};
    POINT source = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL done =
        UpdateLayeredWindow(hwnd, NULL, &destination, &size, dc, &source, 0, &blend, ULW_ALPHA);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return done != FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    const DWORD holdBack = static_cast<DWORD>(wcstoul(commandLine, NULL, 10));
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, IDC_ARROW);
    windowClass.lpszClassName = L"EmptyLayeredWindow";
    if (RegisterClassExW(&windowClass) == 0) return 1;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    HWND hwnd = CreateWindowExW(WS_EX_LAYERED, L"EmptyLayeredWindow", L"empty layered window",
                                WS_POPUP, x, y, kWidth, kHeight, NULL, NULL, instance, NULL);
    if (hwnd == NULL) return 1;
    ShowWindow(hwnd, SW_SHOW);
    if (holdBack > 0) Sleep(holdBack);
    if (!UpdateWithOpaqueBitmap(hwnd)) return 1;
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
