/* The entry point of a program whose DLLs must come from the system folder
 * only. The program may be run from a Downloads folder where other files lie,
 * and Windows looks for a DLL that is not one of its KnownDLLs beside the
 * program first. The loader binds the normal imports before any code of the
 * program runs, so every DLL but the runtime's is delay-loaded, and this
 * entry restricts the search before anything else runs: before the runtime's
 * own start-up, and so before the static initialisers, which already log and
 * start the statistics client.
 *
 * It then loads the eager DLLs from the system folder and binds every
 * function the program imports from them, as the loader does for normal
 * imports: a DLL whose functions are called on a thread that has switched
 * WOW64 file-system redirection off (where loading by name fails) must be
 * loaded by then, and a DLL the first paint needs gains nothing from waiting.
 * The other DLLs, the lazy ones, are loaded the same way on the first call of
 * one of their functions, so the window does not wait for DLLs it may never
 * need (the tooltips', the download's, the signature check's).
 *
 * GNU ld drops the lazy-load stub of a function whose thunk is unreferenced
 * (every function declared dllimport), which leaves its slot empty. So each
 * lazily bound slot gets a stub of a fixed pool here, which binds it on its
 * first call and goes on into the function with the caller's stack and
 * registers; slots beyond the pool are bound at the entry. MSVC's delay-load
 * helper binds its slots on the first call by itself; a hook makes it load
 * the same way.
 *
 * A system DLL may load further DLLs by itself later, on its own delay-load
 * path, which does not honour the default DLL directories everywhere (Wine
 * searches beside the program there; so does Windows 7 without
 * SetDefaultDllDirectories). Those named for a DLL are loaded from the system
 * folder right before it: a DLL already loaded is found by its name before
 * any search, and it takes its own imports from where it came from.
 *
 * Built into the program by tavrine_harden_dll_search (TavrineHardening.cmake),
 * which defines TAVRINE_CRT_ENTRY (the runtime's entry), and for mingw
 * TAVRINE_DELAY_DESCRIPTORS (declarations of the delay-import descriptors of
 * its delay-import libraries, whose names the GNU tools give them),
 * TAVRINE_DELAY_DESCRIPTOR_LIST (their addresses), TAVRINE_DELAY_LAZY_LIST
 * (1 for a lazy DLL, 0 for an eager one, in the same order) and
 * TAVRINE_DELAY_INDIRECT_LIST (each DLL's indirect ones, names each ended by
 * "\0", in the same order), for MSVC TAVRINE_EAGER_DLLS (the eager DLLs'
 * names as ANSI string literals) and TAVRINE_INDIRECT_DLLS (pairs of a DLL's
 * name and its indirect ones, ended by an empty pair). Only KERNEL32 may be
 * used here: the runtime is not set up yet. */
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

/* Loads each of the names ("a.dll\0b.dll\0") for good. One that fails is
 * left to the DLL that needs it, which then fails as it would have. */
static void LoadIndirect(const char* names, BOOL restricted) {
    for (; *names != '\0'; names += lstrlenA(names) + 1) {
        LoadFromSystemFolder(names, restricted);
    }
}

#if defined(_MSC_VER)

static const char* const kEagerDlls[] = {TAVRINE_EAGER_DLLS};
static const char* const kIndirectDlls[][2] = {TAVRINE_INDIRECT_DLLS};
static BOOL g_restricted;

/* The delay-load helper's own load would search beside the program where
 * SetDefaultDllDirectories is missing. */
static FARPROC WINAPI LoadHook(unsigned notification, PDelayLoadInfo info) {
    size_t i;
    if (notification != dliNotePreLoadLibrary) return NULL;
    for (i = 0; kIndirectDlls[i][0][0] != '\0'; ++i) {
        if (lstrcmpiA(kIndirectDlls[i][0], info->szDll) == 0) {
            LoadIndirect(kIndirectDlls[i][1], g_restricted);
        }
    }
    return (FARPROC)LoadFromSystemFolder(info->szDll, g_restricted);
}

const PfnDliHook __pfnDliNotifyHook2 = LoadHook;

static void LoadDelayLoaded(BOOL restricted) {
    size_t i;
    g_restricted = restricted;
    for (i = 0; i < sizeof(kEagerDlls) / sizeof(kEagerDlls[0]); ++i) {
        if (kEagerDlls[i][0] != '\0' && LoadFromSystemFolder(kEagerDlls[i], restricted)) {
            __HrLoadAllImportsForDll(kEagerDlls[i]);
        }
    }
}

