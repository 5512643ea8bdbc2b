/*
 * Stands in for the system and statistics calls that the installer makes through g_installerHooks,
 * and gives tests folders and registry values that are cleaned up afterwards. The hooks are plain
 * function pointers with no context argument, so their settings and logs are variables of this
 * file, shared by nested scopes. Constructing a HooksScope clears that state and installs the
 * hooks, so its setters must be called after that. An inner scope's end brings back the outer hook
 * table, but not the outer settings or logs. RegistryValue likewise saves on construction and
 * restores on destruction.
 */
#include "installer_test_util.h"

#include <algorithm>
#include <mutex>

#include "tallyx/tallyx.h"
#include "test_util.h"

namespace insttest {

namespace {

// Hooks may run on worker threads while the test reads, so both logs are touched under this lock.
// It is not recursive: Record must not be called while it is held.
std::mutex g_mutex;
std::vector<std::string> g_calls;
ULONGLONG g_freeBytes = 0;
std::function<void(DWORD)> g_onSleep;
std::wstring g_pickedFolder;
std::wstring g_programPath;
bool g_failAnimationEvent = false;
bool g_failAnimationWait = false;
UINT g_failedMessage = 0;
WPARAM g_failedWParam = 0;
int g_failedPosts = 0;
std::vector<HooksScope::Pause> g_pauses;

void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

// Unlike the real call this returns, so the code after an exit keeps running in tests.
void WINAPI RecordExit(UINT code) {
    Record("exit:" + std::to_string(code));
}
void RecordTerminate(UINT code) {
    Record("terminate:" + std::to_string(code));
}
void WINAPI RecordSleep(DWORD ms) {
    Record("sleep:" + std::to_string(ms));
    // Runs after the call is logged and with the lock released, so the callback can itself ask
    // Called() or Calls().
    if (g_onSleep) g_onSleep(ms);
}
// Gives half, double and the plain amount, so that a caller reading the wrong figure is noticed.
BOOL WINAPI FakeDiskFree(LPCWSTR, PULARGE_INTEGER toCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    if (g_freeBytes == 0) return FALSE;
    toCaller->QuadPart = g_freeBytes / 2;
    total->QuadPart = g_freeBytes * 2;
    totalFree->QuadPart = g_freeBytes;
    return TRUE;
}
DWORD WINAPI FakeModuleFileName(HMODULE module, LPWSTR path, DWORD size) {
    if (module != NULL || g_programPath.empty()) return GetModuleFileNameW(module, path, size);
    lstrcpynW(path, g_programPath.c_str(), static_cast<int>(size));
    // Measured after the copy, since lstrcpynW cuts a longer path to size - 1 characters.
    return static_cast<DWORD>(wcslen(path));
}
// The caller's buffer must hold MAX_PATH characters, as no size is passed.
bool FakePickFolder(const wchar_t*, wchar_t* path) {
    if (g_pickedFolder.empty()) return false;
    lstrcpynW(path, g_pickedFolder.c_str(), MAX_PATH);
    return true;
}
HANDLE WINAPI FakeCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                              LPCWSTR name) {
    if (!g_failAnimationEvent) return CreateEventW(attributes, manualReset, initialState, name);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}
// The lock is taken after the wait, so a long pause does not block the test from reading the logs.
// Whether it paused comes from the result, so a real failure is noted like a forced one.
DWORD WINAPI RecordAnimationWait(HANDLE handle, DWORD ms) {
    DWORD result = WAIT_FAILED;
    if (g_failAnimationWait) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else {
        result = WaitForSingleObject(handle, ms);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pauses.push_back({ms, result != WAIT_FAILED});
    return result;
}
// Really sleeps, unlike RecordSleep, because the animation needs its pace to keep from flooding
// the window's queue.
void WINAPI RecordAnimationSleep(DWORD ms) {
    Sleep(ms);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pauses.push_back({ms, true});
}
BOOL WINAPI FakePostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Message and wParam must both match. The block ends before the real post, which therefore
        // runs without the lock.
        if (message == g_failedMessage && wParam == g_failedWParam) {
            ++g_failedPosts;
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
    }
    return PostMessageW(window, message, wParam, lParam);
}
void RecordAppId(uint8_t id) {
    Record("appid:" + std::to_string(id));
    TXSetAppId(id);
}
void RecordUnionId(uint16_t id) {
    Record("unionid:" + std::to_string(id));
    TXSetUnionID(id);
}
void RecordVersion(uint64_t version) {
    char text[32];
    // Padded to 16 digits, so version 0 reads "version:0000000000000000"; with the prefix and
    // terminator that is 25 of the 32 characters.
    snprintf(text, sizeof(text), "version:%016llx", static_cast<unsigned long long>(version));
    Record(text);
    TXSetVersion(version);
}
bool RecordInit() {
    Record("init");
    return TXInit();
}
int32_t RecordEvent(uint32_t id, const void* data, uint32_t length, uint8_t mode) {
    Record("event:" + std::to_string(id) + ":" + std::to_string(length) + ":" +
           std::to_string(mode) + (data == NULL ? "" : ":data"));
    return TXSendEvent(id, data, length, mode);
}
void RecordUninit() {
    Record("uninit");
    TXUninit();
}

}  // namespace

