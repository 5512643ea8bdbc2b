/*
 * Feeds hand-built SMBIOS tables to the reader and checks the stages that follow: the bytes are
 * split into records, kept in one chain per requested type, decoded into typed records and read as
 * strings through CSmbiosInfo. Types must be requested with AddType before a table is parsed. A
 * second group covers where the table comes from: GetOsVersionCode turns the Windows version into
 * a code, keeps it in g_osVersionCode, and that code decides between firmware table, physical
 * memory and WMI. Tests on the SmbiosSource fixture set up a fake system before they call the
 * code; the WMI and real-system tests use the machine they run on.
 */
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstring>
#include <thread>

#include "fingerprint_fakes.h"
#include "tallyx/SmbiosInfo.h"

using fptest::ChassisRecord;
using fptest::FingerprintTest;
using fptest::GuardedBytes;
using fptest::Record;
using fptest::SystemRecord;

namespace {

// Takes the length from the entry, because a record holds zero bytes between its strings and a
// plain C string conversion would stop at the first one.
std::string Bytes(const SmbiosEntry* entry) {
    return std::string(reinterpret_cast<const char*>(entry->data.get()), entry->size);
}

// The records stored for one type, first to last.
std::vector<std::string> Chain(const CSmbiosReader& reader, uint8_t type) {
    std::vector<std::string> records;
    // A type that was never added gives NULL and an added type without records gives an entry of
    // size 0; both end the loop at once and yield an empty list.
    for (const SmbiosEntry* entry = reader.FindType(type); entry != NULL && entry->size != 0;
         entry = entry->next.get()) {
        records.push_back(Bytes(entry));
    }
    return records;
}

// Record puts a four-byte header before the formatted bytes and the string set after them. With no
// strings the set is two zero bytes, so the smallest record has 6 bytes.
const std::string kBios = Record(0, std::string(14, '\x01'), {"Vendor", "1.0"});
// The five numbers pick manufacturer, product, version, serial and SKU from the list. The record
// has 27 formatted bytes, 22 bytes of strings with their zeros and one closing zero, 50 in all.
const std::string kSystem = SystemRecord(1, 2, 3, 4, 5, {"Acme", "Box", "V1", "S-1", "SKU-9"});
const std::string kSystem2 = SystemRecord(1, 2, 0, 0, 0, {"Other", "Machine"});
// The second argument is the chassis type byte; the other numbers pick manufacturer, version,
// serial and asset tag.
const std::string kChassis = ChassisRecord(1, 0x0A, 2, 3, 4, {"CaseCo", "CV", "CS", "Tag"});
const std::string kEnd = Record(127, "", {});

// String numbers count from 1. A number that finds no complete, zero-terminated string inside the
// given size yields an empty string, not an error.
TEST(SmbiosStrings, NumbersPickStringsOfTheSet) {
    struct Case {
        const char* name;
        std::string set;
        uint8_t number;
        const char* text;
    };
    // The explicit length keeps the inner zeros, which a conversion from the bare literal would
    // cut off after ABC. The 9 bytes are two strings of 4 with their zeros, and the zero that
    // closes the set.
    const std::string abcdef("ABC\0DEF\0\0", 9);
    const Case kCases[] = {
        {"first", abcdef, 1, "ABC"},
        {"second", abcdef, 2, "DEF"},
        {"the closing zero is an empty third", abcdef, 3, ""},
        {"number 0 is none", abcdef, 0, ""},
        {"beyond the strings", abcdef, 5, ""},
        {"no strings", std::string("\0\0", 2), 1, ""},
        {"a string without its zero byte", std::string("ABC\0DEF", 7), 2, ""},
        {"no zero byte at all", "ABCDEF", 1, ""},
        {"nothing", "", 1, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The set ends where readable memory ends, so a scan for the missing zero in "ABC\0DEF"
        // faults if it goes beyond the seventh byte.
        GuardedBytes set(c.set);
        EXPECT_EQ(GetSmbiosString(set.Data(), set.Size(), c.number), c.text);
    }
}

// The byte is compared whole, without masking its top bit: 0x0A is a notebook, but 0x8A, the same
// value with bit 7 set, falls through to Desktop.
TEST(SmbiosChassis, KindByTheTypeByteAsStored) {
    const struct {
        uint8_t type;
        const char* kind;
    } kCases[] = {{0x0A, "NoteBook"}, {0x0E, "NoteBook"}, {0x8A, "Desktop"}, {0x8E, "Desktop"},
                  {0x03, "Desktop"},  {0x09, "Desktop"},  {0x00, "Desktop"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.type);
        // Compares the characters; a plain equality check on two C strings would compare their
        // addresses.
        EXPECT_STREQ(GetChassisKind(c.type), c.kind);
    }
}

// A repeated type adds nothing and leaves the first position unchanged, so 1, 3, 1 gives entries 1
// and 3. Before any parse an added type has an entry of size 0, which differs from the NULL for a
// type never asked for.
TEST(SmbiosReader, AddTypeKeepsOneEntryPerType) {
    CSmbiosReader reader;
    reader.AddType(1);
    reader.AddType(3);
    reader.AddType(1);
    ASSERT_EQ(reader.m_entries.size(), 2u);
    EXPECT_EQ(reader.m_entries[0]->type, 1);
    EXPECT_EQ(reader.m_entries[1]->type, 3);
    EXPECT_EQ(reader.FindType(1)->size, 0u);
    EXPECT_EQ(reader.FindType(17), nullptr);
    // Clear drops the requested types along with their records, so a reader must be given its
    // types again before another parse.
    reader.Clear();
    EXPECT_TRUE(reader.m_entries.empty());
}

// Every table lies at the very end of readable memory, so a parser that
// reads one byte too far faults.
TEST(SmbiosReader, ParseStoresTheRecordsAskedForAndNeverReadsPastTheTable) {
    // The two lists hold the raw records expected for types 1 and 3, in table order. Records of
    // other types, such as 0 and 127, are stepped over and not stored.
    struct Case {
        const char* name;
        std::string table;
        std::vector<std::string> systems;
        std::vector<std::string> chassis;
    };
    // Cuts the 6-byte record to 5, which leaves its string set with one zero where a pair is
    // needed.
    const std::string unterminated = Record(1, "", {}).substr(0, 5);  // header and one zero
    // A damaged record is dropped whole and the records before it stay. For example, kSystem cut
    // to 20 bytes ends inside its 27 formatted bytes, and a length byte of 0x40 claims 64 bytes
    // where 4 remain; in both cases only the chassis is stored.
    const Case kCases[] = {
        {"a whole table", kBios + kSystem + kChassis + kEnd, {kSystem}, {kChassis}},
        {"two system records chain in order",
         kSystem + kChassis + kSystem2 + kEnd,
         {kSystem, kSystem2},
         {kChassis}},
        {"records after the end-of-table record still count",
         kChassis + kEnd + kSystem,
         {kSystem},
         {kChassis}},
        {"no closing byte after the last record",
         kChassis + kSystem.substr(0, kSystem.size() - 1),
         {},
         {kChassis}},
        {"a string set without its pair of zeros ends the table",
         kChassis + kSystem.substr(0, 27) + std::string("Acme\0Box\0", 9),
         {},
         {kChassis}},
        {"a formatted area cut by the end of the table",
         kChassis + kSystem.substr(0, 20),
         {},
         {kChassis}},
        {"a length byte that reaches the end",
         kChassis + std::string("\x01\x40\x00\x01", 4),
         {},
         {kChassis}},
        {"a header and one zero", kChassis + unterminated, {}, {kChassis}},
        {"one byte", "\x01", {}, {}},
        {"nothing", "", {}, {}},
        // A zero length byte still moves on by the two zero bytes it finds.
        {"records of length 0", std::string("\x00\x00\x00\x00", 4) + kSystem, {kSystem}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CSmbiosReader reader;
        reader.AddType(1);
        reader.AddType(3);
        GuardedBytes table(c.table);
        reader.ParseTable(table.Data(), table.Size());
        // The comparison covers the whole record, so the stored bytes must run from the type byte
        // to the second closing zero, strings included.
        EXPECT_EQ(Chain(reader, 1), c.systems);
        EXPECT_EQ(Chain(reader, 3), c.chassis);
    }
}

TEST(SmbiosReader, ManyRecordsOfOneTypeParseAndFree) {
    // 20,000 records of one type: a chain that a recursive delete would
    // walk 20,000 frames deep.
    std::string table;
    // Each record is the 6-byte minimum, so the table has 120,000 bytes.
    const std::string small = Record(3, "", {});
    for (int i = 0; i < 20000; ++i) table += small;
    CSmbiosReader reader;
    reader.AddType(3);
    GuardedBytes bytes(table);
    reader.ParseTable(bytes.Data(), bytes.Size());
    EXPECT_EQ(Chain(reader, 3).size(), 20000u);
    // Each entry owns the next one, so Clear has to take the chain apart in a loop. Calling it
    // here frees the chain inside the test body and not only when the reader is destroyed.
    reader.Clear();
    EXPECT_TRUE(reader.m_entries.empty());
}

// Builds an entry by hand with its own exact-size copy of the bytes, so the record classes can be
// tested without the parser. The type comes from the first byte of the record.
std::unique_ptr<SmbiosEntry> EntryOf(const std::string& record) {
    std::unique_ptr<SmbiosEntry> entry(new SmbiosEntry(static_cast<uint8_t>(record[0])));
    entry->size = static_cast<uint32_t>(record.size());
    entry->data.reset(new unsigned char[record.size()]);
    memcpy(entry->data.get(), record.data(), record.size());
    return entry;
}

// The record CreateSmbiosRecord makes of these bytes, when it is of type T.
template <class T>
std::unique_ptr<T> Made(const std::string& record) {
    // The entry is freed when this function returns. The tests read fields after that, so a record
    // must hold its own copies and no pointers into the entry.
    std::unique_ptr<SmbiosEntry> entry = EntryOf(record);
    std::unique_ptr<SmbiosRecord> made = CreateSmbiosRecord(entry.get());
    // The cast also gives NULL when no record was made, so a NULL result means either no record or
    // one of another class; in the second case the unique_ptr still frees it.
    if (dynamic_cast<T*>(made.get()) == NULL) return NULL;
    // Ownership moves to the typed pointer. The cast is sound because the check above has
    // confirmed the class.
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
}

TEST(SmbiosRecords, SystemRecordFieldsAndStrings) {
    const std::unique_ptr<SmbiosSystemRecord> record = Made<SmbiosSystemRecord>(kSystem);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_cType, 1);
    // The length byte counts the formatted area alone, 27 of the 50 bytes in this record.
    EXPECT_EQ(record->m_cLength, 27);
    // Words are stored low byte first, so handle bytes 00 01 read as 0x0100.
    EXPECT_EQ(record->m_wHandle, 0x0100);
    EXPECT_EQ(record->m_strManufacturer, "Acme");
    EXPECT_EQ(record->m_strProductName, "Box");
    EXPECT_EQ(record->m_strVersion, "V1");
    EXPECT_EQ(record->m_strSerialNumber, "S-1");
    EXPECT_EQ(record->m_strSkuNumber, "SKU-9");
    EXPECT_EQ(record->m_strFamily, "");
    // Checking the first and last UUID bytes and the wake-up byte that follows them shows a wrong
    // offset or a copy of the wrong length.
    EXPECT_EQ(record->m_uuid[0], 0xA0);
    EXPECT_EQ(record->m_uuid[15], 0xAF);
    EXPECT_EQ(record->m_cWakeupType, 6);
}

// The minimum of 27 applies to the stored size with strings, not to the length byte, which is 8 in
// both records here.
TEST(SmbiosRecords, SystemRecordBelowItsMinimumStaysEmpty) {
    // SMBIOS 2.0 layout: four string numbers, 26 bytes with the strings.
    const std::string record26 = Record(1, "\x01\x02\x03\x04", {"Ab", "Cd", "Ef", "Gh", "Ijkl"});
    // 4 header bytes, 4 string numbers, four strings of 3 bytes with their zeros, one of 5 and the
    // closing zero make 26, one below the limit.
    ASSERT_EQ(record26.size(), 26u);
    const std::unique_ptr<SmbiosSystemRecord> empty = Made<SmbiosSystemRecord>(record26);
    ASSERT_NE(empty, nullptr);
    // The type stays 0 although the entry is of type 1: a record that is too short still gives an
    // object of the right class, but no field is filled in. Callers cannot take a non-null record
    // as proof of data.
    EXPECT_EQ(empty->m_cType, 0);
    EXPECT_EQ(empty->m_strManufacturer, "");

    // One byte more and the same record is read.
    const std::string record27 = Record(1, "\x01\x02\x03\x04", {"Ab", "Cd", "Ef", "Gh", "Ijklm"});
    const std::unique_ptr<SmbiosSystemRecord> full = Made<SmbiosSystemRecord>(record27);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->m_strManufacturer, "Ab");
    EXPECT_EQ(full->m_strSerialNumber, "Gh");
}

// SKU and family numbers are read at fixed offsets, while the string set is located by the length
// byte. An older, shorter record therefore gives wrong numbers for these two but still finds its
// other strings.
TEST(SmbiosRecords, SkuAndFamilyBytesAreReadWhateverTheLengthByteSays) {
    // A 2.3 record of 25 formatted bytes: bytes 25 and 26 are the first two
    // characters of its string set.
    const std::string record = Record(
        1, std::string("\x01\x02\x00\x00", 4) + std::string(16, '\x11') + "\x06", {"Acme", "Box"});
    const std::unique_ptr<SmbiosSystemRecord> system = Made<SmbiosSystemRecord>(record);
    ASSERT_NE(system, nullptr);
    // The formatted area is 4 + 4 + 16 + 1 = 25 bytes, so byte 25 is the 'A' of "Acme" and byte 26
    // the 'c'. 'A' is 65, and string 65 does not exist, hence the empty SKU below.
    EXPECT_EQ(system->m_cSkuNumber, 'A');
    EXPECT_EQ(system->m_cFamily, 'c');
    EXPECT_EQ(system->m_strSkuNumber, "");  // string 65 of two
    EXPECT_EQ(system->m_strManufacturer, "Acme");
    EXPECT_EQ(system->m_strProductName, "Box");
}

TEST(SmbiosRecords, ChassisMemoryModuleAndMemoryDevice) {
    // The numbers run backwards through the strings, so a decoder that took strings by position
    // and ignored the numbers would give "TSVM" and not "MVST".
    const std::unique_ptr<SmbiosChassisRecord> chassis =
        Made<SmbiosChassisRecord>(ChassisRecord(4, 0x8A, 3, 2, 1, {"T", "S", "V", "M"}));
    ASSERT_NE(chassis, nullptr);
    EXPECT_EQ(chassis->m_cChassisType, 0x8A);
    EXPECT_EQ(chassis->m_cAssetTagNumber, 1);
    EXPECT_EQ(chassis->m_strManufacturer + chassis->m_strVersion + chassis->m_strSerialNumber +
                  chassis->m_strAssetTag,
              "MVST");

    // The length of 8 is spelled out because the last byte, the error status, is zero. The type
    // word is the pair 04 01, read as 0x0104.
    const std::unique_ptr<SmbiosMemoryModuleRecord> module = Made<SmbiosMemoryModuleRecord>(
        Record(6, std::string("\x01\x23\x46\x04\x01\x0B\x0C\x00", 8), {"DIMM0"}));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->m_strSocketDesignation, "DIMM0");
    EXPECT_EQ(module->m_cBankConnections, 0x23);
    EXPECT_EQ(module->m_cCurrentSpeed, 0x46);
    EXPECT_EQ(module->m_wCurrentMemoryType, 0x0104);
    EXPECT_EQ(module->m_cInstalledSize, 0x0B);
    EXPECT_EQ(module->m_cEnabledSize, 0x0C);
    EXPECT_EQ(module->m_cErrorStatus, 0);

