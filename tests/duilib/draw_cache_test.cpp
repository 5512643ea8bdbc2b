// The drawing cache of layered painting: what it keeps, when it draws
// again, and when a copy may stand in for a blend.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "duilib/LayeredPaint.h"
#include "duilib/UIDrawCache.h"

namespace {

using DuiLib::CDrawCache;

// A 32-bit DIB section selected into a memory DC, rows top-down unless
// asked otherwise.
class Target {
public:
    Target(int width, int height, bool topDown = true) : width_(width), height_(height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = NULL;
        bitmap_ = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        bits_ = static_cast<DWORD*>(bits);
        dc_ = CreateCompatibleDC(NULL);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Target() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    HDC dc() const { return dc_; }
    // The pixel at (x, y) from the top, whichever way the rows run.
    DWORD& at(int x, int y, bool topDown = true) {
        return bits_[static_cast<size_t>(topDown ? y : height_ - 1 - y) * width_ + x];
    }

private:
    int width_, height_;
    HBITMAP bitmap_;
    DWORD* bits_;
    HDC dc_;
    HGDIOBJ old_;
};

// A drawing that fills a 4 x 4 square in half-transparent red, premultiplied,
// and counts where it was asked to draw.
struct SquareDrawing {
    HDC target = NULL;
    int direct = 0;    // drawn straight onto the target
    int rendered = 0;  // drawn elsewhere, to be kept
    void operator()(HDC dc, int x, int y) {
        ++(dc == target ? direct : rendered);
        Target source(4, 4);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) source.at(i, j) = 0x80800000;
        const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, x, y, 4, 4, source.dc(), 0, 0, 4, 4, blend);
    }
};

class DrawCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDrawCache::SetEnabled(true);
        CDrawCache::Clear();
    }
    void TearDown() override {
        CDrawCache::SetEnabled(true);
        CDrawCache::Clear();
    }
};

TEST_F(DrawCacheTest, KeepsWhatIsDrawnTwiceAndBlendsTheSamePixels) {
    Target cached(16, 16), direct(16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) cached.at(x, y) = direct.at(x, y) = 0xFF203040;
    }
    SquareDrawing drawing;
    drawing.target = cached.dc();
    const RECT area = {2, 3, 6, 7};
    const std::wstring key = L"square";
    int owner = 0;
    std::wstring ownedKey = key;
    CDrawCache::AddOwner(ownedKey, &owner);

    // First sight: drawn directly; second: drawn once more to be kept
    // (besides the check of the kind's first result); then from the cache.
    CDrawCache::Draw(CDrawCache::kImage, ownedKey, cached.dc(), area, NULL, drawing);
    EXPECT_EQ(drawing.direct, 1);
    EXPECT_EQ(drawing.rendered, 0);
    CDrawCache::Draw(CDrawCache::kImage, ownedKey, cached.dc(), area, NULL, drawing);
    EXPECT_GE(drawing.rendered, 1);
    const int rendered = drawing.rendered;
    CDrawCache::Draw(CDrawCache::kImage, ownedKey, cached.dc(), area, NULL, drawing);
    EXPECT_EQ(drawing.rendered, rendered);
    EXPECT_EQ(drawing.direct, 1);
    EXPECT_TRUE(CDrawCache::IsTrusted(CDrawCache::kImage));
    EXPECT_EQ(CDrawCache::GetCount(), 1u);
    EXPECT_EQ(CDrawCache::GetBytes(), 4u * 4u * sizeof(DWORD));

    // The same three blends drawn directly give the same pixels.
    SquareDrawing plain;
    for (int i = 0; i < 3; ++i) plain(direct.dc(), area.left, area.top);
    GdiFlush();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(cached.at(x, y), direct.at(x, y));
        }
    }

    // A freed owner takes its results along; the next drawing starts over.
    CDrawCache::Forget(&owner);
    EXPECT_EQ(CDrawCache::GetCount(), 0u);
    CDrawCache::Draw(CDrawCache::kImage, ownedKey, cached.dc(), area, NULL, drawing);
    EXPECT_EQ(drawing.direct, 2);

    // Off, everything is drawn directly and nothing kept.
    CDrawCache::SetEnabled(false);
    for (int i = 0; i < 3; ++i)
        CDrawCache::Draw(CDrawCache::kImage, key, cached.dc(), area, NULL, drawing);
    EXPECT_EQ(drawing.direct, 5);
    EXPECT_EQ(CDrawCache::GetCount(), 0u);
}

TEST_F(DrawCacheTest, CutDrawingsAreKeptOnlyWhileTheClippingLiesWithinTheCut) {
    Target target(16, 16);
    SquareDrawing drawing;
    drawing.target = target.dc();
    const RECT area = {0, 0, 4, 4};
    const RECT cut = {0, 0, 2, 4};
    // An unclipped DC reaches past the cut: drawn directly every time.
    for (int i = 0; i < 3; ++i)
        CDrawCache::Draw(CDrawCache::kImage, L"cut", target.dc(), area, &cut, drawing);
    EXPECT_EQ(drawing.direct, 3);
    IntersectClipRect(target.dc(), cut.left, cut.top, cut.right, cut.bottom);
    for (int i = 0; i < 3; ++i)
        CDrawCache::Draw(CDrawCache::kImage, L"cut", target.dc(), area, &cut, drawing);
    EXPECT_EQ(drawing.direct, 4);
    EXPECT_EQ(CDrawCache::GetCount(), 1u);
}

TEST_F(DrawCacheTest, TransparentBlackIsTheAreaWithinTheClippingOnly) {
    struct Case {
        const char* name;
        bool topDown;
        POINT lit;  // a pixel that is not 0, from the top; {-1, -1}: none
        bool clipAwayFromIt;
        bool expected;
    };
    const RECT area = {2, 2, 6, 4};
    const Case kCases[] = {
        {"all transparent", true, {-1, -1}, false, true},
        {"a pixel inside the area", true, {5, 3}, false, false},
        {"a pixel beside the area", true, {6, 3}, false, true},
        {"a pixel where the area lies upside down", true, {3, 5}, false, false},
        {"upside-down rows, a pixel inside the area", false, {3, 2}, false, false},
        {"a pixel inside the area but clipped away", true, {5, 3}, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Target target(8, 8, c.topDown);
        if (c.lit.x >= 0) target.at(c.lit.x, c.lit.y, c.topDown) = 0x01000000;
        if (c.clipAwayFromIt) IntersectClipRect(target.dc(), 0, 0, 4, 8);
        EXPECT_EQ(CDrawCache::IsTransparentBlack(target.dc(), area), c.expected);
    }
    Target target(8, 8);
    CDrawCache::SetEnabled(false);
    EXPECT_FALSE(CDrawCache::IsTransparentBlack(target.dc(), area));
}

}  // namespace
