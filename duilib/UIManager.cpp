/*
 * Keeps what the controls of one window share: the tree, fonts, images, default attributes, option
 * groups, focus and notifications. AttachDialog takes in a new tree, gives its controls the
 * manager and fills the name map that FindControl reads; ReapObjects takes a control out of these
 * records again. Notifications go to the sender's delegates and then to the notifiers, at once or
 * from a queue that FlushAsyncNotify empties. The statics, such as module handles, resource path,
 * plugins and installed font families, are shared by all managers in the process.
 */
#include "duilib/UIManager.h"

#include <cwchar>

#include "duilib/UIControl.h"
#include "duilib/UIRender.h"

namespace DuiLib {

HINSTANCE CPaintManagerUI::m_hInstance = NULL;
HINSTANCE CPaintManagerUI::m_hResourceInstance = NULL;
CDuiString CPaintManagerUI::m_pStrResourcePath;
CStdPtrArray CPaintManagerUI::m_aPreMessages;
CStdPtrArray CPaintManagerUI::m_aPlugins;
ILanguageUI* CPaintManagerUI::m_pLanInstance = NULL;
CStdStringPtrMap CPaintManagerUI::m_mapSystemFont;
CDuiString CPaintManagerUI::m_pStrDefaultFontName;

namespace {

// The EnumFontFamiliesW callback: one call per installed family.
int CALLBACK EnumSystemFontsProc(const LOGFONTW* lplf, const TEXTMETRICW* /*lptm*/,
                                 DWORD /*dwType*/, LPARAM /*lpData*/) {
    // Gives each map entry a value that is not NULL, so that Find can tell an installed family
    // from an unknown one. Only the address counts; it is static because the map outlives this
    // call.
    static int s_nPlaceholder;
    CPaintManagerUI::m_mapSystemFont.Insert(lplf->lfFaceName, &s_nPlaceholder);
    // A nonzero answer keeps the enumeration going.
    return 1;
}

}  // namespace

// The map stores plain pointers and does not know their type, so the strings are deleted here, key
// by key.
TImageCommRcInfo::~TImageCommRcInfo() {
    for (int i = 0; i < mapAttr.GetSize(); ++i) {
        LPCTSTR key = mapAttr.GetAt(i);
        if (key != NULL) delete static_cast<CDuiString*>(mapAttr.Find(key));
    }
}

// Works without a window: the manager can hold fonts and measure text before Init supplies one.
// The colours and the opacity of 255 apply until they are set otherwise.
CPaintManagerUI::CPaintManagerUI()
    : m_hWndPaint(NULL),
      m_hDcPaint(NULL),
      m_hDcMeasure(NULL),
      m_pRoot(NULL),
      m_pFocus(NULL),
      m_mNameHash(257),
      m_bShowUpdateRect(false),
      m_nOpacity(255),
      m_nBkTrans(0),
      m_bUpdateNeeded(false),
      m_bFirstLayout(true),
      m_bFullRepaint(true),
      m_bOpacityApplied(false),
      m_hDcOffscreen(NULL),
      m_hbmpOffscreen(NULL),
      m_hOldOffscreen(NULL),
      m_pOffscreenBits(NULL),
      m_hDcBackground(NULL),
      m_hbmpBackground(NULL),
      m_hOldBackground(NULL),
      m_pEventHover(NULL),
      m_pEventClick(NULL),
      m_pEventKey(NULL),
      m_bMouseTracking(false),
      m_hwndTooltip(NULL),
      m_pTooltipControl(NULL),
      m_uTimerID(0),
      m_bCaretShowing(false),
      m_pCaretControl(NULL),
      m_dwDefaultDisabledColor(0xFFA7A6AA),
      m_dwDefaultFontColor(0xFF000000),
      m_dwDefaultLinkFontColor(0xFF0000FF),
      m_dwDefaultLinkHoverFontColor(0xFFD3215F),
      m_dwDefaultSelectedBkColor(0xFFBAE4FF) {
    // The families are enumerated only while the shared map is empty, so later managers reuse what
    // the first one found.
    if (m_mapSystemFont.GetSize() == 0) {
        HDC hDC = ::GetDC(NULL);
        ::EnumFontFamiliesW(hDC, NULL, reinterpret_cast<FONTENUMPROCW>(EnumSystemFontsProc), 0);
        ::ReleaseDC(NULL, hDC);
    }

    // The default font: the default GUI font with the face rule applied.
    LOGFONTW lf;
    memset(&lf, 0, sizeof(lf));
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &lf);
    // The configured face is taken only if the enumeration found it; otherwise the stock font's
    // face stays.
    if (!m_pStrDefaultFontName.IsEmpty() && m_mapSystemFont.Find(m_pStrDefaultFontName) != NULL) {
        lstrcpynW(lf.lfFaceName, m_pStrDefaultFontName, LF_FACESIZE);
    }
    lf.lfCharSet = DEFAULT_CHARSET;
    m_DefaultFontInfo.hFont = ::CreateFontIndirectW(&lf);
    m_DefaultFontInfo.sFontName = lf.lfFaceName;
    // GDI gives a character height as a negative lfHeight: -11 is stored as size 11.
    m_DefaultFontInfo.iSize = -lf.lfHeight;
    m_DefaultFontInfo.bBold = lf.lfWeight >= FW_BOLD;
    m_DefaultFontInfo.bUnderline = lf.lfUnderline == TRUE;
    m_DefaultFontInfo.bItalic = lf.lfItalic == TRUE;
    // A tmHeight of 0 marks the metrics as not yet measured; GetDefaultFontInfo fills them in on
    // first use.
    memset(&m_DefaultFontInfo.tm, 0, sizeof(m_DefaultFontInfo.tm));

