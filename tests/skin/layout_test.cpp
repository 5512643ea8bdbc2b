// The layouts of the skin archive: they parse and build through the dialog
// builder, they hold every control the installer's windows look up, with
// the right class, name, text and size, and page 0 reads right at both of
// its heights.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "skin_test_util.h"

namespace {

using namespace DuiLib;
using skintest::MainWindow;

// Knows no extra classes: NULL leaves every class name to the builder, so a layout passes only
// with controls that the builder can make without the installer's help.
class NoControls : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(LPCTSTR) override { return NULL; }
    void DestroyControl(CControlUI* pControl) override { delete pControl; }
};

class SkinLayouts : public ::testing::Test {
protected:
    void SetUp() override { skintest::UseProgramSkin(); }
    void TearDown() override { CPaintManagerUI::Term(); }
};

// Every control below root, depth first.
void Walk(CControlUI* root, std::vector<CControlUI*>* out) {
    // The root itself comes first in the list and each parent stands before its children. A
    // control without the Container interface ends the descent.
    if (root == NULL) return;
    out->push_back(root);
    CContainerUI* container = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    if (container == NULL) return;
    for (int i = 0; i < container->GetCount(); ++i) Walk(container->GetItemAt(i), out);
}

std::wstring ClassOf(CControlUI* control) {
    // A missing control gets a text of its own, so a comparison fails with a readable message
    // instead of using a null pointer.
    return control == NULL ? L"<missing>" : control->GetClass();
}

TEST_F(SkinLayouts, EveryLayoutParsesAndBuilds) {
    struct Case {
        const wchar_t* layout;
        const wchar_t* root;
        bool buildsControls;
    };
    // The paths are spelled with the mixed separators and capitals that the windows use, so lookup
    // by those spellings is tested along with the contents. The font file has another root element
    // and is expected to build no control.
    const Case kCases[] = {
        {L"xml/main_wnd.xml", L"Window", true},       {L"xml/init_wnd.xml", L"Window", true},
        {L"xml/spread_wnd.xml", L"Window", true},     {L"xml/downloading_wnd.xml", L"Window", true},
        {L"xml/complete_wnd.xml", L"Window", true},   {L"xml/progess_wnd.xml", L"Window", true},
        {L"xml/progess1_wnd.xml", L"Window", true},   {L"xml\\wnd_msg.xml", L"Window", true},
        {L"xml/installing_wnd.xml", L"Window", true}, {L"xml/Default.xml", L"DefaultConfig", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.layout));
        CMarkup markup;
        ASSERT_TRUE(markup.LoadFromFile(c.layout));
        CMarkupNode root = markup.GetRoot();
        EXPECT_STREQ(root.GetName(), c.root);
        if (c.buildsControls) {
            // Every window layout begins by including the fonts.
            CMarkupNode first = root.GetChild();
            EXPECT_STREQ(first.GetName(), L"Include");
            EXPECT_STREQ(first.GetAttributeValue(L"source"), L"xml/Default.xml");
        }
        // A new manager for each layout, so the font count below comes from this layout alone.
        CPaintManagerUI pm;
        NoControls callback;
        CDialogBuilder builder;
        // For the font file the result is NULL, yet its fonts must have been registered, which is
        // why the count is checked in both cases.
        CControlUI* built = builder.Create(c.layout, NULL, &callback, &pm, NULL);
        EXPECT_EQ(built != NULL, c.buildsControls);
        // Every layout gets the 19 fonts; the ones that include them once.
        EXPECT_EQ(pm.GetCustomFontCount(), 19u);
        // The test owns the tree, since it was never attached to a window. It is deleted while the
        // manager and the callback it was built with still exist; for the font file this deletes
        // NULL, which does nothing.
        delete built;
    }
}

