// A module named like the client would be as a DLL: a test loads a copy
// from a folder of its own, and the client then looks for its settings file
// there.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
