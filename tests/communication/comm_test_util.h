#pragma once

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "communication/CommandAction.h"
#include "communication/EventSocket.h"
#include "communication/PackagePool.h"
#include "communication/UdpReciver.h"
#include "communication/UdpSender.h"
#include "communication/UdpSocket.h"
#include "test_util.h"

// Reaches the parts of the layer that only a test needs to touch.
struct CommunicationTestAccess {
    static void SetState(CEventSocket& socket, uint8_t state) { socket.m_state = state; }
    static HANDLE EventThread(CEventSocket& socket) { return socket.m_hEventThread; }
    static CUdpSocket& Socket(CUdpSender& service) { return service.m_holder.m_socket; }
    static CUdpRemoteRepBuffer& ReplyQueue(CUdpSender& service) { return service.m_replyQueue; }
    static CUdpRemoteReqBuffer& RequestQueue(CUdpSender& service) { return service.m_requestQueue; }
    static COptex& PendingLock(CUdpCommandAction& action) { return action.m_pendingLock; }
};

namespace commtest {

// Polls until the condition holds or the time is up; true when it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);

std::string Bytes(const void* data, size_t size);

// A datagram as the test peers build it: the 11-byte header (little-endian)
// and the payload; flagged ones are scrambled with the build's table.
// The sequence in a datagram's header; 0 for one too short to hold it.
uint32_t SequenceOf(const std::string& datagram);

std::string Datagram(uint32_t sequence, const std::string& payload, uint8_t flags = 0,
                     uint8_t partCount = 1, uint8_t partIndex = 0, uint32_t crc = 0);

struct Received {
    std::string bytes;
    std::string ip;
    uint16_t port = 0;
};

// A plain UDP socket on 127.0.0.1 with a port chosen by the system, and a
// thread that records every datagram and may answer it.
class UdpPeer {
public:
    typedef std::function<void(UdpPeer& peer, const Received& datagram)> Handler;

    explicit UdpPeer(Handler handler = Handler(), const char* ip = "127.0.0.1");
    ~UdpPeer();

    uint16_t Port() const { return m_port; }
    CCommunicationAddr Address() const;
    const std::string& Ip() const { return m_ip; }
    int SendTo(const std::string& bytes, const std::string& ip, uint16_t port);
    int Reply(const Received& to, const std::string& bytes) {
        return SendTo(bytes, to.ip, to.port);
    }
    // Waits until at least count datagrams have arrived.
    bool WaitForCount(size_t count, DWORD timeoutMs = 5000);
    std::vector<Received> Datagrams();
    size_t Count();

private:
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    void Run();

    SOCKET m_socket;
    std::string m_ip;
    uint16_t m_port;
    Handler m_handler;
    std::atomic<bool> m_stop;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Received> m_received;
    std::thread m_thread;
};

struct Delivered {
    std::string bytes;
    std::string peerIp;
    uint16_t peerPort;
    std::string senderIp;
    uint16_t senderPort;
};

// Records what the receive path hands on and which slots the events reach.
class RecordingReceiver : public CUdpReciver {
public:
    int32_t OnPackage(CBasePackage* package, const CCommunicationAddr& sender) override {
        Delivered d;
        d.bytes.assign(reinterpret_cast<const char*>(package->GetBuffer(0)),
                       static_cast<size_t>(package->GetDataLength(0)));
        d.peerIp = package->GetPeer().GetIp();
        d.peerPort = package->GetPeer().GetPort();
        d.senderIp = sender.GetIp();
        d.senderPort = sender.GetPort();
        PackagePoolFree(package);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delivered.push_back(d);
        return 0;
    }
    int32_t OnRead(CEventSocket* socket) override {
        const int32_t result = CUdpReciver::OnRead(socket);
        Record("read", result);
        return result;
    }
    int32_t OnWritable(CEventSocket* s) override {
        return Record("write", CUdpReciver::OnWritable(s));
    }
    int32_t OnOutOfBandData(CEventSocket* s) override {
        return Record("oob", CUdpReciver::OnOutOfBandData(s));
    }
    int32_t OnAcceptable(CEventSocket* s) override {
        return Record("accept", CUdpReciver::OnAcceptable(s));
    }
    int32_t OnOtherEvent(CEventSocket* s) override {
        return Record("other", CUdpReciver::OnOtherEvent(s));
    }
    int32_t OnClosed(CEventSocket* s) override {
        return Record("closed", CUdpReciver::OnClosed(s));
    }

    std::vector<Delivered> DeliveredSoFar() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delivered;
    }
    std::vector<int32_t> ReadResults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_readResults;
    }
    std::vector<std::string> Slots() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots;
    }
    void ForgetSlots() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots.clear();
    }

private:
    int32_t Record(const char* slot, int32_t result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_slots.push_back(slot);
        if (std::string(slot) == "read") m_readResults.push_back(result);
        return result;
    }
    std::mutex m_mutex;
    std::vector<Delivered> m_delivered;
    std::vector<int32_t> m_readResults;
    std::vector<std::string> m_slots;
};

// A UDP socket wired to a receiver as the service wires it.
struct ReceivingSocket {
    ReceivingSocket() {
        PackagePoolCreate();
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket.SetWinsockStarted(true);
        receiver.SetSocket(&socket);
        socket.SetCallback(CUdpReciver::SocketEventProc, &receiver);
        created = socket.CreateUdpService();
    }
    ~ReceivingSocket() {
        socket.Close();
        receiver.SetSocket(NULL);
        socket.CleanupWinsock();
    }
    CUdpSocket socket;
    RecordingReceiver receiver;
    bool created = false;
};

// Opens the process log in the "log" folder beside the test program under a
// name of its own, and reads its records back.
class LogCapture {
public:
    explicit LogCapture(const char* name);
    ~LogCapture();
    // Closes the log and returns the records between its open and close
    // records.
    std::vector<testutil::LogRecord> Close();

private:
    std::wstring m_path;
    bool m_closed;
};

// The location field a record of that function in that file carries.
std::string Location(const char* file, const char* function);

// The ports the CTest fixture's servers listen on, from servers/servers.txt
// beside the test program; empty when the file is missing.
std::map<std::string, int> FixtureServers();

// Packages alive that neither the pool nor the service's queues hold.
LONG PackagesOutsidePool(CUdpSender* service);

// Reads the whole scramble table file copied beside the test program.
std::vector<unsigned char> ReadTableFile(std::string* error);

}  // namespace commtest
