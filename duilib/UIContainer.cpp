/*
 * Keeps an ordered list of child controls and passes layout, painting, visibility, manager changes
 * and searches down to them. The list order is shared by all of these: it is the order along a
 * line, the painting order and, reversed, the order of a top-first search. SetPos lays the visible
 * children over one another in the inset rectangle, while ArrangeLine sets them side by side; both
 * leave floating children to SetFloatPos. Changes to the list or the spacing call NeedUpdate so
 * that the layout is redone. While m_bAutoDestroy is on, the container owns its children and
 * deletes them.
 */
#include "duilib/UIContainer.h"

#include <cwchar>
#include <vector>

#include "duilib/UIRender.h"

namespace DuiLib {

namespace {

// The maximum is applied last and wins if the limits cross: Clamp(5, 10, 8) goes to 10 and then to
// 8.
int Clamp(int value, int minimum, int maximum) {
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    return value;
}

}  // namespace

CContainerUI::CContainerUI()
    : m_iChildPadding(0), m_iYChildPadding(0), m_bAutoDestroy(true), m_bMouseChildEnabled(true) {
    m_rcInset.left = m_rcInset.top = m_rcInset.right = m_rcInset.bottom = 0;
}

// With auto-destroy off the children outlive the container, and whoever created them has to delete
// them.
CContainerUI::~CContainerUI() {
    if (m_bAutoDestroy) {
        for (int i = 0; i < m_items.GetSize(); ++i) delete static_cast<CControlUI*>(m_items[i]);
    }
    m_items.Empty();
}

LPCTSTR CContainerUI::GetClass() const {
    return L"ContainerUI";
}

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL) {
        // The caller must cast the void pointer back to exactly the type asked for: the interface
        // part and the container part of one object can lie at different addresses.
        if (attr::Is(pstrName, L"IContainer")) return static_cast<IContainerUI*>(this);
        if (attr::Is(pstrName, L"Container")) return static_cast<CContainerUI*>(this);
    }
    return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    return static_cast<CControlUI*>(m_items.GetAt(iIndex));
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    return m_items.Find(pControl);
}

// The index is the place the child has after the move. In A B C D, moving A to 2 first leaves B C
// D and then gives B C A D. The list size itself is refused, since the list is one shorter at the
// time of the insert.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
    const int iOld = m_items.Find(pControl);
    if (iOld < 0 || iIndex < 0 || iIndex >= m_items.GetSize()) return false;
    m_items.Remove(iOld);
    m_items.InsertAt(iIndex, pControl);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const {
    return m_items.GetSize();
}

bool CContainerUI::Add(CControlUI* pControl) {
    // The qualified name bypasses virtual dispatch, so an AddAt overridden in a derived class is
    // not called from here.
    return CContainerUI::AddAt(pControl, m_items.GetSize());
}

// An index equal to the size appends. The child is introduced to the manager, with this container
// as parent, only if the container already has one; otherwise SetManager passes the manager on
// later.
bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    if (pControl == NULL || iIndex < 0 || iIndex > m_items.GetSize()) return false;
    if (m_pManager != NULL) m_pManager->InitControls(pControl, this);
    if (IsVisible()) {
        NeedUpdate();
    } else {
        // A child added to a hidden container is hidden internally, as SetVisible and
        // SetInternVisible would have done had it been there earlier.
        pControl->SetInternVisible(false);
    }
    return m_items.InsertAt(iIndex, pControl);
}

// Returns false for a control that is not a direct child, and such a control is never deleted.
bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    const int iIndex = m_items.Find(pControl);
    if (iIndex < 0) return false;
    return RemoveAt(iIndex, bDoNotDestroy);
}

// The child leaves the list before it is deleted, so the list does not hold a dead pointer at that
// time. With bDoNotDestroy, or with auto-destroy off, the caller is left with the control.
bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* pControl = GetItemAt(iIndex);
    if (pControl == NULL) return false;
    m_items.Remove(iIndex);
    NeedUpdate();
    if (m_bAutoDestroy && !bDoNotDestroy) delete pControl;
    return true;
}

// The list is emptied whether or not the children are deleted, so with auto-destroy off the caller
// needs its own pointers to them.
void CContainerUI::RemoveAll() {
    if (m_bAutoDestroy) {
        for (int i = 0; i < m_items.GetSize(); ++i) delete static_cast<CControlUI*>(m_items[i]);
    }
    m_items.Empty();
    NeedUpdate();
}