TEST_F(SkinLayouts, TheFontsAreNineteenOfOneFaceOnOneScale) {
    CMarkup markup;
    ASSERT_TRUE(markup.LoadFromFile(L"xml/default.xml"));
    int fonts = 0;
    bool sawDefault = false;
    for (CMarkupNode node = markup.GetRoot().GetChild(); node.IsValid(); node = node.GetSibling()) {
        if (wcscmp(node.GetName(), L"Font") != 0) continue;
        ++fonts;
        SCOPED_TRACE(fonts);
        EXPECT_STREQ(node.GetAttributeValue(L"name"), L"微软雅黑");
        // _wtoi gives 0 for text that is not a number, so such a size fails the lower bound.
        const int size = _wtoi(node.GetAttributeValue(L"size"));
        EXPECT_GE(size, 10);
        EXPECT_LE(size, 36);
        // Only the presence of the attribute counts here; its value is not read.
        if (node.HasAttribute(L"default")) sawDefault = true;
    }
    EXPECT_EQ(fonts, 19);
    EXPECT_TRUE(sawDefault);
}

TEST_F(SkinLayouts, TheInstallingLayoutHoldsItsSequence) {
    CPaintManagerUI pm;
    NoControls callback;
    CDialogBuilder builder;
    CControlUI* built = builder.Create(L"xml/installing_wnd.xml", NULL, &callback, &pm, NULL);
    ASSERT_NE(built, nullptr);
    std::vector<CControlUI*> all;
    Walk(built, &all);
    int sequences = 0;
    // Adds 1 for each control whose class matches, as the comparison gives a bool.
    for (CControlUI* c : all) sequences += ClassOf(c) == L"SequenceUI";
    EXPECT_EQ(sequences, 1);
    delete built;
}

// The controls the main window looks up by name, the class each must have,
// and where the name map's last-registered instance lives: a page of
// main_tab, the panel (-1) or the window itself (-2).
struct Lookup {
    const wchar_t* name;
    const wchar_t* cls;
    int where;
};
// Several names occur more than once. min_btn is on pages 0 and 2 and is expected on 2; close_btn
// is on 0, 2 and 3 and is expected on 3; path_edit is on page 1 and in the panel and is expected
// in the panel. Changing the order in which layouts are built can therefore change which control
// the window drives.
const Lookup kLookups[] = {
    {L"main_tab", L"TabLayoutUI", -2},
    {L"morewin_lay", L"VerticalLayoutUI", -2},
    {L"disk_space_lab", L"LabelUI", -1},
    {L"path_edit", L"RichEditUI", -1},
    {L"path_select_btn", L"ButtonUI", -1},
    {L"min_btn", L"ButtonUI", 2},
    {L"close_btn", L"ButtonUI", 3},
    {L"spread_btn", L"ButtonUI", 0},
    {L"start_install_btn", L"ButtonUI", 0},
    {L"user_agree_checkbox", L"CheckBoxUI", 0},
    {L"user_agree_btn", L"ButtonUI", 0},
    {L"start_install_btn1", L"ButtonUI", 1},
    {L"path_default_btn", L"ButtonUI", 1},
    {L"back_btn", L"ButtonUI", 1},
    {L"download_progress_lab", L"LabelUI", 2},
    {L"download_progress", L"ProgressUI", 2},
    {L"start_app_btn", L"ButtonUI", 3},
    {L"progress_bar", L"ProgressUI", 4},
    {L"progress_bar1", L"ProgressUI", 5},
};