    m_szInitWindowSize.cx = m_szInitWindowSize.cy = 0;
    m_szMinWindow.cx = m_szMinWindow.cy = 0;
    m_szMaxWindow.cx = m_szMaxWindow.cy = 0;
    m_szRoundCorner.cx = m_szRoundCorner.cy = 0;
    m_rcSizeBox.left = m_rcSizeBox.top = m_rcSizeBox.right = m_rcSizeBox.bottom = 0;
    m_rcCaption.left = m_rcCaption.top = m_rcCaption.right = m_rcCaption.bottom = 0;
    m_rcLastInvalidate.left = m_rcLastInvalidate.top = m_rcLastInvalidate.right =
        m_rcLastInvalidate.bottom = 0;
    m_rcCaret.left = m_rcCaret.top = m_rcCaret.right = m_rcCaret.bottom = 0;
    m_szOffscreen.cx = m_szOffscreen.cy = 0;
    m_ptLastMousePos.x = m_ptLastMousePos.y = -1;
    memset(&m_ToolTip, 0, sizeof(m_ToolTip));

    // Besides listing the manager, this entry counts it: the destructor drops the font family map
    // when the list runs empty.
    m_aPreMessages.Add(this);
}

CPaintManagerUI::~CPaintManagerUI() {
    // The tree goes first: its controls leave the name map and the option
    // groups as they are deleted.
    m_pFocus = NULL;
    // Cleared before the tree is deleted, so that none of these is left pointing at a control that
    // is gone.
    m_pEventHover = m_pEventClick = m_pEventKey = NULL;
    RemoveAllTimers();
    delete m_pRoot;
    m_pRoot = NULL;
    // Trees that AttachDialog replaced and that were not yet cleaned up from the message queue end
    // here.
    for (int i = 0; i < m_aDelayedCleanup.GetSize(); ++i) {
        delete static_cast<CControlUI*>(m_aDelayedCleanup[i]);
    }
    m_aDelayedCleanup.Empty();
    for (int i = 0; i < m_aAsyncNotify.GetSize(); ++i)
        delete static_cast<TNotifyUI*>(m_aAsyncNotify[i]);
    m_aAsyncNotify.Empty();

    // Fonts, images and the name map go only after the controls, which refer to them while they
    // live.
    RemoveAllFonts();
    RemoveAllImages();
    RemoveAllDefaultAttributeList();
    RemoveAllImageCommonRc();
    RemoveAllOptionGroups();
    m_mNameHash.RemoveAll();
    if (m_DefaultFontInfo.hFont != NULL) ::DeleteObject(m_DefaultFontInfo.hFont);
    ReleaseOffscreen();
    if (m_hwndTooltip != NULL && ::IsWindow(m_hwndTooltip)) ::DestroyWindow(m_hwndTooltip);
    // A window DC must be given back with the window it came from, so m_hWndPaint has to be
    // unchanged since Init.
    if (m_hDcPaint != NULL) ::ReleaseDC(m_hWndPaint, m_hDcPaint);
    if (m_hDcMeasure != NULL) ::DeleteDC(m_hDcMeasure);

    m_aPreMessages.Remove(m_aPreMessages.Find(this));
    // The next manager learns the installed families anew.
    if (m_aPreMessages.GetSize() == 0) m_mapSystemFont.RemoveAll();
}

// Binds the manager to a window, or with NULL to none. It can be called again: whatever belongs to
// the previous window is released first.
void CPaintManagerUI::Init(HWND hWnd) {
    ReleaseOffscreen();
    // Must run before m_hWndPaint changes, because the DC belongs to the old window.
    if (m_hDcPaint != NULL) ::ReleaseDC(m_hWndPaint, m_hDcPaint);
    m_hWndPaint = hWnd;
    m_hDcPaint = hWnd != NULL ? ::GetDC(hWnd) : NULL;
    // The new window has had no opacity set yet, whatever was done to the old one.
    m_bOpacityApplied = false;
    m_bFullRepaint = true;
}

// Without a window, a memory DC compatible with the screen stands in. It is created on first need
// and kept until the destructor, so fonts can be measured before Init. The DC stays the manager's;
// callers do not release it.
HDC CPaintManagerUI::GetPaintDC() const {
    if (m_hDcPaint != NULL) return m_hDcPaint;
    if (m_hDcMeasure == NULL) m_hDcMeasure = ::CreateCompatibleDC(NULL);
    return m_hDcMeasure;
}

// ---------------------------------------------------------------------------
// Module and resource statics

HINSTANCE CPaintManagerUI::GetInstance() {
    return m_hInstance;
}

