#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Installer/WorkerTask.h"

namespace testutil {

// One callback as a worker made it, with copies of what its data pointed to.
struct WorkerReport {
    UINT32 taskId;
    UINT32 status;
    ULONG_PTR data;
    ULONGLONG total;  // download progress
    ULONGLONG done;
    std::wstring path;  // finished download
    double atMs;        // on the performance counter
};

// Collects a worker's callbacks. For the download client the progress record
// and the file path are copied while they are valid.
class CReportLog {
public:
    explicit CReportLog(bool download) : m_download(download) {}

    static INT CALLBACK Callback(UINT32 taskId, UINT32 status, ULONG_PTR data, LPVOID user);

    std::vector<WorkerReport> Reports() const;
    // True once a report with that status arrived; false after timeoutMs.
    bool WaitForStatus(UINT32 status, DWORD timeoutMs) const;
    // True once any of the statuses arrived.
    bool WaitForAny(std::initializer_list<UINT32> statuses, DWORD timeoutMs) const;

    // Runs inside the callback, on the worker thread, after the report is kept.
    std::function<void(const WorkerReport&)> onReport;

private:
    bool m_download;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<WorkerReport> m_reports;
};

double NowMs();
// The Windows form of a path under the build's fixture folder.
std::wstring FixturePath(const char* name);
void SetEnv(const wchar_t* name, const std::wstring& value);

}  // namespace testutil
