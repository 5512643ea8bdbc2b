// The entry point of every test program: GoogleTest's, and before the
// program ends, a wait until every thread of the process has started.
//
// GoogleTest starts a thread of its own for each thread that first traces
// (SCOPED_TRACE) or fails, and Wine 8.0 faults in its own code when the
// process exits while a thread is still starting (scripts/wine-test-run
// runs such a program again). A short test that traces ends within a
// millisecond of that thread's creation. A thread has started once the
// loader has told the program of it, which the callback below counts.
#include <windows.h>

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<long> g_started(0);
std::atomic<long> g_ended(0);

void NTAPI OnThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) ++g_started;
    if (reason == DLL_THREAD_DETACH) ++g_ended;
}

long ThreadCount() {
    long count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// The threads that exist but have not started yet, or have ended but not
// yet left the system's list; the main thread never attaches.
long ThreadsStarting() {
    return ThreadCount() - (g_started.load() - g_ended.load()) - 1;
}

}  // namespace

// The loader calls the program's TLS callbacks for every thread it starts.
#ifdef _MSC_VER
#pragma comment(linker, "/INCLUDE:_tls_used")
#pragma comment(linker, "/INCLUDE:tavrine_thread_callback")
#pragma const_seg(".CRT$XLB")
extern "C" const PIMAGE_TLS_CALLBACK tavrine_thread_callback = OnThread;
#pragma const_seg()
#else
extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK tavrine_thread_callback = OnThread;
}
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const DWORD start = GetTickCount();
    while (ThreadsStarting() > 0) {
        if (GetTickCount() - start > 5000) {
            fprintf(stderr, "test main: %ld thread(s) still starting after 5 s\n",
                    ThreadsStarting());
            break;
        }
        Sleep(1);
    }
    return result;
}