CDuiString CPaintManagerUI::GetInstancePath() {
    if (m_hInstance == NULL) return CDuiString();
    // The buffer is one larger than the length passed and starts zeroed, so the text is terminated
    // even if the path is cut off.
    wchar_t szModule[MAX_PATH + 1] = {0};
    ::GetModuleFileNameW(m_hInstance, szModule, MAX_PATH);
    wchar_t* pSlash = wcsrchr(szModule, L'\\');
    // Cuts behind the last backslash and keeps it: C:\App\setup.exe becomes C:\App\, ready for a
    // file name to be appended.
    if (pSlash != NULL) pSlash[1] = L'\0';
    return CDuiString(szModule);
}

// Resources come from the module itself until a separate resource module is set.
HINSTANCE CPaintManagerUI::GetResourceDll() {
    return m_hResourceInstance != NULL ? m_hResourceInstance : m_hInstance;
}

const CDuiString& CPaintManagerUI::GetResourcePath() {
    return m_pStrResourcePath;
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
    m_hInstance = hInst;
}

void CPaintManagerUI::SetResourceDll(HINSTANCE hInst) {
    m_hResourceInstance = hInst;
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    m_pStrResourcePath = pStrPath;
    if (m_pStrResourcePath.IsEmpty()) return;
    const wchar_t cEnd = m_pStrResourcePath.GetAt(m_pStrResourcePath.GetLength() - 1);
    // Makes the path end in a separator, so that "skin" is stored as "skin\". A path that ends in
    // a slash of either kind stays as it is, and an empty one stays empty, since a lone backslash
    // would mean the root of the drive.
    if (cEnd != L'\\' && cEnd != L'/') m_pStrResourcePath += L'\\';
}

// Registers the CreateControl function that a module exports. The module stays loaded after
// success, because the stored pointer leads into its code.
bool CPaintManagerUI::LoadPlugin(LPCTSTR pstrModuleName) {
    if (pstrModuleName == NULL) return false;
    HMODULE hModule = ::LoadLibraryW(pstrModuleName);
    if (hModule == NULL) return false;
    FARPROC pProc = ::GetProcAddress(hModule, "CreateControl");
    LPCREATECONTROL lpCreateControl = NULL;
    // Copies the bits of the pointer, which avoids a cast between two unrelated function types.
    memcpy(&lpCreateControl, &pProc, sizeof(lpCreateControl));
    if (lpCreateControl == NULL) {
        ::FreeLibrary(hModule);
        return false;
    }
    // A plugin that is already registered counts as loaded and is not listed twice.
    if (m_aPlugins.Find(reinterpret_cast<LPVOID>(lpCreateControl)) >= 0) return true;
    m_aPlugins.Add(reinterpret_cast<LPVOID>(lpCreateControl));
    return true;
}

CStdPtrArray* CPaintManagerUI::GetPlugins() {
    return &m_aPlugins;
}

void CPaintManagerUI::SetLanInstance(ILanguageUI* pLan) {
    m_pLanInstance = pLan;
}

ILanguageUI* CPaintManagerUI::GetLanInstance() {
    return m_pLanInstance;
}

// ---------------------------------------------------------------------------
// Window-level settings

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize.cx = cx;
    m_szInitWindowSize.cy = cy;
    // The window is resized only while no tree is attached; later calls just store the size.
    // SWP_NOMOVE makes the two zero coordinates irrelevant.
    if (m_pRoot == NULL && m_hWndPaint != NULL) {
        ::SetWindowPos(m_hWndPaint, NULL, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
    m_szRoundCorner.cx = cx;
    m_szRoundCorner.cy = cy;
}

void CPaintManagerUI::SetMinInfo(int cx, int cy) {
    m_szMinWindow.cx = cx;
    m_szMinWindow.cy = cy;
}

void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
    m_szMaxWindow.cx = cx;
    m_szMaxWindow.cy = cy;
}

void CPaintManagerUI::SetTransparent(int nOpacity) {
    // Clamped because ApplyOpacity narrows the value to a byte: 300 would wrap to 44 instead of
    // meaning opaque.
    if (nOpacity < 0) nOpacity = 0;
    if (nOpacity > 255) nOpacity = 255;
    m_nOpacity = nOpacity;
    ApplyOpacity();
}

void CPaintManagerUI::SetBackgroundTransparent(int nMode) {
    m_nBkTrans = nMode;
    ApplyOpacity();
}

