/*
 * Drives an installer program from outside: it works out where the controls lie, clicks them with
 * the real pointer, and reads back what the screen shows. CInstallerLayout lays the program's skin
 * out in hidden windows and gives client rectangles, which callers turn into points for ClickAt or
 * areas for ScreenPixels. Clicks and captures both go through RunUnixCommand, and the pixel waits
 * repeat captures until PixelDistance or an exact comparison is satisfied. CInstallerRun holds the
 * temporary folders and the process of one run, and finds its windows by process id.
 */
#include "installer_driver.h"

#include <cstdlib>

#include "duilib/UILayout.h"
#include "duilib_ext/WindowImplBaseNew.h"
#include "product_server.h"
#include "test_util.h"

namespace testutil {

using namespace DuiLib;

const wchar_t kMainClass[] = L"InstallerDlg";
const wchar_t kMainTitle[] = L"Tavrine在线安装";
const wchar_t kBoxClass[] = L"WindowImplBaseNew";
const wchar_t kBoxTitle[] = L"ErrorWndUI";

namespace {

const DWORD kUnixTimeoutMs = 30000;
// The mean difference per channel under which two captures show the same.
const double kSameLook = 4.0;

// A window of the toolkit built from one layout of the skin, never shown.
class LayoutWindow : public WindowImplBaseNew {
public:
    bool Build(const wchar_t* layout) {
        InitWinParam(layout);
        return CreateDuiWindow(NULL, L"layout", NULL, WS_POPUP, WS_EX_TOOLWINDOW) != NULL;
    }
    // Lays the whole tree out at the window's size.
    void Layout() {
        // Controls get their positions only from this pass, so it has to run after each change of
        // page or visibility and before a position is read.
        RECT client = {};
        GetClientRect(m_hWnd, &client);
        if (m_PaintManager.GetRoot() != NULL) m_PaintManager.GetRoot()->SetPos(client, false);
    }
    CPaintManagerUI& pm() { return m_PaintManager; }

protected:
    // Placed where the program places its window, and never shown.
    void AdjustPostion() override {}
};

// The window's X window: Wine keeps its id in a window property.
unsigned long XWindow(HWND hwnd) {
    // A window without the property gives 0, which ClickAt treats as a failure.
    return static_cast<unsigned long>(
        reinterpret_cast<ULONG_PTR>(GetPropA(hwnd, "__wine_x11_whole_window")));
}

}  // namespace

struct CInstallerLayout::Impl {
    HMODULE module = NULL;
    LayoutWindow main;
    LayoutWindow box;
};

CInstallerLayout::CInstallerLayout() : m_impl(new Impl) {}

CInstallerLayout::~CInstallerLayout() {
    // The windows go first, while the objects that handle their messages and the module that holds
    // their skin still exist. Each handle is tested because Load may have failed halfway or never
    // run.
    if (m_impl->main.GetHWND() != NULL) DestroyWindow(m_impl->main.GetHWND());
    if (m_impl->box.GetHWND() != NULL) DestroyWindow(m_impl->box.GetHWND());
    if (m_impl->module != NULL) FreeLibrary(m_impl->module);
    delete m_impl;
}

bool CInstallerLayout::Load(const std::wstring& installerPath, std::string* error) {
    // Mapped as a data file, the installer gives access to its resources without any of its code
    // being run.
    m_impl->module = LoadLibraryExW(installerPath.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (m_impl->module == NULL) {
        *error = "the installer cannot be opened: " + Narrow(installerPath);
        return false;
    }
    CPaintManagerUI::SetInstance(GetModuleHandleW(NULL));
    CPaintManagerUI::SetResourceDll(m_impl->module);
    // The resource module and the archive are set before either window is built, since both
    // layouts come from that archive. After a failure, the destructor releases whatever was made
    // up to then.
    m_impl->main.SetResType(RESTYPE_ZIPRESOURCE, L"", 130, L"ZIP", true);
    if (!m_impl->main.Build(L"xml/main_wnd.xml") || !m_impl->box.Build(L"xml\\wnd_msg.xml")) {
        *error = "the installer's skin cannot be laid out";
        return false;
    }
    return true;
}

RECT CInstallerLayout::MainControl(int page, const wchar_t* name, bool panelOpen) const {
    RECT none = {};
    CPaintManagerUI& pm = m_impl->main.pm();
    CTabLayoutUI* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"main_tab"));
    CControlUI* panel = pm.FindControl(L"morewin_lay");
    if (tab == NULL || panel == NULL) return none;
    // Both the panel and the page are set anew on every call, so a result does not depend on the
    // calls before it. For the panel itself (page below 0) it is shown whatever panelOpen says,
    // with page 0 selected.
    panel->SetVisible(panelOpen || page < 0);
    tab->SelectItem(page < 0 ? 0 : page, false);
    m_impl->main.Layout();
    // The search covers only the page or the panel, so a name that also occurs on another page
    // cannot give the wrong control.
    CControlUI* scope = page < 0 ? panel : tab->GetItemAt(page);
    CControlUI* control = scope ? pm.FindSubControlByName(scope, name) : NULL;
    return control != NULL ? control->GetPos() : none;
}

