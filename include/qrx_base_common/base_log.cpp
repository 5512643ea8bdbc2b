/*
 * Formats log records into one shared line buffer and appends them to a file, with a single
 * instance holding buffer, handle and lock. A record takes two steps: Format or FormatV enters the
 * lock and fills m_line, then Write adds time and location, writes the record and leaves the lock.
 * The two calls must therefore be paired on one thread. MakeLogPath comes before LogInit, since it
 * refuses to work once a log is open.
 */
#include "base_log.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

// The log's own texts are GBK bytes, whatever the source encoding.
// "日志系统初始化成功[%s]." and "日志关闭\r\n"
static const char kInitMessage[] =
    "\xC8\xD5\xD6\xBE\xCF\xB5\xCD\xB3\xB3\xF5\xCA\xBC\xBB\xAF\xB3\xC9\xB9\xA6"
    "[%s].";
static const char kCloseMessage[] = "\xC8\xD5\xD6\xBE\xB9\xD8\xB1\xD5\r\n";
static const char kTooLong[] = "The format string is too long.";
static const DWORD kMaxLogSize = 1048576;

CBaseLog* CBaseLog::s_instance = NULL;

// Copies a widened narrow format for the wide printf, so that every string
// and character conversion reads the argument the caller passed: in a wide
// format "%s" and "%c" take wide arguments, so a narrow format's "%s" and
// "%c" become "%hs" and "%hc", and its "%S" and "%C" (wide in a narrow
// format) become "%s" and "%c". Conversions with a size prefix say their
// width already and stay. out has room for twice the input.
static void WidenConversions(const wchar_t* in, wchar_t* out) {
    // Example: "%5s|%S" becomes "%5hs|%s". The flag-skipping loop tests for the terminator itself
    // because wcschr would find it in the set, and a format ending in "%" would then be read past
    // its end.
    while (*in != L'\0') {
        if (*in != L'%') {
            *out++ = *in++;
            continue;
        }
        *out++ = *in++;
        // Copying "%%" as a pair keeps its second sign from starting a conversion, so "%%s" stays
        // literal.
        if (*in == L'%') {
            *out++ = *in++;
            continue;
        }
        while (*in != L'\0' && wcschr(L"-+ #0123456789.*", *in) != NULL) *out++ = *in++;
        if (*in == L's' || *in == L'c') {
            *out++ = L'h';
            *out++ = *in++;
        } else if (*in == L'S' || *in == L'C') {
            *out++ = static_cast<wchar_t>(*in++ - L'S' + L's');
        }
    }
    *out = L'\0';
}

CBaseLog::CBaseLog() : m_opened(false), m_file(INVALID_HANDLE_VALUE) {
    memset(m_path, 0, sizeof(m_path));
    memset(m_line, 0, sizeof(m_line));
    InitializeCriticalSection(&m_lock);
}

CBaseLog::~CBaseLog() {
    DeleteCriticalSection(&m_lock);
}

CBaseLog* CBaseLog::GetInstance() {
    if (s_instance == NULL) s_instance = new CBaseLog();
    return s_instance;
}

void CBaseLog::ReleaseInstance() {
    if (s_instance == NULL) return;
    // The destructor deletes only the lock, so the file handle has to be closed here first.
    s_instance->LogClose();
    delete s_instance;
    s_instance = NULL;
}

char* CBaseLog::MakeLogPath(const char* name, HMODULE module) {
    if (name == NULL || m_opened) return NULL;
    memset(m_path, 0, sizeof(m_path));
    const DWORD got = GetModuleFileNameA(module, m_path, kPathSize);
    // A truncated module path is reported as the full buffer size, so that result counts as
    // failure too.
    if (got == 0 || got >= kPathSize) {
        memset(m_path, 0, sizeof(m_path));
        return NULL;
    }
    if (!PathRemoveFileSpecA(m_path)) return NULL;
    static const char kFolder[] = "\\log\\";
    const size_t used = strlen(m_path);
    // The sum may reach at most kPathSize - 1, which leaves a byte for the terminator.
    if (used + strlen(kFolder) + strlen(name) >= kPathSize) {
        memset(m_path, 0, sizeof(m_path));
        return NULL;
    }
    strcat(m_path, kFolder);
    strcat(m_path, name);
    // Size is checked only while the path is built, so a log can grow past the limit during a run.
    // A file of exactly 1048576 bytes is kept.
    if (GetLogFileSize(m_path) > kMaxLogSize) DeleteFileA(m_path);
    return m_path;
}