TEST_F(SkinLayouts, NameLookupsFindTheInstancesTheWindowDrives) {
    MainWindow window;
    ASSERT_NE(window.GetHWND(), nullptr);
    for (const Lookup& l : kLookups) {
        SCOPED_TRACE(duitest::Utf8(l.name));
        CControlUI* found = window.Find<CControlUI>(l.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(ClassOf(found), l.cls);
        // Turns the number into the subtree that has to contain the control. For -2 this is the
        // root, so any place in the window is accepted.
        CControlUI* home = l.where == -2   ? window.pm().GetRoot()
                           : l.where == -1 ? window.panel()
                                           : window.Page(l.where);
        EXPECT_TRUE(skintest::IsWithin(found, home));
    }
}

TEST_F(SkinLayouts, EveryPageHoldsTheControlsOfItsRole) {
    struct Case {
        int page;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> controls;
    };
    // Complements the lookup table above: it searches inside one page at a time, so every copy of
    // a repeated name is checked and not just the one that a window-wide search returns. Page -1
    // is the panel.
    const Case kCases[] = {
        {0,
         {{L"min_btn", L"ButtonUI"},
          {L"close_btn", L"ButtonUI"},
          {L"start_install_btn", L"ButtonUI"},
          {L"user_agree_checkbox", L"CheckBoxUI"},
          {L"user_agree_btn", L"ButtonUI"},
          {L"spread_btn", L"ButtonUI"}}},
        {1,
         {{L"start_install_btn1", L"ButtonUI"},
          {L"path_edit", L"RichEditUI"},
          {L"path_select_btn", L"ButtonUI"},
          {L"disk_space_lab", L"LabelUI"},
          {L"path_default_btn", L"ButtonUI"},
          {L"back_btn", L"ButtonUI"}}},
        {2,
         {{L"min_btn", L"ButtonUI"},
          {L"close_btn", L"ButtonUI"},
          {L"download_progress_lab", L"LabelUI"},
          {L"download_progress", L"ProgressUI"}}},
        {3, {{L"close_btn", L"ButtonUI"}, {L"start_app_btn", L"ButtonUI"}}},
        {4, {{L"progress_bar", L"ProgressUI"}}},
        {5, {{L"progress_bar1", L"ProgressUI"}}},
        {-1,
         {{L"path_edit", L"RichEditUI"},
          {L"path_select_btn", L"ButtonUI"},
          {L"disk_space_lab", L"LabelUI"}}},
    };
    MainWindow window;
    for (const Case& c : kCases) {
        for (const auto& control : c.controls) {
            SCOPED_TRACE(testing::Message()
                         << "page " << c.page << " " << duitest::Utf8(control.first));
            EXPECT_EQ(ClassOf(window.InPage<CControlUI>(c.page, control.first)), control.second);
        }
    }
}

TEST_F(SkinLayouts, TheMainWindowHasItsSizesAndFixedTexts) {
    MainWindow window;
    CPaintManagerUI& pm = window.pm();
    EXPECT_EQ(pm.GetInitSize().cx, 600);
    EXPECT_EQ(pm.GetInitSize().cy, 460);
    const RECT caption = pm.GetCaptionRect();
    EXPECT_EQ(caption.left + caption.top + caption.right, 0);
    EXPECT_EQ(caption.bottom, 46);
    EXPECT_EQ(pm.GetBackgroundTransparentMode(), 1);
    // The client area has to equal the initial size, so no frame or scaling may take or add a
    // pixel; the fixed coordinates in the placement test rely on that.
    RECT client = {};
    GetClientRect(window.GetHWND(), &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 460);

    CTabLayoutUI* tab = window.tab();
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->GetCount(), 6);
    EXPECT_EQ(tab->GetCurSel(), 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Each tab item is a holder that names the layout file of its page. The order of the items
        // is the page number used throughout these tests, so moving one breaks the lookups as
        // well.
        CChildLayoutUI* child =
            static_cast<CChildLayoutUI*>(tab->GetItemAt(i)->GetInterface(L"ChildLayout"));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->GetChildLayoutXML(), skintest::kPageLayouts[i]);
        EXPECT_NE(window.Page(i), nullptr);
    }
    CControlUI* panel = window.panel();
    // The placement test depends on this height: 460 less 80 puts the panel's top at 380.
    EXPECT_EQ(panel->GetFixedHeight(), 80);
    EXPECT_FALSE(panel->IsVisible());

    struct Text {
        int page;
        const wchar_t* name;
        const wchar_t* text;
    };
    const Text kTexts[] = {
        {0, L"start_install_btn", L"立即安装"},  {0, L"user_agree_btn", L"许可协议"},
        {0, L"spread_btn", L"自定义安装"},       {1, L"start_install_btn1", L"立即安装"},
        {1, L"path_default_btn", L"恢复默认值"}, {-1, L"path_title_lab", L"安装位置"},
    };
    for (const Text& t : kTexts) {
        SCOPED_TRACE(duitest::Utf8(t.name));
        CControlUI* control = window.InPage<CControlUI>(t.page, t.name);
        ASSERT_NE(control, nullptr);
        // The text must match exactly, including any blanks.
        EXPECT_EQ(control->GetText(), t.text);
    }
    EXPECT_TRUE(window.Find<CCheckBoxUI>(L"user_agree_checkbox")->IsSelected());
    // The switch starts with the image the window sets when it closes the
    // panel.
    EXPECT_STREQ(window.Find<CControlUI>(L"spread_btn")->GetBkImage(),
                 L"file='png/ico_more.png' source='0,0,20,20' dest='0,0,20,20' ");
}

