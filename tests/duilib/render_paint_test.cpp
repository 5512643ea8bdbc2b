// Image, colour and text drawing of the render engine, and the painting of
// the controls, on a 32-bit bitmap outside any window.
#include <gtest/gtest.h>

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "window_test_util.h"

using namespace DuiLib;
using duitest::DibTarget;

namespace {

// Colours are 0xAARRGGBB words, the same layout a pixel has when read as a DWORD from a 32-bit
// DIB. These four are opaque, so premultiplying leaves them unchanged and they can be compared
// with bitmap pixels directly.
const DWORD kRed = 0xFFFF0000;
const DWORD kGreen = 0xFF00FF00;
const DWORD kBlue = 0xFF0000FF;
const DWORD kWhite = 0xFFFFFFFF;

// Channels of a pixel, for comparisons with a tolerance.
int Channel(DWORD p, int shift) {
    // The shift picks the byte: 24 is alpha, 16 red, 8 green and 0 blue.
    return static_cast<int>((p >> shift) & 0xFF);
}

// Compares the four bytes one by one, alpha included, so a difference in one channel cannot carry
// into another. 0x7F7F7F7F is near 0x80808080 because each byte differs by 1. The default
// tolerance absorbs rounding in scaling and blending; callers that ignore alpha mask it off both
// sides first.
bool Near(DWORD a, DWORD b, int tolerance = 2) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    }
    return true;
}

std::string Hex(DWORD v) {
    char text[16];
    snprintf(text, sizeof(text), "%08lX", static_cast<unsigned long>(v));
    return text;
}

// A macro rather than a function, so that a failure is reported at the caller's line. The message
// is built only on failure, and then the arguments are evaluated a second time: an argument that
// paints, such as at(10) in the button test, paints again.
#define EXPECT_PIXEL(actual, expected) \
    EXPECT_TRUE(Near(actual, expected)) << Hex(actual) << " is not " << Hex(expected)

// A layout built by a manager without a window, laid out at 0,0 and painted
// onto a DIB section.
class Painted {
public:
    // The mode is set on the manager before the controls are built and attached. The fill is the
    // value each pixel has before the first paint; with the default 0, any non-zero pixel proves
    // that something was drawn there.
    Painted(const std::wstring& body, int width, int height, int mode = 0, DWORD fill = 0)
        : target(width, height) {
        pm.SetBackgroundTransparent(mode);
        root = duitest::BuildAndAttach(pm, L"<Window>" + body + L"</Window>");
        if (root != NULL) {
            RECT rc = {0, 0, width, height};
            // There is no window whose size message would start the layout, so the root is given
            // its rectangle by hand. Without this the controls would have no positions to paint
            // at.
            root->SetPos(rc);
        }
        target.Fill(fill);
    }
    // Paints over whatever the bitmap already holds. A test that expects a pixel to be empty after
    // an earlier paint has to call target.Fill first, as the progress bar test does.
    void Paint() {
        RECT rc = {0, 0, target.width(), target.height()};
        root->DoPaint(target.dc(), rc);
        // GDI may batch drawing calls, and the pixels of a DIB section are only certain to be up
        // to date for direct reading after a flush. Direct uses of the engine in these tests flush
        // for the same reason.
        GdiFlush();
    }
    // The cast is unchecked: T must be the class that the named element creates, or a base of it.
    template <typename T>
    T* Find(const wchar_t* name) {
        return static_cast<T*>(pm.FindControl(name));
    }
    int Count(const RECT& rc, const std::function<bool(DWORD)>& pred) {
        return target.Count(rc, pred);
    }

    // The manager is declared before the bitmap, so it is constructed first and destroyed last.
    CPaintManagerUI pm;
    DibTarget target;
    CControlUI* root = nullptr;
};

class RenderPaint : public ::testing::Test {
protected:
    void SetUp() override {
        // A 3 x 3 image of nine colours for the nine-grid, two-pixel stripes
        // for tiling, and solid ones.
        std::vector<uint32_t> nine;
        // Pixel i has red 0x10 * (i + 1), green 0 and blue i, so the middle one, i = 4, is
        // 0xFF500004. Neighbours differ by 16 in red, far beyond the tolerance of Near, so a pixel
        // taken from the wrong cell cannot pass.
        for (int i = 0; i < 9; ++i) nine.push_back(0xFF000000 | (0x10 * (i + 1)) << 16 | i);
        duitest::UseSkin({
            {"png/nine.png", fixture::MakePng(3, 3, nine)},
            {"png/stripe.png", fixture::MakePng(2, 1, {kRed, kBlue})},
            {"png/red.png", duitest::SolidPng(4, 4, kRed)},
            {"png/green.png", duitest::SolidPng(4, 4, kGreen)},
            {"png/blue.png", duitest::SolidPng(4, 4, kBlue)},
            {"png/white.png", duitest::SolidPng(4, 4, kWhite)},
            {"png/half.png", duitest::SolidPng(4, 4, 0x80FFFFFF)},
            {"png/halves.png", Halves()},
        });
    }
    // 40 x 10: red on the left half, blue on the right.
    static std::string Halves() {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 40; ++x) pixels.push_back(x < 20 ? kRed : kBlue);
        return fixture::MakePng(40, 10, pixels);
    }
    // Repeats the formula SetUp uses for png/nine.png; the two have to change together.
    static DWORD NineColour(int i) { return 0xFF000000 | (0x10 * (i + 1)) << 16 | i; }
    // As a member of the fixture it is constructed before SetUp installs the skin and destroyed
    // after the test body has ended.
    duitest::SkinStoreGuard guard_;
};

