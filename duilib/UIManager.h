#pragma once

#include <windows.h>

#include <commctrl.h>

#include "duilib/UIDefine.h"
#include "duilib/UIUtils.h"
#include "duilib/UIZip.h"

namespace DuiLib {

class CControlUI;

// Posted by a paint manager to its own window for every timer message that
// passes its pre-message handler: the layered caret blinks at that pace.
#define UM_CARETBLINK (WM_APP + 3002)
// Posted to run queued notifications and delete replaced control trees.
#define UM_ASYNCNOTIFY (WM_APP + 1)

typedef struct tagTFontInfo {
    HFONT hFont;
    CDuiString sFontName;  // the face actually used
    int iSize;
    bool bBold;
    bool bUnderline;
    bool bItalic;
    TEXTMETRICW tm;  // filled when first asked for
} TFontInfo;

// A decoded image: a 32-bit top-down DIB section with premultiplied alpha.
typedef struct tagTImageInfo {
    HBITMAP hBitmap;
    LPBYTE pBits;  // the section's pixels, nX * nY words 0xAARRGGBB
    int nX;
    int nY;
    bool bAlpha;  // some pixel is not opaque
    CDuiString sResType;
    DWORD dwMask;
} TImageInfo;

// An ImageRc preset: attribute name -> heap CDuiString* value, 83 buckets.
// Owns its values.
struct TImageCommRcInfo {
    TImageCommRcInfo() : mapAttr(83) {}
    ~TImageCommRcInfo();
    CStdStringPtrMap mapAttr;

private:
    TImageCommRcInfo(const TImageCommRcInfo&) = delete;
    TImageCommRcInfo& operator=(const TImageCommRcInfo&) = delete;
};

// The toolkit's paint manager: the resources a window's controls share
// (fonts, images, default attribute lists, presets, option groups), the
// window-level settings a layout declares, the control tree with its name
// map, focus and notifications, and, as process-wide statics, the skin store
// that serves layouts and images from zip archives. User-interface thread
// only; nothing here is locked.
class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();

    // Binds the manager to its window. Window painting and message handling
    // build on this.
    void Init(HWND hWnd);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    HWND GetTooltipWindow() const { return m_hwndTooltip; }
    // The window's DC; without a window a memory DC on the screen, so text
    // can be measured before the window exists.
    HDC GetPaintDC() const;

    // Module and resource statics.
    static HINSTANCE GetInstance();
    static CDuiString GetInstancePath();
    static HINSTANCE GetResourceDll();
    static const CDuiString& GetResourcePath();
    static const CDuiString& GetResourceZip();
    static bool IsCachedResourceZip();
    static void SetInstance(HINSTANCE hInst);
    static void SetResourceDll(HINSTANCE hInst);
    // Kept as given; a folder given without a trailing separator gets one.
    static void SetResourcePath(LPCTSTR pStrPath);

