/*
 * Computes an MD5 digest over data that may arrive in pieces. Update collects bytes in m_buffer
 * and hands each full 64-byte block to Transform, which mixes it into m_state. GetDigest runs
 * Finalise only when bytes were added since the last digest; Finalise sends the padding and length
 * through Update as well, then puts the running state back. m_count holds the total in bits, low
 * word first, and also tells how full m_buffer is.
 */
#include "md5.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; kShift stays
// within 4 to 23.
inline unsigned int Rotate(unsigned int x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Builds little-endian words byte by byte, so the result does not depend on the host's byte order
// or on alignment. length must be a multiple of 4.
void Decode(unsigned int* out, const unsigned char* in, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        out[i] = static_cast<unsigned int>(in[j]) | (static_cast<unsigned int>(in[j + 1]) << 8) |
                 (static_cast<unsigned int>(in[j + 2]) << 16) |
                 (static_cast<unsigned int>(in[j + 3]) << 24);
    }
}

void Encode(unsigned char* out, const unsigned int* in, size_t length) {
    for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
        out[j] = static_cast<unsigned char>(in[i]);
        out[j + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[j + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[j + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

// Per-step sine constants and shift amounts of RFC 1321, section 3.4.
const unsigned int kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

CMD5::CMD5(const void* data, size_t length) : m_finalised(false) {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
    memset(m_buffer, 0, sizeof(m_buffer));
    memset(m_digest, 0, sizeof(m_digest));
    Update(data, length);
}

void CMD5::Update(const void* data, size_t length) {
    m_finalised = false;
    const unsigned char* input = static_cast<const unsigned char*>(data);
    // Bits to bytes, modulo the block size: after 70 bytes the count is 560, and 70 & 63 leaves 6
    // bytes waiting in m_buffer.
    size_t index = (m_count[0] >> 3) & 0x3F;
    const unsigned int bits = static_cast<unsigned int>(length) << 3;
    // A sum smaller than what was added has wrapped, so one is carried into the high word. The
    // next line adds the length bits that the shift by 3 pushed out.
    if ((m_count[0] += bits) < bits) ++m_count[1];
    m_count[1] += static_cast<unsigned int>(length >> 29);

    const size_t room = 64 - index;
    size_t i = 0;
    // With 60 bytes waiting and 70 arriving, 4 complete the buffer, 64 are hashed straight from
    // the input and the last 2 go to the front of the buffer.
    if (length >= room) {
        memcpy(&m_buffer[index], input, room);
        Transform(m_buffer);
        for (i = room; i + 63 < length; i += 64) Transform(&input[i]);
        index = 0;
    }
    // With too little input to fill the block, i is still 0 and the bytes are appended at index. A
    // zero length copies nothing.
    if (length > i) memcpy(&m_buffer[index], &input[i], length - i);
}

void CMD5::Transform(const unsigned char block[64]) {
    unsigned int x[16];
    Decode(x, block, 64);
    unsigned int a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int step = 0; step < 64; ++step) {
        unsigned int f;
        int g;
        if (step < 16) {
            f = (b & c) | (~b & d);
            g = step;
        } else if (step < 32) {
            f = (b & d) | (c & ~d);
            // g selects the message word, in a different order each round: steps 16, 17 and 18 use
            // words 1, 6 and 11.
            g = (5 * step + 1) & 15;
        } else if (step < 48) {
            f = b ^ c ^ d;
            g = (3 * step + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * step) & 15;
        }
        const unsigned int next = b + Rotate(a + f + kSine[step] + x[g], kShift[step]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void CMD5::Finalise() {
    // Pad a copy of the running state so more bytes can still be added.
    unsigned int savedState[4];
    unsigned int savedCount[2];
    unsigned char savedBuffer[64];
    memcpy(savedState, m_state, sizeof(m_state));
    memcpy(savedCount, m_count, sizeof(m_count));
    memcpy(savedBuffer, m_buffer, sizeof(m_buffer));

    unsigned char bits[8];
    // The length has to be taken before the padding goes in, because Update counts the padding
    // too.
    Encode(bits, m_count, 8);
    static const unsigned char kPadding[64] = {0x80};
    const size_t index = (m_count[0] >> 3) & 0x3F;
    // Fills up to byte 56 of a block, leaving 8 for the length. From index 10 that takes 46 bytes;
    // from index 60 it takes 60, running into a second block (60 + 60 + 8 = 128). At least one
    // byte is added, as the 0x80 marker is required.
    const size_t padding = index < 56 ? 56 - index : 120 - index;
    Update(kPadding, padding);
    Update(bits, 8);
    Encode(m_digest, m_state, 16);

    memcpy(m_state, savedState, sizeof(m_state));
    memcpy(m_count, savedCount, sizeof(m_count));
    memcpy(m_buffer, savedBuffer, sizeof(m_buffer));
}

const unsigned char* CMD5::GetDigest() {
    if (!m_finalised) {
        Finalise();
        // Set after Finalise, not before, because the Update calls inside it clear the flag.
        m_finalised = true;
    }
    return m_digest;
}