// Runs each description through DrawImageString onto a bitmap of its own and checks one telling
// pixel, then checks what the return value means.
TEST_F(RenderPaint, ImageDescriptionsPlaceCutTileFadeAndMaskTheImage) {
    CPaintManagerUI pm;
    const RECT rcItem = {0, 0, 20, 20};
    // One description, an optional second string that overrides parts of it, the pixel to look at
    // and the colour expected there. An expected 0 means that the pixel was left untouched or
    // became transparent.
    struct Case {
        const wchar_t* image;
        const wchar_t* modify;
        POINT pt;
        DWORD expected;
    };
    // The nine cells are numbered row by row. Stretched from 3 to 20 pixels, each covers about
    // 6.7, so 1,1 lies in cell 0 and 18,18 in cell 8. The source 2,2,3,3 is the single pixel of
    // cell 8. With one-pixel corners, column 19 of row 0 is cell 2 and the columns between the
    // corners are cell 1. White at opacity 128 premultiplies to 255 * 128 / 255 = 128, hence 0x80
    // in all four bytes.
    const Case kCases[] = {
        // A name alone stretches the whole image over the item.
        {L"png/nine.png", nullptr, {1, 1}, NineColour(0)},
        {L"png/nine.png", nullptr, {18, 18}, NineColour(8)},
        // source cuts the image, dest places it within the item.
        {L"file='png/nine.png' source='2,2,3,3'", nullptr, {1, 1}, NineColour(8)},
        {L"file='png/nine.png' dest='5,5,10,10'", nullptr, {2, 2}, 0},
        {L"file='png/nine.png' dest='5,5,10,10'", nullptr, {6, 6}, NineColour(0)},
        {L"file='png/nine.png' dest='5,5,10,10'", L"dest='0,0,20,20'", {2, 2}, NineColour(0)},
        // Corners keep their size; edges and middle stretch.
        {L"file='png/nine.png' corner='1,1,1,1'", nullptr, {0, 0}, NineColour(0)},
        {L"file='png/nine.png' corner='1,1,1,1'", nullptr, {19, 0}, NineColour(2)},
        {L"file='png/nine.png' corner='1,1,1,1'", nullptr, {10, 0}, NineColour(1)},
        {L"file='png/nine.png' corner='1,1,1,1'", nullptr, {0, 10}, NineColour(3)},
        {L"file='png/nine.png' corner='1,1,1,1'", nullptr, {10, 10}, NineColour(4)},
        {L"file='png/nine.png' corner='1,1,1,1'", nullptr, {0, 19}, NineColour(6)},
        {L"file='png/nine.png' corner='1,1,1,1' hole='true'", nullptr, {10, 10}, 0},
        {L"file='png/nine.png' corner='1,1,1,1' hole='true'", nullptr, {10, 0}, NineColour(1)},
        // Tiles repeat the source, two pixels apart.
        {L"file='png/stripe.png' xtiled='true'", nullptr, {4, 3}, kRed},
        {L"file='png/stripe.png' xtiled='true'", nullptr, {5, 3}, kBlue},
        {L"file='png/stripe.png' xtiled='true' ytiled='true'", nullptr, {7, 9}, kBlue},
        // Fade blends with a constant opacity; premultiplied on transparent.
        {L"file='png/white.png' fade='128'", nullptr, {5, 5}, 0x80808080},
        {L"file='png/half.png'", nullptr, {5, 5}, 0x80808080},
        // The mask colour becomes transparent.
        {L"file='png/red.png' mask='#FFFF0000'", nullptr, {5, 5}, 0},
        {L"file='png/missing.png'", nullptr, {5, 5}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.image) + (c.modify ? " + " + duitest::Utf8(c.modify) : ""));
        // A new bitmap for each case, so that no pixel of an earlier case can satisfy a later one.
        DibTarget target(20, 20);
        CRenderEngine::DrawImageString(target.dc(), &pm, rcItem, rcItem, c.image, c.modify);
        GdiFlush();
        EXPECT_PIXEL(target.at(c.pt.x, c.pt.y), c.expected);
    }
    DibTarget target(20, 20);
    EXPECT_FALSE(CRenderEngine::DrawImageString(target.dc(), &pm, rcItem, rcItem,
                                                L"file='png/missing.png'"));
    EXPECT_TRUE(CRenderEngine::DrawImageString(target.dc(), &pm, rcItem, rcItem, L"png/red.png"));
    // Outside the paint rectangle nothing is drawn, but the image exists.
    const RECT rcElsewhere = {30, 30, 40, 40};
    // The call above left red at 5,5; without clearing it, the zero check below would fail even
    // though nothing new is drawn.
    target.Fill(0);
    EXPECT_TRUE(
        CRenderEngine::DrawImageString(target.dc(), &pm, rcItem, rcElsewhere, L"png/red.png"));
    GdiFlush();
    EXPECT_EQ(target.at(5, 5), 0u);
}

