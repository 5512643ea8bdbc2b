/*
 * Supplies the class name and the interface lookup of controls that otherwise behave as their
 * bases. A name that does not match, or is NULL, is passed up the chain, so a CComboBoxUI answers
 * to "ComboBox", then to "Combo", then to whatever CContainerUI knows.
 */
#include "duilib/UIMisc.h"

#include <cwchar>

namespace DuiLib {

// No semicolon follows these lines, because each expands to complete function definitions.
DUILIB_DEFINE_MINIMAL_CONTROL(CScrollBarUI, CControlUI, L"ScrollBarUI", L"ScrollBar")
DUILIB_DEFINE_MINIMAL_CONTROL(CComboUI, CContainerUI, L"ComboUI", L"Combo")
DUILIB_DEFINE_MINIMAL_CONTROL(CComboBoxUI, CComboUI, L"ComboBoxUI", L"ComboBox")
DUILIB_DEFINE_MINIMAL_CONTROL(CActiveXUI, CControlUI, L"ActiveXUI", L"ActiveX")
DUILIB_DEFINE_MINIMAL_CONTROL(CWebBrowserUI, CActiveXUI, L"WebBrowserUI", L"WebBrowser")
DUILIB_DEFINE_MINIMAL_CONTROL(CDateTimeUI, CLabelUI, L"DateTimeUI", L"DateTime")
DUILIB_DEFINE_MINIMAL_CONTROL(CIpAddressUI, CLabelUI, L"IpAddressUI", L"IpAddress")
DUILIB_DEFINE_MINIMAL_CONTROL(CGifUI, CControlUI, L"GifUI", L"Gif")
DUILIB_DEFINE_MINIMAL_CONTROL(CSequenceUI, CControlUI, L"SequenceUI", L"Sequence")
DUILIB_DEFINE_MINIMAL_CONTROL(CPngImageUI, CControlUI, L"PngImageUI", L"PngImage")
DUILIB_DEFINE_MINIMAL_CONTROL(CIconImageUI, CControlUI, L"IconImageUI", L"IconImage")
DUILIB_DEFINE_MINIMAL_CONTROL(CAnimationUI, CControlUI, L"AnimationUI", L"Animation")
DUILIB_DEFINE_MINIMAL_CONTROL(CFadeSequenceUI, CControlUI, L"FadeSequenceUI", L"FadeSequence")

}  // namespace DuiLib