    // The skin store.
    static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false);
    static void SetResourceZipEx(LPCTSTR pstrZip);
    static void SetXmlZip(LPCTSTR pstrZip);
    static void SetBaseResourceZip(LPVOID pVoid, unsigned int len);
    static void SetSkinExResourceZip(LPVOID pVoid, unsigned int len);
    static const CDuiString& GetResourceZipEx();
    static const CDuiString& GetXmlZip();
    static HZIP GetBaseResourceZipHandle();
    static HZIP GetSkinExResourceZipHandle();
    static HZIP GetXmlResourceZipHandle();
    // Reads a skin file into a new array that the caller frees with delete[];
    // 0 when nothing was found. pData must come in as NULL.
    static int LoadFileData(LPCTSTR pstrName, LPBYTE& pData, bool bXml);
    static int LoadFileDataFromZip(LPCTSTR pstrName, LPBYTE& pData, HZIP hBase, HZIP hSkinEx,
                                   HZIP hXml);
    // Closes the archives and frees the store's copies; the store is then as
    // at start.
    static void Term();

    // Control plug-ins: DLLs that export "CreateControl".
    static bool LoadPlugin(LPCTSTR pstrModuleName);
    static CStdPtrArray* GetPlugins();

    static void SetLanInstance(ILanguageUI* pLan);
    static ILanguageUI* GetLanInstance();

    // Window-level settings of a layout.
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy);
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy);
    bool IsShowUpdateRect() const { return m_bShowUpdateRect; }
    void SetShowUpdateRect(bool show) { m_bShowUpdateRect = show; }
    // The constant window opacity (0 to 255) a layout asked for; 255 when
    // none. Applied to the window in every mode but 1, whose pixels carry
    // their own alpha.
    int GetTransparent() const { return m_nOpacity; }
    void SetTransparent(int nOpacity);
    // Painting mode: 0 plain, 1 layered with per-pixel alpha, 2 background
    // snapshot; other values paint as 0.
    void SetBackgroundTransparent(int nMode);
    bool IsBackgroundTransparent() const { return m_nBkTrans == 1; }
    int GetBackgroundTransparentMode() const { return m_nBkTrans; }

    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD dwColor) { m_dwDefaultDisabledColor = dwColor; }
    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD dwColor) { m_dwDefaultFontColor = dwColor; }
    DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
    void SetDefaultLinkFontColor(DWORD dwColor) { m_dwDefaultLinkFontColor = dwColor; }
    DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
    void SetDefaultLinkHoverFontColor(DWORD dwColor) { m_dwDefaultLinkHoverFontColor = dwColor; }
    DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
    void SetDefaultSelectedBkColor(DWORD dwColor) { m_dwDefaultSelectedBkColor = dwColor; }

    // Fonts. Every face goes through the face rule: the requested face when
    // that family is installed (exact case), else the default GUI font's.
    TFontInfo* GetDefaultFontInfo();
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    DWORD GetCustomFontCount() const;
    HFONT AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    HFONT AddFontAt(int index, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                    bool bItalic);
    // Out-of-range indexes give the default font.
    HFONT GetFont(int index);
    TFontInfo* GetFontInfo(int index);
    TFontInfo* GetFontInfo(HFONT hFont);
    bool FindFont(HFONT hFont) const;
    int GetFontIndex(HFONT hFont) const;
    bool RemoveFont(HFONT hFont);
    bool RemoveFontAt(int index);
    void RemoveAllFonts();

    // Images, decoded once and kept by name.
    const TImageInfo* GetImage(LPCTSTR bitmap);
    const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = NULL, DWORD mask = 0);
    const TImageInfo* AddImage(LPCTSTR bitmap, LPCTSTR type = NULL, DWORD mask = 0);
    bool RemoveImage(LPCTSTR bitmap);
    void RemoveAllImages();

    // Default attribute lists, by element name or any list name.
    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
    void RemoveAllDefaultAttributeList();

    // ImageRc presets. AddImageCommonRc takes ownership on success and
    // refuses a name it holds already.
    bool AddImageCommonRc(LPCTSTR pStrName, TImageCommRcInfo* pInfo);
    TImageCommRcInfo* GetTImageCommRc(LPCTSTR pStrName) const;
    void RemoveAllImageCommonRc();

    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    CStdPtrArray* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    // The control tree. The manager owns the attached root.
    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = NULL);
    void ReapObjects(CControlUI* pControl);
    CControlUI* GetRoot() const { return m_pRoot; }
    // The name map holds, for each name, the control registered last.
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);

    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl);

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // Synchronous: the sender's OnNotify event, then every notifier in order.
    // Asynchronous notifications wait in a queue until FlushAsyncNotify.
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);
    void FlushAsyncNotify();

    // Repaint requests. The rectangle is recorded as the last invalidated one.
    void Invalidate(RECT& rcItem);
    const RECT& GetLastInvalidateRect() const { return m_rcLastInvalidate; }
    void NeedUpdate() { m_bUpdateNeeded = true; }
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }

    // Filters asked before the toolkit's own message handling: pre-message
    // filters by TranslateMessage before a message is dispatched, message
    // filters by MessageHandler first.
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    // Controls painted after the tree (DoPostPaint).
    bool AddPostPaint(CControlUI* pControl);
    bool RemovePostPaint(CControlUI* pControl);

    // The toolkit's message loop: until WM_QUIT, every message is offered to
    // the paint managers' pre-message handling before it is dispatched.
    static void MessageLoop();
    // True when a paint manager took the message before dispatch.
    static bool TranslateMessage(const LPMSG pMsg);
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // The window's message handling: painting, layout, mouse, keyboard,
    // timers, cursor, tooltips. True when the message was taken; lRes is
    // then the result.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Lays the tree out again where it asked for it; the first layout sends
    // "windowinit".
    void UpdateLayout();

    // Control timers: WM_TIMER becomes the control's UIEVENT_TIMER with its
    // own id in wParam.
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    // Keyboard focus moves to the next (or previous) control that takes it.
    bool SetNextTabControl(bool bForward = true);
    // Every window's images are read again and repainted.
    static void ReloadSkin();

    // The toolkit's own caret, drawn into layered windows (mode 1), where
    // the system caret cannot show.
    bool CreateCaret(HBITMAP hBmp, int nWidth, int nHeight);
    bool ShowCaret(bool bShow);
    bool SetCaretPos(CControlUI* pControl, int x, int y);
    const RECT& GetCaretRect() const { return m_rcCaret; }
    bool IsCaretShowing() const { return m_bCaretShowing; }
    CControlUI* GetCaretControl() const { return m_pCaretControl; }

    // The offscreen bitmap of the last paint (a 32-bit top-down DIB section
    // in mode 1, a bitmap compatible with the window otherwise); NULL before
    // the first paint and after a full relayout.
    HBITMAP GetOffscreenBitmap() const { return m_hbmpOffscreen; }
    const DWORD* GetOffscreenBits() const { return m_pOffscreenBits; }

    // The font families installed, filled by the first paint manager and
    // emptied with the last one; the values are placeholders.
    static CStdStringPtrMap m_mapSystemFont;
    static CDuiString m_pStrDefaultFontName;

