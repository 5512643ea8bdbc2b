/*
 * Loads images into premultiplied 32-bit bitmaps and paints images, flat colours, gradients and
 * borders, also into targets that carry alpha. An image description goes through DrawImageString,
 * which parses it, to DrawSkinImage, which fetches the TImageInfo from the paint manager and
 * settles source and opacity, and then, directly or through CDrawCache, to
 * CRenderEngine::DrawImage, which splits it into nine parts for Blit. Colours take another path:
 * they are premultiplied into a small strip that AlphaBlend stretches. Pen drawing goes through
 * DrawWithGdi, because GDI pens write no usable alpha.
 */
#include "duilib/UIRender.h"

#include <cstring>
#include <new>
#include <string>

#include "duilib/LayeredPaint.h"
#include "duilib/UIControl.h"
#include "duilib/UIDrawCache.h"
#include "duilib/UITextHost.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace DuiLib {

namespace {

// n / 255 rounded down, exact for every product of two bytes. The size-
// oriented build divides for real, three times a pixel of every image.
inline DWORD DivideBy255(DWORD n) {
    // 0x8081 / 2^23 is just above 1/255. The largest product, 255 * 255 = 65025, gives 2139127425
    // before the shift, which still fits 32 bits; much larger inputs would overflow. For example
    // 128 * 200 = 25600 gives 100, as 25600 / 255 rounded down does.
    return (n * 0x8081u) >> 23;
}

// Returns the file's bytes in a buffer the caller must delete[], or NULL when the file cannot be
// opened, is empty, gets no memory or is read short. size is only meaningful with a non-NULL
// result: a failed GetFileSize leaves INVALID_FILE_SIZE in it.
BYTE* ReadWholeFile(LPCTSTR pstrPath, DWORD& size) {
    HANDLE hFile = ::CreateFileW(pstrPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return NULL;
    BYTE* pData = NULL;
    size = ::GetFileSize(hFile, NULL);
    if (size != 0 && size != INVALID_FILE_SIZE) {
        pData = new (std::nothrow) BYTE[size];
        DWORD dwRead = 0;
        if (pData != NULL && (!::ReadFile(hFile, pData, size, &dwRead, NULL) || dwRead != size)) {
            delete[] pData;
            pData = NULL;
        }
    }
    ::CloseHandle(hFile);
    return pData;
}

}  // namespace

// Without a type the name is first handed to the paint manager's loader; with a type it is looked
// up as a resource of the resource module. Either way a miss falls back to a plain disk file of
// that name, except for numeric IDs, which name no file. The caller owns the buffer and frees it
// with delete[]; size counts only when the result is not NULL.
BYTE* CRenderEngine::LoadFile(STRINGorID name, LPCTSTR type, DWORD& size) {
    size = 0;
    BYTE* pData = NULL;
    if (type == NULL || type[0] == L'\0') {
        if (!name.IsID()) {
            const int nSize = CPaintManagerUI::LoadFileData(name.m_lpstr, pData, false);
            size = static_cast<DWORD>(nSize);
            if (pData != NULL) return pData;
        }
    } else {
        HINSTANCE hInst = CPaintManagerUI::GetResourceDll();
        HRSRC hResource = ::FindResourceW(hInst, name.m_lpstr, type);
        if (hResource != NULL) {
            HGLOBAL hGlobal = ::LoadResource(hInst, hResource);
            if (hGlobal != NULL) {
                size = ::SizeofResource(hInst, hResource);
                const void* pSource = ::LockResource(hGlobal);
                if (size != 0 && pSource != NULL) {
                    pData = new (std::nothrow) BYTE[size];
                    if (pData != NULL) memcpy(pData, pSource, size);
                }
                ::FreeResource(hGlobal);
            }
        }
        if (pData != NULL) return pData;
    }
    if (name.IsID() || name.m_lpstr == NULL) return NULL;
    return ReadWholeFile(name.m_lpstr, size);
}

// Decodes the file to four bytes a pixel, copies it premultiplied into a 32-bit bitmap and returns
// a TImageInfo that is released with FreeImage. A load, decoding or bitmap failure returns NULL
// after freeing what was allocated so far.
TImageInfo* CRenderEngine::LoadImage(STRINGorID bitmap, LPCTSTR type, DWORD mask) {
    DWORD dwSize = 0;
    BYTE* pData = LoadFile(bitmap, type, dwSize);
    if (pData == NULL) return NULL;
    int x = 0;
    int y = 0;
    int n = 0;
    stbi_uc* pImage = NULL;
    // The decoder takes its length as an int, so anything larger would turn negative in the cast.
    if (dwSize <= 0x7FFFFFFF) {
        pImage = stbi_load_from_memory(pData, static_cast<int>(dwSize), &x, &y, &n, 4);
    }
    delete[] pData;
    if (pImage == NULL) return NULL;

    DWORD* pPixels = NULL;
    HBITMAP hBitmap = CreateDib32(NULL, x, y, &pPixels);
    LPBYTE pDest = reinterpret_cast<LPBYTE>(pPixels);
    if (hBitmap == NULL) {
        stbi_image_free(pImage);
        return NULL;
    }

    // AlphaBlend takes premultiplied pixels: bytes blue, green, red, alpha,
    // that is one 0xAARRGGBB word each.
    bool bAlpha = false;
    const size_t nPixels = static_cast<size_t>(x) * y;
    for (size_t i = 0; i < nPixels; ++i) {
        DWORD rgba;  // the decoder's bytes red, green, blue, alpha
        memcpy(&rgba, pImage + i * 4, sizeof(rgba));
        const DWORD a = rgba >> 24;
        const DWORD r = rgba & 0xFF;
        const DWORD g = (rgba >> 8) & 0xFF;
        const DWORD b = (rgba >> 16) & 0xFF;
        const DWORD argb = (a << 24) | (r << 16) | (g << 8) | b;
        // The mask is compared with the unpremultiplied colour, alpha included, so this test has
        // to come before the multiplication; 0xFFFF00FF hits only opaque magenta. A hit becomes
        // transparent black, and a mask of 0 means there is none.
        if (mask != 0 && argb == mask) {
            pPixels[i] = 0;
            bAlpha = true;
        } else if (a == 255) {
            // Opaque pixels need no scaling and leave bAlpha false; an image made up only of them
            // can later be copied instead of blended.
            pPixels[i] = argb;
        } else {
            bAlpha = true;
            pPixels[i] = (a << 24) | (DivideBy255(r * a) << 16) | (DivideBy255(g * a) << 8) |
                         DivideBy255(b * a);
        }
    }
    stbi_image_free(pImage);

    TImageInfo* pInfo = new TImageInfo;
    pInfo->hBitmap = hBitmap;
    pInfo->pBits = pDest;
    pInfo->nX = x;
    pInfo->nY = y;
    pInfo->bAlpha = bAlpha;
    pInfo->dwMask = mask;
    if (type != NULL) pInfo->sResType = type;
    return pInfo;
}

void CRenderEngine::FreeImage(TImageInfo* bitmap) {
    if (bitmap == NULL) return;
    // Cached drawings are keyed by this pointer, so they must go before the memory does: a later
    // TImageInfo could get the same address and match them.
    CDrawCache::Forget(bitmap);
    if (bitmap->hBitmap != NULL) ::DeleteObject(bitmap->hBitmap);
    delete bitmap;
}

// ---------------------------------------------------------------------------
// Clipping

CRenderClip::~CRenderClip() {
    // Restoring to the saved level drops the clip along with other state changed or saved on the
    // DC since, so nested clips have to end in reverse order of their creation.
    if (m_hDC != NULL) ::RestoreDC(m_hDC, m_nSaved);
}

void CRenderClip::GenerateClip(HDC hDC, const RECT& rc, CRenderClip& clip) {
    clip.m_hDC = hDC;
    clip.m_nSaved = ::SaveDC(hDC);
    ::IntersectClipRect(hDC, rc.left, rc.top, rc.right, rc.bottom);
}

void CRenderClip::GenerateRoundClip(HDC hDC, const RECT& rc, const RECT& rcItem, int width,
                                    int height, CRenderClip& clip) {
    GenerateClip(hDC, rc, clip);
    // The region leaves out its right and bottom edge, hence the + 1. If it cannot be created, the
    // rectangular clip from GenerateClip stays in force. The same RestoreDC undoes both, and since
    // ExtSelectClipRgn works on a copy, the region can be deleted at once.
    HRGN hRgn = ::CreateRoundRectRgn(rcItem.left, rcItem.top, rcItem.right + 1, rcItem.bottom + 1,
                                     width, height);
    if (hRgn == NULL) return;
    ::ExtSelectClipRgn(hDC, hRgn, RGN_AND);
    ::DeleteObject(hRgn);
}

// ---------------------------------------------------------------------------
// Images

namespace {

struct BlitTarget {
    HDC hDC;
    HDC hSource;
    bool bBlend;
    BLENDFUNCTION bf;
};

void Blit(const BlitTarget& t, const RECT& dst, const RECT& src, const RECT& rcPaint) {
    int dw = dst.right - dst.left;
    int dh = dst.bottom - dst.top;
    const int sw = src.right - src.left;
    const int sh = src.bottom - src.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    RECT d = dst;
    RECT s = src;
    if (dw == sw && dh == sh) {
        // Unstretched parts are cut to the paint rectangle first: the
        // clipping would drop the rest, but only after it was blended.
        RECT cut;
        if (!::IntersectRect(&cut, &dst, &rcPaint)) return;
        // The source moves by the same amount as the destination: with dst.left 10 and a cut
        // starting at 14, s.left grows by 4, so the picture does not shift.
        s.left += cut.left - dst.left;
        s.top += cut.top - dst.top;
        d = cut;
        dw = d.right - d.left;
        dh = d.bottom - d.top;
        s.right = s.left + dw;
        s.bottom = s.top + dh;
    }
    // Blending at full constant alpha onto transparent black yields the source pixels unchanged,
    // so an unstretched part is copied there instead. The test of the target's pixels comes last,
    // only for parts that could profit.
    const bool bOneToOne = dw == s.right - s.left && dh == s.bottom - s.top;
    if (t.bBlend && !(bOneToOne && t.bf.SourceConstantAlpha == 255 &&
                      CDrawCache::IsTransparentBlack(t.hDC, d))) {
        ::AlphaBlend(t.hDC, d.left, d.top, dw, dh, t.hSource, s.left, s.top, s.right - s.left,
                     s.bottom - s.top, t.bf);
    } else if (dw == s.right - s.left && dh == s.bottom - s.top) {
        ::BitBlt(t.hDC, d.left, d.top, dw, dh, t.hSource, s.left, s.top, SRCCOPY);
    } else {
        ::StretchBlt(t.hDC, d.left, d.top, dw, dh, t.hSource, s.left, s.top, s.right - s.left,
                     s.bottom - s.top, SRCCOPY);
    }
}

// One part of the nine-grid: stretched, or repeated along the tiled
// directions with the last tile cut short.
void DrawPart(const BlitTarget& t, const RECT& dst, const RECT& src, const RECT& rcPaint,
              bool xtiled, bool ytiled) {
    RECT rcTemp;
    // IntersectRect returns zero for an empty dst too, so the edges and corners of an image
    // without corner sizes end here.
    if (!::IntersectRect(&rcTemp, &rcPaint, &dst)) return;
    if (!xtiled && !ytiled) {
        Blit(t, dst, src, rcPaint);
        return;
    }
    const int sw = src.right - src.left;
    const int sh = src.bottom - src.top;
    if (sw <= 0 || sh <= 0) return;
    const int stepX = xtiled ? sw : dst.right - dst.left;
    const int stepY = ytiled ? sh : dst.bottom - dst.top;
    if (stepX <= 0 || stepY <= 0) return;
    for (int y = dst.top; y < dst.bottom; y += stepY) {
        // A tile is cut at the far edge, and its source with it, to avoid squeezing the picture: a
        // width of 25 with 10-pixel tiles gives 10, 10 and 5.
        const int th = dst.bottom - y < stepY ? dst.bottom - y : stepY;
        for (int x = dst.left; x < dst.right; x += stepX) {
            const int tw = dst.right - x < stepX ? dst.right - x : stepX;
            const RECT rcTile = {x, y, x + tw, y + th};
            if (!::IntersectRect(&rcTemp, &rcPaint, &rcTile)) continue;
            RECT rcSrc = src;
            if (xtiled) rcSrc.right = src.left + tw;
            if (ytiled) rcSrc.bottom = src.top + th;
            Blit(t, rcTile, rcSrc, rcPaint);
        }
    }
}

// The nine parts of a rectangle cut by corner sizes: the middle, then the
// corners and edges row by row.
void NineGrid(const RECT& r, const RECT& c, RECT parts[9]) {
    // Corner sizes count from their own side: for r from 0 to 100 with c.left 10 and c.right 20
    // the cuts are at 0, 10, 80 and 100. Destination and source must be cut with the same c, so
    // that corners keep their size and parts of equal index belong together.
    const int xs[4] = {r.left, r.left + c.left, r.right - c.right, r.right};
    const int ys[4] = {r.top, r.top + c.top, r.bottom - c.bottom, r.bottom};
    parts[0] = {xs[1], ys[1], xs[2], ys[2]};
    int i = 1;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1) continue;
            parts[i++] = {xs[col], ys[row], xs[col + 1], ys[row + 1]};
        }
    }
}

