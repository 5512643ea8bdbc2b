#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Installer/InstallerHooks.h"

namespace insttest {

// Puts recorders into the installer's hooks for the life of the scope and
// the real hooks back afterwards. The process is never ended, the quit
// pause does not block, the folder picker answers what the test says, and
// the statistics calls are recorded and then passed to the client.
//
// Each recorded call is one text: "terminate:0", "exit:0", "sleep:3000",
// "appid:68", "unionid:2001", "version:<hex>", "init", "event:1234:0:0",
// "uninit". The installation animation's pauses are kept apart, in order.
class HooksScope {
public:
    HooksScope();
    ~HooksScope();

    static std::vector<std::string> Calls();
    static bool Called(const std::string& call);
    static void ClearCalls();

    // The free bytes every drive reports; 0 answers as a failed call.
    static void SetFreeBytes(ULONGLONG bytes);
    // Runs inside the quit pause, on the user-interface thread.
    static void OnSleep(std::function<void(DWORD)> hook);
    // The folder the picker answers; empty: the user cancels.
    static void SetPickedFolder(const std::wstring& folder);
    // The program path the installer sees for itself; empty: the real one.
    static void SetProgramPath(const std::wstring& path);
    // The animation's stop event cannot be created (the call fails with
    // ERROR_NOT_ENOUGH_MEMORY).
    static void FailAnimationEvent();
    // Each wait of the animation on its event fails at once.
    static void FailAnimationWait();
    // Every post of that message with that wParam from a worker's callback
    // fails, as with a full queue; the others go through.
    static void FailPost(UINT message, WPARAM wParam);
    static int FailedPosts();

    // One pause of the animation: its delay, and whether it paused at all
    // (a wait that fails returns at once).
    struct Pause {
        DWORD delay;
        bool paused;
    };
    static std::vector<Pause> AnimationPauses();

private:
    HooksScope(const HooksScope&) = delete;
    HooksScope& operator=(const HooksScope&) = delete;
    CInstallerHooks saved_;
};

// The Windows form of a temporary folder of the test's own, removed with
// the object.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag);
    ~TempFolder();
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& leaf) const { return path_ + L"\\" + leaf; }

private:
    std::wstring path_;
};

// A registry value the test writes and removes again (with its key when the
// test made the key).
class RegistryValue {
public:
    // view: 0 or KEY_WOW64_32KEY.
    RegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view = 0);
    ~RegistryValue();
    bool SetString(const std::wstring& value);
    // The raw bytes of a REG_SZ as given, with no terminator added.
    bool SetRaw(const void* bytes, DWORD size);
    // Deletes the value for the rest of the scope.
    void Remove();

private:
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;
    void RestoreOld();

    HKEY root_;
    std::wstring key_;
    std::wstring name_;
    REGSAM view_;
    bool createdKey_;
    std::vector<std::wstring> createdKeys_;
    bool hadOld_;
    DWORD oldType_;
    std::vector<BYTE> oldBytes_;
};

// Waits until the file holds that many full lines; its text, or empty after
// timeoutMs.
std::string WaitForFileLines(const std::wstring& path, size_t lines, DWORD timeoutMs);

// What the setup program stand-in recorded when it ran as fileName: its
// path and its command line. False when it has not run.
bool ReadStandInRecord(const std::wstring& recordFolder, const std::wstring& fileName,
                       std::wstring* module, std::wstring* commandLine, DWORD timeoutMs);

}  // namespace insttest