// Brings the window's layered style in line with m_nOpacity and m_nBkTrans. Both setters end here,
// so the result must not depend on which came first.
void CPaintManagerUI::ApplyOpacity() {
    // Without a window, the setters only store their values.
    if (m_hWndPaint == NULL) return;
    const LONG exStyle = ::GetWindowLongW(m_hWndPaint, GWL_EXSTYLE);
    if (m_nBkTrans == 1) {
        // UpdateLayeredWindow refuses a window whose constant opacity was
        // set, so a layout that names "alpha" before "bktrans" gets its
        // layered state reset; the mode-1 paint makes the window layered
        // again.
        if (m_bOpacityApplied) {
            ::SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
            m_bOpacityApplied = false;
        }
        return;
    }
    // Below 255 the window needs the layered style before its opacity can be set. At 255 only a
    // window that was given an opacity earlier is touched: 200 and then 255 makes it opaque again,
    // while a window that was never translucent does not become layered.
    if (m_nOpacity < 255) {
        if ((exStyle & WS_EX_LAYERED) == 0)
            ::SetWindowLongW(m_hWndPaint, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        ::SetLayeredWindowAttributes(m_hWndPaint, 0, static_cast<BYTE>(m_nOpacity), LWA_ALPHA);
        m_bOpacityApplied = true;
    } else if (m_bOpacityApplied) {
        ::SetLayeredWindowAttributes(m_hWndPaint, 0, 255, LWA_ALPHA);
    }
}

// ---------------------------------------------------------------------------
// Fonts

HFONT CPaintManagerUI::CreateRuledFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                       bool bItalic, TFontInfo* pInfo) {
    // Shared by the default font and the custom fonts. It starts from the stock GUI font, so
    // whatever the caller does not specify has a usable value.
    LOGFONTW lf;
    memset(&lf, 0, sizeof(lf));
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &lf);
    // The face only when that family is installed (the case counts);
    // otherwise the default GUI font's face with the requested size.
    if (pStrFontName != NULL && m_mapSystemFont.Find(pStrFontName) != NULL) {
        lstrcpynW(lf.lfFaceName, pStrFontName, LF_FACESIZE);
    }
    lf.lfCharSet = DEFAULT_CHARSET;
    // Negative, so that GDI takes the size as character height and not as cell height: a size of
    // 12 becomes -12.
    lf.lfHeight = -nSize;
    if (bBold) lf.lfWeight += FW_BOLD;
    if (bUnderline) lf.lfUnderline = TRUE;
    if (bItalic) lf.lfItalic = TRUE;
    HFONT hFont = ::CreateFontIndirectW(&lf);
    // On failure pInfo is left untouched, so callers must check the result before they use it.
    if (hFont == NULL) return NULL;
    pInfo->hFont = hFont;
    // Records the face that was chosen, which is the stock one when the requested family is not
    // installed.
    pInfo->sFontName = lf.lfFaceName;
    pInfo->iSize = nSize;
    pInfo->bBold = bBold;
    pInfo->bUnderline = bUnderline;
    pInfo->bItalic = bItalic;
    // Zero metrics tell GetFontInfo and GetDefaultFontInfo to measure the font when it is first
    // asked for.
    memset(&pInfo->tm, 0, sizeof(pInfo->tm));
    return hFont;
}

// Measures once and keeps the result. The pointer leads to the manager's own record, which
// SetDefaultFont overwrites in place.
TFontInfo* CPaintManagerUI::GetDefaultFontInfo() {
    if (m_DefaultFontInfo.tm.tmHeight == 0) {
        HDC hDC = GetPaintDC();
        // The previous font is selected back afterwards; a font that is still selected into a DC
        // cannot be deleted properly.
        HGDIOBJ hOldFont = ::SelectObject(hDC, m_DefaultFontInfo.hFont);
        ::GetTextMetricsW(hDC, &m_DefaultFontInfo.tm);
        ::SelectObject(hDC, hOldFont);
    }
    return &m_DefaultFontInfo;
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
    TFontInfo info;
    // The new font is created before the old one is deleted, so a failure leaves the current
    // default in use.
    if (CreateRuledFont(pStrFontName, nSize, bBold, bUnderline, bItalic, &info) == NULL) return;
    if (m_DefaultFontInfo.hFont != NULL) ::DeleteObject(m_DefaultFontInfo.hFont);
    // The copy passes the font handle to the member, which the destructor deletes.
    m_DefaultFontInfo = info;
}

DWORD CPaintManagerUI::GetCustomFontCount() const {
    return static_cast<DWORD>(m_aCustomFonts.GetSize());
}

HFONT CPaintManagerUI::AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                               bool bItalic) {
    return AddFontAt(m_aCustomFonts.GetSize(), pStrFontName, nSize, bBold, bUnderline, bItalic);
}

// Inserts a font so that it gets the given index; the current count is allowed and appends. Fonts
// behind it move up: with three fonts, an insert at 1 turns the old font 1 into font 2, and an
// index noted earlier then means another font.
HFONT CPaintManagerUI::AddFontAt(int index, LPCTSTR pStrFontName, int nSize, bool bBold,
                                 bool bUnderline, bool bItalic) {
    if (index < 0 || index > m_aCustomFonts.GetSize()) return NULL;
    TFontInfo* pFontInfo = new TFontInfo;
    HFONT hFont = CreateRuledFont(pStrFontName, nSize, bBold, bUnderline, bItalic, pFontInfo);
    // Either step can fail, so the handle is deleted only if it was created, and the record in
    // both cases. After success the array owns both.
    if (hFont == NULL || !m_aCustomFonts.InsertAt(index, pFontInfo)) {
        if (hFont != NULL) ::DeleteObject(hFont);
        delete pFontInfo;
        return NULL;
    }
    return hFont;
}

// Can use the result unchecked, because GetFontInfo by index answers with the default font for an
// index out of range.
HFONT CPaintManagerUI::GetFont(int index) {
    return GetFontInfo(index)->hFont;
}

// An index outside the custom fonts, such as -1, means the default font, so this form does not
// return NULL. The metrics are measured on first use and kept in the record.
TFontInfo* CPaintManagerUI::GetFontInfo(int index) {
    if (index < 0 || index >= m_aCustomFonts.GetSize()) return GetDefaultFontInfo();
    TFontInfo* pFontInfo = static_cast<TFontInfo*>(m_aCustomFonts[index]);
    if (pFontInfo->tm.tmHeight == 0) {
        HDC hDC = GetPaintDC();
        HGDIOBJ hOldFont = ::SelectObject(hDC, pFontInfo->hFont);
        ::GetTextMetricsW(hDC, &pFontInfo->tm);
        ::SelectObject(hDC, hOldFont);
    }
    return pFontInfo;
}

