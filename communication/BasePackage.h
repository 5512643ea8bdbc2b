#pragma once

#include <windows.h>

#include <cstdint>

#include "communication/CommunicationAddr.h"

// What a hash table keyed by K can hold: its bucket and its key.
template <class K>
class base_hash_value {
public:
    virtual K Hash(K buckets) const = 0;
    virtual K GetKey() const = 0;

protected:
    ~base_hash_value() {}
};

// One UDP datagram of at most 1500 bytes with its peer's address. The first
// 11 bytes are the header, read and written in place, little-endian:
//   0 flags, 1-4 sequence, 5 part count, 6 part index, 7-10 checksum.
// A package has one owner at a time and goes back to the package pool.
class CBasePackage : public base_hash_value<uint32_t> {
public:
    enum {
        kCapacity = 1500,
        kHeaderSize = 11,
        kMaxPayload = kCapacity - kHeaderSize,
        // The payload is scrambled on the wire and the checksum is meaningful.
        kFlagScramble = 0x04,
    };

    CBasePackage();

    uint32_t Hash(uint32_t buckets) const override;
    uint32_t GetKey() const override;
    virtual ~CBasePackage();
    // Discards any payload: length 11.
    virtual void InitHeader(uint32_t sequence, uint8_t partCount, uint8_t partIndex, uint8_t flags);
    virtual void Clear();
    // Lengths past the capacity are cut to it.
    virtual void SetLength(uint32_t length);
    virtual uint8_t GetFlags() const;
    virtual uint32_t GetSequence() const;
    virtual uint8_t GetPartCount() const;
    virtual uint8_t GetPartIndex() const;
    virtual uint32_t GetCrc() const;
    virtual void SetPeer(const CCommunicationAddr& peer);
    virtual CCommunicationAddr& GetPeer();
    virtual void SetFlags(uint8_t flags);
    virtual void SetSequence(uint32_t sequence);
    virtual void SetPartCount(uint8_t count);
    virtual void SetPartIndex(uint8_t index);
    virtual void SetCrc(uint32_t crc);
    // Call once the payload is complete.
    virtual void EnableCrc(bool enable);
    // Zeroes from offset 0 when asked; the length never passes the capacity.
    virtual void Reserve(uint32_t count, bool zero);
    virtual void ReserveHeader(bool zero);
    // Copies what fits and returns the count copied.
    virtual uint32_t Append(const void* source, uint32_t count);
    // NULL for offsets of 1500 and more.
    virtual uint8_t* GetBuffer(uint32_t offset);
    virtual uint32_t GetRoom(uint32_t offset) const;
    virtual int32_t GetDataLength(uint32_t offset) const;
    virtual uint32_t GetCapacity() const;
    virtual bool IsSameSequence(const CBasePackage& other) const;
    // The payload's first two bytes, read as they stand whatever the length.
    virtual uint8_t GetCommand() const;
    virtual uint8_t GetPayloadByte1() const;

    // Packages alive in the process, wherever they are held.
    static LONG GetLiveCount() { return s_liveCount; }

private:
    CBasePackage(const CBasePackage&) = delete;
    CBasePackage& operator=(const CBasePackage&) = delete;

    uint8_t m_data[kCapacity];
    uint32_t m_length;
    CCommunicationAddr m_peer;

    static volatile LONG s_liveCount;
};
