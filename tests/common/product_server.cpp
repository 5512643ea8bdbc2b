/*
 * Starts product_server.py for a test and reads back the HTTP requests it logged. Start makes a
 * temporary folder, takes a named mutex when a fixed port is wanted, passes the options as
 * arguments and reads the server's port from a file in that folder. Records parses the log there,
 * one JSON object a line, and WaitForRecords polls it until enough have come. Stop ends the server
 * before it gives up the mutex; the destructor then removes the folder.
 */
#include "product_server.h"

#include <cstdlib>
#include <memory>
#include <sstream>

#include <json/json.h>

#include "test_util.h"
#include "tool_server.h"

namespace testutil {

namespace {

// Two minutes, the longest wait for another test to give up the fixed port.
const DWORD kPortLockTimeoutMs = 120000;

// Keeps a path with spaces together as one argument. The text must not contain a quote itself, as
// nothing is escaped.
std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

// Two digits make one byte: "4869" gives "Hi". A single digit left at the end is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), NULL, 16)));
    }
    return out;
}

// Wine's own kernel32 exports; NULL elsewhere.
void (*WineExport(const char* name))() {
    return reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

}  // namespace

std::string UnixPath(const std::wstring& dosPath) {
    typedef char*(CDECL * ToUnix)(LPCWSTR);
    const ToUnix toUnix = reinterpret_cast<ToUnix>(WineExport("wine_get_unix_file_name"));
    if (!toUnix) return std::string();
    char* path = toUnix(dosPath.c_str());
    if (!path) return std::string();
    std::string out(path);
    // Wine allocates the result on the process heap, so it is copied first and then freed there
    // rather than with free or delete.
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

std::wstring DosPath(const std::string& unixPath) {
    typedef WCHAR*(CDECL * ToDos)(LPCSTR);
    const ToDos toDos = reinterpret_cast<ToDos>(WineExport("wine_get_dos_file_name"));
    if (!toDos) return std::wstring();
    WCHAR* path = toDos(unixPath.c_str());
    if (!path) return std::wstring();
    std::wstring out(path);
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

// With a repeated header the first one counts. An empty result can also mean a header sent without
// a value; HasHeader tells the two apart.
std::string HttpRecord::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (Lower(header.first) == Lower(name)) return header.second;
    }
    return std::string();
}

bool HttpRecord::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (Lower(header.first) == Lower(name)) return true;
    }
    return false;
}

CTestProductServer::CTestProductServer() : m_port(0), m_portLock(NULL), m_running(false) {}

CTestProductServer::~CTestProductServer() {
    // The server works in the folder, so it has to end before the folder is removed.
    Stop();
    if (!m_folder.empty()) RemoveTree(m_folder);
}

bool CTestProductServer::Start(const Options& options, std::string* error) {
    static LONG s_count = 0;
    const std::wstring tag = L"server" + std::to_wstring(InterlockedIncrement(&s_count));
    m_folder = MakeTempFolder(tag.c_str());

    if (options.alsoPort != 0) {
        // The port is part of the name, so tests wait only for others that use the same fixed
        // port.
        const std::wstring name = L"tavrine_test_product_port_" + std::to_wstring(options.alsoPort);
        m_portLock = CreateMutexW(NULL, FALSE, name.c_str());
        const DWORD wait = m_portLock ? WaitForSingleObject(m_portLock, kPortLockTimeoutMs) : 0;
        // WAIT_ABANDONED also makes this thread the owner: the previous holder ended without
        // releasing the mutex.
        if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
            if (m_portLock) CloseHandle(m_portLock);
            // Cleared so that Stop does not release a mutex this thread never came to own.
            m_portLock = NULL;
            *error = "the fixed port stayed taken by another test";
            return false;
        }
    }

    std::string arguments = "--dir " + Quote(UnixPath(m_folder));
    arguments += " --file " + Quote(UnixPath(options.file));
    arguments += " --mode " + options.mode;
    arguments += " --lifetime 150";
    if (options.alsoPort != 0) arguments += " --also-port " + std::to_string(options.alsoPort);
    if (options.rate > 0) arguments += " --rate " + std::to_string(options.rate);
    // 0 is a real value here and is passed on, so -1 stands for not set; for the rate above, 0
    // means that no argument is passed.
    if (options.shortBytes >= 0)
        arguments += " --short-bytes " + std::to_string(options.shortBytes);
    if (options.headLength >= 0)
        arguments += " --head-length " + std::to_string(options.headLength);
    if (!StartToolServer("product_server.py", arguments, m_folder, L"port", error)) {
        Stop();
        return false;
    }
    // Set before the port is read, so that Stop still ends the server when the port turns out to
    // be 0.
    m_running = true;
    const std::wstring portFile = m_folder + L"\\port";
    m_port = static_cast<unsigned short>(atoi(ReadFileBytes(portFile).c_str()));
    return m_port != 0;
}

// The mutex goes last, or the next test could start while this server still holds the port.
// ReleaseMutex works only on the thread that called Start. A second call finds both members
// cleared and does nothing.
void CTestProductServer::Stop() {
    if (m_running) {
        StopToolServer(m_folder);
        m_running = false;
    }
    if (m_portLock) {
        ReleaseMutex(m_portLock);
        CloseHandle(m_portLock);
        m_portLock = NULL;
    }
}

std::wstring CTestProductServer::Address(const wchar_t* pathAndQuery) const {
    return L"http://127.0.0.1:" + std::to_wstring(m_port) + pathAndQuery;
}

std::vector<HttpRecord> CTestProductServer::Records() const {
    std::vector<HttpRecord> records;
    // getline reports the end of the file when it runs out before a line feed: from "a\nb" the
    // loop takes a and leaves b.
    std::istringstream lines(ReadFileBytes(m_folder + L"\\records.jsonl"));
    std::string line;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // A line still being written has no line feed yet and is left for later.
    while (std::getline(lines, line) && !lines.eof()) {
        Json::Value entry;
        // A line that is not valid JSON is skipped. Keys missing from an object read as "" or 0.
        if (!reader->parse(line.data(), line.data() + line.size(), &entry, NULL)) continue;
        HttpRecord record;
        record.method = entry["method"].asString();
        record.version = entry["version"].asString();
        record.target = entry["target"].asString();
        record.path = entry["path"].asString();
        record.query = entry["query"].asString();
        record.port = entry["port"].asInt();
        // Each header is a pair of name and value; order and repeats are kept.
        for (const Json::Value& header : entry["headers"]) {
            record.headers.emplace_back(header[0].asString(), header[1].asString());
        }
        record.body = FromHex(entry["body_hex"].asString());
        records.push_back(record);
    }
    return records;
}

// After a timeout the result holds fewer than count records, so callers must check its size.
// Requests logged before the call count as well.
std::vector<HttpRecord> CTestProductServer::WaitForRecords(size_t count, DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<HttpRecord> records = Records();
        if (records.size() >= count || GetTickCount() - start >= timeoutMs) return records;
        Sleep(20);
    }
}

}  // namespace testutil