// Checks the full 32-bit result of the colour functions, because a layered window needs the alpha
// byte to be right as well as the colour.
TEST_F(RenderPaint, ColoursCarryTheirAlphaIntoTheBitmap) {
    DibTarget target(10, 10);
    const RECT rc = {0, 0, 10, 10};
    CRenderEngine::DrawColor(target.dc(), rc, 0xFF000000);
    GdiFlush();
    EXPECT_EQ(target.at(3, 3), 0xFF000000u);  // opaque black stays opaque
    target.Fill(0);
    // Half-opaque red over transparent black: red becomes 255 * 128 / 255 = 128, so the stored
    // pixel is 0x80800000 and not the unmultiplied 0x80FF0000.
    CRenderEngine::DrawColor(target.dc(), rc, 0x80FF0000);
    GdiFlush();
    EXPECT_PIXEL(target.at(3, 3), 0x80800000);
    // A pattern with four different non-zero bytes, so that even writing zeros or only the alpha
    // would show up.
    target.Fill(0x12345678);
    CRenderEngine::DrawColor(target.dc(), rc, 0x00FFFFFF);  // alpha 0: nothing
    GdiFlush();
    EXPECT_EQ(target.at(3, 3), 0x12345678u);

    target.Fill(0);
    // The last argument makes the gradient run from top to bottom: row 0 is red, row 9 is blue,
    // and row 5 must hold some of both.
    CRenderEngine::DrawGradient(target.dc(), rc, kRed, kBlue, true);
    GdiFlush();
    EXPECT_PIXEL(target.at(5, 0), kRed);
    EXPECT_PIXEL(target.at(5, 9), kBlue);
    EXPECT_TRUE(Channel(target.at(5, 5), 16) > 0 && Channel(target.at(5, 5), 0) > 0);

    target.Fill(0);
    // The border lies inside the rectangle: at width 2 it covers columns 0 and 1 and columns 8 and
    // 9, and rows likewise. Pixel 2,2 is therefore the first one of the untouched interior.
    CRenderEngine::DrawRect(target.dc(), rc, 2, kGreen);
    GdiFlush();
    EXPECT_EQ(target.at(1, 5), kGreen);
    EXPECT_EQ(target.at(8, 5), kGreen);
    EXPECT_EQ(target.at(5, 9), kGreen);
    EXPECT_EQ(target.at(2, 2), 0u);
}

// With transparency mode 1 the manager's text is measured and drawn by GDI+. The test repeats the
// measurement with GDI+ itself, compares the font choices and wrapping, and then looks at the
// drawn pixels.
TEST_F(RenderPaint, LayeredTextGoesThroughGdiPlus) {
    CPaintManagerUI pm;
    pm.SetBackgroundTransparent(1);
    pm.AddFont(L"nosuchface", 30, false, false, false);
    DibTarget target(200, 60);
    const RECT rcAll = {0, 0, 200, 60};

    // Measuring: one pixel past the measured size, and nothing drawn.
    RECT rc = {10, 5, 210, 65};
    CRenderEngine::DrawText(target.dc(), &pm, rc, L"WWW", kWhite, -1, DT_SINGLELINE | DT_CALCRECT);
    GdiFlush();
    EXPECT_EQ(target.Count(rcAll, [](DWORD p) { return p != 0; }), 0);
    {
        // The reference must use the same rendering hint, font, format and layout size as the
        // engine, or the widths drift apart. RectF takes a width and height, so 10,5,200,60 is the
        // rectangle 10,5,210,65 above. The braces end the Graphics object before the engine draws
        // on this DC again.
        Gdiplus::Graphics graphics(target.dc());
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        LOGFONTW lf = {};
        GetObjectW(pm.GetFont(-1), sizeof(lf), &lf);
        Gdiplus::Font font(target.dc(), &lf);
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        Gdiplus::RectF bounds;
        graphics.MeasureString(L"WWW", -1, &font, Gdiplus::RectF(10, 5, 200, 60), &format, &bounds);
        // The measured size is cut to whole pixels and then one is added: a width of 37.6 would
        // give 10 + 37 + 1 = 48.
        EXPECT_EQ(rc.right, 10 + static_cast<int>(bounds.Width) + 1);
        EXPECT_EQ(rc.bottom, 5 + static_cast<int>(bounds.Height) + 1);
    }
    // Indexes outside the custom fonts measure with the default font.
    RECT rcDefault = {0, 0, 200, 60}, rcBeyond = rcDefault, rcCustom = rcDefault;
    CRenderEngine::DrawText(target.dc(), &pm, rcDefault, L"WWW", kWhite, -1, DT_CALCRECT);
    CRenderEngine::DrawText(target.dc(), &pm, rcBeyond, L"WWW", kWhite, 7, DT_CALCRECT);
    CRenderEngine::DrawText(target.dc(), &pm, rcCustom, L"WWW", kWhite, 0, DT_CALCRECT);
    EXPECT_EQ(rcBeyond.right, rcDefault.right);
    EXPECT_GT(rcCustom.right, rcDefault.right);
    // Without DT_SINGLELINE the text wraps at the rectangle's width.
    RECT rcNarrow = {0, 0, 30, 200};
    CRenderEngine::DrawText(target.dc(), &pm, rcNarrow, L"WW WW WW", kWhite, -1, DT_CALCRECT);
    // A measured bottom includes the extra pixel, so the limit is twice the whole-pixel height of
    // a line. With lines of 15.4, one line ends at 16 and the limit is 30; two lines end at 31 and
    // pass, one line does not.
    EXPECT_GT(rcNarrow.bottom, 2 * rcDefault.bottom - 2);

    // Drawing: centred both ways, written with alpha below 255 (the brush
    // has alpha 254, whatever the colour's).
    rc = rcAll;
    CRenderEngine::DrawText(target.dc(), &pm, rc, L"WW", 0x00FFFFFF, 0,
                            DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    GdiFlush();
    // The bounds start inside out, so the first drawn pixel sets all four. If nothing is drawn
    // maxX stays -1, which the ASSERT_GE below catches before the midpoints are computed.
    int minX = 200, maxX = -1, minY = 60, maxY = -1, maxAlpha = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            const DWORD p = target.at(x, y);
            if (p == 0) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            maxAlpha = std::max(maxAlpha, Channel(p, 24));
        }
    }
    ASSERT_GE(maxX, 0) << "nothing drawn";
    // The middle of the inked box is compared with the middle of the 200 x 60 bitmap. The
    // tolerances allow for space around the glyphs inside their cells; capitals do not fill the
    // whole line height.
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 3);
    EXPECT_NEAR((minY + maxY) / 2.0, 30, 4);
    EXPECT_GT(maxAlpha, 0);
    EXPECT_LE(maxAlpha, 254);
}

