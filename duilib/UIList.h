#pragma once

#include "duilib/UILabel.h"
#include "duilib/UILayout.h"
#include "duilib/UIMinimal.h"

namespace DuiLib {

// The list and tree families: no layout of the installer uses them, so they
// are their bases under their own names. The tree node keeps its row (the
// horizontal layout the builder fills) and its child nodes.
DUILIB_DECLARE_MINIMAL_CONTROL(CListUI, CVerticalLayoutUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CListHeaderUI, CHorizontalLayoutUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CListHeaderItemUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CListElementUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CListLabelElementUI, CListElementUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CListTextElementUI, CListLabelElementUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CListContainerElementUI, CVerticalLayoutUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CTreeViewUI, CListUI)

class CTreeNodeUI : public CListContainerElementUI {
public:
    CTreeNodeUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    // A tree node becomes a child node; any other control joins the row.
    bool Add(CControlUI* pControl) override;

    CHorizontalLayoutUI* GetTreeNodeHoriznotal() const { return m_pHoriz; }
    bool AddChildNode(CTreeNodeUI* pNode);
    int GetCountChild() const { return m_aChildNodes.GetSize(); }
    CTreeNodeUI* GetChildNode(int iIndex) const;
    CTreeNodeUI* GetParentNode() const { return m_pParentNode; }

private:
    CHorizontalLayoutUI* m_pHoriz;  // owned as the node's first item
    CTreeNodeUI* m_pParentNode;
    CStdPtrArray m_aChildNodes;
};

}  // namespace DuiLib
