/*
 * Gathers hardware traits into one byte buffer and digests it with MD5 to give a 16-byte machine
 * id. BuildMachineIdInput lays down an adapter address, then CPUID registers, then SMBIOS text,
 * and ComputeMachineId hashes just the bytes filled. The adapter address comes from the device
 * list through the NDIS query, with GetAdaptersInfo as the fallback. The system calls for devices,
 * adapters and CPUID go through g_machineIdSources, and the two global address buffers pass
 * results between the steps. Changing the order, the selection or the length of any part changes
 * the id of an existing machine.
 */
#include "MachineId.h"

#include <intrin.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "MachineIdSources.h"
#include "SmbiosInfo.h"
#include "qrx_base_common/md5.h"

namespace {

// GUID_DEVCLASS_NET, the network adapter setup class.
const GUID kNetClass = {
    0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

const DWORD kInstanceIdChars = 128;
const size_t kDevicePathChars = 260;
const wchar_t kDevicePathHead[] = L"\\\\.\\";
// The NDIS device interface class that opens an adapter for its statistics.
const wchar_t kNdisInterfaceTail[] = L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
// Devices of the virtual adapter enumerator beside the PCI ones.
const wchar_t kVirtualAdapterPrefix[] = L"{1A3E09BE-1E45-494B-9174-D7385B45BBF5}";

const DWORD kIoctlNdisQueryGlobalStats = 0x00170002;
const DWORD kOid8023PermanentAddress = 0x01010101;

const size_t kMacSize = 6;

void SystemCpuid(unsigned leaf, unsigned subleaf, unsigned registers[4]) {
    int values[4];
    __cpuidex(values, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int i = 0; i < 4; ++i) registers[i] = static_cast<unsigned>(values[i]);
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    const size_t length = wcslen(prefix);
    return wcslen(text) >= length && _wcsnicmp(text, prefix, length) == 0;
}

// Fixes the byte order by shifts, so the digest input does not depend on how the compiler lays out
// an integer: 0x11223344 is stored as 44 33 22 11.
void PutLe32(unsigned char* p, unsigned value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// Writes the chosen registers of one CPUID leaf at p; gives the bytes written.
size_t PutLeaf(unsigned char* p, unsigned leaf, bool withEbx) {
    unsigned registers[4] = {0, 0, 0, 0};
    g_machineIdSources.cpuid(leaf, 0, registers);
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // Index 1 is EBX. The registers that follow move up, so a leaf without it takes 12 bytes
        // instead of 16.
        if (i == 1 && !withEbx) continue;
        PutLe32(p + at, registers[i]);
        at += 4;
    }
    return at;
}

}  // namespace

const MachineIdSources kSystemMachineIdSources = {
    SetupDiGetClassDevsW,
    SetupDiEnumDeviceInfo,
    SetupDiGetDeviceInstanceIdW,
    SetupDiDestroyDeviceInfoList,
    CreateFileW,
    DeviceIoControl,
    CloseHandle,
    GetAdaptersInfo,
    SystemCpuid,
};
// Must stay below the constant it copies, because globals of one source file are initialised in
// the order of their definitions.
MachineIdSources g_machineIdSources = kSystemMachineIdSources;

unsigned char g_physicalAdapterMac[6];
unsigned char g_lastAdapterMac[6];

// Clears the shared result first, so after a failure g_lastAdapterMac holds zeros and not the
// address of the adapter queried before.
int QueryAdapterMac(const wchar_t* deviceInstanceId) {
    memset(g_lastAdapterMac, 0, sizeof(g_lastAdapterMac));
    if (deviceInstanceId == NULL) return 0;

    // "\\.\" + id + the interface class, cut to the buffer; the parts of the
    // instance id are joined by '#' in a device path.
    wchar_t path[kDevicePathChars];
    size_t at = 0;
    const auto append = [&](const wchar_t* text, bool idPart) {
        // Stops at 259 characters to leave room for the terminator. An id such as PCI\A\B becomes
        // \\.\PCI#A#B followed by the interface class; only the id part has its backslashes
        // replaced, since those of the head must stay.
        for (; *text != L'\0' && at + 1 < kDevicePathChars; ++text) {
            path[at++] = idPart && *text == L'\\' ? L'#' : *text;
        }
    };
    append(kDevicePathHead, false);
    append(deviceInstanceId, true);
    append(kNdisInterfaceTail, false);
    path[at] = L'\0';

    // Asks for no read or write access and shares both, as the handle serves only for the query
    // below.
    HANDLE device = g_machineIdSources.createFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                                  OPEN_EXISTING, 0, NULL);
    if (device == INVALID_HANDLE_VALUE || device == NULL) return 0;
    DWORD oid = kOid8023PermanentAddress;
    unsigned char address[8] = {0};
    DWORD returned = 0;
    const BOOL ok =
        g_machineIdSources.deviceIoControl(device, kIoctlNdisQueryGlobalStats, &oid, sizeof(oid),
                                           address, sizeof(address), &returned, NULL);
    // Copies no more than 6 bytes even though the buffer has 8. A shorter answer leaves the
    // remaining bytes zero from the clearing above.
    if (ok) memcpy(g_lastAdapterMac, address, returned < kMacSize ? returned : kMacSize);
    g_machineIdSources.closeHandle(device);
    return ok;
}