// Covers the path of a manager that is not transparent, where "&" must be an ordinary character
// both when drawn and when measured.
TEST_F(RenderPaint, PlainTextShowsTheAmpersand) {
    CPaintManagerUI pm;
    DibTarget target(60, 30);
    RECT rc = {0, 0, 60, 30};
    CRenderEngine::DrawText(target.dc(), &pm, rc, L"&", kWhite, -1,
                            DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    GdiFlush();
    // A lone "&" taken as a prefix would draw nothing at all.
    EXPECT_GT(target.Count(rc, [](DWORD p) { return (p & 0x00FFFFFF) != 0; }), 5);
    // Read as a prefix, "&&" would stand for a single ampersand and measure narrower than the two
    // characters that GetTextSize counts.
    RECT rcMeasure = {0, 0, 0, 0};
    CRenderEngine::DrawText(target.dc(), &pm, rcMeasure, L"&&", kWhite, -1,
                            DT_SINGLELINE | DT_CALCRECT);
    SIZE size = CRenderEngine::GetTextSize(target.dc(), &pm, L"&&", -1, 0);
    EXPECT_EQ(rcMeasure.right, size.cx);
    // Indexes outside the custom fonts draw with the default font here too.
    pm.AddFont(L"nosuchface", 30, false, false, false);
    // Index 5 lies past the single custom font and must measure like the default; index 0 selects
    // the larger font.
    RECT rcBeyond = {0, 0, 0, 0}, rcCustom = rcBeyond;
    CRenderEngine::DrawText(target.dc(), &pm, rcBeyond, L"&&", kWhite, 5, DT_CALCRECT);
    CRenderEngine::DrawText(target.dc(), &pm, rcCustom, L"&&", kWhite, 0, DT_CALCRECT);
    EXPECT_EQ(rcBeyond.right, size.cx);
    EXPECT_GT(rcCustom.right, size.cx);
}

// Most checks compare measured widths, which show how a tag was understood without looking at
// pixels. Pixels are compared only for what a width cannot show, such as underline and colour.
TEST_F(RenderPaint, HtmlTextTagsAndLinks) {
    CPaintManagerUI pm;
    DibTarget target(300, 100);
    // The rectangle starts at 0, so the right edge written back by DT_CALCRECT is the width. No
    // link arrays are passed, and their count is 0 to match.
    auto width = [&](const wchar_t* text) {
        RECT rc = {0, 0, 300, 100};
        int n = 0;
        CRenderEngine::DrawHtmlText(target.dc(), &pm, rc, text, kWhite, NULL, NULL, n,
                                    DT_SINGLELINE | DT_CALCRECT);
        return rc.right;
    };
    // The reference width: GetTextSize takes the string literally, tags included, so it also tells
    // how wide a tag is when it is shown as text.
    auto extent = [&](const wchar_t* text) {
        return CRenderEngine::GetTextSize(target.dc(), &pm, text, -1, 0).cx;
    };
    EXPECT_EQ(width(L"WWW"), extent(L"WWW"));
    EXPECT_GT(width(L"<b>WWW</b>"), width(L"WWW"));
    EXPECT_EQ(width(L"{b}WWW{/b}"), width(L"<b>WWW</b>"));
    // The x tag moves the pen on by its number of pixels and draws nothing.
    EXPECT_EQ(width(L"<x 20>WWW"), width(L"WWW") + 20);
    // Between the r tags other tags are plain text, so "<b>" takes up room like any characters. In
    // the next line a "<" that opens no complete tag is text too.
    EXPECT_EQ(width(L"<r><b>W</r>"), extent(L"<b>W"));
    EXPECT_EQ(width(L"a<b"), extent(L"a<b"));
    EXPECT_EQ(width(L"<u>W</u><i>W</i>"), width(L"<u>W<i>W"));  // unclosed tags hold

    const int line = pm.GetDefaultFontInfo()->tm.tmHeight;
    RECT rc = {0, 0, 300, 100};
    int n = 0;
    // The n tag breaks the line, so the returned height and the measured bottom are both two
    // lines. With DT_SINGLELINE the same text stays on one line.
    EXPECT_EQ(CRenderEngine::DrawHtmlText(target.dc(), &pm, rc, L"A<n>B", kWhite, NULL, NULL, n,
                                          DT_CALCRECT),
              2 * line);
    EXPECT_EQ(rc.bottom, 2 * line);
    // Measuring has overwritten the rectangle, so it is set again before the next call.
    rc = {0, 0, 300, 100};
    EXPECT_EQ(CRenderEngine::DrawHtmlText(target.dc(), &pm, rc, L"A<n>B", kWhite, NULL, NULL, n,
                                          DT_SINGLELINE | DT_CALCRECT),
              line);

    // Fonts by index; underline and italic change what is drawn.
    pm.AddFont(L"nosuchface", 30, false, false, false);
    EXPECT_GT(width(L"<f 0>WWW</f>"), width(L"WWW") + 10);
    // The closing tag must bring back the previous font: the second W has to be exactly as wide as
    // in the default font.
    EXPECT_EQ(width(L"<f 0>W</f>W"), width(L"<f 0>W</f>") + extent(L"W"));
    // Returns a copy of the whole bitmap after drawing on a cleared one, so two texts can be
    // compared pixel by pixel. The length has to match the 300 x 100 target.
    auto drawn = [&](const wchar_t* text) {
        target.Fill(0);
        RECT rcText = {0, 0, 300, 100};
        int none = 0;
        CRenderEngine::DrawHtmlText(target.dc(), &pm, rcText, text, kWhite, NULL, NULL, none,
                                    DT_SINGLELINE);
        GdiFlush();
        return std::vector<DWORD>(target.bits(), target.bits() + 300 * 100);
    };
    const std::vector<DWORD> plainPixels = drawn(L"WWW");
    EXPECT_NE(drawn(L"<u>WWW</u>"), plainPixels);
    EXPECT_NE(drawn(L"<i>WWW</i>"), plainPixels);
    // An italic run with no text in it must leave neither ink nor a changed font behind.
    EXPECT_EQ(drawn(L"<i></i>WWW"), plainPixels);

    // Colour tags draw in their colour.
    target.Fill(0);
    rc = {0, 0, 300, 100};
    CRenderEngine::DrawHtmlText(target.dc(), &pm, rc, L"<c #FF0000>WWW</c>", kWhite, NULL, NULL, n,
                                DT_SINGLELINE);
    GdiFlush();
    // White text would also pass the red test, so blue must be low as well. The limits are loose
    // because smoothed glyph edges are mixed with the black background.
    EXPECT_GT(target.Count(rc, [](DWORD p) { return Channel(p, 16) > 200 && Channel(p, 0) < 60; }),
              10);

    // Links: rectangles and targets, the text itself when none is named.
    RECT links[4] = {};
    CDuiString targets[4];
    int nLinks = 4;
    rc = {0, 0, 300, 100};
    target.Fill(0);
    const int height = CRenderEngine::DrawHtmlText(target.dc(), &pm, rc,
                                                   L"go <a http://x/>here</a> and <a>there</a>",
                                                   kWhite, links, targets, nLinks, DT_SINGLELINE);
    EXPECT_EQ(height, line);
    ASSERT_EQ(nLinks, 2);
    EXPECT_EQ(targets[0], L"http://x/");
    EXPECT_EQ(targets[1], L"there");
    EXPECT_GT(links[0].right, links[0].left);
    EXPECT_GT(links[1].left, links[0].right);
    // The rectangle covers only the visible text of the link, not its tags or the target.
    EXPECT_EQ(links[0].right - links[0].left, extent(L"here"));
    // Only as many links as there is room for.
    nLinks = 1;
    CRenderEngine::DrawHtmlText(target.dc(), &pm, rc, L"<a>x</a><a>y</a>", kWhite, links, targets,
                                nLinks, DT_SINGLELINE);
    EXPECT_EQ(nLinks, 1);

    // Layered: the text goes through the round trip and keeps no links.
    CPaintManagerUI layered;
    layered.SetBackgroundTransparent(1);
    target.Fill(0);
    nLinks = 4;
    rc = {0, 0, 300, 100};
    CRenderEngine::DrawHtmlText(target.dc(), &layered, rc, L"<a x>WWW</a>", kWhite, links, targets,
                                nLinks, DT_SINGLELINE);
    GdiFlush();
    // Four slots were offered and the count still comes back as 0, so callers cannot rely on link
    // rectangles from a layered manager.
    EXPECT_EQ(nLinks, 0);
    EXPECT_GT(target.Count(rc, [](DWORD p) { return (p >> 24) == 0xFF; }), 10);
    // Together with the line above: a pixel is either fully opaque or untouched, even at the
    // smoothed edges of the glyphs.
    EXPECT_EQ(target.Count(rc, [](DWORD p) { return (p >> 24) != 0xFF && p != 0; }), 0);
}

// The labels stand in rows starting at 0, 30, 60 and 90, and each count looks at one row only. The
// mid-grey fill lets both white and dark text stand out.
TEST_F(RenderPaint, LabelsPaintInTheirColoursAndSizeThemselves) {
    Painted p(
        LR"(<VerticalLayout>
              <Label name="white" textcolor="#FFFFFFFF" text="WWWW" height="30" />
              <Label name="plain" text="WWWW" height="30" />
              <Label name="off" text="WWWW" height="30" enabled="false" />
              <Label name="auto" autowidth="true" text="WW" height="10" />
            </VerticalLayout>)",
        200, 100, 0, 0xFF808080);
    CLabelUI* plain = p.Find<CLabelUI>(L"plain");
    CLabelUI* autoWidth = p.Find<CLabelUI>(L"auto");
    // This has to be read before the first paint, because until then the automatic width is the
    // text width plus 20; painting replaces it with the width alone.
    EXPECT_EQ(autoWidth->GetFixedWidth(), autoWidth->GetTextWidth() + 20);
    p.Paint();
    EXPECT_GT(p.Count({0, 0, 200, 30}, [](DWORD c) { return Near(c & 0xFFFFFF, 0xFFFFFF, 8); }), 5);
    // No colour of its own: the manager's default, kept from then on.
    EXPECT_EQ(plain->GetTextColor(), p.pm.GetDefaultFontColor());
    // A plain numeric comparison, so it is decided mainly by red, the highest byte. The grey
    // background 0x808080 is far above the limit and is not counted.
    EXPECT_GT(p.Count({0, 30, 200, 60}, [](DWORD c) { return (c & 0xFFFFFF) < 0x202020; }), 5);
    EXPECT_EQ(p.Find<CLabelUI>(L"off")->GetDisabledTextColor(), p.pm.GetDefaultDisabledColor());
    // The background cannot match by accident: its red 0x80 is 39 below 0xA7, and the tolerance is
    // 12.
    EXPECT_GT(p.Count({0, 60, 200, 90}, [](DWORD c) { return Near(c & 0xFFFFFF, 0xA7A6AA, 12); }),
              3);
    // After a paint, automatic width is the text's own.
    EXPECT_EQ(autoWidth->GetFixedWidth(), autoWidth->GetTextWidth());
    autoWidth->SetEnabled(false);
    autoWidth->SetText(L"WWWWWW");
    // Read before the paint, since the check is that painting leaves the width of a disabled label
    // as it was.
    const int widthDisabled = autoWidth->GetFixedWidth();
    p.Paint();
    EXPECT_EQ(autoWidth->GetFixedWidth(), widthDisabled);
}

