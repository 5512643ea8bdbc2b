/*
 * Pins down the package format and the package pool without sending a datagram. The tests go from
 * checksum and scrambling to the header, the size limits and finally the reuse of packages. Most
 * work on local packages, but the pool is shared by the whole process, so its test empties it
 * first and compares counters as differences.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm_test_util.h"
#include "communication/BasePackage.h"
#include "communication/PackagePool.h"
#include "communication/PackageScramble.h"

namespace {

TEST(PackageCrc, KnownVectors) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t crc;
    };
    const Case kCases[] = {
        {"empty", std::string(), 0x000000FFu},
        {"one zero byte", std::string(1, '\0'), 0x2D02EF8Du},
        {"abc", "abc", 0x74FDAC3Du},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CalcPackageCrc(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.crc);
    }
    // A negative length counts as empty and gives the same value as the first case.
    EXPECT_EQ(CalcPackageCrc("abc", -5), 0x000000FFu);
}

TEST(PackageScramble, RoundTripAndKeyWrapsAt1024) {
    // Long enough to pass the end of the 1024-byte key twice, at 1024 and at 2048.
    std::vector<unsigned char> plain(2100);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> bytes = plain;
    XorPayload(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_NE(bytes, plain);
    for (size_t i : {0u, 1u, 1023u, 1024u, 1025u, 2048u}) {
        SCOPED_TRACE(i);
        // Plain and scrambled byte XORed together leave the key byte: index 1025 must show table
        // entry 1, and index 2048 entry 0.
        EXPECT_EQ(bytes[i] ^ plain[i], g_scrambleTable[i % 1024]);
    }
    // The same call undoes itself, as a second XOR with the same key restores each byte.
    XorPayload(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(bytes, plain);
    XorPayload(bytes.data(), 0);
    XorPayload(bytes.data(), -1);
    EXPECT_EQ(bytes, plain);
}

TEST(PackageScramble, BuiltFromTheTableFileTheServersRead) {
    std::string error;
    const std::vector<unsigned char> file = commtest::ReadTableFile(&error);
    // Has to stop the test on a wrong size, since the comparison below reads 1024 bytes from the
    // file's data.
    ASSERT_EQ(file.size(), 1024u) << error;
    EXPECT_EQ(memcmp(file.data(), g_scrambleTable, 1024), 0);
}

TEST(BasePackage, HeaderIsLittleEndianInPlace) {
    CBasePackage package;
    EXPECT_EQ(package.GetDataLength(0), 0);
    package.InitHeader(0x11223344u, 3, 2, 0x04);
    // Flags, four sequence bytes from the lowest up, part count, part index, then four checksum
    // bytes, still zero.
    const unsigned char expected[11] = {0x04, 0x44, 0x33, 0x22, 0x11, 3, 2, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(package.GetBuffer(0), expected, 11), 0);
    EXPECT_EQ(package.GetDataLength(0), 11);
    EXPECT_EQ(package.GetSequence(), 0x11223344u);
    EXPECT_EQ(package.GetKey(), 0x11223344u);
    EXPECT_EQ(package.Hash(10), 0x11223344u % 10);
    // Zero buckets give bucket 0 instead of a division by zero.
    EXPECT_EQ(package.Hash(0), 0u);
    package.SetCrc(0xA1B2C3D4u);
    EXPECT_EQ(package.GetBuffer(7)[0], 0xD4);
    EXPECT_EQ(package.GetBuffer(10)[0], 0xA1);
    EXPECT_EQ(package.GetCrc(), 0xA1B2C3D4u);
    package.SetPartCount(9);
    package.SetPartIndex(8);
    package.SetFlags(0x01);
    EXPECT_EQ(package.GetPartCount(), 9);
    EXPECT_EQ(package.GetPartIndex(), 8);
    EXPECT_EQ(package.GetFlags(), 0x01);

    CBasePackage other;
    other.InitHeader(0x11223344u, 1, 0, 0);
    // Part count, part index and flags differ between the two packages by now; only the sequence
    // is compared.
    EXPECT_TRUE(package.IsSameSequence(other));
    other.SetSequence(5);
    EXPECT_FALSE(package.IsSameSequence(other));
}

TEST(BasePackage, BuildingARequestAndItsLimits) {
    CBasePackage package;
    package.InitHeader(7, 1, 0, 0);
    // The capacity of 1500 less the 11 header bytes.
    ASSERT_EQ(package.GetRoom(11), 1489u);
    // Three leading bytes and seven letters. Writing into the buffer does not move the length; the
    // Reserve after it counts the 10 bytes in, giving 11 + 10 = 21.
    memcpy(package.GetBuffer(11), "\x02\x00\x44payload", 10);
    package.Reserve(10, false);
    EXPECT_EQ(package.GetDataLength(0), 21);
    EXPECT_EQ(package.GetDataLength(11), 10);
    // The command is the first payload byte, at offset 11, and payload byte 1 is the one after it.
    EXPECT_EQ(package.GetCommand(), 0x02);
    EXPECT_EQ(package.GetPayloadByte1(), 0x00);

    // InitHeader discards the payload.
    package.InitHeader(8, 1, 0, 0);
    EXPECT_EQ(package.GetDataLength(0), 11);

    const std::string big(2000, 'x');
    // Append takes what fits and returns how much that was: 1489 of the 2000 bytes, then 0 once
    // the package is full.
    EXPECT_EQ(package.Append(big.data(), 2000), 1489u);
    EXPECT_EQ(package.GetDataLength(0), 1500);
    EXPECT_EQ(package.Append(big.data(), 10), 0u);
    EXPECT_NE(package.GetBuffer(1499), nullptr);
    EXPECT_EQ(package.GetBuffer(1500), nullptr);
    EXPECT_EQ(package.GetRoom(1500), 0u);
    EXPECT_EQ(package.GetCapacity(), 1500u);

    // Asked past the capacity, the length stops at it.
    package.SetLength(4000);
    EXPECT_EQ(package.GetDataLength(0), 1500);
    package.Clear();
    package.Reserve(3000, true);
    EXPECT_EQ(package.GetDataLength(0), 1500);
    // The long append had put an 'x' in this last byte.
    EXPECT_EQ(package.GetBuffer(0)[1499], 0);
    package.Clear();
    package.ReserveHeader(true);
    EXPECT_EQ(package.GetDataLength(0), 11);
    EXPECT_EQ(package.GetSequence(), 0u);
}

TEST(BasePackage, EnableCrcCoversThePayload) {
    CBasePackage package;
    package.InitHeader(1, 1, 0, 0);
    package.Append("abc", 3);
    package.EnableCrc(true);
    // The value equals that of "abc" alone in the known vectors, so the header is not part of the
    // checksum.
    EXPECT_EQ(package.GetCrc(), 0x74FDAC3Du);
    EXPECT_EQ(package.GetFlags(), CBasePackage::kFlagScramble);
    package.EnableCrc(false);
    EXPECT_EQ(package.GetCrc(), 0u);
    EXPECT_EQ(package.GetFlags(), 0);
    // Without a payload the checksum is that of nothing.
    package.InitHeader(1, 1, 0, 0x01);
    package.EnableCrc(true);
    EXPECT_EQ(package.GetCrc(), 0xFFu);
    // The scramble flag, 0x04, is added to the 0x01 already set, which survives.
    EXPECT_EQ(package.GetFlags(), 0x05);
}

TEST(PackagePool, KeepsFiftyFirstInFirstOut) {
    PackagePoolCreate();
    // With nothing kept, the 51 allocations below must all come from the heap.
    PackagePoolClear();
    PackagePoolStats before = {};
    ASSERT_TRUE(PackagePoolGetStats(&before));
    EXPECT_EQ(before.kept, 0);

    std::vector<CBasePackage*> packages;
    // All 51 are held together before the first is freed; otherwise later allocations would reuse
    // earlier packages. Their sequences run from 1000 to 1050.
    for (int i = 0; i < 51; ++i) packages.push_back(PackagePoolAlloc(1000 + i, 1, 0, 0));
    for (CBasePackage* package : packages) package->Append("zz", 2);
    for (CBasePackage* package : packages) PackagePoolFree(package);

    PackagePoolStats after = {};
    PackagePoolGetStats(&after);
    EXPECT_EQ(after.kept, 50);
    EXPECT_EQ(after.heapAllocated - before.heapAllocated, 51);
    EXPECT_EQ(after.deleted - before.deleted, 1);  // the 51st

    // The first one kept comes out first, emptied, keeping its old bytes.
    CBasePackage* raw = PackagePoolAllocRaw();
    EXPECT_EQ(raw, packages[0]);
    // Only the length is reset. The old sequence and payload can still be read, so a caller of the
    // raw form must write its own header.
    EXPECT_EQ(raw->GetDataLength(0), 0);
    EXPECT_EQ(raw->GetSequence(), 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->GetBuffer(11)), 2), "zz");
    // This form writes a new header over the old one, hence a length of 11 at once.
    CBasePackage* next = PackagePoolAlloc(99, 2, 1, 4);
    EXPECT_EQ(next, packages[1]);
    EXPECT_EQ(next->GetDataLength(0), 11);
    EXPECT_EQ(next->GetSequence(), 99u);
    EXPECT_EQ(next->GetPartCount(), 2);
    // The pool held 48 after the two allocations, so both fit and it is back at 50. Freeing NULL
    // does nothing.
    PackagePoolFree(raw);
    PackagePoolFree(next);
    PackagePoolFree(NULL);

    // Read while the pool is full, so the drop of 50 shows that clearing deletes the kept
    // packages.
    const LONG live = CBasePackage::GetLiveCount();
    PackagePoolClear();
    PackagePoolGetStats(&after);
    EXPECT_EQ(after.kept, 0);
    EXPECT_EQ(CBasePackage::GetLiveCount(), live - 50);
}

}  // namespace
