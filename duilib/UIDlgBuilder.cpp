/*
 * Turns layout markup into a tree of controls. The text, file or resource is loaded into m_xml,
 * the resources and window settings it declares go to the paint manager, and _Parse then walks the
 * elements below the root, calling itself for their children. Resources must be read first,
 * because _Parse looks up the default attribute lists they register. An Include element runs a
 * further builder on the same parent and manager, so one tree can come from several layouts. The
 * builders share only the nesting counter, which ends layouts that include themselves.
 */
#include "duilib/UIDlgBuilder.h"

#include <cwchar>

#include "duilib/UIButton.h"
#include "duilib/UIContainer.h"
#include "duilib/UIEdit.h"
#include "duilib/UILabel.h"
#include "duilib/UILayout.h"
#include "duilib/UIList.h"
#include "duilib/UIMisc.h"
#include "duilib/UIOption.h"
#include "duilib/UIProgress.h"
#include "duilib/UIRichEdit.h"
#include "duilib/UIText.h"

namespace DuiLib {

namespace {

// Number of CNestingScope objects alive in all builders together. It cannot be a member of the
// builder, because each Include creates a new one that would start again from zero.
int g_nNesting = 0;  // user-interface thread only

}  // namespace

// The initializer tests the depth before the body raises it. With kMaxNesting at 32, scopes
// entered at depths 0 to 31 are allowed and one entered at 32 is refused. A refused scope is
// counted too, so the destructor can lower the count without asking.
CDialogBuilder::CNestingScope::CNestingScope() : m_bAllowed(g_nNesting < kMaxNesting) {
    ++g_nNesting;
}

CDialogBuilder::CNestingScope::~CNestingScope() {
    --g_nNesting;
}

// A NULL m_pstrtype means that the layout did not come from a resource; ParseInclude relies on
// this to decide how to read a source.
CDialogBuilder::CDialogBuilder() : m_pCallback(NULL), m_pstrtype(NULL) {}

// The pointer refers to a member and is valid only as long as the builder. Markup loaded through
// it can be built with the Create overload that takes no source.
CMarkup* CDialogBuilder::GetMarkup() {
    return &m_xml;
}

void CDialogBuilder::GetLastErrorMessage(LPTSTR pstrMessage, SIZE_T cchMax) const {
    m_xml.GetLastErrorMessage(pstrMessage, cchMax);
}

void CDialogBuilder::GetLastErrorLocation(LPTSTR pstrSource, SIZE_T cchMax) const {
    m_xml.GetLastErrorLocation(pstrSource, cchMax);
}

// NULL stands for a failed load or too deep nesting, but also for a layout that yields no control
// of its own at the top level, such as one made up only of Include elements.
CControlUI* CDialogBuilder::Create(STRINGorID xml, LPCTSTR type, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
    // Must be a named local: it has to live until the return at the end so that the whole parse,
    // with the includes it runs, counts as one level deeper.
    CNestingScope scope;
    if (!scope.IsAllowed()) return NULL;
    if (!xml.IsID()) {
        if (xml.m_lpstr == NULL) return NULL;
        // Only the very first character decides. A text with a blank before the '<' is taken as a
        // file name, and so is an empty text, whose first character is the terminator.
        if (xml.m_lpstr[0] == L'<') {
            if (!m_xml.Load(xml.m_lpstr)) return NULL;
        } else {
            if (!m_xml.LoadFromFile(xml.m_lpstr)) return NULL;
        }
    } else {
        // For an id, m_lpstr carries the number in the form that FindResourceW accepts in place of
        // a name.
        HINSTANCE hInst = CPaintManagerUI::GetResourceDll();
        HRSRC hResource = ::FindResourceW(hInst, xml.m_lpstr, type);
        if (hResource == NULL) return NULL;
        HGLOBAL hGlobal = ::LoadResource(hInst, hResource);
        if (hGlobal == NULL) return NULL;
        m_pCallback = pCallback;
        BYTE* pBytes = static_cast<BYTE*>(::LockResource(hGlobal));
        // The result is kept in a variable so that the resource is released on success and failure
        // alike before the method returns.
        const bool bLoaded =
            pBytes != NULL && m_xml.LoadFromMem(pBytes, ::SizeofResource(hInst, hResource));
        ::FreeResource(hGlobal);
        if (!bLoaded) return NULL;
        // Remembered only after a successful load, and it switches ParseInclude to numeric
        // sources. Only the pointer is stored, so the type text must stay valid while this builder
        // is parsing.
        m_pstrtype = type;
    }
    return Create(pCallback, pManager, pParent);
}

// The root element itself never becomes a control; _Parse starts with its children. Without a
// manager the resources and window settings are skipped, and the controls are built all the same.
CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
    m_pCallback = pCallback;
    CMarkupNode root = m_xml.GetRoot();
    if (!root.IsValid()) return NULL;
    if (pManager != NULL) {
        ReadResources(root, pManager);
        // An included layout is built with the same manager, so if its root is also a Window
        // element, its attributes are applied to the window again, after those of the outer
        // layout.
        if (attr::Is(root.GetName(), L"Window") && pManager->GetPaintWindow() != NULL) {
            ReadWindowAttributes(root, pManager);
        }
    }
    return _Parse(&root, pParent, pManager);
}

