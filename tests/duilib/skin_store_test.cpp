#include <gtest/gtest.h>

#include <string>

#include "duilib_test_util.h"
#include "test_util.h"

using namespace DuiLib;
using duitest::LoadSkinFile;

namespace {

class SkinStore : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testutil::MakeTempFolder(L"skinstore"); }
    void TearDown() override {
        // The store is shut down while the folder it was pointed at still exists.
        CPaintManagerUI::Term();
        testutil::RemoveTree(folder_);
    }
    void WriteFile(const std::wstring& name, const std::string& bytes) {
        // A name such as xml\main.xml gets its folder made first. CreateDirectoryW makes just the
        // last part of a path, so names may go one folder deep. Its result is ignored, since an
        // earlier write may have made the folder.
        const size_t slash = name.rfind(L'\\');
        if (slash != std::wstring::npos)
            CreateDirectoryW((folder_ + L"\\" + name.substr(0, slash)).c_str(), NULL);
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(testutil::WriteFileBytes(folder_ + L"\\" + name, bytes));
    }
    // Term drops this setting too, so a test that calls Term midway sets the folder again.
    void UseFolder() { CPaintManagerUI::SetResourcePath(folder_.c_str()); }

    duitest::SkinStoreGuard guard_;
    std::wstring folder_;
};

TEST_F(SkinStore, MemoryArchiveLookupsIgnoreCaseAndReadBackslashes) {
    duitest::UseBaseArchive(
        fixture::BuildZip({{"xml/default.xml", "<d/>"}, {"xml/wnd_msg.xml", "<m/>"}}));
    // A block from memory has no file name, and the store reports this fixed name for it. It also
    // counts as cached.
    EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"membuffer");
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());
    EXPECT_NE(CPaintManagerUI::GetBaseResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"xml/Default.xml", true), "<d/>");
    EXPECT_EQ(LoadSkinFile(L"xml\\wnd_msg.xml", true), "<m/>");
    EXPECT_EQ(LoadSkinFile(L"xml\\wnd_msg.xml", false), "<m/>");
}

TEST_F(SkinStore, TheStoreKeepsItsOwnCopy) {
    std::string zip = fixture::BuildZip({{"a.txt", "copy"}});
    duitest::UseBaseArchive(zip);
    // The caller's bytes are overwritten with zeros after the call. A store that had kept the
    // pointer would find no archive there.
    zip.assign(zip.size(), '\0');
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "copy");
}

TEST_F(SkinStore, ABlockOfTheStoredLengthCountsAsTheOneSet) {
    const std::string first = fixture::BuildZip({{"a.txt", "first"}});
    const std::string second = fixture::BuildZip({{"a.txt", "other"}});
    // The test depends on this: both members hold five characters, so the two archives differ in
    // content but not in length.
    ASSERT_EQ(first.size(), second.size());
    duitest::UseBaseArchive(first);
    duitest::UseBaseArchive(second);
    // The second block was taken for the first one again and dropped.
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "first");

    const std::string longer = fixture::BuildZip({{"a.txt", "longer one"}});
    duitest::UseBaseArchive(longer);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "longer one");
}

TEST_F(SkinStore, AFirstBlockOfLengthZeroChangesNothing) {
    char byte = 0;
    // The pointer is valid, so it is the length of 0 alone that makes the store ignore the block.
    CPaintManagerUI::SetBaseResourceZip(&byte, 0);
    EXPECT_TRUE(CPaintManagerUI::GetResourceZip().IsEmpty());
    EXPECT_FALSE(CPaintManagerUI::IsCachedResourceZip());
    EXPECT_EQ(CPaintManagerUI::GetBaseResourceZipHandle(), nullptr);
}

TEST_F(SkinStore, SkinExtensionMembersHideBaseMembers) {
    duitest::UseBaseArchive(fixture::BuildZip({{"png/a.png", "base a"}, {"png/b.png", "base b"}}));
    // The member's name is in capitals, so hiding the base member has to work without regard to
    // case as well.
    const std::string ex = fixture::BuildZip({{"PNG/A.PNG", "skin a"}});
    CPaintManagerUI::SetSkinExResourceZip(const_cast<char*>(ex.data()),
                                          static_cast<unsigned>(ex.size()));
    EXPECT_NE(CPaintManagerUI::GetSkinExResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"png/a.png"), "skin a");
    // A member the extension lacks is still found in the base archive.
    EXPECT_EQ(LoadSkinFile(L"png/b.png"), "base b");
}

