#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The SMBIOS reader of the machine fingerprint: it obtains the raw SMBIOS
// structure table from the source the operating system offers, stores the
// records of the types asked for, and makes typed records of them. Record
// layouts follow the DMTF SMBIOS Reference Specification; every integer of the
// table is little-endian. Nothing here writes to the process log, and every
// failure only means that less is read.
//
// Everything runs on the thread that computes the fingerprint; nothing is
// guarded by a lock.

// One stored record: the formatted area and its string set, copied whole.
// Further records of the same type hang off the first one as a chain.
struct SmbiosEntry {
    explicit SmbiosEntry(uint8_t recordType) : type(recordType), size(0) {}
    // Frees the data and the whole chain, without recursion: a table of many
    // small records of one type makes a long chain.
    ~SmbiosEntry();

    uint8_t type;
    uint32_t size;  // bytes of data; 0 while no record of the type was found
    std::unique_ptr<unsigned char[]> data;
    std::unique_ptr<SmbiosEntry> next;

private:
    SmbiosEntry(const SmbiosEntry&) = delete;
    SmbiosEntry& operator=(const SmbiosEntry&) = delete;
};

class CSmbiosReader {
public:
    CSmbiosReader();
    ~CSmbiosReader();

    // Adds an empty entry for the type unless one exists.
    void AddType(uint8_t type);
    // Obtains the table from the source the operating-system code chooses and
    // stores the records of the types asked for. False when no source gave a
    // table.
    bool Read();
    // The first entry of the type, or NULL when the type was not asked for.
    SmbiosEntry* FindType(uint8_t type) const;
    // Stores the records of the types asked for from count bytes of a
    // structure table; never reads outside them.
    void ParseTable(const unsigned char* bytes, uint32_t count);
    // Deletes every entry with its chain.
    void Clear();

    uint8_t m_callingMethod;  // Used20CallingMethod of the firmware table, else 0
    uint8_t m_majorVersion;
    uint8_t m_minorVersion;
    uint8_t m_dmiRevision;  // of the firmware table, else 0
    uint32_t m_length;      // length of the table as the source states it
    std::vector<std::unique_ptr<SmbiosEntry>> m_entries;  // in the order asked for

private:
    CSmbiosReader(const CSmbiosReader&) = delete;
    CSmbiosReader& operator=(const CSmbiosReader&) = delete;
};

// The header every record keeps; strings are narrow texts of the table.
class SmbiosRecord {
public:
    virtual ~SmbiosRecord() {}

    uint8_t m_cType = 0;
    uint8_t m_cLength = 0;
    uint16_t m_wHandle = 0;

protected:
    // Fills the header from the first four bytes.
    void ReadHeader(const unsigned char* data);
};

// Type 1, System Information.
class SmbiosSystemRecord : public SmbiosRecord {
public:
    static const uint32_t kMinimumSize = 27;
    void Fill(const unsigned char* data, uint32_t size);

    uint8_t m_cManufacturer = 0;
    uint8_t m_cProductName = 0;
    uint8_t m_cVersion = 0;
    uint8_t m_cSerialNumber = 0;
    uint8_t m_uuid[16] = {};
    uint8_t m_cWakeupType = 0;
    uint8_t m_cSkuNumber = 0;
    uint8_t m_cFamily = 0;
    std::string m_strManufacturer;
    std::string m_strProductName;
    std::string m_strVersion;
    std::string m_strSerialNumber;
    std::string m_strSkuNumber;
    std::string m_strFamily;
};

// Type 3, System Enclosure or Chassis.
class SmbiosChassisRecord : public SmbiosRecord {
public:
    static const uint32_t kMinimumSize = 9;
    void Fill(const unsigned char* data, uint32_t size);

    uint8_t m_cManufacturer = 0;
    uint8_t m_cChassisType = 0;  // as stored, the lock bit 0x80 included
    uint8_t m_cVersion = 0;
    uint8_t m_cSerialNumber = 0;
    uint8_t m_cAssetTagNumber = 0;
    std::string m_strManufacturer;
    std::string m_strVersion;
    std::string m_strSerialNumber;
    std::string m_strAssetTag;
};

// Type 6, Memory Module Information.
class SmbiosMemoryModuleRecord : public SmbiosRecord {
public:
    static const uint32_t kMinimumSize = 12;
    void Fill(const unsigned char* data, uint32_t size);

    uint8_t m_cSocketDesignation = 0;
    uint8_t m_cBankConnections = 0;
    uint8_t m_cCurrentSpeed = 0;
    uint16_t m_wCurrentMemoryType = 0;
    uint8_t m_cInstalledSize = 0;
    uint8_t m_cEnabledSize = 0;
    uint8_t m_cErrorStatus = 0;
    std::string m_strSocketDesignation;
};

// Type 17, Memory Device.
class SmbiosMemoryDeviceRecord : public SmbiosRecord {
public:
    static const uint32_t kMinimumSize = 27;
    void Fill(const unsigned char* data, uint32_t size);