// Attributes of an image description.
struct ImageDescription {
    CDuiString sName;
    CDuiString sResType;
    bool bDest = false;
    RECT rcDest = {0, 0, 0, 0};
    RECT rcSource = {0, 0, 0, 0};
    RECT rcCorner = {0, 0, 0, 0};
    DWORD dwMask = 0;
    BYTE bFade = 255;
    bool bHole = false;
    bool bTiledX = false;
    bool bTiledY = false;
};

inline bool IsBlank(wchar_t ch) {
    return ch > L'\0' && ch <= L' ';
}

// name='value' pairs separated by blanks; reading stops at the first thing
// that is no such pair.
void ParseImageAttributes(LPCTSTR p, ImageDescription& desc) {
    // Attributes read before the stop are kept and unknown names are ignored. A bare file name
    // such as button.png has no '=' after it, so the loop ends at once and leaves desc as it was.
    if (p == NULL) return;
    CDuiString sItem;
    CDuiString sValue;
    while (*p != L'\0') {
        while (IsBlank(*p)) ++p;
        LPCTSTR pName = p;
        while (*p != L'\0' && *p != L'=' && !IsBlank(*p)) ++p;
        sItem.Assign(pName, static_cast<int>(p - pName));
        while (IsBlank(*p)) ++p;
        if (*p != L'=') break;
        ++p;
        while (IsBlank(*p)) ++p;
        if (*p != L'\'') break;
        LPCTSTR pValue = ++p;
        while (*p != L'\0' && *p != L'\'') ++p;
        if (*p != L'\'') break;
        sValue.Assign(pValue, static_cast<int>(p - pValue));
        ++p;
        if (sItem == L"file" || sItem == L"res") {
            desc.sName = sValue;
        } else if (sItem == L"restype") {
            desc.sResType = sValue;
        } else if (sItem == L"dest") {
            desc.rcDest = attr::ParseRect(sValue);
            desc.bDest = true;
        } else if (sItem == L"source") {
            desc.rcSource = attr::ParseRect(sValue);
        } else if (sItem == L"corner") {
            desc.rcCorner = attr::ParseRect(sValue);
        } else if (sItem == L"mask") {
            desc.dwMask = attr::ParseColor(sValue);
        } else if (sItem == L"fade") {
            const int nFade = attr::ParseInt(sValue);
            // Clamped before the cast, which would otherwise wrap: 256 would become 0, fully
            // transparent.
            desc.bFade = static_cast<BYTE>(nFade < 0 ? 0 : (nFade > 255 ? 255 : nFade));
        } else if (sItem == L"hole") {
            desc.bHole = attr::ParseBool(sValue);
        } else if (sItem == L"xtiled") {
            desc.bTiledX = attr::ParseBool(sValue);
        } else if (sItem == L"ytiled") {
            desc.bTiledY = attr::ParseBool(sValue);
        }
    }
}

}  // namespace

