#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "duilib/UIZip.h"
#include "window_test_util.h"

namespace skintest {

// The skin archive this program carries as resource 130 of type "ZIP", as
// the installer does.
std::string ArchiveBytes();
// The archive's members, in archive order, and their names.
std::vector<DuiLib::ZIPENTRY> ArchiveEntries();
std::vector<std::string> ArchiveNames();
// Makes the resource the skin store's base archive the way the main window
// does, through the window base's skin source; the store starts afresh.
void UseProgramSkin();

// The pages of main_tab, in order.
extern const wchar_t* const kPageLayouts[6];

// The main window over the skin, created hidden.
class MainWindow : public duitest::ProbeWindow {
public:
    MainWindow();
    DuiLib::CTabLayoutUI* tab() { return Find<DuiLib::CTabLayoutUI>(L"main_tab"); }
    DuiLib::CControlUI* panel() { return Find<DuiLib::CControlUI>(L"morewin_lay"); }
    // The root control of a page of main_tab.
    DuiLib::CControlUI* Page(int index);
    // A control of that name inside the page (or the panel, for -1).
    template <typename T>
    T* InPage(int index, const wchar_t* name) {
        DuiLib::CControlUI* root = index < 0 ? panel() : Page(index);
        return static_cast<T*>(pm().FindSubControlByName(root, name));
    }
    // Lays the tree out and paints it now.
    void Repaint();
};

// Whether ancestor is control or one of its parents.
bool IsWithin(DuiLib::CControlUI* control, DuiLib::CControlUI* ancestor);

}  // namespace skintest
