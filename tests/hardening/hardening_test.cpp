// A DLL dropped beside the program, or in its current folder, must not be
// loaded in place of the system's. The probes use one function of every DLL
// the installer delay-loads; stand-ins of those that Windows 7 does not know
// lie beside the probe, and Wine is told to prefer a DLL it finds over its
// own (as Windows does for every DLL that is not a KnownDLL). The hardened
// probe binds the installer's lazy DLLs as the installer does, so their
// stand-ins are met at the probe's first calls, not at its start.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "product_server.h"
#include "test_util.h"

#ifndef TAVRINE_FAKE_DLL_DIR
#error TAVRINE_FAKE_DLL_DIR must name the folder of the stand-in DLLs
#endif
#ifndef TAVRINE_STAND_IN_DLLS
#error TAVRINE_STAND_IN_DLLS must list the delay-loaded DLLs
#endif

namespace {

using testutil::CChildProcess;

const DWORD kProbeTimeoutMs = 60000;

// The probe's exit code has one bit per answer, in this order.
const char* const kAnswers[] = {"version.dll with redirection off",
                                "version.dll",
                                "winhttp.dll",
                                "wintrust.dll",
                                "gdiplus.dll",
                                "msimg32.dll",
                                "iphlpapi.dll",
                                "comctl32.dll"};
const DWORD kAllAnswers = (1u << (sizeof(kAnswers) / sizeof(kAnswers[0]))) - 1;

std::vector<std::wstring> DelayLoaded() {
    std::vector<std::wstring> names;
    std::wstring list = testutil::WideFromUtf8(TAVRINE_STAND_IN_DLLS);
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(L',', start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::wstring FixtureFile(const std::wstring& name) {
    return testutil::DosPath(TAVRINE_FAKE_DLL_DIR) + L"\\" + name;
}

// The names of the bits set in an exit code.
template <size_t N>
std::string Describe(DWORD failures, const char* const (&names)[N]) {
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        if (failures & (1u << i)) text += std::string(text.empty() ? "" : ", ") + names[i];
    }
    if (failures >> N) text += std::string(text.empty() ? "" : ", ") + "unknown";
    return text.empty() ? "none" : text;
}

struct Case {
    const char* name;
    const wchar_t* probe;
    bool fakesBesideProbe;  // else in the probe's current folder
    bool expectFakesLoaded;
    DWORD expectedFailures;
};

const Case kCases[] = {
    // The measurement itself: a program with normal imports takes every
    // stand-in, and each of them answers in place of the system.
    {"plain program, DLLs beside it", L"dll_probe_plain.exe", true, true, kAllAnswers},
    {"hardened program, DLLs beside it", L"dll_probe_hardened.exe", true, false, 0},
    {"hardened program, DLLs in its current folder", L"dll_probe_hardened.exe", false, false, 0},
};

class DllSearch : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = testutil::MakeTempFolder(L"dllsearch");
        m_traces = m_folder + L"\\traces";
        m_work = m_folder + L"\\work";
        ASSERT_TRUE(CreateDirectoryW(m_traces.c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryW(m_work.c_str(), NULL));
    }
    void TearDown() override { testutil::RemoveTree(m_folder); }

    // Runs one probe; returns its exit code.
    DWORD Run(const Case& c) {
        const std::wstring program = m_folder + L"\\" + c.probe;
        EXPECT_TRUE(CopyFileW(FixtureFile(c.probe).c_str(), program.c_str(), FALSE));
        const std::wstring dllFolder = c.fakesBesideProbe ? m_folder : m_work;
        for (const std::wstring& name : DelayLoaded()) {
            const std::wstring file = name + L".dll";
            EXPECT_TRUE(
                CopyFileW(FixtureFile(file).c_str(), (dllFolder + L"\\" + file).c_str(), FALSE))
                << testutil::Narrow(file);
        }
        testutil::CWineDllPreference preference(c.probe, DelayLoaded());
        EXPECT_TRUE(preference.Ok());
        CChildProcess probe;
        std::string error;
        if (!probe.Start(program, L"", m_work, {{L"TAVRINE_FAKE_DLL_TRACE_DIR", m_traces}},
                         &error)) {
            ADD_FAILURE() << error;
            return 0;
        }
        EXPECT_TRUE(probe.WaitForExit(kProbeTimeoutMs));
        return probe.ExitCode();
    }

    // Runs a probe without stand-ins; returns its exit code.
    DWORD RunAlone(const wchar_t* name) {
        const std::wstring program = m_folder + L"\\" + name;
        EXPECT_TRUE(CopyFileW(FixtureFile(name).c_str(), program.c_str(), FALSE));
        CChildProcess probe;
        std::string error;
        if (!probe.Start(program, L"", m_work, {}, &error)) {
            ADD_FAILURE() << error;
            return ~0u;
        }
        EXPECT_TRUE(probe.WaitForExit(kProbeTimeoutMs));
        return probe.ExitCode();
    }

    std::wstring m_folder;
    std::wstring m_traces;
    std::wstring m_work;
};

TEST_F(DllSearch, StandInsAreTakenOnlyWithoutTheHardening) {
    ASSERT_FALSE(DelayLoaded().empty());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        testutil::RemoveTree(m_traces);
        ASSERT_TRUE(CreateDirectoryW(m_traces.c_str(), NULL));
        const DWORD failures = Run(c);
        EXPECT_EQ(c.expectedFailures, failures)
            << "answered by a stand-in: " << Describe(failures, kAnswers);
        for (const std::wstring& name : DelayLoaded()) {
            const std::wstring trace = m_traces + L"\\" + name + L".dll.loaded";
            EXPECT_EQ(c.expectFakesLoaded, testutil::FileExists(trace))
                << testutil::Narrow(name) << ".dll";
        }
    }
}

// Without stand-ins the hardened probe gets every answer from the system, so
// the answers above are the system's and not a probe that cannot fail.
TEST_F(DllSearch, HardenedProgramWorksWithoutStandIns) {
    const DWORD failures = RunAlone(L"dll_probe_hardened.exe");
    EXPECT_EQ(0u, failures) << "failed: " << Describe(failures, kAnswers);
}

// The probe's exit code has one bit per fault, in this order.
const char* const kLazyFaults[] = {
    "winhttp.dll loaded at the start", "version.dll not loaded at the start",
    "a first call from a thread got a wrong answer", "winhttp.dll not loaded after its calls",
    "version.dll did not answer", "crypt32.dll loaded at the start",
    "crypt32.dll not loaded from the system folder with winhttp.dll"};

// A lazily bound DLL waits for its first call, and concurrent first calls
// all reach the system's functions; the DLL it loads later by itself comes
// from the system folder with it.
TEST_F(DllSearch, LazyDllIsLoadedOnItsFirstCall) {
    const DWORD faults = RunAlone(L"lazy_probe.exe");
    EXPECT_EQ(0u, faults) << Describe(faults, kLazyFaults);
}

}  // namespace