TFontInfo* CPaintManagerUI::GetFontInfo(HFONT hFont) {
    const int index = GetFontIndex(hFont);
    // The miss is handled here and not passed on: GetFontInfo(-1) would present the default font
    // as the record of an unknown handle.
    if (index < 0) return hFont == m_DefaultFontInfo.hFont ? GetDefaultFontInfo() : NULL;
    return GetFontInfo(index);
}

bool CPaintManagerUI::FindFont(HFONT hFont) const {
    return GetFontIndex(hFont) >= 0;
}

// Searches the custom fonts only; the default font's handle gives -1, like an unknown one.
int CPaintManagerUI::GetFontIndex(HFONT hFont) const {
    for (int i = 0; i < m_aCustomFonts.GetSize(); ++i) {
        if (static_cast<TFontInfo*>(m_aCustomFonts[i])->hFont == hFont) return i;
    }
    return -1;
}

bool CPaintManagerUI::RemoveFont(HFONT hFont) {
    return RemoveFontAt(GetFontIndex(hFont));
}

// Frees handle and record before the entry leaves the array. The fonts behind it move down by one,
// so indexes noted earlier shift.
bool CPaintManagerUI::RemoveFontAt(int index) {
    TFontInfo* pFontInfo = static_cast<TFontInfo*>(m_aCustomFonts.GetAt(index));
    if (pFontInfo == NULL) return false;
    ::DeleteObject(pFontInfo->hFont);
    delete pFontInfo;
    return m_aCustomFonts.Remove(index);
}

void CPaintManagerUI::RemoveAllFonts() {
    for (int i = 0; i < m_aCustomFonts.GetSize(); ++i) {
        TFontInfo* pFontInfo = static_cast<TFontInfo*>(m_aCustomFonts[i]);
        ::DeleteObject(pFontInfo->hFont);
        delete pFontInfo;
    }
    // The array does not own its elements, so it is emptied only after the loop has freed them.
    m_aCustomFonts.Empty();
}

// ---------------------------------------------------------------------------
// Images, default attribute lists, presets, option groups

const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) {
    // Looks only in the cache and loads nothing; GetImageEx is the form that loads.
    if (bitmap == NULL) return NULL;
    return static_cast<const TImageInfo*>(m_mImageHash.Find(bitmap));
}

// The cache key is the name alone. Once an image is cached, the type and mask of later calls have
// no effect until RemoveImage drops it.
const TImageInfo* CPaintManagerUI::GetImageEx(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
    const TImageInfo* data = GetImage(bitmap);
    if (data == NULL) data = AddImage(bitmap, type, mask);
    return data;
}

const TImageInfo* CPaintManagerUI::AddImage(LPCTSTR bitmap, LPCTSTR type, DWORD mask) {
    if (bitmap == NULL || bitmap[0] == L'\0') return NULL;
    const TImageInfo* pExisting = GetImage(bitmap);
    // Returning the cached image keeps a second load from replacing one that callers may still
    // point to.
    if (pExisting != NULL) return pExisting;
    TImageInfo* data = NULL;
    // Only an all-digit name together with a resource type counts as an id: "101" with a type
    // loads resource 101, while "101" without a type or "101a" with one is loaded by name.
    bool bNumber = type != NULL && type[0] != L'\0';
    for (LPCTSTR p = bitmap; bNumber && *p != L'\0'; ++p) bNumber = *p >= L'0' && *p <= L'9';
    if (bNumber) {
        // With a resource type, a number names a resource by id.
        data = CRenderEngine::LoadImage(static_cast<UINT>(wcstol(bitmap, NULL, 10)), type, mask);
    } else {
        data = CRenderEngine::LoadImage(bitmap, type, mask);
    }
    // A failed load is not cached, so the next request tries again.
    if (data == NULL) return NULL;
    m_mImageHash.Insert(bitmap, data);
    return data;
}

// Frees the image at once; pointers handed out earlier by GetImage or AddImage are invalid
// afterwards.
bool CPaintManagerUI::RemoveImage(LPCTSTR bitmap) {
    TImageInfo* data = const_cast<TImageInfo*>(GetImage(bitmap));
    if (data == NULL) return false;
    CRenderEngine::FreeImage(data);
    return m_mImageHash.Remove(bitmap);
}

void CPaintManagerUI::RemoveAllImages() {
    for (int i = 0; i < m_mImageHash.GetSize(); ++i) {
        LPCTSTR key = m_mImageHash.GetAt(i);
        // The map holds plain pointers, so each image is freed before the keys go.
        if (key != NULL) CRenderEngine::FreeImage(static_cast<TImageInfo*>(m_mImageHash.Find(key)));
    }
    m_mImageHash.RemoveAll();
}

void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName,
                                              LPCTSTR pStrControlAttrList) {
    if (pStrControlName == NULL) return;
    CDuiString* pDefaultAttr = new CDuiString(pStrControlAttrList);
    // Set stores the new list and hands back the one it replaces, which is then deleted. For a new
    // name there is none, and deleting NULL does nothing.
    CDuiString* pOld =
        static_cast<CDuiString*>(m_DefaultAttrHash.Set(pStrControlName, pDefaultAttr));
    delete pOld;
}

