/*
 * Checks how the render engine finds image files and decodes them, and how the paint manager keeps
 * the results. Most tests pack small files into an archive in memory, install it as the base
 * archive and then load from it by name. Decoded images are read back word by word and compared
 * with premultiplied values worked out in the test. The file loading test adds a temporary folder
 * as the resource path to show the order in which places are searched.
 */
#include <gtest/gtest.h>

#include <string>

#include "duilib_test_util.h"
#include "test_util.h"

using namespace DuiLib;

namespace {

struct RenderProbe : CRenderEngine {
    static std::string Load(STRINGorID name, LPCTSTR type) {
        DWORD size = 0;
        BYTE* data = LoadFile(name, type, size);
        if (data == NULL) return "<none>";
        std::string bytes(reinterpret_cast<const char*>(data), size);
        delete[] data;
        return bytes;
    }
};

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testutil::MakeTempFolder(L"render");
        // A null name gives the module of the running program, which is where the test's numbered
        // XML resources are looked up.
        CPaintManagerUI::SetInstance(GetModuleHandleW(NULL));
    }
    void TearDown() override { testutil::RemoveTree(folder_); }
    duitest::SkinStoreGuard guard_;
    std::wstring folder_;
};

// Rows follow each other without padding, four bytes to a pixel: in an image 3 wide, pixel 2,1
// starts at byte (1 * 3 + 2) * 4 = 20. Copying with memcpy avoids reading the bytes through a
// pointer of another type.
uint32_t PixelAt(const TImageInfo* image, int x, int y) {
    uint32_t word;
    memcpy(&word, image->pBits + (static_cast<size_t>(y) * image->nX + x) * 4, 4);
    return word;
}