    // These 23 bytes follow the header. The words are low byte first: 00 20 gives the size 0x2000
    // and 40 06 the speed 0x0640. The last four bytes number the strings from manufacturer to part
    // number, 3 to 6.
    const std::string device(
        "\x00\x10\xFE\xFF\x40\x00\x40\x00\x00\x20\x09\x00\x01\x02\x1A\x80\x00\x40\x06\x03\x04\x05"
        "\x06",
        23);
    const std::unique_ptr<SmbiosMemoryDeviceRecord> memory = Made<SmbiosMemoryDeviceRecord>(
        Record(17, device, {"DIMM A", "BANK 0", "Maker", "SN1", "AT1", "PN-77"}));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->m_wPhysicalMemoryArrayHandle, 0x1000);
    EXPECT_EQ(memory->m_wMemoryErrorInformationHandle, 0xFFFE);
    EXPECT_EQ(memory->m_wTotalWidth, 64);
    EXPECT_EQ(memory->m_wDataWidth, 64);
    // Size and speed are kept as stored, with no conversion of units.
    EXPECT_EQ(memory->m_wSize, 0x2000);
    EXPECT_EQ(memory->m_cFormFactor, 9);
    EXPECT_EQ(memory->m_cDeviceLocator, 1);
    EXPECT_EQ(memory->m_cBankLocator, 2);
    EXPECT_EQ(memory->m_cMemoryType, 0x1A);
    EXPECT_EQ(memory->m_wTypeDetail, 0x0080);
    EXPECT_EQ(memory->m_wSpeed, 0x0640);
    EXPECT_EQ(memory->m_strManufacturer, "Maker");
    EXPECT_EQ(memory->m_strSerialNumber, "SN1");
    EXPECT_EQ(memory->m_strAssetTag, "AT1");
    EXPECT_EQ(memory->m_strPartNumber, "PN-77");
}

