#pragma once

#include <richedit.h>

#include "duilib/UIContainer.h"
#include "duilib/UITextHost.h"

namespace DuiLib {

// A text field run by the windowless Windows text services (CTxtWinHost),
// which attach when the control is initialised in a window. The text is
// always drawn through the GDI round trip; pure black never reaches the
// text services (the black rule), and in layered windows the caret is the
// paint manager's own. Every change of the text, typed or set, sends
// "textchanged". Keyboard input reaches the text services through the paint
// manager's message filters while the control has the focus.
class CRichEditUI : public CContainerUI, public IMessageFilterUI, private ITextHostOwner {
public:
    CRichEditUI();
    ~CRichEditUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoInit() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

    CDuiString GetText() const override;
    // Stores the text; with the text services, applies the text colour
    // again (black rule) and replaces the whole text, which reports the
    // change.
    void SetText(LPCTSTR pstrText) override;
    int GetTextLength() const;

    bool IsWantTab() const { return m_bWantTab; }
    void SetWantTab(bool bWantTab = true) { m_bWantTab = bWantTab; }
    bool IsWantReturn() const { return m_bWantReturn; }
    void SetWantReturn(bool bWantReturn = true) { m_bWantReturn = bWantReturn; }
    bool IsWantCtrlReturn() const { return m_bWantCtrlReturn; }
    void SetWantCtrlReturn(bool bWantCtrlReturn = true) { m_bWantCtrlReturn = bWantCtrlReturn; }
    bool IsRich() const { return m_bRich; }
    void SetRich(bool bRich = true) { m_bRich = bRich; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly = true);
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool bTransparent = true) { m_bTransparent = bTransparent; }
    // ES_ and WS_ style bits of the text services.
    LONG GetWinStyle() const { return m_lTwhStyle; }
    void SetWinStyle(LONG lStyle) { m_lTwhStyle = lStyle; }
    int GetFont() const { return m_iFont; }
    void SetFont(int index);
    // ARGB, as given; the text services get it through the black rule.
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD dwTextColor);
    int GetLimitText() const { return m_iLimitText; }
    void SetLimitText(int iChars);
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);

    // Selection, in characters; -1 as the end means the end of the text.
    void SetSel(long nStartChar, long nEndChar);
    void GetSel(long& nStartChar, long& nEndChar) const;
    void SetSelAll();
    void ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo = false);
    CDuiString GetSelText() const;
    // Black rule in layered windows, then EM_SETCHARFORMAT on the
    // selection; false without text services or when they refuse.
    bool SetSelectionCharFormat(CHARFORMAT2W& cf);
    bool GetSelectionCharFormat(CHARFORMAT2W& cf) const;
    // A message to the text services; 0 without them.
    LRESULT TxSendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) const;
    CTxtWinHost* GetTextHost() const { return m_pTwh; }

    // IMessageFilterUI: keyboard and input-method messages while focused.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

protected:
    bool CreateHost();
    RECT TextRect() const;

    // ITextHostOwner
    HWND GetHostWindow() const override;
    RECT GetHostRect() const override;
    bool IsHostFocused() const override;
    int GetHostPaintMode() const override;
    BOOL HostCreateCaret(HBITMAP bitmap, int width, int height) override;
    BOOL HostShowCaret(bool show) override;
    BOOL HostSetCaretPos(int x, int y) override;
    void HostInvalidate(const RECT* rect) override;
    BOOL HostSetTimer(UINT id, UINT elapse) override;
    void HostKillTimer(UINT id) override;
    void HostSetFocus() override;
    void HostTextChanged() override;

    CTxtWinHost* m_pTwh;  // released through Destroy
    bool m_bCreatingHost;
    bool m_bWantTab;
    bool m_bWantReturn;
    bool m_bWantCtrlReturn;
    bool m_bRich;
    bool m_bReadOnly;
    bool m_bTransparent;
    LONG m_lTwhStyle;
    int m_iFont;
    DWORD m_dwTextColor;
    int m_iLimitText;
    RECT m_rcTextPadding;
};

// The default character format of a rich edit: its font (the manager's
// custom font at its index, else the default font) at the paint DC's
// resolution, and its text colour, raised out of pure black in layered
// windows.
void InitDefaultCharFormat(CRichEditUI* pRichEdit, CHARFORMAT2W& cf);

}  // namespace DuiLib
