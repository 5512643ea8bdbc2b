#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "duilib_ext/WindowImplBaseNew.h"
#include "duilib_test_util.h"

namespace duitest {

// Runs the thread's messages through the toolkit's pre-message handling,
// as the toolkit's message loop does, until done() or the time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
void PumpFor(DWORD ms);

// Makes an archive of the members (name, bytes) the base skin archive.
void UseSkin(const std::vector<std::pair<std::string, std::string>>& members);
// A PNG of one colour (0xAARRGGBB).
std::string SolidPng(int width, int height, uint32_t argb);

// A control that records the events it receives ("keydown:27") and takes
// the keyboard focus and the cursor; created by ProbeCallback for the
// element name "Probe".
class ProbeControl : public DuiLib::CControlUI {
public:
    LPCTSTR GetClass() const override { return L"ProbeUI"; }
    UINT GetControlFlags() const override {
        return DuiLib::UIFLAG_TABSTOP | DuiLib::UIFLAG_SETCURSOR;
    }
    void DoEvent(DuiLib::TEventUI& event) override;
    std::vector<std::string> events;
};

class ProbeCallback : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void DestroyControl(DuiLib::CControlUI* pControl) override { delete pControl; }
};

// A window of the base class that records what reaches its handlers. The
// object outlives its window; the destructor destroys a window still open.
class ProbeWindow : public DuiLib::WindowImplBaseNew {
public:
    ~ProbeWindow() override;

    // InitWinParam and CreateDuiWindow, with the probe callback.
    HWND CreateFromLayout(const wchar_t* layout, DWORD style = WS_POPUP, DWORD exStyle = 0,
                          HWND parent = NULL);
    // Shows the window without activating it and paints it at once.
    void ShowAndPaint();
    DuiLib::CPaintManagerUI& pm() { return m_PaintManager; }
    void CallNotify(DuiLib::TNotifyUI& msg) { Notify(msg); }
    static std::map<HWND, int>& ModalMap() { return s_mapModalWnd; }
    template <typename T>
    T* Find(const wchar_t* name) {
        return static_cast<T*>(m_PaintManager.FindControl(name));
    }

    std::vector<std::string> calls;      // handlers and hooks, in order
    std::vector<std::wstring> notified;  // "ClickNotify:sender"
    WPARAM closeParam = static_cast<WPARAM>(-1);
    bool finalSeen = false;
    UINT stateMsg = 0;
    LPARAM stateParam = 0;
    // Messages HandleCustomMessage answers itself.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> custom;
    // Runs inside InitAfterCreate, after the call is recorded.
    std::function<void()> onInitAfterCreate;

protected:
    void InitAfterCreate() override {
        calls.push_back("InitAfterCreate");
        if (onInitAfterCreate) onInitAfterCreate();
    }
    void AdjustPostion() override { calls.push_back("AdjustPostion"); }
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;
    void UpdateWindowState(UINT uMsg, LPARAM lParam) override;

    void WindowInitNotify(DuiLib::TNotifyUI& msg) override { Note(L"WindowInitNotify", msg); }
    void KillFocusNotify(DuiLib::TNotifyUI& msg) override { Note(L"KillFocusNotify", msg); }
    void SetFocusNotify(DuiLib::TNotifyUI& msg) override { Note(L"SetFocusNotify", msg); }
    void ClickNotify(DuiLib::TNotifyUI& msg) override { Note(L"ClickNotify", msg); }
    void DBClickNotify(DuiLib::TNotifyUI& msg) override { Note(L"DBClickNotify", msg); }
    void SelectChangedNotify(DuiLib::TNotifyUI& msg) override { Note(L"SelectChangedNotify", msg); }
    void HeaderClickNotify(DuiLib::TNotifyUI& msg) override { Note(L"HeaderClickNotify", msg); }
    void HeaderCheckNotify(DuiLib::TNotifyUI& msg) override { Note(L"HeaderCheckNotify", msg); }
    void TextChangedNotify(DuiLib::TNotifyUI& msg) override { Note(L"TextChangedNotify", msg); }
    void ItemSelectNotify(DuiLib::TNotifyUI& msg) override { Note(L"ItemSelectNotify", msg); }
    void ItemClickNotify(DuiLib::TNotifyUI& msg) override { Note(L"ItemClickNotify", msg); }
    void ItemDBClickNotify(DuiLib::TNotifyUI& msg) override { Note(L"ItemDBClickNotify", msg); }
    void LinkNotify(DuiLib::TNotifyUI& msg) override { Note(L"LinkNotify", msg); }

private:
    void Note(const wchar_t* handler, DuiLib::TNotifyUI& msg);
    ProbeCallback m_callback;
};

// Counts the notifications of one type with the sender's name.
int CountNotes(const ProbeWindow& window, const std::wstring& note);

// A 32-bit top-down DIB section with a DC, to paint on outside a window.
class DibTarget {
public:
    DibTarget(int width, int height);
    ~DibTarget();
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    int width() const { return width_; }
    int height() const { return height_; }
    DWORD& at(int x, int y) { return bits_[y * width_ + x]; }
    DWORD* bits() { return bits_; }
    void Fill(DWORD value);
    // Pixels of the rectangle for which the predicate holds.
    int Count(const RECT& rc, const std::function<bool(DWORD)>& pred);

private:
    DibTarget(const DibTarget&) = delete;
    DibTarget& operator=(const DibTarget&) = delete;
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    DWORD* bits_;
};

// The pixels of any bitmap as 32-bit top-down words, through GetDIBits.
std::vector<DWORD> ReadPixels(HBITMAP bitmap, int width, int height);

// The premultiplied pixels as a PNG with straight alpha, under the test
// program's artifacts folder; the path written, empty on failure.
std::wstring SaveArtifactPng(const wchar_t* name, const DWORD* pixels, int width, int height);

}  // namespace duitest