void CBaseLog::LogInit(const char* callerFile, const char* path) {
    if (path == NULL) return;
    EnterCriticalSection(&m_lock);
    m_file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    const bool ok = m_file != INVALID_HANDLE_VALUE;
    if (ok) {
        // OPEN_ALWAYS keeps existing contents with the position at 0; without this move new
        // records would overwrite the oldest ones.
        SetFilePointer(m_file, 0, NULL, FILE_END);
        m_opened = true;
    }
    LeaveCriticalSection(&m_lock);
    if (ok) {
        Write(__LINE__, __FILE__, "CBaseLog::LogInit",
              Format(false, kInitMessage, callerFile != NULL ? callerFile : ""));
    }
}

void CBaseLog::LogClose() {
    if (m_file != INVALID_HANDLE_VALUE) {
        // This record must go out before the handle is given up, as Format returns NULL without an
        // open file.
        Write(__LINE__, __FILE__, "CBaseLog::LogClose", Format(false, kCloseMessage));
        EnterCriticalSection(&m_lock);
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        LeaveCriticalSection(&m_lock);
    }
    m_opened = false;
}

char* CBaseLog::Format(bool echo, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = FormatV(echo, format, args);
    va_end(args);
    return text;
}

char* CBaseLog::FormatV(bool echo, const char* format, va_list args) {
    // The lock stays held on every return, NULL included, so that no other thread can change
    // m_line before it is written. Each result must go to Write, which releases the lock even for
    // NULL.
    EnterCriticalSection(&m_lock);
    if (!echo && (m_file == INVALID_HANDLE_VALUE || !m_opened)) return NULL;
    if (format == NULL) return NULL;
    memset(m_line, 0, sizeof(m_line));
    if (format[0] == '\0') return m_line;
    if (strlen(format) >= kLineSize) {
        memcpy(m_line, kTooLong, sizeof(kTooLong));
        return m_line;
    }

    // The runtime library's own printf: "%S" takes a wide string and a
    // truncated result gives a negative count.
    va_list narrowArgs;
    // The arguments may be walked twice, and a used va_list cannot be restarted, so each attempt
    // gets its own copy.
    va_copy(narrowArgs, args);
    const int count = _vsnprintf(m_line, kLineSize - 1, format, narrowArgs);
    va_end(narrowArgs);
    m_line[kLineSize - 1] = '\0';

    // Truncation also gives a negative count and takes this path. So does a legitimately empty
    // result, which simply comes out empty again.
    if (count <= 0 || m_line[0] == '\0') {
        // A "%S" text the code page cannot hold makes the narrow attempt fail;
        // formatting wide and narrowing afterwards still yields a record,
        // with the default character for what the code page lacks.
        wchar_t widened[kLineSize];
        wchar_t wideFormat[2 * kLineSize];
        wchar_t wideText[kLineSize];
        memset(widened, 0, sizeof(widened));
        memset(wideText, 0, sizeof(wideText));
        MultiByteToWideChar(CP_ACP, 0, format, -1, widened, kLineSize - 1);
        WidenConversions(widened, wideFormat);
        va_list wideArgs;
        va_copy(wideArgs, args);
        _vsnwprintf(wideText, kLineSize - 1, wideFormat, wideArgs);
        va_end(wideArgs);
        wideText[kLineSize - 1] = L'\0';
        memset(m_line, 0, sizeof(m_line));
        const int narrowed =
            WideCharToMultiByte(CP_ACP, 0, wideText, -1, m_line, kLineSize, NULL, NULL);
        if (narrowed == 0) {
            // Too long for the buffer: keep what fits, cut on a whole character.
            memset(m_line, 0, sizeof(m_line));
            int keep = static_cast<int>(wcslen(wideText));
            // Length is measured in bytes but dropped in wide characters. With room for 9 bytes,
            // five two-byte characters need 10, so one goes and 8 bytes remain.
            while (keep > 0 && WideCharToMultiByte(CP_ACP, 0, wideText, keep, NULL, 0, NULL, NULL) >
                                   static_cast<int>(kLineSize - 1)) {
                --keep;
            }
            WideCharToMultiByte(CP_ACP, 0, wideText, keep, m_line, kLineSize - 1, NULL, NULL);
        }
        m_line[kLineSize - 1] = '\0';
    }

    if (echo) {
        fputs(m_line, stdout);
        fputc('\n', stdout);
    }
    return m_line;
}

