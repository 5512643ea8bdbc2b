// A stand-in for the product's setup program. It records its own path and its
// command line (fixture::RecordRun), then ends with the exit code in
// TAVRINE_FAKE_SETUP_EXIT_CODE (0 when unset). Both come from the environment
// because the repair form of the command line carries no parameters.
#include <windows.h>

#include <cwchar>

#include "fixture_record.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    fixture::RecordRun();
    return _wtoi(fixture::Environment(L"TAVRINE_FAKE_SETUP_EXIT_CODE").c_str());
}
