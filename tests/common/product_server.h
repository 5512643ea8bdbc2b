#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testutil {

// Paths across the Wine boundary; empty when the conversion fails.
std::string UnixPath(const std::wstring& dosPath);
std::wstring DosPath(const std::string& unixPath);

// One request as the local product server recorded it.
struct HttpRecord {
    std::string method;
    std::string version;  // "HTTP/1.1"
    std::string target;   // path and query as sent
    std::string path;
    std::string query;
    int port = 0;  // the listener it arrived on
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case); "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// The local product server (tools/product_server.py) in a folder of its own,
// started by the test and stopped by it. With alsoPort set it listens on that
// fixed port too; tests that use the same fixed port take turns through a
// named mutex held from Start to Stop.
class CTestProductServer {
public:
    struct Options {
        std::string mode = "normal";
        std::wstring file;  // served as the setup program
        unsigned short alsoPort = 0;
        int shortBytes = -1;  // body bytes sent in the short and reset modes
        int headLength = -1;  // the Content-Length HEAD announces in the head-length mode
        int rate = 0;         // bytes a second of the body in the normal mode; 0: no cap
    };

    CTestProductServer();
    ~CTestProductServer();

    // Waits until the server listens; false with the reason in error.
    bool Start(const Options& options, std::string* error);
    // Waits until the server has closed its listeners.
    void Stop();

    unsigned short Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    std::wstring Address(const wchar_t* pathAndQuery) const;
    std::vector<HttpRecord> Records() const;
    // The records once at least count of them arrived, or when timeoutMs ran out.
    std::vector<HttpRecord> WaitForRecords(size_t count, DWORD timeoutMs) const;

private:
    CTestProductServer(const CTestProductServer&) = delete;
    CTestProductServer& operator=(const CTestProductServer&) = delete;

    std::wstring m_folder;
    unsigned short m_port;
    HANDLE m_portLock;
    bool m_running;
};

}  // namespace testutil
