#pragma once

#include <windows.h>

#include <string>

namespace testutil {

// Starts a server program of tools/ (the script's file name there, and its
// arguments) with the system's Python. The server reports through files in
// folder: readyName once it listens, "error" when it could not start. True
// once it is ready; false with the reason in error, the server then asked to
// stop.
bool StartToolServer(const std::string& script, const std::string& arguments,
                     const std::wstring& folder, const wchar_t* readyName, std::string* error);

// Asks the server in folder to stop ("stop") and waits until it has closed
// its sockets ("stopped").
void StopToolServer(const std::wstring& folder);

}  // namespace testutil