protected:
    void _DrawCaret(HDC hDC, const RECT& rcPaint);

private:
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    struct TimerInfo {
        CControlUI* pSender;
        UINT nLocalID;
        UINT uWinTimer;
    };

    void ApplyOpacity();
    void ReleaseOffscreen();
    bool Paint();
    void PaintLayered(const RECT& rcUpdate);
    void PaintPlain(bool bSnapshot);
    void PaintTree(HDC hDC, const RECT& rcPaint);
    void InvalidateCaret();
    void ShowTooltip(CControlUI* pHover, POINT pt);
    void HideTooltip();
    void SendMouseEvent(CControlUI* pControl, int nType, POINT pt, WPARAM wParam, LPARAM lParam);
    // The steps of MessageHandler, one for each group of messages; those that
    // return bool say whether the message was taken.
    bool FilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool OnToolkitMessage(UINT uMsg, LRESULT& lRes);
    void OnCloseOrDestroy(UINT uMsg);
    bool OnPaintMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool OnSizeMessage(UINT uMsg, LPARAM lParam, LRESULT& lRes);
    bool OnTimer(WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool OnMouseTracking(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    void OnMouseInput(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void OnKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    bool OnSetCursor(WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    static CControlUI* CALLBACK FindControlsNeedingUpdate(CControlUI* pThis, LPVOID pData);
    static CControlUI* CALLBACK FindTabStops(CControlUI* pThis, LPVOID pData);

    static CControlUI* CALLBACK FindControlFromNameHash(CControlUI* pThis, LPVOID pData);
    static CControlUI* CALLBACK FindControlFromPoint(CControlUI* pThis, LPVOID pData);
    static CControlUI* CALLBACK FindControlFromName(CControlUI* pThis, LPVOID pData);
    static CControlUI* CALLBACK FindControlFromClass(CControlUI* pThis, LPVOID pData);
    HFONT CreateRuledFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                          bool bItalic, TFontInfo* pInfo);

    HWND m_hWndPaint;
    HDC m_hDcPaint;
    mutable HDC m_hDcMeasure;

    CControlUI* m_pRoot;
    CControlUI* m_pFocus;
    CStdStringPtrMap m_mNameHash;
    CStdPtrArray m_aNotifiers;
    CStdPtrArray m_aAsyncNotify;
    CStdPtrArray m_aDelayedCleanup;

    TFontInfo m_DefaultFontInfo;
    CStdPtrArray m_aCustomFonts;
    CStdStringPtrMap m_mImageHash;
    CStdStringPtrMap m_DefaultAttrHash;
    CStdStringPtrMap m_mImageCommRc;
    CStdStringPtrMap m_mOptionGroup;

    SIZE m_szInitWindowSize;
    SIZE m_szMinWindow;
    SIZE m_szMaxWindow;
    RECT m_rcSizeBox;
    SIZE m_szRoundCorner;
    RECT m_rcCaption;
    bool m_bShowUpdateRect;
    int m_nOpacity;
    int m_nBkTrans;
    RECT m_rcLastInvalidate;
    bool m_bUpdateNeeded;
    bool m_bFirstLayout;
    bool m_bFullRepaint;  // the next layered paint covers the whole client area
    bool m_bOpacityApplied;

    // Window painting.
    HDC m_hDcOffscreen;
    HBITMAP m_hbmpOffscreen;
    HGDIOBJ m_hOldOffscreen;
    DWORD* m_pOffscreenBits;  // mode 1 only
    SIZE m_szOffscreen;
    HDC m_hDcBackground;
    HBITMAP m_hbmpBackground;
    HGDIOBJ m_hOldBackground;

    // Mouse, keyboard, timers, tooltips.
    CControlUI* m_pEventHover;
    CControlUI* m_pEventClick;
    CControlUI* m_pEventKey;
    POINT m_ptLastMousePos;
    bool m_bMouseTracking;
    HWND m_hwndTooltip;
    TOOLINFOW m_ToolTip;
    CDuiString m_sToolTip;
    CControlUI* m_pTooltipControl;
    UINT m_uTimerID;
    CStdPtrArray m_aTimers;
    CStdPtrArray m_aPreMessageFilters;
    CStdPtrArray m_aMessageFilters;
    CStdPtrArray m_aPostPaintControls;

    // The toolkit caret.
    RECT m_rcCaret;
    bool m_bCaretShowing;
    CControlUI* m_pCaretControl;  // not owned

    DWORD m_dwDefaultDisabledColor;
    DWORD m_dwDefaultFontColor;
    DWORD m_dwDefaultLinkFontColor;
    DWORD m_dwDefaultLinkHoverFontColor;
    DWORD m_dwDefaultSelectedBkColor;

    static HINSTANCE m_hInstance;
    static HINSTANCE m_hResourceInstance;
    static CDuiString m_pStrResourcePath;
    static CStdPtrArray m_aPreMessages;  // every paint manager alive
    static CStdPtrArray m_aPlugins;
    static ILanguageUI* m_pLanInstance;

    // The skin store.
    static CDuiString m_pStrResourceZip;
    static CDuiString m_pStrResourceZipEx;
    static CDuiString m_pStrXmlZip;
    static bool m_bCachedResourceZip;
    static HZIP m_hBaseResourceZip;
    static HZIP m_hSkinExResourceZip;
    static HZIP m_hXmlResourceZip;
    static BYTE* m_pBaseResource_zip_buffer;
    static BYTE* m_pSkinExResource_zip_buffer;
    static int m_nBaseResLen;
    static int m_nSkinExResLen;
};

}  // namespace DuiLib