// The result points into the stored string, so it holds only until the list is replaced or
// removed. NULL means that the control has no defaults.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
    if (pStrControlName == NULL) return NULL;
    const CDuiString* pDefaultAttr =
        static_cast<const CDuiString*>(m_DefaultAttrHash.Find(pStrControlName));
    return pDefaultAttr != NULL ? pDefaultAttr->GetData() : NULL;
}

bool CPaintManagerUI::RemoveDefaultAttributeList(LPCTSTR pStrControlName) {
    CDuiString* pDefaultAttr = static_cast<CDuiString*>(m_DefaultAttrHash.Find(pStrControlName));
    if (pDefaultAttr == NULL) return false;
    // The string has to be freed while the map can still find it; Remove drops only the entry.
    delete pDefaultAttr;
    return m_DefaultAttrHash.Remove(pStrControlName);
}

void CPaintManagerUI::RemoveAllDefaultAttributeList() {
    for (int i = 0; i < m_DefaultAttrHash.GetSize(); ++i) {
        LPCTSTR key = m_DefaultAttrHash.GetAt(i);
        if (key != NULL) delete static_cast<CDuiString*>(m_DefaultAttrHash.Find(key));
    }
    m_DefaultAttrHash.RemoveAll();
}

// A stored record belongs to the manager, which deletes it in RemoveAllImageCommonRc.
bool CPaintManagerUI::AddImageCommonRc(LPCTSTR pStrName, TImageCommRcInfo* pInfo) {
    if (pStrName == NULL || pInfo == NULL) return false;
    return m_mImageCommRc.Insert(pStrName, pInfo);
}

TImageCommRcInfo* CPaintManagerUI::GetTImageCommRc(LPCTSTR pStrName) const {
    if (pStrName == NULL) return NULL;
    return static_cast<TImageCommRcInfo*>(m_mImageCommRc.Find(pStrName));
}

void CPaintManagerUI::RemoveAllImageCommonRc() {
    for (int i = 0; i < m_mImageCommRc.GetSize(); ++i) {
        LPCTSTR key = m_mImageCommRc.GetAt(i);
        if (key != NULL) delete static_cast<TImageCommRcInfo*>(m_mImageCommRc.Find(key));
    }
    m_mImageCommRc.RemoveAll();
}

// The first member creates the group. The answer is false for a control that is already in it, so
// each control is listed once.
bool CPaintManagerUI::AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    if (pStrGroupName == NULL || pControl == NULL) return false;
    CStdPtrArray* aOptionGroup = static_cast<CStdPtrArray*>(m_mOptionGroup.Find(pStrGroupName));
    if (aOptionGroup == NULL) {
        aOptionGroup = new CStdPtrArray(6);
        m_mOptionGroup.Insert(pStrGroupName, aOptionGroup);
    }
    if (aOptionGroup->Find(pControl) >= 0) return false;
    aOptionGroup->Add(pControl);
    return true;
}

CStdPtrArray* CPaintManagerUI::GetOptionGroup(LPCTSTR pStrGroupName) {
    if (pStrGroupName == NULL) return NULL;
    return static_cast<CStdPtrArray*>(m_mOptionGroup.Find(pStrGroupName));
}

// Takes the control out of its group but does not delete it. The last one to leave takes the group
// along, so an array obtained from GetOptionGroup must not be kept across this call.
void CPaintManagerUI::RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl) {
    CStdPtrArray* aOptionGroup = GetOptionGroup(pStrGroupName);
    if (aOptionGroup == NULL) return;
    aOptionGroup->Remove(aOptionGroup->Find(pControl));
    if (aOptionGroup->IsEmpty()) {
        delete aOptionGroup;
        m_mOptionGroup.Remove(pStrGroupName);
    }
}

void CPaintManagerUI::RemoveAllOptionGroups() {
    for (int i = 0; i < m_mOptionGroup.GetSize(); ++i) {
        LPCTSTR key = m_mOptionGroup.GetAt(i);
        // Deletes the arrays only; the controls in them belong to the tree.
        if (key != NULL) delete static_cast<CStdPtrArray*>(m_mOptionGroup.Find(key));
    }
    m_mOptionGroup.RemoveAll();
}

// ---------------------------------------------------------------------------
// The control tree

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    // Comes first, while the old tree is still attached, so that the control losing the focus gets
    // its event and notification as usual.
    SetFocus(NULL);
    m_pEventHover = m_pEventClick = m_pEventKey = NULL;
    m_pTooltipControl = NULL;
    m_pCaretControl = NULL;
    if (m_pRoot != NULL) {
        // The old tree may be what called us (an event handler); it goes
        // later, from the message queue, or with the manager.
        RemoveAllTimers();
        // Queued here, the old tree is still intact when control returns to the handler that
        // started the change; the posted message brings the cleanup about.
        m_aDelayedCleanup.Add(m_pRoot);
        if (m_hWndPaint != NULL) ::PostMessageW(m_hWndPaint, UM_ASYNCNOTIFY, 0, 0);
    }
    // Emptied before InitControls fills it, so no name leads into the old tree.
    m_mNameHash.RemoveAll();
    m_pRoot = pControl;
    // The new tree has neither a layout nor a painted image yet, so all three flags ask for a
    // complete pass.
    m_bUpdateNeeded = true;
    m_bFirstLayout = true;
    m_bFullRepaint = true;
    ReleaseOffscreen();
    return InitControls(pControl);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (pControl == NULL) return false;
    // The controls get their manager before their names are registered. Without an explicit
    // parent, the control keeps the one it has.
    pControl->SetManager(this, pParent != NULL ? pParent : pControl->GetParent(), true,
                         pControl->GetCallBack());
    // The callback answers NULL for each control, so the search never stops early and visits the
    // whole tree.
    pControl->FindControl(FindControlFromNameHash, this, UIFIND_ALL);
    return true;
}