void CBaseLog::BuildLocation(const char* file, const char* function, char* out) {
    // The text is built from the right end, so a long file path loses its front and keeps the file
    // name. With a size of 12, "a.cpp" and "Run" give two spaces followed by "a.cpp|Run".
    memset(out, ' ', kLocationSize);
    const int last = kLocationSize - 1;
    out[last] = '\0';
    int k = 0;
    if (function != NULL) {
        const int length = static_cast<int>(strlen(function));
        // The extra one counts the function's terminator, which is copied first into the last
        // place.
        const int limit = length + 1 < kLocationSize ? length + 1 : kLocationSize;
        for (; k < limit; ++k) out[last - k] = function[length - k];
    } else {
        out[last] = '\0';
        k = 1;
    }
    if (k < last) out[last - k] = '|';
    ++k;
    if (file != NULL) {
        int index = static_cast<int>(strlen(file)) - 1;
        for (; k < kLocationSize && index >= 0; ++k, --index) out[last - k] = file[index];
    }
    out[last] = '\0';
}

void CBaseLog::Write(int line, const char* file, const char* function, const char* text) {
    if (text != NULL && strlen(text) < kLineSize) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        char location[kLocationSize + 1];
        BuildLocation(file, function, location);
        char record[kLineSize];
        const int length = _snprintf(
            record, kLineSize - 1, "[%4d-%2d-%2d %2d:%2d:%2d][%4d][%s]---%s\r\n", now.wYear,
            now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, line, location, text);
        // _snprintf answers a negative count when the prefix and text do not fit together, and the
        // whole record is then dropped. A record that exactly fills the limit has no terminator,
        // but WriteFile goes by length.
        if (length > 0 && length <= static_cast<int>(kLineSize - 1) &&
            m_file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(m_file, record, static_cast<DWORD>(length), &written, NULL);
            // The record already ends its line, so this second break leaves a blank line between
            // records.
            WriteFile(m_file, "\r\n", 2, &written, NULL);
        }
    }
    LeaveCriticalSection(&m_lock);
}

void CBaseLog::WriteLastError(bool echo, int line, const char* file, const char* function) {
    // The code is read before any other call can replace it.
    const DWORD code = GetLastError();
    char text[MAX_PATH];
    memset(text, 0, sizeof(text));
    const DWORD got = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     NULL, code, 0, text, sizeof(text), NULL);
    // Returning here is balanced, because the lock is taken only by the Format call below.
    if (got == 0 || text[0] == '\0') return;
    const size_t length = strlen(text);
    if (text[length - 1] == '\n') text[length - 1] = '\0';
    // The system text is passed as an argument, so a percent sign in it is not taken for a
    // conversion.
    Write(line, file, function, Format(echo, "ErrorCode = %d:%s", static_cast<int>(code), text));
}

DWORD CBaseLog::GetLogFileSize(const char* path) {
    // Sharing allows readers only, so the open fails while another handle has the file open for
    // writing. The size then counts as 0, and MakeLogPath leaves that log in place.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const DWORD size = GetFileSize(file, NULL);
    CloseHandle(file);
    return size == INVALID_FILE_SIZE ? 0 : size;
}
