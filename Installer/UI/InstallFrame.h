#pragma once

#include <windows.h>

#include "Installer/UI/WindowImplBaseNewEx.h"
#include "duilib/UIlib.h"

// A frame window of the installer family with a tab layout
// "install_main_tab". Nothing in the program creates it, and its layout is
// not in the skin archive. Its final message does not delete it.
class CInstallFrameUI : public CWindowImplBaseNewExTips, public CDialogBuilderCallbackEx {
public:
    explicit CInstallFrameUI(HWND owner);

    void OnFinalMessage(HWND hWnd) override;
    void InitAfterCreate() override;
    LRESULT OnCreateWnd() override;

    DuiLib::CTabLayoutUI* GetMainTab() const { return m_mainTab; }

protected:
    void ClickNotify(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::CTabLayoutUI* m_mainTab;  // not owned
};
