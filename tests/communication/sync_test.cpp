/*
 * Tests the locking and threading primitives of the communication code: a recursive lock that can
 * spin before it sleeps, a worker thread record with a stop event, and a counting semaphore. The
 * lock tests replace the system query for the processor count, so both the spinning and the
 * non-spinning path run on whatever machine executes them. Where threads must meet at a certain
 * point, the tests wait on a lock count, a flag or an event rather than on a fixed sleep. The
 * worker tests follow the cycle of Start, Stop and Start again on one record.
 */
#include <gtest/gtest.h>
#include <process.h>

#include <atomic>
#include <thread>
#include <vector>

#include "comm_test_util.h"
#include "communication/BaseSemaphore.h"
#include "communication/Optex.h"
#include "communication/WorkerThread.h"
#include "process_census.h"

namespace {

// Plays a machine with a chosen number of processors for the optexes built
// while it lives, and counts how often the system is asked.
class ProcessorSeam {
public:
    // COptex keeps the answer in s_singleProcessor, where -1 means not asked yet. Resetting it
    // makes the next lock built ask again and get the fake count.
    explicit ProcessorSeam(DWORD processors) {
        s_processors = processors;
        s_calls = 0;
        m_saved = COptex::s_getSystemInfo;
        COptex::s_getSystemInfo = &Fake;
        COptex::s_singleProcessor = -1;
    }
    // Clears the kept answer too; otherwise locks built later would go on using the fake processor
    // count.
    ~ProcessorSeam() {
        COptex::s_getSystemInfo = m_saved;
        COptex::s_singleProcessor = -1;
    }
    static int Calls() { return s_calls; }

private:
    // Fills in the processor count alone and leaves the rest of the structure untouched. WINAPI
    // must stay, as the function is called through a pointer of that type.
    static void WINAPI Fake(LPSYSTEM_INFO info) {
        ++s_calls;
        info->dwNumberOfProcessors = s_processors;
    }
    // Static because a plain function pointer carries no object. Two seams alive at once would
    // therefore share these values.
    static DWORD s_processors;
    static int s_calls;
    void(WINAPI* m_saved)(LPSYSTEM_INFO);
};
DWORD ProcessorSeam::s_processors = 1;
int ProcessorSeam::s_calls = 0;

// Built before the entry point, as the statistics client's instance lock is,
// whatever order the static initialisers run in.
COptex g_staticLock;

TEST(Optex, ABuiltBeforeTheEntryPointLockWorks) {
    g_staticLock.Enter();
    EXPECT_EQ(g_staticLock.GetOwner(), GetCurrentThreadId());
    // The attempt has to come from a second thread: the owner may enter again, so its own TryEnter
    // would succeed.
    std::thread other([] { EXPECT_FALSE(g_staticLock.TryEnter()); });
    other.join();
    g_staticLock.Leave();
    EXPECT_EQ(g_staticLock.GetLockCount(), 0);
}

// One processor gives no spinning, two or more give 4000 rounds. Two locks are built per row, yet
// the system is asked once, because the second lock uses the kept answer.
TEST(Optex, SpinCountFollowsProcessorCountAskedOnce) {
    struct Case {
        DWORD processors;
        DWORD spin;
        LONG single;
    };
    const Case kCases[] = {{1, 0, 1}, {2, 4000, 0}, {8, 4000, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.processors);
        ProcessorSeam seam(c.processors);
        COptex first;
        COptex second;
        EXPECT_EQ(first.GetSpinCount(), c.spin);
        EXPECT_EQ(second.GetSpinCount(), c.spin);
        EXPECT_EQ(COptex::s_singleProcessor, c.single);
        EXPECT_EQ(ProcessorSeam::Calls(), 1);
    }
}

TEST(Optex, OneProcessorTryEnterFailsAtOnceWhileAnotherThreadHolds) {
    ProcessorSeam seam(1);
    COptex lock;
    std::atomic<bool> held(false);
    // The wait on this event is limited to 10 seconds, so the holder ends even if the test returns
    // early and never signals it.
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::thread holder([&] {
        lock.Enter();
        held = true;
        WaitForSingleObject(release, 10000);
        lock.Leave();
    });
    ASSERT_TRUE(commtest::WaitUntil([&] { return held.load(); }));
    EXPECT_FALSE(lock.TryEnter());
    // A failed attempt leaves the counts of the holder alone.
    EXPECT_EQ(lock.GetLockCount(), 1);
    EXPECT_EQ(lock.GetRecursionCount(), 1);
    SetEvent(release);
    holder.join();
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
    CloseHandle(release);
}

// Enter and TryEnter both count as an entry, so three entries need three leaves before another
// thread gets in. The waiter raises the lock count from 3 to 4 but leaves the recursion count to
// the owner.
TEST(Optex, RecursiveOwnerLeavesAsOftenAsItEnteredThenWaiterWakes) {
    COptex lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    lock.Enter();
    EXPECT_EQ(lock.GetRecursionCount(), 3);
    EXPECT_EQ(lock.GetLockCount(), 3);
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());