TEST_F(RenderPaint, LabelAlignmentAndHtmlAutomaticHeight) {
    Painted p(
        LR"(<VerticalLayout>
              <Label name="top" align="left" text="W" height="40" textcolor="#FFFFFFFF" />
              <Label name="mid" align="left,vcenter" text="W" height="40" textcolor="#FFFFFFFF" />
              <Label name="html" showhtml="true" multiline="true" autoheight="true"
                     minheight="20" height="20" text="a" />
            </VerticalLayout>)",
        100, 120, 0, 0);
    p.Paint();
    // Returns how far below the given top the first inked row of a 40-high label lies, or -1 when
    // the label is blank. This works because the bitmap starts at 0 and the labels have no
    // background.
    auto firstRow = [&](int top) {
        for (int y = top; y < top + 40; ++y) {
            for (int x = 0; x < 100; ++x) {
                if ((p.target.at(x, y) & 0xFFFFFF) != 0) return y - top;
            }
        }
        return -1;
    };
    const int rowTop = firstRow(0);
    const int rowMid = firstRow(40);
    ASSERT_GE(rowTop, 0);
    EXPECT_LT(rowTop, 6);
    EXPECT_GT(rowMid, rowTop + 5);

    CLabelUI* html = p.Find<CLabelUI>(L"html");
    const int line = p.pm.GetDefaultFontInfo()->tm.tmHeight;
    html->SetText(L"a<n>b<n>c<n>d<n>e");
    p.Paint();
    // Four n tags make five lines, and painting sets the fixed height to fit them.
    EXPECT_EQ(html->GetFixedHeight(), 5 * line);
    RECT rc = {0, 0, 100, 120};
    // Runs the layout again with the grown height before the text is shortened. The height must
    // then shrink to 20, the minheight, and not stay at five lines.
    p.root->SetPos(rc);
    html->SetText(L"a");
    p.Paint();
    EXPECT_EQ(html->GetFixedHeight(), 20);
}

