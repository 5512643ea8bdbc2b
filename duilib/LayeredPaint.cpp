/*
 * Lets GDI draw on 32-bit bitmaps that carry alpha, by marking pixels before the drawing and
 * correcting their alpha afterwards. A static initialiser picks plain, MMX or SSE2 routines by
 * processor feature; the block versions work past an uneven count, which is why CScratchDib
 * allocates spare pixels. DrawThroughGdiRoundTrip joins these parts: copy, mark, draw, fix and
 * blend back. ClearAlphaPixels and RestoreAlphaColors are a separate route for a bitmap painted in
 * place, one run before painting and the other after it.
 */
#include "duilib/LayeredPaint.h"

#include <emmintrin.h>
#include <mmintrin.h>

#include <cstring>

#if defined(__GNUC__) && !defined(__SSE2__)
// Lets GCC compile SSE2 intrinsics in the marked functions alone when the build's baseline lacks
// them; the processor check at startup decides whether they are called.
#define TAVRINE_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define TAVRINE_TARGET_SSE2
#endif
#if defined(__GNUC__) && !defined(__MMX__)
#define TAVRINE_TARGET_MMX __attribute__((target("mmx")))
#else
#define TAVRINE_TARGET_MMX
#endif

namespace alpha_routines {

namespace {
const DWORD kAlphaOne = 0x01000000;
}  // namespace

void FixAlphaAfterGdiPlain(DWORD* pixels, unsigned count) {
    // The constant has no low bits, so the colour survives: an untouched 0x01336699 becomes
    // 0x00336699, and a written 0x00336699 wraps to 0xFF336699.
    for (unsigned i = 0; i < count; ++i) pixels[i] -= kAlphaOne;
}

void MarkAlphaBeforeGdiPlain(DWORD* pixels, unsigned count, BYTE alpha) {
    const DWORD bits = static_cast<DWORD>(alpha) << 24;
    // With alpha 1, 0xFF336699 becomes 0x01336699; the old alpha is lost.
    for (unsigned i = 0; i < count; ++i) pixels[i] = (pixels[i] & 0x00FFFFFF) | bits;
}

TAVRINE_TARGET_MMX void FixAlphaAfterGdiMmx(DWORD* pixels, unsigned count) {
    const __m64 one = _mm_set1_pi32(static_cast<int>(kAlphaOne));
    // Two pixels a turn, so a count of 5 changes six pixels.
    for (unsigned i = 0; i < count; i += 2) {
        __m64* word = reinterpret_cast<__m64*>(pixels + i);
        *word = _mm_sub_pi32(*word, one);
    }
    // MMX shares its registers with the x87 unit; without this, later floating-point code could
    // give wrong results.
    _mm_empty();
}

TAVRINE_TARGET_MMX void MarkAlphaBeforeGdiMmx(DWORD* pixels, unsigned count, BYTE alpha) {
    const __m64 colour = _mm_set1_pi32(0x00FFFFFF);
    const __m64 bits = _mm_set1_pi32(static_cast<int>(static_cast<DWORD>(alpha) << 24));
    for (unsigned i = 0; i < count; i += 2) {
        __m64* word = reinterpret_cast<__m64*>(pixels + i);
        *word = _mm_or_si64(_mm_and_si64(*word, colour), bits);
    }
    _mm_empty();
}

TAVRINE_TARGET_SSE2 void FixAlphaAfterGdiSse2(DWORD* pixels, unsigned count) {
    // A count of 0 would wrap in the step formula below and give 0x40000000 blocks.
    if (count == 0) return;
    const __m128i one = _mm_set1_epi32(static_cast<int>(kAlphaOne));
    // Blocks of four pixels, rounded up: a count of 5 gives 2 steps and so changes eight pixels.
    const unsigned steps = (count - 1) / 4 + 1;
    __m128i* word = reinterpret_cast<__m128i*>(pixels);
    unsigned i = 0;
    // Four steps per turn keep the loop overhead off the critical path.
    for (; i + 4 <= steps; i += 4, word += 4) {
        // Unaligned loads and stores, so the buffer need not start on a 16-byte boundary.
        const __m128i a = _mm_loadu_si128(word);
        const __m128i b = _mm_loadu_si128(word + 1);
        const __m128i c = _mm_loadu_si128(word + 2);
        const __m128i d = _mm_loadu_si128(word + 3);
        _mm_storeu_si128(word, _mm_sub_epi32(a, one));
        _mm_storeu_si128(word + 1, _mm_sub_epi32(b, one));
        _mm_storeu_si128(word + 2, _mm_sub_epi32(c, one));
        _mm_storeu_si128(word + 3, _mm_sub_epi32(d, one));
    }
    // The up to three blocks left over: 6 steps make one turn above and two here.
    for (; i < steps; ++i, ++word) {
        _mm_storeu_si128(word, _mm_sub_epi32(_mm_loadu_si128(word), one));
    }
}

TAVRINE_TARGET_SSE2 void MarkAlphaBeforeGdiSse2(DWORD* pixels, unsigned count, BYTE alpha) {
    if (count == 0) return;
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i bits = _mm_set1_epi32(static_cast<int>(static_cast<DWORD>(alpha) << 24));
    // The same rounding as in FixAlphaAfterGdiSse2, so both passes cover the same pixels for the
    // same count.
    const unsigned steps = (count - 1) / 4 + 1;
    __m128i* word = reinterpret_cast<__m128i*>(pixels);
    unsigned i = 0;
    for (; i + 4 <= steps; i += 4, word += 4) {
        const __m128i a = _mm_loadu_si128(word);
        const __m128i b = _mm_loadu_si128(word + 1);
        const __m128i c = _mm_loadu_si128(word + 2);
        const __m128i d = _mm_loadu_si128(word + 3);
        _mm_storeu_si128(word, _mm_or_si128(_mm_and_si128(a, colour), bits));
        _mm_storeu_si128(word + 1, _mm_or_si128(_mm_and_si128(b, colour), bits));
        _mm_storeu_si128(word + 2, _mm_or_si128(_mm_and_si128(c, colour), bits));
        _mm_storeu_si128(word + 3, _mm_or_si128(_mm_and_si128(d, colour), bits));
    }
    for (; i < steps; ++i, ++word) {
        _mm_storeu_si128(word, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(word), colour), bits));
    }
}

}  // namespace alpha_routines

