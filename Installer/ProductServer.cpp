/*
 * Builds the product server addresses the installer opens. Each goes through
 * GetProductServerAddress, which joins the scheme, the host and port fixed at build time, and the
 * given path.
 */
#include "Installer/ProductServer.h"

#ifndef TAVRINE_PRODUCT_SERVER_HOST
#error "TAVRINE_PRODUCT_SERVER_HOST must name the product server host"
#endif
#ifndef TAVRINE_PRODUCT_SERVER_PORT
#define TAVRINE_PRODUCT_SERVER_PORT 80
#endif

const wchar_t* GetProductServerHost() {
    // The empty wide literal makes the joined literal wide, so the setting has to be a string
    // literal.
    return L"" TAVRINE_PRODUCT_SERVER_HOST;
}

unsigned short GetProductServerPort() {
    return TAVRINE_PRODUCT_SERVER_PORT;
}

std::wstring GetProductServerAddress(const wchar_t* pathAndQuery) {
    std::wstring address = L"http://";
    address += GetProductServerHost();
    if (GetProductServerPort() != 80) {
        // Not std::to_wstring, which brings the toolchain's whole printf
        // engine along.
        wchar_t port[16] = {};
        // Writing at most 15 characters into 16 zeroed ones keeps the text terminated; the
        // longest, ":65535", takes six.
        _snwprintf(port, 15, L":%u", static_cast<unsigned>(GetProductServerPort()));
        address += port;
    }
    return address + pathAndQuery;
}

std::wstring GetDownloadAddress() {
    return GetProductServerAddress(L"/v1/download/setup.exe?u=1234");
}

std::wstring GetEventCountAddress() {
    return GetProductServerAddress(L"/v1/eventcount");
}

std::wstring GetLicenseAddress() {
    return GetProductServerAddress(L"/license.html");
}
