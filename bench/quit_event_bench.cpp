// How often the installer's quit event is lost, with the real timing table,
// against the local statistics servers. The quit road queues event 1234,
// sleeps 3000 ms on the user-interface thread and stops the client
// (TXUninit), whose worker takes queued events once a cycle.
//
// Each road starts a client with a union id of its own, waits until
// discovery has filled the event server, and quits at a moment of the
// worker's cycle of its own, since a user quits at any moment of it: road i
// of M quits half a cycle plus i/M of a cycle after TXInit returned (the
// worker's first cycle runs as it starts). A road has lost its event when no
// datagram of event 1234 with its union id reached the event server.
//
// With --edge the roads quit instead around the worker's second cycle, one
// cycle after TXInit returned, from M/2 ms before it to M/2 ms after it in
// steps of 1 ms: where a loss can happen, if anywhere.
//
//   quit_event_bench [roads, at least 50; default 50] [--edge]

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"
#include "tallyx/tallyx.h"
#include "tallyx_servers.h"

namespace {

const uint32_t kQuitEvent = 1234;
const DWORD kQuitPause = 3000;
// The servers live 170 s; a road takes at most about 8 s.
const int kRoadsPerServerRun = 15;

// The quit events that reached the event server, whose union ids follow.
bool IsQuitEvent(const testutil::StatRecord& r) {
    return testutil::EventIdOf(r) == kQuitEvent;
}

uint16_t Le16At(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The interval query ends each road's discovery and carries its union id.
bool IsIntervalQuery(const testutil::StatRecord& r) {
    return r.kind == "datagram" && r.server == "dispatch" && r.command == 4 &&
           r.payload.size() >= 29;
}

// When road (1 to roads) quits, after TXInit returned.
DWORD QuitOffset(int road, int roads, DWORD cycle, bool edge) {
    if (edge) return cycle + static_cast<DWORD>(road - 1) - static_cast<DWORD>(roads / 2);
    return cycle / 2 + static_cast<DWORD>(static_cast<uint64_t>(cycle) * (road - 1) / roads);
}

bool WaitForEventServer() {
    const DWORD start = GetTickCount();
    while (!CUserCharacteristic::GetInstance()->IsEventServerFilled()) {
        if (GetTickCount() - start >= 20000) return false;
        Sleep(1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int roads = argc > 1 ? std::max(50, atoi(argv[1])) : 50;
    const bool edge = argc > 2 && strcmp(argv[2], "--edge") == 0;
    testutil::CTestLoopbackAddress address;
    if (!address.Acquire()) {
        fprintf(stderr, "no free loopback address\n");
        return 1;
    }
    TallyxSetDispatchHostForTest(address.Ip().c_str());
    TallyxSetTiming(NULL);
    const DWORD cycle = kTallyxTiming.workerCycleMs;

    std::vector<int> lostRoads;
    std::map<int, int> leftInCycle;
    for (int first = 1; first <= roads; first += kRoadsPerServerRun) {
        const int last = std::min(roads, first + kRoadsPerServerRun - 1);
        testutil::CTestStatServers servers;
        std::string error;
        if (!servers.Start(address.Ip(), Json::Value(Json::objectValue), &error)) {
            fprintf(stderr, "the servers did not start: %s\n", error.c_str());
            return 1;
        }
        for (int road = first; road <= last; ++road) {
            TXSetAppId(68);
            TXSetUnionID(static_cast<uint16_t>(road));
            TXSetVersion(0x0001000000000001ULL);
            TXInit();
            const double started = benchutil::NowMs();
            if (!WaitForEventServer()) {
                fprintf(stderr, "road %d: discovery found no event server\n", road);
                TXUninit();
                return 1;
            }
            const double quitAt = started + QuitOffset(road, roads, cycle, edge);
            const double now = benchutil::NowMs();
            if (quitAt > now) Sleep(static_cast<DWORD>(quitAt - now + 0.5));
            // The quit road as the installer runs it.
            TXSendEvent(kQuitEvent, NULL, 0, 0);
            Sleep(kQuitPause);
            TXUninit();
        }
        // Every datagram was sent before its TXUninit returned; the servers
        // write them down as they come.
        const size_t expected = static_cast<size_t>(last - first + 1);
        std::set<int> reached;
        const DWORD start = GetTickCount();
        for (;;) {
            for (const testutil::StatRecord& r : servers.Records(IsQuitEvent)) {
                reached.insert(Le16At(r.payload, 19));
            }
            if (reached.size() >= expected || GetTickCount() - start >= 5000) break;
            Sleep(50);
        }
        for (int road = first; road <= last; ++road) {
            if (reached.count(road) == 0) lostRoads.push_back(road);
        }
        // In which worker cycle after discovery each event left.
        std::map<int, double> discovered;
        for (const testutil::StatRecord& r : servers.Records(IsIntervalQuery)) {
            discovered.emplace(Le16At(r.payload, 3), r.t);
        }
        for (const testutil::StatRecord& r : servers.Records(IsQuitEvent)) {
            const auto found = discovered.find(Le16At(r.payload, 19));
            if (found == discovered.end()) continue;
            ++leftInCycle[static_cast<int>((r.t - found->second) * 1000.0 / cycle + 0.5)];
        }
        servers.Stop();
    }

    printf("quit road: event %u, Sleep(%u), TXUninit; worker cycle %u ms, answer wait %u ms\n",
           static_cast<unsigned>(kQuitEvent), static_cast<unsigned>(kQuitPause),
           static_cast<unsigned>(cycle), static_cast<unsigned>(kTallyxTiming.answerWaitMs));
    for (int road : lostRoads) {
        printf("  road %d lost its event: quit %u ms after TXInit returned\n", road,
               static_cast<unsigned>(QuitOffset(road, roads, cycle, edge)));
    }
    for (const auto& cycles : leftInCycle) {
        printf("  %d event(s) left %d worker cycle(s) after discovery\n", cycles.second,
               cycles.first);
    }
    printf("lost %u of %d\n", static_cast<unsigned>(lostRoads.size()), roads);
    return 0;
}