TEST_F(SkinLayouts, TheMessageBoxHasItsSizesAndImages) {
    duitest::ProbeWindow box;
    ASSERT_NE(box.CreateFromLayout(L"xml\\wnd_msg.xml", WS_POPUP | WS_SYSMENU, WS_EX_TOOLWINDOW),
              nullptr);
    CPaintManagerUI& pm = box.pm();
    EXPECT_EQ(pm.GetInitSize().cx, 280);
    EXPECT_EQ(pm.GetInitSize().cy, 150);
    EXPECT_EQ(pm.GetCaptionRect().bottom, 32);
    EXPECT_EQ(pm.GetTransparent(), 200);
    // Unlike the main window, which has mode 1 here, the box combines mode 0 with one transparency
    // value of 200 for the whole window.
    EXPECT_EQ(pm.GetBackgroundTransparentMode(), 0);

    EXPECT_EQ(ClassOf(box.Find<CControlUI>(L"msg_title_lab")), L"LabelUI");
    EXPECT_EQ(ClassOf(box.Find<CControlUI>(L"msg_text_lab")), L"LabelUI");
    CButtonUI* close = box.Find<CButtonUI>(L"close_btn");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetToolTip(), L"关闭");
    // Searched as a part of the attribute, because a button image may be a full description with
    // source and destination around the file name.
    EXPECT_NE(wcsstr(close->GetNormalImage(), L"png/ico_close.png"), nullptr);
    struct ImageButton {
        const wchar_t* name;
        const wchar_t* image;
    };
    for (const ImageButton& b :
         {ImageButton{L"ok_btn", L"png/stop.png"}, ImageButton{L"cancel_btn", L"png/cancle.png"}}) {
        SCOPED_TRACE(duitest::Utf8(b.name));
        CButtonUI* button = box.Find<CButtonUI>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(ClassOf(button), L"ButtonUI");
        // The caption of these buttons is expected from the image, so any text would be drawn in
        // addition to it.
        EXPECT_TRUE(button->GetText().IsEmpty());
        EXPECT_NE(wcsstr(button->GetNormalImage(), b.image), nullptr);
        // Normal and hot state must name the same file; which part of it each state shows is not
        // compared.
        EXPECT_NE(wcsstr(button->GetHotImage(), b.image), nullptr);
    }
    std::vector<CControlUI*> all;
    Walk(pm.GetRoot(), &all);
    int warnings = 0;
    // wcscmp gives 0 for equal strings, so each exact match adds 1. The background must be the
    // bare file name; a longer description would not count.
    for (CControlUI* c : all) warnings += wcscmp(c->GetBkImage(), L"png/warning.png") == 0;
    EXPECT_EQ(warnings, 1);
}