// Choosing the lowest address makes the result independent of the order in which Windows lists the
// devices. Of 00-1A-00-00-00-01 and 00-0C-00-00-00-09 the second is kept, whichever comes first.
int GetPhysicalAdapterMac() {
    unsigned char best[kMacSize] = {0};
    int count = 0;
    memset(g_physicalAdapterMac, 0, sizeof(g_physicalAdapterMac));

    HDEVINFO list = g_machineIdSources.getClassDevs(&kNetClass, NULL, NULL, DIGCF_PRESENT);
    if (list == INVALID_HANDLE_VALUE) return -1;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device;
        memset(&device, 0, sizeof(device));
        device.cbSize = sizeof(device);
        if (!g_machineIdSources.enumDeviceInfo(list, index, &device)) break;
        wchar_t id[kInstanceIdChars];
        if (!g_machineIdSources.getDeviceInstanceId(list, &device, id, kInstanceIdChars, NULL)) {
            // Leaves the loop rather than the function, so the list is still destroyed and the
            // addresses read so far still count.
            break;
        }
        id[kInstanceIdChars - 1] = L'\0';
        if (!StartsWithNoCase(id, L"PCI") && !StartsWithNoCase(id, kVirtualAdapterPrefix)) {
            continue;
        }
        if (!QueryAdapterMac(id)) continue;
        // The test for count 0 is needed because best starts as all zeros, and no address compares
        // below that.
        if (count == 0 || memcmp(g_lastAdapterMac, best, kMacSize) < 0) {
            memcpy(best, g_lastAdapterMac, kMacSize);
        }
        ++count;
    }
    g_machineIdSources.destroyDeviceInfoList(list);
    memcpy(g_physicalAdapterMac, best, kMacSize);
    return count;
}

unsigned GetFirstAdapterAddress(unsigned char* destination) {
    ULONG size = 0;
    // The first call passes no buffer and is expected to fail with the needed size. If the list
    // outgrows that size before the second call, that call fails and the result is 0.
    if (g_machineIdSources.getAdaptersInfo(NULL, &size) != ERROR_BUFFER_OVERFLOW) return 0;
    // The list is made of whole adapter records.
    if (size < sizeof(IP_ADAPTER_INFO)) return 0;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
    if (!bytes) return 0;
    IP_ADAPTER_INFO* list = reinterpret_cast<IP_ADAPTER_INFO*>(bytes.get());
    ULONG given = size;
    if (g_machineIdSources.getAdaptersInfo(list, &given) != ERROR_SUCCESS) return 0;
    for (const IP_ADAPTER_INFO* adapter = list; adapter != NULL; adapter = adapter->Next) {
        // A length this large ends the whole search with 0, while an adapter with no address is
        // merely passed over.
        if (adapter->AddressLength >= 1024) return 0;
        if (adapter->AddressLength == 0) continue;
        // A record holds at most MAX_ADAPTER_ADDRESS_LENGTH address bytes;
        // a larger length would read past them.
        const unsigned length = adapter->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH
                                    ? adapter->AddressLength
                                    : MAX_ADAPTER_ADDRESS_LENGTH;
        memcpy(destination, adapter->Address, length);
        return length;
    }
    return 0;
}

size_t BuildMachineIdInput(unsigned char buffer[kMachineIdInputSize]) {
    memset(buffer, 0, kMachineIdInputSize);
    size_t p = 0;
    // Both -1 and 0 lead to the fallback. It may write up to 8 bytes or none, so the parts that
    // follow start at p and not at a fixed offset.
    if (GetPhysicalAdapterMac() > 0) {
        memcpy(buffer, g_physicalAdapterMac, kMacSize);
        p = kMacSize;
    } else {
        p = GetFirstAdapterAddress(buffer);
    }
    p += PutLeaf(buffer + p, 0, true);
    // EBX of leaf 1 holds the initial APIC id of the processor running the code. Including it
    // would let the id change with the core the thread happens to be on.
    p += PutLeaf(buffer + p, 1, false);
    p += PutLeaf(buffer + p, 3, true);

    CSmbiosInfo smbios;
    // When loading fails, the id rests on the adapter and processor bytes alone. The strings are
    // joined without separators, and their order is part of the id.
    if (smbios.Load()) {
        const std::string text = smbios.GetChassisAssetTag() + smbios.GetChassisManufacturer() +
                                 smbios.GetChassisSerialNumber() + smbios.GetChassisKindName() +
                                 smbios.GetChassisVersion() + smbios.GetSystemManufacturer() +
                                 smbios.GetSystemProductName() + smbios.GetSystemSerialNumber() +
                                 smbios.GetSystemSkuNumber() + smbios.GetSystemVersion();
        // With a 6-byte address and 16 + 12 + 16 register bytes, p is 50 here, which leaves 974
        // bytes for the text.
        const size_t room = kMachineIdInputSize - p;
        const size_t length = text.size() < room ? text.size() : room;
        memcpy(buffer + p, text.data(), length);
        p += length;
    }
    return p;
}

int ComputeMachineId(unsigned char out[16]) {
    unsigned char input[kMachineIdInputSize];
    const size_t length = BuildMachineIdInput(input);
    // Digests length bytes, not the whole buffer, so the zero padding behind the data does not
    // enter the id.
    CMD5 md5(input, length);
    memcpy(out, md5.GetDigest(), 16);
    return 16;
}
