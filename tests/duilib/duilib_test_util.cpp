/*
 * Shared helpers for the toolkit tests: text conversion, a reset of the skin store, skin files
 * read from an archive in memory, and recorders for what the toolkit asks or reports. The skin
 * settings are static in CPaintManagerUI and outlive a single manager, so a test creates the guard
 * first, then sets the archive, then loads files or builds markup.
 */
#include "duilib_test_util.h"

namespace duitest {

using namespace DuiLib;

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // Called without a buffer, the API returns the length needed. The byte count is passed instead
    // of -1, so n leaves out a terminator and fits the string exactly.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), NULL, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), NULL,
                                      0, NULL, NULL);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, NULL,
                        NULL);
    return out;
}

SkinStoreGuard::SkinStoreGuard() {
    CPaintManagerUI::Term();
    CPaintManagerUI::SetResourcePath(L"");
}

SkinStoreGuard::~SkinStoreGuard() {
    CPaintManagerUI::Term();
    CPaintManagerUI::SetResourcePath(L"");
}

void UseBaseArchive(const std::string& zip) {
    CPaintManagerUI::SetBaseResourceZip(const_cast<char*>(zip.data()),
                                        static_cast<unsigned int>(zip.size()));
}

std::string LoadSkinFile(const wchar_t* name, bool layout) {
    LPBYTE data = NULL;
    const int size = CPaintManagerUI::LoadFileData(name, data, layout);
    // The buffer is this function's to free on both paths; delete[] accepts the NULL it starts as.
    if (size == 0) {
        delete[] data;
        return "<none>";
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    delete[] data;
    return bytes;
}

CControlUI* RecordingCallback::CreateControl(LPCTSTR pstrClass) {
    asked.push_back(pstrClass);
    // The name is already recorded, so asked also holds the names answered with a control. The
    // match is exact, including case.
    for (const std::wstring& name : known) {
        if (name == pstrClass) return new CControlUI;
    }
    return NULL;
}

void RecordingNotifier::Notify(TNotifyUI& msg) {
    std::wstring entry = msg.sType.GetData();
    entry += L":";
    if (msg.pSender != NULL) entry += msg.pSender->GetName().GetData();
    seen.push_back(entry);
}

namespace {

const wchar_t kWindowClass[] = L"DuiLibTestWindow";

}  // namespace

TestWindow::TestWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = kWindowClass;
    // Fails from the second TestWindow on because the class exists already; the result is ignored
    // since the registered class still serves.
    RegisterClassW(&wc);
    m_hwnd = CreateWindowExW(0, kWindowClass, L"test", WS_POPUP, 10, 10, 50, 40, NULL, NULL,
                             GetModuleHandleW(NULL), NULL);
}

TestWindow::~TestWindow() {
    if (m_hwnd != NULL) DestroyWindow(m_hwnd);
}

CControlUI* BuildAndAttach(CPaintManagerUI& pm, const std::wstring& xml,
                           IDialogBuilderCallback* callback) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml.c_str(), NULL, callback, &pm, NULL);
    if (root != NULL) pm.AttachDialog(root);
    return root;
}

}  // namespace duitest
