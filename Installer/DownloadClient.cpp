#include "Installer/DownloadClient.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winhttp.h>

#include <cwchar>

#include <json/json.h>

#include "Installer/ProductServer.h"
#include "qrx_base_common/base_handle.h"
#include "qrx_base_common/base_log.h"

namespace {

struct CWinHttpTraits : CNullHandleTraits<HINTERNET> {
    static void Close(HINTERNET handle) { WinHttpCloseHandle(handle); }
};
typedef CUniqueHandle<CWinHttpTraits> CWinHttpHandle;

// A session without proxy and its connection to the address's host. Failures
// are not checked here: the later calls on a NULL handle fail and say so.
struct CHttpConnection {
    explicit CHttpConnection(const CUrlParts& url) {
        session.Reset(WinHttpOpen(NULL, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
        connection.Reset(WinHttpConnect(session.Get(), url.GetHost(), url.GetPort(), 0));
    }
    HINTERNET OpenRequest(const wchar_t* verb, const wchar_t* path) {
        return WinHttpOpenRequest(connection.Get(), verb, path, L"HTTP/1.1", WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_REFRESH);
    }
    // Declared in this order so the connection closes before its session.
    CWinHttpHandle session;
    CWinHttpHandle connection;
};

bool SendAndReceive(HINTERNET request) {
    return request &&
           WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                              0, 0) &&
           WinHttpReceiveResponse(request, NULL);
}

bool QueryNumber(HINTERNET request, DWORD query, DWORD* value) {
    DWORD size = sizeof(*value);
    return WinHttpQueryHeaders(request, query | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, value, &size, WINHTTP_NO_HEADER_INDEX);
}

}  // namespace

CUrlParts::CUrlParts(const wchar_t* address) : m_scheme(0), m_port(0), m_host(), m_path() {
    wchar_t query[kTextSize] = {};
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = m_host;
    parts.dwHostNameLength = kTextSize;
    parts.lpszUrlPath = m_path;
    parts.dwUrlPathLength = kTextSize;
    parts.lpszExtraInfo = query;
    parts.dwExtraInfoLength = kTextSize;
    if (address && WinHttpCrackUrl(address, 0, ICU_ESCAPE, &parts)) {
        m_scheme = parts.nScheme;
        m_port = parts.nPort;
    } else {
        m_host[0] = L'\0';
        m_path[0] = L'\0';
    }
}

void CElapsedTimer::Start() {
    LARGE_INTEGER frequency;
    m_frequency = QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
    Restart();
}

void CElapsedTimer::Restart() {
    LARGE_INTEGER now;
    m_start = QueryPerformanceCounter(&now) ? now.QuadPart : 0;
}

double CElapsedTimer::GetElapsedMs() const {
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now)) return 0.0;
    return TicksToMs(m_start, now.QuadPart, m_frequency);
}

double CElapsedTimer::TicksToMs(LONGLONG start, LONGLONG now, LONGLONG frequency) {
    if (frequency <= 0 || now <= start) return 0.0;
    // Whole seconds and the rest apart, so no tick count loses precision.
    const LONGLONG ticks = now - start;
    return static_cast<double>(ticks / frequency) * 1000.0 +
           static_cast<double>(ticks % frequency) * 1000.0 / static_cast<double>(frequency);
}

CDownloadClient::CreateGuidFn CDownloadClient::s_createGuid = &CoCreateGuid;

