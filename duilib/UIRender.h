#pragma once

#include <windows.h>

#include "duilib/UIManager.h"
#include "duilib/UIUtils.h"

namespace DuiLib {

// Clips a DC for the life of the object: to a rectangle, or to a rounded
// rectangle within it. The DC's previous clipping comes back afterwards.
class CRenderClip {
public:
    CRenderClip() : m_hDC(NULL), m_nSaved(0) {}
    ~CRenderClip();
    static void GenerateClip(HDC hDC, const RECT& rc, CRenderClip& clip);
    static void GenerateRoundClip(HDC hDC, const RECT& rc, const RECT& rcItem, int width,
                                  int height, CRenderClip& clip);

private:
    CRenderClip(const CRenderClip&) = delete;
    CRenderClip& operator=(const CRenderClip&) = delete;
    HDC m_hDC;
    int m_nSaved;
};

// The toolkit's render engine: images, colours, borders and text. Every
// skin image is read by LoadFile and decoded here. Painting mode 1 (layered
// windows with per-pixel alpha) changes how images, text and HTML text are
// drawn; see DrawSkinImage, DrawText and DrawHtmlText.
class CRenderEngine {
public:
    // Decodes a PNG into a 32-bit top-down DIB section with premultiplied
    // alpha; pixels of the mask colour (0xAARRGGBB, 0 for none) become
    // transparent. NULL when the file cannot be read or decoded. Free the
    // result with FreeImage.
    static TImageInfo* LoadImage(STRINGorID bitmap, LPCTSTR type = NULL, DWORD mask = 0);
    static void FreeImage(TImageInfo* bitmap);

    // Draws the bitmap's part rcBmpPart into rc, as a nine-grid when corners
    // are given (the corners keep their size, the edges and the middle
    // stretch or, with the tiling flags, repeat). With bAlpha the pixels are
    // blended by their own (premultiplied) alpha, else copied; a fade below
    // 255 blends with that constant opacity too. hole leaves the middle out.
    static void DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint,
                          const RECT& rcBmpPart, const RECT& rcCorners, bool bAlpha,
                          BYTE uFade = 255, bool hole = false, bool xtiled = false,
                          bool ytiled = false);
    // An image description: a file name alone, or attributes in the form
    // file='png/x.png' restype='' source='l,t,r,b' dest='l,t,r,b'
    // corner='l,t,r,b' mask='#FFFF00FF' fade='255' hole='false'
    // xtiled='false' ytiled='false'. dest is relative to rcItem; pStrModify
    // holds more attributes that override the description's. False when the
    // image cannot be found or read.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                const RECT& rcPaint, LPCTSTR pStrImage, LPCTSTR pStrModify = NULL);

    // Colour is 0xAARRGGBB; a colour with alpha 0 draws nothing.
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical,
                             int nSteps = 0);
    static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int nSize, int width, int height,
                              DWORD dwPenColor);

    // Draws (or, with DT_CALCRECT, measures) one text in the manager's font
    // at the index (the default font for an index outside the custom fonts).
    // In mode 1 through GDI+; otherwise DrawTextW with DT_NOPREFIX added.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                         DWORD dwTextColor, int iFont, UINT uStyle);
    // Toolkit HTML text, tags in <...> or {...}: <b>, <i>, <u>, <s>
    // (selected background), <c #AARRGGBB> colour, <f n> font, <a target>
    // link, <n> line break, <p> paragraph, <x n> blank pixels, <r> raw text
    // up to </r>; each closes with </tag>. Link rectangles and targets are
    // recorded up to nLinkRects, which returns how many were. Returns the
    // height of the laid-out text from rc.top to the bottom of its last line.
    // In mode 1 the text goes through the GDI round trip and no link is
    // recorded.
    static int DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                            DWORD dwTextColor, RECT* pLinks, CDuiString* sLinks, int& nLinkRects,
                            UINT uStyle);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont,
                            UINT uStyle);

    // The two pixel passes of the mode-1 paint over a rectangle of a
    // top-down 32-bit bitmap.
    static void ClearAlphaPixel(DWORD* pBits, int bitmapWidth, int bitmapHeight, const RECT& rc);
    static void RestoreAlphaColor(DWORD* pBits, int bitmapWidth, int bitmapHeight, const RECT& rc);

protected:
    // Reads a file into a new array that the caller frees with delete[]:
    // without a type through the skin store, with a type from the resource
    // module, and last, for a name that is a text, as a file of that name.
    static BYTE* LoadFile(STRINGorID name, LPCTSTR type, DWORD& size);
    // The HTML engine itself, drawing straight onto hDC.
    static int InternalDrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                                    DWORD dwTextColor, RECT* pLinks, CDuiString* sLinks,
                                    int& nLinkRects, UINT uStyle);
};

// The file-level image drawing behind DrawImageString: the image by name
// (and resource type and mask) from the manager, the source part cut to the
// image, drawn when the item meets the destination and the paint rectangle;
// in mode 1 always blended by alpha. False only when there is no image.
bool DrawSkinImage(HDC hDC, CPaintManagerUI* pManager, const RECT& rc, const RECT& rcPaint,
                   const CDuiString& sImageName, const CDuiString& sImageResType, RECT rcItem,
                   RECT rcBmpPart, RECT rcCorner, DWORD dwMask, BYTE bFade, bool bHole,
                   bool bTiledX, bool bTiledY);

}  // namespace DuiLib