// The old table is copied into saved_ before any hook is replaced. The disk hook is not set here:
// it stays as it was until SetFreeBytes.
HooksScope::HooksScope() : saved_(g_installerHooks) {
    ClearCalls();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pauses.clear();
    }
    g_freeBytes = 0;
    g_onSleep = nullptr;
    g_pickedFolder.clear();
    g_programPath.clear();
    g_failAnimationEvent = false;
    g_failAnimationWait = false;
    g_failedMessage = 0;
    g_failedWParam = 0;
    g_failedPosts = 0;
    g_installerHooks.exitProcess = &RecordExit;
    g_installerHooks.terminateSelf = &RecordTerminate;
    g_installerHooks.sleep = &RecordSleep;
    g_installerHooks.getModuleFileName = &FakeModuleFileName;
    g_installerHooks.pickFolder = &FakePickFolder;
    g_installerHooks.createEvent = &FakeCreateEvent;
    g_installerHooks.animationWait = &RecordAnimationWait;
    g_installerHooks.animationSleep = &RecordAnimationSleep;
    g_installerHooks.postMessage = &FakePostMessage;
    g_installerHooks.txSetAppId = &RecordAppId;
    g_installerHooks.txSetUnionId = &RecordUnionId;
    g_installerHooks.txSetVersion = &RecordVersion;
    g_installerHooks.txInit = &RecordInit;
    g_installerHooks.txSendEvent = &RecordEvent;
    g_installerHooks.txUninit = &RecordUninit;
}

HooksScope::~HooksScope() {
    // Puts the whole table back, including entries a test changed directly, such as
    // progressDelays.
    g_installerHooks = saved_;
    // The callback may hold references to the test's locals, so it must not outlive the scope.
    g_onSleep = nullptr;
}

std::vector<std::string> HooksScope::Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

// Compares the whole text: "sleep:3" does not match "sleep:3000".
bool HooksScope::Called(const std::string& call) {
    for (const std::string& seen : Calls()) {
        if (seen == call) return true;
    }
    return false;
}

void HooksScope::ClearCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

void HooksScope::SetFreeBytes(ULONGLONG bytes) {
    g_freeBytes = bytes;
    g_installerHooks.getDiskFreeSpaceEx = &FakeDiskFree;
}

void HooksScope::OnSleep(std::function<void(DWORD)> hook) {
    g_onSleep = std::move(hook);
}

void HooksScope::SetPickedFolder(const std::wstring& folder) {
    g_pickedFolder = folder;
}

void HooksScope::SetProgramPath(const std::wstring& path) {
    g_programPath = path;
}

void HooksScope::FailAnimationEvent() {
    g_failAnimationEvent = true;
}

void HooksScope::FailAnimationWait() {
    g_failAnimationWait = true;
}

void HooksScope::FailPost(UINT message, WPARAM wParam) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failedMessage = message;
    g_failedWParam = wParam;
    // The count starts again, so FailedPosts covers the posts since the latest FailPost.
    g_failedPosts = 0;
}

int HooksScope::FailedPosts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_failedPosts;
}

std::vector<HooksScope::Pause> HooksScope::AnimationPauses() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pauses;
}

TempFolder::TempFolder(const wchar_t* tag) : path_(testutil::MakeTempFolder(tag)) {}

TempFolder::~TempFolder() {
    testutil::RemoveTree(path_);
}