    std::atomic<bool> entered(false);
    std::thread waiter([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    // The waiter adds its share to the lock count and sleeps.
    ASSERT_TRUE(commtest::WaitUntil([&] { return lock.GetLockCount() == 4; }));
    // Two of the three entries are given back, so this thread still owns the lock and the waiter
    // must go on sleeping.
    lock.Leave();
    lock.Leave();
    // A leave that woke it early would let it in now.
    EXPECT_FALSE(commtest::WaitUntil([&] { return entered.load(); }, 100));
    EXPECT_EQ(lock.GetOwner(), GetCurrentThreadId());
    lock.Leave();
    EXPECT_TRUE(commtest::WaitUntil([&] { return entered.load(); }));
    waiter.join();
    EXPECT_EQ(lock.GetLockCount(), 0);
    // A free lock has owner 0, which is not the id of any thread.
    EXPECT_EQ(lock.GetOwner(), 0u);
}

TEST(Optex, UncontendedLeaveDoesNotLetALaterWaiterInEarly) {
    COptex lock;
    // An uncontended round must not signal the event: if it did, the waiter
    // below would come in while the holder still holds.
    lock.Enter();
    lock.Leave();
    std::atomic<int> inside(0);
    std::atomic<int> overlaps(0);
    std::atomic<bool> held(false);
    std::thread holder([&] {
        lock.Enter();
        ++inside;
        held = true;
        // Holds on until the other thread has asked for the lock and added
        // its share: a stray signal would let it in now.
        EXPECT_TRUE(commtest::WaitUntil([&] { return lock.GetLockCount() == 2; }));
        // Lowered before Leave, so a thread that enters properly finds 0. Finding 1 means that it
        // came in while the holder was still inside.
        --inside;
        lock.Leave();
    });
    ASSERT_TRUE(commtest::WaitUntil([&] { return held.load(); }));
    lock.Enter();
    if (inside.load() != 0) ++overlaps;
    lock.Leave();
    holder.join();
    EXPECT_EQ(overlaps.load(), 0);
    // And the next uncontended Enter takes it in the first attempt.
    EXPECT_TRUE(lock.TryEnter());
    lock.Leave();
}

// Four threads add 20000 each, so 80000 is reached only if no update is lost. The nested Enter
// exercises the recursion count at the same time, and the two processor counts cover the paths
// without and with spinning.
TEST(Optex, KeepsCountsExactUnderContention) {
    for (DWORD processors : {1u, 4u}) {
        SCOPED_TRACE(processors);
        ProcessorSeam seam(processors);
        COptex lock;
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20000; ++i) {
                    lock.Enter();
                    lock.Enter();
                    // Deliberately a plain read and write: the lock is the only thing that keeps
                    // two threads from storing the same value.
                    counter = counter + 1;
                    lock.Leave();
                    lock.Leave();
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(counter, 80000);
        EXPECT_EQ(lock.GetLockCount(), 0);
        EXPECT_EQ(lock.GetRecursionCount(), 0);
    }
}

// WaitForWork returns true when the thread should end, either for a stop or for a failed wait, and
// false when there is work. With stop and work both set, stop wins.
TEST(WorkerThread, WaitForWorkPutsTheStopEventFirst) {
    struct Case {
        const char* name;
        bool stop;
        bool work;
        bool badHandle;
        bool expected;
        int index;
    };
    const Case kCases[] = {
        {"stop and work both set", true, true, false, true, 77},
        {"stop only", true, false, false, true, 77},
        {"work only", false, true, false, false, 0},
        {"failed wait", false, false, true, true, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CWorkerThread record;
        HANDLE work = CreateEventW(NULL, TRUE, c.work, NULL);
        if (c.stop) SetEvent(record.GetStopEvent());
        // A value the function does not produce in these rows. It is still 77 after a stop, which
        // shows that the index is left alone; work sets it to 0 and a failed wait to -1.
        int index = 77;
        const HANDLE handle = c.badHandle ? reinterpret_cast<HANDLE>(0x1230) : work;
        EXPECT_EQ(record.WaitForWork(&handle, &index), c.expected);
        EXPECT_EQ(index, c.index);
        CloseHandle(work);
    }
}

// The neighbours WAIT_OBJECT_0 + 1 and WAIT_ABANDONED + 1 pin the test to the two exact codes; a
// range check would not pass.
TEST(WorkerThread, IsWaitFailedOnlyForAbandonedAndFailed) {
    struct Case {
        DWORD result;
        bool failed;
    };
    const Case kCases[] = {{WAIT_OBJECT_0, false}, {WAIT_OBJECT_0 + 1, false},
                           {WAIT_TIMEOUT, false},  {WAIT_ABANDONED, true},
                           {WAIT_FAILED, true},    {WAIT_ABANDONED + 1, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(CWorkerThread::IsWaitFailed(c.result), c.failed);
    }
}

struct StopProbe {
    CWorkerThread record;
    // Auto-reset, so the wait in the first round consumes the signal and the second round waits
    // for its own thread.
    HANDLE looked = CreateEventW(NULL, FALSE, FALSE, NULL);
    ~StopProbe() { CloseHandle(looked); }
};

unsigned __stdcall SawStopAtOnce(void* argument) {
    // Records whether the stop event was already set when the thread began.
    StopProbe* probe = static_cast<StopProbe*>(argument);
    const DWORD first = WaitForSingleObject(probe->record.GetStopEvent(), 0);
    SetEvent(probe->looked);
    WaitForSingleObject(probe->record.GetStopEvent(), 10000);
    // Becomes the thread's exit code, which the test reads: 1 for a stop event that was already
    // set at the start, 0 otherwise.
    return first == WAIT_OBJECT_0 ? 1 : 0;
}

// The second round is the decisive one: the first Stop left the stop event set, and Start has to
// reset it before the new thread looks.
TEST(WorkerThread, StartAfterStopResetsTheStopEventAndJoinIsIdempotent) {
    StopProbe probe;
    CWorkerThread& record = probe.record;
    record.Join();  // never started
    EXPECT_EQ(record.GetThreadHandle(), nullptr);
    EXPECT_EQ(record.GetThreadId(), 0u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(record.Start(SawStopAtOnce, &probe));
        EXPECT_NE(record.GetThreadId(), 0u);
        HANDLE thread = NULL;
        // Stop leaves the record without a handle, so the test keeps a duplicate to read the exit
        // code afterwards.
        DuplicateHandle(GetCurrentProcess(), record.GetThreadHandle(), GetCurrentProcess(), &thread,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
        // The thread must have taken its first look before Stop is called. Otherwise it could see
        // the stop of its own round and return 1.
        ASSERT_EQ(WaitForSingleObject(probe.looked, 5000), WAIT_OBJECT_0);
        record.Stop();
        EXPECT_EQ(record.GetThreadHandle(), nullptr);
        DWORD code = 99;
        // A time-out of 0 is enough, because Stop returns only after the thread has ended.
        ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, 0u);  // the new thread did not see the old stop
        CloseHandle(thread);
        record.Join();  // joined already
    }
}

unsigned __stdcall WaitsForItsStop(void* argument) {
    WaitForSingleObject(static_cast<CWorkerThread*>(argument)->GetStopEvent(), 10000);
    return 0;
}

// A refused Start must leave handle and id as they were, or the running thread could no longer be
// joined. The inner block ends the record's life before the census is asked again, so its handles
// are already gone.
TEST(WorkerThread, StartOverARunningThreadIsRefusedAndTheThreadStaysJoinable) {
    testutil::ProcessCensus census;
    {
        CWorkerThread record;
        ASSERT_TRUE(record.Start(WaitsForItsStop, &record));
        const HANDLE running = record.GetThreadHandle();
        const unsigned id = record.GetThreadId();
        EXPECT_FALSE(record.Start(WaitsForItsStop, &record));
        EXPECT_EQ(record.GetThreadHandle(), running);
        EXPECT_EQ(record.GetThreadId(), id);
        record.Stop();
        EXPECT_EQ(record.GetThreadHandle(), nullptr);
        // Joined, it may start again.
        EXPECT_TRUE(record.Start(WaitsForItsStop, &record));
        record.Stop();
    }
    EXPECT_TRUE(census.Returned());
}

// The semaphore starts at 0, so the first wait times out. Releasing 65535 fills it and one more is
// refused; after one successful wait there is room for exactly one again.
TEST(BaseSemaphore, CountsUpTo65535) {
    CBaseSemaphore unused;
    EXPECT_EQ(unused.GetHandle(), INVALID_HANDLE_VALUE);

    CBaseSemaphore semaphore;
    ASSERT_TRUE(semaphore.Create());
    EXPECT_EQ(WaitForSingleObject(semaphore.GetHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseSemaphore(semaphore.GetHandle(), 65535, NULL));
    EXPECT_FALSE(ReleaseSemaphore(semaphore.GetHandle(), 1, NULL));
    EXPECT_EQ(WaitForSingleObject(semaphore.GetHandle(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(semaphore.GetHandle(), 1, NULL));
}

}  // namespace