void CRenderEngine::DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint,
                              const RECT& rcBmpPart, const RECT& rcCorners, bool bAlpha, BYTE uFade,
                              bool hole, bool xtiled, bool ytiled) {
    if (hDC == NULL || hBitmap == NULL) return;
    CMemoryDc clone(hDC);
    if (!clone.IsValid()) return;
    clone.Select(hBitmap);
    // COLORONCOLOR drops surplus rows and columns when StretchBlt shrinks, rather than combining
    // their bits as the default mode does. The old mode is put back at the end because the DC
    // belongs to the caller.
    const int nOldMode = ::SetStretchBltMode(hDC, COLORONCOLOR);
    // A fade below 255 forces blending even for an opaque image, since a copy could not apply it.
    BlitTarget t = {hDC, clone.Get(), bAlpha || uFade < 255, {AC_SRC_OVER, 0, uFade, AC_SRC_ALPHA}};

    // Destination and source of the nine parts, middle first.
    RECT aDst[9];
    RECT aSrc[9];
    NineGrid(rc, rcCorners, aDst);
    NineGrid(rcBmpPart, rcCorners, aSrc);
    if (!hole) DrawPart(t, aDst[0], aSrc[0], rcPaint, xtiled, ytiled);
    for (int i = 1; i < 9; ++i) DrawPart(t, aDst[i], aSrc[i], rcPaint, false, false);

    ::SetStretchBltMode(hDC, nOldMode);
}

