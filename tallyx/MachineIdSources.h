#pragma once

#include <windows.h>
// After windows.h.
#include <iphlpapi.h>
#include <setupapi.h>

// The system calls the machine id is gathered from, one table for the
// process. Tests replace entries to feed the gathering with adapters,
// devices and processor values of their own; the product never changes them.
struct MachineIdSources {
    HDEVINFO(WINAPI* getClassDevs)
    (const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* enumDeviceInfo)(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device);
    BOOL(WINAPI* getDeviceInstanceId)
    (HDEVINFO list, PSP_DEVINFO_DATA device, PWSTR id, DWORD idSize, PDWORD requiredSize);
    BOOL(WINAPI* destroyDeviceInfoList)(HDEVINFO list);
    HANDLE(WINAPI* createFile)
    (LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* deviceIoControl)
    (HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
     LPDWORD returned, LPOVERLAPPED overlapped);
    BOOL(WINAPI* closeHandle)(HANDLE handle);
    ULONG(WINAPI* getAdaptersInfo)(PIP_ADAPTER_INFO list, PULONG size);
    // EAX, EBX, ECX and EDX of CPUID with the leaf in EAX and the subleaf in ECX.
    void (*cpuid)(unsigned leaf, unsigned subleaf, unsigned registers[4]);
};
extern MachineIdSources g_machineIdSources;
// The production values.
extern const MachineIdSources kSystemMachineIdSources;