// No object is made for an unsupported type, nor for a supported type whose entry is still empty.
// This differs from a short record, which does give an object.
TEST(SmbiosRecords, NoRecordForOtherTypesOrEmptyEntries) {
    std::unique_ptr<SmbiosEntry> bios = EntryOf(kBios);
    EXPECT_EQ(CreateSmbiosRecord(bios.get()), nullptr);
    SmbiosEntry none(1);
    EXPECT_EQ(CreateSmbiosRecord(&none), nullptr);
    // A short chassis record (8 bytes with its two zeros) gives a record
    // with nothing in it.
    const std::unique_ptr<SmbiosChassisRecord> shortChassis =
        Made<SmbiosChassisRecord>(Record(3, "\x01\x0A", {}));
    ASSERT_NE(shortChassis, nullptr);
    EXPECT_EQ(shortChassis->m_cChassisType, 0);
}

// Where both are told apart, the 64-bit code is the 32-bit code shifted left by one, as 0x0004 and
// 0x0008 for 5.1. Version 5.0 has one code for both. Server has its own codes for 6.0 but not for
// 6.1, and a domain controller on 6.0 gets the workstation code. Versions outside the table, such
// as 5.3, give 0.
TEST(SmbiosOsCode, ClassificationTable) {
    struct Case {
        DWORD major;
        DWORD minor;
        BYTE productType;
        bool wow64;
        uint16_t code;
    };
    const BYTE ws = VER_NT_WORKSTATION;
    const BYTE server = VER_NT_SERVER;
    const Case kCases[] = {
        {4, 0, ws, false, 0x0001},     {4, 10, ws, false, 0x0001},
        {4, 90, ws, false, 0x0001},    {4, 1, ws, false, 0},
        {5, 0, ws, false, 0x0002},     {5, 0, ws, true, 0x0002},
        {5, 1, ws, false, 0x0004},     {5, 1, ws, true, 0x0008},
        {5, 2, server, false, 0x0010}, {5, 2, ws, true, 0x0020},
        {5, 3, ws, false, 0},          {6, 0, ws, false, 0x0040},
        {6, 0, ws, true, 0x0080},      {6, 0, server, false, 0x0100},
        {6, 0, server, true, 0x0200},  {6, 0, VER_NT_DOMAIN_CONTROLLER, false, 0x0040},
        {6, 1, ws, false, 0x0400},     {6, 1, server, true, 0x0800},
        {6, 2, ws, false, 0x1000},     {6, 3, ws, true, 0x2000},
        {10, 0, ws, false, 0x1000},    {10, 0, ws, true, 0x2000},
        {3, 51, ws, false, 0},
    };
    for (const Case& c : kCases) {
        // The product type is a BYTE, which would print as a character without the conversion to
        // int.
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " type "
                                        << int(c.productType) << (c.wow64 ? " 64-bit" : ""));
        EXPECT_EQ(ClassifyOsVersion(c.major, c.minor, c.productType, c.wow64), c.code);
    }
}

