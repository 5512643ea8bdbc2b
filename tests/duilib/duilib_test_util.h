#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "png_writer.h"
#include "zip_writer.h"

namespace duitest {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// Puts the skin store back to its start state around each test.
class SkinStoreGuard {
public:
    SkinStoreGuard();
    ~SkinStoreGuard();
};

// Makes the archive the base skin archive held in memory.
void UseBaseArchive(const std::string& zip);

// The bytes LoadFileData gives for the name; "<none>" when it gives 0.
std::string LoadSkinFile(const wchar_t* name, bool layout = false);

// A callback that creates nothing and remembers what it was asked.
class RecordingCallback : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void DestroyControl(DuiLib::CControlUI* pControl) override { delete pControl; }
    std::vector<std::wstring> asked;
    // Names it answers with a plain control.
    std::vector<std::wstring> known;
};

// A notifier that records the notifications it sees as "type:sender".
class RecordingNotifier : public DuiLib::INotifyUI {
public:
    void Notify(DuiLib::TNotifyUI& msg) override;
    std::vector<std::wstring> seen;
};

// A plain top-level window (hidden) for the parts that need one.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    HWND hwnd() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

// Builds markup text with the manager and attaches the result.
DuiLib::CControlUI* BuildAndAttach(DuiLib::CPaintManagerUI& pm, const std::wstring& xml,
                                   DuiLib::IDialogBuilderCallback* callback = nullptr);

}  // namespace duitest
