#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testutil {

std::wstring ModuleFolder();
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
std::wstring MakeTempFolder(const wchar_t* tag);
std::string Narrow(const std::wstring& text);
// The text with its ASCII letters in lower case.
std::string Lower(std::string text);
std::wstring WideFromUtf8(const std::string& text);
// Runs a program and waits; returns its exit code or -1000 when it did not start.
int RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 30000);

// A copy of the bytes placed so that they end where readable memory ends:
// the page after them cannot be read, so a read of one byte past them
// faults at once. At most one page of bytes.
class PageEndBytes {
public:
    PageEndBytes(const void* bytes, size_t size);
    ~PageEndBytes();
    const char* Narrow() const { return m_data; }
    const wchar_t* Wide() const { return reinterpret_cast<const wchar_t*>(m_data); }

private:
    PageEndBytes(const PageEndBytes&) = delete;
    PageEndBytes& operator=(const PageEndBytes&) = delete;
    char* m_base;
    char* m_data;
};

// One record of the log file, cut into its fields.
struct LogRecord {
    std::string time;      // "[YYYY-MM-DD hh:mm:ss]"
    std::string line;      // the four line-number places
    std::string location;  // 29 characters
    std::string message;
};
// Splits a log file into records; false when the bytes are not a clean
// sequence of records, each followed by its empty line.
bool ParseLog(const std::string& bytes, std::vector<LogRecord>* records, std::string* error);

}  // namespace testutil
