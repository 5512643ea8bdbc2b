#pragma once

#include "duilib/UILabel.h"

namespace DuiLib {

// A label for longer texts with links: the link rectangles are recorded when
// the text is drawn; a click on one sends "link" with the link's index.
class CTextUI : public CLabelUI {
public:
    CTextUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void DoEvent(TEventUI& event) override;
    // HTML text records its link rectangles here, where clicks find them.
    void PaintText(HDC hDC) override;

    int GetLinkCount() const { return m_nLinks; }
    CDuiString* GetLinkContent(int iIndex);

    enum { kMaxLink = 8 };

protected:
    int LinkAt(POINT pt) const;

    int m_nLinks;
    int m_iHoverLink;
    RECT m_rcLinks[kMaxLink];
    CDuiString m_sLinks[kMaxLink];
};

}  // namespace DuiLib