void CContainerUI::DoEvent(TEventUI& event) {
    CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    // Children receive the visibility the container ends up with, not the argument. They are told
    // through SetInternVisible, which leaves their own SetVisible setting to them.
    for (int i = 0; i < m_items.GetSize(); ++i) GetItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    if (m_items.IsEmpty()) return;
    for (int i = 0; i < m_items.GetSize(); ++i) GetItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool bEnabled) {
    CControlUI::SetMouseEnabled(bEnabled);
}

RECT CContainerUI::GetInset() const {
    return m_rcInset;
}

void CContainerUI::SetInset(RECT rcInset) {
    m_rcInset = rcInset;
    NeedUpdate();
}

int CContainerUI::GetChildPadding() const {
    return m_iChildPadding;
}

void CContainerUI::SetChildPadding(int iPadding) {
    m_iChildPadding = iPadding;
    NeedUpdate();
}

int CContainerUI::GetYChildPadding() const {
    return m_iYChildPadding;
}

void CContainerUI::SetYChildPadding(int iPadding) {
    m_iYChildPadding = iPadding;
    NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const {
    return m_bAutoDestroy;
}
// Read at the time of each removal and in the destructor, so a change also applies to children
// added earlier.
void CContainerUI::SetAutoDestroy(bool bAuto) {
    m_bAutoDestroy = bAuto;
}
bool CContainerUI::IsMouseChildEnabled() const {
    return m_bMouseChildEnabled;
}
void CContainerUI::SetMouseChildEnabled(bool bEnable) {
    m_bMouseChildEnabled = bEnable;
}

RECT CContainerUI::InsetRect() const {
    return InsetBy(m_rcItem, m_rcInset, true);
}

// The base call comes first because InsetRect reads m_rcItem, which must already hold the new
// position. Each visible child that does not float gets the same full rectangle, so they overlap.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.IsEmpty()) return;
    const RECT rcInset = InsetRect();
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* pControl = GetItemAt(i);
        if (!pControl->IsVisible()) continue;
        if (pControl->IsFloat()) {
            SetFloatPos(i);
        } else {
            pControl->SetPos(rcInset, false);
        }
    }
}

// Works from the whole item rectangle, without the inset, and from the fixed size alone, without
// minimum or maximum.
void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* pControl = GetItemAt(iIndex);
    if (pControl == NULL || !pControl->IsVisible() || !pControl->IsFloat()) return;
    const SIZE szXY = pControl->GetFixedXY();
    const SIZE sz = {pControl->GetFixedWidth(), pControl->GetFixedHeight()};
    // A negative offset counts from the right or bottom edge.
    RECT rcCtrl;
    // Zero counts as an offset from the left or top. With the item from 100 to 300, an offset of
    // -50 and a width of 40, left is 300 - 50 = 250 and right is 290.
    rcCtrl.left = (szXY.cx >= 0 ? m_rcItem.left : m_rcItem.right) + szXY.cx;
    rcCtrl.right = rcCtrl.left + sz.cx;
    rcCtrl.top = (szXY.cy >= 0 ? m_rcItem.top : m_rcItem.bottom) + szXY.cy;
    rcCtrl.bottom = rcCtrl.top + sz.cy;
    pControl->SetPos(rcCtrl, false);
}

