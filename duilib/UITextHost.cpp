/*
 * Runs the Windows rich edit engine without a window on behalf of a control. Commands go in
 * through the text services, and the services call back through the ITextHost methods for formats,
 * property bits, caret, timers and repaints, most of which are passed on to the owner. Init has to
 * succeed first and Destroy ends the use; without services the public calls do nothing or return
 * zero. The format, property and limit fields are the host's answers to the services' questions,
 * so a change is stored first and announced afterwards.
 */
#include "duilib/UITextHost.h"

#include <imm.h>

#include <cstring>
#include <cwchar>

#include "duilib/LayeredPaint.h"

namespace DuiLib {

namespace {

// The interface ids; mingw's import libraries do not carry them all.
const IID kIidTextServices = {
    0x8d33f740, 0xcf58, 0x11ce, {0xa8, 0x9d, 0x00, 0xaa, 0x00, 0x6c, 0xad, 0xc5}};
const IID kIidTextHost = {
    0xc5bdd8d0, 0xd26e, 0x11ce, {0xa8, 0x9e, 0x00, 0xaa, 0x00, 0x6c, 0xad, 0xc5}};

// A twip is a twentieth of a point, and an inch has 72 points: 72 * 20 = 1440.
const int kTwipsPerInch = 1440;

}  // namespace

void BuildDefaultCharFormat(const LOGFONTW& font, int dpiY, DWORD argbTextColour, bool layered,
                            CHARFORMAT2W* format) {
    memset(format, 0, sizeof(*format));
    format->cbSize = sizeof(CHARFORMAT2W);
    // An effect named in the mask but not set in dwEffects is switched off, so a font that is not
    // bold, italic or underlined gives plain text.
    format->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_COLOR | CFM_FACE |
                     CFM_OFFSET | CFM_CHARSET;
    if (font.lfWeight >= FW_BOLD) format->dwEffects |= CFE_BOLD;
    if (font.lfItalic) format->dwEffects |= CFE_ITALIC;
    if (font.lfUnderline) format->dwEffects |= CFE_UNDERLINE;
    // A negative lfHeight is a character height in pixels, and the negative factor turns it
    // positive: -12 at 96 dpi gives -12 * -1440 / 96 = 180 twips, or 9 points. A resolution of
    // zero gives height 0 instead of a division by zero.
    format->yHeight = dpiY != 0 ? font.lfHeight * -kTwipsPerInch / dpiY : 0;
    format->yOffset = 0;
    // The raise works on the ARGB value, before red and blue change places: 0xFF000000 becomes
    // 0xFF000001, which is RGB(0, 0, 1), a black with a trace of blue.
    format->crTextColor = ArgbToGdi(layered ? RaisePureBlackArgb(argbTextColour) : argbTextColour);
    format->bCharSet = font.lfCharSet;
    format->bPitchAndFamily = font.lfPitchAndFamily;
    // Copies at most 31 characters; the memset above has already put the terminator behind them.
    wcsncpy(format->szFaceName, font.lfFaceName, LF_FACESIZE - 1);
}

// The count starts at one. That reference belongs to the creator and is given up by Destroy.
CTxtWinHost::CTxtWinHost()
    : m_refs(1),
      m_owner(NULL),
      m_library(NULL),
      m_services(NULL),
      m_propertyBits(0),
      m_scrollBars(0),
      m_maxLength(0x7FFFFFFF) {
    memset(&m_charFormat, 0, sizeof(m_charFormat));
    memset(&m_paraFormat, 0, sizeof(m_paraFormat));
}

// The library is unloaded last: Destroy releases the services, whose code lives in it, before it
// gives up the host's first reference.
CTxtWinHost::~CTxtWinHost() {
    if (m_library != NULL) FreeLibrary(m_library);
}

// On failure m_services stays NULL, so the other calls remain harmless no-ops, but the host still
// has to be given up through Destroy. A host that already has services refuses a second Init.
bool CTxtWinHost::Init(ITextHostOwner* owner, const CHARFORMAT2W& format, const Options& options,
                       const wchar_t* text) {
    if (owner == NULL || m_services != NULL) return false;
    m_owner = owner;
    // The formats and bits are filled in before the services are created, because the services may
    // ask the host for them during creation.
    m_charFormat = format;
    m_paraFormat.cbSize = sizeof(PARAFORMAT2);
    m_paraFormat.dwMask = PFM_ALL;
    m_paraFormat.wAlignment = PFA_LEFT;
    m_paraFormat.cTabCount = 1;
    m_paraFormat.rgxTabs[0] = 720;  // half an inch, in twips
    m_maxLength = options.maxLength;
    m_propertyBits = TXTBIT_ALLOWBEEP | TXTBIT_DISABLEDRAG;
    if (options.richText) m_propertyBits |= TXTBIT_RICHTEXT;
    if (options.readOnly) m_propertyBits |= TXTBIT_READONLY;
    if (options.multiLine) {
        m_propertyBits |= TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
        m_scrollBars = ES_AUTOVSCROLL;
    } else {
        // One line that scrolls sideways under the caret, as a folder field needs.
        m_scrollBars = ES_AUTOHSCROLL;
    }

    // From the system folder only: a riched20.dll beside the program must
    // not be picked up.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // The 14 is the 13 characters of "\riched20.dll" plus the terminator. When the buffer is too
    // small, GetSystemDirectoryW returns the size it needs, which is above MAX_PATH and so fails
    // the same test.
    if (length == 0 || length + 14 >= MAX_PATH) return false;
    wcscat(path, L"\\riched20.dll");
    m_library = LoadLibraryW(path);
    if (m_library == NULL) return false;
    PCreateTextServices create = reinterpret_cast<PCreateTextServices>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "CreateTextServices")));
    if (create == NULL) return false;
    IUnknown* unknown = NULL;
    if (FAILED(create(NULL, this, &unknown)) || unknown == NULL) return false;
    void* services = NULL;
    const HRESULT queried = unknown->QueryInterface(kIidTextServices, &services);
    // QueryInterface took a reference of its own, so this one is released whether or not the query
    // succeeded.
    unknown->Release();
    if (FAILED(queried) || services == NULL) return false;
    m_services = static_cast<ITextServices*>(services);

    LRESULT ignored = 0;
    // A rich edit reports no changes by default; without this mask TxNotify would get no EN_CHANGE
    // and the owner would not hear of edits.
    m_services->TxSendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE, &ignored);
    if (text != NULL && text[0] != L'\0') m_services->TxSetText(text);
    const RECT rect = m_owner->GetHostRect();
    m_services->OnTxInPlaceActivate(&rect);
    return true;
}