#else

TAVRINE_DELAY_DESCRIPTORS

static const ImgDelayDescr* const kDescriptors[] = {TAVRINE_DELAY_DESCRIPTOR_LIST};
static const unsigned char kLazy[] = {TAVRINE_DELAY_LAZY_LIST};
static const char* const kIndirect[] = {TAVRINE_DELAY_INDIRECT_LIST};

/* A function the system DLL lacks, or of a DLL that could not be loaded,
 * ends the program when it is called, as the loader would have refused to
 * start it. Its callers' conventions differ, so it never returns. */
static void MissingImport(void) {
    FatalAppExitW(0, L"A system function this program needs is missing.");
}

static HMODULE LoadDescribed(BYTE* base, const ImgDelayDescr* descriptor, BOOL restricted) {
    size_t i;
    for (i = 0; i < sizeof(kDescriptors) / sizeof(kDescriptors[0]); ++i) {
        if (kDescriptors[i] == descriptor) LoadIndirect(kIndirect[i], restricted);
    }
    return LoadFromSystemFolder((const char*)(base + descriptor->rvaDLLName), restricted);
}

static FARPROC Find(BYTE* base, HMODULE module, const IMAGE_THUNK_DATA* name) {
    if (!module) return NULL;
    if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) {
        return GetProcAddress(module, (LPCSTR)IMAGE_ORDINAL(name->u1.Ordinal));
    }
    return GetProcAddress(
        module, (LPCSTR)((const IMAGE_IMPORT_BY_NAME*)(base + name->u1.AddressOfData))->Name);
}

#if defined(__i386__)

/* The pool of stubs for lazily bound slots. Stub i (8 bytes from the pool's
 * start) pushes i and jumps to the common part, which keeps ECX and EDX (the
 * this pointer of thiscall, the arguments of fastcall) across the binding,
 * drops i and jumps into the function: the function sees the stack and
 * registers its caller left, and returns to the caller itself. */
#define TAVRINE_LAZY_STUBS 128 /* at most 128: the index is pushed as 8 bits */
#define TAVRINE_LAZY_STUB_SIZE 8
#define TAVRINE_TEXT(x) TAVRINE_TEXT_OF(x)
#define TAVRINE_TEXT_OF(x) #x

extern const BYTE g_lazyStubs[] __asm__("tavrine_lazy_stubs");
/* Only the stubs call it, which link-time optimisation does not see. */
__attribute__((used)) FARPROC WINAPI TavrineBindLazy(DWORD index) __asm__("tavrine_bind_lazy");

__asm__(
    ".section .text$tavrine_lazy,\"x\"\n"
    ".balign 8\n"
    ".globl tavrine_lazy_stubs\n"
    "tavrine_lazy_stubs:\n"
    ".set tavrine_lazy_index, 0\n"
    ".rept " TAVRINE_TEXT(TAVRINE_LAZY_STUBS) "\n"
    "\t.byte 0x6a, tavrine_lazy_index\n" /* push $index (8 bits, sign-extended) */
    "\t.byte 0xe9\n"                     /* jmp tavrine_lazy_common */
    "\t.long tavrine_lazy_common - . - 4\n"
    "\t.byte 0xcc\n"
    "\t.set tavrine_lazy_index, tavrine_lazy_index + 1\n"
    ".endr\n"
    "tavrine_lazy_common:\n"
    "\tpushl %ecx\n"
    "\tpushl %edx\n"
    "\tpushl 8(%esp)\n"
    "\tcall tavrine_bind_lazy\n"
    "\tpopl %edx\n"
    "\tpopl %ecx\n"
    "\tleal 4(%esp), %esp\n"
    "\tjmp *%eax\n"
    ".text\n");

/* The slot each handed-out stub binds, and the DLL's descriptor. */
static IMAGE_THUNK_DATA* g_lazySlots[TAVRINE_LAZY_STUBS];
static const ImgDelayDescr* g_lazyDescriptors[TAVRINE_LAZY_STUBS];
static DWORD g_lazyUsed;
static BYTE* g_lazyBase;
static BOOL g_lazyRestricted;

