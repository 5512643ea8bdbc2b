#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// A file over the runtime library's streams. Open's flags pick the mode by
// their low 12 bits only. Close reports a failed fclose, but the stream is
// gone either way.
class CBaseFile {
public:
    CBaseFile();
    virtual ~CBaseFile();
    virtual bool Close();

    bool Open(const wchar_t* path, unsigned flags);
    // The count transferred, 0xFFFFFFFF when the stream reports an error, 0
    // when no file is open.
    unsigned Read(void* buffer, unsigned count);
    unsigned Write(const void* buffer, unsigned count);
    bool Seek(int origin, long long offset);
    // Leaves the position where it was.
    unsigned long long GetLength();
    bool SetLength(unsigned long long length);
    bool IsOpen() const { return m_open; }
    bool IsEOF() const;

    static const wchar_t* ModeForFlags(unsigned flags);

private:
    CBaseFile(const CBaseFile&) = delete;
    CBaseFile& operator=(const CBaseFile&) = delete;

    bool m_open;
    FILE* m_stream;
};

// The last match of a file search; only its tear-down exists.
class CBase_FindFile {
public:
    CBase_FindFile();
    virtual ~CBase_FindFile();
    void Close();

    bool IsFound() const { return m_found; }

private:
    CBase_FindFile(const CBase_FindFile&) = delete;
    CBase_FindFile& operator=(const CBase_FindFile&) = delete;

    WIN32_FIND_DATAW m_data;
    HANDLE m_find;
    std::wstring m_path;
    bool m_found;
};
