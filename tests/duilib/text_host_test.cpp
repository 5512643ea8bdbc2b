/*
 * Drives the text services host directly, without the toolkit's controls or paint manager.
 * HostWindow plays the owner: it supplies the window, rectangle and paint mode, and records the
 * caret calls and text changes that the host passes on. Each host test creates a host with new,
 * calls Init with an owner and a default format, and ends it with Destroy while the owner still
 * exists. The paint mode decides whether caret calls go to the owner, and the default format is
 * told separately whether the window is layered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duilib/UITextHost.h"

using DuiLib::CTxtWinHost;

namespace {

// A plain window to host the text services in, and an owner that records
// what the host asks of it.
class HostWindow : public DuiLib::ITextHostOwner {
public:
    explicit HostWindow(int mode) : mode_(mode) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"TextHostTestWindow";
        // Later tests register the same class again. That call fails, but the class is already
        // there and the window is created all the same.
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"host", WS_POPUP | WS_VISIBLE, 10, 10, 300,
                                100, NULL, NULL, wc.hInstance, NULL);
    }
    ~HostWindow() { DestroyWindow(hwnd_); }

    HWND GetHostWindow() const override { return hwnd_; }
    RECT GetHostRect() const override { return rect_; }
    bool IsHostFocused() const override { return true; }
    int GetHostPaintMode() const override { return mode_; }
    BOOL HostCreateCaret(HBITMAP, int width, int height) override {
        calls.push_back("create " + std::to_string(width) + "x" + std::to_string(height));
        return TRUE;
    }
    BOOL HostShowCaret(bool show) override {
        calls.push_back(show ? "show" : "hide");
        return TRUE;
    }
    BOOL HostSetCaretPos(int, int) override {
        calls.push_back("pos");
        // The failure is deliberate: the caret test checks that the host does not pass it on.
        return FALSE;
    }
    void HostInvalidate(const RECT*) override { ++invalidations; }
    BOOL HostSetTimer(UINT, UINT) override { return TRUE; }
    void HostKillTimer(UINT) override {}
    void HostSetFocus() override {}
    void HostTextChanged() override { ++changes; }

    std::vector<std::string> calls;
    int invalidations = 0;
    int changes = 0;
    // Public, so that a test can set another rectangle before it calls Init.
    RECT rect_ = {4, 4, 204, 28};

private:
    int mode_;
    HWND hwnd_;
};

CHARFORMAT2W DefaultFormat(DWORD argb, bool layered) {
    LOGFONTW font = {};
    // A negative height asks for a character height of 16 pixels, which is 240 twips at 96 dpi.
    font.lfHeight = -16;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy(font.lfFaceName, L"Tahoma");
    CHARFORMAT2W format;
    DuiLib::BuildDefaultCharFormat(font, 96, argb, layered, &format);
    return format;
}

TEST(TextHostFormat, DefaultFormatFieldsAndTheBlackRule) {
    const CHARFORMAT2W layered = DefaultFormat(0xFF000000, true);
    EXPECT_EQ(layered.cbSize, 116u);
    EXPECT_EQ(layered.dwMask, 0xF8000007u);
    EXPECT_EQ(layered.yHeight, 240);
    EXPECT_EQ(layered.crTextColor, RGB(0, 0, 1));
    EXPECT_EQ(DefaultFormat(0xFF000000, false).crTextColor, RGB(0, 0, 0));
    EXPECT_EQ(DefaultFormat(0xFFFFFFFF, true).crTextColor, RGB(255, 255, 255));
    EXPECT_EQ(DefaultFormat(0xFF102030, true).crTextColor, RGB(0x10, 0x20, 0x30));
    // Both functions turn black into a value with 1 in the lowest byte. That byte is red in a
    // COLORREF and blue in an ARGB value.
    EXPECT_EQ(DuiLib::RaisePureBlackGdi(RGB(0, 0, 0)), RGB(1, 0, 0));
    EXPECT_EQ(DuiLib::RaisePureBlackArgb(0xFF000000), 0xFF000001u);
}

TEST(TextHost, TextEditingNotifiesEveryChange) {
    HostWindow window(0);
    CTxtWinHost* host = new CTxtWinHost();
    ASSERT_TRUE(host->Init(&window, DefaultFormat(0xFF000000, false), CTxtWinHost::Options(),
                           L"C:\\Program Files"));
    wchar_t text[64];
    // The count leaves out the terminator.
    EXPECT_EQ(host->GetText(text, 64), 16);
    EXPECT_STREQ(text, L"C:\\Program Files");

    // Counting starts after Init, so a change reported while the first text was set does not
    // matter.
    window.changes = 0;
    host->SetFocus(true);
    // The typed characters must go behind the text. Moving the caret is no change, so the two
    // characters make two changes.
    host->Send(WM_KEYDOWN, VK_END, 0);
    host->Send(WM_CHAR, L'\\', 0);
    host->Send(WM_CHAR, L'x', 0);
    EXPECT_EQ(host->GetText(text, 64), 18);
    EXPECT_STREQ(text, L"C:\\Program Files\\x");
    EXPECT_EQ(window.changes, 2);

    // Read-only text refuses typing.
    host->SetReadOnly(true);
    EXPECT_TRUE(host->IsReadOnly());
    host->Send(WM_CHAR, L'y', 0);
    EXPECT_EQ(host->GetText(text, 64), 18);
    host->SetReadOnly(false);

    // A short buffer gets what fits and its terminator.
    wchar_t small[5];
    EXPECT_EQ(host->GetText(small, 5), 4);
    EXPECT_STREQ(small, L"C:\\P");
    host->Destroy();
}

TEST(TextHost, CaretGoesToTheOwnerOnlyInLayeredWindows) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        HostWindow window(mode);
        CTxtWinHost* host = new CTxtWinHost();
        ASSERT_TRUE(host->Init(&window, DefaultFormat(0xFF000000, mode == 1),
                               CTxtWinHost::Options(), L"abc"));
        EXPECT_EQ(host->TxCreateCaret(NULL, 1, 18) != FALSE, true);
        host->TxShowCaret(TRUE);
        // The owner's caret move fails, yet the host reports success in mode 1.
        EXPECT_TRUE(host->TxSetCaretPos(5, 6));
        host->TxShowCaret(FALSE);
        if (mode == 1) {
            // The lists are compared whole, so an additional call or another order fails as well.
            EXPECT_EQ(window.calls,
                      (std::vector<std::string>{"create 1x18", "show", "pos", "hide"}));
        } else {
            EXPECT_TRUE(window.calls.empty());
            // In mode 0 the owner was told nothing, and the caret created is the system's, which
            // the test removes itself.
            DestroyCaret();
        }
        // The raise applies in both modes here. If the system's text colour is black, the host
        // answers RGB(1, 0, 0).
        EXPECT_EQ(host->TxGetSysColor(COLOR_WINDOWTEXT) & 0x00FFFFFF,
                  DuiLib::RaisePureBlackGdi(GetSysColor(COLOR_WINDOWTEXT)));
        host->Destroy();
    }
}

TEST(TextHost, DrawsOpaqueTextThroughTheRoundTrip) {
    HostWindow window(1);
    window.rect_ = {2, 2, 122, 26};
    CTxtWinHost* host = new CTxtWinHost();
    ASSERT_TRUE(
        host->Init(&window, DefaultFormat(0xFF000000, true), CTxtWinHost::Options(), L"WWWWWWWW"));
    HDC dc = CreateCompatibleDC(NULL);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 140;
    // A negative height makes the rows run from the top down, so pixel (x, y) is at y * 140 + x.
    info.bmiHeader.biHeight = -40;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The bitmap starts fully transparent, so any pixel that is not 0 afterwards was drawn.
    memset(bits, 0, 140 * 40 * 4);

    host->Draw(dc, false);
    GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    int opaque = 0, partial = 0, outside = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 140; ++x) {
            const DWORD p = pixels[y * 140 + x];
            // Right and bottom edges are exclusive, as in the rectangle {2, 2, 122, 26} set above.
            const bool inside = x >= 2 && x < 122 && y >= 2 && y < 26;
            if (!inside && p != 0) ++outside;
            if (inside && (p >> 24) == 0xFF) ++opaque;
            // Partial alpha is counted over the whole bitmap. Pixels must end up either fully
            // opaque or fully transparent, even at the edges of the letters.
            if ((p >> 24) != 0 && (p >> 24) != 0xFF) ++partial;
        }
    }
    EXPECT_GT(opaque, 50) << "the text left no opaque pixels";
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(outside, 0);
    // The bitmap is taken out of the device context first, because GDI does not delete one that is
    // still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    host->Destroy();
}

}  // namespace
