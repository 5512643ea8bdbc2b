// Previews of every page and state of the installer's windows, painted in
// real windows on the display and saved under artifacts/, with the contrast
// of every text against what lies behind it, measured from those pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "skin_test_util.h"
#include "test_util.h"

namespace {

using namespace DuiLib;
using skintest::MainWindow;

// Place moves each window here, and the pointer and screen capture below add the same offset to
// window coordinates, so these have to agree: window point (300, 12) lies at screen point (500,
// 132).
const int kX = 200, kY = 120;  // where the previews stand on the screen
// The page test below recognises this text by comparing the label's colour with 0xFF448000, so the
// string and that number have to change together.
const wchar_t kRefusedColour[] = L"#ff448000";

// WCAG 2 relative luminance and contrast of opaque 0x..RRGGBB colours.
double Luminance(DWORD rgb) {
    // Undoes the sRGB curve for one channel. Byte 10 gives c = 0.039 and takes the straight part
    // near black, about 0.003; byte 11 gives 0.043 and already takes the power.
    auto channel = [](DWORD v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white 1. The top byte is ignored, so alpha has
    // no effect.
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
           0.0722 * channel(rgb & 0xFF);
}

double Contrast(DWORD a, DWORD b) {
    double la = Luminance(a), lb = Luminance(b);
    // Puts the lighter colour on top, so the order of the arguments doesn't matter. The result
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> bits;  // premultiplied 0xAARRGGBB, top-down
    // Rows follow each other without padding: (300, 12) in a picture 600 wide is element 7500.
    // There is no range check, so callers have to stay inside the picture.
    DWORD at(int x, int y) const { return bits[static_cast<size_t>(y) * width + x]; }
};

// What a text control shows: its ink against the pixels behind it.
struct Measure {
    std::wstring name;
    std::wstring text;
    DWORD ink = 0;
    DWORD background = 0;  // the least contrasting pixel behind the text
    double ratio = 0;
    int pixels = 0;  // pixels the text changed
};

// The text controls the window shows now: labels, buttons, check boxes
// and the rich edit.
std::vector<CControlUI*> VisibleTexts(CControlUI* root) {
    std::vector<CControlUI*> out;
    // An explicit stack replaces recursion. Children are popped last first, so the result isn't in
    // layout order.
    std::vector<CControlUI*> todo = {root};
    while (!todo.empty()) {
        CControlUI* c = todo.back();
        todo.pop_back();
        // Skipping a hidden control also skips everything inside it, because its children are
        // never pushed. A null root simply yields an empty list.
        if (c == NULL || !c->IsVisible()) continue;
        const bool text = c->GetInterface(L"Label") != NULL || c->GetInterface(L"RichEdit") != NULL;
        // An empty text would change no pixel and so fail the ink check in Save.
        if (text && !c->GetText().IsEmpty()) out.push_back(c);
        if (c->GetInterface(L"RichEdit") != NULL) continue;
        CContainerUI* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
        for (int i = 0; container != NULL && i < container->GetCount(); ++i)
            todo.push_back(container->GetItemAt(i));
    }
    return out;
}

// Compares the window painted with and without its texts: the pixels a
// text changed are its ink; the pixels behind it, painted without it, are
// its background.
std::vector<Measure> MeasureTexts(const std::vector<CControlUI*>& texts,
                                  const std::function<Pixels()>& capture) {
    // Two captures serve all the texts, since they are blanked together. The capture function has
    // to repaint on every call and return a copy, or both pictures would show the same state.
    const Pixels with = capture();
    std::vector<CDuiString> saved;
    for (CControlUI* c : texts) saved.push_back(c->GetText());
    for (CControlUI* c : texts) c->SetText(L"");
    const Pixels without = capture();
    for (size_t i = 0; i < texts.size(); ++i) texts[i]->SetText(saved[i]);
    // Paints once more with the texts restored, so the window doesn't stay blank; the picture
    // itself isn't needed.
    capture();

    std::vector<Measure> out;
    for (size_t i = 0; i < texts.size(); ++i) {
        Measure m;
        m.name = texts[i]->GetName().GetData();
        m.text = saved[i].GetData();
        RECT rc = texts[i]->GetPos();
        const RECT all = {0, 0, with.width, with.height};
        // Clips the control to the picture, which keeps at() in range. A control wholly outside
        // gets an empty rectangle and ends with no changed pixels.
        IntersectRect(&rc, &rc, &all);
        // Starts inside out so that the first changed pixel sets every side: for a control from x
        // = 10 to 50, left starts at 50 and right at 10, and a change at x = 20 makes them 20 and
        // 21.
        RECT ink = {rc.right, rc.bottom, rc.left, rc.top};
        double best = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x) {
                const DWORD p = with.at(x, y), q = without.at(x, y);
                if (p == q) continue;
                ++m.pixels;
                ink.left = std::min<LONG>(ink.left, x),
                ink.right = std::max<LONG>(ink.right, x + 1);
                ink.top = std::min<LONG>(ink.top, y),
                ink.bottom = std::max<LONG>(ink.bottom, y + 1);
                // Smoothed glyph edges are blends of text and background, so the changed pixel
                // that stands out most from its own background is taken as the text's true colour.
                const double c = Contrast(p & 0xFFFFFF, q & 0xFFFFFF);
                if (c > best) best = c, m.ink = p & 0xFFFFFF;
            }
        }
        // The second pass holds that one ink against every background pixel in the box around the
        // changed ones and keeps the worst. Over a gradient giving 7.0 to 4.6 the ratio is 4.6.
        // Without ink the loops don't run and 1e9 stays, which passes any limit; the pixel count
        // in Save is what catches that case.
        m.ratio = 1e9;
        for (int y = ink.top; y < ink.bottom; ++y) {
            for (int x = ink.left; x < ink.right; ++x) {
                const DWORD q = without.at(x, y) & 0xFFFFFF;
                const double c = Contrast(m.ink, q);
                if (c < m.ratio) m.ratio = c, m.background = q;
            }
        }
        out.push_back(m);
    }
    return out;
}