// Lays the children out in one column or row. The first pass measures them and adds up the space
// taken, the next shares out what remains, and the last sets positions. The three arrays use the
// same index as m_items, so the list must not change during the call.
void CContainerUI::ArrangeLine(bool bVertical) {
    if (m_items.IsEmpty()) return;
    const RECT rc = InsetRect();
    const SIZE szAvailable = {rc.right - rc.left, rc.bottom - rc.top};
    const int nLine = bVertical ? szAvailable.cy : szAvailable.cx;
    const int nCross = bVertical ? szAvailable.cx : szAvailable.cy;

    const int n = m_items.GetSize();
    enum { kSkip, kFixed, kStretch };
    // Hidden and floating children keep kSkip and take no room in the line.
    std::vector<int> state(n, kSkip);
    std::vector<int> along(n, 0);
    std::vector<int> across(n, 0);
    int nPlaced = 0;
    int nUsed = 0;
    for (int i = 0; i < n; ++i) {
        CControlUI* pControl = GetItemAt(i);
        if (!pControl->IsVisible() || pControl->IsFloat()) continue;
        ++nPlaced;
        const RECT rcPadding = pControl->GetPadding();
        // Padding counts for stretching children too, so the remainder found later is purely for
        // their sizes.
        nUsed += bVertical ? rcPadding.top + rcPadding.bottom : rcPadding.left + rcPadding.right;
        const SIZE sz = pControl->EstimateSize(szAvailable);
        const int nMin = bVertical ? pControl->GetMinHeight() : pControl->GetMinWidth();
        const int nMax = bVertical ? pControl->GetMaxHeight() : pControl->GetMaxWidth();
        const int nAlong = bVertical ? sz.cy : sz.cx;
        // An estimate of 0 along the line means that the child takes a share of the rest; its size
        // is settled further down.
        if (nAlong == 0) {
            state[i] = kStretch;
        } else {
            state[i] = kFixed;
            along[i] = Clamp(nAlong, nMin, nMax);
            nUsed += along[i];
        }
        int nAcross = bVertical ? sz.cx : sz.cy;
        // Across the line, 0 means filling the width or height that the child's own padding
        // leaves, still within its limits.
        if (nAcross == 0) {
            nAcross = nCross - (bVertical ? rcPadding.left + rcPadding.right
                                          : rcPadding.top + rcPadding.bottom);
        }
        across[i] = bVertical ? Clamp(nAcross, pControl->GetMinWidth(), pControl->GetMaxWidth())
                              : Clamp(nAcross, pControl->GetMinHeight(), pControl->GetMaxHeight());
    }
    // Gaps lie only between children: three placed children with a child padding of 5 use 10.
    if (nPlaced > 1) nUsed += (nPlaced - 1) * m_iChildPadding;

    // Stretching items share the rest; one whose share breaks its minimum
    // or maximum takes that size and the others share again.
    int nRemain = nLine - nUsed;
    // With 200 left, three stretching children and a minimum of 100 on the first, the share is 66,
    // so the first is fixed at 100. The other two then share 100 and get 50 each. Each repeated
    // pass fixes one more child, so the loop must end.
    for (bool bChanged = true; bChanged;) {
        bChanged = false;
        int nCount = 0;
        for (int i = 0; i < n; ++i) nCount += state[i] == kStretch;
        if (nCount == 0) break;
        // When the fixed sizes overrun the line, the share is 0 rather than negative, and
        // stretching children fall back to their minimum.
        const int nShare = nRemain > 0 ? nRemain / nCount : 0;
        // The scan stops at the first change because nShare is out of date as soon as one child
        // takes a different size.
        for (int i = 0; i < n && !bChanged; ++i) {
            if (state[i] != kStretch) continue;
            CControlUI* pControl = GetItemAt(i);
            const int nMin = bVertical ? pControl->GetMinHeight() : pControl->GetMinWidth();
            const int nMax = bVertical ? pControl->GetMaxHeight() : pControl->GetMaxWidth();
            const int nSize = Clamp(nShare, nMin, nMax);
            if (nSize != nShare) {
                along[i] = nSize;
                state[i] = kFixed;
                nRemain -= nSize;
                bChanged = true;
            }
        }
    }
    int nStretch = 0;
    int iLastStretch = -1;
    for (int i = 0; i < n; ++i) {
        if (state[i] == kStretch) ++nStretch, iLastStretch = i;
    }
    if (nStretch > 0) {
        const int nShare = nRemain > 0 ? nRemain / nStretch : 0;
        for (int i = 0; i < n; ++i) {
            if (state[i] == kStretch) along[i] = nShare;
        }
        // The rounding rest goes to the last stretching item.
        if (nRemain > 0) along[iLastStretch] += nRemain - nShare * nStretch;
    }

    // A running edge: leading padding is added before a child is placed, then its size, trailing
    // padding and the gap. Across the line each child starts at the inset edge plus its own
    // padding.
    int nPos = bVertical ? rc.top : rc.left;
    for (int i = 0; i < n; ++i) {
        CControlUI* pControl = GetItemAt(i);
        if (state[i] == kSkip) {
            if (pControl->IsVisible() && pControl->IsFloat()) SetFloatPos(i);
            continue;
        }
        const RECT rcPadding = pControl->GetPadding();
        RECT rcCtrl;
        if (bVertical) {
            nPos += rcPadding.top;
            rcCtrl.left = rc.left + rcPadding.left;
            rcCtrl.right = rcCtrl.left + across[i];
            rcCtrl.top = nPos;
            rcCtrl.bottom = nPos + along[i];
            nPos += along[i] + rcPadding.bottom + m_iChildPadding;
        } else {
            nPos += rcPadding.left;
            rcCtrl.top = rc.top + rcPadding.top;
            rcCtrl.bottom = rcCtrl.top + across[i];
            rcCtrl.left = nPos;
            rcCtrl.right = nPos + along[i];
            nPos += along[i] + rcPadding.right + m_iChildPadding;
        }
        pControl->SetPos(rcCtrl, false);
    }
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT rcTemp;
    if (!::IntersectRect(&rcTemp, &rcPaint, &m_rcItem)) return;
    // Items are cut to the container.
    CRenderClip clip;
    CRenderClip::GenerateClip(hDC, rcTemp, clip);
    // The container's own painting goes first so that the children appear on it. They follow in
    // list order, so a later child covers an earlier one where they overlap.
    CControlUI::DoPaint(hDC, rcPaint);
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* pControl = GetItemAt(i);
        if (!pControl->IsVisible()) continue;
        if (!::IntersectRect(&rcTemp, &rcPaint, &pControl->GetPos())) continue;
        pControl->DoPaint(hDC, rcPaint);
    }
}

