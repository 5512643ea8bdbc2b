#pragma once

#include <windows.h>

// Integer values of an ini file, by the platform's rules: the default when
// the file, section or key is missing.
class CBaseIni {
public:
    explicit CBaseIni(const wchar_t* path);
    ~CBaseIni();

    UINT GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) const;

private:
    CBaseIni(const CBaseIni&) = delete;
    CBaseIni& operator=(const CBaseIni&) = delete;

    wchar_t* m_path;
};