// Removes the manager's references to a control that is going away. The control must still be
// alive here, because its name is read to find its map entry.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (pControl == NULL) return;
    if (pControl == m_pFocus) m_pFocus = NULL;
    if (pControl == m_pEventHover) m_pEventHover = NULL;
    if (pControl == m_pEventClick) m_pEventClick = NULL;
    if (pControl == m_pEventKey) m_pEventKey = NULL;
    if (pControl == m_pTooltipControl) m_pTooltipControl = NULL;
    if (pControl == m_pCaretControl) m_pCaretControl = NULL;
    KillTimer(pControl);
    RemovePostPaint(pControl);
    const CDuiString sName = pControl->GetName();
    // The entry is removed only if it is this control's. When two controls share a name, the map
    // holds the one registered last, and the end of the other must not make it unfindable.
    if (!sName.IsEmpty() && m_mNameHash.Find(sName) == pControl) m_mNameHash.Remove(sName);
    // Queued notifications of this sender would reach it after its end. The loop runs backwards,
    // so a removal does not shift entries that are still to be checked.
    for (int i = m_aAsyncNotify.GetSize() - 1; i >= 0; --i) {
        TNotifyUI* pMsg = static_cast<TNotifyUI*>(m_aAsyncNotify[i]);
        if (pMsg->pSender == pControl) {
            delete pMsg;
            m_aAsyncNotify.Remove(i);
        }
    }
}

// Run by InitControls for each control of a tree, to fill the name map; it finds nothing itself.
CControlUI* CALLBACK CPaintManagerUI::FindControlFromNameHash(CControlUI* pThis, LPVOID pData) {
    CPaintManagerUI* pManager = static_cast<CPaintManagerUI*>(pData);
    const CDuiString sName = pThis->GetName();
    if (sName.IsEmpty()) return NULL;
    // Registered last wins: the walk goes on through the whole tree.
    pManager->m_mNameHash.Set(sName, pThis);
    return NULL;
}

CControlUI* CALLBACK CPaintManagerUI::FindControlFromPoint(CControlUI* pThis, LPVOID pData) {
    const POINT* pPoint = static_cast<const POINT*>(pData);
    // PtInRect leaves out the right and bottom edges: a control from 0 to 100 is hit at 99 but not
    // at 100, so neighbours that share an edge do not both match.
    return ::PtInRect(&pThis->GetPos(), *pPoint) ? pThis : NULL;
}

CControlUI* CALLBACK CPaintManagerUI::FindControlFromName(CControlUI* pThis, LPVOID pData) {
    LPCTSTR pstrName = static_cast<LPCTSTR>(pData);
    return pThis->GetName() == pstrName ? pThis : NULL;
}

namespace {

// Carries the search through the tree walk; iIndex counts down the matches still to be skipped.
struct ClassQuery {
    LPCTSTR pstrClass;
    int iIndex;
};

}  // namespace

CControlUI* CALLBACK CPaintManagerUI::FindControlFromClass(CControlUI* pThis, LPVOID pData) {
    ClassQuery* pQuery = static_cast<ClassQuery*>(pData);
    // Compares the exact class name, so a control of a derived class that has its own name does
    // not match.
    if (wcscmp(pThis->GetClass(), pQuery->pstrClass) != 0) return NULL;
    // The index is tested and then lowered: with 2, the first match sees 2, the second sees 1, and
    // the third sees 0 and is returned. A negative index finds nothing.
    return pQuery->iIndex-- == 0 ? pThis : NULL;
}

