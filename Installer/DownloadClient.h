#pragma once

#include <windows.h>

#include <string>

#include "Installer/WorkerTask.h"

// Statuses of the download client's reports.
enum : UINT32 {
    kDownloadFailed = 0,    // data: one of the error codes below
    kDownloadProgress = 1,  // data: CDownloadProgress*
    kDownloadDone = 2,      // data: const wchar_t*, the downloaded file
};

// Error codes that come with kDownloadFailed.
enum : UINT32 {
    kDownloadErrorCreateFile = 1,   // the target file could not be created
    kDownloadErrorWriteFile = 2,    // a write to the file failed
    kDownloadErrorRead = 64,        // reading the response failed
    kDownloadErrorCancelled = 65,   // the task's cancel flag was set
    kDownloadErrorHttpStatus = 66,  // the GET was answered with a status other than 200
    kDownloadErrorIncomplete = 67,  // the body ended before its Content-Length
};

// The progress record of a kDownloadProgress report. total is 0 when the
// server gave no usable Content-Length.
struct CDownloadProgress {
    ULONGLONG total;
    ULONGLONG done;
};

// The parts of a download address that the HTTP calls use; the query is not
// kept. An address that cannot be split leaves host and path empty.
class CUrlParts {
public:
    enum { kTextSize = 1024 };

    explicit CUrlParts(const wchar_t* address);

    int GetScheme() const { return m_scheme; }
    WORD GetPort() const { return static_cast<WORD>(m_port); }
    const wchar_t* GetHost() const { return m_host; }
    const wchar_t* GetPath() const { return m_path; }

private:
    int m_scheme;
    int m_port;
    wchar_t m_host[kTextSize];
    wchar_t m_path[kTextSize];
};

// Elapsed time on the performance counter.
class CElapsedTimer {
public:
    CElapsedTimer() : m_frequency(0), m_start(0) {}

    void Start();
    void Restart();
    double GetElapsedMs() const;

    // Milliseconds between two counter readings, over the whole 64-bit range;
    // 0 for a frequency of 0 or a reading before the start.
    static double TicksToMs(LONGLONG start, LONGLONG now, LONGLONG frequency);

private:
    LONGLONG m_frequency;
    LONGLONG m_start;
};

// Downloads files over plain HTTP into a fresh folder under the user's
// temporary folder, one task at a time on a worker thread of its own, and
// after each successful download reports its speed to the product server's
// event-count service.
//
// SetCallback, AddTask, Start and Stop are for the owner's thread; the
// callbacks and the event-count report run on the worker thread. The
// destructor stops and joins the worker.
class CDownloadClient {
public:
    enum { kReadSize = 10240 };
    // The speed reported when the transfer took no measurable time.
    static constexpr INT32 kMaxSpeed = 0x7FFFFFFF;

    CDownloadClient();
    ~CDownloadClient();

    void SetCallback(WorkerCallback callback, LPVOID user) { m_worker.SetCallback(callback, user); }
    // -1 when an argument is NULL or empty, the address has 1024 characters
    // or more, or the folder and file name do not fit one path.
    INT32 AddTask(const wchar_t* address, const wchar_t* fileName);
    // Creates the download folder and starts the worker; always 1.
    INT32 Start();
    // The worker leaves once the queue is empty; a running download goes on
    // to its end. Always 1.
    INT32 Stop();

    // Empty when the temporary folder's path did not fit.
    const wchar_t* GetTempFolder() const { return m_tempFolder; }

    // KB/s from a byte count and the time the transfer took: whole KiB over
    // seconds, truncated; kMaxSpeed when no time was measured.
    static INT32 ComputeSpeed(ULONGLONG bytes, double elapsedMs);
    // The event-count report's JSON text for a speed.
    static std::string FormatSpeedEvent(INT32 speed);

protected:
    // Where the constructor gets the GUID that names the download folder:
    // CoCreateGuid, unless a test puts a fixed one here.
    typedef HRESULT(WINAPI* CreateGuidFn)(GUID* guid);
    static CreateGuidFn s_createGuid;

    // The worker's side; protected so that tests can run one step directly.
    INT32 Download(CWorkerTask* task);
    void ReportDownloadSpeed(INT32 speed);
    void PostJson(const wchar_t* address, const std::string& body);

private:
    CDownloadClient(const CDownloadClient&) = delete;
    CDownloadClient& operator=(const CDownloadClient&) = delete;

    static void RunTask(void* self, CWorkerTask* task);
    void Report(const CWorkerTask* task, UINT32 status, ULONG_PTR data) {
        m_worker.Report(task, status, data);
    }

    CWorkerQueue m_worker;
    wchar_t m_tempFolder[MAX_PATH];
};
