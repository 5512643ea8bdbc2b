#pragma once

#include <windows.h>

#include <string>

// The ProductVersion of a file as one number: four parts a, b, c, d give
// (a << 48) + (b << 32) + (c << 16) + d. False, logged, on failure; the
// result is then left untouched.
bool BaseGetFileVersion(const wchar_t* path, unsigned long long* version);
// 0 when BaseGetFileVersion fails.
unsigned long long BaseGetFileVersionNumber(const wchar_t* path);

// Parses a ProductVersion text as BaseGetFileVersion does; false when the
// text has fewer than four separated parts.
bool BaseParseProductVersion(const char* text, unsigned long long* version);

// The path of a CSIDL folder, created when missing; empty on any failure.
std::wstring BaseGetSpecialFolderPath(int csidl);

// A file's version information. Nothing fills it; Reset clears it.
class CBase_FileVersionInfo {
public:
    enum { kWordCount = 13, kStringCount = 14 };

    virtual ~CBase_FileVersionInfo();
    virtual void Reset();

    DWORD m_fixed[kWordCount] = {};
    std::wstring m_strings[kStringCount];
};
