#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

// Changes to a child's environment: each name gets its value; an empty value
// removes the name.
typedef std::vector<std::pair<std::wstring, std::wstring>> EnvChanges;

// A program started by a test in a folder of its choosing, with an
// environment of its choosing. A child still running when the object goes is
// ended.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();

    // Starts "program" arguments with the folder as its current folder
    // (empty: the test's own); false with the reason in error.
    bool Start(const std::wstring& program, const std::wstring& arguments,
               const std::wstring& folder, const EnvChanges& env, std::string* error);
    // True once the child has ended; false when timeoutMs ran out first.
    bool WaitForExit(DWORD timeoutMs);
    bool HasExited() const;
    // The exit code once the child has ended; STILL_ACTIVE before.
    DWORD ExitCode() const;
    DWORD Id() const { return m_id; }
    HANDLE Handle() const { return m_process; }
    // Ends a child that still runs and waits until it has gone.
    void Kill();

private:
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    HANDLE m_process = NULL;
    DWORD m_id = 0;
};

// Tells Wine to prefer, for one program file name, a DLL found by the search
// order (beside the program first) over its own, as Windows does for every
// DLL that is not a KnownDLL. Wine reads WINEDLLOVERRIDES only from the
// environment it was started with, not from a child's environment block, so
// the per-program registry key is used; it is removed again with the object.
class CWineDllPreference {
public:
    CWineDllPreference(const std::wstring& programName, const std::vector<std::wstring>& dlls);
    ~CWineDllPreference();
    bool Ok() const { return m_ok; }

private:
    CWineDllPreference(const CWineDllPreference&) = delete;
    CWineDllPreference& operator=(const CWineDllPreference&) = delete;

    std::wstring m_key;
    bool m_ok = false;
};

// The current environment with the changes made, as a block for
// CreateProcessW.
std::vector<wchar_t> EnvironmentBlock(const EnvChanges& env);

// Polls the condition every pollMs until it holds or timeoutMs ran out;
// returns its last value.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs = 20);

// Runs a command line of the Unix side (through /bin/sh) and waits for it.
// Wine starts Unix programs without a process handle, so the command's
// output and exit status come back through files. Returns the exit status,
// or -1 when the command did not finish within timeoutMs.
int RunUnixCommand(const std::string& command, std::string* output, DWORD timeoutMs = 30000);
// A text quoted for /bin/sh.
std::string ShellQuote(const std::string& text);

}  // namespace testutil
