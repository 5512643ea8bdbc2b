#pragma once

#include <windows.h>

#include "duilib/UIDefine.h"
#include "duilib/UIManager.h"
#include "duilib/UIUtils.h"

namespace DuiLib {

class IDialogBuilderCallback;

// The rectangle with each side moved inwards by the matching side of the
// insets; with bClamp an inverted result is cut to an empty one.
inline RECT InsetBy(const RECT& rc, const RECT& insets, bool bClamp = false) {
    RECT out = {rc.left + insets.left, rc.top + insets.top, rc.right - insets.right,
                rc.bottom - insets.bottom};
    if (bClamp && out.right < out.left) out.right = out.left;
    if (bClamp && out.bottom < out.top) out.bottom = out.top;
    return out;
}

// The base of every control: position and sizes for the layout pass, the
// shared attributes, visibility and enabled state, the paint entry points,
// events and the tie to a paint manager.
class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();

    virtual CDuiString GetName() const;
    virtual void SetName(LPCTSTR pstrName);
    virtual LPCTSTR GetClass() const;
    virtual LPVOID GetInterface(LPCTSTR pstrName);
    virtual UINT GetControlFlags() const;

    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const;
    // Stores the manager, the parent and the builder callback; with bInit and
    // a parent, initialises the control.
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                            IDialogBuilderCallback* pCallback);
    virtual CControlUI* GetParent() const;

    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR pstrText);
    virtual void SetText(int nText);

    virtual DWORD GetBkColor() const;
    virtual void SetBkColor(DWORD dwBackColor);
    virtual DWORD GetBkColor2() const;
    virtual void SetBkColor2(DWORD dwBackColor);
    virtual DWORD GetBkColor3() const;
    virtual void SetBkColor3(DWORD dwBackColor);
    virtual LPCTSTR GetBkImage();
    virtual void SetBkImage(LPCTSTR pStrImage);
    virtual DWORD GetBorderColor() const;
    virtual void SetBorderColor(DWORD dwBorderColor);
    virtual DWORD GetFocusBorderColor() const;
    virtual void SetFocusBorderColor(DWORD dwBorderColor);
    virtual int GetBorderSize() const;
    virtual void SetBorderSize(int nSize);
    virtual RECT GetBorderRect() const;
    virtual void SetBorderSize(RECT rc);
    virtual SIZE GetBorderRound() const;
    virtual void SetBorderRound(SIZE cxyRound);

    virtual const RECT& GetPos() const;
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    // The rectangle x,y to x + cx,y + cy.
    virtual void SetPos(int x, int y, int cx, int cy);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT rcPadding);
    virtual SIZE GetFixedXY() const;
    virtual void SetFixedXY(SIZE szXY);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual void SetFixedHeightEx(int cy);
    virtual int GetMinWidth() const;
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const;
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const;
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const;
    virtual void SetMaxHeight(int cy);

    virtual CDuiString GetToolTip() const;
    virtual void SetToolTip(LPCTSTR pstrText);
    virtual TCHAR GetShortcut() const;
    virtual void SetShortcut(TCHAR ch);
    virtual bool IsContextMenuUsed() const;
    virtual void SetContextMenuUsed(bool bMenuUsed);

    virtual const CDuiString& GetUserData();
    virtual void SetUserData(int nUserData);
    virtual void SetUserData(LPCTSTR pstrText);
    virtual UINT_PTR GetTag() const;
    virtual void SetTag(UINT_PTR pTag);
    virtual UINT GetNodeTag() const;
    virtual void SetNodeTag(UINT uNodeTag);

    virtual bool IsVisible() const;
    virtual void SetVisible(bool bVisible = true);
    // Visibility given by an ancestor (a hidden container hides its items).
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const;
    virtual void SetMouseEnabled(bool bEnable = true);
    virtual bool IsKeyboardEnabled() const;
    virtual void SetKeyboardEnabled(bool bEnable = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();
    virtual bool IsFloat() const;
    virtual void SetFloat(bool bFloat = true);

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

    // Repaints the item rectangle, as far as the ancestors show it.
    void Invalidate();
    void InvalidateRect(RECT rc);
    bool IsUpdateNeeded() const;
    void NeedUpdate();
    void NeedParentUpdate();
    DWORD GetAdjustColor(DWORD dwColor);

    virtual void Init();
    // Applies the ImageRc preset named by "imgrc" once the paint manager has it.
    virtual void DoInit();

    virtual void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);

    virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    // A list of name="value" pairs (double or single quotes).
    CControlUI* ApplyAttributeList(LPCTSTR pstrList);

    virtual SIZE EstimateSize(SIZE szAvailable);

    // Painting: DoPaint draws the control's parts in this order.
    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);
    virtual void DoPostPaint(HDC hDC, const RECT& rcPaint);
    // Draws an image description (CRenderEngine::DrawImageString) in the
    // item rectangle; false when the image cannot be drawn.
    bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = NULL);

    virtual bool IsChangeMouseCursor() const;
    virtual void SetChangeMouseCursor(bool bChange);

    // Additions of this system (not virtual).
    LPCTSTR GetDisEnabelImage();
    void SetDisEnabelImage(LPCTSTR pStrImage);
    IDialogBuilderCallback* GetCallBack() const { return m_pCallback; }
    void SetCallBack(bool bCallBack) { m_bCallBack = bCallBack; }
    bool IsCallBack() const { return m_bCallBack; }
    void SetImageRc(LPCTSTR pStrName);
    LPCTSTR GetImageRc() const { return m_sImageRc; }
    TImageCommRcInfo* GetImageRcInfo() const { return m_pImageRc; }
    void SetImageCommonRc();

    CEventSource OnInit;
    CEventSource OnDestroy;
    CEventSource OnSize;
    CEventSource OnEvent;
    CEventSource OnNotify;