TEST_F(RenderPaint, EffectTextIsItsOwnTextAndDrawnWithGdiPlus) {
    Painted p(
        LR"(<VerticalLayout><Label name="fx" text="plain" enabledeffect="true"
                   textcolor="#FFFF0000" enabledstroke="true" strokecolor="#FF0000FF"
                   enabledshadow="true" /></VerticalLayout>)",
        120, 40, 0, 0);
    CLabelUI* fx = p.Find<CLabelUI>(L"fx");
    // With the effect on, GetText answers for the effect's own text, and "plain" from the markup
    // is not that text. So it is empty, and the paint below draws nothing although stroke and
    // shadow are enabled.
    EXPECT_EQ(fx->GetText(), L"");
    p.Paint();
    EXPECT_EQ(p.Count({0, 0, 120, 40}, [](DWORD c) { return c != 0; }), 0);
    fx->SetText(L"WWW");
    EXPECT_EQ(fx->GetText(), L"WWW");
    p.Paint();
    // Red text over a blue stroke.
    EXPECT_GT(p.Count({0, 0, 120, 40}, [](DWORD c) { return Channel(c, 16) > 100; }), 5);
    EXPECT_GT(p.Count({0, 0, 120, 40}, [](DWORD c) { return Channel(c, 0) > 100; }), 5);
}