static ULONG_PTR LazyStub(DWORD index) {
    return (ULONG_PTR)(g_lazyStubs + index * TAVRINE_LAZY_STUB_SIZE);
}

/* Called by the stubs, on any thread. Threads that race on one slot, or on
 * one DLL, find the same module and function; the one whose load came second
 * gives its reference back. A caller that keeps the function's address (a
 * table of function pointers made before the first call) keeps the stub and
 * comes here on every call, to find the slot bound. The last error is the
 * caller's again when the function starts. */
__attribute__((used)) FARPROC WINAPI TavrineBindLazy(DWORD index) {
    IMAGE_THUNK_DATA* slot = g_lazySlots[index];
    const ImgDelayDescr* descriptor = g_lazyDescriptors[index];
    BYTE* base = g_lazyBase;
    HMODULE volatile* handle = (HMODULE volatile*)(base + descriptor->rvaHmod);
    const IMAGE_THUNK_DATA* name = (const IMAGE_THUNK_DATA*)(base + descriptor->rvaINT) +
                                   (slot - (IMAGE_THUNK_DATA*)(base + descriptor->rvaIAT));
    const ULONG_PTR bound = *(volatile ULONG_PTR*)&slot->u1.Function;
    DWORD error;
    HMODULE module;
    FARPROC function;

    if (bound != LazyStub(index)) return (FARPROC)bound;
    error = GetLastError();
    module = *handle;
    if (!module) {
        HMODULE loaded = LoadDescribed(base, descriptor, g_lazyRestricted);
        if (!loaded) return (FARPROC)MissingImport;
        module = (HMODULE)InterlockedCompareExchangePointer((PVOID volatile*)handle, loaded, NULL);
        if (module) {
            FreeLibrary(loaded);
        } else {
            module = loaded;
        }
    }
    function = Find(base, module, name);
    if (!function) return (FARPROC)MissingImport;
    InterlockedExchangePointer((PVOID volatile*)&slot->u1.Function, (PVOID)function);
    SetLastError(error);
    return function;
}

/* Hands out a stub for one slot of a lazy DLL; FALSE when the pool is used up
 * and the slot must be bound now. */
static BOOL BindLater(BYTE* base, IMAGE_THUNK_DATA* slot, const ImgDelayDescr* descriptor,
                      BOOL restricted) {
    if (g_lazyUsed == TAVRINE_LAZY_STUBS) return FALSE;
    g_lazyBase = base;
    g_lazyRestricted = restricted;
    g_lazySlots[g_lazyUsed] = slot;
    g_lazyDescriptors[g_lazyUsed] = descriptor;
    slot->u1.Function = LazyStub(g_lazyUsed++);
    return TRUE;
}

#else

static BOOL BindLater(BYTE* base, IMAGE_THUNK_DATA* slot, const ImgDelayDescr* descriptor,
                      BOOL restricted) {
    (void)base;
    (void)slot;
    (void)descriptor;
    (void)restricted;
    return FALSE;
}

#endif

static void Bind(BYTE* base, const ImgDelayDescr* descriptor, BOOL lazy, BOOL restricted) {
    HMODULE* handle = (HMODULE*)(base + descriptor->rvaHmod);
    IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + descriptor->rvaIAT);
    const IMAGE_THUNK_DATA* name = (const IMAGE_THUNK_DATA*)(base + descriptor->rvaINT);
    BOOL tried = FALSE;

    /* A DLL of which the program uses nothing has an empty name table. */
    if (!(descriptor->grAttrs & dlattrRva) || name->u1.AddressOfData == 0) return;
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
        FARPROC function;
        if (lazy && BindLater(base, slot, descriptor, restricted)) continue;
        if (!tried) {
            *handle = LoadDescribed(base, descriptor, restricted);
            tried = TRUE;
        }
        function = Find(base, *handle, name);
        slot->u1.Function = function ? (ULONG_PTR)function : (ULONG_PTR)MissingImport;
    }
}

static void LoadDelayLoaded(BOOL restricted) {
    BYTE* base = (BYTE*)GetModuleHandleW(NULL);
    size_t i;
    for (i = 0; i < sizeof(kDescriptors) / sizeof(kDescriptors[0]); ++i) {
        Bind(base, kDescriptors[i], kLazy[i], restricted);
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
