#pragma once

#include <windows.h>

// Reads single registry values. Under WOW64 every open goes through the
// 32-bit view unless SetWow64View(true) asks for the 64-bit one, so the
// installer sees the keys the product's own 32-bit programs write.
// No key stays open between calls.
class CBaseReg {
public:
    enum { kPathSize = MAX_PATH };

    CBaseReg();
    ~CBaseReg();

    void SetRootKey(HKEY root);
    // Paths longer than 259 characters are cut to fit.
    void SetSubKey(const wchar_t* path);
    void SetWow64View(bool view64);
    // Without a name: whether the key can be opened for querying.
    bool GetValue(const wchar_t* name, void* data, DWORD* size);

    static bool IsWow64();

    HKEY GetRootKey() const { return m_root; }
    const wchar_t* GetSubKey() const { return m_path; }
    REGSAM GetAccess() const { return m_access; }

private:
    HKEY m_root;
    wchar_t m_path[kPathSize];
    REGSAM m_access;
};

// A root key and a name. Seven process-wide instances exist, one per
// predefined root; nothing reads them.
class RegistryKey {
public:
    RegistryKey(ULONG_PTR root, const wchar_t* name);
    virtual ~RegistryKey();

    ULONG_PTR GetRoot() const { return m_root; }
    const wchar_t* GetName() const { return m_name; }

private:
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    ULONG_PTR m_root;
    wchar_t* m_name;
};

extern RegistryKey g_regLocalMachine;
extern RegistryKey g_regClassesRoot;
extern RegistryKey g_regCurrentConfig;
extern RegistryKey g_regCurrentUser;
extern RegistryKey g_regDynData;
extern RegistryKey g_regPerformanceData;
extern RegistryKey g_regUsers;