// The order matters. The services may call back while they shut down, so the owner is cleared
// after they are gone, and Release comes last because it may delete this object. A caller without
// a reference of its own must not touch the host afterwards.
void CTxtWinHost::Destroy() {
    if (m_services != NULL) {
        m_services->OnTxInPlaceDeactivate();
        m_services->Release();
        m_services = NULL;
    }
    m_owner = NULL;
    Release();
}

LRESULT CTxtWinHost::Send(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (m_services != NULL) m_services->TxSendMessage(message, wParam, lParam, &result);
    return result;
}

void CTxtWinHost::SetText(const wchar_t* text) {
    if (m_services != NULL) m_services->TxSetText(text != NULL ? text : L"");
}

int CTxtWinHost::GetTextLength() {
    // 1200 is the code page number of UTF-16, so the count is in wchar_t units.
    GETTEXTLENGTHEX request = {GTL_DEFAULT, 1200};
    return static_cast<int>(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request), 0));
}

// Returns the number of characters copied, without the terminator. Longer text is cut: ten
// characters into a buffer of size 8 give seven and the terminator.
int CTxtWinHost::GetText(wchar_t* buffer, int size) {
    if (buffer == NULL || size <= 0) return 0;
    // Set first, so the caller has a valid empty string even when the services are missing or
    // fail.
    buffer[0] = L'\0';
    BSTR text = NULL;
    if (m_services == NULL || FAILED(m_services->TxGetText(&text)) || text == NULL) return 0;
    const int length = static_cast<int>(SysStringLen(text));
    const int copied = length < size - 1 ? length : size - 1;
    memcpy(buffer, text, copied * sizeof(wchar_t));
    buffer[copied] = L'\0';
    // The services hand over the BSTR, and the receiver has to free it.
    SysFreeString(text);
    return copied;
}

