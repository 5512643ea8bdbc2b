/*
 * Creates a window from its layout file, centres and shows it, and opens its tab layout on the
 * first page when the layout has one.
 */
#include "Installer/UI/InstallFrame.h"

using namespace DuiLib;

CInstallFrameUI::CInstallFrameUI(HWND owner) : CWindowImplBaseNewExTips(owner), m_mainTab(NULL) {}

// Empty, so that the base class's final handling does not run.
void CInstallFrameUI::OnFinalMessage(HWND) {}

void CInstallFrameUI::ClickNotify(TNotifyUI&) {}

void CInstallFrameUI::InitAfterCreate() {
    m_mainTab = static_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"install_main_tab"));
    if (m_mainTab != NULL) m_mainTab->SelectItem(0);
}

LRESULT CInstallFrameUI::OnCreateWnd() {
    SetResType(static_cast<RESTYPE>(0), NULL, 0, NULL, true);
    InitWinParam(L"xml/installprogess.xml");
    Create(NULL, L"Tavrine", 0, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
           NULL);
    CenterWindow();
    ShowWindow(true, true);
    return 0;
}
