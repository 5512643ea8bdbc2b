/*
 * Supplies what the communication tests share: loopback UDP peers, hand-built datagrams, log
 * capture, file readers and a count of packages still in use. A UdpPeer binds its socket and then
 * starts a thread, which runs the test's handler on each datagram before recording it under the
 * mutex and waking waiters. A global environment starts WinSock before the first test and makes
 * the one-time allocations early. LogCapture owns the process-wide log from its constructor until
 * Close, which must release that log before reading the file.
 */
#include "comm_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"
#include "qrx_base_common/base_log.h"

namespace {

// The test's own sockets need WinSock for the whole run; the service starts
// and cleans up its own reference.
class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        // What the layer's first use allocates once for the process, so that
        // a test's census starts after it: WinSock's first socket and send,
        // and the full cache of pair events (it keeps 16).
        commtest::UdpPeer peer;
        CUdpSender service;
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(service.Send("x", 1, peer.Address()), 1);
        ASSERT_TRUE(peer.WaitForCount(1));
        service.Stop();
        std::vector<CPackagePair*> pairs;
        // All 32 pairs are held at the same time before the first is released, so the releases
        // offer the cache more than the 16 events it keeps. Creating and releasing one at a time
        // could reuse a single event and leave the cache short.
        for (int i = 0; i < 32; ++i)
            pairs.push_back(service.GetCommandAction()->CreatePair(1, 0, 1));
        for (CPackagePair* pair : pairs) service.GetCommandAction()->ReleasePair(pair);
    }
    void TearDown() override { WSACleanup(); }
};

// Registered during static initialisation, since GoogleTest needs its environments before
// RUN_ALL_TESTS. GoogleTest owns the object and deletes it.
const ::testing::Environment* const g_winsock =
    ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

}  // namespace

namespace commtest {

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        // The unsigned difference stays right when the tick count wraps. The condition gets one
        // more try at the deadline, so a change during the last sleep still counts.
        if (GetTickCount() - start >= timeoutMs) return condition();
        Sleep(5);
    }
}

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

uint32_t SequenceOf(const std::string& datagram) {
    // One flags byte and four sequence bytes are the least that holds a sequence.
    if (datagram.size() < 5) return 0;
    uint32_t sequence = 0;
    // Least significant byte first: 44 33 22 11 gives 0x11223344. The cast to unsigned char keeps
    // bytes from 0x80 up from being sign-extended into the higher bits.
    for (int i = 0; i < 4; ++i)
        sequence |= static_cast<uint32_t>(static_cast<unsigned char>(datagram[1 + i])) << (8 * i);
    return sequence;
}

std::string Datagram(uint32_t sequence, const std::string& payload, uint8_t flags,
                     uint8_t partCount, uint8_t partIndex, uint32_t crc) {
    // Flags at offset 0, sequence at 1 to 4, part count at 5, part index at 6, checksum at 7 to
    // 10. The checksum goes in as passed and is not computed from the payload.
    std::string out(11, '\0');
    out[0] = static_cast<char>(flags);
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<char>(sequence >> (8 * i));
    out[5] = static_cast<char>(partCount);
    out[6] = static_cast<char>(partIndex);
    for (int i = 0; i < 4; ++i) out[7 + i] = static_cast<char>(crc >> (8 * i));
    // Only the payload copy is scrambled, so the header stays readable whatever the flags say.
    std::string body = payload;
    if (flags & CBasePackage::kFlagScramble)
        XorPayload(&body[0], static_cast<int32_t>(body.size()));
    return out + body;
}

UdpPeer::UdpPeer(Handler handler, const char* ip)
    : m_socket(INVALID_SOCKET), m_ip(ip), m_port(0), m_handler(handler), m_stop(false) {
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(ip);
    // The port is still zero here, which makes the system choose a free one; getsockname then
    // tells which.
    bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    int length = sizeof(local);
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
    int bufferSize = 4 * 1024 * 1024;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferSize),
               sizeof(bufferSize));
    // Started last, because Run and the handler may use the socket and the port straight away.
    m_thread = std::thread(&UdpPeer::Run, this);
}

UdpPeer::~UdpPeer() {
    m_stop = true;
    // Run notices the flag within about 50 ms unless a handler is still busy. The join comes
    // before closesocket so that the thread never works on a closed socket.
    m_thread.join();
    closesocket(m_socket);
}

CCommunicationAddr UdpPeer::Address() const {
    CCommunicationAddr address;
    address.SetIp(m_ip.c_str());
    address.SetPort(m_port);
    return address;
}