// Looks only at direct children of the root. An Image, Font, Default or ImageRc element placed
// deeper is not registered here, and _Parse passes over it. Values are collected before the
// manager is called, so the order of attributes within an element does not matter.
void CDialogBuilder::ReadResources(CMarkupNode& root, CPaintManagerUI* pManager) {
    for (CMarkupNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
        LPCTSTR pstrClass = node.GetName();
        const int nAttributes = node.GetAttributeCount();
        if (attr::Is(pstrClass, L"Image")) {
            LPCTSTR pImageName = NULL;
            LPCTSTR pImageResType = NULL;
            DWORD mask = 0;
            for (int i = 0; i < nAttributes; ++i) {
                LPCTSTR pstrName = node.GetAttributeName(i);
                LPCTSTR pstrValue = node.GetAttributeValue(i);
                if (attr::Is(pstrName, L"name")) {
                    pImageName = pstrValue;
                } else if (attr::Is(pstrName, L"restype")) {
                    pImageResType = pstrValue;
                } else if (attr::Is(pstrName, L"mask")) {
                    mask = attr::ParseColor(pstrValue);
                }
            }
            // An element without a name is ignored; the same holds for Font, Default and ImageRc.
            if (pImageName != NULL) pManager->AddImage(pImageName, pImageResType, mask);
        } else if (attr::Is(pstrClass, L"Font")) {
            LPCTSTR pFontName = NULL;
            int size = 12;
            bool bold = false;
            bool underline = false;
            bool italic = false;
            bool defaultfont = false;
            for (int i = 0; i < nAttributes; ++i) {
                LPCTSTR pstrName = node.GetAttributeName(i);
                LPCTSTR pstrValue = node.GetAttributeValue(i);
                if (attr::Is(pstrName, L"name")) {
                    pFontName = pstrValue;
                } else if (attr::Is(pstrName, L"size")) {
                    size = attr::ParseInt(pstrValue);
                } else if (attr::Is(pstrName, L"bold")) {
                    bold = attr::ParseBool(pstrValue);
                } else if (attr::Is(pstrName, L"underline")) {
                    underline = attr::ParseBool(pstrValue);
                } else if (attr::Is(pstrName, L"italic")) {
                    italic = attr::ParseBool(pstrValue);
                } else if (attr::Is(pstrName, L"default")) {
                    defaultfont = attr::ParseBool(pstrValue);
                }
            }
            if (pFontName != NULL) {
                pManager->AddFont(pFontName, size, bold, underline, italic);
                // A default font is still added under its own settings first; SetDefaultFont is an
                // extra call with the same values.
                if (defaultfont) pManager->SetDefaultFont(pFontName, size, bold, underline, italic);
            }
        } else if (attr::Is(pstrClass, L"Default")) {
            LPCTSTR pControlName = NULL;
            LPCTSTR pControlValue = NULL;
            for (int i = 0; i < nAttributes; ++i) {
                LPCTSTR pstrName = node.GetAttributeName(i);
                LPCTSTR pstrValue = node.GetAttributeValue(i);
                if (attr::Is(pstrName, L"name")) {
                    pControlName = pstrValue;
                } else if (attr::Is(pstrName, L"value")) {
                    pControlValue = pstrValue;
                }
            }
            if (pControlName != NULL)
                pManager->AddDefaultAttributeList(pControlName, pControlValue);
        } else if (attr::Is(pstrClass, L"ImageRc")) {
            TImageCommRcInfo* pInfo = new TImageCommRcInfo;
            LPCTSTR pRcName = NULL;
            for (int i = 0; i < nAttributes; ++i) {
                LPCTSTR pstrName = node.GetAttributeName(i);
                LPCTSTR pstrValue = node.GetAttributeValue(i);
                if (attr::Is(pstrName, L"name")) {
                    // The first name wins here, while a repeated name in the other resource
                    // elements overwrites the earlier one. The continue keeps every name attribute
                    // out of mapAttr.
                    if (pRcName == NULL) pRcName = pstrValue;
                    continue;
                }
                CDuiString* pValue = new CDuiString(pstrValue);
                // The map takes over the string only when Insert succeeds; a refused string still
                // belongs to this loop and is deleted.
                if (!pInfo->mapAttr.Insert(pstrName, pValue)) delete pValue;
            }
            // The manager owns pInfo once AddImageCommonRc returns true. Without a name the call
            // is not made at all, and pInfo is deleted just as when the manager refuses it.
            if (pRcName == NULL || !pManager->AddImageCommonRc(pRcName, pInfo)) delete pInfo;
        }
    }
}

