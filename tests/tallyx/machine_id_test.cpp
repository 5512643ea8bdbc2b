/*
 * Pins down the bytes from which the machine id is made and the digest taken over them. The first
 * group checks how one network address is chosen, from the NDIS devices or from the adapter list.
 * The second scripts CPUID and SMBIOS too and compares the whole input: address, processor
 * registers, then text, with zeros up to the end of the buffer. Those tests run against the fakes
 * that the fixture installs, while the last one asks the real machine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fingerprint_fakes.h"
#include "qrx_base_common/md5.h"
#include "tallyx/MachineId.h"

using fptest::ChassisRecord;
using fptest::FakeAdapter;
using fptest::FakeDevice;
using fptest::FingerprintTest;
using fptest::Hex;
using fptest::SystemRecord;

namespace {

std::string Mac(const unsigned char* bytes) {
    return Hex(bytes, 6);
}

// The lengths are given because the addresses contain zero bytes; built from a plain C string,
// this one would be empty.
const std::string kMacA("\x00\x1A\x2B\x00\x00\x01", 6);
const std::string kMacB("\x00\x0C\x29\x00\x00\x02", 6);
const std::string kMacC("\x52\x54\x00\x12\x34\x56", 6);
const std::string kMacD("\x00\x15\x5D\x01\x02\x03", 6);
// Lower than the other addresses. It is given to devices that must be passed over, so counting one
// of them by mistake would make it the best address and fail the case.
const std::string kMacLow("\x00\x00\x00\x00\x00\x01", 6);

const wchar_t kPciA[] = L"PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&267A616A&0&18";
const wchar_t kPciB[] = L"PCI\\VEN_10EC&DEV_8168&SUBSYS_86771043&REV_09\\4&1B3E1C4A&0&00E5";

class MachineIdAdapters : public FingerprintTest {};

TEST_F(MachineIdAdapters, SelectionOfThePermanentAddress) {
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        int count;
        std::string best;
        size_t opened;  // devices whose NDIS path was tried
    };
    const std::string none(6, '\0');
    // The lowest address wins whatever the order: 00 0C 29 beats 00 1A 2B because the second byte
    // is smaller. A device that fails to open or answer is skipped but still adds to opened, hence
    // 3 tried and 1 counted. An id that cannot be read stops the walk, so the lower kMacB after it
    // is not reached. "PCI\" is 4 characters, so 123 more plus the closing zero fill the
    // 128-character buffer, and 124 are one too many.
    const Case kCases[] = {
        {"two PCI adapters: the lower address", {{kPciA, kMacA}, {kPciB, kMacB}}, 2, kMacB, 2},
        {"the lower address first", {{kPciB, kMacB}, {kPciA, kMacA}}, 2, kMacB, 2},
        {"lower-case pci and the virtual adapter enumerator count, USB and ROOT do not",
         {{L"USB\\VID_0B95&PID_1790\\0000001", kMacLow},
          {L"pci\\ven_1af4&dev_1000&subsys_00011af4&rev_00\\3&13c0b0c5&0&18", kMacC},
          {L"ROOT\\NET\\0000", kMacLow},
          {L"{1a3e09be-1e45-494b-9174-d7385b45bbf5}\\vmbus\\{0f1e2d3c}", kMacD}},
         2,
         kMacD,
         2},
        {"adapters that do not open or do not answer are skipped",
         {{kPciA, kMacLow, false}, {kPciB, kMacLow, true, false}, {L"PCI\\VEN_1\\5", kMacC}},
         1,
         kMacC,
         3},
        {"a short answer leaves the rest zero",
         {{kPciA, std::string("\xAA\xBB\xCC\xDD", 4)}},
         1,
         std::string("\xAA\xBB\xCC\xDD\x00\x00", 6),
         1},
        {"eight bytes answered: six kept", {{kPciA, kMacC + "\x77\x88"}}, 1, kMacC, 1},
        {"an instance id that cannot be read ends the list",
         {{kPciA, kMacA}, {L"PCI\\VEN_2\\6", kMacLow, true, true, true}, {kPciB, kMacB}},
         1,
         kMacA,
         1},
        {"an id as long as the buffer holds",
         {{L"PCI\\" + std::wstring(123, L'7'), kMacC}},
         1,
         kMacC,
         1},
        {"an id too long for the buffer ends the list",
         {{L"PCI\\" + std::wstring(124, L'7'), kMacC}, {kPciA, kMacA}},
         0,
         none,
         0},
        {"no devices", {}, 0, none, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case makes the recorded paths and counters below belong to this
        // case alone.
        Machine() = fptest::FakeMachine();
        Machine().devices = c.devices;
        // A non-zero fill shows that the function itself clears the address, which the cases
        // without a usable adapter expect to be all zeros.
        memset(g_physicalAdapterMac, 0xEE, sizeof(g_physicalAdapterMac));
        EXPECT_EQ(GetPhysicalAdapterMac(), c.count);
        EXPECT_EQ(Mac(g_physicalAdapterMac),
                  Hex(reinterpret_cast<const unsigned char*>(c.best.data()), 6));
        EXPECT_EQ(Machine().openedPaths.size(), c.opened);
        // The list has to be destroyed once in every case, also when an unreadable id ends the
        // walk early.
        EXPECT_EQ(Machine().destroyedLists, 1);
        EXPECT_EQ(Machine().openHandles, 0);
    }
}

TEST_F(MachineIdAdapters, NoDeviceListGivesMinusOne) {
    Machine().classDevsFail = true;
    memset(g_physicalAdapterMac, 0xEE, sizeof(g_physicalAdapterMac));
    // -1 tells a missing device list apart from 0, a list without usable adapters. The address is
    // cleared all the same, and there is no list to destroy.
    EXPECT_EQ(GetPhysicalAdapterMac(), -1);
    EXPECT_EQ(Mac(g_physicalAdapterMac), "000000000000");
    EXPECT_EQ(Machine().destroyedLists, 0);
}

TEST_F(MachineIdAdapters, DevicePathJoinsTheInstanceIdWithHashes) {
    Machine().devices = {{kPciA, kMacA}};
    EXPECT_NE(QueryAdapterMac(kPciA), 0);
    ASSERT_EQ(Machine().openedPaths.size(), 1u);
    EXPECT_EQ(Machine().openedPaths[0],
              L"\\\\.\\PCI#VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02#3&267A616A&0&18"
              L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}");
    EXPECT_EQ(Mac(g_lastAdapterMac), "001a2b000001");

    // A failed query clears what the last one read.
    Machine().devices[0].answers = false;
    EXPECT_EQ(QueryAdapterMac(kPciA), 0);
    EXPECT_EQ(Mac(g_lastAdapterMac), "000000000000");
    // No device has this path, so the query fails at opening rather than at the answer.
    EXPECT_EQ(QueryAdapterMac(L"PCI\\NOT\\THERE"), 0);
}

TEST_F(MachineIdAdapters, FirstAdapterAddressOfTheAdapterList) {
    struct Case {
        const char* name;
        std::vector<FakeAdapter> adapters;
        ULONG firstAnswer;
        ULONG secondAnswer;
        std::string written;
    };
    // A length of 0 passes on to the next adapter, but 1024 stops the walk, so the good address
    // behind it is not used. A length of 20 yields the eight bytes that the record can hold. Empty
    // text stands for a result of 0 with nothing written.
    const Case kCases[] = {
        {"the first adapter with an address",
         {{0, ""}, {6, kMacB}, {6, kMacA}},
         ERROR_BUFFER_OVERFLOW,
         ERROR_SUCCESS,
         kMacB},
        {"an address length of 1024 ends the walk",
         {{1024, kMacA}, {6, kMacB}},
         ERROR_BUFFER_OVERFLOW,
         ERROR_SUCCESS,
         ""},
        // The record holds eight address bytes; a larger length is not
        // followed past them.
        {"a length beyond the record's eight bytes",
         {{20, kMacA + "\x07\x08"}},
         ERROR_BUFFER_OVERFLOW,
         ERROR_SUCCESS,
         kMacA + "\x07\x08"},
        {"no adapter has an address", {{0, ""}}, ERROR_BUFFER_OVERFLOW, ERROR_SUCCESS, ""},
        {"no adapters", {}, ERROR_BUFFER_OVERFLOW, ERROR_SUCCESS, ""},
        {"the size query fails", {{6, kMacA}}, ERROR_NOT_SUPPORTED, ERROR_SUCCESS, ""},
        {"the list query fails", {{6, kMacA}}, ERROR_BUFFER_OVERFLOW, ERROR_BUFFER_OVERFLOW, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Machine().adapters = c.adapters;
        Machine().adaptersFirstAnswer = c.firstAnswer;
        Machine().adaptersSecondAnswer = c.secondAnswer;
        // Twice the longest address a record holds, so the byte after the address can be checked
        // in every case.
        unsigned char destination[16];
        memset(destination, 0xEE, sizeof(destination));
        const unsigned length = GetFirstAdapterAddress(destination);
        // Has to stop the case on a mismatch, since length is used below to read from destination.
        ASSERT_EQ(length, c.written.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), length), c.written);
        // The byte right after the address must keep its fill; with length 0 that is the first
        // byte, so nothing at all was written there.
        EXPECT_EQ(destination[length], 0xEE);
    }
}

// Puts each value lowest byte first, the way registers lie in memory on x86: 0x000306A9 becomes A9
// 06 03 00.
std::string Le32s(const std::vector<unsigned>& values) {
    std::string out;
    for (unsigned v : values) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

class MachineIdInput : public FingerprintTest {
protected:
    void SetUp() override {
        // Must come first: the base SetUp resets the machine and would wipe the CPUID values set
        // below.
        FingerprintTest::SetUp();
        // Each row is EAX, EBX, ECX, EDX. Leaf 2 has a value that would stand out in the input if
        // it were read. The expected bytes are 16 for leaf 0, 12 for leaf 1 and 16 for leaf 3, 44
        // in all.
        const unsigned leaves[4][4] = {{0x0000000D, 0x756E6547, 0x6C65746E, 0x49656E69},
                                       {0x000306A9, 0x01100800, 0x7FBAE3FF, 0xBFEBFBFF},
                                       {0xDEAD0002, 0xDEAD0002, 0xDEAD0002, 0xDEAD0002},
                                       {0x00000003, 0x00000004, 0x00000005, 0x00000006}};
        memcpy(Machine().cpuid, leaves, sizeof(leaves));
        // Leaves 0, 3 whole; leaf 1 without EBX.
        m_processor = Le32s({0x0000000D, 0x756E6547, 0x6C65746E, 0x49656E69}) +
                      Le32s({0x000306A9, 0x7FBAE3FF, 0xBFEBFBFF}) +
                      Le32s({0x00000003, 0x00000004, 0x00000005, 0x00000006});
    }

    // Builds the input and the id from the fakes and compares both with
    // the expected input.
    void Check(const std::string& expected) {
        ASSERT_LE(expected.size(), kMachineIdInputSize);
        // A test may call Check several times, and the comparison below is for the leaves of one
        // build. It is made before ComputeMachineId runs, so leaves read by that call do not
        // count.
        Machine().cpuidLeaves.clear();
        unsigned char input[kMachineIdInputSize];
        // The fill proves that the unused tail is set to zero by the build and was not zero by
        // chance.
        memset(input, 0xEE, sizeof(input));
        const size_t length = BuildMachineIdInput(input);
        EXPECT_EQ(Hex(input, length),
                  Hex(reinterpret_cast<const unsigned char*>(expected.data()), expected.size()));
        for (size_t i = length; i < kMachineIdInputSize; ++i) {
            ASSERT_EQ(input[i], 0) << "byte " << i << " after the input";
        }
        EXPECT_EQ(Machine().cpuidLeaves, (std::vector<unsigned>{0, 1, 3}));

        unsigned char id[16];
        EXPECT_EQ(ComputeMachineId(id), 16);
        // The digest covers only the used bytes; the zero tail is not part of it.
        CMD5 md5(expected.data(), expected.size());
        EXPECT_EQ(Hex(id, 16), Hex(md5.GetDigest(), 16));
    }

    std::string m_processor;
};

// String numbers follow the record's field order, so version is string 3 and serial string 4,
// while the text puts the version last.
const std::string kSystem = SystemRecord(1, 2, 3, 4, 5, {"Acme", "Box", "V1", "S-1", "SKU-9"});
// Kind 0x0A has no string of its own; it appears in the text as the word NoteBook.
const std::string kChassis = ChassisRecord(1, 0x0A, 2, 3, 4, {"CaseCo", "CV", "CS", "Tag"});
// Asset tag, chassis manufacturer, serial, kind and version, then the
// system's manufacturer, product, serial, SKU and version.
const std::string kText =
    "Tag"
    "CaseCo"
    "CS"
    "NoteBook"
    "CV"
    "Acme"
    "Box"
    "S-1"
    "SKU-9"
    "V1";

// Both sources have an address here; the one from NDIS is used and kMacC must not appear.
TEST_F(MachineIdInput, NdisAddressThenProcessorThenText) {
    Machine().devices = {{kPciA, kMacA}, {kPciB, kMacB}};
    Machine().adapters = {{6, kMacC}};
    ServeTable(kChassis + kSystem);
    Check(kMacB + m_processor + kText);
    EXPECT_EQ(kMacB.size() + m_processor.size(), 50u);
}

TEST_F(MachineIdInput, AdapterListWhenNdisFindsNone) {
    // A USB device does not count, so NDIS yields no adapter and its address must not appear
    // either.
    Machine().devices = {{L"USB\\VID_0B95&PID_1790\\1", kMacA}};
    Machine().adapters = {{0, ""}, {6, kMacC}};
    ServeTable(kChassis + kSystem);
    Check(kMacC + m_processor + kText);
}

TEST_F(MachineIdInput, NoAdapterStartsTheTextAtByte44) {
    Machine().classDevsFail = true;
    ServeTable(kChassis + kSystem);
    ASSERT_EQ(m_processor.size(), 44u);
    Check(m_processor + kText);
}

// The fixture starts with no SMBIOS source answering, and without ServeTable it stays so: 6
// address bytes and 44 processor bytes remain.
TEST_F(MachineIdInput, UnreadableSmbiosLeavesFiftyBytes) {
    Machine().devices = {{kPciA, kMacA}};
    Check(kMacA + m_processor);
}

TEST_F(MachineIdInput, SystemRecordWithoutSkuAndNoChassis) {
    Machine().adapters = {{6, kMacC}};
    // A string number of 0 adds nothing to the text, not even a separator. Only the first system
    // record counts, so "Second" must not show up.
    ServeTable(SystemRecord(1, 2, 0, 3, 0, {"Acme", "Box", "S-1"}) +
               SystemRecord(1, 0, 0, 0, 0, {"Second"}));
    Check(kMacC + m_processor + "AcmeBoxS-1");
    ServeTable(SystemRecord(1, 2, 4, 3, 0, {"Acme", "Box", "S-1", "V1"}));
    Check(kMacC + m_processor + "AcmeBoxS-1V1");
}

TEST_F(MachineIdInput, TextIsCutAtTheEndOfTheRoom) {
    const std::string a(250, 'a'), b(250, 'b'), c(250, 'c'), d(250, 'd'), e(250, 'e');
    ServeTable(SystemRecord(1, 2, 3, 4, 5, {a, b, c, d, e}));
    // Five different letters show which string the cut falls in and that the order is kept; c was
    // passed as the version and therefore comes last.
    const std::string text = a + b + d + e + c;  // manufacturer, product, serial, SKU, version
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        std::string address;
    };
    const Case kCases[] = {{"after a six-byte address", {{kPciA, kMacA}}, kMacA},
                           {"without an adapter", {}, ""}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Machine().devices = k.devices;
        // Without an address the head is 44 bytes instead of 50, so six more bytes of text fit
        // before the cut.
        const std::string head = k.address + m_processor;
        Check(head + text.substr(0, kMachineIdInputSize - head.size()));
    }
    // Text that exactly fills the room is taken whole.
    const std::string fill(kMachineIdInputSize - 50, 'f');
    ServeTable(SystemRecord(1, 0, 0, 0, 0, {fill}));
    Machine().devices = {{kPciA, kMacA}};
    Check(kMacA + m_processor + fill);
}

// Uses plain TEST instead of the fixture, so the real system sources stay in place.
TEST(MachineIdReal, SameIdTwiceOnThisMachine) {
    unsigned char first[16];
    unsigned char second[16];
    ASSERT_EQ(ComputeMachineId(first), 16);
    ASSERT_EQ(ComputeMachineId(second), 16);
    EXPECT_EQ(Hex(first, 16), Hex(second, 16));

    unsigned char input[kMachineIdInputSize];
    const size_t length = BuildMachineIdInput(input);
    // The processor part alone gives 44 bytes; address and text depend on the machine, so nothing
    // more can be demanded.
    ASSERT_GE(length, 44u);
    CMD5 md5(input, length);
    EXPECT_EQ(Hex(md5.GetDigest(), 16), Hex(first, 16));

    const int ndis = GetPhysicalAdapterMac();
    // Eight bytes are enough, as an adapter record holds no longer address.
    unsigned char address[8];
    const unsigned listed = GetFirstAdapterAddress(address);
    // Printed for information only: the counts differ between machines, so no expectation is tied
    // to them.
    printf("adapters: NDIS %d, adapter list %u bytes; digest input %u bytes: %s\nid %s\n", ndis,
           listed, static_cast<unsigned>(length), Hex(input, length).c_str(),
           Hex(first, 16).c_str());
}

}  // namespace
