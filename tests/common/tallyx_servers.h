#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

namespace testutil {

// One datagram or TCP frame as the statistics servers recorded it, or the
// record of a script they applied (kind "script").
struct StatRecord {
    double t = 0;              // seconds since the servers started
    std::string kind;          // "datagram", "frame", "script"
    std::string server;        // "dispatch", "event", "online"
    std::string transport;     // "udp", "tcp"
    std::string dispatchPort;  // "3800" or "3850" for the dispatch service's UDP ports
    int port = 0;              // the local port it arrived on
    std::string peer;          // "ip:port"
    std::string bytes;         // as received
    std::string payload;       // after the 11-byte header, unscrambled
    bool hasHeader = false;
    uint8_t flags = 0;
    uint32_t sequence = 0;
    int partCount = 0;
    int partIndex = 0;
    uint32_t crc = 0;
    int command = -1;    // the payload's first byte
    int service = -1;    // of a get-server request
    std::string action;  // what the servers did with it
    int generation = 0;  // the script in force
};

typedef std::function<bool(const StatRecord&)> StatFilter;

// A script from JSON text; a null value when the text is not JSON.
Json::Value ParseScript(const std::string& text);

// Filters for the usual questions.
StatFilter GetServerRequests(int service);  // UDP get-server requests for that service
StatFilter DispatchCommand(int command);    // UDP datagrams to the dispatch service
StatFilter TcpFrames();
StatFilter EventDatagrams();
StatFilter HeartbeatDatagrams();
// The event id of a datagram to the event server (little-endian at offset 37
// of its payload); 0 for every other record.
uint32_t EventIdOf(const StatRecord& record);

// An address of this build tree's loopback network (<net>.2 and up) that no
// other test of the Wine prefix holds, held until the object goes. Tests
// that run at the same time so each get a dispatch service of their own on
// the fixed ports.
class CTestLoopbackAddress {
public:
    CTestLoopbackAddress() : m_lock(NULL) {}
    ~CTestLoopbackAddress() { Release(); }

    bool Acquire(DWORD timeoutMs = 120000);
    void Release();
    const std::string& Ip() const { return m_ip; }

    // <net> as the build tree's CMake cache names it.
    static std::string Net();

private:
    CTestLoopbackAddress(const CTestLoopbackAddress&) = delete;
    CTestLoopbackAddress& operator=(const CTestLoopbackAddress&) = delete;

    HANDLE m_lock;
    std::string m_ip;
};

// The statistics servers (tools/tallyx_servers.py) in a folder of their own:
// the dispatch service on UDP 3800 and 3850 and TCP 3801 of one address, and
// the event and online servers on ports they choose. The script says how
// each behaves (the keys of tallyx_servers.py); an empty one answers
// everything normally.
class CTestStatServers {
public:
    CTestStatServers();
    ~CTestStatServers();

    // Waits until the servers listen; false with the reason in error.
    bool Start(const std::string& address, const Json::Value& script, std::string* error);
    // Replaces the script and waits until the servers apply it.
    bool SetScript(Json::Value script, std::string* error);
    // Waits until the servers have closed their sockets.
    void Stop();

    const std::string& Address() const { return m_address; }
    uint16_t EventPort() const { return m_eventPort; }
    uint16_t OnlinePort() const { return m_onlinePort; }

    std::vector<StatRecord> Records() const;
    std::vector<StatRecord> Records(const StatFilter& filter) const;
    // The matching records once at least count of them arrived, or when
    // timeoutMs ran out.
    std::vector<StatRecord> WaitFor(const StatFilter& filter, size_t count,
                                    DWORD timeoutMs = 20000) const;

private:
    CTestStatServers(const CTestStatServers&) = delete;
    CTestStatServers& operator=(const CTestStatServers&) = delete;

    bool WriteScript(const Json::Value& script);

    std::wstring m_folder;
    std::string m_address;
    uint16_t m_eventPort;
    uint16_t m_onlinePort;
    int m_generation;
    bool m_running;
};

}  // namespace testutil
