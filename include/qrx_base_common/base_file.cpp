/*
 * Maps numeric flags to a stream mode and runs every file operation through one FILE pointer,
 * which Open sets and Close clears. A non-NULL m_stream is what the operations test, so calls on a
 * closed object return 0 or false. The search class at the end only releases a find handle.
 */
#include "base_file.h"

#include <io.h>

#include <cstring>

CBaseFile::CBaseFile() : m_open(false), m_stream(NULL) {}

CBaseFile::~CBaseFile() {
    // In a destructor this virtual call runs CBaseFile's own Close, never an override.
    Close();
}

const wchar_t* CBaseFile::ModeForFlags(unsigned flags) {
    // The masked value must match a case exactly: 0x1002 becomes 2 and opens as "r+", while 4
    // matches nothing and yields NULL.
    switch (flags & 0xFFF) {
        case 1: return L"r";
        case 2:
        case 3: return L"r+";
        case 5:
        case 6:
        case 7: return L"a+";
        case 8:
        case 10: return L"w";
        case 11: return L"w+";
        case 17: return L"rb";
        case 18:
        case 19: return L"r+b";
        case 26: return L"wb";
        case 27: return L"w+b";
        default: return NULL;
    }
}

bool CBaseFile::Open(const wchar_t* path, unsigned flags) {
    // The previous file is closed before the new arguments are checked, so a call with bad flags
    // still leaves the object closed.
    if (m_stream != NULL && !Close()) return false;
    const wchar_t* mode = ModeForFlags(flags);
    if (mode == NULL || path == NULL) return false;
    FILE* stream = NULL;
    if (_wfopen_s(&stream, path, mode) != 0 || stream == NULL) return false;
    m_stream = stream;
    m_open = true;
    return true;
}

bool CBaseFile::Close() {
    bool closed = true;
    if (m_stream != NULL) {
        // fclose lets go of the stream even when it fails; holding on to it
        // would close it twice.
        closed = fclose(m_stream) == 0;
        m_stream = NULL;
    }
    m_open = false;
    return closed;
}

unsigned CBaseFile::Read(void* buffer, unsigned count) {
    if (m_stream == NULL) return 0;
    const size_t got = fread(buffer, 1, count, m_stream);
    // An error hides a partial count; a short count without an error means the end was reached.
    return ferror(m_stream) ? 0xFFFFFFFFu : static_cast<unsigned>(got);
}

unsigned CBaseFile::Write(const void* buffer, unsigned count) {
    if (m_stream == NULL) return 0;
    const size_t put = fwrite(buffer, 1, count, m_stream);
    return ferror(m_stream) ? 0xFFFFFFFFu : static_cast<unsigned>(put);
}

bool CBaseFile::Seek(int origin, long long offset) {
    if (m_stream == NULL) return false;
    return _fseeki64(m_stream, offset, origin) == 0;
}

unsigned long long CBaseFile::GetLength() {
    if (m_stream == NULL) return 0;
    const long long position = _ftelli64(m_stream);
    if (_fseeki64(m_stream, 0, SEEK_END) != 0) return 0;
    const long long length = _ftelli64(m_stream);
    _fseeki64(m_stream, position, SEEK_SET);
    // _ftelli64 answers -1 on failure, which the cast would turn into a huge length.
    return length < 0 ? 0 : static_cast<unsigned long long>(length);
}

bool CBaseFile::SetLength(unsigned long long length) {
    if (m_stream == NULL) return false;
    // Buffered bytes must reach the file before its size changes under them.
    fflush(m_stream);
    return _chsize_s(_fileno(m_stream), static_cast<long long>(length)) == 0;
}

bool CBaseFile::IsEOF() const {
    // The mark is set by a read that runs into the end, not by merely standing there.
    return m_stream != NULL && feof(m_stream) != 0;
}

CBase_FindFile::CBase_FindFile() : m_find(NULL), m_found(false) {
    memset(&m_data, 0, sizeof(m_data));
}

CBase_FindFile::~CBase_FindFile() {
    Close();
}

void CBase_FindFile::Close() {
    m_found = false;
    if (m_find != NULL && m_find != INVALID_HANDLE_VALUE) {
        FindClose(m_find);
        m_find = NULL;
    }
}
