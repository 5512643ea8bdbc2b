/*
 * Computes payload checksums from a table built at compile time, and masks payloads with a
 * repeating XOR table.
 */
#include "communication/PackageScramble.h"

namespace {

struct CrcTable {
    uint32_t entries[256];
};

constexpr CrcTable MakeCrcTable() {
    CrcTable table = {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Entry 128 is shifted right seven times to 1, and the eighth step then gives 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entries[i] = c;
    }
    return table;
}

constexpr CrcTable kCrcTable = MakeCrcTable();

}  // namespace

uint32_t CalcPackageCrc(const void* bytes, int32_t length) {
    uint32_t crc = 0x000000FFu;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    // A single byte 0xFF picks entry 0 and gives a checksum of 0.
    for (int32_t i = 0; i < length; ++i) crc = kCrcTable.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void XorPayload(void* bytes, int32_t length) {
    unsigned char* p = static_cast<unsigned char*>(bytes);
    for (int32_t i = 0; i < length; ++i) p[i] ^= g_scrambleTable[i % kScrambleTableSize];
}
