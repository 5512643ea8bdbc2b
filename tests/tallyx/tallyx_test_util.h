#pragma once

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tallyx/MachineId.h"
#include "tallyx/ServerInfoRefreshMgr.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"
#include "tallyx_servers.h"
#include "test_util.h"

// Reaches the parts of the client that only a test needs to touch. Reads of
// the server addresses here take no lock: tests make them while the
// discovery thread does not run.
struct TallyxTestAccess {
    static CUdpSender& Service(CUserCharacteristic& c) { return c.m_service; }
    static std::string Mask(CUserCharacteristic& c) {
        uint8_t mask[16];
        c.GetMask(mask);
        return std::string(reinterpret_cast<char*>(mask), 16);
    }
    static void SetMask(CUserCharacteristic& c, const std::string& mask) {
        memcpy(c.m_mask, mask.data(), 16);
    }
    static void SetHeartbeatBlock(CUserCharacteristic& c, const std::string& block) {
        memcpy(c.m_heartbeatBlock, block.data(), 16);
    }
    static uint8_t FailCount(CUserCharacteristic& c) { return c.m_failCount; }
    static CCommunicationAddrByMultiplePort& Online(CUserCharacteristic& c) {
        return c.m_onlineServer;
    }
    static CCommunicationAddrByMultiplePort& Event(CUserCharacteristic& c) {
        return c.m_eventServer;
    }
    static CCommunicationAddrByMultiplePort& Dispatch() {
        return CUserCharacteristic::DispatchAddress();
    }
    static bool DiscoveryRunning(CUserCharacteristic& c) {
        const HANDLE thread = c.m_discoveryThread.GetThreadHandle();
        return thread != NULL && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
    }
    // Starts only the client's UDP service and links the heartbeat to it,
    // for tests of the heartbeat's own steps.
    static bool StartServiceOnly(CUserCharacteristic& c) {
        if (!c.m_service.Start()) return false;
        c.m_pUdpService = &c.m_service;
        ComputeMachineId(c.m_machineId);
        c.m_heartbeat.Link(&c.m_service, &c);
        return true;
    }
    static void StopServiceOnly(CUserCharacteristic& c) {
        c.m_heartbeat.Link(NULL, NULL);
        c.m_pUdpService = NULL;
        c.m_service.Stop();
    }
    // The refresh manager's fields that only the manager itself touches.
    static const void* TimeLastDiscovery(const CServerInfoRefreshMgr& m) {
        return &m.m_timeLastDiscovery;
    }
    static const void* CheckThread(const CServerInfoRefreshMgr& m) { return &m.m_checkThread; }
    static std::vector<const void*> RefreshExtras(const CServerInfoRefreshMgr& m) {
        return {&m.m_timeLock, &m.m_checkLock, &m.m_random, &m.m_bStopping};
    }
    // Fills the online server as discovery would from a reply.
    static void FillOnline(CUserCharacteristic& c, const std::string& ip, uint16_t portA,
                           uint16_t portB) {
        CCommunicationAddrByMultiplePort& a = c.m_onlineServer;
        a.SetIp(ip.c_str());
        a.SetPort(portA);
        a.SetPortA(portA);
        a.SetPortB(portB);
        a.MarkFailure();
        a.SetNeedsResolve(false);
    }
};

namespace tallyxtest {

// The byte strings the tests compare with what the servers recorded.
std::string B(std::initializer_list<int> bytes);
std::string Le16(uint16_t value);
std::string Le32(uint32_t value);
std::string Le64(uint64_t value);
// The 16 bytes this machine's client carries.
std::string MachineId();
std::string Md5(const std::string& bytes);
uint64_t ReadLe64(const std::string& bytes, size_t at);
uint16_t ReadLe16(const std::string& bytes, size_t at);

// The location field of a record of that function in that file.
std::string Location(const char* file, const char* function);

// A table that makes discovery, the worker and the refresh quick; the clocks
// stay the system's.
CTallyxTiming FastTiming();

// Puts a timing table in place for the scope of a test.
class CTimingScope {
public:
    explicit CTimingScope(const CTallyxTiming& timing) : m_timing(timing) {
        TallyxSetTiming(&m_timing);
    }
    ~CTimingScope() { TallyxSetTiming(NULL); }
    CTallyxTiming& Table() { return m_timing; }

private:
    CTallyxTiming m_timing;
};

// The process log in a file of this test process beside the program (the
// client's static set-up opened the shared "stat.log" when the folder
// existed; this closes it).
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    // The whole records written so far.
    std::vector<testutil::LogRecord> Records() const;
    // The records whose message contains text, once at least count of them
    // are there or the time ran out.
    std::vector<testutil::LogRecord> WaitFor(const std::string& text, size_t count,
                                             DWORD timeoutMs = 20000) const;
    size_t Count(const std::string& text) const;

private:
    std::wstring m_path;
};

// Polls until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000);

DWORD HandleCount();
DWORD ThreadCount();

// The statistics servers on an address of their own, the client pointed at
// them, a timing table and a log of the test's own. TearDown ends the client.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the servers with the script; the test stops at a failure.
    void StartServers(const Json::Value& script);
    void SetScript(const Json::Value& script);
    // TXSetAppId, TXSetUnionID, TXSetVersion and TXInit as the installer
    // calls them.
    bool StartClient(uint8_t appId = 68, uint16_t unionId = 0x1234,
                     uint64_t version = 0x000100000003000AULL);
    CUserCharacteristic& Client() { return *CUserCharacteristic::GetInstance(); }
    // Waits until discovery has filled both servers.
    bool WaitForServers(DWORD timeoutMs = 20000);

    CTimingScope m_timing{FastTiming()};
    testutil::CTestLoopbackAddress m_address;
    testutil::CTestStatServers m_servers;
    CLogCapture m_log;
};

}  // namespace tallyxtest