// Applies each setting as soon as it is met, in document order, and ignores names it does not
// know.
void CDialogBuilder::ReadWindowAttributes(CMarkupNode& root, CPaintManagerUI* pManager) {
    const int nAttributes = root.GetAttributeCount();
    for (int i = 0; i < nAttributes; ++i) {
        LPCTSTR pstrName = root.GetAttributeName(i);
        LPCTSTR pstrValue = root.GetAttributeValue(i);
        if (attr::Is(pstrName, L"size")) {
            const SIZE sz = attr::ParseSize(pstrValue);
            pManager->SetInitSize(sz.cx, sz.cy);
        } else if (attr::Is(pstrName, L"sizebox")) {
            RECT rc = attr::ParseRect(pstrValue);
            pManager->SetSizeBox(rc);
        } else if (attr::Is(pstrName, L"caption")) {
            RECT rc = attr::ParseRect(pstrValue);
            pManager->SetCaptionRect(rc);
        } else if (attr::Is(pstrName, L"roundcorner")) {
            const SIZE sz = attr::ParseSize(pstrValue);
            pManager->SetRoundCorner(sz.cx, sz.cy);
        } else if (attr::Is(pstrName, L"mininfo")) {
            const SIZE sz = attr::ParseSize(pstrValue);
            pManager->SetMinInfo(sz.cx, sz.cy);
        } else if (attr::Is(pstrName, L"maxinfo")) {
            const SIZE sz = attr::ParseSize(pstrValue);
            pManager->SetMaxInfo(sz.cx, sz.cy);
        } else if (attr::Is(pstrName, L"showdirty")) {
            pManager->SetShowUpdateRect(attr::ParseBool(pstrValue));
        } else if (attr::Is(pstrName, L"alpha")) {
            pManager->SetTransparent(attr::ParseInt(pstrValue));
        } else if (attr::Is(pstrName, L"bktrans")) {
            // A number, not a flag: "true" reads as 0.
            pManager->SetBackgroundTransparent(attr::ParseInt(pstrValue));
        } else if (attr::Is(pstrName, L"disabledfontcolor")) {
            pManager->SetDefaultDisabledColor(attr::ParseColor(pstrValue));
        } else if (attr::Is(pstrName, L"defaultfontcolor")) {
            pManager->SetDefaultFontColor(attr::ParseColor(pstrValue));
        } else if (attr::Is(pstrName, L"linkfontcolor")) {
            pManager->SetDefaultLinkFontColor(attr::ParseColor(pstrValue));
        } else if (attr::Is(pstrName, L"linkhoverfontcolor")) {
            pManager->SetDefaultLinkHoverFontColor(attr::ParseColor(pstrValue));
        } else if (attr::Is(pstrName, L"selectedcolor")) {
            pManager->SetDefaultSelectedBkColor(attr::ParseColor(pstrValue));
        }
    }
}

