#pragma once

#include <cstdint>

// The datagram checksum: CRC-32 over the reflected polynomial 0xEDB88320,
// started at 0xFF and not inverted at the end; the servers compute the same.
// 0xFF for a length of 0 or less.
uint32_t CalcPackageCrc(const void* bytes, int32_t length);

// XORs bytes[i] with the scramble table's byte i mod 1024; the same call
// undoes it. A length of 0 or less changes nothing.
void XorPayload(void* bytes, int32_t length);

enum { kScrambleTableSize = 1024 };
// Built from scramble_table.hex, which the test servers read too.
extern const unsigned char g_scrambleTable[kScrambleTableSize];
