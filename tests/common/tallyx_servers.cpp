/*
 * Runs tallyx_servers.py on a loopback address, steers it with a JSON script and reads back what
 * it recorded. CTestLoopbackAddress reserves an address through a named mutex.
 * CTestStatServers::Start writes the first script, starts the servers and reads their ports from a
 * ready file; SetScript replaces the script and waits until a record with its generation number
 * shows that it was applied. The StatFilter functions build predicates that Records and WaitFor
 * apply to the parsed log.
 */
#include "tallyx_servers.h"

#include <cstdlib>
#include <memory>

#include "product_server.h"
#include "test_util.h"
#include "tool_server.h"

#ifndef TAVRINE_TEST_LOOPBACK_NET
// The first three parts of the address, without a dot at the end because Acquire adds it. A build
// can define another net.
#define TAVRINE_TEST_LOOPBACK_NET "127.0.0"
#endif

namespace testutil {

namespace {

const DWORD kScriptTimeoutMs = 15000;
// The last part of the address runs from 2 to 60, which makes 59 addresses to share.
const int kFirstAddress = 2;
const int kLastAddress = 60;

// A missing field arrives as "" and gives no bytes; a single digit left at the end is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), NULL, 16)));
    }
    return out;
}

bool ParseJson(const std::string& text, Json::Value* value) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), value, NULL);
}

}  // namespace

// Text that is not valid JSON gives a null value, which Start treats as an empty script.
Json::Value ParseScript(const std::string& text) {
    Json::Value script;
    if (!ParseJson(text, &script)) return Json::Value();
    return script;
}

StatFilter GetServerRequests(int service) {
    // The number is captured by value, so the filter can be kept and used after this call has
    // returned.
    return [service](const StatRecord& r) {
        return r.kind == "datagram" && r.server == "dispatch" && r.command == 2 &&
               r.service == service;
    };
}

// Passing -1 selects the dispatch datagrams recorded without a command, since Records stores -1
// for a missing one.
StatFilter DispatchCommand(int command) {
    return [command](const StatRecord& r) {
        return r.kind == "datagram" && r.server == "dispatch" && r.command == command;
    };
}

StatFilter TcpFrames() {
    return [](const StatRecord& r) { return r.kind == "frame"; };
}

StatFilter EventDatagrams() {
    return [](const StatRecord& r) { return r.kind == "datagram" && r.server == "event"; };
}

// Reads four payload bytes from offset 37, lowest first: 78 56 34 12 gives 0x12345678. The last is
// at offset 40, hence the minimum of 41 bytes. Other records and shorter payloads give 0.
uint32_t EventIdOf(const StatRecord& record) {
    const std::string& p = record.payload;
    if (record.kind != "datagram" || record.server != "event" || p.size() < 41) return 0;
    // The casts to uint8_t stop a char of 0x80 or more from spreading its sign into the higher
    // bits. The top byte is widened to 32 unsigned bits, as shifting it by 24 in an int could
    // reach the sign bit.
    return static_cast<uint8_t>(p[37]) | static_cast<uint8_t>(p[38]) << 8 |
           static_cast<uint8_t>(p[39]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[40])) << 24;
}

StatFilter HeartbeatDatagrams() {
    return [](const StatRecord& r) { return r.kind == "datagram" && r.server == "online"; };
}

std::string CTestLoopbackAddress::Net() {
    return TAVRINE_TEST_LOOPBACK_NET;
}

bool CTestLoopbackAddress::Acquire(DWORD timeoutMs) {
    // An object holds one address at a time, so an earlier one is given back first, even if this
    // call then fails.
    Release();
    const DWORD start = GetTickCount();
    for (;;) {
        for (int host = kFirstAddress; host <= kLastAddress; ++host) {
            const std::string ip = Net() + "." + std::to_string(host);
            const std::wstring name = L"tavrine_tallyx_address_" + WideFromUtf8(ip);
            HANDLE lock = CreateMutexW(NULL, FALSE, name.c_str());
            if (lock == NULL) continue;
            // A timeout of 0 only tries the mutex, so a taken address costs no time and the loop
            // moves on to the next.
            const DWORD wait = WaitForSingleObject(lock, 0);
            if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
                // The handle stays open and owned: that is the reservation, and it lasts until
                // Release.
                m_lock = lock;
                m_ip = ip;
                return true;
            }
            CloseHandle(lock);
        }
        // Checked after a full pass over the addresses, so a timeout of 0 still tries each one
        // once.
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(50);
    }
}

// Must run on the thread that called Acquire, because a mutex can be released only by its owner.
// Without an address it does nothing but clear the text.
void CTestLoopbackAddress::Release() {
    if (m_lock != NULL) {
        ReleaseMutex(m_lock);
        CloseHandle(m_lock);
        m_lock = NULL;
    }
    m_ip.clear();
}

CTestStatServers::CTestStatServers()
    : m_eventPort(0), m_onlinePort(0), m_generation(0), m_running(false) {}

CTestStatServers::~CTestStatServers() {
    Stop();
    if (!m_folder.empty()) RemoveTree(m_folder);
}