// Handles the container's own attributes and sends the rest to the base class. Inset and padding
// go through their setters, which also ask for a new layout.
void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (pstrName == NULL) return;
    if (pstrValue == NULL) pstrValue = L"";
    if (attr::Is(pstrName, L"inset")) {
        SetInset(attr::ParseRect(pstrValue));
    } else if (attr::Is(pstrName, L"mousechild")) {
        SetMouseChildEnabled(attr::ParseBool(pstrValue));
    } else if (attr::Is(pstrName, L"childpadding")) {
        SetChildPadding(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"ychildpadding")) {
        SetYChildPadding(attr::ParseInt(pstrValue));
    } else if (attr::Is(pstrName, L"autodestroy")) {
        SetAutoDestroy(attr::ParseBool(pstrValue));
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                              IDialogBuilderCallback* pCallback) {
    // Items keep the callbacks they were built with.
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* pControl = GetItemAt(i);
        // Each child gets this container as its parent, whatever parent the container itself is
        // given, and nested containers repeat the step for their own children.
        pControl->SetManager(pManager, this, bInit, pControl->GetCallBack());
    }
    CControlUI::SetManager(pManager, pParent, bInit, pCallback);
}

// Depth-first search that returns the first control Proc accepts. A hidden or disabled container,
// when the flags ask about that, ends the search for its whole subtree. UIFIND_ME_FIRST decides
// whether the container is offered to Proc before or after its children.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return NULL;
    if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return NULL;
    const bool bHitTest = (uFlags & UIFIND_HITTEST) != 0;
    if (bHitTest) {
        // For a hit test pData must point to a POINT. A point outside the container rules out the
        // children as well, which matches the clipping in DoPaint.
        if (!::PtInRect(&m_rcItem, *static_cast<LPPOINT>(pData))) return NULL;
        // With mouse use by children off, the container answers for its whole area, or nobody does
        // if its own mouse use is off too.
        if (!m_bMouseChildEnabled) return m_bMouseEnabled ? Proc(this, pData) : NULL;
    }
    CControlUI* pResult = NULL;
    // A mouse-disabled container is not offered as a hit itself, yet its children are still
    // searched.
    if ((uFlags & UIFIND_ME_FIRST) != 0 && (!bHitTest || m_bMouseEnabled))
        pResult = Proc(this, pData);
    if (pResult != NULL) return pResult;
    const int n = m_items.GetSize();
    if ((uFlags & UIFIND_TOP_FIRST) != 0) {
        // The reverse of the painting order, so where children overlap the one drawn on top is
        // found first.
        for (int i = n - 1; i >= 0; --i) {
            pResult = GetItemAt(i)->FindControl(Proc, pData, uFlags);
            if (pResult != NULL) return pResult;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            pResult = GetItemAt(i)->FindControl(Proc, pData, uFlags);
            if (pResult != NULL) return pResult;
        }
    }
    if ((uFlags & UIFIND_ME_FIRST) == 0 && (!bHitTest || m_bMouseEnabled))
        pResult = Proc(this, pData);
    return pResult;
}

}  // namespace DuiLib
