#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {

// Results of drawings in per-pixel-alpha windows that cost far more than
// blending them again: texts that GDI+ draws and skin images that are
// stretched or tiled. The second time the same inputs are drawn, the result
// is drawn onto a transparent bitmap of its own and kept, premultiplied;
// every later drawing with them blends the kept pixels in place with
// AlphaBlend. What is drawn once only (a window's first paint, a text that
// changes every time) is drawn directly and costs nothing more. That gives the same
// pixels as drawing again, because what it replaces is itself a blend of a
// premultiplied source over the target (GDI+ blends its text, the images
// are blended part by part without overlap), and blending onto transparent
// black leaves such a source unchanged.
//
// The first result of each kind in a process is checked against the
// drawing it replaces, over the same patterned background; when one pixel
// differs (a platform whose text rendering looks at the target, as
// ClearType may), that kind is never cached in the process. Nothing is
// cached while the target has a mapping other than plain device pixels.
//
// User-interface thread only, like all painting.
class CDrawCache {
public:
    enum Kind { kText = 0, kImage = 1, kKinds = 2 };

    // Draws the result with its area's top-left corner at (x, y) of dc.
    typedef void (*DrawFn)(void* context, HDC dc, int x, int y);

    // Draws into area of target: from the kept result for key when there is
    // one, else through draw, keeping what it drew. With cut, only the part
    // of the area inside it is drawn, and nothing is cached unless the
    // target's clipping lies within it.
    static void Draw(Kind kind, const std::wstring& key, HDC target, const RECT& area,
                     const RECT* cut, DrawFn draw, void* context);

    template <typename Fn>
    static void Draw(Kind kind, const std::wstring& key, HDC target, const RECT& area,
                     const RECT* cut, Fn& draw) {
        Draw(
            kind, key, target, area, cut,
            [](void* context, HDC dc, int x, int y) { (*static_cast<Fn*>(context))(dc, x, y); },
            &draw);
    }

    // Whether area of target holds transparent black only, so that blending
    // a premultiplied source onto it gives the source itself: a plain copy
    // gives the same pixels, many times faster. False when the target is no
    // 32-bit DIB section with plain device pixels, when the shortcuts are
    // off, or when one pixel within the area and the target's clipping (or
    // the rows where it would lie in a bitmap upside down) is not 0.
    static bool IsTransparentBlack(HDC target, const RECT& area);

    // Off: every drawing goes the direct way (tests compare both ways), the
    // copy shortcut above included.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();
    // Whether the check of the kind's first result has passed.
    static bool IsTrusted(Kind kind);
    // Drops every result whose key holds this owner (an image that is
    // freed), or everything.
    static void Forget(const void* owner);
    static void Clear();
    // What is kept: the number of results and their pixel bytes.
    static size_t GetCount();
    static size_t GetBytes();

    // Key parts, appended as raw bytes.
    static void AddKey(std::wstring& key, const void* bytes, size_t size);
    static void AddOwner(std::wstring& key, const void* owner);
};

}  // namespace DuiLib