// The length of the name selects the group to compare with, so "Button", with 6 characters, is
// tested against three names only. A new class must go under the case that equals its name's
// length, or it will never match. The caller owns the new control. NULL is no error: _Parse goes
// on to ask the plug-ins and the callback. TreeNode and Include are absent because _Parse handles
// them before it calls this method.
CControlUI* CDialogBuilder::CreateControlByName(LPCTSTR pstrClass) {
    if (pstrClass == NULL) return NULL;
    switch (wcslen(pstrClass)) {
        case 3:
            if (attr::Is(pstrClass, L"Gif")) return new CGifUI;
            break;
        case 4:
            if (attr::Is(pstrClass, L"Edit")) return new CEditUI;
            if (attr::Is(pstrClass, L"List")) return new CListUI;
            if (attr::Is(pstrClass, L"Text")) return new CTextUI;
            break;
        case 5:
            if (attr::Is(pstrClass, L"Combo")) return new CComboUI;
            if (attr::Is(pstrClass, L"Label")) return new CLabelUI;
            break;
        case 6:
            if (attr::Is(pstrClass, L"Button")) return new CButtonUI;
            if (attr::Is(pstrClass, L"Option")) return new COptionUI;
            if (attr::Is(pstrClass, L"Slider")) return new CSliderUI;
            break;
        case 7:
            if (attr::Is(pstrClass, L"Control")) return new CControlUI;
            if (attr::Is(pstrClass, L"ActiveX")) return new CActiveXUI;
            break;
        case 8:
            if (attr::Is(pstrClass, L"Progress")) return new CProgressUI;
            if (attr::Is(pstrClass, L"RichEdit")) return new CRichEditUI;
            if (attr::Is(pstrClass, L"CheckBox")) return new CCheckBoxUI;
            if (attr::Is(pstrClass, L"ComboBox")) return new CComboBoxUI;
            if (attr::Is(pstrClass, L"DateTime")) return new CDateTimeUI;
            if (attr::Is(pstrClass, L"TreeView")) return new CTreeViewUI;
            if (attr::Is(pstrClass, L"Sequence")) return new CSequenceUI;
            if (attr::Is(pstrClass, L"PngImage")) return new CPngImageUI;
            break;
        case 9:
            if (attr::Is(pstrClass, L"Container")) return new CContainerUI;
            if (attr::Is(pstrClass, L"TabLayout")) return new CTabLayoutUI;
            if (attr::Is(pstrClass, L"ScrollBar")) return new CScrollBarUI;
            if (attr::Is(pstrClass, L"IconImage")) return new CIconImageUI;
            if (attr::Is(pstrClass, L"Animation")) return new CAnimationUI;
            if (attr::Is(pstrClass, L"IpAddress")) return new CIpAddressUI;
            break;
        case 10:
            if (attr::Is(pstrClass, L"ListHeader")) return new CListHeaderUI;
            if (attr::Is(pstrClass, L"TileLayout")) return new CTileLayoutUI;
            if (attr::Is(pstrClass, L"WebBrowser")) return new CWebBrowserUI;
            break;
        case 11:
            if (attr::Is(pstrClass, L"ChildLayout")) return new CChildLayoutUI;
            break;
        case 12:
            if (attr::Is(pstrClass, L"FadeSequence")) return new CFadeSequenceUI;
            break;
        case 14:
            if (attr::Is(pstrClass, L"VerticalLayout")) return new CVerticalLayoutUI;
            if (attr::Is(pstrClass, L"ListHeaderItem")) return new CListHeaderItemUI;
            break;
        case 15:
            if (attr::Is(pstrClass, L"ListTextElement")) return new CListTextElementUI;
            break;
        case 16:
            if (attr::Is(pstrClass, L"HorizontalLayout")) return new CHorizontalLayoutUI;
            if (attr::Is(pstrClass, L"ListLabelElement")) return new CListLabelElementUI;
            break;
        case 20:
            if (attr::Is(pstrClass, L"ListContainerElement")) return new CListContainerElementUI;
            break;
        default: break;
    }
    return NULL;
}

