/*
 * Reads the program's embedded ZIP directly to list its members, and separately installs it as the
 * source DuiLib loads layouts from. Building a main window does the installing first, which resets
 * DuiLib's shared state. Pages are then reached through the tab control.
 */
#include "skin_test_util.h"

#include <gtest/gtest.h>

namespace skintest {

using namespace DuiLib;

const wchar_t* const kPageLayouts[6] = {
    L"xml/init_wnd.xml",     L"xml/spread_wnd.xml",  L"xml/downloading_wnd.xml",
    L"xml/complete_wnd.xml", L"xml/progess_wnd.xml", L"xml/progess1_wnd.xml",
};

std::string ArchiveBytes() {
    HMODULE module = GetModuleHandleW(NULL);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(130), L"ZIP");
    if (resource == NULL) return std::string();
    HGLOBAL data = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(data));
    // The explicit size keeps the archive's zero bytes from ending the copy.
    return bytes == NULL ? std::string() : std::string(bytes, SizeofResource(module, resource));
}

std::vector<ZIPENTRY> ArchiveEntries() {
    const std::string zip = ArchiveBytes();
    std::vector<ZIPENTRY> entries;
    HZIP hz = OpenZip(zip.data(), static_cast<DWORD>(zip.size()));
    if (hz == NULL) return entries;
    for (int i = 0; i < GetZipItemCount(hz); ++i) {
        ZIPENTRY entry = {};
        // An unreadable entry is skipped, so later positions fall behind the archive's indices.
        if (GetZipItem(hz, i, &entry) == ZR_OK) entries.push_back(entry);
    }
    CloseZip(hz);
    return entries;
}

std::vector<std::string> ArchiveNames() {
    std::vector<std::string> names;
    for (const ZIPENTRY& entry : ArchiveEntries()) names.push_back(duitest::Utf8(entry.name));
    return names;
}

void UseProgramSkin() {
    CPaintManagerUI::Term();
    CPaintManagerUI::SetResourcePath(L"");
    duitest::ProbeWindow source;
    source.SetResType(RESTYPE_ZIPRESOURCE, L"", 130, L"ZIP", true);
}

MainWindow::MainWindow() {
    UseProgramSkin();
    CreateFromLayout(L"xml/main_wnd.xml", WS_POPUP, WS_EX_TOOLWINDOW);
}

CControlUI* MainWindow::Page(int index) {
    CTabLayoutUI* pages = tab();
    if (pages == NULL) return NULL;
    // The cast is unchecked: a tab item must be a container, and its first child is the page root.
    CContainerUI* child = static_cast<CContainerUI*>(pages->GetItemAt(index));
    return child != NULL ? child->GetItemAt(0) : NULL;
}

void MainWindow::Repaint() {
    RedrawWindow(GetHWND(), NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
}

bool IsWithin(CControlUI* control, CControlUI* ancestor) {
    // Starting at control itself makes it count as within itself; a null control gives false, even
    // with a null ancestor.
    for (CControlUI* c = control; c != NULL; c = c->GetParent()) {
        if (c == ancestor) return true;
    }
    return false;
}

}  // namespace skintest
