/*
 * Checks CMD5 against fixed digests and then against itself. Digest hashes a string through a new
 * object and returns Hex's text, which the first two tests compare with known values. The last
 * test takes Digest as its reference for one object that is read, fed more bytes and read again.
 */
#include <gtest/gtest.h>

#include <string>

#include "qrx_base_common/md5.h"

namespace {

// Needs 16 readable bytes and writes the high half of each first: 0xd4 gives 13, then 4, so "d4".
std::string Hex(const unsigned char* digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

std::string Digest(const std::string& text) {
    CMD5 md5(text.data(), text.size());
    return Hex(md5.GetDigest());
}

TEST(MD5, Rfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Digest(c.text), c.digest);
    }
}

TEST(MD5, PaddingBoundaries) {
    // 55 bytes fit one padded block, 56 need two; 63 and 64 around the block size.
    EXPECT_EQ(Digest(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    // Padding adds at least one marker byte and eight length bytes: 55 + 9 = 64 fills one block
    // exactly, 56 + 9 = 65 spills over.
    EXPECT_EQ(Digest(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Digest(std::string(63, 'a')), "b06521f39153d618550606be297466d5");
    EXPECT_EQ(Digest(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(MD5, MoreBytesAfterADigestGiveTheWholeConcatenation) {
    // Split points on both sides of the 56-byte padding boundary.
    const std::string whole = std::string(100, 'q') + "tail";
    for (size_t split : {0u, 3u, 55u, 60u, 64u, 99u}) {
        SCOPED_TRACE(split);
        CMD5 md5(whole.data(), split);
        const std::string first = Hex(md5.GetDigest());
        EXPECT_EQ(first, Digest(whole.substr(0, split)));
        // A second read with no new bytes must match, so finishing a digest may not disturb the
        // running state.
        EXPECT_EQ(Hex(md5.GetDigest()), first);
        md5.Update(whole.data() + split, whole.size() - split);
        EXPECT_EQ(Hex(md5.GetDigest()), Digest(whole));
    }
}

}  // namespace