TEST_F(Render, PngImagesDecodeToPremultipliedPixels) {
    const std::vector<uint32_t> pixels = {0xFF102030, 0x80FF0000, 0x00FFFFFF,
                                          0xFF00FF00, 0x40404040, 0xFFFF00FF};
    duitest::UseBaseArchive(fixture::BuildZip({
        {"png/a.png", fixture::MakePng(3, 2, pixels)},
        {"png/opaque.png", fixture::MakePng(1, 1, {0xFFABCDEF})},
        {"png/bad.png", "not a png at all"},
        {"png/cut.png", fixture::MakePng(3, 2, pixels).substr(0, 40)},
    }));
    TImageInfo* image = CRenderEngine::LoadImage(L"png/a.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->nX, 3);
    EXPECT_EQ(image->nY, 2);
    EXPECT_TRUE(image->bAlpha);
    EXPECT_NE(image->hBitmap, nullptr);
    BITMAP bm = {};
    ASSERT_EQ(GetObjectW(image->hBitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // Each colour byte is multiplied by alpha and divided by 255: 0xFF at alpha 0x80 gives 0x80,
    // and 0x40 at alpha 0x40 gives 64 * 64 / 255 = 16, or 0x10. At alpha 0 the whole pixel becomes
    // 0.
    const uint32_t kExpected[] = {0xFF102030, 0x80800000, 0x00000000,
                                  0xFF00FF00, 0x40101010, 0xFFFF00FF};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PixelAt(image, i % 3, i / 3), kExpected[i]);
    }
    CRenderEngine::FreeImage(image);

    // The mask matches the last of the six source pixels, at 2,1, which turns fully transparent;
    // the others stay as they were.
    TImageInfo* masked = CRenderEngine::LoadImage(L"png/a.png", NULL, 0xFFFF00FF);
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(PixelAt(masked, 2, 1), 0u);
    EXPECT_EQ(PixelAt(masked, 0, 0), 0xFF102030u);
    CRenderEngine::FreeImage(masked);

    TImageInfo* opaque = CRenderEngine::LoadImage(L"png/opaque.png");
    ASSERT_NE(opaque, nullptr);
    EXPECT_FALSE(opaque->bAlpha);
    CRenderEngine::FreeImage(opaque);

    EXPECT_EQ(CRenderEngine::LoadImage(L"png/bad.png"), nullptr);
    // A PNG's signature and header chunk take 33 bytes, so the first 40 hold a valid size but no
    // pixel data. The load must fail rather than return a partly filled image.
    EXPECT_EQ(CRenderEngine::LoadImage(L"png/cut.png"), nullptr);
    EXPECT_EQ(CRenderEngine::LoadImage(L"png/missing.png"), nullptr);
    CRenderEngine::FreeImage(NULL);
}

TEST_F(Render, EveryColourAndAlphaPremultipliesRoundedDown) {
    // Column: the colour byte; row: the alpha. Green and blue run the other
    // ways so that no channel can stand in for another.
    std::vector<uint32_t> pixels;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t v = 0; v < 256; ++v)
            pixels.push_back(a << 24 | v << 16 | (255 - v) << 8 | (v ^ 0x5A));
    }
    duitest::UseBaseArchive(
        fixture::BuildZip({{"png/all.png", fixture::MakePng(256, 256, pixels)}}));
    TImageInfo* image = CRenderEngine::LoadImage(L"png/all.png");
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t v = 0; v < 256; ++v) {
            // The division drops the fraction: colour 200 at alpha 100 is 20000 / 255 = 78.4,
            // stored as 78. An implementation that rounds to nearest would fail for many pairs.
            const uint32_t expected =
                a << 24 | (v * a / 255) << 16 | ((255 - v) * a / 255) << 8 | (v ^ 0x5A) * a / 255;
            const uint32_t got = PixelAt(image, v, a);
            // Every mismatch is counted but only the first five are reported, so a broken formula
            // does not flood the log with 65536 failures.
            if (got != expected && ++wrong <= 5) {
                ADD_FAILURE() << "colour " << v << " alpha " << a << ": " << std::hex << got;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    CRenderEngine::FreeImage(image);
}

TEST_F(Render, LoadFileReadsTheStoreTheResourcesAndLastTheFileItself) {
    duitest::UseBaseArchive(fixture::BuildZip({{"a.txt", "from archive"}}));
    CPaintManagerUI::SetResourcePath(folder_.c_str());
    ASSERT_TRUE(testutil::WriteFileBytes(folder_ + L"\\b.txt", "under the resource path"));
    // A name the archive lacks is read under the resource path ...
    EXPECT_EQ(RenderProbe::Load(L"a.txt", NULL), "from archive");
    EXPECT_EQ(RenderProbe::Load(L"b.txt", NULL), "under the resource path");
    // ... and then as given, relative to the current folder.
    const std::wstring absolute = folder_ + L"\\c.txt";
    ASSERT_TRUE(testutil::WriteFileBytes(absolute, "as given"));
    EXPECT_EQ(RenderProbe::Load(absolute.c_str(), NULL), "as given");
    EXPECT_EQ(RenderProbe::Load(absolute.c_str(), L""), "as given");

    // With a type: a resource of the program, else the file of that name.
    const std::string resource = RenderProbe::Load(101u, L"XML");
    EXPECT_NE(resource.find("res_root"), std::string::npos);
    EXPECT_EQ(RenderProbe::Load(999u, L"XML"), "<none>");
    EXPECT_EQ(RenderProbe::Load(absolute.c_str(), L"XML"), "as given");
    EXPECT_EQ(RenderProbe::Load(L"nowhere.txt", L"XML"), "<none>");
    ASSERT_TRUE(testutil::WriteFileBytes(folder_ + L"\\empty.txt", ""));
    // An empty file gives the same answer as a missing one.
    EXPECT_EQ(RenderProbe::Load((folder_ + L"\\empty.txt").c_str(), NULL), "<none>");
}

TEST_F(Render, ThePaintManagerKeepsDecodedImagesByName) {
    duitest::UseBaseArchive(
        fixture::BuildZip({{"png/dot.png", fixture::MakePng(1, 1, {0xFF000000})}}));
    CPaintManagerUI pm;
    // GetImage only looks among the images already held, while GetImageEx loads on a miss. The
    // same pointer from later calls shows that the image was not decoded twice, and a failed load
    // leaves no entry behind.
    EXPECT_EQ(pm.GetImage(L"png/dot.png"), nullptr);
    const TImageInfo* first = pm.GetImageEx(L"png/dot.png");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pm.GetImageEx(L"png/dot.png"), first);
    EXPECT_EQ(pm.AddImage(L"png/dot.png"), first);
    EXPECT_EQ(pm.GetImageEx(L"png/none.png"), nullptr);
    EXPECT_EQ(pm.GetImage(L"png/none.png"), nullptr);
    EXPECT_EQ(pm.AddImage(L""), nullptr);
    // Removal ends the manager's hold on the image, so the pointer in first is not used from here
    // on.
    EXPECT_TRUE(pm.RemoveImage(L"png/dot.png"));
    EXPECT_FALSE(pm.RemoveImage(L"png/dot.png"));
    EXPECT_EQ(pm.GetImage(L"png/dot.png"), nullptr);
}

}  // namespace