// Rectangles of the named controls that a page shows, for the layout checks.
std::vector<std::pair<std::wstring, RECT>> Placed(MainWindow& window, int page,
                                                  const std::vector<const wchar_t*>& names) {
    std::vector<std::pair<std::wstring, RECT>> out;
    for (const wchar_t* name : names) {
        CControlUI* c = window.InPage<CControlUI>(page, name);
        // GetPos gives the place from the last layout pass, so a caller that changes visibility
        // has to call UpdateLayout first.
        if (c != NULL) out.push_back({name, c->GetPos()});
    }
    return out;
}

void ExpectInsideAndApart(const std::vector<std::pair<std::wstring, RECT>>& placed,
                          const RECT& area) {
    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(duitest::Utf8(placed[i].first));
        const RECT& r = placed[i].second;
        // Must be checked as well as the overlap: IntersectRect finds no intersection with an
        // empty rectangle, so a control of no size would pass that test.
        EXPECT_FALSE(IsRectEmpty(&r));
        EXPECT_GE(r.left, area.left);
        EXPECT_GE(r.top, area.top);
        EXPECT_LE(r.right, area.right);
        EXPECT_LE(r.bottom, area.bottom);
        // Starts at i + 1, so each pair is compared once and no control with itself. Right and
        // bottom edges lie outside a rectangle, so controls that only touch do not count as
        // overlapping.
        for (size_t k = i + 1; k < placed.size(); ++k) {
            RECT both;
            EXPECT_FALSE(IntersectRect(&both, &r, &placed[k].second))
                << "overlaps " << duitest::Utf8(placed[k].first);
        }
    }
}

TEST_F(SkinLayouts, PageZeroFitsTheCardWithThePanelClosedAndOpen) {
    MainWindow window;
    const std::vector<const wchar_t*> kPageZero = {
        L"min_btn",     L"close_btn",         L"init_logo",           L"product_name_lab",
        L"tagline_lab", L"start_install_btn", L"user_agree_checkbox", L"user_agree_btn",
        L"spread_btn"};
    const std::vector<const wchar_t*> kPanel = {L"path_title_lab", L"path_edit", L"path_select_btn",
                                                L"disk_space_lab"};
    // The card's body, inside its shadow.
    const int kMargin = 8;
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "panel open" : "panel closed");
        window.panel()->SetVisible(open);
        // Showing or hiding the panel moves the page's lower edge, and the positions read below
        // are stale until the layout has run again.
        window.pm().UpdateLayout();
        // The open panel takes its 80 from the page: 460 less 80 is 380.
        const int pageBottom = open ? 380 : 460;
        EXPECT_EQ(window.tab()->GetPos().bottom, pageBottom);
        // With the panel closed the page reaches the lower shadow, so its controls must end at
        // 452. With it open the page ends at 380, where the panel begins, and the shadow margin
        // applies to the panel instead.
        ExpectInsideAndApart(
            Placed(window, 0, kPageZero),
            {kMargin, kMargin, 600 - kMargin, open ? pageBottom : pageBottom - kMargin});
        // The window buttons stay in the caption band, which drags the
        // window everywhere else.
        EXPECT_LE(window.InPage<CControlUI>(0, L"close_btn")->GetPos().bottom, 46);
        if (open) {
            EXPECT_EQ(window.panel()->GetPos().top, 380);
            EXPECT_EQ(window.panel()->GetPos().bottom, 460);
            // The panel's controls get the range from 380 to 452, which is the panel without the
            // shadow below it.
            ExpectInsideAndApart(Placed(window, -1, kPanel),
                                 {kMargin, 380, 600 - kMargin, 460 - kMargin});
        }
    }
}

