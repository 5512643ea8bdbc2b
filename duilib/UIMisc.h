#pragma once

#include "duilib/UIContainer.h"
#include "duilib/UILabel.h"
#include "duilib/UIMinimal.h"

namespace DuiLib {

// Controls that no layout of the installer uses; each is its base under its
// own name.
DUILIB_DECLARE_MINIMAL_CONTROL(CScrollBarUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CComboUI, CContainerUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CComboBoxUI, CComboUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CActiveXUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CWebBrowserUI, CActiveXUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CDateTimeUI, CLabelUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CIpAddressUI, CLabelUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CGifUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CSequenceUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CPngImageUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CIconImageUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CAnimationUI, CControlUI)
DUILIB_DECLARE_MINIMAL_CONTROL(CFadeSequenceUI, CControlUI)

}  // namespace DuiLib