protected:
    CPaintManagerUI* m_pManager;
    CControlUI* m_pParent;
    IDialogBuilderCallback* m_pCallback;  // not owned
    bool m_bCallBack;
    CDuiString m_sName;
    bool m_bUpdateNeeded;
    bool m_bMenuUsed;
    RECT m_rcItem;
    RECT m_rcPadding;
    SIZE m_cXY;
    SIZE m_cxyFixed;
    SIZE m_cxyMin;
    SIZE m_cxyMax;
    bool m_bVisible;
    bool m_bInternVisible;
    bool m_bEnabled;
    bool m_bMouseEnabled;
    bool m_bKeyboardEnabled;
    bool m_bFocused;
    bool m_bFloat;
    bool m_bSetPos;  // guards against re-entering SetPos

    CDuiString m_sText;
    CDuiString m_sToolTip;
    TCHAR m_chShortcut;
    CDuiString m_sUserData;
    UINT_PTR m_pTag;
    UINT m_uNodeTag;

    DWORD m_dwBackColor;
    DWORD m_dwBackColor2;
    DWORD m_dwBackColor3;
    CDuiString m_sBkImage;
    CDuiString m_sDisEnabelImage;
    DWORD m_dwBorderColor;
    DWORD m_dwFocusBorderColor;
    int m_nBorderSize;
    RECT m_rcBorderSize;
    SIZE m_cxyBorderRound;
    RECT m_rcPaint;

    bool m_bChangeMouseCursor;
    CDuiString m_sImageRc;
    TImageCommRcInfo* m_pImageRc;  // the paint manager's; not owned
};

// Value forms shared by the controls' attributes.
namespace attr {
// Exact comparison, inline: attribute dispatch compares each name with many
// candidates, most of which differ in the first character.
inline bool Is(LPCTSTR a, LPCTSTR b) {
    while (*a == *b) {
        if (*a == L'\0') return true;
        ++a;
        ++b;
    }
    return false;
}
// The same, without regard to the case of ASCII letters.
inline bool IsNoCase(LPCTSTR a, LPCTSTR b) {
    for (;; ++a, ++b) {
        wchar_t x = *a;
        wchar_t y = *b;
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x + 32);
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y + 32);
        if (x != y) return false;
        if (x == L'\0') return true;
    }
}
// The leading decimal integer; 0 when there is none.
int ParseInt(LPCTSTR pstr);
// Up to n decimal integers, each after the first read one character past the
// end of the previous one; missing numbers read as 0 and reading never passes
// the end of the text.
void ParseIntList(LPCTSTR pstr, int* pValues, int n);
RECT ParseRect(LPCTSTR pstr);
SIZE ParseSize(LPCTSTR pstr);
// Hexadecimal ARGB after an optional '#'.
DWORD ParseColor(LPCTSTR pstr);
// True only for exactly "true".
bool ParseBool(LPCTSTR pstr);
}  // namespace attr

}  // namespace DuiLib
