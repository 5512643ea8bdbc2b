/*
 * Wraps the platform's profile reader around a private, terminated copy of the path, so the
 * caller's string may be freed once construction returns.
 */
#include "base_ini.h"

#include <cstring>
#include <cwchar>

CBaseIni::CBaseIni(const wchar_t* path) : m_path(NULL) {
    const size_t length = path != NULL ? wcslen(path) : 0;
    m_path = new wchar_t[length + 1];
    if (length != 0) memcpy(m_path, path, length * sizeof(wchar_t));
    m_path[length] = L'\0';
}

CBaseIni::~CBaseIni() {
    delete[] m_path;
}

UINT CBaseIni::GetInt(const wchar_t* section, const wchar_t* key, int defaultValue) const {
    return GetPrivateProfileIntW(section, key, defaultValue, m_path);
}
