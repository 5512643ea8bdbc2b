/*
 * Wraps the Win32 calls that tests need for files, folders, child processes and text conversion,
 * and cuts a log file back into its records. The functions share no changing state, so they can be
 * called in any order; only PageEndBytes owns something, two pages of memory that live as long as
 * the object. Where a helper reports failure it does so by its return value: an empty string,
 * false or a negative code. ParseLog works on bytes already in memory, such as those from
 * ReadFileBytes.
 */
#include "test_util.h"

#include <cctype>
#include <cstring>
#include <regex>

namespace testutil {

// A NULL module means the running program. The result has no backslash at its end, so "C:\t\a.exe"
// gives "C:\t" and callers add their own separator.
std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// A file that cannot be opened and an empty file both give an empty string; FileExists tells them
// apart.
std::string ReadFileBytes(const std::wstring& path) {
    // Sharing for writing lets a file be read while another handle still has it open for writing;
    // without it the open would fail.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char chunk[65536];
    // At the end of a file ReadFile succeeds with zero bytes, hence the loop's second test.
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, NULL) && got != 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, NULL);
    CloseHandle(file);
    // A write that succeeds but stores fewer bytes than asked counts as a failure too.
    return ok && put == bytes.size();
}

// Folders have attributes as well, so this is also true for a folder.
bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Works depth first, because RemoveDirectoryW removes only an empty folder.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following these two would recurse into the same folder or its parent. In a do-while,
            // continue still runs FindNextFileW.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attribute goes first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// With 4096-byte pages and 10 bytes, the copy starts at m_base + 4086 and its end is m_base +
// 4096, the first address that cannot be read. More than a page of bytes leaves both pointers
// null.
PageEndBytes::PageEndBytes(const void* bytes, size_t size) : m_base(NULL), m_data(NULL) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    if (size > page) return;
    m_base =
        static_cast<char*>(VirtualAlloc(NULL, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (m_base == NULL) return;
    DWORD old = 0;
    VirtualProtect(m_base + page, page, PAGE_NOACCESS, &old);
    m_data = m_base + page - size;
    memcpy(m_data, bytes, size);
}

PageEndBytes::~PageEndBytes() {
    // MEM_RELEASE wants size 0 and the address VirtualAlloc returned, which is why m_base is kept
    // beside m_data.
    if (m_base != NULL) VirtualFree(m_base, 0, MEM_RELEASE);
}

std::wstring MakeTempFolder(const wchar_t* tag) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH] = {};
    wsprintfW(name, L"%stavrine_%s_%lu_%lu", base, tag, GetCurrentProcessId(), GetTickCount());
    CreateDirectoryW(name, NULL);
    return name;
}

std::string Lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, so a negative char must be
    // converted first.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    // Length -1 makes the count include the terminator: "abc" gives 4, and the resize below cuts
    // the string back to 3.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], size, NULL, NULL);
    out.resize(size - 1);
    return out;
}

std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, NULL, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    out.resize(size - 1);
    return out;
}

int RunProcess(const std::wstring& commandLine, DWORD timeoutMs) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into its command line, so it gets a copy.
    std::wstring mutableLine = commandLine;
    if (!CreateProcessW(NULL, &mutableLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info)) {
        return -1000;
    }
    CloseHandle(info.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        // A process that outlives timeoutMs is ended and reported as -1001, distinct from the
        // -1000 of one that never started.
        code = static_cast<DWORD>(-1001);
    } else {
        GetExitCodeProcess(info.hProcess, &code);
    }
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

// Empty input is valid and gives no records. On false, records keeps those read before the bad
// one.
bool ParseLog(const std::string& bytes, std::vector<LogRecord>* records, std::string* error) {
    // "[YYYY-MM-DD hh:mm:ss]" then "[NNNN]" then the 29-character location and "---".
    static const std::regex kPrefix(
        "\\[\\d{4}-[ 1]\\d-[ 123]\\d [ 12]\\d:[ 0-5]\\d:[ 0-5]\\d\\]\\[[ "
        "0-9]{4}\\]\\[[^\\r\\n]{29}\\]---");
    // Time, line number, location and dashes, brackets included: 61 bytes. The fields below are
    // cut at fixed offsets in this prefix.
    const size_t kPrefixSize = 21 + 6 + 31 + 3;
    records->clear();
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kPrefixSize ||
            !std::regex_match(bytes.begin() + at, bytes.begin() + at + kPrefixSize, kPrefix)) {
            *error = "bad record prefix at offset " + std::to_string(at);
            return false;
        }
        LogRecord record;
        record.time = bytes.substr(at, 21);
        record.line = bytes.substr(at + 22, 4);
        record.location = bytes.substr(at + 28, 29);
        // The message runs to the "\r\n\r\n" that precedes the next record or
        // the end of the file.
        size_t end = at + kPrefixSize;
        for (;;) {
            end = bytes.find("\r\n\r\n", end);
            if (end == std::string::npos) {
                *error = "record without its empty line at offset " + std::to_string(at);
                return false;
            }
            // An empty line inside a message does not end the record; only the end of the bytes or
            // a full prefix after it does.
            const size_t next = end + 4;
            if (next == bytes.size() ||
                (bytes.size() - next >= kPrefixSize &&
                 std::regex_match(bytes.begin() + next, bytes.begin() + next + kPrefixSize,
                                  kPrefix))) {
                break;
            }
            // Moves on by one byte, not four, since matches can overlap: in "a\r\n\r\n\r\n" the
            // second match, two bytes later, is the real end.
            ++end;
        }
        record.message = bytes.substr(at + kPrefixSize, end - at - kPrefixSize);
        records->push_back(record);
        at = end + 4;
    }
    return true;
}

}  // namespace testutil
