#pragma once

#include <windows.h>

#include <cstdint>

// Every wait and clock of the statistics client in one table. The program
// only ever uses the values of kTallyxTiming; tests put a faster table or
// their own clocks in place while no client thread runs, and take it out
// again afterwards.
struct CTallyxTiming {
    DWORD answerWaitMs;                        // a UDP request's wait for its answer
    DWORD workerCycleMs;                       // the worker thread's cycle
    DWORD firstPassWaitMs;                     // discovery's wait after its first passes
    DWORD laterPassWaitMs;                     // discovery's wait from its first TCP pass on
    DWORD tcpTimeoutMs;                        // the TCP fallback's connect and its receive
    DWORD checkIntervalMs;                     // the refresh check's interval at construction
    DWORD refreshDelayBaseMs;                  // a refresh waits base + r * span / 32768 ms
    DWORD refreshDelaySpanMs;                  // (r from 0 to 32767)
    DWORD heartbeatIntervalMs;                 // the heartbeat's interval at construction
    void(WINAPI* getLocalTime)(LPSYSTEMTIME);  // the refresh check's calendar
    DWORD(WINAPI* getTickCount)();             // heartbeat and scope ticks
    int64_t (*getTime)();                      // event times: seconds since 1970 UTC
};

extern const CTallyxTiming kTallyxTiming;

const CTallyxTiming& TallyxTiming();
// NULL puts kTallyxTiming back. The table must outlive its use.
void TallyxSetTiming(const CTallyxTiming* timing);
