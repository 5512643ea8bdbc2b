#pragma once

#include <windows.h>

#include "qrx_base_common/base_handle.h"

// Per-pixel alpha for GDI output. GDI leaves the alpha byte of every pixel it
// writes into a 32-bit bitmap at 0, so drawing onto a bitmap that carries
// alpha goes through a scratch bitmap: every pixel is marked with alpha 1,
// GDI draws, and one subtraction turns the untouched pixels transparent (1
// becomes 0) and the written ones opaque (0 wraps to 0xFF).

typedef void (*FixAlphaAfterGdiFn)(DWORD* pixels, unsigned count);
typedef void (*MarkAlphaBeforeGdiFn)(DWORD* pixels, unsigned count, BYTE alpha);

// The routine pair, chosen once by processor features in a static
// initialiser before the entry point and never changed afterwards.
struct AlphaFixRoutines {
    AlphaFixRoutines();  // SelectAlphaFixRoutines

    FixAlphaAfterGdiFn fixAfterGdi;
    MarkAlphaBeforeGdiFn markBeforeGdi;
};

extern const AlphaFixRoutines g_alphaFixRoutines;

// The block variants may touch up to three pixels past count when count is
// not a multiple of 4: give them only buffers from CScratchDib.
inline void FixAlphaAfterGdi(DWORD* pixels, unsigned count) {
    g_alphaFixRoutines.fixAfterGdi(pixels, count);
}
inline void MarkAlphaBeforeGdi(DWORD* pixels, unsigned count, BYTE alpha) {
    g_alphaFixRoutines.markBeforeGdi(pixels, count, alpha);
}

namespace alpha_routines {
void FixAlphaAfterGdiPlain(DWORD* pixels, unsigned count);
void MarkAlphaBeforeGdiPlain(DWORD* pixels, unsigned count, BYTE alpha);
void FixAlphaAfterGdiMmx(DWORD* pixels, unsigned count);
void MarkAlphaBeforeGdiMmx(DWORD* pixels, unsigned count, BYTE alpha);
void FixAlphaAfterGdiSse2(DWORD* pixels, unsigned count);
void MarkAlphaBeforeGdiSse2(DWORD* pixels, unsigned count, BYTE alpha);
}  // namespace alpha_routines

// A temporary top-down 32-bit DIB section for one drawing. Its pixel count
// is rounded up to a multiple of 4, with rows added below the area to hold
// the rounding, so the first width x height pixels are the area.
class CScratchDib {
public:
    CScratchDib();
    ~CScratchDib();

    HBITMAP Create(int width, int height, HDC dc);

    HBITMAP GetBitmap() const { return m_bitmap; }
    const BITMAPINFOHEADER& GetHeader() const { return m_header; }
    DWORD* GetBits() const { return m_bits; }
    unsigned GetCount() const { return m_count; }

private:
    CScratchDib(const CScratchDib&) = delete;
    CScratchDib& operator=(const CScratchDib&) = delete;

    HBITMAP m_bitmap;
    BITMAPINFOHEADER m_header;
    DWORD* m_bits;
    unsigned m_count;
};

struct CGdiDcTraits : CNullHandleTraits<HDC> {
    static void Close(HDC dc) { DeleteDC(dc); }
};

template <typename Object>
struct CGdiObjectTraits : CNullHandleTraits<Object> {
    static void Close(Object object) { DeleteObject(object); }
};
typedef CUniqueHandle<CGdiObjectTraits<HBITMAP>> CBitmapHandle;

// A memory DC and the bitmap selected into it. The DC's own bitmap goes back
// in before the DC is deleted; the selected bitmap is not deleted here, so
// its owner must outlive this object (declare it first).
class CMemoryDc {
public:
    explicit CMemoryDc(HDC compatible) : m_dc(CreateCompatibleDC(compatible)), m_old(NULL) {}
    ~CMemoryDc() {
        if (m_old != NULL) SelectObject(m_dc.Get(), m_old);
    }

    bool IsValid() const { return m_dc.IsValid(); }
    HDC Get() const { return m_dc.Get(); }
    // Only the first selection keeps what it replaced: that is the DC's own.
    void Select(HBITMAP bitmap) {
        const HGDIOBJ old = SelectObject(m_dc.Get(), bitmap);
        if (m_old == NULL) m_old = old;
    }

private:
    CMemoryDc(const CMemoryDc&) = delete;
    CMemoryDc& operator=(const CMemoryDc&) = delete;

    CUniqueHandle<CGdiDcTraits> m_dc;
    HGDIOBJ m_old;
};

// A 32-bit top-down DIB section of width x height, its pixels in *bits;
// NULL when it cannot be made.
HBITMAP CreateDib32(HDC dc, int width, int height, DWORD** bits);

// Draws with GDI onto a target whose pixels carry alpha: the area is copied
// into a scratch bitmap, marked, drawn on at (0, 0), fixed and blended back
// in place. draw(memoryDc, localRect) does the drawing. False, with nothing
// drawn, when the scratch bitmap or the memory DC cannot be made.
typedef void (*GdiDrawFn)(void* context, HDC memoryDc, const RECT& local);
bool DrawThroughGdiRoundTrip(HDC target, const RECT& area, GdiDrawFn draw, void* context);

template <typename Draw>
bool DrawThroughGdiRoundTrip(HDC target, const RECT& area, Draw& draw) {
    return DrawThroughGdiRoundTrip(
        target, area,
        [](void* context, HDC dc, const RECT& local) { (*static_cast<Draw*>(context))(dc, local); },
        &draw);
}

// Pixel passes of the layered paint over a rectangle of a top-down 32-bit
// bitmap: clear to transparent black before painting, and afterwards make
// opaque what GDI wrote (alpha 0 but colour bytes set).
void ClearAlphaPixels(DWORD* bits, int bitmapWidth, int bitmapHeight, const RECT& rect);
void RestoreAlphaColors(DWORD* bits, int bitmapWidth, int bitmapHeight, const RECT& rect);