RegistryValue::RegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view)
    : root_(root),
      key_(key),
      name_(name != NULL ? name : L""),
      view_(view),
      createdKey_(false),
      hadOld_(false),
      oldType_(0) {
    HKEY handle = NULL;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_QUERY_VALUE | view_, &handle) != ERROR_SUCCESS) {
        // The keys that do not exist yet, leaf first, go again afterwards.
        createdKey_ = true;
        // With SOFTWARE alone present, SOFTWARE\Quorbix\Tavrine lists that path and then
        // SOFTWARE\Quorbix, and stops at SOFTWARE. A path with no backslash left becomes empty and
        // ends the loop.
        for (std::wstring path = key_; !path.empty();) {
            HKEY probe = NULL;
            if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_QUERY_VALUE | view_, &probe) ==
                ERROR_SUCCESS) {
                RegCloseKey(probe);
                break;
            }
            createdKeys_.push_back(path);
            const size_t slash = path.find_last_of(L'\\');
            path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        }
        return;
    }
    DWORD size = 0;
    // Asked twice: first for the size, then for the bytes. A value of zero bytes still counts as
    // present and is written back.
    if (RegQueryValueExW(handle, name_.c_str(), NULL, &oldType_, NULL, &size) == ERROR_SUCCESS) {
        oldBytes_.resize(size);
        hadOld_ =
            RegQueryValueExW(handle, name_.c_str(), NULL, &oldType_,
                             oldBytes_.empty() ? NULL : oldBytes_.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(handle);
}

RegistryValue::~RegistryValue() {
    RestoreOld();
}

void RegistryValue::RestoreOld() {
    // The value goes with its key. The order from leaf to parent matters, because RegDeleteKeyExW
    // refuses a key that still has subkeys.
    if (createdKey_) {
        for (const std::wstring& path : createdKeys_)
            RegDeleteKeyExW(root_, path.c_str(), view_, 0);
        return;
    }
    HKEY handle = NULL;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE | view_, &handle) != ERROR_SUCCESS) {
        return;
    }
    if (hadOld_) {
        RegSetValueExW(handle, name_.c_str(), 0, oldType_,
                       oldBytes_.empty() ? NULL : oldBytes_.data(),
                       static_cast<DWORD>(oldBytes_.size()));
    } else {
        RegDeleteValueW(handle, name_.c_str());
    }
    RegCloseKey(handle);
}

// Leaves the saved value alone, so the destructor still brings it back.
void RegistryValue::Remove() {
    HKEY handle = NULL;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE | view_, &handle) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteValueW(handle, name_.c_str());
    RegCloseKey(handle);
}

bool RegistryValue::SetString(const std::wstring& value) {
    return SetRaw(value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool RegistryValue::SetRaw(const void* bytes, DWORD size) {
    HKEY handle = NULL;
    // Creates missing parent keys as well, which is why the constructor lists every missing level.
    if (RegCreateKeyExW(root_, key_.c_str(), 0, NULL, 0, KEY_SET_VALUE | view_, NULL, &handle,
                        NULL) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = RegSetValueExW(handle, name_.c_str(), 0, REG_SZ,
                                   static_cast<const BYTE*>(bytes), size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return ok;
}

std::string WaitForFileLines(const std::wstring& path, size_t lines, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const std::string text = testutil::ReadFileBytes(path);
        // Counting line ends leaves out a last line still being written. The file is read before
        // the clock is checked, so even a timeout of 0 gets one try.
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start > timeoutMs) return std::string();
        Sleep(20);
    }
}

bool ReadStandInRecord(const std::wstring& recordFolder, const std::wstring& fileName,
                       std::wstring* module, std::wstring* commandLine, DWORD timeoutMs) {
    const std::string text =
        WaitForFileLines(recordFolder + L"\\" + fileName + L".txt", 2, timeoutMs);
    const size_t first = text.find('\n');
    // After a timeout the text is empty and fails here. Otherwise the second line is taken without
    // its final line end: in "A\nBC\n", first is 1 and 5 - 1 - 2 leaves the 2 characters "BC".
    if (first == std::string::npos || first + 1 >= text.size()) return false;
    *module = testutil::WideFromUtf8(text.substr(0, first));
    *commandLine = testutil::WideFromUtf8(text.substr(first + 1, text.size() - first - 2));
    return true;
}

}  // namespace insttest
