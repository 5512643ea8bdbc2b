#pragma once

#include "duilib/UILabel.h"

namespace DuiLib {

// A one-line text field: its settings and text. No layout of the installer
// uses it (the folder field is a rich edit).
class CEditUI : public CLabelUI {
public:
    CEditUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    // The text as a label draws it, masked in password mode.
    void PaintText(HDC hDC) override;

    void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode) { m_bPasswordMode = bPasswordMode; }
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetPasswordChar(TCHAR cPasswordChar) { m_cPasswordChar = cPasswordChar; }
    TCHAR GetPasswordChar() const { return m_cPasswordChar; }
    void SetNumberOnly(bool bNumberOnly) { m_bNumberOnly = bNumberOnly; }
    bool IsNumberOnly() const { return m_bNumberOnly; }

protected:
    UINT m_uMaxChar;
    bool m_bReadOnly;
    bool m_bPasswordMode;
    TCHAR m_cPasswordChar;
    bool m_bNumberOnly;
};

}  // namespace DuiLib