// The buttons take up rows 0 to 20, 20 to 40, 40 to 80 and 80 to 100. Events are handed straight
// to the controls, so no window or message loop is needed.
TEST_F(RenderPaint, ButtonsPaintTheImageOfTheirStateAndTheirStateText) {
    Painted p(
        LR"(<VerticalLayout>
              <Button name="b" height="20" normalimage="png/red.png" hotimage="png/green.png"
                      pushedimage="png/blue.png" disabledimage="png/white.png" />
              <Button name="gone" height="20" normalimage="png/red.png" hotimage="png/none.png" />
              <Button name="st" height="40" text="W" textstate="WWWW" textpaddingstate="0,20,0,0"
                      textcolor="#FF00FF00" textcolorstate="#FFFF0000" />
              <Button name="nost" height="20" textstate="WWWW" textcolorstate="#FFFF0000" />
            </VerticalLayout>)",
        100, 100);
    CButtonUI* b = p.Find<CButtonUI>(L"b");
    // Paints afresh before reading, so each check sees the state set just before it. Earlier
    // paints need no clearing, as the opaque images cover them.
    auto at = [&](int y) {
        p.Paint();
        return p.target.at(50, y);
    };
    EXPECT_PIXEL(at(10), kRed);
    TEventUI event = {};
    event.Type = UIEVENT_MOUSEENTER;
    b->Event(event);
    EXPECT_PIXEL(at(10), kGreen);
    event.Type = UIEVENT_BUTTONDOWN;
    // The press carries a point inside the button's own rectangle.
    event.ptMouse = {50, 10};
    b->Event(event);
    EXPECT_PIXEL(at(10), kBlue);
    // No release or leave event has been sent, so the button is still hot and pushed; the disabled
    // image must win over both.
    b->SetEnabled(false);
    EXPECT_PIXEL(at(10), kWhite);

    // A state image that cannot be drawn is dropped for the normal one.
    CButtonUI* gone = p.Find<CButtonUI>(L"gone");
    event.Type = UIEVENT_MOUSEENTER;
    gone->Event(event);
    EXPECT_PIXEL(at(30), kRed);
    // After the failed draw the image name is cleared, so later paints go straight to the normal
    // image.
    EXPECT_STREQ(gone->GetHotImage(), L"");

    // The state text in its own colour and place, only under a main text.
    p.Paint();
    // Channel 8 is green, the main text's colour, and channel 16 is red, the state text's. The
    // padding of 20 at the top moves the state text into the lower half of the 40-high button. The
    // last button has a state text but no main text, and must stay blank.
    EXPECT_GT(p.Count({0, 40, 100, 60}, [](DWORD c) { return Channel(c, 8) > 150; }), 3);
    EXPECT_GT(p.Count({0, 60, 100, 80}, [](DWORD c) { return Channel(c, 16) > 150; }), 3);
    EXPECT_EQ(p.Count({0, 80, 100, 100}, [](DWORD c) { return c != 0; }), 0);
}

TEST_F(RenderPaint, DisabledImagesReplaceTheBackgroundOrAreDropped) {
    Painted p(
        LR"(<VerticalLayout>
                    <Control name="c" height="10" bkimage="png/red.png" disabledimage="png/blue.png" />
                    <Control name="m" height="10" bkimage="png/red.png" disabledimage="png/no.png" />
                  </VerticalLayout>)",
        20, 20);
    CControlUI* c = p.Find<CControlUI>(L"c");
    CControlUI* m = p.Find<CControlUI>(L"m");
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kRed);
    // Both controls are disabled together, and only the first has a disabled image that can be
    // read. The second, at row 15, keeps its background and forgets the unreadable name.
    c->SetEnabled(false);
    m->SetEnabled(false);
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kBlue);
    EXPECT_PIXEL(p.target.at(5, 15), kRed);
    EXPECT_STREQ(m->GetDisEnabelImage(), L"");
    // The disabled image only took the place of the background while drawing, so enabling the
    // control brings the red one back.
    c->SetEnabled(true);
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kRed);
}

TEST_F(RenderPaint, SelectedOptionsPaintSelectedImagesAndTheSelectedFont) {
    Painted p(
        LR"(<VerticalLayout>
              <Option name="o" height="10" normalimage="png/red.png" selectedimage="png/green.png"
                      selectedhotimage="png/blue.png" selecteddisabledimage="png/white.png"
                      foreimage="file='png/red.png' dest='0,0,2,2'" />
              <CheckBox name="bad" height="10" normalimage="png/red.png" selectedimage="png/no.png"
                        selected="true" />
              <Option name="f" height="40" text="WWW" selectedfont="0" selected="true"
                      textcolor="#FFFFFFFF" />
              <Option name="nf" height="40" text="WWW" textcolor="#FFFFFFFF" />
            </VerticalLayout>)",
        120, 100);
    // Font 0, which selectedfont names, is added after the layout is built but before the first
    // paint that needs it.
    p.pm.AddFont(L"nosuchface", 28, false, false, false);
    COptionUI* o = p.Find<COptionUI>(L"o");
    p.Paint();
    EXPECT_PIXEL(p.target.at(50, 5), kRed);
    o->Selected(true);
    p.Paint();
    EXPECT_PIXEL(p.target.at(50, 5), kGreen);
    // The fore image covers only 2 x 2 pixels in the corner, so 1,1 shows it while 50,5 shows the
    // image of the state.
    EXPECT_PIXEL(p.target.at(1, 1), kRed);  // the fore image, in every case
    TEventUI event = {};
    event.Type = UIEVENT_MOUSEENTER;
    o->Event(event);
    p.Paint();
    EXPECT_PIXEL(p.target.at(50, 5), kBlue);
    // The hot state is ended first, so that the next check sees a selected option that is disabled
    // and nothing else.
    event.Type = UIEVENT_MOUSELEAVE;
    o->Event(event);
    o->SetEnabled(false);
    p.Paint();
    EXPECT_PIXEL(p.target.at(50, 5), kWhite);
    EXPECT_PIXEL(p.target.at(1, 1), kRed);
    // A selected image that cannot be drawn falls back to the button's own.
    EXPECT_PIXEL(p.target.at(50, 15), kRed);
    EXPECT_STREQ(p.Find<COptionUI>(L"bad")->GetSelectedImage(), L"");
    // The selected font is the larger one.
    auto textWidth = [&](int top) {
        // Measures from the first to the last bright column within 40 rows. The comma joins both
        // updates into one statement, which keeps them both under the condition.
        int minX = 1000, maxX = -1;
        for (int y = top; y < top + 40; ++y)
            for (int x = 0; x < 120; ++x)
                if ((p.target.at(x, y) & 0xFFFFFF) > 0x404040)
                    minX = std::min(minX, x), maxX = x > maxX ? x : maxX;
        return maxX - minX;
    };
    EXPECT_GT(textWidth(20), textWidth(60) + 10);
}

