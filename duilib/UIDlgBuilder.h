#pragma once

#include "duilib/UIControl.h"
#include "duilib/UIMarkup.h"

namespace DuiLib {

// Asked by the builder for element names it does not know.
class IDialogBuilderCallback {
public:
    virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
    virtual void DestroyControl(CControlUI* pControl) = 0;

protected:
    ~IDialogBuilderCallback() {}
};

// Turns a layout into a control tree and hands the resources and window
// settings it declares to a paint manager. One builder per layout.
class CDialogBuilder {
public:
    CDialogBuilder();

    // A text starting with '<' is markup; other texts name a layout file of
    // the skin store; a numeric id names a resource of that type.
    CControlUI* Create(STRINGorID xml, LPCTSTR type = NULL,
                       IDialogBuilderCallback* pCallback = NULL, CPaintManagerUI* pManager = NULL,
                       CControlUI* pParent = NULL);
    // Builds the markup loaded already.
    CControlUI* Create(IDialogBuilderCallback* pCallback = NULL, CPaintManagerUI* pManager = NULL,
                       CControlUI* pParent = NULL);

    CMarkup* GetMarkup();
    void GetLastErrorMessage(LPTSTR pstrMessage, SIZE_T cchMax) const;
    void GetLastErrorLocation(LPTSTR pstrSource, SIZE_T cchMax) const;

    // Layouts nest through Include elements and ChildLayout pages; a layout
    // that includes itself would recurse without end, so nesting deeper than
    // this builds nothing more.
    static constexpr int kMaxNesting = 32;
    class CNestingScope {
    public:
        CNestingScope();
        ~CNestingScope();
        bool IsAllowed() const { return m_bAllowed; }

    private:
        CNestingScope(const CNestingScope&) = delete;
        CNestingScope& operator=(const CNestingScope&) = delete;
        bool m_bAllowed;
    };

    // The class the builder makes for an element name; NULL for names it
    // does not know.
    static CControlUI* CreateControlByName(LPCTSTR pstrClass);

private:
    CDialogBuilder(const CDialogBuilder&) = delete;
    CDialogBuilder& operator=(const CDialogBuilder&) = delete;

    CControlUI* _Parse(CMarkupNode* pRoot, CControlUI* pParent = NULL,
                       CPaintManagerUI* pManager = NULL);
    void ParseInclude(CMarkupNode& node, CControlUI* pParent, CPaintManagerUI* pManager);
    bool ParseTreeNode(CMarkupNode& node, CControlUI* pParent, CPaintManagerUI* pManager);
    void ReadResources(CMarkupNode& root, CPaintManagerUI* pManager);
    void ReadWindowAttributes(CMarkupNode& root, CPaintManagerUI* pManager);
    void ApplyAttributes(CMarkupNode& node, CControlUI* pControl, CPaintManagerUI* pManager);

    CMarkup m_xml;
    IDialogBuilderCallback* m_pCallback;  // not owned
    LPCTSTR m_pstrtype;
};

}  // namespace DuiLib
