#pragma once

#include <windows.h>

#include "duilib/UIUtils.h"

// The product's registry key, read from HKEY_LOCAL_MACHINE and then
// HKEY_CURRENT_USER in the 32-bit view. Nothing is ever written.
#define TAVRINE_PRODUCT_KEY L"SOFTWARE\\Quorbix\\Tavrine"

// Reads values of the product's settings key.
class CProductSettings {
public:
    enum { kKeySize = MAX_PATH };

    explicit CProductSettings(const wchar_t* keyPath = NULL);

    // HKEY_LOCAL_MACHINE first, then HKEY_CURRENT_USER; true when either read
    // succeeded. size is in bytes, in and out.
    bool ReadValue(const wchar_t* name, void* buffer, DWORD* size);
    // "AppPath" into a zero-filled buffer of MAX_PATH characters. A value
    // that fills the whole buffer without a terminator is refused, since any
    // cut of it would name another folder.
    bool GetAppPath(wchar_t* buffer);

    const wchar_t* GetKeyPath() const { return m_keyPath; }

private:
    wchar_t m_keyPath[kKeySize];
};

// The install folder the main window starts with: the recorded installation
// when "AppPath" holds a well-formed folder, else "<Program Files>\Tavrine".
class CDefaultPathInfo {
public:
    CDefaultPathInfo() : m_installed(0) {}

    void Init() { Load(); }
    void Load();
    int IsInstalled() const { return m_installed; }
    DuiLib::CDuiString GetPath() const { return m_path; }

private:
    int m_installed;
    DuiLib::CDuiString m_path;
};

// Syntax of a recorded folder: a drive letter, ":\", then no " / : * ? < > |.
bool IsValidAppPath(const wchar_t* path);
// The same, and no trailing blank and no TAB after the drive.
bool IsValidInstallPath(const wchar_t* path);
// Free bytes of the volume of the path's drive (not the caller's quota); 0
// when the drive cannot be asked.
ULONGLONG GetDiskFreeBytes(const wchar_t* path);
// "%dB", "%dKB", "%dMB" or "%dGB", truncating.
DuiLib::CDuiString FormatSizeText(ULONGLONG bytes);

// The channel number in a program path: the decimal number after the first
// '_' of the file name (without folder and extension), up to the next '_';
// 1111 when the name has none.
int GetChannelNumberFromPath(const wchar_t* programPath);
// The same for the running program.
int GetChannelNumber();
