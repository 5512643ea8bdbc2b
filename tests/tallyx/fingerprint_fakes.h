#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tallyx/MachineIdSources.h"
#include "tallyx/SmbiosInfo.h"

// Fakes for the fingerprint's system sources: SMBIOS tables built from
// records, a firmware-table interface serving one, network devices behind
// SetupAPI and NDIS, the adapter list and CPUID.
namespace fptest {

// One SMBIOS record: the header, the formatted bytes after it, then each
// string with its zero byte and the closing zero byte (two zeros when there
// are no strings).
std::string Record(uint8_t type, const std::string& afterHeader,
                   const std::vector<std::string>& strings, uint16_t handle = 0);
// A type 1 record of SMBIOS 2.4 (27 formatted bytes) with the given string
// numbers; strings in the order given.
std::string SystemRecord(uint8_t manufacturer, uint8_t product, uint8_t version, uint8_t serial,
                         uint8_t sku, const std::vector<std::string>& strings);
// A type 3 record of 9 formatted bytes.
std::string ChassisRecord(uint8_t manufacturer, uint8_t chassisType, uint8_t version,
                          uint8_t serial, uint8_t assetTag,
                          const std::vector<std::string>& strings);

// Bytes placed so that they end exactly where an inaccessible page begins:
// a read past them faults at once.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes);
    ~GuardedBytes();
    const unsigned char* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

private:
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    void* m_region;
    const unsigned char* m_data;
    uint32_t m_size;
};

// The operating system and the SMBIOS sources as the fakes answer for them.
struct FakeSystem {
    DWORD major = 6;
    DWORD minor = 1;
    BYTE productType = VER_NT_WORKSTATION;
    bool wow64 = false;
    bool isWow64Exported = true;
    bool isWow64Fails = false;
    bool versionFails = false;
    int versionCalls = 0;

    bool firmwareExported = false;
    std::string raw;        // the head of 8 bytes and the table
    UINT sizeAnswer = 0;    // when not 0: the first call's answer instead of raw's size
    UINT secondAnswer = 0;  // when not 0: the second call's answer instead of raw's size
    int firmwareCalls = 0;
    bool badFirmwareArguments = false;

    // The physical-memory and WMI sources: which ones give oldTable.
    bool physicalAnswers = false;
    bool wmiAnswers = false;
    std::string oldTable;
    std::vector<std::string> tried;  // "physical", "wmi", in call order
};
// The raw data of the firmware-table interface: head with the given length
// field, then the table.
std::string RawSmbios(const std::string& table, uint32_t lengthField, uint8_t major = 2,
                      uint8_t minor = 4);

// One network device as SetupAPI lists it and NDIS answers for it.
struct FakeDevice {
    std::wstring instanceId;
    std::string permanentAddress;  // what the query gives; its size is the returned count
    bool opens = true;
    bool answers = true;
    bool idFails = false;  // SetupDiGetDeviceInstanceIdW fails for it
};

struct FakeAdapter {
    UINT addressLength;
    std::string address;  // up to 8 bytes
};

struct FakeMachine {
    bool classDevsFail = false;
    std::vector<FakeDevice> devices;
    ULONG adaptersFirstAnswer = ERROR_BUFFER_OVERFLOW;
    ULONG adaptersSecondAnswer = ERROR_SUCCESS;
    std::vector<FakeAdapter> adapters;
    unsigned cpuid[4][4] = {};  // leaves 0 to 3
    // Recorded.
    std::vector<std::wstring> openedPaths;
    int openHandles = 0;
    int destroyedLists = 0;
    int listsOpen = 0;
    bool badArguments = false;  // a call arrived with arguments the Part does not give
    std::vector<unsigned> cpuidLeaves;
};

// Every test of the fingerprint derives from this: it puts the fakes in
// place of the system sources (an empty machine, Windows 7 32-bit without
// any SMBIOS source) and restores everything afterwards.
class FingerprintTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static FakeMachine& Machine();
    static FakeSystem& System();
    // Serves the table through the firmware-table interface.
    static void ServeTable(const std::string& table);

private:
    MachineIdSources m_savedMachine;
    SmbiosSources m_savedSmbios;
    uint16_t m_savedOsCode = 0;
};

std::string Hex(const unsigned char* data, size_t size);

}  // namespace fptest