AlphaFixRoutines::AlphaFixRoutines()
    : fixAfterGdi(alpha_routines::FixAlphaAfterGdiPlain),
      markBeforeGdi(alpha_routines::MarkAlphaBeforeGdiPlain) {
    // This feature flag stands for SSE2. The plain pair set above remains when neither feature is
    // present.
    if (IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
        fixAfterGdi = alpha_routines::FixAlphaAfterGdiSse2;
        markBeforeGdi = alpha_routines::MarkAlphaBeforeGdiSse2;
    } else if (IsProcessorFeaturePresent(PF_MMX_INSTRUCTIONS_AVAILABLE)) {
        fixAfterGdi = alpha_routines::FixAlphaAfterGdiMmx;
        markBeforeGdi = alpha_routines::MarkAlphaBeforeGdiMmx;
    }
}

const AlphaFixRoutines g_alphaFixRoutines;

CScratchDib::CScratchDib() : m_bitmap(NULL), m_bits(NULL), m_count(0) {
    memset(&m_header, 0, sizeof(m_header));
}

CScratchDib::~CScratchDib() {
    if (m_bitmap != NULL) DeleteObject(m_bitmap);
}

HBITMAP CScratchDib::Create(int width, int height, HDC dc) {
    // One bitmap per object: a second call returns NULL and keeps the first.
    if (m_bitmap != NULL || width <= 0 || height <= 0) return NULL;
    const unsigned area = static_cast<unsigned>(width) * static_cast<unsigned>(height);
    // For 5 x 3 the area is 15 and the count 16, so one extra pixel needs one added row. For 1 x 1
    // the count is 4 and three rows are added.
    const unsigned count = (area + 3) & ~3u;
    const unsigned extra = count - area;
    const int addedRows = static_cast<int>((extra + width - 1) / static_cast<unsigned>(width));

    m_header.biSize = sizeof(BITMAPINFOHEADER);
    m_header.biWidth = width;
    // A negative height makes the DIB top-down, which puts the added rows after the area in
    // memory.
    m_header.biHeight = -(height + addedRows);
    m_header.biPlanes = 1;
    m_header.biBitCount = 32;
    m_header.biCompression = BI_RGB;

    void* bits = NULL;
    m_bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&m_header), DIB_RGB_COLORS, &bits,
                                NULL, 0);
    if (m_bitmap == NULL) return NULL;
    m_bits = static_cast<DWORD*>(bits);
    m_count = count;
    return m_bitmap;
}

