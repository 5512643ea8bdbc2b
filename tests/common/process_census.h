#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace testutil {

// The process's threads when the census is taken, and the kernel handles,
// sockets and socket events that the program's own code opens and closes
// while it lives. A start and stop cycle must leave the threads where they
// were, close everything it opened and close nothing twice (a second close
// fails, or worse, closes someone else's handle).
//
// Handles are counted at the program's import table (CreateEventW,
// CreateSemaphoreW, CreateFileW/A, OpenThread, _beginthreadex, CreateProcessW,
// socket, WSACreateEvent against CloseHandle, closesocket, WSACloseEvent)
// rather than
// by GetProcessHandleCount: Wine answers that with 0, and the runtimes create
// lock objects of their own the first time two threads meet in a lock and
// keep them as long as the lock lives (Wine's critical sections, the thread
// library's mutexes), which would make any whole-process count drift.
//
// Take it after the objects under test are built and before they start;
// check Returned() after they have stopped. One census at a time.
class ProcessCensus {
public:
    ProcessCensus();
    ~ProcessCensus();

    // Waits for the threads to go (a joined thread leaves the system's list
    // a moment after the join under Wine) and says what is left.
    ::testing::AssertionResult Returned(DWORD timeoutMs = 5000) const;

    // The process's threads in a Toolhelp snapshot.
    static std::vector<DWORD> ThreadIds();

private:
    ProcessCensus(const ProcessCensus&) = delete;
    ProcessCensus& operator=(const ProcessCensus&) = delete;

    std::vector<DWORD> m_threads;
};

// Waits for the thread to end; false when it still runs after timeoutMs.
bool WaitForThreadEnd(DWORD threadId, DWORD timeoutMs = 5000);

}  // namespace testutil