CDownloadClient::CDownloadClient() : m_worker(&CDownloadClient::RunTask, this), m_tempFolder() {
    wchar_t guidText[64] = {};
    GUID guid;
    if (SUCCEEDED(s_createGuid(&guid))) {
        // The runtime library's own formatting: the C99 one of the toolchain
        // would add its whole printf engine to the program for this line.
        _snwprintf(guidText, 63, L"{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                   static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                   guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                   guid.Data4[6], guid.Data4[7]);
    }
    wchar_t folder[1024] = {};
    const DWORD length = GetTempPathW(1024, folder);
    // A folder that does not fit one path is left empty, and AddTask then
    // refuses every task rather than write somewhere else.
    if (length == 0 || length >= MAX_PATH || !PathAppendW(folder, guidText) ||
        wcslen(folder) >= MAX_PATH) {
        return;
    }
    wcscpy(m_tempFolder, folder);
}

CDownloadClient::~CDownloadClient() {
    m_worker.Shutdown();
}

INT32 CDownloadClient::AddTask(const wchar_t* address, const wchar_t* fileName) {
    if (!address || !address[0] || !fileName || !fileName[0]) return -1;
    if (wcslen(address) >= CWorkerTask::kAddressSize || !m_tempFolder[0]) return -1;
    wchar_t path[MAX_PATH] = {};
    wcscpy(path, m_tempFolder);
    if (!PathAppendW(path, fileName)) return -1;

    CWorkerTask* task = new CWorkerTask();
    wcscpy(task->path, path);
    wcscpy(task->address, address);
    return m_worker.Add(task);
}

INT32 CDownloadClient::Start() {
    SHCreateDirectory(NULL, m_tempFolder);
    m_worker.Start();
    return 1;
}

INT32 CDownloadClient::Stop() {
    m_worker.SignalQuit();
    return 1;
}

void CDownloadClient::RunTask(void* self, CWorkerTask* task) {
    static_cast<CDownloadClient*>(self)->Download(task);
}

INT32 CDownloadClient::Download(CWorkerTask* task) {
    CUrlParts url(task->address);
    CHttpConnection http(url);

    // The size comes from HEAD alone; its status is not looked at.
    DWORD total = 0;
    {
        CWinHttpHandle head(http.OpenRequest(L"HEAD", url.GetPath()));
        if (!SendAndReceive(head.Get()) ||
            !QueryNumber(head.Get(), WINHTTP_QUERY_CONTENT_LENGTH, &total)) {
            total = 0;
        }
    }

    CWinHttpHandle get(http.OpenRequest(L"GET", url.GetPath()));
    // Without a response the first read fails; that is not left to the read
    // itself, which may also succeed with nothing on a request never sent.
    const bool received = SendAndReceive(get.Get());
    DWORD httpStatus = 0;
    if (received && QueryNumber(get.Get(), WINHTTP_QUERY_STATUS_CODE, &httpStatus) &&
        httpStatus != HTTP_STATUS_OK) {
        // An error page is no setup program: nothing is written.
        BASE_LOG("download answered with HTTP status %lu", httpStatus);
        Report(task, kDownloadFailed, kDownloadErrorHttpStatus);
        return 0;
    }

    CBaseHandle file(CreateFileW(task->path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.IsValid()) {
        BASE_LOG_LAST_ERROR();
        Report(task, kDownloadFailed, kDownloadErrorCreateFile);
        return 0;
    }

    CElapsedTimer timer;
    timer.Start();
    // With a known size the loop makes at least total / kReadSize + 1 passes,
    // the last of which may read nothing, and goes on while a short read left
    // the body unfinished. Without one it reads until the response ends.
    const DWORD minPasses = total / kReadSize + 1;
    CDownloadProgress progress = {total, 0};
    DWORD lastRead = 0;
    bool success = true;
    for (DWORD pass = 0;; ++pass) {
        if (pass > 0) {
            if (total == 0 ? lastRead == 0
                           : pass >= minPasses && (progress.done >= total || lastRead == 0)) {
                break;
            }
        }
        if (m_worker.IsAborting()) {
            // The owner is going away: it hears nothing more.
            return 0;
        }
        if (task->cancel.load() == 1) {
            success = false;
            Report(task, kDownloadFailed, kDownloadErrorCancelled);
            break;
        }
        char buffer[kReadSize] = {};
        DWORD got = 0;
        if (!received || !WinHttpReadData(get.Get(), buffer, kReadSize, &got)) {
            BASE_LOG_LAST_ERROR();
            success = false;
            Report(task, kDownloadFailed, kDownloadErrorRead);
            break;
        }
        DWORD put = 0;
        if (!WriteFile(file.Get(), buffer, got, &put, NULL) || put != got) {
            BASE_LOG_LAST_ERROR();
            success = false;
            Report(task, kDownloadFailed, kDownloadErrorWriteFile);
            break;
        }
        progress.done += got;
        lastRead = got;
        Report(task, kDownloadProgress, reinterpret_cast<ULONG_PTR>(&progress));
    }
    file.Close();

    if (success && total != 0 && progress.done < total) {
        BASE_LOG("download ended after %lu of %lu bytes", static_cast<DWORD>(progress.done), total);
        success = false;
        Report(task, kDownloadFailed, kDownloadErrorIncomplete);
    }
    if (success && m_worker.HasCallback()) {
        Report(task, kDownloadDone, reinterpret_cast<ULONG_PTR>(task->path));
        // The size from HEAD when there was one; otherwise what arrived.
        ReportDownloadSpeed(ComputeSpeed(total != 0 ? total : progress.done, timer.GetElapsedMs()));
    }
    return 1;
}

INT32 CDownloadClient::ComputeSpeed(ULONGLONG bytes, double elapsedMs) {
    const ULONGLONG kilobytes = bytes >> 10;
    if (kilobytes == 0) return 0;
    const double seconds = elapsedMs / 1000.0;
    if (!(seconds > 0.0)) return kMaxSpeed;
    const double speed = static_cast<double>(kilobytes) / seconds;
    return speed >= static_cast<double>(kMaxSpeed) ? kMaxSpeed : static_cast<INT32>(speed);
}

#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4996)
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
std::string CDownloadClient::FormatSpeedEvent(INT32 speed) {
    // The event-count service reads the text that StyledWriter writes.
    Json::Value event(Json::objectValue);
    event["pcid"] = "xxx";
    event["ucode"] = "";
    event["sign"] = "";
    event["video_id"] = 0;
    event["type"] = 103;
    event["time"] = speed;
    Json::StyledWriter writer;
    return writer.write(event);
}
#if defined(_MSC_VER)
#pragma warning(pop)
#else
#pragma GCC diagnostic pop
#endif

void CDownloadClient::ReportDownloadSpeed(INT32 speed) {
    PostJson(GetEventCountAddress().c_str(), FormatSpeedEvent(speed));
}

void CDownloadClient::PostJson(const wchar_t* address, const std::string& body) {
    CUrlParts url(address);
    CHttpConnection http(url);
    CWinHttpHandle request(http.OpenRequest(L"POST", url.GetPath()));
    if (!request.Get()) return;
    WinHttpAddRequestHeaders(request.Get(), L"Content-Type:application/json;charset=UTF-8\r\n",
                             static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
    // The answer is neither awaited nor read.
    const DWORD length = static_cast<DWORD>(body.size());
    WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                       const_cast<char*>(body.data()), length, length, 0);
}