// Adds no spare rows, unlike CScratchDib, and leaves the bitmap for the caller to delete. The
// pixel pointer is NULL whenever the result is.
HBITMAP CreateDib32(HDC dc, int width, int height, DWORD** bits) {
    *bits = NULL;
    if (width <= 0 || height <= 0) return NULL;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, NULL, 0);
    if (bitmap != NULL) *bits = static_cast<DWORD*>(pixels);
    return bitmap;
}

namespace {

// Clips a rectangle to a bitmap; false when nothing is left.
bool ClipToBitmap(const RECT& rect, int width, int height, RECT* out) {
    out->left = rect.left < 0 ? 0 : rect.left;
    out->top = rect.top < 0 ? 0 : rect.top;
    out->right = rect.right > width ? width : rect.right;
    out->bottom = rect.bottom > height ? height : rect.bottom;
    // With a width of 10, -5..3 becomes 0..3, while 12..20 becomes 12..10 and counts as empty.
    return out->left < out->right && out->top < out->bottom;
}

// Pixels GDI left alone come back with alpha 0 but the colour copied from the
// target. AlphaBlend takes premultiplied pixels (dst = src + (1 - a) * dst),
// so that colour would be added to the target a second time; with it cleared
// they contribute nothing, as intended.
void ClearTransparentColours(DWORD* pixels, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if ((pixels[i] & 0xFF000000) == 0) pixels[i] = 0;
    }
}

}  // namespace

bool DrawThroughGdiRoundTrip(HDC target, const RECT& area, GdiDrawFn draw, void* context) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    // Declared before the DC so the bitmap outlives its selection.
    CScratchDib dib;
    CMemoryDc memory(target);
    if (!memory.IsValid() || dib.Create(width, height, target) == NULL) return false;
    memory.Select(dib.GetBitmap());

    // The scratch bitmap starts with the target's pixels, so drawing that mixes with its
    // background, such as smoothed text, mixes with the real one.
    BitBlt(memory.Get(), 0, 0, width, height, target, area.left, area.top, SRCCOPY);
    // GDI may batch its calls; the copy must be finished before the pixels are touched directly.
    GdiFlush();
    MarkAlphaBeforeGdi(dib.GetBits(), dib.GetCount(), 1);
    const RECT local = {0, 0, width, height};
    draw(context, memory.Get(), local);
    // Again before direct access, or late GDI output would miss the alpha fix.
    GdiFlush();
    FixAlphaAfterGdi(dib.GetBits(), dib.GetCount());
    ClearTransparentColours(dib.GetBits(), dib.GetCount());
    // A constant alpha of 255 leaves the weighting to each pixel's own alpha.
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(target, area.left, area.top, width, height, memory.Get(), 0, 0, width, height,
               blend);
    return true;
}

void ClearAlphaPixels(DWORD* bits, int bitmapWidth, int bitmapHeight, const RECT& rect) {
    RECT clipped;
    if (bits == NULL || !ClipToBitmap(rect, bitmapWidth, bitmapHeight, &clipped)) return;
    const size_t rowBytes = static_cast<size_t>(clipped.right - clipped.left) * sizeof(DWORD);
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        // The bitmap width is the row stride in pixels: row 2 of a bitmap 10 wide, from column 3,
        // starts at pixel 23.
        memset(bits + static_cast<size_t>(y) * bitmapWidth + clipped.left, 0, rowBytes);
    }
}

void RestoreAlphaColors(DWORD* bits, int bitmapWidth, int bitmapHeight, const RECT& rect) {
    RECT clipped;
    if (bits == NULL || !ClipToBitmap(rect, bitmapWidth, bitmapHeight, &clipped)) return;
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        DWORD* row = bits + static_cast<size_t>(y) * bitmapWidth;
        for (int x = clipped.left; x < clipped.right; ++x) {
            // 0x00336699 becomes 0xFF336699. A pixel that is all zero stays transparent, and one
            // with any alpha keeps it.
            if ((row[x] & 0xFF000000) == 0 && (row[x] & 0x00FFFFFF) != 0) row[x] |= 0xFF000000;
        }
    }
}