TEST_F(SkinStore, ASkinExtensionOfTheBaseLengthIsNoSkinExtension) {
    const std::string base = fixture::BuildZip({{"a.txt", "base"}});
    const std::string ex = fixture::BuildZip({{"a.txt", "skin"}});
    // Equal lengths are the condition under test: "base" and "skin" have four characters each.
    ASSERT_EQ(base.size(), ex.size());
    duitest::UseBaseArchive(base);
    CPaintManagerUI::SetSkinExResourceZip(const_cast<char*>(ex.data()),
                                          static_cast<unsigned>(ex.size()));
    EXPECT_EQ(CPaintManagerUI::GetSkinExResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "base");
    // Its stored length went back to 0, so a later block of another length
    // is taken, and the base-length one is refused again.
    const std::string other = fixture::BuildZip({{"a.txt", "skin two"}});
    CPaintManagerUI::SetSkinExResourceZip(const_cast<char*>(other.data()),
                                          static_cast<unsigned>(other.size()));
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "skin two");
}

TEST_F(SkinStore, WithoutABaseArchivePlainFilesAreRead) {
    WriteFile(L"xml\\main.xml", "<plain/>");
    UseFolder();
    EXPECT_EQ(LoadSkinFile(L"xml\\main.xml", true), "<plain/>");
    EXPECT_EQ(LoadSkinFile(L"xml\\main.xml", false), "<plain/>");
    EXPECT_EQ(LoadSkinFile(L"xml\\missing.xml"), "<none>");
    WriteFile(L"empty.xml", "");
    // An empty plain file gives the same answer as a missing one.
    EXPECT_EQ(LoadSkinFile(L"empty.xml"), "<none>");
}

TEST_F(SkinStore, MissingEmptyOrBrokenMembersFallBackToPlainFiles) {
    const char garbage[] = "\xFF\xFF\xFF\xFF";
    // This member is listed in the archive, but four bytes of 0xFF take the place of its packed
    // data, so finding it succeeds and unpacking it does not.
    fixture::ZipMember broken{"broken.txt", "abcdef", true, false, -1, false, garbage, 4};
    duitest::UseBaseArchive(fixture::BuildZip({{"zero.txt", ""}, broken, {"inside.txt", "zip"}}));
    WriteFile(L"zero.txt", "plain zero");
    WriteFile(L"broken.txt", "plain broken");
    WriteFile(L"outside.txt", "plain outside");
    WriteFile(L"inside.txt", "plain inside");
    UseFolder();
    // A member of length zero counts as not found, so the plain file of that name is read.
    EXPECT_EQ(LoadSkinFile(L"zero.txt"), "plain zero");
    EXPECT_EQ(LoadSkinFile(L"broken.txt"), "plain broken");
    EXPECT_EQ(LoadSkinFile(L"outside.txt"), "plain outside");
    // A plain file of this name exists too, but the archive's member is good and comes first.
    EXPECT_EQ(LoadSkinFile(L"inside.txt"), "zip");
}

TEST_F(SkinStore, AMemoryBlockThatIsNoArchiveTriesNoPlainFile) {
    WriteFile(L"a.txt", "plain");
    UseFolder();
    std::string junk(64, 'j');
    duitest::UseBaseArchive(junk);
    EXPECT_EQ(CPaintManagerUI::GetResourceZip(), L"membuffer");
    // The name was set although the block did not open. That is why the plain file, which does
    // exist, is not tried below.
    EXPECT_EQ(CPaintManagerUI::GetBaseResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "<none>");
    // No bytes at all behind a length: no archive either, and no crash.
    CPaintManagerUI::SetBaseResourceZip(NULL, 10);
    EXPECT_EQ(CPaintManagerUI::GetBaseResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "<none>");
}

TEST_F(SkinStore, UncachedArchiveFilesAreOpenedForEveryLoad) {
    WriteFile(L"skin.zip", fixture::BuildZip({{"a.txt", "v1"}}));
    WriteFile(L"b.txt", "plain b");
    UseFolder();
    CPaintManagerUI::SetResourceZip(L"skin.zip");
    EXPECT_FALSE(CPaintManagerUI::IsCachedResourceZip());
    // In this mode no handle is kept between loads.
    EXPECT_EQ(CPaintManagerUI::GetBaseResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "v1");
    EXPECT_EQ(LoadSkinFile(L"b.txt"), "plain b");
    // The file is replaced between two loads, and the next load sees the new content without
    // another SetResourceZip.
    WriteFile(L"skin.zip", fixture::BuildZip({{"a.txt", "v2"}}));
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "v2");
    // A base archive file that does not open: nothing, not even plain files.
    CPaintManagerUI::SetResourceZip(L"gone.zip");
    EXPECT_EQ(LoadSkinFile(L"b.txt"), "<none>");
}