bool CTestStatServers::WriteScript(const Json::Value& script) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, script);
    // Written whole under another name first, so the servers never read half.
    const std::wstring path = m_folder + L"\\script.json";
    // The temporary file lies in the same folder, so the move is a rename within one volume. It
    // has to replace, since SetScript writes over the script that Start left.
    const std::wstring temporary = path + L".tmp";
    return WriteFileBytes(temporary, text) &&
           MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool CTestStatServers::Start(const std::string& address, const Json::Value& script,
                             std::string* error) {
    Stop();
    // A restart gets a new folder, so records of the earlier run do not mix with the new ones.
    if (!m_folder.empty()) RemoveTree(m_folder);
    static LONG s_count = 0;
    const std::wstring tag = L"stat" + std::to_wstring(InterlockedIncrement(&s_count));
    m_folder = MakeTempFolder(tag.c_str());
    m_address = address;
    Json::Value first = script.isNull() ? Json::Value(Json::objectValue) : script;
    // Start does not reset the number, so it keeps rising over restarts. On a new object the first
    // script is 0 and the first SetScript writes 1.
    first["generation"] = m_generation;
    if (!WriteScript(first)) {
        *error = "the script could not be written";
        return false;
    }

    const std::string arguments =
        "--dir \"" + UnixPath(m_folder) + "\" --address " + address + " --lifetime 170";
    if (!StartToolServer("tallyx_servers.py", arguments, m_folder, L"ready", error)) return false;
    // Set before the ready file is parsed, as Stop does nothing while this is false and the
    // failure below relies on it.
    m_running = true;
    Json::Value ready;
    if (!ParseJson(ReadFileBytes(m_folder + L"\\ready"), &ready)) {
        *error = "the servers' ready file is not JSON";
        Stop();
        return false;
    }
    m_eventPort = static_cast<uint16_t>(ready["event_port"].asUInt());
    m_onlinePort = static_cast<uint16_t>(ready["online_port"].asUInt());
    return true;
}

// Start must have succeeded before, as the script goes into its folder. The script is taken by
// value, so the number added here does not show in the caller's copy.
bool CTestStatServers::SetScript(Json::Value script, std::string* error) {
    // With m_generation at 0, the file gets 1 and the wait below looks for a script record with
    // generation 1. Records of earlier scripts carry lower numbers and cannot match. A failed call
    // uses its number up too.
    script["generation"] = ++m_generation;
    if (!WriteScript(script)) {
        *error = "the script could not be written";
        return false;
    }
    const int generation = m_generation;
    const std::vector<StatRecord> applied = WaitFor(
        [generation](const StatRecord& r) {
            return r.kind == "script" && r.generation == generation;
        },
        1, kScriptTimeoutMs);
    if (applied.empty()) *error = "the servers did not apply the script";
    return !applied.empty();
}

// The folder stays, so Records can still be read after the servers have stopped; the next Start or
// the destructor removes it.
void CTestStatServers::Stop() {
    if (!m_running) return;
    StopToolServer(m_folder);
    m_running = false;
}

std::vector<StatRecord> CTestStatServers::Records() const {
    std::vector<StatRecord> records;
    const std::string text = ReadFileBytes(m_folder + L"\\records.jsonl");
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('\n', at);
        // A line still being written has no line feed yet and is left for later.
        if (end == std::string::npos) break;
        Json::Value entry;
        // A line that does not parse is left out, and the search still moves on past its line
        // feed.
        if (ParseJson(text.substr(at, end - at), &entry)) {
            StatRecord record;
            record.t = entry["t"].asDouble();
            record.kind = entry["kind"].asString();
            record.server = entry["server"].asString();
            record.transport = entry["transport"].asString();
            record.dispatchPort = entry["dispatch_port"].asString();
            record.port = entry["port"].asInt();
            record.peer = entry["peer"].asString();
            record.bytes = FromHex(entry["hex"].asString());
            record.payload = FromHex(entry["payload_hex"].asString());
            // The presence of a sequence number marks a record with header fields. Without one,
            // the number fields read as 0, which could also be real values.
            record.hasHeader = entry.isMember("sequence");
            record.flags = static_cast<uint8_t>(entry["flags"].asUInt());
            record.sequence = entry["sequence"].asUInt();
            record.partCount = entry["part_count"].asInt();
            record.partIndex = entry["part_index"].asInt();
            record.crc = entry["crc"].asUInt();
            // -1 marks an absent command or service, because 0 could be a recorded one.
            record.command = entry.isMember("command") ? entry["command"].asInt() : -1;
            record.service = entry.isMember("service") ? entry["service"].asInt() : -1;
            record.action = entry["action"].asString();
            record.generation = entry["generation"].asInt();
            records.push_back(record);
        }
        at = end + 1;
    }
    return records;
}

std::vector<StatRecord> CTestStatServers::Records(const StatFilter& filter) const {
    std::vector<StatRecord> matching;
    for (const StatRecord& record : Records()) {
        if (filter(record)) matching.push_back(record);
    }
    return matching;
}

// Reads the whole log again every 20 ms and counts matches from before the call too: with 3
// already there, waiting for one more takes a count of 4. After a timeout the result is shorter
// than count.
std::vector<StatRecord> CTestStatServers::WaitFor(const StatFilter& filter, size_t count,
                                                  DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<StatRecord> matching = Records(filter);
        if (matching.size() >= count || GetTickCount() - start >= timeoutMs) return matching;
        Sleep(20);
    }
}

}  // namespace testutil
