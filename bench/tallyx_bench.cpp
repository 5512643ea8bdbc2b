// The statistics client's two waits that the installer's user meets:
// TXInit, which runs on the user-interface thread before the window paints
// (target 50 ms), and TXUninit while discovery sits in a TCP exchange with a
// dispatch service that accepted and says nothing (target 100 ms). Each is
// printed against a baseline of the same run: the bare UDP service's start
// and stop, which both of them contain.
//
// The first TXInit of a process is the one the installer makes, so it is
// measured in child processes of this program, one per round, beside the
// first start and stop of a bare service in the same way.
//
//   tallyx_bench [rounds, default 7]

// Before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "communication/UdpSender.h"
#include "tallyx/MachineId.h"
#include "tallyx/TallyxTiming.h"
#include "tallyx/UserCharacteristic.h"
#include "tallyx/tallyx.h"

namespace {

const double kInitTargetMs = 50.0;
const double kUninitTargetMs = 100.0;

using benchutil::Median;
using benchutil::NowMs;

// What a child measured, one "name value" line each, into the file given.
int RunChild(const char* what, const char* outPath) {
    FILE* out = fopen(outPath, "w");
    if (out == NULL) return 2;
    if (strcmp(what, "service") == 0) {
        CUdpSender service;
        const double start = NowMs();
        service.Start();
        service.Stop();
        fprintf(out, "service %.4f\n", NowMs() - start);
    } else {
        // Nothing answers there; TXInit does not wait for the network.
        TallyxSetDispatchHostForTest("127.0.0.1");
        const double start = NowMs();
        const bool started = TXInit();
        const double init = NowMs() - start;
        TXUninit();
        unsigned char id[16];
        const double idStart = NowMs();
        ComputeMachineId(id);
        fprintf(out, "init %.4f\nstarted %d\nid_again %.4f\n", init, started ? 1 : 0,
                NowMs() - idStart);
    }
    fclose(out);
    return 0;
}

// Runs this program for one first call; the value of key from its file.
double Cold(const char* what, const char* key) {
    wchar_t self[MAX_PATH];
    wchar_t folder[MAX_PATH];
    wchar_t outPath[MAX_PATH];
    if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0 || GetTempPathW(MAX_PATH, folder) == 0 ||
        GetTempFileNameW(folder, L"txb", 0, outPath) == 0) {
        return -1;
    }
    std::wstring commandLine = std::wstring(L"\"") + self + L"\" --child ";
    commandLine += std::wstring(what, what + strlen(what)) + L" \"" + outPath + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    double value = -1;
    if (CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        FILE* in = _wfopen(outPath, L"r");
        char name[32];
        double number = 0;
        while (in != NULL && fscanf(in, "%31s %lf", name, &number) == 2) {
            if (strcmp(name, key) == 0) value = number;
        }
        if (in != NULL) fclose(in);
    }
    DeleteFileW(outPath);
    return value;
}

// A dispatch service whose TCP port accepts, reads the frame and then says
// nothing, on a loopback address of its own.
class SilentTcpDispatch {
public:
    SilentTcpDispatch()
        : m_listener(INVALID_SOCKET), m_framed(CreateEventW(NULL, FALSE, FALSE, NULL)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        for (unsigned host = 2 + GetCurrentProcessId() % 200; host < 255 && !Listening(); ++host) {
            m_ip = "127.0.9." + std::to_string(host);
            Listen();
        }
        if (Listening()) m_thread = std::thread([this] { Serve(); });
    }
    ~SilentTcpDispatch() {
        if (m_listener != INVALID_SOCKET) closesocket(m_listener);
        if (m_thread.joinable()) m_thread.join();
        for (SOCKET s : m_connections) closesocket(s);
        CloseHandle(m_framed);
        WSACleanup();
    }
    bool Listening() const { return m_listener != INVALID_SOCKET; }
    const std::string& Ip() const { return m_ip; }
    // Waits until a client's frame has come in.
    bool WaitForFrame(DWORD timeoutMs) { return WaitForSingleObject(m_framed, timeoutMs) == 0; }

private:
    void Listen() {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr(m_ip.c_str());
        address.sin_port = htons(3801);
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(s, 8) == 0) {
            m_listener = s;
        } else {
            closesocket(s);
        }
    }
    void Serve() {
        for (;;) {
            SOCKET connection = accept(m_listener, NULL, NULL);
            if (connection == INVALID_SOCKET) return;
            char frame[64];
            int got = 0;
            while (got < 31) {
                const int n = recv(connection, frame + got, sizeof(frame) - got, 0);
                if (n <= 0) break;
                got += n;
            }
            m_connections.push_back(connection);
            if (got >= 31) SetEvent(m_framed);
        }
    }

    SOCKET m_listener;
    HANDLE m_framed;
    std::string m_ip;
    std::thread m_thread;
    std::vector<SOCKET> m_connections;  // held open, unanswered
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    std::vector<double> coldService, coldInit, idAgain;
    for (int i = 0; i < rounds; ++i) {
        coldService.push_back(Cold("service", "service"));
        coldInit.push_back(Cold("init", "init"));
        idAgain.push_back(Cold("init", "id_again"));
    }

    // TXUninit while discovery waits in the TCP receive, against the bare
    // service's stop, both in this process.
    std::vector<double> serviceStop, uninit;
    SilentTcpDispatch dispatch;
    if (!dispatch.Listening()) {
        fprintf(stderr, "no loopback address with a free TCP port 3801\n");
        return 1;
    }
    CTallyxTiming timing = kTallyxTiming;
    timing.answerWaitMs = 20;
    timing.firstPassWaitMs = 20;
    TallyxSetTiming(&timing);
    for (int i = 0; i < rounds; ++i) {
        CUdpSender service;
        service.Start();
        double start = NowMs();
        service.Stop();
        serviceStop.push_back(NowMs() - start);

        TallyxSetDispatchHostForTest(dispatch.Ip().c_str());
        TXInit();
        if (!dispatch.WaitForFrame(20000)) {
            fprintf(stderr, "the client sent no TCP frame\n");
            return 1;
        }
        start = NowMs();
        TXUninit();
        uninit.push_back(NowMs() - start);
    }
    TallyxSetTiming(NULL);

    const double service = Median(coldService);
    const double init = Median(coldInit);
    const double stop = Median(serviceStop);
    const double end = Median(uninit);
    printf("median of %d rounds\n%-52s %10s %10s\n", rounds, "measure", "ms", "ratio");
    printf("%-52s %10.2f %10s\n", "UDP service start + stop, first in a process (baseline)",
           service, "1.0");
    printf("%-52s %10.2f %10.1f\n", "TXInit, first in a process", init, init / service);
    printf("%-52s %10.2f %10.1f\n", "  ComputeMachineId again in that process", Median(idAgain),
           Median(idAgain) / service);
    printf("%-52s %10.2f %10s\n", "UDP service stop (baseline)", stop, "1.0");
    printf("%-52s %10.2f %10.1f\n", "TXUninit during a TCP exchange", end, end / stop);
    printf(
        "\nTXInit %.1f ms of its %.0f ms target; TXUninit %.1f ms of its %.0f ms target "
        "(the exchange's own time-out is %u ms)\n",
        init, kInitTargetMs, end, kUninitTargetMs,
        static_cast<unsigned>(kTallyxTiming.tcpTimeoutMs));
    return 0;
}
