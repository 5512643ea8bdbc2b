#pragma once

#include <string>

namespace fixture {

// The value of an environment variable; empty when it is unset or too long.
std::wstring Environment(const wchar_t* name);

// Writes the program's own path and its command line, as UTF-8 lines, to
// "<its file name>.txt" in the folder that TAVRINE_FAKE_SETUP_RECORD_DIR
// names, so a test sees which program ran and how it was started. Nothing
// happens without the variable.
void RecordRun();

}  // namespace fixture