// Answers from the name map without walking the tree, so for a shared name it gives the control
// registered last.
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    if (pstrName == NULL) return NULL;
    return static_cast<CControlUI*>(m_mNameHash.Find(pstrName));
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (m_pRoot == NULL) return NULL;
    return m_pRoot->FindControl(FindControlFromPoint, &pt,
                                UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// Walks the tree under pParent, or the whole tree for NULL, and compares names directly. Unlike
// FindControl it does not depend on the name map, and it can be limited to one branch.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
    if (pParent == NULL) pParent = m_pRoot;
    if (pParent == NULL || pstrName == NULL) return NULL;
    return pParent->FindControl(FindControlFromName, const_cast<LPTSTR>(pstrName), UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (pParent == NULL) pParent = m_pRoot;
    if (pParent == NULL) return NULL;
    return pParent->FindControl(FindControlFromPoint, &pt,
                                UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass,
                                                   int iIndex) {
    if (pParent == NULL) pParent = m_pRoot;
    if (pParent == NULL || pstrClass == NULL) return NULL;
    // The query may live on the stack, because the search is over when FindControl returns.
    ClassQuery query = {pstrClass, iIndex};
    return pParent->FindControl(FindControlFromClass, &query, UIFIND_ALL);
}

// Moves the focus between controls: the old one hears of its loss before the new one hears of its
// gain. NULL only takes the focus away.
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    if (pControl == m_pFocus) return;
    if (m_pFocus != NULL) {
        TEventUI event = {};
        event.Type = UIEVENT_KILLFOCUS;
        // The sender of the loss event is the control that is to get the focus next, possibly
        // NULL.
        event.pSender = pControl;
        event.dwTimestamp = ::GetTickCount();
        CControlUI* pOld = m_pFocus;
        // Cleared before the handlers run, so a handler that calls SetFocus itself does not send
        // the loss to the old control again.
        m_pFocus = NULL;
        pOld->Event(event);
        SendNotify(pOld, DUI_MSGTYPE_KILLFOCUS);
    }
    // A control of another manager, or one that is hidden or disabled, is refused. The old focus
    // is gone by then, so no control has it.
    if (pControl != NULL && pControl->GetManager() == this && pControl->IsVisible() &&
        pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event = {};
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = pControl;
        event.dwTimestamp = ::GetTickCount();
        m_pFocus->Event(event);
        SendNotify(m_pFocus, DUI_MSGTYPE_SETFOCUS);
    }
    // The member is tested and not pControl, because the control may have been refused or a
    // handler may have moved the focus. The window takes the system's keyboard focus only if it
    // lacks it.
    if (m_pFocus != NULL && m_hWndPaint != NULL && ::GetFocus() != m_hWndPaint) {
        ::SetFocus(m_hWndPaint);
    }
}

// ---------------------------------------------------------------------------
// Notifications

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
    // A notifier is listed once, or it would hear each notification twice. The list does not own
    // its notifiers.
    if (pNotifier == NULL || m_aNotifiers.Find(pNotifier) >= 0) return false;
    return m_aNotifiers.Add(pNotifier);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
    const int index = m_aNotifiers.Find(pNotifier);
    if (index < 0) return false;
    return m_aNotifiers.Remove(index);
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam,
                                 LPARAM lParam, bool bAsync) {
    TNotifyUI Msg;
    Msg.pSender = pControl;
    Msg.sType = pstrMessage;
    Msg.wParam = wParam;
    Msg.lParam = lParam;
    SendNotify(Msg, bAsync);
}

// Fills in the mouse position and time itself, overwriting what the caller put there. The position
// is in client coordinates, or 0, 0 without a window.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Msg.ptMouse.x = Msg.ptMouse.y = 0;
    if (m_hWndPaint != NULL && ::GetCursorPos(&Msg.ptMouse))
        ::ScreenToClient(m_hWndPaint, &Msg.ptMouse);
    Msg.dwTimestamp = ::GetTickCount();
    if (bAsync) {
        // The queue needs its own copy, because the caller's message is often a local variable
        // that is gone by the time of delivery.
        m_aAsyncNotify.Add(new TNotifyUI(Msg));
        // The posted message prompts the delivery; without a window the entry waits until
        // FlushAsyncNotify is called.
        if (m_hWndPaint != NULL) ::PostMessageW(m_hWndPaint, UM_ASYNCNOTIFY, 0, 0);
        return;
    }
    // The delegates of the sender first, then every notifier; their answers
    // do not stop the others.
    if (Msg.pSender != NULL && Msg.pSender->OnNotify) Msg.pSender->OnNotify(&Msg);
    for (int i = 0; i < m_aNotifiers.GetSize(); ++i) {
        static_cast<INotifyUI*>(m_aNotifiers[i])->Notify(Msg);
    }
}

// Delivers the queue in the order of sending, in the same way as the direct path of SendNotify.
// Notifications that handlers queue meanwhile are delivered in this call too.
void CPaintManagerUI::FlushAsyncNotify() {
    while (!m_aAsyncNotify.IsEmpty()) {
        TNotifyUI* pMsg = static_cast<TNotifyUI*>(m_aAsyncNotify[0]);
        // The entry leaves the queue before the handlers run, so a handler that reaps its sender
        // or flushes again cannot delete or deliver it a second time.
        m_aAsyncNotify.Remove(0);
        if (pMsg->pSender != NULL && pMsg->pSender->OnNotify) pMsg->pSender->OnNotify(pMsg);
        for (int i = 0; i < m_aNotifiers.GetSize(); ++i) {
            static_cast<INotifyUI*>(m_aNotifiers[i])->Notify(*pMsg);
        }
        delete pMsg;
    }
}

void CPaintManagerUI::Invalidate(RECT& rcItem) {
    // Recorded even when the rectangle is empty or there is no window.
    m_rcLastInvalidate = rcItem;
    // A rectangle without area adds nothing to the update region. Controls
    // being built have no position yet and repaint through here hundreds
    // of times, and each call is a trip to the window server under Wine.
    if (rcItem.left == rcItem.right || rcItem.top == rcItem.bottom) return;
    // FALSE leaves the background unerased, which avoids a flash before the repaint.
    if (m_hWndPaint != NULL) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

}  // namespace DuiLib
