/*
 * Keeps a datagram in one fixed buffer: header fields are read and written at byte offsets,
 * payload is added at m_length, and m_length alone says how many bytes count. InitHeader goes
 * first, then the payload, then EnableCrc, whose checksum covers only the bytes present at that
 * moment.
 */
#include "communication/BasePackage.h"

#include <cstring>

#include "communication/PackageScramble.h"

namespace {

// Assembled byte by byte because the sequence and checksum start at odd offsets, 1 and 7; bytes 01
// 02 00 00 give 513.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

enum { kFlagsAt = 0, kSequenceAt = 1, kPartCountAt = 5, kPartIndexAt = 6, kCrcAt = 7 };

}  // namespace

volatile LONG CBasePackage::s_liveCount = 0;

CBasePackage::CBasePackage() : m_length(0) {
    // Header and command getters ignore m_length, so a fresh package must read as zeros.
    memset(m_data, 0, sizeof(m_data));
    InterlockedIncrement(&s_liveCount);
}

CBasePackage::~CBasePackage() {
    InterlockedDecrement(&s_liveCount);
}

// Sequence 27 in 10 buckets gives 7; zero buckets gives 0 instead of dividing by zero.
uint32_t CBasePackage::Hash(uint32_t buckets) const {
    return buckets != 0 ? GetSequence() % buckets : 0;
}

uint32_t CBasePackage::GetKey() const {
    return GetSequence();
}

void CBasePackage::InitHeader(uint32_t sequence, uint8_t partCount, uint8_t partIndex,
                              uint8_t flags) {
    SetSequence(sequence);
    SetPartCount(partCount);
    SetPartIndex(partIndex);
    SetFlags(flags);
    SetCrc(0);
    m_length = kHeaderSize;
}

// The old bytes stay in the buffer, so the header getters still return the previous values.
void CBasePackage::Clear() {
    m_length = 0;
}

void CBasePackage::SetLength(uint32_t length) {
    m_length = length < kCapacity ? length : static_cast<uint32_t>(kCapacity);
}

uint8_t CBasePackage::GetFlags() const {
    return m_data[kFlagsAt];
}
uint32_t CBasePackage::GetSequence() const {
    return ReadLe32(m_data + kSequenceAt);
}
uint8_t CBasePackage::GetPartCount() const {
    return m_data[kPartCountAt];
}
uint8_t CBasePackage::GetPartIndex() const {
    return m_data[kPartIndexAt];
}
uint32_t CBasePackage::GetCrc() const {
    return ReadLe32(m_data + kCrcAt);
}
void CBasePackage::SetPeer(const CCommunicationAddr& peer) {
    m_peer.Assign(peer);
}
CCommunicationAddr& CBasePackage::GetPeer() {
    return m_peer;
}
void CBasePackage::SetFlags(uint8_t flags) {
    m_data[kFlagsAt] = flags;
}
void CBasePackage::SetSequence(uint32_t sequence) {
    WriteLe32(m_data + kSequenceAt, sequence);
}
void CBasePackage::SetPartCount(uint8_t count) {
    m_data[kPartCountAt] = count;
}
void CBasePackage::SetPartIndex(uint8_t index) {
    m_data[kPartIndexAt] = index;
}
void CBasePackage::SetCrc(uint32_t crc) {
    WriteLe32(m_data + kCrcAt, crc);
}

void CBasePackage::EnableCrc(bool enable) {
    if (enable) {
        // Signed, so a package shorter than the header gives a negative count rather than a huge
        // one; 30 bytes give 19.
        const int32_t payload = static_cast<int32_t>(m_length) - kHeaderSize;
        SetCrc(CalcPackageCrc(m_data + kHeaderSize, payload));
        // The other flag bits survive: 0x01 becomes 0x05.
        SetFlags(GetFlags() | kFlagScramble);
    } else {
        SetCrc(0);
        SetFlags(GetFlags() & ~kFlagScramble);
    }
}

void CBasePackage::Reserve(uint32_t count, bool zero) {
    if (zero) memset(m_data, 0, count < kCapacity ? count : static_cast<uint32_t>(kCapacity));
    // Comparing with the room left avoids the overflow that m_length + count could have; at length
    // 1490, reserving 20 adds 10.
    const uint32_t room = kCapacity - m_length;
    m_length += count < room ? count : room;
}

// Adds 11 to the length instead of setting it, so the package should be empty beforehand.
void CBasePackage::ReserveHeader(bool zero) {
    if (zero) memset(m_data, 0, kHeaderSize);
    Reserve(kHeaderSize, false);
}

uint32_t CBasePackage::Append(const void* source, uint32_t count) {
    const uint32_t room = kCapacity - m_length;
    const uint32_t copied = count < room ? count : room;
    if (copied != 0) {
        memcpy(m_data + m_length, source, copied);
        m_length += copied;
    }
    return copied;
}

// Bounded by capacity, not m_length, so bytes can be written here first and counted with SetLength
// afterwards.
uint8_t* CBasePackage::GetBuffer(uint32_t offset) {
    return offset < kCapacity ? m_data + offset : NULL;
}

uint32_t CBasePackage::GetRoom(uint32_t offset) const {
    return offset < kCapacity ? kCapacity - offset : 0;
}

// Negative when the offset lies past the end: length 5, offset 11 gives -6.
int32_t CBasePackage::GetDataLength(uint32_t offset) const {
    return static_cast<int32_t>(m_length) - static_cast<int32_t>(offset);
}

uint32_t CBasePackage::GetCapacity() const {
    return kCapacity;
}

// Parts of one message match too; CUdpCommandAction::OnReply compares the peers separately.
bool CBasePackage::IsSameSequence(const CBasePackage& other) const {
    return GetSequence() == other.GetSequence();
}

uint8_t CBasePackage::GetCommand() const {
    return m_data[kHeaderSize];
}
uint8_t CBasePackage::GetPayloadByte1() const {
    return m_data[kHeaderSize + 1];
}
