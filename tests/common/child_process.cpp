/*
 * Starts Windows children with a changed environment, ends them, and runs Unix shell commands from
 * inside Wine. CChildProcess owns one process handle: Start passes the result of EnvironmentBlock
 * to the new process, and Kill, which both Start and the destructor call, ends the child and
 * closes the handle. RunUnixCommand has no dependable handle to wait on, so it writes a script
 * into a temporary folder and polls with WaitUntil for the status file the script leaves.
 */
#include "child_process.h"

#include <cwctype>

#include "product_server.h"
#include "test_util.h"

namespace testutil {

namespace {

bool SameName(const std::wstring& entry, const std::wstring& name) {
    // The size test comes first so that the index stays inside the entry. The '=' must follow the
    // name directly: PATH matches "Path=C:\bin" but not "PATHEXT=.EXE".
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (towupper(entry[i]) != towupper(name[i])) return false;
    }
    return true;
}

std::wstring QuoteArgument(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

}  // namespace

CChildProcess::~CChildProcess() {
    Kill();
}

bool CChildProcess::Start(const std::wstring& program, const std::wstring& arguments,
                          const std::wstring& folder, const EnvChanges& env, std::string* error) {
    // The object holds one handle, so a child of an earlier Start is ended before its handle is
    // overwritten.
    Kill();
    std::wstring commandLine = QuoteArgument(program);
    if (!arguments.empty()) commandLine += L" " + arguments;
    std::vector<wchar_t> block = EnvironmentBlock(env);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), folder.empty() ? NULL : folder.c_str(), &startup, &info)) {
        *error = "CreateProcessW failed (" + std::to_string(GetLastError()) +
                 "): " + Narrow(commandLine);
        return false;
    }
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_id = info.dwProcessId;
    return true;
}

bool CChildProcess::WaitForExit(DWORD timeoutMs) {
    return m_process && WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0;
}

bool CChildProcess::HasExited() const {
    return m_process && WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
}

DWORD CChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (m_process) GetExitCodeProcess(m_process, &code);
    return code;
}

void CChildProcess::Kill() {
    if (!m_process) return;
    // TerminateProcess returns before the process is gone, hence the second wait, which lasts 10
    // seconds at most.
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
    }
    CloseHandle(m_process);
    m_process = NULL;
    m_id = 0;
}

CWineDllPreference::CWineDllPreference(const std::wstring& programName,
                                       const std::vector<std::wstring>& dlls)
    : m_key(L"Software\\Wine\\AppDefaults\\" + programName) {
    HKEY key = NULL;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (m_key + L"\\DllOverrides").c_str(), 0, NULL, 0,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS) {
        return;
    }
    static const wchar_t kOrder[] = L"native,builtin";
    m_ok = true;
    for (const std::wstring& dll : dlls) {
        // The write stands before "&& m_ok", so the remaining DLLs are still written after one has
        // failed. The size includes the terminating null, which REG_SZ data needs.
        m_ok = RegSetValueExW(key, dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kOrder),
                              sizeof(kOrder)) == ERROR_SUCCESS &&
               m_ok;
    }
    RegCloseKey(key);
}

CWineDllPreference::~CWineDllPreference() {
    // m_key is the program's own key, one level above DllOverrides, so everything else stored
    // under that program name goes too.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str());
}

std::vector<wchar_t> EnvironmentBlock(const EnvChanges& env) {
    std::vector<std::wstring> entries;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
            entries.push_back(entry);
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& change : env) {
        // After an erase the next entry has moved to index i, so i advances only when nothing was
        // removed. Changes apply in order: of two for one name, the later wins.
        for (size_t i = 0; i < entries.size();) {
            if (SameName(entries[i], change.first)) {
                entries.erase(entries.begin() + i);
            } else {
                ++i;
            }
        }
        if (!change.second.empty()) entries.push_back(change.first + L"=" + change.second);
    }
    std::vector<wchar_t> block;
    for (const std::wstring& entry : entries) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    // A second null after the last entry's own marks the end of the block.
    block.push_back(L'\0');
    return block;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD pollMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The last check catches a condition that came true during the final sleep.
        if (GetTickCount() - start >= timeoutMs) return condition();
        Sleep(pollMs);
    }
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // Single quotes cannot be escaped inside single quotes, so the text is closed, given
            // an escaped quote and reopened: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

int RunUnixCommand(const std::string& command, std::string* output, DWORD timeoutMs) {
    const std::wstring folder = MakeTempFolder(L"unix");
    const std::string unixFolder = UnixPath(folder);
    // The status is written under another name and then renamed, so the polling side cannot read a
    // half-written file. The command runs in the script's own shell: if it calls exit, no status
    // is written and the result is -1.
    const std::string script = "exec >" + ShellQuote(unixFolder + "/output") + " 2>&1\n" + command +
                               "\necho $? >" + ShellQuote(unixFolder + "/status.part") + "\nmv " +
                               ShellQuote(unixFolder + "/status.part") + " " +
                               ShellQuote(unixFolder + "/status") + "\n";
    int status = -1;
    if (!unixFolder.empty() && WriteFileBytes(folder + L"\\script.sh", script)) {
        std::wstring commandLine =
            L"\"" + DosPath("/bin/sh") + L"\" \"" + WideFromUtf8(unixFolder) + L"/script.sh\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                           &info)) {
            if (info.hThread) CloseHandle(info.hThread);
            if (info.hProcess) CloseHandle(info.hProcess);
            const std::wstring statusFile = folder + L"\\status";
            if (WaitUntil([&] { return FileExists(statusFile); }, timeoutMs)) {
                status = atoi(ReadFileBytes(statusFile).c_str());
            }
        }
    }
    if (output) *output = ReadFileBytes(folder + L"\\output");
    RemoveTree(folder);
    return status;
}

}  // namespace testutil