// Builds the source count times under pParent. The results of Create are dropped because the
// nested _Parse adds the controls to pParent itself, which also means that _Parse never returns an
// included control as its own result.
void CDialogBuilder::ParseInclude(CMarkupNode& node, CControlUI* pParent,
                                  CPaintManagerUI* pManager) {
    if (!node.HasAttributes()) return;
    wchar_t szValue[500] = {0};  // 499 characters and the terminator
    int count = 1;
    // Both attributes are read into szValue, so count has to be converted before source overwrites
    // it; the loop below needs the source text. Without a count the layout is built once,
    // count="3" builds three copies, and zero or a negative number builds none.
    if (node.GetAttributeValue(L"count", szValue, 500)) count = attr::ParseInt(szValue);
    if (!node.GetAttributeValue(L"source", szValue, 500)) return;
    for (int i = 0; i < count; ++i) {
        // A separate builder leaves m_xml alone, which the calling _Parse is still walking
        // through.
        CDialogBuilder builder;
        if (m_pstrtype != NULL) {
            // In a layout loaded from a resource, the source is the id of another resource of the
            // same type. The cast keeps the low 16 bits, so 65537 becomes 1. Passing m_pstrtype on
            // makes deeper includes follow the same rule.
            const WORD id = static_cast<WORD>(attr::ParseInt(szValue));
            builder.Create(static_cast<UINT>(id), m_pstrtype, m_pCallback, pManager, pParent);
        } else {
            builder.Create(static_cast<LPCTSTR>(szValue), NULL, m_pCallback, pManager, pParent);
        }
    }
}

// Returns false only if pParent is neither a tree node nor a tree view, which makes _Parse give up
// the remaining siblings. A missing parent or a refused node returns true, and parsing goes on
// with the next element.
bool CDialogBuilder::ParseTreeNode(CMarkupNode& node, CControlUI* pParent,
                                   CPaintManagerUI* pManager) {
    if (pParent == NULL) return true;
    CTreeNodeUI* pParentNode = static_cast<CTreeNodeUI*>(pParent->GetInterface(L"TreeNode"));
    CTreeNodeUI* pNode = new CTreeNodeUI;
    // Under another tree node, the new node is attached at once, before its attributes and
    // children. Under a tree view it is attached at the end, when both are in place. Until an Add
    // succeeds the node belongs to this method, hence the deletes.
    if (pParentNode != NULL && !pParentNode->Add(pNode)) {
        delete pNode;
        return true;
    }
    if (pManager != NULL) {
        pNode->SetManager(pManager, NULL, false, m_pCallback);
        // Defaults go first so that the element's own attributes, set below, can override them.
        LPCTSTR pDefaultAttributes = pManager->GetDefaultAttributeList(L"TreeNode");
        if (pDefaultAttributes != NULL) pNode->ApplyAttributeList(pDefaultAttributes);
    }
    const int nAttributes = node.GetAttributeCount();
    for (int i = 0; i < nAttributes; ++i) {
        // Attributes go straight to the node, so "defaulattr" gets no special treatment here as it
        // does in ApplyAttributes.
        pNode->SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
    }
    if (node.HasChildren()) _Parse(&node, pNode, pManager);
    if (pParentNode == NULL) {
        CTreeViewUI* pTreeView = static_cast<CTreeViewUI*>(pParent->GetInterface(L"TreeView"));
        if (pTreeView == NULL) {
            delete pNode;
            return false;
        }
        if (!pTreeView->Add(pNode)) delete pNode;
    }
    return true;
}

// Sets attributes in document order. The name that pulls in a default list is spelled
// "defaulattr"; any other spelling reaches SetAttribute as an ordinary attribute. If a list sets a
// width of 50 and the element also has width="10", the result is 10 when the width stands after
// the list and 50 when it stands before it.
void CDialogBuilder::ApplyAttributes(CMarkupNode& node, CControlUI* pControl,
                                     CPaintManagerUI* pManager) {
    const int nAttributes = node.GetAttributeCount();
    for (int i = 0; i < nAttributes; ++i) {
        LPCTSTR pstrName = node.GetAttributeName(i);
        LPCTSTR pstrValue = node.GetAttributeValue(i);
        if (attr::IsNoCase(pstrName, L"defaulattr")) {
            // The list takes effect here: later attributes override it.
            if (pManager != NULL) {
                // An unknown list name changes nothing. Without a manager the attribute is
                // consumed without effect and is not passed to the control.
                LPCTSTR pList = pManager->GetDefaultAttributeList(pstrValue);
                if (pList != NULL) pControl->ApplyAttributeList(pList);
            }
        } else {
            pControl->SetAttribute(pstrName, pstrValue);
        }
    }
}