// The stored bits answer both IsReadOnly and TxGetPropertyBits, so they change before the services
// are told. Init rebuilds them from its options, so a call made before Init does not last.
void CTxtWinHost::SetReadOnly(bool readOnly) {
    if (readOnly) {
        m_propertyBits |= TXTBIT_READONLY;
    } else {
        m_propertyBits &= ~TXTBIT_READONLY;
    }
    if (m_services != NULL) {
        m_services->OnTxPropertyBitsChange(TXTBIT_READONLY, readOnly ? TXTBIT_READONLY : 0);
    }
}

// The notification makes the services fetch the format again through TxGetCharFormat, so the field
// has to be written first. The colour is a GDI value and is stored as given; raising pure black
// for a layered window is up to the caller.
void CTxtWinHost::SetDefaultTextColour(COLORREF colour) {
    m_charFormat.crTextColor = colour;
    if (m_services != NULL) {
        m_services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    }
}

void CTxtWinHost::SetDefaultCharFormat(const CHARFORMAT2W& format) {
    m_charFormat = format;
    if (m_services != NULL) {
        m_services->OnTxPropertyBitsChange(TXTBIT_CHARFORMATCHANGE, TXTBIT_CHARFORMATCHANGE);
    }
}

// The two branches mirror each other: the services are UI-active before they get the focus
// message, and stay so until they have handled losing it.
void CTxtWinHost::SetFocus(bool focused) {
    if (m_services == NULL) return;
    if (focused) {
        m_services->OnTxUIActivate();
        Send(WM_SETFOCUS, 0, 0);
    } else {
        Send(WM_KILLFOCUS, 0, 0);
        m_services->OnTxUIDeactivate();
    }
}

// To be called after the host rectangle has moved or changed size; the services then ask for the
// new one through TxGetClientRect.
void CTxtWinHost::ClientRectChanged() {
    if (m_services != NULL) {
        m_services->OnTxPropertyBitsChange(TXTBIT_CLIENTRECTCHANGE, TXTBIT_CLIENTRECTCHANGE);
    }
}

void CTxtWinHost::Draw(HDC dc, bool focused) {
    if (m_services == NULL || m_owner == NULL) return;
    const RECT area = m_owner->GetHostRect();
    ITextServices* services = m_services;
    // The area is captured by reference, so this lambda must not be kept beyond the call to Draw.
    auto draw = [services, focused, &area](HDC memory, const RECT& /*local*/) {
        // The text services take the bounds as where the text lies, for the
        // caret and the mouse too: they stay the area's client coordinates,
        // and the memory DC's origin moves so the area lands at (0, 0).
        POINT origin;
        // With an area starting at (40, 10), the window origin (40, 10) maps that point to pixel
        // (0, 0) of the memory DC.
        SetWindowOrgEx(memory, area.left, area.top, &origin);
        RECTL bounds = {area.left, area.top, area.right, area.bottom};
        RECT update = area;
        services->TxDraw(DVASPECT_CONTENT, 0, NULL, NULL, memory, NULL, &bounds, NULL, &update,
                         NULL, 0, focused ? TXTVIEW_ACTIVE : TXTVIEW_INACTIVE);
        // Puts the old origin back, so the DC is returned as it was received.
        SetWindowOrgEx(memory, origin.x, origin.y, NULL);
    };
    DrawThroughGdiRoundTrip(dc, area, draw);
}

// The mode is asked for on each call and not stored, so the caret methods follow the owner's
// current mode.
bool CTxtWinHost::IsLayered() const {
    return m_owner != NULL && m_owner->GetHostPaintMode() == 1;
}

