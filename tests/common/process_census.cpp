/*
 * Swaps slots in the program's import table for wrappers that record what is opened and closed,
 * then compares that record and the thread count with the start. The first ProcessCensus creates
 * the shared map and patches the slots; the last one destroyed restores the slots and then frees
 * the map. A wrapper calls the real function through a saved pointer and reports to Opened or
 * Closed, which use the same lock as the census. Returned polls the threads until their number
 * matches or time runs out, copies the map and turns what is left into a failure message.
 */
#include "process_census.h"

#include <winsock2.h>

#include <process.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace testutil {

namespace {

// What the program has opened while a census lives, by value, with its kind.
SRWLOCK g_lock = SRWLOCK_INIT;
// Guarded by g_lock, like the two counters below. NULL tells the wrappers to record nothing, which
// is the state before the first census and after the last. The kinds are string literals, so the
// map owns no text.
std::map<ULONG_PTR, const char*>* g_open = NULL;
// Counts failed closes of any handle or socket, including those opened before the census, and goes
// back to 0 when the first census begins.
long g_failedCloses = 0;
// Live censuses: the step from 0 to 1 installs the wrappers and the step from 1 to 0 removes them.
int g_censuses = 0;

// Called after a successful open. A value already in the map gets the new kind, as the system may
// hand out a closed handle's value again.
void Opened(ULONG_PTR value, const char* kind) {
    AcquireSRWLockExclusive(&g_lock);
    if (g_open != NULL) (*g_open)[value] = kind;
    ReleaseSRWLockExclusive(&g_lock);
}

// Erasing a value that is not in the map does nothing, so closing something opened before the
// census leaves no trace. Closing one event twice erases it the first time; the second close fails
// and raises g_failedCloses to 1.
void Closed(ULONG_PTR value, bool ok) {
    AcquireSRWLockExclusive(&g_lock);
    if (g_open != NULL) {
        if (ok) {
            g_open->erase(value);
        } else {
            ++g_failedCloses;
        }
    }
    ReleaseSRWLockExclusive(&g_lock);
}

// The real functions, and the counting ones that stand in for them in the
// program's import table.
HANDLE(WINAPI* g_createEventW)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
HANDLE(WINAPI* g_createSemaphoreW)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
HANDLE(WINAPI* g_createFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
HANDLE(WINAPI* g_createFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
HANDLE(WINAPI* g_openThread)(DWORD, BOOL, DWORD);
uintptr_t(__cdecl* g_beginThreadEx)(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned,
                                    unsigned*);
BOOL(WINAPI* g_createProcessW)
(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
 LPSTARTUPINFOW, LPPROCESS_INFORMATION);
BOOL(WINAPI* g_closeHandle)(HANDLE);
SOCKET(WSAAPI* g_socket)(int, int, int);
int(WSAAPI* g_closeSocket)(SOCKET);
WSAEVENT(WSAAPI* g_wsaCreateEvent)();
BOOL(WSAAPI* g_wsaCloseEvent)(WSAEVENT);

// Makes the integer key of the map. Sockets and _beginthreadex results are integers already and go
// in as they are.
ULONG_PTR Value(HANDLE handle) {
    return reinterpret_cast<ULONG_PTR>(handle);
}

HANDLE WINAPI CountedCreateEventW(LPSECURITY_ATTRIBUTES a, BOOL manual, BOOL initial, LPCWSTR n) {
    HANDLE handle = g_createEventW(a, manual, initial, n);
    // A failed call skips Opened, so the caller still reads the error code the real function set.
    if (handle != NULL) Opened(Value(handle), "event");
    return handle;
}
HANDLE WINAPI CountedCreateSemaphoreW(LPSECURITY_ATTRIBUTES a, LONG initial, LONG maximum,
                                      LPCWSTR n) {
    HANDLE handle = g_createSemaphoreW(a, initial, maximum, n);
    if (handle != NULL) Opened(Value(handle), "semaphore");
    return handle;
}
HANDLE WINAPI CountedCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES a,
                                 DWORD disposition, DWORD flags, HANDLE tmpl) {
    HANDLE handle = g_createFileW(path, access, share, a, disposition, flags, tmpl);
    // CreateFile reports failure with INVALID_HANDLE_VALUE, not NULL; testing for NULL here would
    // record failed opens as files left open.
    if (handle != INVALID_HANDLE_VALUE) Opened(Value(handle), "file");
    return handle;
}
HANDLE WINAPI CountedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES a,
                                 DWORD disposition, DWORD flags, HANDLE tmpl) {
    HANDLE handle = g_createFileA(path, access, share, a, disposition, flags, tmpl);
    if (handle != INVALID_HANDLE_VALUE) Opened(Value(handle), "file");
    return handle;
}
HANDLE WINAPI CountedOpenThread(DWORD access, BOOL inherit, DWORD id) {
    HANDLE handle = g_openThread(access, inherit, id);
    // Has a kind of its own, so a failure message tells a forgotten OpenThread handle from one
    // that _beginthreadex returned.
    if (handle != NULL) Opened(Value(handle), "opened thread");
    return handle;
}
uintptr_t __cdecl CountedBeginThreadEx(void* security, unsigned stack,
                                       unsigned(__stdcall* proc)(void*), void* argument,
                                       unsigned flags, unsigned* id) {
    const uintptr_t handle = g_beginThreadEx(security, stack, proc, argument, flags, id);
    // _beginthreadex returns 0 on failure. Its handle is the caller's to close, and
    // CountedCloseHandle then erases the same value.
    if (handle != 0) Opened(handle, "thread");
    return handle;
}
BOOL WINAPI CountedCreateProcessW(LPCWSTR application, LPWSTR commandLine,
                                  LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                  BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
                                  LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    const BOOL created = g_createProcessW(application, commandLine, process, thread, inherit, flags,
                                          environment, folder, startup, information);
    // The structure holds valid handles only after success. One call yields two of them, and the
    // census stays unbalanced until the caller has closed both.
    if (created) {
        Opened(Value(information->hProcess), "process");
        Opened(Value(information->hThread), "process thread");
    }
    return created;
}
BOOL WINAPI CountedCloseHandle(HANDLE handle) {
    const BOOL closed = g_closeHandle(handle);
    // Saved at once, because the lock and the map's memory calls in Closed may change the thread's
    // last error, and the caller must see the one from the real close.
    const DWORD error = GetLastError();
    Closed(Value(handle), closed != FALSE);
    SetLastError(error);
    return closed;
}
SOCKET WSAAPI CountedSocket(int family, int type, int protocol) {
    const SOCKET s = g_socket(family, type, protocol);
    if (s != INVALID_SOCKET) Opened(s, "socket");
    return s;
}
int WSAAPI CountedCloseSocket(SOCKET s) {
    const int result = g_closeSocket(s);
    const int error = WSAGetLastError();
    // closesocket returns 0 on success, the reverse of CloseHandle's BOOL.
    Closed(s, result == 0);
    WSASetLastError(error);
    return result;
}
WSAEVENT WSAAPI CountedWsaCreateEvent() {
    WSAEVENT event = g_wsaCreateEvent();
    if (event != WSA_INVALID_EVENT) Opened(Value(event), "socket event");
    return event;
}
BOOL WSAAPI CountedWsaCloseEvent(WSAEVENT event) {
    // Whatever ws2_32 calls inside goes through its own imports, not the program's patched slots,
    // so one close is counted once.
    const BOOL closed = g_wsaCloseEvent(event);
    const int error = WSAGetLastError();
    Closed(Value(event), closed != FALSE);
    WSASetLastError(error);
    return closed;
}

// One import to patch: where to find it, the wrapper to put there and the pointer that keeps the
// real address. The casts to void* hide a wrong signature from the compiler, so the wrapper must
// match the real function exactly, calling convention included.
struct Import {
    const char* module;
    const char* name;
    void* counted;
    void** real;
};
// A function that opens something needs its closing function here too, or what it opened would
// stay in the map. The module must be the one the program really imports from: _beginthreadex is
// found only under msvcrt.dll.
const Import kImports[] = {
    {"kernel32.dll", "CreateEventW", reinterpret_cast<void*>(&CountedCreateEventW),
     reinterpret_cast<void**>(&g_createEventW)},
    {"kernel32.dll", "CreateSemaphoreW", reinterpret_cast<void*>(&CountedCreateSemaphoreW),
     reinterpret_cast<void**>(&g_createSemaphoreW)},
    {"kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&CountedCreateFileW),
     reinterpret_cast<void**>(&g_createFileW)},
    {"kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&CountedCreateFileA),
     reinterpret_cast<void**>(&g_createFileA)},
    {"kernel32.dll", "OpenThread", reinterpret_cast<void*>(&CountedOpenThread),
     reinterpret_cast<void**>(&g_openThread)},
    {"kernel32.dll", "CreateProcessW", reinterpret_cast<void*>(&CountedCreateProcessW),
     reinterpret_cast<void**>(&g_createProcessW)},
    {"kernel32.dll", "CloseHandle", reinterpret_cast<void*>(&CountedCloseHandle),
     reinterpret_cast<void**>(&g_closeHandle)},
    {"msvcrt.dll", "_beginthreadex", reinterpret_cast<void*>(&CountedBeginThreadEx),
     reinterpret_cast<void**>(&g_beginThreadEx)},
    {"ws2_32.dll", "socket", reinterpret_cast<void*>(&CountedSocket),
     reinterpret_cast<void**>(&g_socket)},
    {"ws2_32.dll", "closesocket", reinterpret_cast<void*>(&CountedCloseSocket),
     reinterpret_cast<void**>(&g_closeSocket)},
    {"ws2_32.dll", "WSACreateEvent", reinterpret_cast<void*>(&CountedWsaCreateEvent),
     reinterpret_cast<void**>(&g_wsaCreateEvent)},
    {"ws2_32.dll", "WSACloseEvent", reinterpret_cast<void*>(&CountedWsaCloseEvent),
     reinterpret_cast<void**>(&g_wsaCloseEvent)},
};

// The program's import slot of a function, or NULL when it imports none by
// that name. The product code is linked into the test program, so all its
// calls to the function go through this one slot.
void** ImportSlot(const char* module, const char* function) {
    // The module handle of the program is its load address, to which the relative addresses in the
    // headers are added.
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(NULL));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return NULL;
    for (const IMAGE_IMPORT_DESCRIPTOR* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        // Without OriginalFirstThunk there are no names left to compare, since the loader has
        // overwritten the FirstThunk array with addresses. The loop goes on after a module without
        // the function, so a module listed twice is searched in full.
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), module) != 0 ||
            entry->OriginalFirstThunk == 0) {
            continue;
        }
        const IMAGE_THUNK_DATA* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        // The two arrays run in parallel: the third name belongs to the third slot, hence both
        // pointers advance together.
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal holds a number instead of the address of a name, which must not
            // be followed.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(name->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return NULL;
}

