// Downloads one file and prints how long it took.
//   download_bench <address>            with CDownloadClient
//   download_bench --winhttp <address>  with a bare WinHTTP read loop in
//                                       1 MiB reads, nothing written: the
//                                       platform's own ceiling
// Prints "bytes <n> seconds <s>" on success. CDownloadClient's folder is
// removed afterwards. Refuses to run unless the build's product server is on
// loopback, since a finished download posts its event there.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include <winhttp.h>

#include "Installer/DownloadClient.h"
#include "Installer/ProductServer.h"

namespace {

// Measures one download from its start to its end, through CDownloadClient or through a bare
// WinHTTP loop. In client mode wmain queues one task, starts the worker and sleeps on an Outcome
// until OnReport, called on the worker thread, stores the final status and the time. The mutex
// guards that hand-over.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    UINT32 status = 0;
    ULONG_PTR error = 0;
    ULONGLONG bytes = 0;
    LARGE_INTEGER doneAt = {};
};

INT CALLBACK OnReport(UINT32, UINT32 status, ULONG_PTR data, LPVOID user) {
    Outcome* outcome = static_cast<Outcome*>(user);
    if (status == kDownloadProgress) {
        // Written without the lock: the same thread later takes the mutex to set ended, and wmain
        // reads the count only after it has seen that flag.
        outcome->bytes = reinterpret_cast<const CDownloadProgress*>(data)->done;
        return 0;
    }
    // The clock is read before the mutex is taken, so waiting for the lock is not part of the
    // measured time.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::lock_guard<std::mutex> lock(outcome->mutex);
    outcome->ended = true;
    outcome->status = status;
    outcome->error = status == kDownloadFailed ? data : 0;
    outcome->doneAt = now;
    outcome->changed.notify_all();
    return 0;
}

// The file goes first because RemoveDirectoryW removes only an empty folder.
void RemoveFolder(const std::wstring& folder, const wchar_t* fileName) {
    DeleteFileW((folder + L"\\" + fileName).c_str());
    RemoveDirectoryW(folder.c_str());
}

double SecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

// The time includes opening the session and connecting. If a handle cannot be opened, request is
// NULL, nothing is read and the result is 1.
int BareWinHttp(const wchar_t* address) {
    const CUrlParts url(address);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    HINTERNET session = WinHttpOpen(NULL, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = WinHttpConnect(session, url.GetHost(), url.GetPort(), 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", url.GetPath(), L"HTTP/1.1",
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    ULONGLONG bytes = 0;
    if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, NULL, 0, 0, 0) &&
        WinHttpReceiveResponse(request, NULL)) {
        // Static because 1 MiB would fill the default stack of a Windows thread.
        static char buffer[1 << 20];
        DWORD got = 0;
        while (WinHttpReadData(request, buffer, sizeof(buffer), &got) && got != 0) bytes += got;
    }
    const double seconds = SecondsSince(start);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    printf("bytes %llu seconds %.6f\n", bytes, seconds);
    return bytes != 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // This mode skips the loopback check below, as it creates no CDownloadClient and so posts no
    // event.
    if (argc == 3 && wcscmp(argv[1], L"--winhttp") == 0) return BareWinHttp(argv[2]);
    if (argc != 2) {
        fprintf(stderr, "usage: download_bench [--winhttp] <address>\n");
        return 2;
    }
    const std::wstring host = GetProductServerHost();
    if (host != L"127.0.0.1" && host != L"localhost") {
        fprintf(stderr, "download_bench: the build's product server is not on loopback\n");
        return 2;
    }
    const wchar_t kFileName[] = L"bench_setup.bin";
    // Declared before the client, so it outlives the client whose callback writes to it.
    Outcome outcome;
    LARGE_INTEGER frequency, start;
    QueryPerformanceFrequency(&frequency);
    std::wstring folder;
    {
        CDownloadClient client;
        // Copied out because the folder is removed after the client is gone.
        folder = client.GetTempFolder();
        client.SetCallback(&OnReport, &outcome);
        client.AddTask(argv[1], kFileName);
        QueryPerformanceCounter(&start);
        client.Start();
        // Taking the lock after Start loses nothing: wait_for tests ended before it sleeps. Being
        // declared after client, the lock is also released before the client's destructor runs, so
        // a worker in OnReport can still get the mutex.
        std::unique_lock<std::mutex> lock(outcome.mutex);
        if (!outcome.changed.wait_for(lock, std::chrono::minutes(10),
                                      [&] { return outcome.ended; })) {
            fprintf(stderr, "download_bench: no result in 10 minutes\n");
            return 1;
        }
    }
    // Comes before the status check, so a failed download is cleaned up too.
    RemoveFolder(folder, kFileName);
    if (outcome.status != kDownloadDone) {
        fprintf(stderr, "download_bench: download failed with code %lu\n",
                static_cast<unsigned long>(outcome.error));
        return 1;
    }
    // Uses the time stored by OnReport, which leaves out waking this thread and destroying the
    // client.
    const double seconds = static_cast<double>(outcome.doneAt.QuadPart - start.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    printf("bytes %llu seconds %.6f\n", outcome.bytes, seconds);
    return 0;
}