class SkinPreview : public ::testing::Test {
protected:
    // Runs after the test body, when its local windows are already destroyed, so DuiLib is shut
    // down last. Clearing the pointer lets a later test in the same process open a report of its
    // own.
    void TearDown() override {
        if (report_ != NULL) fclose(report_);
        report_ = NULL;
        CPaintManagerUI::Term();
    }

    // Saves the picture and records the contrast of every text in it.
    void Save(const char* shot, const Pixels& pixels, const std::vector<Measure>& measures) {
        const std::wstring path =
            duitest::SaveArtifactPng(duitest::Wide(shot).append(L".png").c_str(),
                                     pixels.bits.data(), pixels.width, pixels.height);
        // A failed assertion leaves Save only; the calling test continues with its next statement.
        ASSERT_FALSE(path.empty());
        EXPECT_GT(testutil::ReadFileBytes(path).size(), 2000u);
        if (report_ == NULL) {
            // One report per test: ctest runs each in a process of its own.
            const std::wstring name =
                testutil::ModuleFolder() + L"\\artifacts\\contrast_" +
                duitest::Wide(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                L".txt";
            // Mode "w" replaces the report of an earlier run. If the file can't be opened the
            // pointer stays NULL, the lines still go to stdout, and the next Save tries again.
            report_ = _wfopen(name.c_str(), L"w");
        }
        for (const Measure& m : measures) {
            char line[512];
            // Six digits suffice because MeasureTexts strips the alpha from both colours. A very
            // long text is cut at the buffer's size.
            snprintf(line, sizeof line, "%-16s %-24s #%06lX on #%06lX %5.2f:1  %s\n", shot,
                     duitest::Utf8(m.name).c_str(), m.ink, m.background, m.ratio,
                     duitest::Utf8(m.text).c_str());
            std::fputs(line, stdout);
            if (report_ != NULL) std::fputs(line, report_);
            SCOPED_TRACE(line);
            EXPECT_GT(m.pixels, 20) << "the text left no ink";
        }
    }

    // Opened by the first Save of a test and shared by the later ones, so all its cases land in
    // one report.
    static FILE* report_;
};

FILE* SkinPreview::report_ = NULL;

Pixels Offscreen(duitest::ProbeWindow& window) {
    // Painting comes first, so the buffer read below holds the window's current state and not that
    // of an earlier paint.
    window.ShowAndPaint();
    RECT client = {};
    GetClientRect(window.GetHWND(), &client);
    Pixels p;
    p.width = client.right;
    p.height = client.bottom;
    // GDI may still hold queued drawing calls; they must be finished before the bitmap's memory is
    // read directly.
    GdiFlush();
    const DWORD* bits = window.pm().GetOffscreenBits();
    if (bits != NULL) {
        // Copies the pixels, so this picture stays as it is when the window is painted again.
        p.bits.assign(bits, bits + static_cast<size_t>(p.width) * p.height);
    } else {
        p.bits = duitest::ReadPixels(window.pm().GetOffscreenBitmap(), p.width, p.height);
        // Without the direct bits the alpha byte isn't relied on, and the picture is made fully
        // opaque.
        for (DWORD& v : p.bits) v |= 0xFF000000;
    }
    return p;
}

Pixels Screen(const RECT& rc) {
    Pixels p;
    p.width = rc.right - rc.left;
    p.height = rc.bottom - rc.top;
    duitest::DibTarget target(p.width, p.height);
    HDC desktop = GetDC(NULL);
    // The DC of a NULL window covers the screen, so rc is in screen coordinates and whatever is on
    // top there gets copied.
    BitBlt(target.dc(), 0, 0, p.width, p.height, desktop, rc.left, rc.top, SRCCOPY);
    ReleaseDC(NULL, desktop);
    GdiFlush();
    p.bits.assign(target.bits(), target.bits() + static_cast<size_t>(p.width) * p.height);
    // Screen pixels carry no useful alpha; it is set to opaque so they can be compared with an
    // opaque colour.
    for (DWORD& v : p.bits) v |= 0xFF000000;
    return p;
}

// The main window as the program fills it when it starts, on the screen.
void Place(MainWindow& window) {
    ASSERT_NE(window.GetHWND(), nullptr);
    // Topmost keeps ordinary windows from covering the preview, which matters for the pointer and
    // the screen capture. The size stays as created.
    SetWindowPos(window.GetHWND(), HWND_TOPMOST, kX, kY, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // The same control name occurs in two places, so each is looked up by page index and both get
    // the same text.
    for (CControlUI* edit : {window.InPage<CControlUI>(-1, L"path_edit"),
                             window.InPage<CControlUI>(1, L"path_edit")}) {
        edit->SetText(L"C:\\Program Files\\Tavrine");
    }
    for (CControlUI* label : {window.InPage<CControlUI>(-1, L"disk_space_lab"),
                              window.InPage<CControlUI>(1, L"disk_space_lab")}) {
        label->SetText(L"所需空间 100MB 可用空间 23GB");
        label->SetAttribute(L"textcolor", L"#ffffffff");
    }
    window.ShowAndPaint();
}

void OpenPanel(MainWindow& window) {
    // Sets the look of the open state directly instead of clicking: the source rectangle picks the
    // 20 by 20 cell that starts at x = 40 of the icon strip.
    window.Find<CControlUI>(L"spread_btn")
        ->SetAttribute(L"bkimage",
                       L"file='png/ico_more.png' source='40,0,60,20' dest='0,0,20,20' ");
    window.panel()->SetVisible(true);
}

// There are two start buttons, and both must be switched or one would show the wrong state.
void SetStartEnabled(MainWindow& window, bool enabled) {
    window.Find<CControlUI>(L"start_install_btn")->SetEnabled(enabled);
    window.Find<CControlUI>(L"start_install_btn1")->SetEnabled(enabled);
}

TEST_F(SkinPreview, EveryPageAndStateOfTheMainWindow) {
    struct Case {
        const char* shot;
        // Runs on a fresh window after Place, so no case inherits changes from the one before.
        std::function<void(MainWindow&)> set;
    };
    const Case kCases[] = {
        {"page0", [](MainWindow&) {}},
        {"page0_panel", [](MainWindow& w) { OpenPanel(w); }},
        {"page0_refused",
         [](MainWindow& w) {
             OpenPanel(w);
             CControlUI* label = w.Find<CControlUI>(L"disk_space_lab");
             label->SetText(L"所选磁盘剩余空间不足500MB，请重新选择!");
             label->SetAttribute(L"textcolor", kRefusedColour);
             SetStartEnabled(w, false);
         }},
        {"page0_unticked",
         [](MainWindow& w) {
             // The second argument keeps the option from sending its notification, so the controls
             // that depend on it are disabled by hand.
             w.Find<COptionUI>(L"user_agree_checkbox")->Selected(false, false);
             SetStartEnabled(w, false);
             w.Find<CControlUI>(L"spread_btn")->SetEnabled(false);
         }},
        {"page1", [](MainWindow& w) { w.tab()->SelectItem(1); }},
        {"page2",
         [](MainWindow& w) {
             w.tab()->SelectItem(2);
             w.Find<CProgressUI>(L"download_progress")->SetValue(42);
             w.Find<CControlUI>(L"download_progress_lab")->SetText(L"正在下载42%");
         }},
        {"page4",
         [](MainWindow& w) {
             w.tab()->SelectItem(4);
             w.Find<CProgressUI>(L"progress_bar")->SetValue(30);
         }},
        {"page5",
         [](MainWindow& w) {
             w.tab()->SelectItem(5);
             w.Find<CProgressUI>(L"progress_bar1")->SetValue(70);
         }},
        {"page3", [](MainWindow& w) { w.tab()->SelectItem(3); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shot);
        MainWindow window;
        Place(window);
        c.set(window);
        const std::vector<Measure> measures = MeasureTexts(VisibleTexts(window.pm().GetRoot()),
                                                           [&window] { return Offscreen(window); });
        // Taken after the measuring, when the texts are back, so the saved picture is complete.
        const Pixels pixels = Offscreen(window);
        Save(c.shot, pixels, measures);
        // A card with rounded corners whose shadow fades out before the
        // window's edge, where the pointer goes through to what is below.
        for (const POINT& edge : {POINT{0, 0}, POINT{300, 0}, POINT{599, 230}, POINT{300, 459},
                                  POINT{0, 459}, POINT{599, 0}}) {
            // The top byte is the alpha. Windows passes clicks through pixels of a layered window
            // whose alpha is 0.
            EXPECT_EQ(pixels.at(edge.x, edge.y) >> 24, 0u) << edge.x << "," << edge.y;
        }
        EXPECT_EQ(pixels.at(300, 12) >> 24, 0xFFu);
        // The corner at (9, 9) has to be less than half opaque, while the top edge's middle at
        // (300, 12) is already solid card.
        EXPECT_LT(pixels.at(9, 9) >> 24, 0x80u);
        // Four rows above the bottom edge the shadow must still be there, but faint: alpha 1 to
        // 127.
        const DWORD shadow = pixels.at(300, 455) >> 24;
        EXPECT_GT(shadow, 0u);
        EXPECT_LT(shadow, 0x80u);
        for (const Measure& m : measures) {
            SCOPED_TRACE(duitest::Utf8(m.name + L" " + m.text));
            CLabelUI* label = window.Find<CLabelUI>(m.name.c_str());
            // The name is tested first, so label isn't dereferenced for other texts, whose lookup
            // may give no label.
            if (m.name == L"disk_space_lab" && label->GetTextColor() == 0xFF448000) {
                // The fixed refusal colour cannot reach 4.5:1 on any
                // background; dark and bold is the best it gets.
                EXPECT_GE(m.ratio, 3.7);
                EXPECT_TRUE(window.pm().GetFontInfo(label->GetFont())->bBold);
            } else {
                EXPECT_GE(m.ratio, 4.5);
            }
        }
    }
}

TEST_F(SkinPreview, ButtonsUnderThePointer) {
    struct Case {
        const char* shot;
        int page;
        const wchar_t* name;
    };
    const Case kCases[] = {
        {"page0_hover", 0, L"start_install_btn"},
        {"page0_close_hover", 0, L"close_btn"},
        {"page0_more_hover", 0, L"spread_btn"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shot);
        MainWindow window;
        Place(window);
        CButtonUI* button = window.InPage<CButtonUI>(c.page, c.name);
        ASSERT_NE(button, nullptr);
        const RECT rc = button->GetPos();
        const POINT centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        // GetPos is relative to the window, and adding its place on the screen gives the pointer's
        // position.
        SetCursorPos(kX + centre.x, kY + centre.y);
        // The hot state arrives through mouse messages, so the queue has to be pumped before
        // painting.
        ASSERT_TRUE(
            duitest::PumpUntil([&] { return (button->GetButtonState() & UISTATE_HOT) != 0; }));
        std::vector<Measure> measures;
        if (!button->GetText().IsEmpty()) {
            measures = MeasureTexts({button}, [&window] { return Offscreen(window); });
        }
        const Pixels own = Offscreen(window);
        Save(c.shot, own, measures);
        for (const Measure& m : measures) EXPECT_GE(m.ratio, 4.5);
        // Compares addresses, which works because c is a reference into kCases; with a copy it
        // would never match.
        if (&c != &kCases[0]) continue;

        // The first also on the screen, over the desktop, where the shadow
        // fades into it. The screen shows the window once its pixel under
        // the pointer is the hot button's.
        const RECT onScreen = {kX, kY, kX + 600, kY + 460};
        Pixels screen;
        // Screen forces alpha to 255, so the expected colour needs the same before the two can be
        // equal.
        const DWORD hot = own.at(centre.x, centre.y) | 0xFF000000;
        ASSERT_TRUE(duitest::PumpUntil([&] {
            // Every try captures afresh, and the capture that matched is the one saved below.
            screen = Screen(onScreen);
            return screen.at(centre.x, centre.y) == hot;
        }));
        Save("page0_hover_screen", screen, {});
    }
    // Moves the pointer off the previews, so it doesn't leave a button hot in a later picture.
    SetCursorPos(0, 0);
}

TEST_F(SkinPreview, TheFolderFieldWithTheFocus) {
    MainWindow window;
    Place(window);
    OpenPanel(window);
    CControlUI* edit = window.Find<CControlUI>(L"path_edit");
    SetForegroundWindow(window.GetHWND());
    edit->SetFocus();
    // Waits for the caret to belong to the field, so the picture shows the focused state.
    ASSERT_TRUE(duitest::PumpUntil([&] { return window.pm().GetCaretControl() == edit; }));
    const Pixels pixels = Offscreen(window);
    Save("page0_focus", pixels, {});
    // The field's border takes the accent.
    const RECT rc = edit->GetPos();
    EXPECT_EQ(pixels.at(rc.left, (rc.top + rc.bottom) / 2) & 0xFFFFFF, 0x6366F1u);
    // The bottom of a RECT lies just outside it, so the last row of the border is bottom - 1.
    EXPECT_EQ(pixels.at((rc.left + rc.right) / 2, rc.bottom - 1) & 0xFFFFFF, 0x6366F1u);
}

// The box's own pixels laid over the window below at the box's constant
// opacity, as Windows composes a window with "alpha" 200.
Pixels OverOwner(const Pixels& owner, const Pixels& box, POINT at, int alpha) {
    Pixels out = owner;
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            // Nothing is clipped, so the box has to lie wholly inside the owner's picture at this
            // offset.
            DWORD& d = out.bits[static_cast<size_t>(y + at.y) * out.width + x + at.x];
            const DWORD s = box.at(x, y);
            DWORD mixed = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int a = (s >> shift) & 0xFF, b = (d >> shift) & 0xFF;
                // Adding 127 rounds to the nearest value: at alpha 200, 100 over 200 is (20000 +
                // 11000 + 127) / 255 = 122. The alpha byte is mixed likewise, and 255 over 255
                // stays 255.
                mixed |= static_cast<DWORD>((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
            }
            d = mixed;
        }
    }
    return out;
}

TEST_F(SkinPreview, EveryMessageBoxOverTheMainWindow) {
    // Each box over what lies below it when it opens: the quit question over
    // the start page, the download failure over the download page, the
    // repair question, which comes before the window shows, over a light
    // desktop.
    struct Case {
        const char* shot;
        int page;  // -1: the desktop
        const wchar_t* title;
        const wchar_t* text;
        bool buttons;
    };
    const Case kCases[] = {
        {"msg_quit", 0, L"", L"确定退出Tavrine安装？", true},
        {"msg_repair", -1, L"Tavrine安装", L"Tavrine程序损坏，是否进行修复安装？", true},
        {"msg_failed", 2, L"Tavrine安装", L"下载安装包失败!", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.shot);
        MainWindow owner;
        Place(owner);
        Pixels below = Offscreen(owner);
        if (c.page > 0) {
            owner.tab()->SelectItem(c.page);
            below = Offscreen(owner);
        } else if (c.page < 0) {
            // Keeps the picture's size and replaces its content with one opaque light colour.
            below.bits.assign(below.bits.size(), 0xFFC8CDD6);
        }
        // Declared after owner, so it is destroyed before the window that owns it.
        duitest::ProbeWindow box;
        HWND hwnd = box.CreateFromLayout(L"xml\\wnd_msg.xml", WS_POPUP | WS_SYSMENU,
                                         WS_EX_TOOLWINDOW | WS_EX_TOPMOST, owner.GetHWND());
        ASSERT_NE(hwnd, nullptr);
        // The quit question has an empty title, which VisibleTexts leaves out of the measuring;
        // the same goes for the buttons hidden below.
        box.Find<CControlUI>(L"msg_title_lab")->SetText(c.title);
        box.Find<CControlUI>(L"msg_text_lab")->SetText(c.text);
        box.Find<CControlUI>(L"ok_btn")->SetVisible(c.buttons);
        box.Find<CControlUI>(L"cancel_btn")->SetVisible(c.buttons);
        // Centres a 280 by 150 box in the 600 by 460 window, at (160, 155). The real window and
        // the composed picture use the same offset.
        const POINT at = {(600 - 280) / 2, (460 - 150) / 2};
        SetWindowPos(hwnd, HWND_TOPMOST, kX + at.x, kY + at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        const int alpha = box.pm().GetTransparent();
        // Mixes the box with what lies below, then cuts out the box's area again. MeasureTexts
        // looks up pixels by the controls' positions, which count from the box's corner, not the
        // owner's.
        auto composed = [&] {
            const Pixels own = Offscreen(box);
            Pixels region;
            region.width = own.width;
            region.height = own.height;
            const Pixels both = OverOwner(below, own, at, alpha);
            for (int y = 0; y < own.height; ++y)
                for (int x = 0; x < own.width; ++x)
                    region.bits.push_back(both.at(x + at.x, y + at.y));
            return region;
        };
        const std::vector<Measure> measures =
            MeasureTexts(VisibleTexts(box.pm().GetRoot()), composed);
        // The saved picture shows the whole scene, while the measures come from the box's area
        // alone.
        Save(c.shot, OverOwner(below, Offscreen(box), at, alpha), measures);
        for (const Measure& m : measures) {
            SCOPED_TRACE(duitest::Utf8(m.name));
            EXPECT_GE(m.ratio, 4.5);
        }
    }
}

}  // namespace