HRESULT STDMETHODCALLTYPE CTxtWinHost::QueryInterface(REFIID riid, void** object) {
    if (object == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIidTextHost)) {
        *object = static_cast<ITextHost*>(this);
        AddRef();
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CTxtWinHost::AddRef() {
    return ++m_refs;
}

// The count is a plain integer, which is enough because the calls come on one thread. It is copied
// to a local because the member is gone after the delete.
ULONG STDMETHODCALLTYPE CTxtWinHost::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HDC CTxtWinHost::TxGetDC() {
    return m_owner != NULL ? GetDC(m_owner->GetHostWindow()) : NULL;
}

INT CTxtWinHost::TxReleaseDC(HDC dc) {
    return m_owner != NULL ? ReleaseDC(m_owner->GetHostWindow(), dc) : 0;
}

// The control draws no scroll bars of its own; the text services scroll
// the one line themselves.
WINBOOL CTxtWinHost::TxShowScrollBar(INT, WINBOOL) {
    return FALSE;
}
WINBOOL CTxtWinHost::TxEnableScrollBar(INT, INT) {
    return FALSE;
}
// Reports success although nothing is done, since there is no scroll bar to update.
WINBOOL CTxtWinHost::TxSetScrollRange(INT, LONG, INT, WINBOOL) {
    return TRUE;
}
WINBOOL CTxtWinHost::TxSetScrollPos(INT, INT, WINBOOL) {
    return TRUE;
}

void CTxtWinHost::TxInvalidateRect(LPCRECT rect, WINBOOL) {
    if (m_owner != NULL) m_owner->HostInvalidate(rect);
}

void CTxtWinHost::TxViewChange(WINBOOL update) {
    if (update && m_owner != NULL) m_owner->HostInvalidate(NULL);
}

// Creating, showing and moving the caret take the same branch on IsLayered, so one caret, the
// owner's or the system's, gets all three.
WINBOOL CTxtWinHost::TxCreateCaret(HBITMAP bitmap, INT width, INT height) {
    if (m_owner == NULL) return FALSE;
    if (IsLayered()) return m_owner->HostCreateCaret(bitmap, width, height);
    return ::CreateCaret(m_owner->GetHostWindow(), bitmap, width, height);
}

WINBOOL CTxtWinHost::TxShowCaret(WINBOOL show) {
    if (m_owner == NULL) return FALSE;
    if (IsLayered()) return m_owner->HostShowCaret(show == TRUE);
    return show ? ::ShowCaret(m_owner->GetHostWindow()) : ::HideCaret(m_owner->GetHostWindow());
}

WINBOOL CTxtWinHost::TxSetCaretPos(INT x, INT y) {
    if (m_owner == NULL) return FALSE;
    if (IsLayered()) {
        m_owner->HostSetCaretPos(x, y);
        return TRUE;
    }
    // The services were given their bounds in client coordinates, so x and y fit the system caret
    // without conversion.
    return ::SetCaretPos(x, y);
}

// The services have no window to receive ticks. The owner runs the timer, and WM_TIMER with this
// id has to come back to them through Send.
WINBOOL CTxtWinHost::TxSetTimer(UINT id, UINT timeout) {
    return m_owner != NULL ? m_owner->HostSetTimer(id, timeout) : FALSE;
}

void CTxtWinHost::TxKillTimer(UINT id) {
    if (m_owner != NULL) m_owner->HostKillTimer(id);
}

// No pixels are moved; the owner is asked for a repaint instead.
void CTxtWinHost::TxScrollWindowEx(INT, INT, LPCRECT, LPCRECT, HRGN, LPRECT, UINT) {
    if (m_owner != NULL) m_owner->HostInvalidate(NULL);
}

void CTxtWinHost::TxSetCapture(WINBOOL capture) {
    if (m_owner == NULL) return;
    if (capture) {
        SetCapture(m_owner->GetHostWindow());
    } else if (GetCapture() == m_owner->GetHostWindow()) {
        ReleaseCapture();
    }
}

void CTxtWinHost::TxSetFocus() {
    if (m_owner != NULL) m_owner->HostSetFocus();
}

void CTxtWinHost::TxSetCursor(HCURSOR cursor, WINBOOL) {
    SetCursor(cursor);
}

WINBOOL CTxtWinHost::TxScreenToClient(LPPOINT point) {
    return m_owner != NULL && ScreenToClient(m_owner->GetHostWindow(), point);
}

WINBOOL CTxtWinHost::TxClientToScreen(LPPOINT point) {
    return m_owner != NULL && ClientToScreen(m_owner->GetHostWindow(), point);
}

// The services pass the state from here back to TxDeactivate, which ignores it, so zero will do.
HRESULT CTxtWinHost::TxActivate(LONG* oldState) {
    if (oldState != NULL) *oldState = 0;
    return S_OK;
}

HRESULT CTxtWinHost::TxDeactivate(LONG) {
    return S_OK;
}

// The same rectangle that Draw uses as bounds, so layout, drawing and hit tests agree.
HRESULT CTxtWinHost::TxGetClientRect(LPRECT rect) {
    if (rect == NULL || m_owner == NULL) return E_INVALIDARG;
    *rect = m_owner->GetHostRect();
    return S_OK;
}

HRESULT CTxtWinHost::TxGetViewInset(LPRECT rect) {
    if (rect == NULL) return E_INVALIDARG;
    SetRectEmpty(rect);
    return S_OK;
}

// Hands out a pointer to the host's own field, which must live as long as the services use it.
// CHARFORMAT2W begins with the fields of CHARFORMATW, and cbSize tells the services that the
// longer form is there.
HRESULT CTxtWinHost::TxGetCharFormat(const CHARFORMATW** format) {
    *format = reinterpret_cast<const CHARFORMATW*>(&m_charFormat);
    return S_OK;
}

HRESULT CTxtWinHost::TxGetParaFormat(const PARAFORMAT** format) {
    *format = reinterpret_cast<const PARAFORMAT*>(&m_paraFormat);
    return S_OK;
}

COLORREF CTxtWinHost::TxGetSysColor(int index) {
    // System text colours are often pure black: 0 becomes 1, a red of 1. This is done in every
    // paint mode.
    return RaisePureBlackGdi(GetSysColor(index));
}

HRESULT CTxtWinHost::TxGetBackStyle(TXTBACKSTYLE* style) {
    *style = TXTBACK_TRANSPARENT;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetMaxLength(DWORD* length) {
    *length = m_maxLength;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetScrollBars(DWORD* scrollBars) {
    *scrollBars = m_scrollBars;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPasswordChar(TCHAR* ch) {
    *ch = 0;
    return S_FALSE;
}

HRESULT CTxtWinHost::TxGetAcceleratorPos(LONG* pos) {
    *pos = -1;
    return S_OK;
}

HRESULT CTxtWinHost::TxGetExtent(LPSIZEL) {
    return E_NOTIMPL;
}

// Accepted but not stored: m_charFormat remains what the owner set.
HRESULT CTxtWinHost::OnTxCharFormatChange(const CHARFORMATW*) {
    return S_OK;
}

HRESULT CTxtWinHost::OnTxParaFormatChange(const PARAFORMAT*) {
    return S_OK;
}

HRESULT CTxtWinHost::TxGetPropertyBits(DWORD mask, DWORD* bits) {
    *bits = m_propertyBits & mask;
    return S_OK;
}

// EN_CHANGE is the one notification passed on; others are acknowledged and dropped.
HRESULT CTxtWinHost::TxNotify(DWORD notify, void*) {
    if (notify == EN_CHANGE && m_owner != NULL) m_owner->HostTextChanged();
    return S_OK;
}

HIMC CTxtWinHost::TxImmGetContext() {
    return m_owner != NULL ? ImmGetContext(m_owner->GetHostWindow()) : NULL;
}

// A context has to be returned with the window it was taken from, so the owner's window must be
// the same in both calls.
void CTxtWinHost::TxImmReleaseContext(HIMC context) {
    if (m_owner != NULL) ImmReleaseContext(m_owner->GetHostWindow(), context);
}

HRESULT CTxtWinHost::TxGetSelectionBarWidth(LONG* width) {
    *width = 0;
    return S_OK;
}

}  // namespace DuiLib
