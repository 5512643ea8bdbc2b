/* Reads one byte past the end of a buffer that a no-access page follows, as a
 * test that overruns a fixture would. */
#include <windows.h>

#include <stdio.h>

int main(void) {
    SYSTEM_INFO system;
    BYTE* pages;
    DWORD old;

    GetSystemInfo(&system);
    pages = (BYTE*)VirtualAlloc(NULL, system.dwPageSize * 2, MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
    if (!pages || !VirtualProtect(pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS,
                                  &old)) {
        printf("no guarded buffer\n");
        return 2;
    }
    printf("reading past the guarded buffer\n");
    fflush(stdout);
    return *(volatile BYTE*)(pages + system.dwPageSize);
}
