/*
 * Places the children of the layout containers: in a line along one axis, as pages of which one is
 * shown, as a page built from a layout of its own, or in a grid. Each SetPos first lets CControlUI
 * take the rectangle and then places the children inside it. The tab container hides and shows its
 * pages and carries one selected index through adding, removing and selecting. The attribute
 * handlers take the names they know and leave the rest to CContainerUI.
 */
#include "duilib/UILayout.h"

#include <cwchar>

#include "duilib/UIDlgBuilder.h"

namespace DuiLib {

LPCTSTR CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayoutUI";
}

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (attr::Is(pstrName, L"VerticalLayout")) return static_cast<CVerticalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// ArrangeLine gets only the axis and no rectangle, so CControlUI has to take the new position
// before it runs.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    ArrangeLine(true);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayoutUI";
}

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (attr::Is(pstrName, L"HorizontalLayout")) return static_cast<CHorizontalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    ArrangeLine(false);
}

// ---------------------------------------------------------------------------
// CTabLayoutUI

CTabLayoutUI::CTabLayoutUI() : m_iCurSel(-1) {}

LPCTSTR CTabLayoutUI::GetClass() const {
    return L"TabLayoutUI";
}

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (attr::Is(pstrName, L"TabLayout")) return static_cast<CTabLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// The first visible page becomes the selection. A page that comes later, or is hidden already,
// ends up hidden until SelectItem shows it.
bool CTabLayoutUI::Add(CControlUI* pControl) {
    if (!CContainerUI::Add(pControl)) return false;
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else {
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else {
        // A page put at or before the selected one pushes that one up a place: with page 2
        // selected, an insert at 1 makes the selection 3, still the same page.
        if (m_iCurSel != -1 && iIndex <= m_iCurSel) ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    const int iIndex = GetItemIndex(pControl);
    if (iIndex < 0) return false;
    return RemoveAt(iIndex, bDoNotDestroy);
}

bool CTabLayoutUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    // The base has already taken the page out, so the count and index 0 below refer to the pages
    // that remain. The new first page takes over without a "tabselect" notification.
    if (m_iCurSel == iIndex) {
        if (GetCount() > 0) {
            m_iCurSel = 0;
            GetItemAt(0)->SetVisible(true);
        } else {
            m_iCurSel = -1;
        }
        NeedParentUpdate();
    } else if (m_iCurSel > iIndex) {
        // With page 3 selected, removing page 1 moves the selected page to index 2.
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
    NeedParentUpdate();
}

int CTabLayoutUI::GetCurSel() const {
    return m_iCurSel;
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) {
    if (iIndex < 0 || iIndex >= m_items.GetSize()) return false;
    // Selecting the current page again succeeds but notifies nobody.
    if (iIndex == m_iCurSel) return true;
    const int iOldSel = m_iCurSel;
    // The index changes before the notification, so a handler that asks GetCurSel reads the new
    // page; the old index travels as the second parameter.
    m_iCurSel = iIndex;
    for (int i = 0; i < m_items.GetSize(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
    NeedParentUpdate();
    if (m_pManager != NULL && bTriggerEvent) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, m_iCurSel, iOldSel);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent) {
    const int iIndex = GetItemIndex(pControl);
    if (iIndex < 0) return false;
    return SelectItem(iIndex, bTriggerEvent);
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (attr::Is(pstrName, L"selectedid")) {
        // An index without a page leaves the selection as it was. A change made here also
        // notifies, because bTriggerEvent defaults to true.
        SelectItem(attr::ParseInt(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

// ---------------------------------------------------------------------------
// CChildLayoutUI

LPCTSTR CChildLayoutUI::GetClass() const {
    return L"ChildLayoutUI";
}

LPVOID CChildLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (attr::Is(pstrName, L"ChildLayout")) return static_cast<CChildLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CChildLayoutUI::Init() {
    CContainerUI::Init();
    if (m_pstrXMLFile.IsEmpty()) return;
    // The page's own pages initialise inside Add, so this scope covers the
    // whole nesting below.
    CDialogBuilder::CNestingScope scope;
    // If the scope refuses, the container is left without the page.
    if (!scope.IsAllowed()) return;
    CDialogBuilder builder;
    CControlUI* pPage =
        builder.Create(m_pstrXMLFile.GetData(), NULL, GetCallBack(), m_pManager, NULL);
    if (pPage != NULL) {
        Add(pPage);
    } else {
        RemoveAll();
    }
}

void CChildLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (attr::Is(pstrName, L"xmlfile")) {
        SetChildLayoutXML(pstrValue);
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

// Only stores the name. Init is what reads it, so a name set after Init builds nothing by itself.
void CChildLayoutUI::SetChildLayoutXML(CDuiString pXML) {
    m_pstrXMLFile = pXML;
}

CDuiString CChildLayoutUI::GetChildLayoutXML() {
    return m_pstrXMLFile;
}

// ---------------------------------------------------------------------------
// CTileLayoutUI

CTileLayoutUI::CTileLayoutUI() : m_nColumns(1) {}

LPCTSTR CTileLayoutUI::GetClass() const {
    return L"TileLayoutUI";
}

LPVOID CTileLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (attr::Is(pstrName, L"TileLayout")) return static_cast<CTileLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

void CTileLayoutUI::SetColumns(int nCols) {
    // SetPos divides by the column count, so zero and negative values are ignored and the old
    // count stays.
    if (nCols <= 0) return;
    m_nColumns = nCols;
    NeedUpdate();
}

void CTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    const RECT rcInset = InsetRect();
    // Whole-pixel division: 100 pixels in 3 columns give cells of 33, and the last pixel on the
    // right stays unused.
    const int cxCell = (rcInset.right - rcInset.left) / m_nColumns;
    int y = rcInset.top;
    int iColumn = 0;
    int cyRow = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* pControl = GetItemAt(i);
        if (!pControl->IsVisible()) continue;
        if (pControl->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        if (iColumn == 0) {
            // The row's height: its tallest fixed item.
            cyRow = 0;
            int nSeen = 0;
            // Looks ahead over the next m_nColumns items that will fill this row. It must skip the
            // same hidden and floating items as the outer loop, or the height would come from
            // another row's items.
            for (int k = i; k < m_items.GetSize() && nSeen < m_nColumns; ++k) {
                CControlUI* pCell = GetItemAt(k);
                if (!pCell->IsVisible() || pCell->IsFloat()) continue;
                ++nSeen;
                const SIZE sz = pCell->EstimateSize(SIZE{cxCell, 0});
                if (sz.cy > cyRow) cyRow = sz.cy;
            }
        }
        const int x = rcInset.left + iColumn * cxCell;
        RECT rcCell = {x, y, x + cxCell, y + cyRow};
        pControl->SetPos(rcCell, false);
        // With 3 columns, a row height of 40 and a padding of 5, the fourth item starts at column
        // 0, 45 pixels lower.
        if (++iColumn == m_nColumns) {
            iColumn = 0;
            y += cyRow + m_iChildPadding;
        }
    }
}

void CTileLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (attr::Is(pstrName, L"columns")) {
        SetColumns(attr::ParseInt(pstrValue));
    } else {
        CContainerUI::SetAttribute(pstrName, pstrValue);
    }
}

}  // namespace DuiLib