// Builds the children of pRoot under pParent and returns the first control that was created and
// accepted at this level. Later siblings are reachable only through pParent. Recursive calls
// ignore the result, since their controls already hang below the parent passed in.
CControlUI* CDialogBuilder::_Parse(CMarkupNode* pRoot, CControlUI* pParent,
                                   CPaintManagerUI* pManager) {
    // Looked up when first needed and kept for the rest of the loop, because pParent stays the
    // same for all siblings.
    IContainerUI* pContainer = NULL;
    CControlUI* pReturn = NULL;
    for (CMarkupNode node = pRoot->GetChild(); node.IsValid(); node = node.GetSibling()) {
        LPCTSTR pstrClass = node.GetName();
        if (attr::Is(pstrClass, L"Image") || attr::Is(pstrClass, L"Font") ||
            attr::Is(pstrClass, L"Default") || attr::Is(pstrClass, L"ImageRc")) {
            continue;
        }
        if (attr::Is(pstrClass, L"Include")) {
            ParseInclude(node, pParent, pManager);
            continue;
        }
        if (attr::Is(pstrClass, L"TreeNode")) {
            // Controls added before this point stay with pParent, although the caller gets NULL.
            if (!ParseTreeNode(node, pParent, pManager)) return NULL;
            continue;
        }

        // Built-in classes come first, then the plug-ins in array order, then the callback, and
        // the first control made ends the search. A plug-in or callback therefore cannot replace a
        // built-in name.
        CControlUI* pControl = CreateControlByName(pstrClass);
        if (pControl == NULL) {
            CStdPtrArray* pPlugins = CPaintManagerUI::GetPlugins();
            for (int i = 0; i < pPlugins->GetSize() && pControl == NULL; ++i) {
                LPCREATECONTROL lpCreateControl =
                    reinterpret_cast<LPCREATECONTROL>(pPlugins->GetAt(i));
                if (lpCreateControl != NULL) pControl = lpCreateControl(pstrClass);
            }
        }
        if (pControl == NULL && m_pCallback != NULL)
            pControl = m_pCallback->CreateControl(pstrClass);
        // Unknown: dropped together with everything inside it.
        if (pControl == NULL) continue;

        // Children are built and added before the control joins its own parent and before it gets
        // its attributes, so attributes are applied to a control that already holds its children.
        // If the inner parse stops early, the control is kept with what it has.
        if (node.HasChildren()) _Parse(&node, pControl, pManager);

        if (pParent != NULL) {
            CTreeNodeUI* pParentTreeNode =
                static_cast<CTreeNodeUI*>(pParent->GetInterface(L"TreeNode"));
            if (pParentTreeNode != NULL) {
                // A tree node takes ordinary controls into its horizontal layout; only nested
                // TreeNode elements are added to the node itself.
                if (!pParentTreeNode->GetTreeNodeHoriznotal()->Add(pControl)) {
                    delete pControl;
                    continue;
                }
            } else {
                if (pContainer == NULL) {
                    pContainer = static_cast<IContainerUI*>(pParent->GetInterface(L"IContainer"));
                }
                // A parent that is no container could not take the later siblings either, so the
                // loop ends here. A single refused Add below skips just that control.
                if (pContainer == NULL) {
                    delete pControl;
                    return NULL;
                }
                if (!pContainer->Add(pControl)) {
                    delete pControl;
                    continue;
                }
            }
        }

        if (pManager != NULL) {
            // The manager is set before any attribute is applied, so the control has it while it
            // handles them. The defaults of the class follow, and the element's own attributes
            // come last and override them.
            pControl->SetManager(pManager, NULL, false, m_pCallback);
            LPCTSTR pDefaultAttributes = pManager->GetDefaultAttributeList(pstrClass);
            if (pDefaultAttributes != NULL) pControl->ApplyAttributeList(pDefaultAttributes);
        }
        ApplyAttributes(node, pControl, pManager);
        // The control keeps the callback; manager and parent are set for real
        // when the tree is attached.
        if (pManager != NULL) pControl->SetManager(NULL, NULL, false, m_pCallback);

        if (pReturn == NULL) pReturn = pControl;
    }
    return pReturn;
}

}  // namespace DuiLib
