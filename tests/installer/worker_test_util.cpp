/*
 * Collects what a worker thread reports and lets the test thread wait for it. Callback copies each
 * report into the log under the mutex and wakes the waiters, while Reports hands out a copy so
 * that the caller needs no lock.
 */
#include "worker_test_util.h"

#include <algorithm>
#include <chrono>

#include "Installer/DownloadClient.h"
#include "product_server.h"

namespace testutil {

INT CALLBACK CReportLog::Callback(UINT32 taskId, UINT32 status, ULONG_PTR data, LPVOID user) {
    CReportLog* log = static_cast<CReportLog*>(user);
    WorkerReport report = {taskId, status, data, 0, 0, std::wstring(), NowMs()};
    // Only a download log may treat data as a pointer; for other workers it stays a plain number.
    if (log->m_download && status == kDownloadProgress) {
        const CDownloadProgress* progress = reinterpret_cast<const CDownloadProgress*>(data);
        report.total = progress->total;
        report.done = progress->done;
    } else if (log->m_download && status == kDownloadDone) {
        report.path = reinterpret_cast<const wchar_t*>(data);
    }
    {
        // The lock ends with this block, so onReport can call Reports or a wait without blocking
        // on a mutex its own thread holds.
        std::lock_guard<std::mutex> lock(log->m_mutex);
        log->m_reports.push_back(report);
    }
    log->m_changed.notify_all();
    if (log->onReport) log->onReport(report);
    return 0;
}

std::vector<WorkerReport> CReportLog::Reports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

bool CReportLog::WaitForStatus(UINT32 status, DWORD timeoutMs) const {
    return WaitForAny({status}, timeoutMs);
}

bool CReportLog::WaitForAny(std::initializer_list<UINT32> statuses, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so a report that arrived earlier also counts.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(m_reports.begin(), m_reports.end(), [&](const WorkerReport& r) {
            return std::find(statuses.begin(), statuses.end(), r.status) != statuses.end();
        });
    });
}

double NowMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Converted to double before multiplying, so a large counter cannot overflow.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::wstring FixturePath(const char* name) {
    return DosPath(std::string(TAVRINE_FIXTURE_DIR) + "/" + name);
}

void SetEnv(const wchar_t* name, const std::wstring& value) {
    // NULL removes the variable instead of setting it to an empty value.
    SetEnvironmentVariableW(name, value.empty() ? NULL : value.c_str());
}

}  // namespace testutil
