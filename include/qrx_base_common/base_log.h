#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>

// The process-wide text log. One file under the "log" folder beside the
// program, one critical section and one message buffer shared by every
// thread. A statement enters the lock in Format and leaves it in Write, so the
// two calls are only ever made together, through BASE_LOG.
//
// The instance is created on first use through a pointer that is constant
// initialised, so static initialisers of any translation unit may log before
// the entry point runs.
class CBaseLog {
public:
    enum { kLineSize = 576, kPathSize = MAX_PATH, kLocationSize = 30 };

    static CBaseLog* GetInstance();
    static void ReleaseInstance();

    char* MakeLogPath(const char* name, HMODULE module);
    void LogInit(const char* callerFile, const char* path);
    void LogClose();

    // Returns with the lock held, also when it returns NULL.
    char* Format(bool echo, const char* format, ...);
    // Leaves the lock taken by Format, whatever the text.
    void Write(int line, const char* file, const char* function, const char* text);
    void WriteLastError(bool echo, int line, const char* file, const char* function);

    static DWORD GetLogFileSize(const char* path);

    // The 29-character location of a record: the tail of the file name, a bar
    // and the function name, right-aligned. out must hold kLocationSize bytes.
    static void BuildLocation(const char* file, const char* function, char* out);

private:
    CBaseLog();
    ~CBaseLog();
    CBaseLog(const CBaseLog&) = delete;
    CBaseLog& operator=(const CBaseLog&) = delete;

    char* FormatV(bool echo, const char* format, va_list args);

    char m_path[kPathSize];
    bool m_opened;
    HANDLE m_file;  // closed by LogClose
    CRITICAL_SECTION m_lock;
    char m_line[kLineSize];

    static CBaseLog* s_instance;
};

namespace base_log_detail {

// The "Class::Method" name that a Windows compiler gives as the function
// name, cut at compile time out of the compiler's decorated signature
// ("const char* CBaseLog::Format(bool, const char*, ...)").
// Room for every "{anonymous}" to become "`anonymous-namespace'".
template <std::size_t N>
struct QualifiedName {
    char text[2 * N] = {};
};

template <std::size_t N>
constexpr QualifiedName<N> Qualify(const char (&pretty)[N]) {
    QualifiedName<N> out;
    std::size_t end = 0;
    std::size_t begin = 0;
    int angle = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const char c = pretty[i];
        if (c == '<') {
            ++angle;
        } else if (c == '>' && angle > 0) {
            --angle;
        } else if (angle == 0 && c == ' ') {
            begin = i + 1;
        } else if (angle == 0 && c == '(') {
            // "operator()" keeps its own parentheses.
            if (i >= 8 && pretty[i - 8] == 'o' && pretty[i - 1] == 'r' && i + 1 < N &&
                pretty[i + 1] == ')') {
                end = i + 2;
                i += 1;
                continue;
            }
            end = i;
            break;
        }
    }
    if (end <= begin) {
        begin = 0;
        end = N - 1;
    }
    const char kGnu[] = "{anonymous}";
    const char kWindows[] = "`anonymous-namespace'";
    std::size_t at = 0;
    for (std::size_t i = begin; i < end; ++i) {
        bool anonymous = i + sizeof(kGnu) - 1 <= end;
        for (std::size_t j = 0; anonymous && j + 1 < sizeof(kGnu); ++j) {
            anonymous = pretty[i + j] == kGnu[j];
        }
        if (anonymous) {
            for (std::size_t j = 0; j + 1 < sizeof(kWindows); ++j) out.text[at++] = kWindows[j];
            i += sizeof(kGnu) - 2;
        } else {
            out.text[at++] = pretty[i];
        }
    }
    return out;
}

}  // namespace base_log_detail

#if defined(_MSC_VER)
#define BASE_LOG_FUNCTION_NAME(var) const char* const var = __FUNCTION__
#else
#define BASE_LOG_FUNCTION_NAME(var)                                                  \
    static constexpr auto var##_q = ::base_log_detail::Qualify(__PRETTY_FUNCTION__); \
    const char* const var = var##_q.text
#endif

// One log record: the statement's line, file and qualified function name.
#define BASE_LOG(...)                                                                        \
    do {                                                                                     \
        BASE_LOG_FUNCTION_NAME(base_log_fn_);                                                \
        CBaseLog::GetInstance()->Write(__LINE__, __FILE__, base_log_fn_,                     \
                                       CBaseLog::GetInstance()->Format(false, __VA_ARGS__)); \
    } while (0)

#define BASE_LOG_LAST_ERROR()                                                             \
    do {                                                                                  \
        BASE_LOG_FUNCTION_NAME(base_log_fn_);                                             \
        CBaseLog::GetInstance()->WriteLastError(false, __LINE__, __FILE__, base_log_fn_); \
    } while (0)