// The result is false only if there is no name, no manager or no image, so callers can fall back
// to something else. An image that lies outside the item or the paint rectangle still counts as
// drawn.
bool DrawSkinImage(HDC hDC, CPaintManagerUI* pManager, const RECT& rc, const RECT& rcPaint,
                   const CDuiString& sImageName, const CDuiString& sImageResType, RECT rcItem,
                   RECT rcBmpPart, RECT rcCorner, DWORD dwMask, BYTE bFade, bool bHole,
                   bool bTiledX, bool bTiledY) {
    if (sImageName.IsEmpty() || pManager == NULL) return false;
    const TImageInfo* data = pManager->GetImageEx(
        sImageName, sImageResType.IsEmpty() ? NULL : sImageResType.GetData(), dwMask);
    if (data == NULL) return false;
    // Without a source rectangle the whole image is used. One reaching beyond the image is cut at
    // its right and bottom edge.
    if (rcBmpPart.left == 0 && rcBmpPart.right == 0 && rcBmpPart.top == 0 &&
        rcBmpPart.bottom == 0) {
        rcBmpPart.right = data->nX;
        rcBmpPart.bottom = data->nY;
    }
    if (rcBmpPart.right > data->nX) rcBmpPart.right = data->nX;
    if (rcBmpPart.bottom > data->nY) rcBmpPart.bottom = data->nY;
    RECT rcTemp;
    if (!::IntersectRect(&rcTemp, &rcItem, &rc)) return true;
    if (!::IntersectRect(&rcTemp, &rcItem, &rcPaint)) return true;
    // Mode 1 blends every image: a copied pixel would bring an undefined
    // alpha byte into the layered window.
    const bool bAlpha = pManager->IsBackgroundTransparent() ? true : data->bAlpha;
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    // Stretching and tiling cost far more than blending the result again,
    // which the cache does for images drawn at their full opacity.
    if (!bAlpha || bFade < 255 ||
        (cx == rcBmpPart.right - rcBmpPart.left && cy == rcBmpPart.bottom - rcBmpPart.top)) {
        CRenderEngine::DrawImage(hDC, data->hBitmap, rc, rcPaint, rcBmpPart, rcCorner, bAlpha,
                                 bFade, bHole, bTiledX, bTiledY);
        return true;
    }
    std::wstring key;
    CDrawCache::AddOwner(key, data);
    // The key holds the size but not the position, so the same image drawn elsewhere at that size
    // can share the entry. The tiling flags pack into one number: x alone is 1, y alone 2, both 3.
    const RECT aParts[] = {rcBmpPart, rcCorner, {cx, cy, bHole, bTiledX | bTiledY << 1}};
    CDrawCache::AddKey(key, aParts, sizeof(aParts));
    CDrawCache::AddKey(key, &data->hBitmap, sizeof(data->hBitmap));
    auto draw = [&](HDC hDrawDC, int x, int y) {
        // The paint rectangle is the whole target here, not rcPaint: the cached result is reused
        // for other paint areas and must be complete.
        const RECT rcAt = {x, y, x + cx, y + cy};
        CRenderEngine::DrawImage(hDrawDC, data->hBitmap, rcAt, rcAt, rcBmpPart, rcCorner, true, 255,
                                 bHole, bTiledX, bTiledY);
    };
    CDrawCache::Draw(CDrawCache::kImage, key, hDC, rc, &rcPaint, draw);
    return true;
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, LPCTSTR pStrImage, LPCTSTR pStrModify) {
    if (pStrImage == NULL || pStrImage[0] == L'\0' || pManager == NULL) return false;
    ImageDescription desc;
    desc.sName = pStrImage;  // a name alone unless a file attribute says otherwise
    ParseImageAttributes(pStrImage, desc);
    // Parsed second, so its attributes override those of the description; a caller can change dest
    // for one drawing and leave the stored description alone.
    ParseImageAttributes(pStrModify, desc);
    RECT rcDest = rcItem;
    if (desc.bDest) {
        // dest counts from the item's top left corner and is cut at its right and bottom: in an
        // item from 10 to 110, a dest from 5 to 200 becomes 15 to 110.
        rcDest.left = rcItem.left + desc.rcDest.left;
        rcDest.top = rcItem.top + desc.rcDest.top;
        rcDest.right = rcItem.left + desc.rcDest.right;
        if (rcDest.right > rcItem.right) rcDest.right = rcItem.right;
        rcDest.bottom = rcItem.top + desc.rcDest.bottom;
        if (rcDest.bottom > rcItem.bottom) rcDest.bottom = rcItem.bottom;
    }
    return DrawSkinImage(hDC, pManager, rcDest, rcPaint, desc.sName, desc.sResType, rcItem,
                         desc.rcSource, desc.rcCorner, desc.dwMask, desc.bFade, desc.bHole,
                         desc.bTiledX, desc.bTiledY);
}