// The page with the slot may be read-only, so it is made writable for the store and then gets its
// old protection back. The last argument may not be NULL, which is why old is passed again.
void Patch(void** slot, void* function) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old);
    *slot = function;
    VirtualProtect(slot, sizeof(*slot), old, &old);
}

// A function the program does not import is left out: nothing can be opened
// through it.
void InstallCounters() {
    for (const Import& import : kImports) {
        void** slot = ImportSlot(import.module, import.name);
        if (slot == NULL) continue;
        *import.real = *slot;
        // The real address is saved before this step, because another thread may enter the wrapper
        // as soon as the slot changes and would otherwise call through a NULL pointer.
        Patch(slot, import.counted);
    }
}

// The saved pointers keep their values, so a wrapper entered just before its slot was restored can
// still finish its call.
void RemoveCounters() {
    for (const Import& import : kImports) {
        void** slot = ImportSlot(import.module, import.name);
        if (slot != NULL && *import.real != NULL) Patch(slot, *import.real);
    }
}

// Where a thread began, as module+offset, to tell whose thread is left.
std::string ThreadStart(DWORD id) {
    typedef LONG(WINAPI * QueryThread)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    // Looked up once, by name. If the export is missing, query stays NULL and the address is not
    // asked for.
    static const QueryThread query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    void* address = NULL;
    if (thread != NULL && query != NULL) {
        query(thread, 9, &address, sizeof(address), NULL);  // ThreadQuerySetWin32StartAddress
    }
    if (thread != NULL) CloseHandle(thread);
    HMODULE module = NULL;
    wchar_t name[MAX_PATH] = L"?";
    // The address 0x00401234 in app.exe loaded at 0x00400000 gives "app.exe+0x1234". The
    // unchanged-refcount flag means there is no module reference to give back. For an address
    // outside any module the name stays "?".
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)) {
        GetModuleFileNameW(module, name, MAX_PATH);
    }
    char text[MAX_PATH + 32];
    snprintf(
        text, sizeof(text), "%ls+0x%lx", wcsrchr(name, L'\\') ? wcsrchr(name, L'\\') + 1 : name,
        static_cast<unsigned long>(static_cast<BYTE*>(address) - reinterpret_cast<BYTE*>(module)));
    return text;
}

}  // namespace

