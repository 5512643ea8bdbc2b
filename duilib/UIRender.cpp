#include "UIRender.h"

#include <new>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace DuiLib {

namespace {

BYTE* ReadWholeFile(LPCTSTR pstrPath, DWORD& size) {
    HANDLE hFile = ::CreateFileW(pstrPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return NULL;
    BYTE* pData = NULL;
    size = ::GetFileSize(hFile, NULL);
    if (size != 0 && size != INVALID_FILE_SIZE) {
        pData = new (std::nothrow) BYTE[size];
        DWORD dwRead = 0;
        if (pData != NULL && (!::ReadFile(hFile, pData, size, &dwRead, NULL) || dwRead != size)) {
            delete[] pData;
            pData = NULL;
        }
    }
    ::CloseHandle(hFile);
    return pData;
}

}  // namespace

BYTE* CRenderEngine::LoadFile(STRINGorID name, LPCTSTR type, DWORD& size) {
    size = 0;
    BYTE* pData = NULL;
    if (type == NULL || type[0] == L'\0') {
        if (!name.IsID()) {
            const int nSize = CPaintManagerUI::LoadFileData(name.m_lpstr, pData, false);
            size = static_cast<DWORD>(nSize);
            if (pData != NULL) return pData;
        }
    } else {
        HINSTANCE hInst = CPaintManagerUI::GetResourceDll();
        HRSRC hResource = ::FindResourceW(hInst, name.m_lpstr, type);
        if (hResource != NULL) {
            HGLOBAL hGlobal = ::LoadResource(hInst, hResource);
            if (hGlobal != NULL) {
                size = ::SizeofResource(hInst, hResource);
                const void* pSource = ::LockResource(hGlobal);
                if (size != 0 && pSource != NULL) {
                    pData = new (std::nothrow) BYTE[size];
                    if (pData != NULL) memcpy(pData, pSource, size);
                }
                ::FreeResource(hGlobal);
            }
        }
        if (pData != NULL) return pData;
    }
    if (name.IsID() || name.m_lpstr == NULL) return NULL;
    return ReadWholeFile(name.m_lpstr, size);
}

TImageInfo* CRenderEngine::LoadImage(STRINGorID bitmap, LPCTSTR type, DWORD mask) {
    DWORD dwSize = 0;
    BYTE* pData = LoadFile(bitmap, type, dwSize);
    if (pData == NULL) return NULL;
    int x = 0;
    int y = 0;
    int n = 0;
    stbi_uc* pImage = NULL;
    if (dwSize <= 0x7FFFFFFF) {
        pImage = stbi_load_from_memory(pData, static_cast<int>(dwSize), &x, &y, &n, 4);
    }
    delete[] pData;
    if (pImage == NULL) return NULL;

    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof(bmi));
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = x;
    bmi.bmiHeader.biHeight = -y;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>(x) * y * 4;
    LPBYTE pDest = NULL;
    HBITMAP hBitmap =
        ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&pDest), NULL, 0);
    if (hBitmap == NULL) {
        stbi_image_free(pImage);
        return NULL;
    }

    // AlphaBlend takes premultiplied pixels: bytes blue, green, red, alpha.
    bool bAlpha = false;
    const size_t nPixels = static_cast<size_t>(x) * y;
    for (size_t i = 0; i < nPixels; ++i) {
        const stbi_uc* s = pImage + i * 4;
        BYTE* d = pDest + i * 4;
        const DWORD argb = (static_cast<DWORD>(s[3]) << 24) | (s[0] << 16) | (s[1] << 8) | s[2];
        if (mask != 0 && argb == mask) {
            d[0] = d[1] = d[2] = d[3] = 0;
            bAlpha = true;
            continue;
        }
        const unsigned a = s[3];
        if (a < 255) bAlpha = true;
        d[0] = static_cast<BYTE>(s[2] * a / 255);
        d[1] = static_cast<BYTE>(s[1] * a / 255);
        d[2] = static_cast<BYTE>(s[0] * a / 255);
        d[3] = static_cast<BYTE>(a);
    }
    stbi_image_free(pImage);

    TImageInfo* pInfo = new TImageInfo;
    pInfo->hBitmap = hBitmap;
    pInfo->pBits = pDest;
    pInfo->nX = x;
    pInfo->nY = y;
    pInfo->bAlpha = bAlpha;
    pInfo->dwMask = mask;
    if (type != NULL) pInfo->sResType = type;
    return pInfo;
}

void CRenderEngine::FreeImage(TImageInfo* bitmap) {
    if (bitmap == NULL) return;
    if (bitmap->hBitmap != NULL) ::DeleteObject(bitmap->hBitmap);
    delete bitmap;
}

}  // namespace DuiLib
