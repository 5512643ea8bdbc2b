/*
 * Gives the list and tree classes their names and interfaces through a macro, and builds the tree
 * node by hand. A node is a container whose first item is its row: ordinary controls go into the
 * row, tree nodes become further items of the container. Child nodes are also kept in an array,
 * for lookup by number.
 */
#include "duilib/UIList.h"

#include <cwchar>

namespace DuiLib {

DUILIB_DEFINE_MINIMAL_CONTROL(CListUI, CVerticalLayoutUI, L"ListUI", L"List")
DUILIB_DEFINE_MINIMAL_CONTROL(CListHeaderUI, CHorizontalLayoutUI, L"ListHeaderUI", L"ListHeader")
DUILIB_DEFINE_MINIMAL_CONTROL(CListHeaderItemUI, CControlUI, L"ListHeaderItemUI", L"ListHeaderItem")
DUILIB_DEFINE_MINIMAL_CONTROL(CListElementUI, CControlUI, L"ListElementUI", L"ListItem")
DUILIB_DEFINE_MINIMAL_CONTROL(CListLabelElementUI, CListElementUI, L"ListLabelElementUI",
                              L"ListLabelElement")
DUILIB_DEFINE_MINIMAL_CONTROL(CListTextElementUI, CListLabelElementUI, L"ListTextElementUI",
                              L"ListTextElement")
DUILIB_DEFINE_MINIMAL_CONTROL(CListContainerElementUI, CVerticalLayoutUI, L"ListContainerElementUI",
                              L"ListContainerElement")
DUILIB_DEFINE_MINIMAL_CONTROL(CTreeViewUI, CListUI, L"TreeViewUI", L"TreeView")

CTreeNodeUI::CTreeNodeUI() : m_pHoriz(new CHorizontalLayoutUI), m_pParentNode(NULL) {
    // Calls the base Add, because the node's own Add would put the row into itself.
    CListContainerElementUI::Add(m_pHoriz);
}

LPCTSTR CTreeNodeUI::GetClass() const {
    return L"TreeNodeUI";
}

LPVOID CTreeNodeUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName != NULL && wcscmp(pstrName, L"TreeNode") == 0)
        return static_cast<CTreeNodeUI*>(this);
    return CListContainerElementUI::GetInterface(pstrName);
}

bool CTreeNodeUI::Add(CControlUI* pControl) {
    if (pControl == NULL) return false;
    if (pControl->GetInterface(L"TreeNode") != NULL) {
        return AddChildNode(static_cast<CTreeNodeUI*>(pControl->GetInterface(L"TreeNode")));
    }
    return m_pHoriz->Add(pControl);
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* pNode) {
    if (pNode == NULL || pNode == this) return false;
    if (!CListContainerElementUI::Add(pNode)) return false;
    // Linked only after the container has accepted the node, so a refused node keeps its old
    // parent. The row is item 0, so the first child added is item 1.
    pNode->m_pParentNode = this;
    m_aChildNodes.Add(pNode);
    return true;
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int iIndex) const {
    return static_cast<CTreeNodeUI*>(m_aChildNodes.GetAt(iIndex));
}

}  // namespace DuiLib
