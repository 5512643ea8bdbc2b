/*
 * Checks how controls take their attributes, place their children, report repaints and talk to the
 * paint manager. Controls are created on the stack, built without a manager and deleted by the
 * test, or attached to a local manager where names, focus, notifications or repaints are involved.
 * Positions exist only after SetPos on the root has passed rectangles down the tree, so geometry
 * and hit tests call it first. Rectangles are compared as text and notifications as "type:name"
 * strings in the order they arrive.
 */
#include <gtest/gtest.h>

#include <string>

#include "duilib_test_util.h"

using namespace DuiLib;
using duitest::BuildAndAttach;

namespace {

// Gives a typed container pointer through the interface lookup. The callers in this file use the
// result without a null check, so pass just controls that are containers.
CContainerUI* AsContainer(CControlUI* control) {
    return static_cast<CContainerUI*>(control->GetInterface(L"Container"));
}

// Writes a rectangle as "left,top,right,bottom", the same order as the padding, inset and pos
// attributes. A failed comparison then prints all four edges at once.
std::wstring RectText(const RECT& rc) {
    return std::to_wstring(rc.left) + L"," + std::to_wstring(rc.top) + L"," +
           std::to_wstring(rc.right) + L"," + std::to_wstring(rc.bottom);
}

// One attribute list sets the properties common to controls, then single SetAttribute calls cover
// values with more than one form. No manager is needed to read them.
TEST(Control, SharedAttributes) {
    CControlUI c;
    // A value may stand in double or single quotes, as tooltip shows. Single quotes inside a
    // double-quoted value belong to the value, so bkimage comes back with them.
    c.ApplyAttributeList(
        L"name=\"n\" text=\"t\" tooltip='tip' userdata=\"u\" width=\"30\" height=\"20\" "
        L"minwidth=\"5\""
        L" minheight=\"6\" maxwidth=\"300\" maxheight=\"200\" padding=\"1,2,3,4\" "
        L"bkcolor=\"#FF112233\""
        L" bkcolor2=\"FF445566\" bordercolor=\"#80FFFFFF\" bordersize=\"2\" "
        L"bkimage=\"file='png/a.png'\""
        L" disabledimage=\"png/d.png\" enabled=\"false\" mouse=\"false\" keyboard=\"false\""
        L" visible=\"false\" shortcut=\"Q\" menu=\"true\" changemousecursor=\"false\" "
        L"imgrc=\"preset\"");
    EXPECT_EQ(c.GetName(), L"n");
    EXPECT_EQ(c.GetText(), L"t");
    EXPECT_EQ(c.GetToolTip(), L"tip");
    EXPECT_EQ(c.GetUserData(), L"u");
    EXPECT_EQ(c.GetFixedWidth(), 30);
    EXPECT_EQ(c.GetFixedHeight(), 20);
    EXPECT_EQ(c.GetMinWidth(), 5);
    EXPECT_EQ(c.GetMinHeight(), 6);
    EXPECT_EQ(c.GetMaxWidth(), 300);
    EXPECT_EQ(c.GetMaxHeight(), 200);
    EXPECT_EQ(RectText(c.GetPadding()), L"1,2,3,4");
    EXPECT_EQ(c.GetBkColor(), 0xFF112233u);
    // This colour has no # in the list and reads the same as those that do.
    EXPECT_EQ(c.GetBkColor2(), 0xFF445566u);
    EXPECT_EQ(c.GetBorderColor(), 0x80FFFFFFu);
    EXPECT_EQ(c.GetBorderSize(), 2);
    EXPECT_STREQ(c.GetBkImage(), L"file='png/a.png'");
    EXPECT_STREQ(c.GetDisEnabelImage(), L"png/d.png");
    EXPECT_FALSE(c.IsEnabled());
    EXPECT_FALSE(c.IsMouseEnabled());
    EXPECT_FALSE(c.IsKeyboardEnabled());
    EXPECT_FALSE(c.IsVisible());
    EXPECT_EQ(c.GetShortcut(), L'Q');
    EXPECT_TRUE(c.IsContextMenuUsed());
    EXPECT_FALSE(c.IsChangeMouseCursor());
    EXPECT_STREQ(c.GetImageRc(), L"preset");

    // One number sets a uniform border, as in the list above; four numbers set each side
    // separately.
    c.SetAttribute(L"bordersize", L"1,2,3,4");
    EXPECT_EQ(RectText(c.GetBorderRect()), L"1,2,3,4");
    // The value holds edges, not a size: width is 110 - 10 = 100 and height is 70 - 20 = 50, and
    // both become the fixed size.
    c.SetAttribute(L"pos", L"10,20,110,70");
    EXPECT_EQ(c.GetFixedXY().cx, 10);
    EXPECT_EQ(c.GetFixedXY().cy, 20);
    EXPECT_EQ(c.GetFixedWidth(), 100);
    EXPECT_EQ(c.GetFixedHeight(), 50);
    c.SetAttribute(L"visible", L"true");
    c.SetAttribute(L"float", L"true");
    EXPECT_TRUE(c.IsVisible());
    EXPECT_TRUE(c.IsFloat());
    c.SetAttribute(L"width", L"12px");  // the leading number
    EXPECT_EQ(c.GetFixedWidth(), 12);
    c.SetAttribute(L"Width", L"99");  // names are exact
    EXPECT_EQ(c.GetFixedWidth(), 12);
}

// Goes through setters and attributes on fresh objects, so the first expectations on an object
// show its defaults.
TEST(Control, Additions) {
    CControlUI c;
    EXPECT_TRUE(c.IsChangeMouseCursor());
    EXPECT_EQ(c.GetNodeTag(), 0u);
    c.SetNodeTag(7);
    EXPECT_EQ(c.GetNodeTag(), 7u);
    EXPECT_FALSE(c.IsCallBack());
    c.SetCallBack(true);
    EXPECT_TRUE(c.IsCallBack());
    // The integer overloads of SetText and SetUserData store the decimal text of the number.
    c.SetText(-42);
    EXPECT_EQ(c.GetText(), L"-42");
    c.SetUserData(2048);
    EXPECT_EQ(c.GetUserData(), L"2048");
    // This overload takes left, top, width and height, unlike the one taking a RECT: right is 10 +
    // 100 and bottom is 20 + 50.
    c.SetPos(10, 20, 100, 50);
    EXPECT_EQ(RectText(c.GetPos()), L"10,20,110,70");
    c.SetDisEnabelImage(L"x");
    // NULL clears the stored string and reads back as an empty one.
    c.SetDisEnabelImage(NULL);
    EXPECT_STREQ(c.GetDisEnabelImage(), L"");

    c.SetMinHeight(10);
    // Sets the fixed height and the minimum height together, replacing the minimum of 10. A
    // negative value, as in the second call, leaves both as they were.
    c.SetFixedHeightEx(30);
    EXPECT_EQ(c.GetFixedHeight(), 30);
    EXPECT_EQ(c.GetMinHeight(), 30);
    c.SetFixedHeightEx(-1);
    EXPECT_EQ(c.GetFixedHeight(), 30);
    EXPECT_EQ(c.GetMinHeight(), 30);

    CContainerUI container;
    container.SetAttribute(L"ychildpadding", L"6");
    container.SetAttribute(L"childpadding", L"4");
    container.SetAttribute(L"inset", L"1,2,3,4");
    EXPECT_EQ(container.GetYChildPadding(), 6);
    EXPECT_EQ(container.GetChildPadding(), 4);
    EXPECT_EQ(RectText(container.GetInset()), L"1,2,3,4");

    CButtonUI button;
    // A button keeps disabledimage in its own property. On a plain control the same attribute
    // fills the one read by GetDisEnabelImage, which stays empty here.
    button.SetAttribute(L"disabledimage", L"button.png");
    EXPECT_STREQ(button.GetDisabledImage(), L"button.png");
    EXPECT_STREQ(button.GetDisEnabelImage(), L"");
    button.SetAttribute(L"textstate", L"state");
    button.SetAttribute(L"textpaddingstate", L"1,2,3");
    EXPECT_EQ(button.GetTextState(), L"state");
    // Three numbers were given, so the missing fourth reads as 0.
    EXPECT_EQ(RectText(button.GetTextPaddingState()), L"1,2,3,0");

    COptionUI option;
    // -1 stands for no selected font being set.
    EXPECT_EQ(option.GetSelectedFont(), -1);
    option.SetAttribute(L"selectedfont", L"3");
    option.SetAttribute(L"selecteddisabledimage", L"sd.png");
    option.SetAttribute(L"disabledimage", L"od.png");
    EXPECT_EQ(option.GetSelectedFont(), 3);
    EXPECT_STREQ(option.GetSelectedDisabledImage(), L"sd.png");
    EXPECT_STREQ(option.GetDisabledImage(), L"od.png");
}

// A repaint request is cut to the rectangle of each parent on its way up, and the manager records
// what is left. If nothing is left or the control is hidden, the manager is not told.
TEST(Control, RepaintsWalkUpTheTreeAndStopAtHiddenOrOutsideControls) {
    CPaintManagerUI pm;
    CControlUI* root =
        BuildAndAttach(pm,
                       L"<Window><VerticalLayout name=\"outer\">"
                       L"<HorizontalLayout name=\"inner\" height=\"50\">"
                       L"<Button name=\"b\" width=\"40\" height=\"50\"/></HorizontalLayout>"
                       L"</VerticalLayout></Window>");
    ASSERT_NE(root, nullptr);
    // Gives the outer layout 100 by 100; the inner one becomes 100 by 50 and the button 40 by 50.
    // Without this the rectangles would have no area to test against.
    root->SetPos(RECT{0, 0, 100, 100});
    CButtonUI* b = static_cast<CButtonUI*>(pm.FindControl(L"b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RectText(b->GetPos()), L"0,0,40,50");

    // Recorded by hand before a request, so that 1,1,2,2 afterwards means no request arrived. The
    // last rectangle replaces the one before it instead of being joined with it.
    RECT sentinel = {1, 1, 2, 2};
    struct Case {
        const char* name;
        RECT rc;
        const wchar_t* recorded;
    };
    // The second rectangle is cut at right 100 and bottom 50, the edges of the inner layout, and
    // not at the button's own right edge of 40. The third starts at 60, below the inner layout's
    // bottom of 50, so nothing remains.
    const Case kCases[] = {
        {"inside", {5, 5, 20, 20}, L"5,5,20,20"},
        {"cut by the parents", {30, 40, 200, 300}, L"30,40,100,50"},
        {"outside the parent", {0, 60, 40, 90}, L"1,1,2,2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        pm.Invalidate(sentinel);
        b->InvalidateRect(c.rc);
        EXPECT_EQ(RectText(pm.GetLastInvalidateRect()), c.recorded);
    }
    pm.Invalidate(sentinel);
    b->SetVisible(false);
    // Set again because hiding the button may itself record a repaint, which would hide the result
    // of the next call.
    pm.Invalidate(sentinel);
    b->InvalidateRect(RECT{5, 5, 20, 20});
    EXPECT_EQ(RectText(pm.GetLastInvalidateRect()), L"1,1,2,2");

    // An unchanged state text repaints nothing; a new one does.
    b->SetVisible(true);
    b->SetTextState(L"s");
    pm.Invalidate(sentinel);
    b->SetTextState(L"s");
    EXPECT_EQ(RectText(pm.GetLastInvalidateRect()), L"1,1,2,2");
    // NULL counts as an empty text. Going from "s" to empty repaints the whole button, and setting
    // "" after that is no change.
    b->SetTextState(NULL);
    EXPECT_EQ(RectText(pm.GetLastInvalidateRect()), L"0,0,40,50");
    pm.Invalidate(sentinel);
    b->SetTextState(L"");
    EXPECT_EQ(RectText(pm.GetLastInvalidateRect()), L"1,1,2,2");
}

// Sends the cursor event straight to controls without a manager or window and reads back the
// cursor of the thread.
TEST(Control, ButtonsShowTheHandCursorUnlessSwitchedOff) {
    // These are shared system cursors, so their handles can be compared directly and need not be
    // destroyed.
    const HCURSOR hand = LoadCursor(NULL, IDC_HAND);
    const HCURSOR arrow = LoadCursor(NULL, IDC_ARROW);
    const HCURSOR wait = LoadCursor(NULL, IDC_WAIT);
    struct Case {
        const wchar_t* element;
        const wchar_t* attribute;
        HCURSOR cursor;
    };
    // Rows that expect the wait cursor mean that the control left the cursor alone. "False" with a
    // capital switches the hand off just like "false", and a label sets the arrow.
    const Case kCases[] = {
        {L"Button", L"", hand},   {L"Button", L" changemousecursor=\"false\"", wait},
        {L"CheckBox", L"", hand}, {L"Option", L" changemousecursor=\"False\"", wait},
        {L"Label", L"", arrow},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(duitest::Utf8(std::wstring(c.element) + c.attribute));
        CDialogBuilder builder;
        CControlUI* control = builder.Create(
            (std::wstring(L"<Window><") + c.element + c.attribute + L"/></Window>").c_str());
        ASSERT_NE(control, nullptr);
        // Puts a known cursor in place for each row; otherwise a hand from the row before could
        // pass for one set now.
        SetCursor(wait);
        TEventUI event = {};
        event.Type = UIEVENT_SETCURSOR;
        control->Event(event);
        EXPECT_EQ(GetCursor(), c.cursor);
        delete control;
    }
}

// One layout with the expected rectangles of up to four children. Entries not given are null, and
// the first null ends the comparison.
struct LayoutCase {
    const char* name;
    const wchar_t* layout;
    const wchar_t* expected[4];
};

// Each layout gets the rectangle 0,0,200,100. Fixed sizes, paddings and gaps are taken off first,
// and items without a size share what remains.
TEST(Layout, LinesOfFixedAndStretchingItems) {
    // Two stretching items beside a height of 1 share 99: the first gets 49 and the last the
    // remaining 50. With inset 5,6,7,8 and padding 1,2,3,4 the first item starts at 6,8 and ends
    // at 193 - 3 = 190; the next begins at 18 + 4 + 4 = 26. With limits, 100 - 10 - 70 - 5 leaves
    // 15 for the free item. A floating item at -10,-10 is measured from the right and bottom
    // edges.
    const LayoutCase kCases[] = {
        {"vertical: fixed and stretching",
         L"<VerticalLayout><Control height=\"30\"/><Control/><Control "
         L"height=\"20\"/></VerticalLayout>",
         {L"0,0,200,30", L"0,30,200,80", L"0,80,200,100"}},
        {"vertical: two stretching share, the last takes the rest",
         L"<VerticalLayout><Control/><Control/><Control height=\"1\"/></VerticalLayout>",
         {L"0,0,200,49", L"0,49,200,99", L"0,99,200,100"}},
        {"vertical: padding, child padding and inset",
         L"<VerticalLayout inset=\"5,6,7,8\" childpadding=\"4\"><Control height=\"10\" "
         L"padding=\"1,2,3,4\"/>"
         L"<Control width=\"50\"/></VerticalLayout>",
         {L"6,8,190,18", L"5,26,55,92"}},
        {"vertical: minimum and maximum",
         L"<VerticalLayout><Control maxheight=\"10\"/><Control/><Control minheight=\"70\"/>"
         L"<Control height=\"500\" maxheight=\"5\" maxwidth=\"20\"/></VerticalLayout>",
         {L"0,0,200,10", L"0,10,200,25", L"0,25,200,95", L"0,95,20,100"}},
        {"vertical: hidden and floating items take no room",
         L"<VerticalLayout><Control height=\"10\" visible=\"false\"/><Control float=\"true\" "
         L"pos=\"5,6,25,16\"/>"
         L"<Control/><Control float=\"true\" pos=\"-10,-10,0,0\"/></VerticalLayout>",
         {L"0,0,0,0", L"5,6,25,16", L"0,0,200,100", L"190,90,200,100"}},
        {"horizontal: fixed and stretching",
         L"<HorizontalLayout childpadding=\"10\"><Control width=\"30\"/><Control/><Control "
         L"width=\"40\" height=\"20\"/>"
         L"</HorizontalLayout>",
         {L"0,0,30,100", L"40,0,150,100", L"160,0,200,20"}},
        {"horizontal: too little room",
         L"<HorizontalLayout><Control width=\"150\"/><Control "
         L"width=\"150\"/><Control/></HorizontalLayout>",
         {L"0,0,150,100", L"150,0,300,100", L"300,0,300,100"}},
        {"container: every item gets the inset rectangle",
         L"<Container inset=\"10,10,10,10\"><Control/><Control width=\"5\"/></Container>",
         {L"10,10,190,90", L"10,10,190,90"}},
        {"tile: two columns",
         L"<TileLayout columns=\"2\"><Control height=\"10\"/><Control "
         L"height=\"20\"/><Control/></TileLayout>",
         {L"0,0,100,20", L"100,0,200,20", L"0,20,100,20"}},
    };
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CDialogBuilder builder;
        // Horizontal rows work the same way: 200 - 30 - 40 - 20 leaves 110 for the middle item.
        // When the fixed widths exceed the room they are not shrunk, so the second item ends at
        // 300 and the stretching one gets no width. A plain container ignores the width of its
        // items.
        CControlUI* root =
            builder.Create((std::wstring(L"<Window>") + c.layout + L"</Window>").c_str());
        ASSERT_NE(root, nullptr);
        // Placing the root is what arranges the children. In the tile case it gives two columns of
        // 100 and a first row as high as its tallest item, 20.
        root->SetPos(RECT{0, 0, 200, 100});
        CContainerUI* container = AsContainer(root);
        for (int i = 0; i < 4 && c.expected[i] != nullptr; ++i) {
            // Adds the index of the child to the message, since one row compares several
            // rectangles.
            SCOPED_TRACE(i);
            ASSERT_NE(container->GetItemAt(i), nullptr);
            EXPECT_EQ(RectText(container->GetItemAt(i)->GetPos()), c.expected[i]);
        }
        delete root;
    }
}

// Only the selected page is visible. Changing the page sends one tabselect notification, and the
// first page is selected after the build without being asked for.
TEST(Layout, TabLayoutShowsOnePage) {
    CPaintManagerUI pm;
    duitest::RecordingNotifier notifier;
    pm.AddNotifier(&notifier);
    CControlUI* root =
        BuildAndAttach(pm,
                       L"<Window><TabLayout name=\"tab\">"
                       L"<Control name=\"p0\"/><Control name=\"p1\"/><Control name=\"p2\"/>"
                       L"</TabLayout></Window>");
    CTabLayoutUI* tab = static_cast<CTabLayoutUI*>(root->GetInterface(L"TabLayout"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_TRUE(pm.FindControl(L"p0")->IsVisible());
    EXPECT_FALSE(pm.FindControl(L"p1")->IsVisible());
    EXPECT_TRUE(tab->SelectItem(2));
    EXPECT_EQ(tab->GetCurSel(), 2);
    EXPECT_FALSE(pm.FindControl(L"p0")->IsVisible());
    EXPECT_TRUE(pm.FindControl(L"p2")->IsVisible());
    EXPECT_EQ(notifier.seen, std::vector<std::wstring>{L"tabselect:tab"});
    // Selecting the current page succeeds without a new notification; an index out of range is
    // refused. The count below stays at 1.
    EXPECT_TRUE(tab->SelectItem(2));
    EXPECT_FALSE(tab->SelectItem(3));
    EXPECT_FALSE(tab->SelectItem(-1));
    EXPECT_EQ(notifier.seen.size(), 1u);
    // The visible page gets the whole rectangle of the tab layout.
    tab->SetPos(RECT{0, 0, 50, 50});
    EXPECT_EQ(RectText(pm.FindControl(L"p2")->GetPos()), L"0,0,50,50");

    // Removing the selected page moves the selection to page 0 and shows it; the removed page also
    // drops out of the name lookup.
    EXPECT_TRUE(tab->RemoveAt(2));
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_TRUE(pm.FindControl(L"p0")->IsVisible());
    EXPECT_EQ(pm.FindControl(L"p2"), nullptr);

    CDialogBuilder builder;
    // The attribute is read before the pages exist, yet page 1 is current once the build is
    // finished.
    CControlUI* selected = builder.Create(
        L"<Window><TabLayout selectedid=\"1\"><Control/><Control/></TabLayout></Window>");
    EXPECT_EQ(static_cast<CTabLayoutUI*>(selected->GetInterface(L"TabLayout"))->GetCurSel(), 1);
    delete selected;
}

// Several controls may share a name, and the map holds one control per name. A later registration
// replaces the earlier one, so the result depends on the order in which the tree is registered.
TEST(PaintManager, TheNameMapKeepsTheControlRegisteredLast) {
    // This test has no fixture, so it declares the guard itself, before the archive is replaced.
    duitest::SkinStoreGuard guard;
    // The installer's main layout in small: pages of a tab layout, each a
    // child layout with its own copies of the panel's names, then the panel.
    duitest::UseBaseArchive(fixture::BuildZip({
        {"xml/page0.xml",
         "<Window><VerticalLayout name=\"page0\"><RichEdit name=\"path_edit\" userdata=\"page0\"/>"
         "<Button name=\"min_btn\" userdata=\"page0\"/></VerticalLayout></Window>"},
        {"xml/page1.xml",
         "<Window><VerticalLayout><RichEdit name=\"path_edit\" userdata=\"page1\"/>"
         "<Button name=\"min_btn\" userdata=\"page1\"/></VerticalLayout></Window>"},
    }));
    CPaintManagerUI pm;
    CControlUI* root = BuildAndAttach(
        pm,
        L"<Window><VerticalLayout name=\"same\" userdata=\"outer\">"
        L"<TabLayout name=\"main_tab\">"
        L"<ChildLayout xmlfile=\"xml/page0.xml\"/><ChildLayout xmlfile=\"xml/page1.xml\"/>"
        L"</TabLayout>"
        L"<VerticalLayout name=\"morewin_lay\"><RichEdit name=\"path_edit\" userdata=\"panel\"/>"
        L"<Control name=\"same\" userdata=\"inner\"/></VerticalLayout>"
        L"</VerticalLayout></Window>");
    ASSERT_NE(root, nullptr);
    // The name occurs in page 0, page 1 and the panel, in that order, so the panel's copy is
    // found. min_btn is missing from the panel and resolves to page 1.
    EXPECT_EQ(pm.FindControl(L"path_edit")->GetUserData(), L"panel");
    EXPECT_EQ(pm.FindControl(L"min_btn")->GetUserData(), L"page1");
    // A container registers after its children.
    EXPECT_EQ(pm.FindControl(L"same")->GetUserData(), L"outer");
    EXPECT_EQ(pm.FindControl(L"nobody"), nullptr);
    // Searches below the given control instead of using the map, and so reaches a copy that the
    // map no longer holds.
    EXPECT_EQ(pm.FindSubControlByName(pm.FindControl(L"page0"), L"path_edit")->GetUserData(),
              L"page0");
    // The index counts matches from 0 in tree order: page 0, page 1, panel. Index 3 is past the
    // last one.
    EXPECT_EQ(pm.FindSubControlByClass(root, L"RichEditUI", 2)->GetUserData(), L"panel");
    EXPECT_EQ(pm.FindSubControlByClass(root, L"RichEditUI", 3), nullptr);

    // A removed control leaves the map.
    CContainerUI* panel = AsContainer(pm.FindControl(L"morewin_lay"));
    // Item 0 is the panel's path_edit. Its removal empties the name entirely: the copies in the
    // two pages still exist, but the map does not fall back to them.
    panel->RemoveAt(0);
    EXPECT_EQ(pm.FindControl(L"path_edit"), nullptr);

    // Hit testing finds the top-most visible control under the point.
    root->SetPos(RECT{0, 0, 100, 100});
    // Page 1 covers the same area but is hidden by the tab layout, so the hit lands in page 0.
    CControlUI* hit = pm.FindControl(POINT{1, 1});
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->GetUserData(), L"page0");
}

// Follows one notification from the sending control through its own delegates to the notifiers,
// first directly and then through the queue.
TEST(PaintManager, NotificationsReachTheSenderThenEveryNotifier) {
    CPaintManagerUI pm;
    CControlUI* root = BuildAndAttach(pm, L"<Window><Button name=\"b\"/></Window>");
    duitest::RecordingNotifier first;
    duitest::RecordingNotifier second;
    EXPECT_TRUE(pm.AddNotifier(&first));
    // Adding the same notifier twice is refused, so it does not hear a notification twice.
    EXPECT_FALSE(pm.AddNotifier(&first));
    EXPECT_TRUE(pm.AddNotifier(&second));

    // Receives events through the control's own OnNotify, independently of the notifiers. The
    // event arrives as an untyped pointer to a TNotifyUI.
    struct Seen {
        bool OnNotify(void* param) {
            order.push_back(static_cast<TNotifyUI*>(param)->sType.GetData());
            return false;
        }
        std::vector<std::wstring> order;
    } delegateTarget;
    root->OnNotify += MakeDelegate(&delegateTarget, &Seen::OnNotify);

    pm.SendNotify(root, L"click", 3, 4);
    EXPECT_EQ(delegateTarget.order, std::vector<std::wstring>{L"click"});
    EXPECT_EQ(first.seen, std::vector<std::wstring>{L"click:b"});
    EXPECT_EQ(second.seen, std::vector<std::wstring>{L"click:b"});

    // The last argument queues the notification. Neither the delegate nor the notifiers see it
    // until FlushAsyncNotify runs.
    pm.SendNotify(root, L"later", 0, 0, true);
    EXPECT_EQ(first.seen.size(), 1u);
    pm.FlushAsyncNotify();
    EXPECT_EQ(first.seen.back(), L"later:b");
    EXPECT_EQ(delegateTarget.order.back(), L"later");

    EXPECT_TRUE(pm.RemoveNotifier(&first));
    EXPECT_FALSE(pm.RemoveNotifier(&first));
    // Activate sends a click. The removed notifier stays at its two entries while the second one
    // still gets it.
    static_cast<CButtonUI*>(root)->Activate();
    EXPECT_EQ(first.seen.size(), 2u);
    EXPECT_EQ(second.seen.back(), L"click:b");

    // A queued notification of a control that goes away is dropped.
    CControlUI* doomed = new CControlUI;
    // Ties the control to the manager without putting it in the tree. Its destructor can then tell
    // the manager to drop what is queued for it.
    doomed->SetManager(&pm, NULL, false, NULL);
    pm.SendNotify(doomed, L"gone", 0, 0, true);
    delete doomed;
    pm.FlushAsyncNotify();
    // The last entry is still the click, so flushing after the delete neither delivered "gone" nor
    // touched the destroyed control.
    EXPECT_EQ(second.seen.back(), L"click:b");
}

// A focus change first takes the focus from the old control and then gives it to the new one, with
// a notification for each step that takes place.
TEST(PaintManager, FocusMovesWithEventsAndNotifications) {
    CPaintManagerUI pm;
    BuildAndAttach(
        pm,
        L"<Window><VerticalLayout><Button name=\"a\"/><Button name=\"b\" enabled=\"false\"/>"
        L"<Label name=\"c\"/></VerticalLayout></Window>");
    duitest::RecordingNotifier notifier;
    pm.AddNotifier(&notifier);
    CControlUI* a = pm.FindControl(L"a");
    a->SetFocus();
    EXPECT_EQ(pm.GetFocus(), a);
    EXPECT_TRUE(a->IsFocused());
    pm.FindControl(L"b")->SetFocus();  // disabled: focus leaves a and goes nowhere
    EXPECT_EQ(pm.GetFocus(), nullptr);
    EXPECT_FALSE(a->IsFocused());
    pm.FindControl(L"c")->SetFocus();
    EXPECT_TRUE(pm.FindControl(L"c")->IsFocused());
    // There is no setfocus:b because b is disabled, and no second killfocus because nothing had
    // the focus when c received it.
    const std::vector<std::wstring> expected = {L"setfocus:a", L"killfocus:a", L"setfocus:c"};
    EXPECT_EQ(notifier.seen, expected);
}

// Options with the same group name exclude each other, while a check box without a group toggles
// on its own. The record at the end fixes the order of clicks and selection changes.
TEST(Option, SelectionGroupsAndNotifications) {
    CPaintManagerUI pm;
    duitest::RecordingNotifier notifier;
    BuildAndAttach(
        pm,
        L"<Window><HorizontalLayout>"
        L"<Option name=\"o1\" group=\"g\" selected=\"true\"/><Option name=\"o2\" group=\"g\"/>"
        L"<CheckBox name=\"agree\"/></HorizontalLayout></Window>");
    // Added after the build, so the initial selection of o1 is not in the record.
    pm.AddNotifier(&notifier);
    COptionUI* o1 = static_cast<COptionUI*>(pm.FindControl(L"o1"));
    COptionUI* o2 = static_cast<COptionUI*>(pm.FindControl(L"o2"));
    CCheckBoxUI* agree =
        static_cast<CCheckBoxUI*>(pm.FindControl(L"agree")->GetInterface(L"CheckBox"));
    ASSERT_NE(agree, nullptr);
    EXPECT_TRUE(o1->IsSelected());
    // Just the two options are members; the check box names no group.
    EXPECT_EQ(pm.GetOptionGroup(L"g")->GetSize(), 2);

    // Records the click first, then o1 losing the selection, then o2 gaining it. The second
    // Activate adds a click and nothing else.
    o2->Activate();
    EXPECT_TRUE(o2->IsSelected());
    EXPECT_FALSE(o1->IsSelected());
    EXPECT_NE(o2->GetButtonState() & UISTATE_SELECTED, 0u);
    o2->Activate();  // in a group a click keeps the selection
    EXPECT_TRUE(o2->IsSelected());

    // Records a change but no click. Setting the same value again records nothing, and Activate
    // then records both a click and a change.
    agree->SetCheck(true);
    EXPECT_TRUE(agree->GetCheck());
    agree->SetCheck(true);
    agree->Activate();
    EXPECT_FALSE(agree->GetCheck());
    // The second argument is false, which selects the box without a notification; the record ends
    // with the change made by Activate.
    agree->Selected(true, false);
    const std::vector<std::wstring> expected = {
        L"click:o2",           L"selectchanged:o1",    L"selectchanged:o2",
        L"click:o2",           L"selectchanged:agree", L"click:agree",
        L"selectchanged:agree"};
    EXPECT_EQ(notifier.seen, expected);
}

// Builds three controls without a manager or window and reads back their settings, so the edit
// styles are checked as stored values and not on a native edit window.
TEST(Controls, ProgressRichEditAndEditSettings) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        L"<Window><VerticalLayout>"
        L"<Progress name=\"p\" min=\"10\" max=\"200\" value=\"42\" hor=\"false\" "
        L"foreimage=\"png/bar.png\"/>"
        L"<RichEdit name=\"r\" text=\"C:\\Program Files\" textcolor=\"#FFFFFFFF\" font=\"2\" "
        L"readonly=\"true\""
        L" multiline=\"false\" autohscroll=\"true\" maxchar=\"260\" wantreturn=\"false\"/>"
        L"<Edit name=\"e\" maxchar=\"10\" password=\"true\" readonly=\"true\"/>"
        L"</VerticalLayout></Window>");
    ASSERT_NE(root, nullptr);
    CContainerUI* container = AsContainer(root);
    // The casts rely on the order of the elements in the markup: Progress, RichEdit, Edit.
    CProgressUI* p = static_cast<CProgressUI*>(container->GetItemAt(0));
    EXPECT_EQ(p->GetMinValue(), 10);
    EXPECT_EQ(p->GetMaxValue(), 200);
    EXPECT_EQ(p->GetValue(), 42);
    EXPECT_FALSE(p->IsHorizontal());
    EXPECT_STREQ(p->GetForeImage(), L"png/bar.png");
    // The maximum is 200, but the value is stored as given and not cut to the range.
    p->SetValue(300);
    EXPECT_EQ(p->GetValue(), 300);

    CRichEditUI* r = static_cast<CRichEditUI*>(container->GetItemAt(1));
    // The C++ literal holds one backslash, and the XML reader passes it through unchanged.
    EXPECT_EQ(r->GetText(), L"C:\\Program Files");
    EXPECT_EQ(r->GetTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(r->GetFont(), 2);
    EXPECT_TRUE(r->IsReadOnly());
    // The mask picks out three style bits. multiline="false" must have cleared ES_MULTILINE while
    // the other two are set.
    EXPECT_EQ(r->GetWinStyle() & (ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY),
              ES_AUTOHSCROLL | ES_READONLY);
    EXPECT_EQ(r->GetLimitText(), 260);
    EXPECT_FALSE(r->IsWantReturn());
    // NULL empties the text, which gives a length of 0.
    r->SetText(NULL);
    EXPECT_EQ(r->GetTextLength(), 0);

    CEditUI* e = static_cast<CEditUI*>(container->GetItemAt(2));
    EXPECT_EQ(e->GetMaxChar(), 10u);
    EXPECT_TRUE(e->IsPasswordMode());
    EXPECT_TRUE(e->IsReadOnly());
    // Also destroys the three children, so p, r and e must not be used after this.
    delete root;
}

}  // namespace