RECT CInstallerLayout::BoxControl(const wchar_t* name) const {
    RECT none = {};
    m_impl->box.Layout();
    CControlUI* control = m_impl->box.pm().FindControl(name);
    return control != NULL ? control->GetPos() : none;
}

POINT Centre(const RECT& rect) {
    POINT point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    return point;
}

HWND FindProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title,
                       bool visibleOnly) {
    HWND found = NULL;
    // Passing the last window found makes the search go on behind it. This is needed because
    // another process may have a top-level window with the same class and title.
    for (HWND hwnd = FindWindowExW(NULL, NULL, className, title); hwnd != NULL;
         hwnd = FindWindowExW(NULL, hwnd, className, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == processId && (!visibleOnly || IsWindowVisible(hwnd))) {
            found = hwnd;
            break;
        }
    }
    return found;
}

HWND WaitForProcessWindow(DWORD processId, const wchar_t* className, const wchar_t* title,
                          bool visibleOnly, DWORD timeoutMs) {
    HWND found = NULL;
    WaitUntil(
        [&] {
            found = FindProcessWindow(processId, className, title, visibleOnly);
            return found != NULL;
        },
        timeoutMs);
    return found;
}

bool ClickAt(HWND hwnd, POINT client, std::string* error) {
    const unsigned long xid = XWindow(hwnd);
    if (xid == 0) {
        *error = "the window has no X window";
        return false;
    }
    std::string output;
    // One command holds all three steps, so they run in order. With --sync, xdotool waits for the
    // pointer to arrive before it clicks, and the pointer has left again when the command returns.
    const std::string command = "xdotool mousemove --sync --window " + std::to_string(xid) + " " +
                                std::to_string(client.x) + " " + std::to_string(client.y) +
                                " click 1 mousemove --sync 0 0";
    if (RunUnixCommand(command, &output, kUnixTimeoutMs) != 0) {
        *error = "xdotool failed: " + output;
        return false;
    }
    return true;
}

std::wstring ArtifactsFolder() {
    const std::wstring folder = ModuleFolder() + L"\\artifacts";
    CreateDirectoryW(folder.c_str(), NULL);
    return folder;
}

namespace {

// The screen's part under a rectangle given in screen coordinates, through
// ImageMagick's import; the file form follows the name.
bool ImportScreen(const RECT& screen, const std::wstring& file) {
    // ImageMagick takes width, height and offset: a rectangle from (100, 50) to (136, 80) becomes
    // "36x30+100+50".
    const std::string geometry = std::to_string(screen.right - screen.left) + "x" +
                                 std::to_string(screen.bottom - screen.top) + "+" +
                                 std::to_string(screen.left) + "+" + std::to_string(screen.top);
    std::string prefix;
    // The prefix names the raw format outright. Together with -depth 8 it gives three bytes per
    // pixel and no header, which ScreenPixels counts on.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, L".rgb") == 0) prefix = "rgb:";
    std::string output;
    const std::string command = "import -window root -crop " + geometry + " +repage -depth 8 " +
                                ShellQuote(prefix + UnixPath(file));
    return RunUnixCommand(command, &output, kUnixTimeoutMs) == 0 && FileExists(file);
}

}  // namespace

std::wstring SaveScreenShot(HWND hwnd, const wchar_t* name, const std::wstring& folder) {
    RECT rect = {};
    if (!GetWindowRect(hwnd, &rect)) return std::wstring();
    const std::wstring path =
        (folder.empty() ? ArtifactsFolder() : folder) + L"\\" + name + L".png";
    // ImportScreen takes the file's existence as a sign of success, so a picture from an earlier
    // run must not be left there.
    DeleteFileW(path.c_str());
    return ImportScreen(rect, path) ? path : std::wstring();
}

std::vector<DWORD> ScreenPixels(HWND hwnd, const RECT& client) {
    std::vector<DWORD> pixels;
    POINT origin = {0, 0};
    if (!ClientToScreen(hwnd, &origin)) return pixels;
    RECT screen = client;
    OffsetRect(&screen, origin.x, origin.y);
    const std::wstring folder = MakeTempFolder(L"pixels");
    const std::wstring file = folder + L"\\screen.rgb";
    if (ImportScreen(screen, file)) {
        const std::string bytes = ReadFileBytes(file);
        const size_t count = static_cast<size_t>(screen.right - screen.left) *
                             static_cast<size_t>(screen.bottom - screen.top);
        // A capture of another size, such as one cut off at the screen's edge, is dropped whole,
        // because its pixels would no longer line up with the rectangle.
        if (bytes.size() == count * 3) {
            pixels.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(&bytes[i * 3]);
                // The bytes come as red, green, blue: 12 34 56 in hexadecimal becomes 0x00123456.
                pixels[i] = (static_cast<DWORD>(p[0]) << 16) | (p[1] << 8) | p[2];
            }
        }
    }
    RemoveTree(folder);
    return pixels;
}

