/*
 * Feeds small XML layouts to CDialogBuilder and checks both results of a build: the control tree
 * it returns and the fonts, images, defaults and window settings it leaves in the paint manager.
 * Markup arrives as a literal string, as a file in a zip archive made by the test, or as a
 * resource of the test module. A root returned by Create belongs to the test and is deleted there,
 * while a tree that was attached to a manager is left to that manager. Window attributes are read
 * during the build, so Init has to come before Create where they matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "duilib_test_util.h"
#include "test_util.h"

using namespace DuiLib;
using duitest::BuildAndAttach;

namespace {

class Builder : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so the guard is constructed before the test
    // body and destroyed after it. The plug-in list and the instance handle set below through
    // static calls outlive a local CPaintManagerUI.
    duitest::SkinStoreGuard guard_;
};

// Each row builds one element and checks its class name, its interface name and its name
// attribute. The callback knows no names here, and its empty record shows that these names are
// resolved before any callback is consulted.
TEST_F(Builder, EveryElementNameOfTheTableCreatesItsClass) {
    struct Case {
        const wchar_t* element;
        const wchar_t* cls;
        const wchar_t* iface;
    };
    // The class name carries the UI suffix and the interface name does not, so a control that
    // answers with the wrong one of the two fails its row.
    const Case kCases[] = {
        {L"Edit", L"EditUI", L"Edit"},
        {L"List", L"ListUI", L"List"},
        {L"Text", L"TextUI", L"Text"},
        {L"Combo", L"ComboUI", L"Combo"},
        {L"Label", L"LabelUI", L"Label"},
        {L"Button", L"ButtonUI", L"Button"},
        {L"Option", L"OptionUI", L"Option"},
        {L"Slider", L"SliderUI", L"Slider"},
        {L"Control", L"ControlUI", L"Control"},
        {L"ActiveX", L"ActiveXUI", L"ActiveX"},
        {L"Progress", L"ProgressUI", L"Progress"},
        {L"RichEdit", L"RichEditUI", L"RichEdit"},
        {L"CheckBox", L"CheckBoxUI", L"CheckBox"},
        {L"ComboBox", L"ComboBoxUI", L"ComboBox"},
        {L"DateTime", L"DateTimeUI", L"DateTime"},
        {L"TreeView", L"TreeViewUI", L"TreeView"},
        {L"IconImage", L"IconImageUI", L"IconImage"},
        {L"IpAddress", L"IpAddressUI", L"IpAddress"},
        {L"Container", L"ContainerUI", L"Container"},
        {L"TabLayout", L"TabLayoutUI", L"TabLayout"},
        {L"ScrollBar", L"ScrollBarUI", L"ScrollBar"},
        {L"ListHeader", L"ListHeaderUI", L"ListHeader"},
        {L"TileLayout", L"TileLayoutUI", L"TileLayout"},
        {L"WebBrowser", L"WebBrowserUI", L"WebBrowser"},
        {L"ChildLayout", L"ChildLayoutUI", L"ChildLayout"},
        {L"VerticalLayout", L"VerticalLayoutUI", L"VerticalLayout"},
        {L"ListHeaderItem", L"ListHeaderItemUI", L"ListHeaderItem"},
        {L"ListTextElement", L"ListTextElementUI", L"ListTextElement"},
        {L"HorizontalLayout", L"HorizontalLayoutUI", L"HorizontalLayout"},
        {L"ListLabelElement", L"ListLabelElementUI", L"ListLabelElement"},
        {L"ListContainerElement", L"ListContainerElementUI", L"ListContainerElement"},
        {L"Gif", L"GifUI", L"Gif"},
        {L"Sequence", L"SequenceUI", L"Sequence"},
        {L"PngImage", L"PngImageUI", L"PngImage"},
        {L"Animation", L"AnimationUI", L"Animation"},
        {L"FadeSequence", L"FadeSequenceUI", L"FadeSequence"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.element));
        CDialogBuilder builder;
        // For the first row this gives <Window><Edit name="x"/></Window>. The Window element
        // itself makes no control, so Create returns the Edit.
        const std::wstring xml = std::wstring(L"<Window><") + c.element + L" name=\"x\"/></Window>";
        duitest::RecordingCallback callback;
        CControlUI* control = builder.Create(xml.c_str(), NULL, &callback);
        // An ASSERT leaves the whole test, not just this row, because the lines after it
        // dereference the pointer.
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->GetClass(), c.cls);
        EXPECT_NE(control->GetInterface(c.iface), nullptr);
        EXPECT_EQ(control->GetName(), L"x");
        EXPECT_TRUE(callback.asked.empty());
        // No manager took part in this build, so the tree has no other owner.
        delete control;
    }
}

// A name that is not built in goes to the callback. If the callback makes nothing for it, the
// element disappears together with whatever it encloses, and building goes on with its next
// sibling.
TEST_F(Builder, UnknownElementsGoToTheCallbackAndAreDroppedWithTheirSubtrees) {
    duitest::RecordingCallback callback;
    callback.known.push_back(L"Custom");
    CPaintManagerUI pm;
    CControlUI* root =
        BuildAndAttach(pm,
                       L"<Window><VerticalLayout name=\"root\">"
                       L"<button name=\"lower\"/>"
                       L"<Mystery name=\"m\"><Label name=\"inside\"/><Other/></Mystery>"
                       L"<Custom name=\"c\"/>"
                       L"<Label name=\"after\"/>"
                       L"</VerticalLayout></Window>",
                       &callback);
    ASSERT_NE(root, nullptr);
    // The lower-case button is asked for, so element names are case-sensitive. Other is absent
    // because the children of the rejected Mystery are not visited.
    const std::vector<std::wstring> asked = {L"button", L"Mystery", L"Custom"};
    EXPECT_EQ(callback.asked, asked);
    // GetInterface hands back an untyped pointer, so the cast must name exactly the class that
    // belongs to the requested interface.
    CContainerUI* container = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    // Of the four elements in the layout, button and Mystery are dropped; Custom and the last
    // Label remain and close up to indexes 0 and 1.
    ASSERT_EQ(container->GetCount(), 2);
    EXPECT_EQ(container->GetItemAt(0)->GetName(), L"c");
    EXPECT_EQ(pm.FindControl(L"inside"), nullptr);
    EXPECT_NE(pm.FindControl(L"after"), nullptr);
}

// Type of the SetFactory function exported by the test DLL. It takes a function that turns an
// element name into a control passed as void*, or null to turn the factory off.
typedef void (*SetFactoryFn)(void* (*)(const wchar_t*));

// Makes a label for one name and returns null for others, which lets the builder go on to the
// callback. The label is converted to CControlUI* before it becomes void*, because a void* has to
// be cast back to the same type it came from and a base class pointer can differ from the derived
// one.
void* PluginFactory(const wchar_t* name) {
    if (wcscmp(name, L"PluginThing") != 0) return nullptr;
    CLabelUI* label = new CLabelUI;
    label->SetText(L"from plug-in");
    return static_cast<CControlUI*>(label);
}

// Both the plug-in factory and the callback know PluginThing. Since the callback is asked for Nope
// alone, the plug-in must have answered first.
TEST_F(Builder, PluginsAreAskedBeforeTheCallback) {
    const std::wstring dll = testutil::ModuleFolder() + L"\\duilib_test_plugin.dll";
    ASSERT_TRUE(CPaintManagerUI::LoadPlugin(dll.c_str()));
    EXPECT_FALSE(CPaintManagerUI::LoadPlugin(L"no_such_plugin.dll"));
    // Taken after the first load and compared after the second: loading the same DLL again
    // succeeds but adds no entry. Comparing with the earlier size keeps the check independent of
    // how many plug-ins were there before.
    const int plugins = CPaintManagerUI::GetPlugins()->GetSize();
    ASSERT_TRUE(CPaintManagerUI::LoadPlugin(dll.c_str()));
    EXPECT_EQ(CPaintManagerUI::GetPlugins()->GetSize(), plugins);
    // GetModuleHandleW does not raise the reference count of the module, so there is no matching
    // FreeLibrary.
    HMODULE module = GetModuleHandleW(dll.c_str());
    ASSERT_NE(module, nullptr);
    FARPROC proc = GetProcAddress(module, "SetFactory");
    SetFactoryFn setFactory = NULL;
    // Copying the bytes avoids a cast between unrelated function pointer types; both pointers have
    // the same size on Windows.
    memcpy(&setFactory, &proc, sizeof(setFactory));
    ASSERT_NE(setFactory, nullptr);
    setFactory(PluginFactory);

    duitest::RecordingCallback callback;
    // The callback could make this element too, so an answer from it would show up in its record
    // and break the expectation on asked.
    callback.known.push_back(L"PluginThing");
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<Window><HorizontalLayout><PluginThing name=\"p\"/><Nope/>"
        L"</HorizontalLayout></Window>",
        NULL, &callback);
    ASSERT_NE(root, nullptr);
    CContainerUI* row = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    // Nope is refused by the factory and then by the callback, which leaves PluginThing as the
    // single child.
    ASSERT_EQ(row->GetCount(), 1);
    EXPECT_STREQ(row->GetItemAt(0)->GetClass(), L"LabelUI");
    EXPECT_EQ(row->GetItemAt(0)->GetText(), L"from plug-in");
    EXPECT_EQ(callback.asked, std::vector<std::wstring>{L"Nope"});
    delete root;
    // The DLL holds the pointer to PluginFactory, so it is reset once the test is done with it.
    setFactory(nullptr);
}

// Font, Image and Default elements make no controls but register with the manager as they are met.
// The Button at the end therefore already sees the defaults declared above it.
TEST_F(Builder, ResourceElementsNeedAManagerAndRegisterInDocumentOrder) {
    // The archive has to be in place before Create, because images are loaded during the build.
    // The picture is two pixels wide and one high, and its first pixel has the colour used as the
    // mask below.
    duitest::UseBaseArchive(
        fixture::BuildZip({{"png/dot.png", fixture::MakePng(2, 1, {0xFF102030, 0x80FFFFFF})}}));
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<DefaultConfig>"
        L"<Font name=\"Tahoma\" size=\"16\" bold=\"true\"/>"
        L"<Font name=\"Tahoma\" bold=\"True\" underline=\"true\" italic=\"true\"/>"
        L"<Font size=\"20\"/>"
        L"<Font name=\"Tahoma\" size=\"18\" default=\"true\"/>"
        L"<Image name=\"png/dot.png\" mask=\"#FF102030\"/>"
        L"<Image name=\"png/missing.png\"/>"
        L"<Default name=\"Button\" value=\"width=&quot;30&quot;\"/>"
        L"<Default value=\"x\"/>"
        L"<Button name=\"b\"/>"
        L"</DefaultConfig>",
        NULL, NULL, &pm);
    ASSERT_NE(root, nullptr);
    // There are four Font elements, but the one without a name is not registered, so the 18-point
    // font takes index 2 instead of 3.
    ASSERT_EQ(pm.GetCustomFontCount(), 3u);
    EXPECT_EQ(pm.GetFontInfo(0)->iSize, 16);
    EXPECT_TRUE(pm.GetFontInfo(0)->bBold);
    // This font gives no size and gets 12.
    EXPECT_EQ(pm.GetFontInfo(1)->iSize, 12);
    // The markup says bold="True" here; the value must be exactly "true", unlike the lower-case
    // one of font 0.
    EXPECT_FALSE(pm.GetFontInfo(1)->bBold);
    EXPECT_TRUE(pm.GetFontInfo(1)->bUnderline);
    EXPECT_TRUE(pm.GetFontInfo(1)->bItalic);
    EXPECT_EQ(pm.GetFontInfo(2)->iSize, 18);
    // A font marked as default is stored twice: it keeps its place in the custom list and also
    // becomes the default font.
    EXPECT_EQ(pm.GetDefaultFontInfo()->iSize, 18);
    const TImageInfo* image = pm.GetImage(L"png/dot.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->dwMask, 0xFF102030u);
    // An image that cannot be loaded leaves no entry, and the build still goes on to the elements
    // after it.
    EXPECT_EQ(pm.GetImage(L"png/missing.png"), nullptr);
    // The &quot; entities are decoded before the list is stored, so it can later be parsed like
    // ordinary attribute text.
    EXPECT_STREQ(pm.GetDefaultAttributeList(L"Button"), L"width=\"30\"");
    // The Button has no width of its own; 30 comes from the default list of its element name.
    EXPECT_EQ(root->GetFixedWidth(), 30);
    delete root;

    // Without a manager the resource elements are skipped.
    CDialogBuilder plain;
    root = plain.Create(L"<Window><Font name=\"x\"/><Button/></Window>");
    ASSERT_NE(root, nullptr);
    delete root;
}

// Attributes of the Window element go to the manager and, for the size, to the real window as
// well. The unknown attribute in the list is ignored and does not fail the build.
TEST_F(Builder, WindowAttributesNeedAWindowAndKeepDocumentOrder) {
    // Declared before the manager, so it is destroyed after it and the manager does not outlive
    // the window object.
    duitest::TestWindow window;
    ASSERT_NE(window.hwnd(), nullptr);
    CPaintManagerUI pm;
    // Needed before Create: a manager without a window has none of these attributes applied.
    pm.Init(window.hwnd());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<Window size=\"600,460\" sizebox=\"1,2,3,4\" caption=\"0,0,0,46\" roundcorner=\"5,6\""
        L" mininfo=\"100,80\" maxinfo=\"900\" showdirty=\"true\" alpha=\"200\" bktrans=\"1\""
        L" disabledfontcolor=\"#FF010203\" defaultfontcolor=\"FF040506\" "
        L"linkfontcolor=\"#FF0000FF\""
        L" linkhoverfontcolor=\"#ffd3215f\" selectedcolor=\"#FFBAE4FE\" unknown=\"1\">"
        L"<Control/></Window>",
        NULL, NULL, &pm);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(pm.GetInitSize().cx, 600);
    EXPECT_EQ(pm.GetInitSize().cy, 460);
    RECT rc;
    GetWindowRect(window.hwnd(), &rc);
    // The size reached the window itself, not just the stored initial size.
    EXPECT_EQ(rc.right - rc.left, 600);
    EXPECT_EQ(rc.bottom - rc.top, 460);
    EXPECT_EQ(rc.left, 10);  // not moved
    EXPECT_EQ(pm.GetSizeBox().left, 1);
    EXPECT_EQ(pm.GetSizeBox().bottom, 4);
    EXPECT_EQ(pm.GetCaptionRect().bottom, 46);
    EXPECT_EQ(pm.GetRoundCorner().cx, 5);
    EXPECT_EQ(pm.GetRoundCorner().cy, 6);
    EXPECT_EQ(pm.GetMinInfo().cx, 100);
    EXPECT_EQ(pm.GetMaxInfo().cx, 900);
    EXPECT_EQ(pm.GetMaxInfo().cy, 0);  // a number missing from the list reads as 0
    EXPECT_TRUE(pm.IsShowUpdateRect());
    EXPECT_EQ(pm.GetTransparent(), 200);
    // Mode 1 is also what makes IsBackgroundTransparent true on the next line; other modes are
    // stored without that effect.
    EXPECT_EQ(pm.GetBackgroundTransparentMode(), 1);
    EXPECT_TRUE(pm.IsBackgroundTransparent());
    EXPECT_EQ(pm.GetDefaultDisabledColor(), 0xFF010203u);
    // Written without a leading #, and read the same way as the colours that have one.
    EXPECT_EQ(pm.GetDefaultFontColor(), 0xFF040506u);
    EXPECT_EQ(pm.GetDefaultLinkFontColor(), 0xFF0000FFu);
    // The hex digits are in lower case in the markup.
    EXPECT_EQ(pm.GetDefaultLinkHoverFontColor(), 0xFFD3215Fu);
    EXPECT_EQ(pm.GetDefaultSelectedBkColor(), 0xFFBAE4FEu);

    // With a tree attached the size is stored but the window stays.
    pm.AttachDialog(root);
    pm.SetInitSize(300, 200);
    GetWindowRect(window.hwnd(), &rc);
    EXPECT_EQ(rc.right - rc.left, 600);
}

// The value is read as a number: "01" gives 1 and "true" gives 0. Only mode 1 switches the
// background to transparent in these rows; 2 and 7 are kept as modes but leave it off.
TEST_F(Builder, BktransIsADecimalNumber) {
    duitest::TestWindow window;
    struct Case {
        const wchar_t* attribute;
        int mode;
        bool layered;
    };
    const Case kCases[] = {
        {L" bktrans=\"1\"", 1, true},
        {L" bktrans=\"01\"", 1, true},
        {L" bktrans=\"2\"", 2, false},
        {L" bktrans=\"true\"", 0, false},
        {L"", 0, false},
        {L" bktrans=\"7\"", 7, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.attribute));
        // A new manager for each row keeps the mode of the previous row from showing through,
        // above all in the row without the attribute. The window is shared.
        CPaintManagerUI pm;
        pm.Init(window.hwnd());
        CDialogBuilder builder;
        // Just the manager's state matters here, so the control is deleted at once. The temporary
        // string lives until the end of the full expression, so its c_str() stays valid during
        // Create.
        delete builder.Create(
            (std::wstring(L"<Window") + c.attribute + L"><Control/></Window>").c_str(), NULL, NULL,
            &pm);
        EXPECT_EQ(pm.GetBackgroundTransparentMode(), c.mode);
        EXPECT_EQ(pm.IsBackgroundTransparent(), c.layered);
    }
    // Without a window, and for a root of another name, nothing is read.
    CPaintManagerUI windowless;
    CDialogBuilder builder;
    delete builder.Create(L"<Window bktrans=\"1\" size=\"5,5\"><Control/></Window>", NULL, NULL,
                          &windowless);
    EXPECT_EQ(windowless.GetBackgroundTransparentMode(), 0);
    EXPECT_EQ(windowless.GetInitSize().cx, 0);
    CPaintManagerUI other;
    other.Init(window.hwnd());
    CDialogBuilder otherBuilder;
    // This manager has a window, so the mode stays 0 because of the root's name: bktrans is read
    // from a Window element and not from DefaultConfig.
    delete otherBuilder.Create(L"<DefaultConfig bktrans=\"1\"><Control/></DefaultConfig>", NULL,
                               NULL, &other);
    EXPECT_EQ(other.GetBackgroundTransparentMode(), 0);
}

// An Include is replaced by the controls of its source file, built count times, or once if no
// count is given. They become direct children of the element that holds the Include, with no extra
// level between.
TEST_F(Builder, IncludesBuildTheirSourceCountTimesUnderTheSameParent) {
    // row.xml holds two controls and default.xml holds none, so the item counts below are
    // multiples of two.
    duitest::UseBaseArchive(fixture::BuildZip({
        {"xml/default.xml", "<DefaultConfig><Font name=\"f\" size=\"13\"/></DefaultConfig>"},
        {"xml/row.xml", "<Include><Button name=\"inc\"/><Label/></Include>"},
    }));
    struct Case {
        const wchar_t* include;
        int items;
    };
    // With count="3" the two controls of row.xml give 6 items. Zero, a negative count, an absent
    // source and a missing file each give none without failing the build. The second row also
    // shows that the lookup in the archive ignores letter case and the direction of slashes.
    const Case kCases[] = {
        {L"<Include source=\"xml/row.xml\"/>", 2},
        {L"<Include source=\"xml\\ROW.xml\" count=\"3\"/>", 6},
        {L"<Include source=\"xml/row.xml\" count=\"0\"/>", 0},
        {L"<Include source=\"xml/row.xml\" count=\"-2\"/>", 0},
        {L"<Include count=\"2\"/>", 0},
        {L"<Include/>", 0},
        {L"<Include source=\"xml/missing.xml\"/>", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.include));
        CPaintManagerUI pm;
        // Each layout first includes a file with just a font. It must add no item to the count,
        // and its spelling differs in case from the name in the archive.
        CControlUI* root = BuildAndAttach(
            pm, std::wstring(L"<Window><HorizontalLayout><Include source=\"xml/Default.xml\"/>") +
                    c.include + L"</HorizontalLayout></Window>");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(static_cast<CContainerUI*>(root->GetInterface(L"Container"))->GetCount(),
                  c.items);
        // The font is registered once per build even when the second Include produces nothing.
        EXPECT_EQ(pm.GetCustomFontCount(), 1u);
    }

    // At the top level the included controls are built but not the result.
    CPaintManagerUI pm;
    CDialogBuilder builder;
    // The included Button and Label come first in the document, yet the Control written directly
    // under Window is returned.
    CControlUI* first =
        builder.Create(L"<Window><Include source=\"xml/row.xml\"/><Control name=\"c\"/></Window>",
                       NULL, NULL, &pm);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), L"c");
    delete first;
}

// Builds from a compiled resource chosen by number and type instead of a string. The Include
// elements in such a layout are looked up as resources too.
TEST_F(Builder, ResourceLayoutsIncludeResourcesOfTheirType) {
    // Tells the library which module holds the resources; here it is the test executable.
    CPaintManagerUI::SetInstance(GetModuleHandleW(NULL));
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(101u, L"XML", NULL, &pm);
    ASSERT_NE(root, nullptr);
    // Attached so that the label can be found by name through the manager further down.
    pm.AttachDialog(root);
    EXPECT_EQ(root->GetName(), L"res_root");
    CContainerUI* container = static_cast<CContainerUI*>(root->GetInterface(L"Container"));
    ASSERT_EQ(container->GetCount(), 3);
    // The same included control stands at two positions, so siblings may share a name.
    EXPECT_EQ(container->GetItemAt(0)->GetName(), L"res_included");
    EXPECT_EQ(container->GetItemAt(1)->GetName(), L"res_included");
    EXPECT_EQ(pm.FindControl(L"res_label")->GetText(), L"从资源");

    CDialogBuilder missing;
    // A number with no resource behind it gives null, and so does an existing number asked for
    // under another type below.
    EXPECT_EQ(missing.Create(999u, L"XML", NULL, &pm), nullptr);
    CDialogBuilder wrongType;
    EXPECT_EQ(wrongType.Create(101u, L"ZIP", NULL, &pm), nullptr);
}

// The defaulattr attribute pulls in a named Default list at the point where it is written.
// Attributes after it override the list, and the list overrides those before it.
TEST_F(Builder, DefaulattrTakesEffectWhereItStands) {
    CPaintManagerUI pm;
    // The list "wide" matches no element name and works only where a control asks for it. The list
    // "Label" carries an element name and is applied to labels unasked.
    BuildAndAttach(
        pm,
        L"<Window>"
        L"<Default name=\"wide\" value=\"text=&quot;list&quot; width=&quot;77&quot;\"/>"
        L"<Default name=\"Label\" value=\"height=&quot;9&quot; text=&quot;element&quot;\"/>"
        L"<VerticalLayout>"
        L"<Button name=\"after\" defaulattr=\"wide\" text=\"own\"/>"
        L"<Button name=\"before\" text=\"own\" DefaulAttr=\"wide\"/>"
        L"<Button name=\"missing\" text=\"own\" defaulattr=\"nothing\"/>"
        L"<Label name=\"label\" text=\"own\"/>"
        L"</VerticalLayout></Window>");
    struct Case {
        const wchar_t* name;
        const wchar_t* text;
        int width;
        int height;
    };
    // "after" takes text "list" and then its own "own"; "before" takes "own" and then "list". Both
    // get width 77. The mixed-case DefaulAttr in "before" works as well, and an unknown list name
    // changes nothing.
    const Case kCases[] = {
        {L"after", L"own", 77, 0},
        {L"before", L"list", 77, 0},
        {L"missing", L"own", 0, 0},
        {L"label", L"own", 0, 9},  // the element's own list comes before its attributes
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(c.name));
        CControlUI* control = pm.FindControl(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetText(), c.text);
        EXPECT_EQ(control->GetFixedWidth(), c.width);
        EXPECT_EQ(control->GetFixedHeight(), c.height);
    }
}

// A preset is a named set of attributes kept by the manager. Because it is applied at init, after
// the control's own attributes were read, it wins over them.
TEST_F(Builder, ImageRcPresetsAreAppliedWhenTheControlInitialises) {
    CPaintManagerUI pm;
    BuildAndAttach(pm,
                   L"<Window>"
                   L"<ImageRc name=\"big\" width=\"40\" text=\"preset\" width=\"99\"/>"
                   L"<ImageRc name=\"big\" width=\"1\"/>"
                   L"<ImageRc width=\"5\"/>"
                   L"<VerticalLayout>"
                   L"<Button name=\"b\" imgrc=\"big\" text=\"own\"/>"
                   L"<Button name=\"none\" imgrc=\"nothing\" text=\"own\"/>"
                   L"</VerticalLayout></Window>");
    TImageCommRcInfo* preset = pm.GetTImageCommRc(L"big");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->mapAttr.GetBucketCount(), 83);
    // Width and text are stored; the preset's own name is not. The first value counts twice over:
    // the later width="99" in the same element and the second preset called "big" are both
    // ignored.
    EXPECT_EQ(preset->mapAttr.GetSize(), 2);
    // The map stores untyped pointers to CDuiString, so the cast has to match what was inserted.
    EXPECT_EQ(*static_cast<CDuiString*>(preset->mapAttr.Find(L"width")), L"40");
    CControlUI* b = pm.FindControl(L"b");
    EXPECT_EQ(b->GetFixedWidth(), 40);
    // The button says text="own", which the preset replaced during init.
    EXPECT_EQ(b->GetText(), L"preset");
    EXPECT_EQ(b->GetImageRcInfo(), preset);

    // A preset that does not exist yet is looked up again at the next init.
    CControlUI* none = pm.FindControl(L"none");
    EXPECT_EQ(none->GetText(), L"own");
    EXPECT_EQ(none->GetImageRcInfo(), nullptr);
    // Allocated with new because the manager keeps the pointer after a successful add; the test
    // does not delete it.
    TImageCommRcInfo* late = new TImageCommRcInfo;
    late->mapAttr.Insert(L"text", new CDuiString(L"late"));
    ASSERT_TRUE(pm.AddImageCommonRc(L"nothing", late));
    none->DoInit();
    EXPECT_EQ(none->GetText(), L"late");
    // A name that is taken is refused, and the preset added first stays in force.
    EXPECT_FALSE(pm.AddImageCommonRc(L"nothing", late));
}

// The callback given to the outer build is stored in the controls, and a ChildLayout uses it again
// when it builds its own file. Widget, which occurs just in that file, reaches the same callback.
TEST_F(Builder, ControlsKeepTheBuilderCallbackAndChildLayoutsPassItOn) {
    duitest::UseBaseArchive(fixture::BuildZip({
        {"xml/page.xml",
         "<Window><VerticalLayout name=\"page\"><Widget/><Label "
         "name=\"p\"/></VerticalLayout></Window>"},
    }));
    // Declared before the manager, so it outlives the controls that keep its address.
    duitest::RecordingCallback callback;
    CPaintManagerUI pm;
    CControlUI* root = BuildAndAttach(pm,
                                      L"<Window><TabLayout name=\"tabs\">"
                                      L"<ChildLayout name=\"child\" xmlfile=\"xml/page.xml\"/>"
                                      L"<ChildLayout name=\"empty\"/>"
                                      L"<ChildLayout name=\"broken\" xmlfile=\"xml/none.xml\"/>"
                                      L"</TabLayout></Window>",
                                      &callback);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetCallBack(), &callback);
    CControlUI* child = pm.FindControl(L"child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetCallBack(), &callback);
    EXPECT_EQ(callback.asked, std::vector<std::wstring>{L"Widget"});
    CControlUI* page = pm.FindControl(L"page");
    ASSERT_NE(page, nullptr);
    // The root of the nested file becomes a child of the ChildLayout and shares its manager, so
    // its names can be found from outside.
    EXPECT_EQ(page->GetParent(), child);
    EXPECT_EQ(page->GetManager(), &pm);
    EXPECT_EQ(pm.FindControl(L"p")->GetCallBack(), &callback);
    EXPECT_EQ(static_cast<CContainerUI*>(pm.FindControl(L"empty")->GetInterface(L"Container"))
                  ->GetCount(),
              0);
    // Neither an absent xmlfile nor one that cannot be loaded fails the outer build; the
    // ChildLayout simply stays empty.
    EXPECT_EQ(static_cast<CContainerUI*>(pm.FindControl(L"broken")->GetInterface(L"Container"))
                  ->GetCount(),
              0);
}

// Covers what Create returns at the edges. Each case has its own builder, so no markup or error of
// an earlier case is left in it.
TEST_F(Builder, ResultsAndFailures) {
    CPaintManagerUI pm;
    CDialogBuilder empty;
    EXPECT_EQ(empty.Create(L"<Window></Window>", NULL, NULL, &pm), nullptr);
    CDialogBuilder broken;
    EXPECT_EQ(broken.Create(L"<Window><Label></Window>", NULL, NULL, &pm), nullptr);
    CDialogBuilder missing;
    // Text that is not markup is taken as a file name, so this fails while loading and not while
    // parsing.
    EXPECT_EQ(missing.Create(L"xml/none.xml", NULL, NULL, &pm), nullptr);
    wchar_t message[100];
    missing.GetLastErrorMessage(message, 100);
    EXPECT_STREQ(message, L"LoadFileData failed");
    CDialogBuilder nothing;
    // The cast makes this a string pointer; a plain NULL is a number and could be taken for a
    // resource id.
    EXPECT_EQ(nothing.Create(static_cast<LPCTSTR>(NULL)), nullptr);
    CDialogBuilder unloaded;
    // This overload names no source and builds from what the builder has loaded before, which is
    // nothing here.
    EXPECT_EQ(unloaded.Create(NULL, &pm, NULL), nullptr);

    // The first control built at the top level is the result.
    CDialogBuilder two;
    CControlUI* first = two.Create(L"<Window><Label name=\"one\"/><Label name=\"two\"/></Window>");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), L"one");
    delete first;

    // A control that is no container keeps none of its child elements.
    CDialogBuilder notContainer;
    CControlUI* button =
        notContainer.Create(L"<Window><Button name=\"b\"><Label/><Label/></Button></Window>");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetName(), L"b");
    delete button;
}

// Two files refer to themselves, one through Include and one through ChildLayout. Either would
// recurse without end, so the builder limits the nesting, and returning from these calls is part
// of the check.
TEST_F(Builder, ALayoutThatIncludesItselfStops) {
    duitest::UseBaseArchive(fixture::BuildZip({
        {"xml/self.xml",
         "<Window><VerticalLayout name=\"v\"><Include "
         "source=\"xml/self.xml\"/></VerticalLayout></Window>"},
        {"xml/loop.xml", "<Window><ChildLayout name=\"c\" xmlfile=\"xml/loop.xml\"/></Window>"},
    }));
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"xml/self.xml", NULL, NULL, &pm);
    ASSERT_NE(root, nullptr);
    int depth = 0;
    // Follows the first child downwards and counts the levels. The walk ends at the innermost
    // layout, where GetItemAt(0) is null because its Include was no longer expanded.
    for (CControlUI* c = root; c != NULL; ++depth) {
        CContainerUI* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
        c = container != NULL ? container->GetItemAt(0) : NULL;
    }
    // The lower bound shows that the file really was nested in itself before the limit stopped it.
    EXPECT_GT(depth, 2);
    EXPECT_LE(depth, CDialogBuilder::kMaxNesting);
    delete root;

    CPaintManagerUI loop;
    CControlUI* top = BuildAndAttach(loop,
                                     L"<Window><VerticalLayout><ChildLayout "
                                     L"xmlfile=\"xml/loop.xml\"/></VerticalLayout></Window>");
    ASSERT_NE(top, nullptr);
    // At least one level of the nested file was built; cutting off the recursion does not discard
    // the outer ones.
    EXPECT_NE(loop.FindControl(L"c"), nullptr);
}

// Children of a TreeNode part ways by type: further TreeNodes become child nodes, while other
// controls go into the node's own horizontal row.
TEST_F(Builder, TreeNodesGoIntoTreeViewsAndTheirRows) {
    CPaintManagerUI pm;
    CControlUI* root =
        BuildAndAttach(pm,
                       L"<Window><Default name=\"TreeNode\" value=\"height=&quot;22&quot;\"/>"
                       L"<TreeView name=\"tree\">"
                       L"<TreeNode name=\"top\"><Label name=\"cell\"/>"
                       L"<TreeNode name=\"leaf\"/></TreeNode>"
                       L"</TreeView></Window>");
    ASSERT_NE(root, nullptr);
    CTreeNodeUI* top = static_cast<CTreeNodeUI*>(pm.FindControl(L"top")->GetInterface(L"TreeNode"));
    ASSERT_NE(top, nullptr);
    // Default lists work for tree nodes as for other elements.
    EXPECT_EQ(top->GetFixedHeight(), 22);
    EXPECT_EQ(top->GetCountChild(), 1);
    EXPECT_EQ(top->GetChildNode(0)->GetName(), L"leaf");
    EXPECT_EQ(top->GetTreeNodeHoriznotal()->GetCount(), 1);
    EXPECT_EQ(top->GetTreeNodeHoriznotal()->GetItemAt(0)->GetName(), L"cell");

    // A tree node whose parent is neither a node nor a tree view ends the level.
    CDialogBuilder builder;
    // The Label before the misplaced TreeNode stays, but the one after it is not built, so the
    // layout ends up with a single child.
    CControlUI* layout = builder.Create(
        L"<Window><VerticalLayout><Label name=\"a\"/><TreeNode/><Label "
        L"name=\"b\"/></VerticalLayout></Window>");
    ASSERT_NE(layout, nullptr);
    CContainerUI* container = static_cast<CContainerUI*>(layout->GetInterface(L"Container"));
    ASSERT_EQ(container->GetCount(), 1);
    EXPECT_EQ(container->GetItemAt(0)->GetName(), L"a");
    delete layout;
}

}  // namespace
