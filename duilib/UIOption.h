/*
 * Declares a button that can stay selected and a check box built on it. Selected makes the state
 * change: the attribute, the click, the deselection by a group sibling and the check box's
 * SetCheck all end there. It is virtual, so an override sees these changes too.
 */
#pragma once

#include "duilib/UIButton.h"

namespace DuiLib {

// A button with a selected state. Options of one "group" select one at a
// time; every change of the state sends "selectchanged".
class COptionUI : public CButtonUI {
public:
    COptionUI();
    ~COptionUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit,
                    IDialogBuilderCallback* pCallback) override;
    bool Activate() override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

    LPCTSTR GetGroup() const { return m_sGroupName; }
    void SetGroup(LPCTSTR pStrGroupName = NULL);
    bool IsSelected() const { return m_bSelected; }
    virtual void Selected(bool bSelected, bool bTriggerEvent = true);

    LPCTSTR GetSelectedImage();
    void SetSelectedImage(LPCTSTR pStrImage);
    LPCTSTR GetSelectedHotImage();
    void SetSelectedHotImage(LPCTSTR pStrImage);
    LPCTSTR GetSelectedDisabledImage();
    void SetSelectedDisabledImage(LPCTSTR pStrImage);
    void SetSelectedTextColor(DWORD dwTextColor) { m_dwSelectedTextColor = dwTextColor; }
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedBkColor(DWORD dwBkColor) { m_dwSelectedBkColor = dwBkColor; }
    DWORD GetSelectedBkColor() const { return m_dwSelectedBkColor; }
    // -1: the label's font.
    void SetSelectedFont(int index) { m_iSelectedFont = index; }
    int GetSelectedFont() const { return m_iSelectedFont; }

protected:
    bool m_bSelected;
    // Empty means no group; otherwise the manager's list for this name may hold a pointer to this
    // option.
    CDuiString m_sGroupName;
    // For this and the selected text colour, 0 means not set.
    DWORD m_dwSelectedBkColor;
    DWORD m_dwSelectedTextColor;
    int m_iSelectedFont;
    // An empty image name is passed over, and PaintStatusImage takes the next choice.
    CDuiString m_sSelectedImage;
    CDuiString m_sSelectedHotImage;
    CDuiString m_sSelectedDisabledImage;
};

// Adds no state of its own: checked is the same as selected. Without a group, a click toggles it.
class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
    bool GetCheck() const { return IsSelected(); }
};

}  // namespace DuiLib
