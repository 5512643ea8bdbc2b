#pragma once

#include <string>

// Addresses on the product server. Its host and port are build settings
// (TAVRINE_PRODUCT_SERVER_HOST, TAVRINE_PRODUCT_SERVER_PORT).
const wchar_t* GetProductServerHost();
unsigned short GetProductServerPort();

// "http://host" with ":port" unless the port is 80, followed by the path.
std::wstring GetProductServerAddress(const wchar_t* pathAndQuery);
std::wstring GetDownloadAddress();    // "/v1/download/setup.exe?u=1234"
std::wstring GetEventCountAddress();  // "/v1/eventcount"
std::wstring GetLicenseAddress();     // "/license.html"