TEST_F(SkinStore, CachedArchiveFilesOpenOnceAndStayOpen) {
    WriteFile(L"skin.zip", fixture::BuildZip({{"a.txt", "v1"}}));
    UseFolder();
    CPaintManagerUI::SetResourceZip(L"skin.zip", true);
    EXPECT_NE(CPaintManagerUI::GetBaseResourceZipHandle(), nullptr);
    // The file on disk now holds v2, but loads go on answering from the archive opened before.
    WriteFile(L"skin.zip", fixture::BuildZip({{"a.txt", "v2"}}));
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "v1");
    // The same name and mode again change nothing; another mode reopens.
    CPaintManagerUI::SetResourceZip(L"skin.zip", true);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "v1");
    CPaintManagerUI::SetResourceZip(L"skin.zip", false);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "v2");
}

TEST_F(SkinStore, TheSkinExtensionFileOpensAtOnceOnlyInCachedMode) {
    WriteFile(L"base.zip", fixture::BuildZip({{"a.txt", "base"}}));
    WriteFile(L"ex.zip", fixture::BuildZip({{"a.txt", "ex"}}));
    UseFolder();
    CPaintManagerUI::SetResourceZip(L"base.zip");
    CPaintManagerUI::SetResourceZipEx(L"ex.zip");
    EXPECT_EQ(CPaintManagerUI::GetResourceZipEx(), L"ex.zip");
    EXPECT_EQ(CPaintManagerUI::GetSkinExResourceZipHandle(), nullptr);
    // The extension answers although it has no open handle, as uncached archives are opened by the
    // load itself.
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "ex");

    CPaintManagerUI::Term();
    UseFolder();
    CPaintManagerUI::SetResourceZip(L"base.zip", true);
    // The call is the same as in the first half and takes no mode. What differs is the base
    // archive, now set as cached, so the base has to be set first.
    CPaintManagerUI::SetResourceZipEx(L"ex.zip");
    EXPECT_NE(CPaintManagerUI::GetSkinExResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"a.txt"), "ex");
}

TEST_F(SkinStore, ALayoutArchiveAnswersAloneForLayouts) {
    WriteFile(L"base.zip", fixture::BuildZip({{"xml/a.xml", "<base/>"}, {"xml/b.xml", "<b/>"}}));
    WriteFile(L"layouts.zip", fixture::BuildZip({{"xml/a.xml", "<layout/>"}}));
    WriteFile(L"xml\\c.xml", "<plain/>");
    UseFolder();
    CPaintManagerUI::SetResourceZip(L"base.zip", true);
    CPaintManagerUI::SetXmlZip(L"layouts.zip");
    EXPECT_EQ(CPaintManagerUI::GetXmlZip(), L"layouts.zip");
    EXPECT_NE(CPaintManagerUI::GetXmlResourceZipHandle(), nullptr);
    EXPECT_EQ(LoadSkinFile(L"xml/a.xml", true), "<layout/>");
    // The member exists in the base archive, and the next file exists in the folder, but layouts
    // look in neither while a layout archive is set.
    EXPECT_EQ(LoadSkinFile(L"xml/b.xml", true), "<none>");
    EXPECT_EQ(LoadSkinFile(L"xml\\c.xml", true), "<none>");
    // Other files still come from the base archive, then plain files.
    EXPECT_EQ(LoadSkinFile(L"xml/a.xml", false), "<base/>");
    EXPECT_EQ(LoadSkinFile(L"xml\\c.xml", false), "<plain/>");
}

TEST_F(SkinStore, LayoutsLoadThroughTheStore) {
    duitest::UseBaseArchive(
        fixture::BuildZip({{"xml/main_wnd.xml", "\xEF\xBB\xBF<Window size=\"600,460\"/>"}}));
    CMarkup xml;
    // Case and slash both differ from the member's name, so the markup loader follows the same
    // lookup rules as LoadSkinFile.
    ASSERT_TRUE(xml.LoadFromFile(L"XML\\Main_Wnd.xml"));
    EXPECT_STREQ(xml.GetRoot().GetAttributeValue(L"size"), L"600,460");
    EXPECT_FALSE(xml.LoadFromFile(L"xml/other.xml"));
    wchar_t message[100];
    xml.GetLastErrorMessage(message, 100);
    EXPECT_STREQ(message, L"LoadFileData failed");
}

}  // namespace
