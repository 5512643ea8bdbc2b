// The time of each machine-fingerprint source and of the whole id, against
// two baselines measured in the same run: an empty call and one MD5 digest
// of the 1024-byte input. The client computes the id inside TXInit, on the
// installer's user-interface thread, once per process, so the figure that
// counts is the first call in a fresh process ("cold"): the benchmark runs
// every first call in a child process of its own. "warm" is the median of
// repeated calls in one process.
//
//   fingerprint_bench [warm repetitions]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "qrx_base_common/md5.h"
#include "tallyx/MachineId.h"
#include "tallyx/MachineIdSources.h"
#include "tallyx/SmbiosInfo.h"

namespace {

// The budget of TXInit, the fingerprint included.
const double kTxInitBudgetMs = 50.0;

using benchutil::NowMs;

long EmptyCall() {
    return 0;
}

long DigestOfTheInput() {
    static unsigned char input[kMachineIdInputSize] = {1, 2, 3};
    CMD5 md5(input, sizeof(input));
    return md5.GetDigest()[0];
}

long NdisAdapters() {
    return static_cast<unsigned>(GetPhysicalAdapterMac());
}

long AdapterList() {
    unsigned char address[MAX_ADAPTER_ADDRESS_LENGTH];
    return GetFirstAdapterAddress(address);
}

long ProcessorLeaves() {
    unsigned registers[4];
    long sum = 0;
    for (unsigned leaf : {0u, 1u, 3u}) {
        g_machineIdSources.cpuid(leaf, 0, registers);
        sum += registers[0];
    }
    return sum;
}

// Each SMBIOS source alone, with the parse of what it gave.
long FirmwareTable() {
    g_osVersionCode = OS_CODE_WIN7;  // the firmware-table path
    CSmbiosReader reader;
    reader.AddType(1);
    reader.AddType(3);
    return reader.Read();
}

long WmiTable() {
    CSmbiosReader reader;
    std::unique_ptr<unsigned char[]> buffer;
    return ReadWmiSmbiosTable(&reader, &buffer);
}

long PhysicalMemoryTable() {
    CSmbiosReader reader;
    std::unique_ptr<unsigned char[]> buffer;
    return ReadPhysicalMemoryTable(&reader, &buffer);
}

long SmbiosInfoLoad() {
    CSmbiosInfo info;
    return info.Load();
}

long WholeId() {
    unsigned char id[16];
    return static_cast<unsigned>(ComputeMachineId(id));
}

struct Subject {
    const char* name;
    long (*run)();
};

const Subject kSubjects[] = {
    {"empty call (baseline)", EmptyCall},
    {"MD5 of 1024 bytes (baseline)", DigestOfTheInput},
    {"SetupAPI + NDIS adapters", NdisAdapters},
    {"GetAdaptersInfo", AdapterList},
    {"CPUID leaves 0, 1, 3", ProcessorLeaves},
    {"SMBIOS: firmware table", FirmwareTable},
    {"SMBIOS: WMI", WmiTable},
    {"SMBIOS: physical memory", PhysicalMemoryTable},
    {"CSmbiosInfo::Load", SmbiosInfoLoad},
    {"ComputeMachineId", WholeId},
};
const size_t kSubjectCount = sizeof(kSubjects) / sizeof(kSubjects[0]);

double WarmMedianMs(long (*run)(), int repetitions) {
    run();  // the first call is the cold one, measured elsewhere
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const double start = NowMs();
        run();
        times.push_back(NowMs() - start);
    }
    return benchutil::Median(times);
}

// Runs this program again for the first call of one subject; its only
// output is the milliseconds. Negative when the child failed.
double ColdMs(size_t subject) {
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0) return -1;
    wchar_t commandLine[MAX_PATH + 32];
    swprintf(commandLine, sizeof(commandLine) / sizeof(commandLine[0]), L"\"%ls\" --cold %u", self,
             static_cast<unsigned>(subject));

    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    HANDLE readEnd = NULL;
    HANDLE writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(NULL, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, NULL) && got != 0) {
            output.append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    // The chassis record's trace may come first; the time is the last line.
    const size_t mark = output.rfind("cold ");
    return mark == std::string::npos ? -1 : atof(output.c_str() + mark + 5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--cold") == 0) {
        const size_t subject = static_cast<size_t>(atoi(argv[2]));
        if (subject >= kSubjectCount) return 2;
        const double start = NowMs();
        kSubjects[subject].run();
        printf("\ncold %.4f\n", NowMs() - start);
        return 0;
    }
    const int repetitions = argc > 1 ? atoi(argv[1]) : 50;

    std::vector<double> cold(kSubjectCount);
    std::vector<double> warm(kSubjectCount);
    std::vector<long> answers(kSubjectCount);
    for (size_t i = 0; i < kSubjectCount; ++i) {
        cold[i] = ColdMs(i);
        warm[i] = WarmMedianMs(kSubjects[i].run, repetitions);
        answers[i] = kSubjects[i].run();
    }
    // The trace of the chassis record goes to the same output; start clean.
    printf("\n");
    const double md5 = warm[1] > 0 ? warm[1] : 1e-6;
    // The answer: adapters or address bytes found, 1 when a table was read;
    // the processor's one is the sum of the three EAX values.
    printf("%-30s %12s %12s %12s %12s %12s\n", "source", "cold ms", "warm ms", "cold / MD5",
           "warm / MD5", "answer");
    for (size_t i = 0; i < kSubjectCount; ++i) {
        printf("%-30s %12.4f %12.4f %12.1f %12.1f %12ld\n", kSubjects[i].name, cold[i], warm[i],
               cold[i] / md5, warm[i] / md5, answers[i]);
    }
    const double whole = cold[kSubjectCount - 1];
    printf(
        "\nComputeMachineId, first call in a fresh process: %.2f ms = %.0f%% of the %.0f ms "
        "that TXInit may take\n",
        whole, 100.0 * whole / kTxInitBudgetMs, kTxInitBudgetMs);
    return 0;
}
