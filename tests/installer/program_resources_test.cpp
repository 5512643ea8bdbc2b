/*
 * Opens the built installer as a data file and checks the resources packed into it: skin archive,
 * icon, manifest and version block. The fixture holds the module open for the test, and Resource()
 * copies each resource out as bytes for comparing or searching.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "product_server.h"
#include "test_util.h"

namespace {

// The built program, opened as data: its resources as Windows reads them.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading as a data file maps the program without running its code, which is enough for
        // the resource functions.
        module_ = LoadLibraryExW(testutil::DosPath(TAVRINE_INSTALLER_EXE).c_str(), NULL,
                                 LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, static_cast<HMODULE>(NULL));
    }
    void TearDown() override { FreeLibrary(module_); }

    // Gives an empty string when the resource is not found, so callers check for emptiness first
    // where they need the content.
    std::string Resource(LPCWSTR name, LPCWSTR type) {
        HRSRC found = FindResourceW(module_, name, type);
        if (found == NULL) return std::string();
        HGLOBAL loaded = LoadResource(module_, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        // The length is passed explicitly because binary resources contain zero bytes, at which a
        // plain C string would end.
        return bytes != NULL ? std::string(bytes, SizeofResource(module_, found)) : std::string();
    }

    HMODULE module_ = NULL;
};

TEST_F(ProgramResources, SkinIconManifestAndVersion) {
    // The skin archive, byte for byte as the build packed it.
    const std::string skin = Resource(MAKEINTRESOURCEW(130), L"ZIP");
    EXPECT_FALSE(skin.empty());
    EXPECT_EQ(skin, testutil::ReadFileBytes(testutil::DosPath(TAVRINE_SKIN_ZIP)));
    EXPECT_FALSE(Resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON).empty());

    const std::string manifest = Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
    const char* const kSystems[] = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    for (const char* id : kSystems) {
        SCOPED_TRACE(id);
        // A plain text search, so the manifest must spell the element exactly this way, without a
        // space before the slash.
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"),
                  std::string::npos);
    }

    const std::string version = Resource(MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    ASSERT_FALSE(version.empty());
    void* fixedData = NULL;
    UINT fixedSize = 0;
    // VerQueryValueW returns pointers into the block it is given, so copy must outlive fixed and
    // text.
    std::string copy = version;
    ASSERT_TRUE(VerQueryValueW(&copy[0], L"\\", &fixedData, &fixedSize));
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixedData);
    // Each DWORD packs two numbers, high word first: 0x00010000 is 1 and 0, 0x0003000A is 3 and
    // 10, together 1.0.3.10.
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x0003000Au);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0003000Au);
    wchar_t* text = NULL;
    UINT length = 0;
    // The string version is stored apart from the fixed numbers, under language 0804 and code page
    // 04b0 (1200, Unicode), so both must be changed together.
    ASSERT_TRUE(VerQueryValueW(&copy[0], L"\\StringFileInfo\\080404b0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_STREQ(text, L"1, 0, 3, 10");
}

}  // namespace