std::vector<DWORD> ProcessCensus::ThreadIds() {
    std::vector<DWORD> ids;
    // A thread snapshot covers the whole system whatever process id is passed, so the loop below
    // picks out this process's threads by owner.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry;
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ids.push_back(entry.th32ThreadID);
    }
    // While a census lives this call is counted too, but the snapshot was never put in the map, so
    // nothing changes there.
    CloseHandle(snapshot);
    return ids;
}

ProcessCensus::ProcessCensus() {
    // GoogleTest gives every thread that traces a watcher thread of its own,
    // which lives as long as the traced thread: the calling thread's is part
    // of the count from here on.
    { SCOPED_TRACE("census"); }
    AcquireSRWLockExclusive(&g_lock);
    const bool first = g_censuses++ == 0;
    if (first) {
        g_open = new std::map<ULONG_PTR, const char*>();
        g_failedCloses = 0;
    }
    ReleaseSRWLockExclusive(&g_lock);
    // The map exists by now, so the first counted call has somewhere to go.
    if (first) InstallCounters();
    m_threads = ThreadIds();
}

ProcessCensus::~ProcessCensus() {
    AcquireSRWLockExclusive(&g_lock);
    const bool last = --g_censuses == 0;
    ReleaseSRWLockExclusive(&g_lock);
    if (!last) return;
    // Slots first, map second. A wrapper still running on another thread then finds g_open NULL
    // under the lock and records nothing, instead of using a freed map.
    RemoveCounters();
    AcquireSRWLockExclusive(&g_lock);
    delete g_open;
    g_open = NULL;
    ReleaseSRWLockExclusive(&g_lock);
}

