#pragma once

#include <cstddef>

// The MD5 message digest of RFC 1321. The digest can be read at any point;
// more bytes may follow and the next digest covers everything hashed so far.
class CMD5 {
public:
    CMD5(const void* data, size_t length);

    void Update(const void* data, size_t length);
    // 16 bytes, valid while the object lives.
    const unsigned char* GetDigest();

private:
    void Transform(const unsigned char block[64]);
    void Finalise();

    unsigned int m_state[4];
    unsigned int m_count[2];
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    bool m_finalised;
};
