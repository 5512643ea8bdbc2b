/*
 * Supplies what the client tests share: expected byte strings, a quick timing table, a private
 * process log, resource counts and the fixture's steps. A test normally starts the servers, then
 * the client, and polls the log or the servers' records until the expected sign appears. The
 * polling helpers return at their time limit instead of failing, so the caller has to check the
 * result. The fixture points the client at its own loopback address before anything starts, and
 * ends the client before the servers.
 */
#include "tallyx_test_util.h"

#include <tlhelp32.h>

#include "qrx_base_common/base_log.h"
#include "qrx_base_common/md5.h"
#include "tallyx/MachineId.h"
#include "tallyx/tallyx.h"

namespace tallyxtest {

// Takes int so that values such as 0xFF can be listed without a narrowing error; the cast keeps
// the low eight bits.
std::string B(std::initializer_list<int> bytes) {
    std::string out;
    for (int byte : bytes) out.push_back(static_cast<char>(byte));
    return out;
}

namespace {

// Shifts out the lowest byte first: 0x1234 with size 2 gives 34 12, whatever the byte order of the
// machine.
std::string LittleEndian(uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

}  // namespace

std::string Le16(uint16_t value) {
    return LittleEndian(value, 2);
}
std::string Le32(uint32_t value) {
    return LittleEndian(value, 4);
}
std::string Le64(uint64_t value) {
    return LittleEndian(value, 8);
}

uint64_t ReadLe64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    // Starts at the highest byte and shifts it up as lower ones join. at() throws on a string that
    // is too short, where [] would read past the end.
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
    }
    return value;
}

uint16_t ReadLe16(const std::string& bytes, size_t at) {
    // Going through uint8_t stops a signed char from spreading its sign: the bytes FF 00 give 255,
    // not 0xFFFF.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) |
                                 static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

std::string MachineId() {
    unsigned char id[16];
    ComputeMachineId(id);
    // The explicit length matters, since a zero among the 16 bytes would otherwise cut the string
    // short.
    return std::string(reinterpret_cast<char*>(id), 16);
}

std::string Md5(const std::string& bytes) {
    CMD5 digest(bytes.data(), bytes.size());
    return std::string(reinterpret_cast<const char*>(digest.GetDigest()), 16);
}

std::string Location(const char* file, const char* function) {
    // The extra zeroed byte ends the string even when the location fills all kLocationSize
    // characters.
    char location[CBaseLog::kLocationSize + 1] = {};
    CBaseLog::BuildLocation(file, function, location);
    return location;
}

CTallyxTiming FastTiming() {
    // Starts from the production table, so the fields not set below, such as the check and
    // heartbeat intervals and the clocks, keep their production values.
    CTallyxTiming timing = kTallyxTiming;
    timing.answerWaitMs = 2000;
    timing.workerCycleMs = 50;
    timing.firstPassWaitMs = 150;
    timing.laterPassWaitMs = 300;
    timing.tcpTimeoutMs = 5000;
    timing.refreshDelayBaseMs = 20;
    // A span of 0 takes out the random part, leaving a refresh delay of exactly 20 ms.
    timing.refreshDelaySpanMs = 0;
    return timing;
}

CLogCapture::CLogCapture() {
    // The instance that may already be open on another file has to go first, so that GetInstance
    // below gives one to set up with this path.
    CBaseLog::ReleaseInstance();
    const std::wstring folder = testutil::ModuleFolder() + L"\\log";
    CreateDirectoryW(folder.c_str(), NULL);
    // The process id keeps test programs running side by side out of each other's logs.
    const std::string name = "tallyx_" + std::to_string(GetCurrentProcessId()) + ".log";
    m_path = folder + L"\\" + testutil::WideFromUtf8(name);
    // Process ids are reused, so an old file of this name could add foreign records to the counts.
    DeleteFileW(m_path.c_str());
    CBaseLog* log = CBaseLog::GetInstance();
    log->LogInit("tallyx_test", log->MakeLogPath(name.c_str(), NULL));
}

CLogCapture::~CLogCapture() {
    // Released before the delete, because Windows refuses to delete a file that is open without
    // delete sharing.
    CBaseLog::ReleaseInstance();
    DeleteFileW(m_path.c_str());
}

std::vector<testutil::LogRecord> CLogCapture::Records() const {
    std::string bytes = testutil::ReadFileBytes(m_path);
    // A record being written has no empty line after it yet.
    const size_t end = bytes.rfind("\r\n\r\n");
    // Keeps everything through the last empty line: if it begins at offset 10, 14 bytes stay. With
    // no finished record the result is empty.
    bytes.resize(end == std::string::npos ? 0 : end + 4);
    std::vector<testutil::LogRecord> records;
    std::string error;
    EXPECT_TRUE(testutil::ParseLog(bytes, &records, &error)) << error;
    return records;
}

std::vector<testutil::LogRecord> CLogCapture::WaitFor(const std::string& text, size_t count,
                                                      DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<testutil::LogRecord> matching;
        for (const testutil::LogRecord& record : Records()) {
            if (record.message.find(text) != std::string::npos) matching.push_back(record);
        }
        // The file is read anew on each round, so the result holds all matches so far, possibly
        // more than count, or fewer after a time-out.
        if (matching.size() >= count || GetTickCount() - start >= timeoutMs) return matching;
        Sleep(20);
    }
}

size_t CLogCapture::Count(const std::string& text) const {
    // A count of 0 is met at once, so this reads the log a single time and never sleeps.
    return WaitFor(text, 0, 0).size();
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    // The condition is tried before the clock, so even a limit of 0 gives it one chance.
    while (!condition()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

DWORD HandleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

DWORD ThreadCount() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    DWORD count = 0;
    const DWORD process = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

void ClientTest::SetUp() {
    ASSERT_TRUE(m_address.Acquire()) << "no free loopback address";
    TallyxSetDispatchHostForTest(m_address.Ip().c_str());
}

void ClientTest::TearDown() {
    // The client stops while its servers still answer and the host override still holds; the log
    // and timing members outlive this call.
    TXUninit();
    m_servers.Stop();
    TallyxSetDispatchHostForTest(NULL);
}

void ClientTest::StartServers(const Json::Value& script) {
    ASSERT_TRUE(script.isObject()) << "the script is not a JSON object";
    std::string error;
    ASSERT_TRUE(m_servers.Start(m_address.Ip(), script, &error)) << error;
}

void ClientTest::SetScript(const Json::Value& script) {
    ASSERT_TRUE(script.isObject()) << "the script is not a JSON object";
    std::string error;
    ASSERT_TRUE(m_servers.SetScript(script, &error)) << error;
}

bool ClientTest::StartClient(uint8_t appId, uint16_t unionId, uint64_t version) {
    TXSetAppId(appId);
    TXSetUnionID(unionId);
    TXSetVersion(version);
    return TXInit();
}

bool ClientTest::WaitForServers(DWORD timeoutMs) {
    // Both addresses are needed, since discovery asks for the online and the event server in
    // separate requests.
    return WaitUntil(
        [this]() { return Client().IsOnlineServerFilled() && Client().IsEventServerFilled(); },
        timeoutMs);
}

}  // namespace tallyxtest