double PixelDistance(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    // Two empty lists also count as fully different, so two failed captures do not pass for a
    // match. Otherwise the channel differences are averaged: for one pixel, 0x102030 against
    // 0x102036 gives 6 / 3 = 2.0, which is within kSameLook.
    if (a.size() != b.size() || a.empty()) return 255.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                            static_cast<int>((b[i] >> shift) & 0xFF));
        }
    }
    return sum / (a.size() * 3.0);
}

std::vector<DWORD> WaitForStillPixels(HWND hwnd, const RECT& client, DWORD timeoutMs, bool* still) {
    std::vector<DWORD> last = ScreenPixels(hwnd, client);
    std::vector<DWORD> now;
    *still = WaitUntil(
        [&] {
            now = ScreenPixels(hwnd, client);
            // Stillness asks for exact equality with the capture before, without the tolerance of
            // kSameLook. An empty capture never counts, so repeated failures end in a timeout.
            const bool same = !now.empty() && now == last;
            last = now;
            return same;
        },
        timeoutMs, 100);
    return now;
}

bool WaitForPixelChange(HWND hwnd, const RECT& client, const std::vector<DWORD>& before,
                        DWORD timeoutMs) {
    return WaitUntil([&] { return PixelDistance(ScreenPixels(hwnd, client), before) > kSameLook; },
                     timeoutMs, 50);
}

bool WaitForPixelLook(HWND hwnd, const RECT& client, const std::vector<DWORD>& reference,
                      DWORD timeoutMs) {
    // A failed capture has distance 255 from the reference, so it only leads to another try.
    return WaitUntil(
        [&] { return PixelDistance(ScreenPixels(hwnd, client), reference) <= kSameLook; },
        timeoutMs, 50);
}

RECT ButtonEdge(const RECT& button) {
    RECT edge = button;
    // The width is fixed at 36 pixels whatever the button's own width: left 100 gives right 136.
    // Edges of different buttons can thus be compared when their heights agree.
    edge.right = edge.left + 36;
    return edge;
}

CInstallerRun::CInstallerRun(const wchar_t* tag)
    : m_root(MakeTempFolder(tag)), m_folder(m_root + L"\\bin"), m_records(m_root + L"\\records") {
    // CreateDirectoryW makes one level only, so the program's folder has to exist before the log
    // folder inside it.
    CreateDirectoryW(m_folder.c_str(), NULL);
    CreateDirectoryW(LogFolder().c_str(), NULL);
    CreateDirectoryW(m_records.c_str(), NULL);
}

CInstallerRun::~CInstallerRun() {
    // The program runs from a file below m_root, and a running program's file cannot be deleted,
    // so the process ends first.
    m_process.Kill();
    RemoveTree(m_root);
}

bool CInstallerRun::Start(const std::wstring& program, const std::wstring& fileName,
                          const std::wstring& arguments, const EnvChanges& env,
                          std::string* error) {
    const std::wstring copy = m_folder + L"\\" + fileName;
    if (!CopyFileW(program.c_str(), copy.c_str(), FALSE)) {
        *error = "the installer cannot be copied: " + Narrow(program);
        return false;
    }
    EnvChanges all = {{L"TAVRINE_FAKE_SETUP_RECORD_DIR", m_records}};
    // The caller's changes come after the record folder, and EnvironmentBlock lets the later entry
    // win, so env can replace that folder as well.
    all.insert(all.end(), env.begin(), env.end());
    return m_process.Start(copy, arguments, m_folder, all, error);
}

HWND CInstallerRun::MainWindow(bool visibleOnly) const {
    return FindProcessWindow(m_process.Id(), kMainClass, kMainTitle, visibleOnly);
}

HWND CInstallerRun::WaitForMainWindow(DWORD timeoutMs, bool visibleOnly) const {
    return WaitForProcessWindow(m_process.Id(), kMainClass, kMainTitle, visibleOnly, timeoutMs);
}

HWND CInstallerRun::WaitForBox(DWORD timeoutMs) const {
    return WaitForProcessWindow(m_process.Id(), kBoxClass, kBoxTitle, true, timeoutMs);
}

std::string CInstallerRun::Record(const std::wstring& programFile) const {
    return ReadFileBytes(m_records + L"\\" + programFile + L".txt");
}

std::string CInstallerRun::WaitForRecord(const std::wstring& programFile, DWORD timeoutMs) const {
    std::string record;
    WaitUntil(
        [&] {
            // Any text ends the wait, and a timeout leaves the record empty.
            record = Record(programFile);
            return !record.empty();
        },
        timeoutMs);
    return record;
}

std::string CInstallerRun::Log() const {
    return ReadFileBytes(LogFolder() + L"\\stat.log") + ReadFileBytes(LogFolder() + L"\\inst.log");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end still counts, while a final line end adds no empty line:
        // "a\r\n\nb\n" gives "a", "" and "b".
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace testutil
