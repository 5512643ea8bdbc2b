#include "tallyx/TallyxTiming.h"

#include <atomic>
#include <ctime>

namespace {

// Functions of this file, so the table below is constant data, ready before
// any static initialiser runs.
void WINAPI LocalTime(LPSYSTEMTIME now) {
    GetLocalTime(now);
}

DWORD WINAPI Ticks() {
    return GetTickCount();
}

int64_t RuntimeTime() {
    return static_cast<int64_t>(time(NULL));
}

}  // namespace

const CTallyxTiming kTallyxTiming = {
    3000,     // answer wait
    3000,     // worker cycle
    15000,    // first pass wait
    60000,    // later pass wait
    30000,    // TCP time-out
    1800000,  // refresh check interval
    10000,    // refresh delay base
    290000,   // refresh delay span
    25000,    // heartbeat interval
    LocalTime, Ticks, RuntimeTime,
};

namespace {

std::atomic<const CTallyxTiming*> s_timing(&kTallyxTiming);

}  // namespace

const CTallyxTiming& TallyxTiming() {
    return *s_timing.load();
}

void TallyxSetTiming(const CTallyxTiming* timing) {
    s_timing.store(timing != NULL ? timing : &kTallyxTiming);
}
