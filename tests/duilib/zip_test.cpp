/*
 * Builds small archives in memory with fixture::BuildZip, opens them through OpenZip and compares
 * what the reader returns with the bytes that went in. Lookup goes from a name to an index by
 * FindZipItem, and from the index to bytes by UnzipItem; Read joins the two steps. Damage in the
 * directory or end record is expected to stop the archive from opening, while damage in a member
 * shows only when that member is extracted. The file-based entry point is checked last, against an
 * archive written to a temporary folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duilib_test_util.h"
#include "test_util.h"

using namespace DuiLib;
using fixture::ZipMember;

namespace {

// Owns one archive handle and closes it at the end of the scope, also when an ASSERT leaves the
// test early. The tests wrap the result of OpenZip before checking it, so the destructor has to
// allow for NULL.
class ZipHandle {
public:
    explicit ZipHandle(HZIP hz) : m_hz(hz) {}
    ~ZipHandle() {
        if (m_hz != NULL) CloseZip(m_hz);
    }
    HZIP get() const { return m_hz; }

private:
    HZIP m_hz;
};

// The member's bytes, or the reader's code as text when it fails.
std::string Read(HZIP hz, const wchar_t* name, DWORD* code = nullptr) {
    // The index found here is the only link between lookup and extraction. code gets the lookup's
    // result first and the extraction's result afterwards, so a caller sees the code of the last
    // step that ran.
    int index = -1;
    ZIPENTRY ze;
    ZRESULT res = FindZipItem(hz, name, &index, &ze);
    if (code != nullptr) *code = res;
    if (res != ZR_OK) return "<not found>";
    // The buffer is as large as the size the archive states, not the size the data really has; an
    // empty member passes NULL with length 0.
    std::string out(ze.unc_size, '\0');
    res = UnzipItem(hz, index, out.empty() ? NULL : &out[0], ze.unc_size);
    if (code != nullptr) *code = res;
    // ZR_MORE counts as a success here: the buffer was filled but the member has more bytes than
    // it stated.
    if (res != ZR_OK && res != ZR_MORE) return "<failed>";
    return out;
}

TEST(ZipReader, FindsMembersWithoutCaseAndWithBackslashes) {
    // These lengths straddle the limit for names: "png/" plus 251 characters makes 255, which is
    // found, while 256 is not. The overlong member still counts in GetZipItemCount, which is why 5
    // is expected below.
    const std::string longName(255, 'n');
    const std::string tooLong(256, 'm');
    const std::string zip = fixture::BuildZip({
        {"xml/default.xml", "<d/>"},
        {"xml/wnd_msg.xml", "<m/>", false},
        {"png/" + longName.substr(4), "long"},
        {tooLong, "too long"},
        {"xml/\xE5\xAE\x89\xE8\xA3\x85.xml", "chinese", true, true},
    });
    ZipHandle hz(OpenZip(zip.data(), static_cast<DWORD>(zip.size())));
    ASSERT_NE(hz.get(), nullptr);
    EXPECT_EQ(GetZipItemCount(hz.get()), 5);
    struct Case {
        std::wstring name;
        std::string bytes;
    };
    // Case and the kind of slash don't matter, but the path must otherwise match: a doubled or
    // leading slash finds nothing, and neither does an empty name.
    const Case kCases[] = {
        {L"xml/default.xml", "<d/>"},
        {L"xml/Default.xml", "<d/>"},
        {L"XML\\DEFAULT.XML", "<d/>"},
        {L"xml\\wnd_msg.xml", "<m/>"},
        {L"xml//wnd_msg.xml", "<not found>"},
        {L"/xml/wnd_msg.xml", "<not found>"},
        {duitest::Wide("PNG/" + longName.substr(4)), "long"},
        {duitest::Wide(tooLong), "<not found>"},
        {L"xml/\x5B89\x88C5.xml", "chinese"},
        {L"", "<not found>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.name));
        EXPECT_EQ(Read(hz.get(), c.name.c_str()), c.bytes);
    }
}

TEST(ZipReader, StoredAndDeflatedMembersAndTheMoreCode) {
    std::string text;
    // Gives 10390 bytes: 500 lines of 18 fixed characters plus 1390 digits. That is well above the
    // 100 and 64 byte limits used below, so both cuts fall inside the text.
    for (int i = 0; i < 500; ++i) text += "<Label name=\"l" + std::to_string(i) + "\"/>\n";
    const std::string zip = fixture::BuildZip({
        {"deflated.xml", text},
        {"stored.xml", text, false},
        {"empty.xml", "", true},
        {"short.xml", text, true, false, 100},  // says 100 bytes, has more
    });
    ZipHandle hz(OpenZip(zip.data(), static_cast<DWORD>(zip.size())));
    ASSERT_NE(hz.get(), nullptr);
    DWORD code = 1;
    EXPECT_EQ(Read(hz.get(), L"deflated.xml", &code), text);
    EXPECT_EQ(code, ZR_OK);
    EXPECT_EQ(Read(hz.get(), L"stored.xml", &code), text);
    EXPECT_EQ(code, ZR_OK);
    EXPECT_EQ(Read(hz.get(), L"empty.xml", &code), "");
    EXPECT_EQ(code, ZR_OK);
    // Read takes its buffer size from the stated 100 bytes, so the text stops there and the code
    // reports the rest.
    EXPECT_EQ(Read(hz.get(), L"short.xml", &code), text.substr(0, 100));
    EXPECT_EQ(code, ZR_MORE);

    // A buffer smaller than the member: filled, with more to give.
    int index = -1;
    // The entry details are optional; NULL asks for the index alone.
    ASSERT_EQ(FindZipItem(hz.get(), L"deflated.xml", &index, NULL), ZR_OK);
    std::string part(64, '\0');
    EXPECT_EQ(UnzipItem(hz.get(), index, &part[0], 64), ZR_MORE);
    EXPECT_EQ(part, text.substr(0, 64));
    ASSERT_EQ(FindZipItem(hz.get(), L"stored.xml", &index, NULL), ZR_OK);
    EXPECT_EQ(UnzipItem(hz.get(), index, &part[0], 64), ZR_MORE);
    // Index 99 lies outside the four members, 0 to 3. It must give an error code, as must the NULL
    // handles below.
    EXPECT_EQ(UnzipItem(hz.get(), 99, &part[0], 64), ZR_ARGS);
    EXPECT_EQ(UnzipItem(NULL, 0, &part[0], 64), ZR_ARGS);
    EXPECT_EQ(CloseZip(NULL), ZR_ARGS);
}

TEST(ZipReader, BadMembersGiveAFailureCode) {
    const char garbage[] = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
    const std::string good = fixture::Deflate(std::string(300, 'a'));
    struct Case {
        const char* name;
        ZipMember member;
        ZRESULT code;
    };
    // Each archive has a sound directory and one bad member. A deflated member that states too few
    // bytes gives ZR_MORE in the test above, but a stored one that states 2 for the 3 bytes of
    // "abc" is corrupt, since a stored member's two sizes must agree.
    const Case kCases[] = {
        {"bad deflate data",
         {"m", std::string(40, 'x'), true, false, -1, false, garbage, 8},
         ZR_FLATE},
        {"compressed data cut short",
         {"m", std::string(300, 'a'), true, false, -1, false, good.data(), good.size() / 2},
         ZR_CORRUPT},
        {"says more than it holds", {"m", "abc", true, false, 50}, ZR_CORRUPT},
        {"checksum mismatch", {"m", "abc", true, false, -1, true}, ZR_CORRUPT},
        {"stored checksum mismatch", {"m", "abc", false, false, -1, true}, ZR_CORRUPT},
        {"stored sizes disagree", {"m", "abc", false, false, 2}, ZR_CORRUPT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string zip = fixture::BuildZip({c.member});
        ZipHandle hz(OpenZip(zip.data(), static_cast<DWORD>(zip.size())));
        ASSERT_NE(hz.get(), nullptr);
        DWORD code = 0;
        // "<failed>" rather than "<not found>" shows that the lookup worked and the extraction
        // refused the data.
        EXPECT_EQ(Read(hz.get(), L"m", &code), "<failed>");
        EXPECT_EQ(code, c.code);
    }
}

TEST(ZipReader, MalformedArchivesAreRefused) {
    const std::string zip = fixture::BuildZip({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}});
    const uint32_t directory = fixture::CentralDirectoryOffset(zip);
    // Overwrites bytes in a copy without changing its length, so the offsets of everything else
    // stay valid and each case has a single fault.
    auto patched = [&](size_t pos, const std::string& bytes) {
        std::string copy = zip;
        copy.replace(pos, bytes.size(), bytes);
        return copy;
    };
    // The end record takes 22 bytes when no archive comment follows it. The cases patch its
    // little-endian fields: "\x03\x00\x03\x00" at end + 8 sets both entry counts to 3 where two
    // were written. The explicit string lengths keep the zero bytes, which would otherwise end the
    // literal.
    const size_t end = zip.size() - 22;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case kCases[] = {
        {"empty", ""},
        {"not an archive", "just some text that is not a zip archive at all"},
        {"end record cut off", zip.substr(0, zip.size() - 1)},
        {"only the first half", zip.substr(0, zip.size() / 2)},
        {"directory signature", patched(directory, "XXXX")},
        {"directory offset past the end", patched(end + 16, std::string("\xFF\xFF\x00\x00", 4))},
        {"directory size past the end", patched(end + 12, std::string("\xFF\x0F\x00\x00", 4))},
        {"more entries than written", patched(end + 8, std::string("\x03\x00\x03\x00", 4))},
        {"entry name runs past the directory", patched(directory + 28, std::string("\xFF\x00", 2))},
        {"second disk", patched(end + 4, std::string("\x01\x00", 2))},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenZip(c.bytes.data(), static_cast<DWORD>(c.bytes.size())), nullptr);
    }
    EXPECT_EQ(OpenZip(NULL, 10), nullptr);

    // A local header that is not where the directory says.
    const std::string moved = patched(0, "PK\x05\x05");
    ZipHandle hz(OpenZip(moved.data(), static_cast<DWORD>(moved.size())));
    ASSERT_NE(hz.get(), nullptr);
    DWORD code = 0;
    EXPECT_EQ(Read(hz.get(), L"a.xml", &code), "<failed>");
    EXPECT_EQ(code, ZR_CORRUPT);
    EXPECT_EQ(Read(hz.get(), L"b.xml"), "<b/>");
}

// Every truncation and every damaged byte of a small archive gives either no
// archive or members that read or fail, never a crash.
TEST(ZipReader, EveryDamagedByteIsHandled) {
    const std::string zip = fixture::BuildZip(
        {{"xml/main.xml", std::string(200, 'q')}, {"png/x.png", "stored bytes", false}});
    int opened = 0;
    // The results of UnzipItem are ignored on purpose, as damaged members may read or fail. An
    // entry that was counted must still be described by GetZipItem, though.
    auto tryAll = [&](const std::string& bytes) {
        HZIP hz = OpenZip(bytes.data(), static_cast<DWORD>(bytes.size()));
        if (hz == NULL) return;
        ++opened;
        for (int i = 0; i < GetZipItemCount(hz); ++i) {
            ZIPENTRY ze;
            ASSERT_EQ(GetZipItem(hz, i, &ze), ZR_OK);
            // A damaged size field can state up to 4 GB, so the buffer is capped at 4096 bytes.
            std::string out(ze.unc_size > 4096 ? 4096 : ze.unc_size, '\0');
            UnzipItem(hz, i, out.empty() ? NULL : &out[0], static_cast<DWORD>(out.size()));
        }
        CloseZip(hz);
    };
    // Tries each proper prefix, from no bytes to all but the last.
    for (size_t n = 0; n < zip.size(); ++n) tryAll(zip.substr(0, n));
    for (size_t i = 0; i < zip.size(); ++i) {
        std::string copy = zip;
        // Inverting all eight bits guarantees a changed byte, whatever its value was.
        copy[i] = static_cast<char>(copy[i] ^ 0xFF);
        tryAll(copy);
    }
    // If no damaged copy opened, the member loop would never have run and the test would prove
    // nothing.
    EXPECT_GT(opened, 0);
}

TEST(ZipReader, FileMode) {
    const std::wstring folder = testutil::MakeTempFolder(L"zipfile");
    const std::wstring path = folder + L"\\skin.zip";
    ASSERT_TRUE(testutil::WriteFileBytes(path, fixture::BuildZip({{"xml/a.xml", "<a/>"}})));
    ZipHandle hz(OpenZipFile(path.c_str()));
    ASSERT_NE(hz.get(), nullptr);
    EXPECT_EQ(Read(hz.get(), L"XML\\A.XML"), "<a/>");
    // A missing file, a folder and an empty path must each give NULL, not a handle that fails
    // later.
    EXPECT_EQ(OpenZipFile((folder + L"\\missing.zip").c_str()), nullptr);
    EXPECT_EQ(OpenZipFile(folder.c_str()), nullptr);
    EXPECT_EQ(OpenZipFile(L""), nullptr);
    testutil::RemoveTree(folder);
}

}  // namespace