TEST_F(SkinLayouts, EveryTextFitsItsControl) {
    MainWindow window;
    window.panel()->SetVisible(true);
    std::vector<CControlUI*> roots;
    for (int page = 0; page < 6; ++page) roots.push_back(window.Page(page));
    roots.push_back(window.panel());
    int checked = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
        // Each page is selected before it is measured, so that it is the shown one when the layout
        // runs. The seventh root is the panel, which needs no page and is measured with the last
        // page still selected.
        if (i < 6) window.tab()->SelectItem(static_cast<int>(i));
        window.pm().UpdateLayout();
        std::vector<CControlUI*> all;
        Walk(roots[i], &all);
        for (CControlUI* c : all) {
            // Buttons and other controls that offer the Label interface are included, so their
            // captions are measured too. Empty and hidden ones are skipped because nothing of them
            // is drawn.
            CLabelUI* label = static_cast<CLabelUI*>(c->GetInterface(L"Label"));
            if (label == NULL || label->GetText().IsEmpty() || !label->IsVisible()) continue;
            SCOPED_TRACE(duitest::Utf8(label->GetText().GetData()));
            const RECT pad = label->GetTextPadding();
            // A text that wraps may be wider than its control, so the single-line checks below do
            // not apply to it, and it is not counted.
            if ((label->GetTextStyle() & DT_WORDBREAK) != 0) continue;
            // The text must fit what the padding leaves: a control 100 wide with 5 on each side
            // has room for 90.
            EXPECT_LE(label->GetTextWidth(), label->GetWidth() - pad.left - pad.right);
            // The full line height of the label's own font, so a larger font needs a higher
            // control even when the text is short.
            const int line = window.pm().GetFontInfo(label->GetFont())->tm.tmHeight;
            EXPECT_GE(label->GetHeight() - pad.top - pad.bottom, line);
            // Nor is it cut by its container.
            RECT inside;
            const RECT own = label->GetPos();
            // The intersection with the parent equals the label's own rectangle only if the label
            // lies wholly inside, so one pixel cut off on any side fails.
            IntersectRect(&inside, &own, &label->GetParent()->GetPos());
            EXPECT_TRUE(EqualRect(&inside, &own));
            ++checked;
        }
    }
    // Keeps the test from passing when the walk finds no labels or nearly all of them are skipped.
    EXPECT_GT(checked, 20);
}

}  // namespace

namespace {

// Covers the texts that appear only at run time, which the test above cannot see because it
// measures what the layout files contain. A new or longer message set by the window needs a line
// here.
TEST_F(SkinLayouts, TheTextsTheWindowSetsFitTheirControls) {
    struct Case {
        int page;
        const wchar_t* name;
        const wchar_t* text;
    };
    // disk_space_lab exists both in the panel and on page 1, each with a width of its own, so the
    // longest message is tried in both. The progress text uses 100%, the value with the most
    // digits.
    const Case kCases[] = {
        {-1, L"disk_space_lab", L"所选路径无法安装，请重新选择!"},
        {-1, L"disk_space_lab", L"所选路径非法，请重新选择!"},
        {-1, L"disk_space_lab", L"所选磁盘剩余空间不足500MB，请重新选择!"},
        {-1, L"disk_space_lab", L"所需空间 100MB 可用空间 1023GB"},
        {1, L"disk_space_lab", L"所选磁盘剩余空间不足500MB，请重新选择!"},
        {0, L"start_install_btn", L"立即升级"},
        {1, L"start_install_btn1", L"立即升级"},
        {2, L"download_progress_lab", L"正在下载100%"},
    };
    MainWindow window;
    window.panel()->SetVisible(true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.text));
        // The panel cases carry page -1, which is no tab index, so the selection is left as it is.
        if (c.page >= 0) window.tab()->SelectItem(c.page);
        window.pm().UpdateLayout();
        CLabelUI* label = window.InPage<CLabelUI>(c.page, c.name);
        ASSERT_NE(label, nullptr);
        // Set after the layout pass, so the new text is compared with the width that the layout
        // gave the control beforehand.
        label->SetText(c.text);
        const RECT pad = label->GetTextPadding();
        EXPECT_LE(label->GetTextWidth(), label->GetWidth() - pad.left - pad.right);
    }
}

}  // namespace
