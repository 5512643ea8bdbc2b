#include "duilib/UIDrawCache.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "duilib/LayeredPaint.h"

namespace DuiLib {

namespace {

// Enough for every text and stretched image of a few windows; the least
// recently used results go first beyond it.
const size_t kMaxBytes = 6 * 1024 * 1024;
const size_t kMaxCount = 256;

const BLENDFUNCTION kBlend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

struct Result {
    CBitmapHandle bitmap;     // NULL when the drawing left every pixel transparent
    RECT ink = {0, 0, 0, 0};  // the drawn pixels' bounds, relative to the area
    size_t bytes = 0;
    unsigned long long lastUse = 0;
};

enum Trust { kUnchecked, kTrusted, kRefused };

struct State {
    bool enabled = true;
    Trust trust[CDrawCache::kKinds] = {kUnchecked, kUnchecked};
    std::unordered_map<std::wstring, Result> results;
    // Keys drawn once and not kept: only what is drawn again is worth the
    // keeping, and a window's first paint, which the user waits for, pays
    // nothing for it.
    std::unordered_set<std::wstring> seen;
    size_t bytes = 0;
    unsigned long long clock = 0;
    CUniqueHandle<CGdiDcTraits> dc;  // blends from the kept bitmaps
};

State& GetState() {
    static State state;
    return state;
}

// Plain device pixels: the cached and the direct drawing then agree on
// where (x, y) is.
bool IsPlainTarget(HDC dc) {
    POINT window = {}, viewport = {};
    return ::GetMapMode(dc) == MM_TEXT && ::GetGraphicsMode(dc) == GM_COMPATIBLE &&
           ::GetWindowOrgEx(dc, &window) && ::GetViewportOrgEx(dc, &viewport) && window.x == 0 &&
           window.y == 0 && viewport.x == 0 && viewport.y == 0;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A memory DC with a fresh transparent 32-bit bitmap of its own.
class CCanvas {
public:
    CCanvas(int width, int height)
        : m_bits(NULL), m_bitmap(CreateDib32(NULL, width, height, &m_bits)), m_dc(NULL) {
        if (m_bitmap.IsValid() && m_dc.IsValid()) m_dc.Select(m_bitmap.Get());
    }
    bool IsValid() const { return m_bitmap.IsValid() && m_dc.IsValid(); }
    HDC Dc() const { return m_dc.Get(); }
    DWORD* Bits() const { return m_bits; }
    // The DC lets go of the bitmap when the canvas goes.
    CBitmapHandle TakeBitmap() { return std::move(m_bitmap); }

private:
    DWORD* m_bits;
    // Declared before the DC, which lets go of it first.
    CBitmapHandle m_bitmap;
    CMemoryDc m_dc;
};

void BlendResult(HDC target, const Result& result, int x, int y, const RECT* cut) {
    if (!result.bitmap.IsValid()) return;
    RECT dst = {x + result.ink.left, y + result.ink.top, x + result.ink.right,
                y + result.ink.bottom};
    const POINT origin = {dst.left, dst.top};
    if (cut != NULL && !::IntersectRect(&dst, &dst, cut)) return;
    State& state = GetState();
    if (!state.dc.IsValid()) state.dc.Reset(::CreateCompatibleDC(NULL));
    if (!state.dc.IsValid()) return;
    const HGDIOBJ old = ::SelectObject(state.dc.Get(), result.bitmap.Get());
    const int w = dst.right - dst.left;
    const int h = dst.bottom - dst.top;
    if (CDrawCache::IsTransparentBlack(target, dst)) {
        ::BitBlt(target, dst.left, dst.top, w, h, state.dc.Get(), dst.left - origin.x,
                 dst.top - origin.y, SRCCOPY);
    } else {
        ::AlphaBlend(target, dst.left, dst.top, w, h, state.dc.Get(), dst.left - origin.x,
                     dst.top - origin.y, w, h, kBlend);
    }
    ::SelectObject(state.dc.Get(), old);
}

// Draws onto transparent black and keeps the drawn pixels' bounds only.
bool Render(CDrawCache::DrawFn draw, void* context, int width, int height, Result* out) {
    CCanvas canvas(width, height);
    if (!canvas.IsValid()) return false;
    draw(context, canvas.Dc(), 0, 0);
    ::GdiFlush();
    const DWORD* bits = canvas.Bits();
    RECT ink = {width, height, 0, 0};
    for (int y = 0; y < height; ++y) {
        const DWORD* row = bits + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0) continue;
            if (x < ink.left) ink.left = x;
            if (x >= ink.right) ink.right = x + 1;
            if (y < ink.top) ink.top = y;
            ink.bottom = y + 1;
        }
    }
    if (ink.right <= ink.left) return true;  // nothing drawn: nothing to blend
    const int w = ink.right - ink.left;
    const int h = ink.bottom - ink.top;
    if (w == width && h == height) {
        out->bitmap = canvas.TakeBitmap();
    } else {
        DWORD* cropped = NULL;
        out->bitmap.Reset(CreateDib32(NULL, w, h, &cropped));
        if (!out->bitmap.IsValid()) return false;
        for (int y = 0; y < h; ++y) {
            memcpy(cropped + static_cast<size_t>(y) * w,
                   bits + static_cast<size_t>(ink.top + y) * width + ink.left, w * sizeof(DWORD));
        }
    }
    out->ink = ink;
    out->bytes = static_cast<size_t>(w) * h * sizeof(DWORD);
    return true;
}

// A background that every blend treats differently: colours and alpha
// that vary from pixel to pixel, opaque and translucent, premultiplied.
void FillPattern(DWORD* bits, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const DWORD a = (x * 37 + y * 11) % 3 == 0 ? 255 : (x * 13 + y * 7) & 0xFF;
            const DWORD r = (x * 5 + y) % (a + 1);
            const DWORD g = (x + y * 3) % (a + 1);
            const DWORD b = (x * 7 + y * 9) % (a + 1);
            bits[static_cast<size_t>(y) * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
}

// Whether blending the kept result gives what drawing directly gives.
bool Agrees(CDrawCache::DrawFn draw, void* context, int width, int height, const Result& result) {
    CCanvas direct(width, height);
    CCanvas blended(width, height);
    if (!direct.IsValid() || !blended.IsValid()) return false;
    FillPattern(direct.Bits(), width, height);
    FillPattern(blended.Bits(), width, height);
    draw(context, direct.Dc(), 0, 0);
    BlendResult(blended.Dc(), result, 0, 0, NULL);
    ::GdiFlush();
    return memcmp(direct.Bits(), blended.Bits(),
                  static_cast<size_t>(width) * height * sizeof(DWORD)) == 0;
}

void MakeRoom(State& state, size_t bytes) {
    while (!state.results.empty() &&
           (state.bytes + bytes > kMaxBytes || state.results.size() >= kMaxCount)) {
        auto oldest = state.results.begin();
        for (auto it = state.results.begin(); it != state.results.end(); ++it) {
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        }
        state.bytes -= oldest->second.bytes;
        state.results.erase(oldest);
    }
}

}  // namespace

void CDrawCache::Draw(Kind kind, const std::wstring& key, HDC target, const RECT& area,
                      const RECT* cut, DrawFn draw, void* context) {
    State& state = GetState();
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    bool cacheable = state.enabled && state.trust[kind] != kRefused && width > 0 && height > 0 &&
                     static_cast<size_t>(width) * height * sizeof(DWORD) <= kMaxBytes / 3 &&
                     IsPlainTarget(target);
    if (cacheable && cut != NULL) {
        RECT clip;
        const int region = ::GetClipBox(target, &clip);
        if (region == NULLREGION) return;
        cacheable = region != ERROR && Inside(clip, *cut);
    }
    if (!cacheable) {
        draw(context, target, area.left, area.top);
        return;
    }
    auto found = state.results.find(key);
    if (found != state.results.end()) {
        found->second.lastUse = ++state.clock;
        BlendResult(target, found->second, area.left, area.top, cut);
        return;
    }
    if (state.seen.insert(key).second) {
        if (state.seen.size() > kMaxCount) {
            state.seen.clear();
            state.seen.insert(key);
        }
        draw(context, target, area.left, area.top);
        return;
    }
    state.seen.erase(key);
    Result result;
    if (!Render(draw, context, width, height, &result)) {
        draw(context, target, area.left, area.top);
        return;
    }
    if (state.trust[kind] == kUnchecked) {
        state.trust[kind] = Agrees(draw, context, width, height, result) ? kTrusted : kRefused;
        if (state.trust[kind] == kRefused) {
            draw(context, target, area.left, area.top);
            return;
        }
    }
    BlendResult(target, result, area.left, area.top, cut);
    MakeRoom(state, result.bytes);
    result.lastUse = ++state.clock;
    state.bytes += result.bytes;
    state.results.emplace(key, std::move(result));
}

void CDrawCache::SetEnabled(bool enabled) {
    GetState().enabled = enabled;
    if (!enabled) Clear();
}

bool CDrawCache::IsEnabled() {
    return GetState().enabled;
}

bool CDrawCache::IsTransparentBlack(HDC target, const RECT& area) {
    if (!GetState().enabled || !IsPlainTarget(target)) return false;
    DIBSECTION ds = {};
    const HGDIOBJ bitmap = ::GetCurrentObject(target, OBJ_BITMAP);
    if (bitmap == NULL || ::GetObjectW(bitmap, sizeof(ds), &ds) != sizeof(ds)) return false;
    if (ds.dsBm.bmBitsPixel != 32 || ds.dsBm.bmBits == NULL) return false;
    RECT clip;
    const int region = ::GetClipBox(target, &clip);
    if (region == ERROR || region == NULLREGION) return false;
    const RECT bounds = {0, 0, ds.dsBm.bmWidth, ds.dsBm.bmHeight};
    RECT r;
    if (!::IntersectRect(&r, &area, &clip) || !::IntersectRect(&r, &r, &bounds)) return false;
    // What GDI has queued for the bitmap must be in it before it is read.
    ::GdiFlush();
    // The section does not tell whether its rows run top-down, so the rows
    // are read both ways: transparent black in both is transparent black.
    const BYTE* bits = static_cast<const BYTE*>(ds.dsBm.bmBits);
    for (LONG y = r.top; y < r.bottom; ++y) {
        const LONG rows[2] = {y, ds.dsBm.bmHeight - 1 - y};
        for (LONG memoryRow : rows) {
            const DWORD* row =
                reinterpret_cast<const DWORD*>(bits + memoryRow * ds.dsBm.bmWidthBytes);
            for (LONG x = r.left; x < r.right; ++x) {
                if (row[x] != 0) return false;
            }
        }
    }
    return true;
}

bool CDrawCache::IsTrusted(Kind kind) {
    return GetState().trust[kind] == kTrusted;
}

void CDrawCache::Forget(const void* owner) {
    std::wstring part;
    AddOwner(part, owner);
    State& state = GetState();
    for (auto it = state.results.begin(); it != state.results.end();) {
        if (it->first.find(part) != std::wstring::npos) {
            state.bytes -= it->second.bytes;
            it = state.results.erase(it);
        } else {
            ++it;
        }
    }
}

void CDrawCache::Clear() {
    State& state = GetState();
    state.results.clear();
    state.seen.clear();
    state.bytes = 0;
    state.dc.Reset();
}

size_t CDrawCache::GetCount() {
    return GetState().results.size();
}

size_t CDrawCache::GetBytes() {
    return GetState().bytes;
}

void CDrawCache::AddKey(std::wstring& key, const void* bytes, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) key.push_back(static_cast<wchar_t>(0x100 | p[i]));
}

void CDrawCache::AddOwner(std::wstring& key, const void* owner) {
    // Marked apart from every other key part, so a search finds owners only.
    key.push_back(L'\xFFFF');
    AddKey(key, &owner, sizeof(owner));
    key.push_back(L'\xFFFF');
}

}  // namespace DuiLib
