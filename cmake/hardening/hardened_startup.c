/* The entry point of a program whose DLLs must come from the system folder
 * only. The program may be run from a Downloads folder where other files lie,
 * and Windows looks for a DLL that is not one of its KnownDLLs beside the
 * program first. The loader binds the normal imports before any code of the
 * program runs, so every DLL but the runtime's is delay-loaded, and this
 * entry restricts the search before anything else runs: before the runtime's
 * own start-up, and so before the static initialisers, which already log and
 * start the statistics client.
 *
 * It then loads those DLLs from the system folder and binds every function
 * the program imports from them, as the loader does for normal imports, so
 * the program meets them as it would meet normal imports: no DLL is loaded
 * later on some thread that has switched WOW64 file-system redirection off
 * (where loading by name fails), and none at a moment when a failure could
 * only surface as an exception. GNU ld also drops the lazy-load stub of a
 * function whose thunk is unreferenced (every function declared dllimport),
 * which leaves its slot empty until it is bound here.
 *
 * Built into the program by tavrine_harden_dll_search (TavrineHardening.cmake),
 * which defines TAVRINE_CRT_ENTRY (the runtime's entry), and for mingw
 * TAVRINE_DELAY_DESCRIPTORS (declarations of the delay-import descriptors of
 * its delay-import libraries, whose names the GNU tools give them) and
 * TAVRINE_DELAY_DESCRIPTOR_LIST (their addresses), for MSVC
 * TAVRINE_DELAY_LOADED_DLLS (the DLL names as ANSI string literals). Only
 * KERNEL32 may be used here: the runtime is not set up yet. */
#include <windows.h>

#include <delayimp.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

int TAVRINE_CRT_ENTRY(void);

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryWFn)(LPCWSTR);

/* Windows 7 without KB2533623 has no SetDefaultDllDirectories. There the
 * current folder is taken out of the search and each DLL is loaded by its
 * full path in the system folder; a DLL loaded by full path with an altered
 * search path takes its own dependencies from the system folder as well. */
static HMODULE LoadFromSystemFolder(const char* name, BOOL restricted) {
    char path[MAX_PATH];
    UINT length;
    if (restricted) return LoadLibraryA(name);
    length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + lstrlenA(name) >= MAX_PATH) return NULL;
    path[length++] = '\\';
    lstrcpyA(path + length, name);
    return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

#if defined(_MSC_VER)

static const char* const kDelayLoaded[] = {TAVRINE_DELAY_LOADED_DLLS};

static void LoadDelayLoaded(BOOL restricted) {
    size_t i;
    for (i = 0; i < sizeof(kDelayLoaded) / sizeof(kDelayLoaded[0]); ++i) {
        if (LoadFromSystemFolder(kDelayLoaded[i], restricted)) {
            __HrLoadAllImportsForDll(kDelayLoaded[i]);
        }
    }
}

#else

TAVRINE_DELAY_DESCRIPTORS

static const ImgDelayDescr* const kDescriptors[] = {TAVRINE_DELAY_DESCRIPTOR_LIST};

/* A function the system DLL lacks, or of a DLL that could not be loaded,
 * ends the program when it is called, as the loader would have refused to
 * start it. Its callers' conventions differ, so it never returns. */
static void MissingImport(void) {
    FatalAppExitW(0, L"A system function this program needs is missing.");
}

static void Bind(BYTE* base, const ImgDelayDescr* descriptor, BOOL restricted) {
    HMODULE* handle = (HMODULE*)(base + descriptor->rvaHmod);
    IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + descriptor->rvaIAT);
    const IMAGE_THUNK_DATA* name = (const IMAGE_THUNK_DATA*)(base + descriptor->rvaINT);
    HMODULE module;

    /* A DLL of which the program uses nothing has an empty name table. */
    if (!(descriptor->grAttrs & dlattrRva) || name->u1.AddressOfData == 0) return;
    module = *handle
                 ? *handle
                 : LoadFromSystemFolder((const char*)(base + descriptor->rvaDLLName), restricted);
    if (module) *handle = module;
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
        FARPROC function = NULL;
        if (module) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) {
                function = GetProcAddress(module, (LPCSTR)IMAGE_ORDINAL(name->u1.Ordinal));
            } else {
                const IMAGE_IMPORT_BY_NAME* byName =
                    (const IMAGE_IMPORT_BY_NAME*)(base + name->u1.AddressOfData);
                function = GetProcAddress(module, (LPCSTR)byName->Name);
            }
        }
        slot->u1.Function = function ? (ULONG_PTR)function : (ULONG_PTR)MissingImport;
    }
}

static void LoadDelayLoaded(BOOL restricted) {
    BYTE* base = (BYTE*)GetModuleHandleW(NULL);
    size_t i;
    for (i = 0; i < sizeof(kDescriptors) / sizeof(kDescriptors[0]); ++i) {
        Bind(base, kDescriptors[i], restricted);
    }
}

#endif

int TavrineHardenedStartup(void) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDefaultDllDirectoriesFn setDefault =
        kernel
            ? (SetDefaultDllDirectoriesFn)(void*)GetProcAddress(kernel, "SetDefaultDllDirectories")
            : NULL;
    BOOL restricted = setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);

    if (!restricted) {
        SetDllDirectoryWFn setDirectory =
            kernel ? (SetDllDirectoryWFn)(void*)GetProcAddress(kernel, "SetDllDirectoryW") : NULL;
        if (setDirectory) setDirectory(L"");
    }
    LoadDelayLoaded(restricted);
    return TAVRINE_CRT_ENTRY();
}