::testing::AssertionResult ProcessCensus::Returned(DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    std::vector<DWORD> threads;
    for (;;) {
        threads = ThreadIds();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The list is read before the time is checked, so a timeout of 0 still gives one
        // look.
        if (threads.size() == m_threads.size() || GetTickCount() - start >= timeoutMs) break;
        Sleep(10);
    }
    std::map<ULONG_PTR, const char*> open;
    long failed = 0;
    // Copied so that the message is built without the lock. ThreadStart calls OpenThread and
    // CloseHandle, whose wrappers take g_lock, and an SRW lock taken twice by one thread
    // deadlocks.
    AcquireSRWLockExclusive(&g_lock);
    if (g_open != NULL) open = *g_open;
    failed = g_failedCloses;
    ReleaseSRWLockExclusive(&g_lock);
    if (threads.size() == m_threads.size() && open.empty() && failed == 0) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    // Reads for example "threads 3 -> 4, still open 1, failed closes 0", followed by the new
    // threads and the open entries.
    result << "threads " << m_threads.size() << " -> " << threads.size() << ", still open "
           << open.size() << ", failed closes " << failed;
    for (DWORD id : threads) {
        // Names threads that were not there at the start; one that has gone shows only in the
        // numbers above.
        if (std::find(m_threads.begin(), m_threads.end(), id) != m_threads.end()) continue;
        result << "; new thread " << id << " starting at " << ThreadStart(id);
    }
    for (const auto& entry : open) result << "; open " << entry.second << " " << entry.first;
    return result;
}

bool WaitForThreadEnd(DWORD threadId, DWORD timeoutMs) {
    // SYNCHRONIZE is the right that waiting needs. Under a census this handle is counted, and the
    // close below takes it out again.
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
    if (thread == NULL) return true;  // gone already
    const bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

}  // namespace testutil
