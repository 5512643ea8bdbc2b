#pragma once

#include <windows.h>

#include <string>

// Opens url in the user's default web browser: the command of the user's
// http choice, else the class default of http, with url in place of its
// "%1". Nothing is reported; without an association nothing happens.
void OpenUrlInDefaultBrowser(const wchar_t* url, int showCommand);

// The browser command found in the registry; false when there is none or
// it is empty.
bool FindBrowserCommand(std::wstring* command);

// How a browser command is started: the program and its parameters, with
// url in place of the first "%1" (or as the only parameter without one).
struct CBrowserLaunch {
    std::wstring program;
    std::wstring parameters;
};
CBrowserLaunch SplitBrowserCommand(const std::wstring& command, const wchar_t* url);