    uint16_t m_wPhysicalMemoryArrayHandle = 0;
    uint16_t m_wMemoryErrorInformationHandle = 0;
    uint16_t m_wTotalWidth = 0;
    uint16_t m_wDataWidth = 0;
    uint16_t m_wSize = 0;
    uint8_t m_cFormFactor = 0;
    uint8_t m_cDeviceSet = 0;
    uint8_t m_cDeviceLocator = 0;
    uint8_t m_cBankLocator = 0;
    uint8_t m_cMemoryType = 0;
    uint16_t m_wTypeDetail = 0;
    uint16_t m_wSpeed = 0;
    uint8_t m_cManufacturer = 0;
    uint8_t m_cSerialNumber = 0;
    uint8_t m_cAssetTag = 0;
    uint8_t m_cPartNumber = 0;
    std::string m_strManufacturer;
    std::string m_strSerialNumber;
    std::string m_strAssetTag;
    std::string m_strPartNumber;
};

// A new record of the entry's type, filled when the entry reaches the type's
// minimum size and left empty below it; NULL for an entry without data or of
// a type other than 1, 3, 6 and 17.
std::unique_ptr<SmbiosRecord> CreateSmbiosRecord(const SmbiosEntry* entry);

// String number k (1 for the first) of a string set of size bytes; empty for
// 0, for a number beyond the strings and for a string without its ending zero.
std::string GetSmbiosString(const unsigned char* strings, uint32_t size, uint8_t number);

// "NoteBook" for the chassis types Notebook (0x0A) and Sub Notebook (0x0E), as
// stored; "Desktop" for every other byte.
const char* GetChassisKind(uint8_t chassisType);

// The ten strings of the machine fingerprint: the first type 1 and the first
// type 3 record of the table. Empty until Load fills them.
class CSmbiosInfo {
public:
    CSmbiosInfo() {}

    // False when no source gave a table; true otherwise, also when a record
    // is missing (its strings then stay empty).
    bool Load();

    std::string GetSystemManufacturer() const { return m_systemManufacturer; }
    std::string GetSystemProductName() const { return m_systemProductName; }
    std::string GetSystemVersion() const { return m_systemVersion; }
    std::string GetSystemSerialNumber() const { return m_systemSerialNumber; }
    std::string GetSystemSkuNumber() const { return m_systemSkuNumber; }
    std::string GetChassisKindName() const { return m_chassisKind; }
    std::string GetChassisManufacturer() const { return m_chassisManufacturer; }
    std::string GetChassisVersion() const { return m_chassisVersion; }
    std::string GetChassisSerialNumber() const { return m_chassisSerialNumber; }
    std::string GetChassisAssetTag() const { return m_chassisAssetTag; }

private:
    std::string m_systemManufacturer;
    std::string m_systemProductName;
    std::string m_systemVersion;
    std::string m_systemSerialNumber;
    std::string m_systemSkuNumber;
    std::string m_chassisKind;
    std::string m_chassisManufacturer;
    std::string m_chassisVersion;
    std::string m_chassisSerialNumber;
    std::string m_chassisAssetTag;
};

// Operating-system codes; the 64-bit ones mean the process runs under WOW64.
const uint16_t OS_CODE_UNKNOWN = 0x0000;
const uint16_t OS_CODE_WIN9X_NT4 = 0x0001;  // 4.0, 4.10, 4.90
const uint16_t OS_CODE_WIN2000 = 0x0002;
const uint16_t OS_CODE_XP = 0x0004;
const uint16_t OS_CODE_XP_64 = 0x0008;
const uint16_t OS_CODE_SERVER2003 = 0x0010;
const uint16_t OS_CODE_SERVER2003_64 = 0x0020;
const uint16_t OS_CODE_VISTA = 0x0040;
const uint16_t OS_CODE_VISTA_64 = 0x0080;
const uint16_t OS_CODE_SERVER2008 = 0x0100;
const uint16_t OS_CODE_SERVER2008_64 = 0x0200;
const uint16_t OS_CODE_WIN7 = 0x0400;
const uint16_t OS_CODE_WIN7_64 = 0x0800;
const uint16_t OS_CODE_WIN8_LATER = 0x1000;
const uint16_t OS_CODE_WIN8_LATER_64 = 0x2000;

// The operating-system code of a version record; 0 for a version outside the
// table.
uint16_t ClassifyOsVersion(DWORD major, DWORD minor, BYTE productType, bool wow64);
// The process's operating-system code, classified on first use and kept once
// it is not 0; 0 when the version could not be read.
uint16_t GetOsVersionCode();
// The process-wide operating-system code, written without a lock.
extern uint16_t g_osVersionCode;

// The older table sources. Each gives a new buffer and sets the reader's
// m_length to its size.
bool ReadPhysicalMemoryTable(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer);
bool ReadWmiSmbiosTable(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer);

typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE process, PBOOL wow64);
typedef UINT(WINAPI* GetSystemFirmwareTableFn)(DWORD provider, DWORD tableId, PVOID buffer,
                                               DWORD size);
typedef BOOL(WINAPI* GetVersionExFn)(OSVERSIONINFOW* info);

// The system calls the reader makes, one table for the process. Tests replace
// entries to feed the reader; the product never changes them. The two lookups
// give NULL when kernel32 does not export the function.
struct SmbiosSources {
    GetVersionExFn getVersionEx;
    IsWow64ProcessFn (*findIsWow64Process)();
    GetSystemFirmwareTableFn (*findGetSystemFirmwareTable)();
    bool (*readPhysicalMemoryTable)(CSmbiosReader* reader,
                                    std::unique_ptr<unsigned char[]>* buffer);
    bool (*readWmiSmbiosTable)(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer);
};
extern SmbiosSources g_smbiosSources;
// The production values.
extern const SmbiosSources kSystemSmbiosSources;