// ---------------------------------------------------------------------------
// Colours and borders

namespace {

// A small premultiplied bitmap that AlphaBlend stretches over the target,
// so colours land with their own alpha in every kind of target, opaque
// black in a layered window included.
class CColorStrip {
public:
    CColorStrip() : m_dc(NULL), m_pBits(NULL) {}
    bool Create(int cx, int cy) {
        m_bitmap.Reset(CreateDib32(NULL, cx, cy, &m_pBits));
        if (!m_bitmap.IsValid() || !m_dc.IsValid()) return false;
        m_dc.Select(m_bitmap.Get());
        return true;
    }
    DWORD* Bits() const { return m_pBits; }
    HDC DC() const { return m_dc.Get(); }

private:
    CColorStrip(const CColorStrip&) = delete;
    CColorStrip& operator=(const CColorStrip&) = delete;
    // Declared before the DC, which lets go of it first.
    CBitmapHandle m_bitmap;
    CMemoryDc m_dc;
    DWORD* m_pBits;
};

// Scales each colour by alpha, rounding down: half-transparent red 0x80FF0000 becomes 0x80800000.
DWORD Premultiply(DWORD argb) {
    const DWORD a = argb >> 24;
    const DWORD r = ((argb >> 16) & 0xFF) * a / 255;
    const DWORD g = ((argb >> 8) & 0xFF) * a / 255;
    const DWORD b = (argb & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Interpolates each of the four bytes, alpha included. Dividing by steps - 1 makes the last step
// hit second exactly: 0 to 255 in 5 steps gives 0, 63, 127, 191, 255. The bytes are held as signed
// ints because b - a is negative on a falling ramp.
DWORD Mix(DWORD first, DWORD second, int step, int steps) {
    if (steps <= 1) return first;
    DWORD result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (first >> shift) & 0xFF;
        const int b = (second >> shift) & 0xFF;
        const int v = a + (b - a) * step / (steps - 1);
        result |= static_cast<DWORD>(v) << shift;
    }
    return result;
}

void BlendStrip(HDC hDC, const RECT& rc, CColorStrip& strip, int cx, int cy) {
    const BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::GdiFlush();
    ::AlphaBlend(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, strip.DC(), 0, 0, cx,
                 cy, bf);
}

// Whether the DC draws into a 32-bit DIB section, whose alpha GDI leaves
// at 0: GDI output then goes through the round trip.
bool IsAlphaTarget(HDC hDC) {
    // GetObject fills a whole DIBSECTION only for a DIB section; for another bitmap it returns the
    // smaller size of a BITMAP, which ends the check with false.
    HGDIOBJ hBitmap = ::GetCurrentObject(hDC, OBJ_BITMAP);
    DIBSECTION ds = {};
    if (hBitmap == NULL || ::GetObjectW(hBitmap, sizeof(ds), &ds) != sizeof(ds)) return false;
    return ds.dsBm.bmBitsPixel == 32 && ds.dsBm.bmBits != NULL;
}

template <typename Draw>
void DrawWithGdi(HDC hDC, const RECT& rcArea, Draw& draw) {
    // draw sees the same coordinates on both paths, so callers write it once. rcArea must enclose
    // everything it paints, because the round trip is made for that area alone.
    if (!IsAlphaTarget(hDC)) {
        draw(hDC, rcArea);
        return;
    }
    auto local = [&draw, &rcArea](HDC hMemDC, const RECT& rcLocal) {
        // The drawing keeps its coordinates; the memory DC's origin moves.
        POINT ptOld;
        ::SetWindowOrgEx(hMemDC, rcArea.left, rcArea.top, &ptOld);
        draw(hMemDC, rcArea);
        ::SetWindowOrgEx(hMemDC, ptOld.x, ptOld.y, NULL);
        (void)rcLocal;
    };
    DrawThroughGdiRoundTrip(hDC, rcArea, local);
}

}  // namespace

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
    if ((color & 0xFF000000) == 0 || ::IsRectEmpty(&rc)) return;
    CColorStrip strip;
    if (!strip.Create(1, 1)) return;
    strip.Bits()[0] = Premultiply(color);
    BlendStrip(hDC, rc, strip, 1, 1);
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond,
                                 bool bVertical, int /*nSteps*/) {
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0) return;
    // One row or column of the ramp, stretched across the other way.
    const int n = bVertical ? cy : cx;
    CColorStrip strip;
    if (!strip.Create(bVertical ? 1 : n, bVertical ? n : 1)) return;
    // Mixing comes before premultiplying, so the ramp runs between the colours as given and each
    // pixel is then scaled by its own alpha.
    for (int i = 0; i < n; ++i) strip.Bits()[i] = Premultiply(Mix(dwFirst, dwSecond, i, n));
    BlendStrip(hDC, rc, strip, bVertical ? 1 : n, bVertical ? n : 1);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
    if (nSize <= 0) return;
    // The end points may come in any order, so they are sorted first; the pen's width is then
    // added on each side. A line from (50,20) to (10,20) of size 2 gives the area 8,18 to 52,22,
    // where the unwidened one would have no height.
    RECT rcArea = {rc.left < rc.right ? rc.left : rc.right, rc.top < rc.bottom ? rc.top : rc.bottom,
                   rc.left < rc.right ? rc.right : rc.left,
                   rc.top < rc.bottom ? rc.bottom : rc.top};
    ::InflateRect(&rcArea, nSize, nSize);
    auto draw = [&rc, nSize, dwPenColor](HDC hTarget, const RECT&) {
        HPEN hPen = ::CreatePen(PS_SOLID, nSize, ArgbToGdi(dwPenColor));
        HGDIOBJ hOld = ::SelectObject(hTarget, hPen);
        ::MoveToEx(hTarget, rc.left, rc.top, NULL);
        ::LineTo(hTarget, rc.right, rc.bottom);
        ::SelectObject(hTarget, hOld);
        ::DeleteObject(hPen);
    };
    DrawWithGdi(hDC, rcArea, draw);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
    if (nSize <= 0) return;
    // Four bars of colour: exact edges and alpha in every kind of target.
    const RECT aBars[4] = {
        {rc.left, rc.top, rc.right, rc.top + nSize},
        {rc.left, rc.bottom - nSize, rc.right, rc.bottom},
        {rc.left, rc.top + nSize, rc.left + nSize, rc.bottom - nSize},
        {rc.right - nSize, rc.top + nSize, rc.right, rc.bottom - nSize},
    };
    // Alpha is forced to 255, as DrawColor would skip a colour given without it. The side bars lie
    // between the top and bottom ones; in a rectangle too low for them they come out empty and
    // DrawColor skips them.
    for (const RECT& rcBar : aBars) DrawColor(hDC, rcBar, dwPenColor | 0xFF000000);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int nSize, int width, int height,
                                  DWORD dwPenColor) {
    if (nSize <= 0) return;
    auto draw = [&rc, nSize, width, height, dwPenColor](HDC hTarget, const RECT&) {
        // PS_INSIDEFRAME keeps a thick pen inside rc, so the area needs no widening as it does in
        // DrawLine. The null brush leaves the inside untouched.
        HPEN hPen = ::CreatePen(PS_SOLID | PS_INSIDEFRAME, nSize, ArgbToGdi(dwPenColor));
        HGDIOBJ hOldPen = ::SelectObject(hTarget, hPen);
        HGDIOBJ hOldBrush = ::SelectObject(hTarget, ::GetStockObject(NULL_BRUSH));
        ::RoundRect(hTarget, rc.left, rc.top, rc.right, rc.bottom, width, height);
        ::SelectObject(hTarget, hOldBrush);
        ::SelectObject(hTarget, hOldPen);
        ::DeleteObject(hPen);
    };
    DrawWithGdi(hDC, rc, draw);
}

void CRenderEngine::ClearAlphaPixel(DWORD* pBits, int bitmapWidth, int bitmapHeight,
                                    const RECT& rc) {
    ClearAlphaPixels(pBits, bitmapWidth, bitmapHeight, rc);
}

void CRenderEngine::RestoreAlphaColor(DWORD* pBits, int bitmapWidth, int bitmapHeight,
                                      const RECT& rc) {
    RestoreAlphaColors(pBits, bitmapWidth, bitmapHeight, rc);
}

}  // namespace DuiLib
