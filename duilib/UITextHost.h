#pragma once

#include <richedit.h>
#include <textserv.h>
#include <windows.h>

namespace DuiLib {

// What a windowless text host needs from the control that owns it. Every
// call arrives on the user-interface thread that owns the paint window.
class ITextHostOwner {
public:
    virtual HWND GetHostWindow() const = 0;
    // The text area, in client coordinates of the paint window.
    virtual RECT GetHostRect() const = 0;
    virtual bool IsHostFocused() const = 0;
    // The paint manager's painting mode ("bktrans"); 1 is layered.
    virtual int GetHostPaintMode() const = 0;
    // The paint manager's own caret, used in layered windows.
    virtual BOOL HostCreateCaret(HBITMAP bitmap, int width, int height) = 0;
    virtual BOOL HostShowCaret(bool show) = 0;
    virtual BOOL HostSetCaretPos(int x, int y) = 0;
    virtual void HostInvalidate(const RECT* rect) = 0;
    virtual BOOL HostSetTimer(UINT id, UINT elapse) = 0;
    virtual void HostKillTimer(UINT id) = 0;
    virtual void HostSetFocus() = 0;
    virtual void HostTextChanged() = 0;

protected:
    ~ITextHostOwner() {}
};

// The black rule: pure black never reaches the text services, since a
// pixel that ends up 0 in every byte is transparent in a layered window.
// An ARGB value's lowest byte is blue, a GDI colour's is red.
inline DWORD RaisePureBlackArgb(DWORD argb) {
    return (argb & 0x00FFFFFF) == 0 ? argb + 1 : argb;
}
inline COLORREF RaisePureBlackGdi(COLORREF colour) {
    return (colour & 0x00FFFFFF) == 0 ? colour + 1 : colour;
}
inline COLORREF ArgbToGdi(DWORD argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// The default character format of a rich edit: the font, its height in
// twips for the paint DC's vertical resolution, and the text colour (raised
// out of pure black in layered windows).
void BuildDefaultCharFormat(const LOGFONTW& font, int dpiY, DWORD argbTextColour, bool layered,
                            CHARFORMAT2W* format);

// Hosts the Windows text services without a window of their own. The
// owner decides where the text goes and how the caret is shown.
class CTxtWinHost final : public ITextHost {
public:
    struct Options {
        bool multiLine = false;
        bool readOnly = false;
        bool wantReturn = false;
        bool richText = false;
        DWORD maxLength = 0x7FFFFFFF;
    };

    CTxtWinHost();

    // Loads the text services from the system folder and activates them.
    bool Init(ITextHostOwner* owner, const CHARFORMAT2W& format, const Options& options,
              const wchar_t* text);
    // Releases the text services; the owner must not be called afterwards.
    void Destroy();

    ITextServices* GetTextServices() const { return m_services; }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);

    void SetText(const wchar_t* text);
    // The whole text; an empty string when there is none.
    int GetTextLength();
    int GetText(wchar_t* buffer, int size);
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return (m_propertyBits & TXTBIT_READONLY) != 0; }
    void SetDefaultTextColour(COLORREF colour);
    // A new font and colour for the whole text (the control's font changed).
    void SetDefaultCharFormat(const CHARFORMAT2W& format);
    const CHARFORMAT2W& GetDefaultCharFormat() const { return m_charFormat; }
    void SetFocus(bool focused);
    void ClientRectChanged();

    // Draws the text through the GDI round trip over the host rectangle.
    void Draw(HDC dc, bool focused);

    // ITextHost
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HDC TxGetDC() override;
    INT TxReleaseDC(HDC dc) override;
    WINBOOL TxShowScrollBar(INT bar, WINBOOL show) override;
    WINBOOL TxEnableScrollBar(INT flags, INT arrows) override;
    WINBOOL TxSetScrollRange(INT bar, LONG minPos, INT maxPos, WINBOOL redraw) override;
    WINBOOL TxSetScrollPos(INT bar, INT pos, WINBOOL redraw) override;
    void TxInvalidateRect(LPCRECT rect, WINBOOL mode) override;
    void TxViewChange(WINBOOL update) override;
    WINBOOL TxCreateCaret(HBITMAP bitmap, INT width, INT height) override;
    WINBOOL TxShowCaret(WINBOOL show) override;
    WINBOOL TxSetCaretPos(INT x, INT y) override;
    WINBOOL TxSetTimer(UINT id, UINT timeout) override;
    void TxKillTimer(UINT id) override;
    void TxScrollWindowEx(INT dx, INT dy, LPCRECT scroll, LPCRECT clip, HRGN update,
                          LPRECT updateRect, UINT flags) override;
    void TxSetCapture(WINBOOL capture) override;
    void TxSetFocus() override;
    void TxSetCursor(HCURSOR cursor, WINBOOL text) override;
    WINBOOL TxScreenToClient(LPPOINT point) override;
    WINBOOL TxClientToScreen(LPPOINT point) override;
    HRESULT TxActivate(LONG* oldState) override;
    HRESULT TxDeactivate(LONG newState) override;
    HRESULT TxGetClientRect(LPRECT rect) override;
    HRESULT TxGetViewInset(LPRECT rect) override;
    HRESULT TxGetCharFormat(const CHARFORMATW** format) override;
    HRESULT TxGetParaFormat(const PARAFORMAT** format) override;
    COLORREF TxGetSysColor(int index) override;
    HRESULT TxGetBackStyle(TXTBACKSTYLE* style) override;
    HRESULT TxGetMaxLength(DWORD* length) override;
    HRESULT TxGetScrollBars(DWORD* scrollBars) override;
    HRESULT TxGetPasswordChar(TCHAR* ch) override;
    HRESULT TxGetAcceleratorPos(LONG* pos) override;
    HRESULT TxGetExtent(LPSIZEL extent) override;
    HRESULT OnTxCharFormatChange(const CHARFORMATW* format) override;
    HRESULT OnTxParaFormatChange(const PARAFORMAT* format) override;
    HRESULT TxGetPropertyBits(DWORD mask, DWORD* bits) override;
    HRESULT TxNotify(DWORD notify, void* data) override;
    HIMC TxImmGetContext() override;
    void TxImmReleaseContext(HIMC context) override;
    HRESULT TxGetSelectionBarWidth(LONG* width) override;

private:
    CTxtWinHost(const CTxtWinHost&) = delete;
    CTxtWinHost& operator=(const CTxtWinHost&) = delete;
    ~CTxtWinHost();  // through Release only

    bool IsLayered() const;

    ULONG m_refs;
    ITextHostOwner* m_owner;  // not owned
    HMODULE m_library;
    ITextServices* m_services;
    CHARFORMAT2W m_charFormat;
    PARAFORMAT2 m_paraFormat;
    DWORD m_propertyBits;
    DWORD m_scrollBars;
    DWORD m_maxLength;
};

}  // namespace DuiLib
