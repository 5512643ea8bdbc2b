/*
 * Checks the pixel routines that keep alpha right when GDI, which writes colours with an alpha
 * byte of 0, draws into 32-bit bitmaps. The mark routine sets alpha to 1 before drawing and the
 * fix routine subtracts 1 afterwards, so pixels GDI wrote go from 0 to 255 and untouched ones from
 * 1 to 0. The tests go from these routines through the scratch bitmap they work on to the full
 * round trip onto a target. The last test covers the variant that clears and restores pixels in
 * place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "duilib/LayeredPaint.h"
#include "window_test_util.h"

namespace {

struct RoutinePair {
    const char* name;
    FixAlphaAfterGdiFn fix;
    MarkAlphaBeforeGdiFn mark;
};

const RoutinePair kPairs[] = {
    {"plain", alpha_routines::FixAlphaAfterGdiPlain, alpha_routines::MarkAlphaBeforeGdiPlain},
    {"mmx", alpha_routines::FixAlphaAfterGdiMmx, alpha_routines::MarkAlphaBeforeGdiMmx},
    {"sse2", alpha_routines::FixAlphaAfterGdiSse2, alpha_routines::MarkAlphaBeforeGdiSse2},
};

// Fills the pixels from a generator with a fixed seed, so a failure repeats exactly. The size has
// to be at least 2 because the first two pixels are overwritten; the smallest caller passes 4.
std::vector<DWORD> Pattern(size_t size) {
    std::vector<DWORD> pixels(size);
    DWORD x = 0x9E3779B9;
    for (DWORD& p : pixels) {
        x = x * 1664525 + 1013904223;
        p = x;
    }
    pixels[0] = 0x00000000;  // alpha 0 wraps to 0xFF
    pixels[1] = 0x01FFFFFF;  // alpha 1 becomes 0
    return pixels;
}

TEST(AlphaRoutines, AllVariantsAgreeOnEveryPixelForSmallCounts) {
    for (unsigned count = 0; count <= 13; ++count) {
        SCOPED_TRACE(count);
        // Rounds up to a multiple of four, 5 to 8 and 0 to 0, since the variants may work on whole
        // groups of four pixels. The source gets four more pixels as a guard that has to stay
        // unchanged.
        const unsigned rounded = (count + 3) & ~3u;
        const std::vector<DWORD> source = Pattern(rounded + 4);
        for (const RoutinePair& pair : kPairs) {
            SCOPED_TRACE(pair.name);
            std::vector<DWORD> fixed = source;
            pair.fix(fixed.data(), count);
            std::vector<DWORD> marked = source;
            pair.mark(marked.data(), count, 1);
            for (unsigned i = 0; i < count; ++i) {
                // Only the alpha byte changes. The subtraction is unsigned: alpha 0 gives
                // 0xFFFFFFFF, and the shift leaves 0xFF000000.
                EXPECT_EQ(fixed[i], ((source[i] >> 24) - 1) << 24 | (source[i] & 0x00FFFFFF));
                EXPECT_EQ(marked[i], 0x01000000 | (source[i] & 0x00FFFFFF));
            }
            // Nothing past the rounded count is touched.
            for (unsigned i = rounded; i < source.size(); ++i) {
                EXPECT_EQ(fixed[i], source[i]);
                EXPECT_EQ(marked[i], source[i]);
            }
        }
    }
}

TEST(AlphaRoutines, WidestVariantTheProcessorHasIsChosen) {
    ASSERT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    EXPECT_EQ(g_alphaFixRoutines.fixAfterGdi, &alpha_routines::FixAlphaAfterGdiSse2);
    EXPECT_EQ(g_alphaFixRoutines.markBeforeGdi, &alpha_routines::MarkAlphaBeforeGdiSse2);
}

TEST(ScratchDib, CountIsRoundedToFourWithRowsAddedBelow) {
    struct Case {
        int width, height;
        unsigned count;
        int addedRows;
    };
    // 3x3 has 9 pixels, rounded to 12, and one more row of 3 covers them. 1x5 is rounded from 5 to
    // 8 and needs three rows of one pixel.
    const Case kCases[] = {{3, 3, 12, 1}, {1, 5, 8, 3}, {4, 4, 16, 0}, {2, 1, 4, 1}, {7, 1, 8, 1}};
    HDC screen = GetDC(NULL);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CScratchDib dib;
        ASSERT_NE(dib.Create(c.width, c.height, screen), nullptr);
        EXPECT_EQ(dib.GetCount(), c.count);
        // A negative height makes the bitmap top-down, so added rows lie after the real ones in
        // memory.
        EXPECT_EQ(dib.GetHeader().biHeight, -(c.height + c.addedRows));
        EXPECT_EQ(dib.GetHeader().biWidth, c.width);
        EXPECT_EQ(dib.GetHeader().biBitCount, 32);
        // The rounded count fits the section.
        BITMAP info = {};
        ASSERT_EQ(GetObjectW(dib.GetBitmap(), sizeof(info), &info), static_cast<int>(sizeof(info)));
        EXPECT_GE(static_cast<unsigned>(info.bmWidth * info.bmHeight), c.count);
    }
    CScratchDib empty;
    EXPECT_EQ(empty.Create(0, 5, screen), nullptr);
    ReleaseDC(NULL, screen);
}

// The layered window's offscreen bitmap stands in as a 32-bit DIB section.
using Target = duitest::DibTarget;

TEST(GdiRoundTrip, GdiPixelsBecomeOpaqueAndUntouchedOnesStay) {
    Target target(8, 6);
    target.Fill(0x00000000);
    target.at(0, 0) = 0x80402010;  // premultiplied, half transparent
    const RECT area = {1, 1, 6, 5};
    auto draw = [](HDC dc, const RECT& local) {
        EXPECT_EQ(local.left, 0);
        EXPECT_EQ(local.right, 5);
        EXPECT_EQ(local.bottom, 4);
        // RGB puts red in the low byte while the bitmap keeps blue there, yet both name the same
        // colour, so the pixel reads 0xFF112233.
        HBRUSH brush = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
        // FillRect leaves out the right and bottom edges, so this covers just two pixels, (1,1)
        // and (2,1).
        const RECT inner = {1, 1, 3, 2};
        FillRect(dc, &inner, brush);
        DeleteObject(brush);
    };
    ASSERT_TRUE(DrawThroughGdiRoundTrip(target.dc(), area, draw));
    // GDI may hold drawing calls back in a batch, so it is flushed before the bits are read
    // directly.
    GdiFlush();
    // Area (1,1)-(6,5); GDI wrote local (1,1)-(3,2), that is (2,2) and (3,2).
    EXPECT_EQ(target.at(2, 2), 0xFF112233u);
    EXPECT_EQ(target.at(3, 2), 0xFF112233u);
    EXPECT_EQ(target.at(4, 2), 0x00000000u);
    EXPECT_EQ(target.at(1, 1), 0x00000000u);
    EXPECT_EQ(target.at(0, 0), 0x80402010u);  // outside the area
}

TEST(GdiRoundTrip, NothingDrawnLeavesTheTargetAsItWas) {
    Target target(5, 5);
    target.Fill(0xFF336699);
    target.at(2, 2) = 0x00000000;
    const RECT area = {0, 0, 5, 5};
    auto draw = [](HDC, const RECT&) {};
    ASSERT_TRUE(DrawThroughGdiRoundTrip(target.dc(), area, draw));
    GdiFlush();
    EXPECT_EQ(target.at(0, 0), 0xFF336699u);
    EXPECT_EQ(target.at(4, 4), 0xFF336699u);
    EXPECT_EQ(target.at(2, 2), 0x00000000u);
    // A rectangle without width has nothing to draw, which is reported as false.
    const RECT empty = {3, 3, 3, 4};
    EXPECT_FALSE(DrawThroughGdiRoundTrip(target.dc(), empty, draw));
}

TEST(LayeredPixels, ClearThenRestoreOnlyWhatGdiWrote) {
    std::vector<DWORD> bits(4 * 3, 0xFF0000FF);
    const RECT all = {-5, -5, 50, 50};  // clipped to the bitmap
    // Clears columns 1 and 2 of rows 0 and 1. The index is x plus 4 times y, so bits[6] is cleared
    // and bits[7], in column 3, is not.
    ClearAlphaPixels(bits.data(), 4, 3, {1, 0, 3, 2});
    EXPECT_EQ(bits[0], 0xFF0000FFu);
    EXPECT_EQ(bits[1], 0u);
    EXPECT_EQ(bits[2 + 4], 0u);
    EXPECT_EQ(bits[3 + 4], 0xFF0000FFu);
    bits[1] = 0x00102030;  // as GDI writes it
    bits[5] = 0x40000000;  // already has alpha
    // Only a pixel with alpha 0 and some colour is taken as written by GDI and made opaque.
    RestoreAlphaColors(bits.data(), 4, 3, all);
    EXPECT_EQ(bits[1], 0xFF102030u);
    EXPECT_EQ(bits[2], 0u);  // transparent black stays transparent
    EXPECT_EQ(bits[5], 0x40000000u);
}

}  // namespace