TEST_F(RenderPaint, ProgressBarsFillByValue) {
    Painted p(
        LR"(<VerticalLayout>
                    <Progress name="h" height="10" foreimage="png/green.png" value="50" />
                    <Progress name="v" height="20" hor="false" foreimage="png/blue.png" value="25" />
                    <Progress name="s" height="10" foreimage="png/halves.png" min="10" max="20"
                              value="15" />
                    <Progress name="n" height="10" foreimage="png/halves.png" min="10" max="20"
                              value="15" isstretchfore="false" />
                  </VerticalLayout>)",
        40, 50);
    p.Paint();
    // Half of 40 columns is 20, so column 10 is filled and column 30 is not.
    EXPECT_PIXEL(p.target.at(10, 5), kGreen);
    EXPECT_EQ(p.target.at(30, 5), 0u);
    // Vertical bars fill from the bottom: a quarter of rows 10 to 30.
    EXPECT_EQ(p.target.at(20, 24), 0u);
    // A quarter of 20 rows is 5, so rows 25 to 29 are filled: 26 is blue and 24 above is empty.
    EXPECT_PIXEL(p.target.at(20, 26), kBlue);
    // Half the range: stretched, the whole image squeezed into the half;
    // unstretched, the image's own left half.
    EXPECT_PIXEL(p.target.at(15, 35), kBlue);
    // A value of 15 between 10 and 20 is half, or 20 columns. Stretched, the 40-wide image shrinks
    // to 20 and its blue half covers columns 10 to 19. Unstretched, its first 20 columns are
    // copied as they are, all of them red.
    EXPECT_PIXEL(p.target.at(15, 45), kRed);
    EXPECT_EQ(p.target.at(25, 45), 0u);
    // Values outside the range are held to it.
    p.Find<CProgressUI>(L"h")->SetValue(500);
    p.Paint();
    EXPECT_PIXEL(p.target.at(39, 5), kGreen);
    p.Find<CProgressUI>(L"h")->SetValue(-5);
    // The full bar from the paint before is still in the bitmap and an empty bar draws nothing
    // over it, so it has to be cleared.
    p.target.Fill(0);
    p.Paint();
    EXPECT_EQ(p.target.at(0, 5), 0u);
}

TEST_F(RenderPaint, ReloadingTheSkinReadsEveryImageAgain) {
    Painted p(LR"(<VerticalLayout bkimage="png/red.png" />)", 10, 10);
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kRed);
    // The store is replaced under the same image name but with green pixels. The colour painted
    // therefore tells whether the manager's decoded copy or the new file was used.
    CPaintManagerUI::Term();
    duitest::UseSkin({{"png/red.png", duitest::SolidPng(2, 2, kGreen)}});
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kRed);  // still the decoded pixels
    CPaintManagerUI::ReloadSkin();
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kGreen);
    // An image that no longer reads keeps its pixels.
    CPaintManagerUI::Term();
    CPaintManagerUI::ReloadSkin();
    p.Paint();
    EXPECT_PIXEL(p.target.at(5, 5), kGreen);
}

// The inset of 4 puts the inner container at 4,4 to 14,14. Its item is placed relative to it, at
// 9,9 to 34,34, so 5,5 shows the container's own image and 12,12 the item. At 16,16, past the
// container's edge, the outer background must show through.
TEST_F(RenderPaint, ContainersPaintBackgroundImageAndBorderAndClipTheirItems) {
    Painted p(
        LR"(<VerticalLayout bkcolor="#FF0000FF" bordersize="2" bordercolor="#FFFF0000"
                    inset="4,4,4,4">
                    <HorizontalLayout name="inner" bkimage="png/green.png" height="10" width="10">
                      <Control bkcolor="#FFFFFFFF" float="true" pos="5,5,30,30" />
                    </HorizontalLayout>
                  </VerticalLayout>)",
        40, 40);
    p.Paint();
    EXPECT_PIXEL(p.target.at(0, 20), kRed);
    // With a border of 2 on a 40-high layout the bottom edge covers rows 38 and 39.
    EXPECT_PIXEL(p.target.at(1, 39), kRed);
    EXPECT_PIXEL(p.target.at(20, 20), kBlue);
    EXPECT_PIXEL(p.target.at(5, 5), kGreen);
    EXPECT_PIXEL(p.target.at(12, 12), kWhite);
    // The item reaches past its container, which cuts it off.
    EXPECT_PIXEL(p.target.at(16, 16), kBlue);
}

}  // namespace