// Adds nothing to the shared fixture beyond a suite name for the tests that choose and read a
// source.
class SmbiosSource : public FingerprintTest {};

TEST_F(SmbiosSource, OsCodeFromTheVersionAndWow64Answers) {
    struct Case {
        const char* name;
        DWORD major;
        DWORD minor;
        bool wow64;
        bool isWow64Exported;
        bool isWow64Fails;
        uint16_t code;
    };
    // In the last two cases the fake system is 64-bit but cannot say so, and the 32-bit code
    // results: 0x0004 for 5.1 instead of 0x0008, and 0x0400 for 6.1 instead of 0x0800.
    const Case kCases[] = {
        {"10.0 under WOW64", 10, 0, true, true, false, 0x2000},
        {"6.2 under WOW64", 6, 2, true, true, false, 0x2000},
        {"5.1 32-bit", 5, 1, false, true, false, 0x0004},
        {"no IsWow64Process counts as 32-bit", 5, 1, true, false, false, 0x0004},
        {"a failing IsWow64Process counts as 32-bit", 6, 1, true, true, true, 0x0400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Clears the kept code; otherwise the later cases would get the 0x2000 of the first one
        // back without a new version query.
        g_osVersionCode = 0;
        System().major = c.major;
        System().minor = c.minor;
        System().wow64 = c.wow64;
        System().isWow64Exported = c.isWow64Exported;
        System().isWow64Fails = c.isWow64Fails;
        EXPECT_EQ(GetOsVersionCode(), c.code);
        EXPECT_EQ(g_osVersionCode, c.code);
    }
}

// Zero means unknown and is not kept, so both failing calls query the version. The third call
// stores 0x1000 for 6.3, and the change to 6.1 after it has no effect: the query count stays at 3.
// The sequence needs g_osVersionCode to be 0 at the start.
TEST_F(SmbiosSource, OsCodeIsKeptOnceKnownAndNotWhileUnknown) {
    System().versionFails = true;
    EXPECT_EQ(GetOsVersionCode(), 0);
    EXPECT_EQ(GetOsVersionCode(), 0);
    EXPECT_EQ(System().versionCalls, 2);
    System().versionFails = false;
    System().major = 6;
    System().minor = 3;
    EXPECT_EQ(GetOsVersionCode(), 0x1000);
    System().minor = 1;
    EXPECT_EQ(GetOsVersionCode(), 0x1000);
    EXPECT_EQ(System().versionCalls, 3);
}

TEST_F(SmbiosSource, SourcesTriedInOrderForEachOsCode) {
    struct Case {
        const char* name;
        DWORD major;
        DWORD minor;
        bool versionFails;
        bool firmwareExported;
        bool firmwareServes;
        bool physicalAnswers;
        bool wmiAnswers;
        bool loads;
        std::vector<std::string> tried;
        int firmwareCalls;
    };
    // XP and an unreadable version start with physical memory and fall back to WMI. From 2003 on
    // the firmware table is used, and WMI replaces it only when the function is not exported. Once
    // the function exists its failure is final: the 10.0 case fails although WMI would answer.
    const Case kCases[] = {
        {"XP: physical memory answers", 5, 1, false, true, true, true, true, true, {"physical"}, 0},
        {"XP: physical memory fails, WMI answers",
         5,
         1,
         false,
         true,
         true,
         false,
         true,
         true,
         {"physical", "wmi"},
         0},
        {"XP: neither answers",
         5,
         1,
         false,
         true,
         true,
         false,
         false,
         false,
         {"physical", "wmi"},
         0},
        {"unreadable version: as the oldest",
         6,
         1,
         true,
         true,
         true,
         true,
         false,
         true,
         {"physical"},
         0},
        {"2003 without the firmware table: WMI",
         5,
         2,
         false,
         false,
         false,
         true,
         true,
         true,
         {"wmi"},
         0},
        {"2003 without the firmware table, WMI fails",
         5,
         2,
         false,
         false,
         false,
         true,
         false,
         false,
         {"wmi"},
         0},
        {"Windows 7: the firmware table", 6, 1, false, true, true, true, true, true, {}, 2},
        {"a failing firmware table is final", 10, 0, false, true, false, true, true, false, {}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        g_osVersionCode = 0;
        // A new fake clears the list of tried sources and the call count of the previous case, so
        // this has to come before the settings below.
        System() = fptest::FakeSystem();
        System().major = c.major;
        System().minor = c.minor;
        System().versionFails = c.versionFails;
        System().physicalAnswers = c.physicalAnswers;
        System().wmiAnswers = c.wmiAnswers;
        // The old sources and the firmware table hold different manufacturers, so the string read
        // at the end shows which one was parsed.
        System().oldTable = kSystem;
        if (c.firmwareServes) ServeTable(kSystem2);
        // Set after ServeTable so that the value of the case is the one that stands.
        System().firmwareExported = c.firmwareExported;
        CSmbiosInfo info;
        EXPECT_EQ(info.Load(), c.loads);
        EXPECT_EQ(System().tried, c.tried);
        // A successful firmware read takes two calls, one for the size and one for the data. A
        // size answer of zero ends it after the first.
        EXPECT_EQ(System().firmwareCalls, c.firmwareCalls);
        // Failure leaves the string empty, a load with no old source tried must come from the
        // firmware table ("Other"), and the remaining cases come from the old table ("Acme").
        const char* expected = !c.loads ? "" : c.tried.empty() ? "Other" : "Acme";
        EXPECT_EQ(info.GetSystemManufacturer(), expected);
    }
}

TEST_F(SmbiosSource, FirmwareTableParsesExactlyTheBytesReturned) {
    const std::string table = kChassis + kSystem;
    struct Case {
        const char* name;
        uint32_t lengthField;
    };
    // The head's length field never bounds the parse.
    const Case kCases[] = {{"head says less", 3}, {"head says more", 5000}, {"head agrees", 0}};
    // Length fields of 3 and 5000 both give the full two records. The field is reported in
    // m_length as found, and the size the system call returned sets the end of the parse.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        System().firmwareExported = true;
        System().raw = fptest::RawSmbios(table, c.lengthField, 3, 2);
        CSmbiosReader reader;
        reader.AddType(1);
        reader.AddType(3);
        ASSERT_TRUE(reader.Read());
        EXPECT_EQ(reader.m_callingMethod, 1);
        EXPECT_EQ(reader.m_majorVersion, 3);
        EXPECT_EQ(reader.m_minorVersion, 2);
        EXPECT_EQ(reader.m_dmiRevision, 5);
        EXPECT_EQ(reader.m_length, c.lengthField);
        EXPECT_EQ(Chain(reader, 1), std::vector<std::string>{kSystem});
        EXPECT_EQ(Chain(reader, 3), std::vector<std::string>{kChassis});
    }
    // Answered sizes shorter than the buffer cut the table there.
    System().raw = fptest::RawSmbios(table, 0);
    // 8 bytes of head, the whole chassis record and 10 bytes of the system record: the chassis is
    // kept and the cut system record is dropped, although its remaining bytes exist in the source
    // data.
    System().secondAnswer = static_cast<UINT>(8 + kChassis.size() + 10);
    CSmbiosReader cut;
    cut.AddType(1);
    cut.AddType(3);
    ASSERT_TRUE(cut.Read());
    EXPECT_TRUE(Chain(cut, 1).empty());
    EXPECT_EQ(Chain(cut, 3), std::vector<std::string>{kChassis});
}

TEST_F(SmbiosSource, FirmwareTableAnswersThatHoldNoTable) {
    struct Case {
        const char* name;
        std::string raw;
        UINT secondAnswer;
    };
    // The raw data for kSystem is 8 + 50 = 58 bytes, so an answer of 400 is a demand for a larger
    // buffer and not a count of bytes written. An answer of 5 does not even cover the 8-byte head.
    const Case kCases[] = {
        {"no size", "", 0},
        {"the table grew between the calls", fptest::RawSmbios(kSystem, 0), 400},
        {"shorter than the head", fptest::RawSmbios(kSystem, 0), 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        System().firmwareExported = true;
        System().raw = c.raw;
        System().secondAnswer = c.secondAnswer;
        // WMI is ready to answer, so the empty list of tried sources proves that a bad firmware
        // answer does not lead to a fallback.
        System().wmiAnswers = true;
        System().oldTable = kSystem;
        CSmbiosInfo info;
        EXPECT_FALSE(info.Load());
        EXPECT_TRUE(System().tried.empty());
    }
}

TEST_F(SmbiosSource, InfoStringsFromTheFirstRecords) {
    struct Case {
        const char* name;
        std::string table;
        const char* system;   // manufacturer|product|version|serial|sku
        const char* chassis;  // kind|manufacturer|version|serial|asset tag
    };
    // A missing chassis record leaves even the kind empty, but a short one gives "Desktop". Its
    // stored type 0x0A would mean "NoteBook"; the result fits the type 0 that an unfilled record
    // keeps.
    const Case kCases[] = {
        {"both records", kBios + kSystem + kChassis + kEnd, "Acme|Box|V1|S-1|SKU-9",
         "NoteBook|CaseCo|CV|CS|Tag"},
        {"two system records: the first one", kSystem2 + kSystem + kEnd, "Other|Machine|||",
         "||||"},
        {"serial number 0 and a number beyond four strings",
         SystemRecord(1, 2, 3, 0, 5, {"A", "B", "C", "D"}) +
             ChassisRecord(1, 0x03, 0, 9, 0, {"Maker"}),
         "A|B|C||", "Desktop|Maker|||"},
        {"serial number 5 of four strings", SystemRecord(1, 2, 3, 5, 0, {"A", "B", "C", "D"}),
         "A|B|C||", "||||"},
        {"a short chassis record: only its kind", kSystem + Record(3, "\x01\x0A", {}),
         "Acme|Box|V1|S-1|SKU-9", "Desktop||||"},
        {"no records of either type", kBios + kEnd, "||||", "||||"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ServeTable(c.table);
        CSmbiosInfo info;
        ASSERT_TRUE(info.Load());
        // Joining the fields with bars keeps empty ones visible, so a string that lands in the
        // wrong field changes the result.
        EXPECT_EQ(info.GetSystemManufacturer() + "|" + info.GetSystemProductName() + "|" +
                      info.GetSystemVersion() + "|" + info.GetSystemSerialNumber() + "|" +
                      info.GetSystemSkuNumber(),
                  c.system);
        EXPECT_EQ(info.GetChassisKindName() + "|" + info.GetChassisManufacturer() + "|" +
                      info.GetChassisVersion() + "|" + info.GetChassisSerialNumber() + "|" +
                      info.GetChassisAssetTag(),
                  c.chassis);
    }
}

// What CoInitializeEx says about the thread afterwards, undone at once.
HRESULT ApartmentProbe(DWORD model) {
    // S_OK means the thread had no apartment, S_FALSE that it already had this model, and
    // RPC_E_CHANGED_MODE that it has the other one. The first two count as successes and need a
    // matching CoUninitialize; the last one must not get one.
    const HRESULT hr = CoInitializeEx(NULL, model);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr;
}

TEST(SmbiosWmi, LeavesTheCallingThreadsApartmentAsItWas) {
    enum Before { kNone, kMta, kSta };
    struct Case {
        const char* name;
        Before before;
    };
    const Case kCases[] = {
        {"uninitialised thread", kNone},
        {"multithreaded apartment", kMta},
        {"single-threaded apartment", kSta},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HRESULT initialised = S_OK;
        HRESULT afterMta = E_FAIL;
        HRESULT afterSta = E_FAIL;
        HRESULT afterAll = E_FAIL;
        bool read = true;
        // COM state belongs to a thread, so each case gets a new one. The join below lets the
        // results be read without further locking.
        std::thread([&] {
            if (c.before != kNone) {
                initialised = CoInitializeEx(
                    NULL, c.before == kMta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
            }
            CSmbiosReader reader;
            std::unique_ptr<unsigned char[]> buffer;
            read = ReadWmiSmbiosTable(&reader, &buffer);
            // Whether WMI delivers a table depends on the machine, so success is not required
            // here; only a reported success must come with a buffer.
            if (read) {
                EXPECT_TRUE(buffer);
            }
            // Both probes run while the thread's own initialisation is still in force, so they
            // show the apartment as the source left it.
            afterMta = ApartmentProbe(COINIT_MULTITHREADED);
            afterSta = ApartmentProbe(COINIT_APARTMENTTHREADED);
            // Every initialisation the source made is undone: the thread's
            // own uninitialisation leaves it without COM.
            if (c.before != kNone) CoUninitialize();
            // S_OK here shows that the count is back to zero; one initialisation left over in this
            // model would give S_FALSE.
            afterAll = ApartmentProbe(COINIT_MULTITHREADED);
        }).join();
        EXPECT_EQ(initialised, S_OK);
        EXPECT_EQ(afterAll, S_OK);
        switch (c.before) {
            // The thread had no apartment before, so a first initialisation must succeed as new.
            case kNone: EXPECT_EQ(afterMta, S_OK); break;
            case kMta:
                EXPECT_EQ(afterMta, S_FALSE);
                EXPECT_EQ(afterSta, RPC_E_CHANGED_MODE);
                break;
            case kSta:
                // A single-threaded thread is left alone and the source gives up.
                EXPECT_FALSE(read);
                EXPECT_EQ(afterSta, S_FALSE);
                EXPECT_EQ(afterMta, RPC_E_CHANGED_MODE);
                break;
        }
    }
}

TEST(SmbiosSourceReal, OsCodeAndFirmwareTableOfThisSystem) {
    BOOL wow64 = FALSE;
    // Asks Windows directly, which gives the bit check below an answer that does not come from the
    // code under test.
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    const uint16_t code = GetOsVersionCode();
    // The installer runs from Windows 7 on; above 5.0 every code has one
    // bit, the 64-bit ones at the odd positions.
    ASSERT_GE(code, 0x0004);
    // Subtracting 1 flips the lowest set bit and those below it, so the result is 0 only for a
    // single bit: 0x0400 & 0x03FF is 0.
    EXPECT_EQ(code & (code - 1), 0);
    // Counts the shifts until only the top bit is left, so 0x0400 gives 10 (even, 32-bit) and
    // 0x0800 gives 11 (odd, 64-bit). A code of 0 would never end the loop; the assertion on the
    // minimum above rules it out.
    int bit = 0;
    while ((code >> bit) != 1) ++bit;
    EXPECT_EQ(bit % 2 == 1, wow64 != FALSE) << "code " << code;

    CSmbiosReader reader;
    reader.AddType(1);
    reader.AddType(3);
    ASSERT_TRUE(reader.Read());
    EXPECT_GE(reader.m_majorVersion, 2);
    // The entry exists because type 1 was added; a size other than 0 shows that a record was
    // really stored.
    EXPECT_NE(reader.FindType(1)->size, 0u);
    CSmbiosInfo info;
    EXPECT_TRUE(info.Load());
}

}  // namespace