void UdpPeer::Run() {
    std::vector<char> buffer(65536);
    while (!m_stop) {
        // Rebuilt on every round because select overwrites the set with its result.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval wait = {0, 50 * 1000};
        if (select(0, &readable, NULL, NULL, &wait) <= 0) continue;
        sockaddr_in from = {};
        int fromLength = sizeof(from);
        const int got = recvfrom(m_socket, buffer.data(), static_cast<int>(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        // An error only skips this round; on Windows an earlier send to a closed port can surface
        // here. A result of 0 is an empty datagram and is recorded.
        if (got < 0) continue;
        Received datagram;
        datagram.bytes.assign(buffer.data(), static_cast<size_t>(got));
        datagram.ip = inet_ntoa(from.sin_addr);
        datagram.port = ntohs(from.sin_port);
        // Called without the lock, so a handler may use Count or Datagrams on this peer. Recording
        // comes afterwards, so a successful WaitForCount(1) also means that the first handler call
        // has returned.
        if (m_handler) m_handler(*this, datagram);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(datagram);
        }
        m_arrived.notify_all();
    }
}

int UdpPeer::SendTo(const std::string& bytes, const std::string& ip, uint16_t port) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(ip.c_str());
    to.sin_port = htons(port);
    return sendto(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

bool UdpPeer::WaitForCount(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before sleeping, so datagrams that came before the call count too. A
    // time-out returns false.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= count; });
}

std::vector<Received> UdpPeer::Datagrams() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

size_t UdpPeer::Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

LogCapture::LogCapture(const char* name) : m_closed(false) {
    CBaseLog::ReleaseInstance();
    const std::wstring folder = testutil::ModuleFolder() + L"\\log";
    CreateDirectoryW(folder.c_str(), NULL);
    // Widens character by character, which suits plain ASCII names only. The path built here must
    // name the same file as MakeLogPath, since Close and the destructor use this one.
    const std::wstring wide(name, name + strlen(name));
    m_path = folder + L"\\" + wide;
    // Removes what an earlier run left, so that the records read back belong to this capture.
    DeleteFileW(m_path.c_str());
    CBaseLog* log = CBaseLog::GetInstance();
    log->LogInit("comm_test", log->MakeLogPath(name, NULL));
}

LogCapture::~LogCapture() {
    // A test that never calls Close still has its log parsed and checked here, and the log is
    // released before its file is deleted.
    if (!m_closed) Close();
    DeleteFileW(m_path.c_str());
}

std::vector<testutil::LogRecord> LogCapture::Close() {
    m_closed = true;
    CBaseLog::ReleaseInstance();
    std::vector<testutil::LogRecord> records;
    std::string error;
    EXPECT_TRUE(testutil::ParseLog(testutil::ReadFileBytes(m_path), &records, &error)) << error;
    // The open and close records of the log itself.
    EXPECT_GE(records.size(), 2u);
    // Five records come back as the middle three. With fewer than two the expectation above has
    // failed and the list is returned untrimmed.
    if (records.size() >= 2)
        records = std::vector<testutil::LogRecord>(records.begin() + 1, records.end() - 1);
    return records;
}

std::string Location(const char* file, const char* function) {
    char location[CBaseLog::kLocationSize + 1] = {};
    CBaseLog::BuildLocation(file, function, location);
    return location;
}

std::map<std::string, int> FixtureServers() {
    std::map<std::string, int> servers;
    const std::string text =
        testutil::ReadFileBytes(testutil::ModuleFolder() + L"\\servers\\servers.txt");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            // The name is everything before the first equals sign, and atoi stops at a trailing
            // carriage return. A repeated name keeps its last port.
            servers[line.substr(0, equals)] = atoi(line.c_str() + equals + 1);
        }
        at = end + 1;
    }
    return servers;
}

LONG PackagesOutsidePool(CUdpSender* service) {
    PackagePoolStats stats = {};
    PackagePoolGetStats(&stats);
    const LONG queued = service != NULL ? static_cast<LONG>(service->GetQueuedCount()) : 0;
    // With 12 alive, 8 kept and 1 queued the result is 3. The numbers are read one after another
    // while other threads may move packages, so a single reading can be off; poll until it
    // settles.
    return CBasePackage::GetLiveCount() - stats.kept - queued;
}

std::vector<unsigned char> ReadTableFile(std::string* error) {
    const std::string text =
        testutil::ReadFileBytes(testutil::ModuleFolder() + L"\\scramble_table.hex");
    std::vector<unsigned char> bytes;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Advanced before the skip below, or a blank or comment line would be read forever.
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string digits;
        for (char c : line) {
            if (c != ' ' && c != '\r' && c != '\t') digits += c;
        }
        // Two digits make a byte, so "0A ff" yields 0x0A and 0xFF. An odd digit at the end of a
        // line is dropped.
        for (size_t i = 0; i + 1 < digits.size(); i += 2) {
            bytes.push_back(
                static_cast<unsigned char>(strtoul(digits.substr(i, 2).c_str(), NULL, 16)));
        }
    }
    if (bytes.empty()) *error = "no table file beside the test program";
    return bytes;
}

}  // namespace commtest
