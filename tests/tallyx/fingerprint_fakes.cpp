/*
 * Stands in for the system calls, CPUID and SMBIOS sources behind the machine fingerprint, so that
 * a test decides what the machine looks like. The fakes keep the signatures of the real functions,
 * which leave no room for a context argument, so they take their script from two shared objects
 * and record there what they were asked. SetUp resets that state and swaps the fakes in, the test
 * then fills in devices, adapters or a table, and TearDown checks the recordings and puts the
 * saved sources back. The record builders make the SMBIOS bytes that the firmware fake serves.
 */
#include "fingerprint_fakes.h"

#include <cstring>
#include <set>

namespace fptest {

namespace {

FakeMachine g_machine;
FakeSystem g_system;
// Holds the handles FakeCreateFile gave out that are not closed yet. A query on a closed handle or
// a second close therefore shows up as a bad argument.
std::set<HANDLE> g_handles;

// Only compared, never dereferenced; it just has to differ from NULL and INVALID_HANDLE_VALUE.
const HDEVINFO kFakeList = reinterpret_cast<HDEVINFO>(static_cast<uintptr_t>(0x5E70));
const GUID kNetClass = {
    0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Windows names an adapter's NDIS device by its instance id with '#' for
// '\' and the interface class after it.
std::wstring NdisPathOf(const std::wstring& instanceId) {
    std::wstring joined = instanceId;
    for (wchar_t& c : joined) {
        if (c == L'\\') c = L'#';
    }
    return L"\\\\.\\" + joined + L"#{ad498944-762f-11d0-8dcb-00c04fc3358c}";
}

HDEVINFO WINAPI FakeGetClassDevs(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                                 DWORD flags) {
    // The class is compared by content, since the caller may pass its own copy of the GUID. A
    // mismatch is only noted here and the call still answers; TearDown turns the flag into a test
    // failure.
    if (classGuid == NULL || memcmp(classGuid, &kNetClass, sizeof(GUID)) != 0 ||
        enumerator != NULL || parent != NULL || flags != DIGCF_PRESENT) {
        g_machine.badArguments = true;
    }
    // Fails before listsOpen is raised, so a caller that gets no list must not destroy one either.
    if (g_machine.classDevsFail) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ++g_machine.listsOpen;
    return kFakeList;
}

BOOL WINAPI FakeEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA device) {
    if (list != kFakeList || device == NULL || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
        g_machine.badArguments = true;
        return FALSE;
    }
    if (index >= g_machine.devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // DevInst carries the index, because the later instance id call gets nothing but this
    // structure to tell which device is meant.
    device->DevInst = index;
    return TRUE;
}

BOOL WINAPI FakeGetDeviceInstanceId(HDEVINFO list, PSP_DEVINFO_DATA device, PWSTR id, DWORD idSize,
                                    PDWORD requiredSize) {
    // The caller's buffer has to be exactly 128 characters; the tests for the longest id depend on
    // that size.
    if (list != kFakeList || device == NULL || device->DevInst >= g_machine.devices.size() ||
        idSize != 128) {
        g_machine.badArguments = true;
        return FALSE;
    }
    const FakeDevice& fake = g_machine.devices[device->DevInst];
    // Counts the closing zero: an id of 127 characters needs 128 and just fits, one of 128 needs
    // 129 and fails below.
    const DWORD needed = static_cast<DWORD>(fake.instanceId.size() + 1);
    if (requiredSize != NULL) *requiredSize = needed;
    if (fake.idFails || needed > idSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(id, fake.instanceId.c_str(), needed * sizeof(wchar_t));
    return TRUE;
}

BOOL WINAPI FakeDestroyDeviceInfoList(HDEVINFO list) {
    if (list != kFakeList) g_machine.badArguments = true;
    ++g_machine.destroyedLists;
    --g_machine.listsOpen;
    return TRUE;
}

HANDLE WINAPI FakeCreateFile(LPCWSTR path, DWORD access, DWORD share,
                             LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                             HANDLE templateFile) {
    if (access != 0 || share != (FILE_SHARE_READ | FILE_SHARE_WRITE) || security != NULL ||
        disposition != OPEN_EXISTING || flags != 0 || templateFile != NULL) {
        g_machine.badArguments = true;
    }
    // Recorded before the lookup, so paths that fail to open count as tried too.
    g_machine.openedPaths.push_back(path);
    for (size_t i = 0; i < g_machine.devices.size(); ++i) {
        const FakeDevice& device = g_machine.devices[i];
        if (NdisPathOf(device.instanceId) != path) continue;
        // A device that refuses to open ends in the same error as a path no device has.
        if (!device.opens) break;
        // The handle encodes the device index: device 2 gets 0x1008, and FakeDeviceIoControl gets
        // back (0x1008 - 0x1000) / 4 = 2.
        HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1000 + 4 * i));
        g_handles.insert(handle);
        ++g_machine.openHandles;
        return handle;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FakeDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
    // The order matters: the handle must be a known one before its index is computed from it, and
    // in is tested for NULL before it is read.
    if (g_handles.count(device) == 0 || code != 0x00170002 || inSize != 4 || in == NULL ||
        *static_cast<const DWORD*>(in) != 0x01010101 || outSize != 8 || returned == NULL ||
        overlapped != NULL) {
        g_machine.badArguments = true;
        return FALSE;
    }
    const FakeDevice& fake = g_machine.devices[(reinterpret_cast<uintptr_t>(device) - 0x1000) / 4];
    if (!fake.answers) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Copies no more than the caller's buffer holds and reports the copied count. With four
    // scripted bytes, returned is 4 and the rest of out stays as the caller left it.
    const size_t size =
        fake.permanentAddress.size() < outSize ? fake.permanentAddress.size() : outSize;
    memcpy(out, fake.permanentAddress.data(), size);
    *returned = static_cast<DWORD>(size);
    return TRUE;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    if (g_handles.erase(handle) == 0) {
        g_machine.badArguments = true;
        return FALSE;
    }
    --g_machine.openHandles;
    return TRUE;
}

ULONG WINAPI FakeGetAdaptersInfo(PIP_ADAPTER_INFO list, PULONG size) {
    const ULONG needed = static_cast<ULONG>(g_machine.adapters.size() * sizeof(IP_ADAPTER_INFO));
    if (size == NULL) return ERROR_INVALID_PARAMETER;
    // This branch answers the size query and also a buffer that is too small. Any
    // adaptersFirstAnswer other than ERROR_BUFFER_OVERFLOW makes the size query itself fail, and
    // *size then stays untouched.
    if (list == NULL || *size < needed) {
        if (g_machine.adaptersFirstAnswer != ERROR_BUFFER_OVERFLOW) {
            return g_machine.adaptersFirstAnswer;
        }
        if (needed == 0) return ERROR_NO_DATA;
        *size = needed;
        return ERROR_BUFFER_OVERFLOW;
    }
    // Reached only with a buffer that is large enough, so a test can let the size query succeed
    // and the list query fail.
    if (g_machine.adaptersSecondAnswer != ERROR_SUCCESS) return g_machine.adaptersSecondAnswer;
    memset(list, 0, needed);
    for (size_t i = 0; i < g_machine.adapters.size(); ++i) {
        IP_ADAPTER_INFO& adapter = list[i];
        // The records lie side by side in the caller's buffer and are chained like the real list,
        // with NULL after the last one.
        adapter.Next = i + 1 < g_machine.adapters.size() ? &list[i + 1] : NULL;
        adapter.Index = static_cast<DWORD>(i + 1);
        adapter.Type = MIB_IF_TYPE_ETHERNET;
        // Taken from the script as it is, even when it is larger than the address field. A test
        // can thus claim 20 or 1024 bytes while at most MAX_ADAPTER_ADDRESS_LENGTH are copied
        // below.
        adapter.AddressLength = g_machine.adapters[i].addressLength;
        memcpy(adapter.Address, g_machine.adapters[i].address.data(),
               g_machine.adapters[i].address.size() < MAX_ADAPTER_ADDRESS_LENGTH
                   ? g_machine.adapters[i].address.size()
                   : MAX_ADAPTER_ADDRESS_LENGTH);
    }
    return ERROR_SUCCESS;
}

void FakeCpuid(unsigned leaf, unsigned subleaf, unsigned registers[4]) {
    if (subleaf != 0 || leaf > 3) g_machine.badArguments = true;
    g_machine.cpuidLeaves.push_back(leaf);
    // The table has only leaves 0 to 3; a higher leaf reads as zeros instead of indexing past it.
    for (int i = 0; i < 4; ++i) registers[i] = leaf <= 3 ? g_machine.cpuid[leaf][i] : 0;
}

BOOL WINAPI FakeGetVersionEx(OSVERSIONINFOW* info) {
    ++g_system.versionCalls;
    // The extended size is required because wProductType, written below, lies beyond the end of
    // the plain OSVERSIONINFOW.
    if (info == NULL || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) return FALSE;
    if (g_system.versionFails) return FALSE;
    OSVERSIONINFOEXW* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->dwMajorVersion = g_system.major;
    ex->dwMinorVersion = g_system.minor;
    ex->wProductType = g_system.productType;
    return TRUE;
}

BOOL WINAPI FakeIsWow64Process(HANDLE process, PBOOL wow64) {
    if (process != GetCurrentProcess() || g_system.isWow64Fails) return FALSE;
    *wow64 = g_system.wow64 ? TRUE : FALSE;
    return TRUE;
}

IsWow64ProcessFn FakeFindIsWow64Process() {
    // NULL plays a system on which the function cannot be found.
    return g_system.isWow64Exported ? FakeIsWow64Process : NULL;
}

UINT WINAPI FakeGetSystemFirmwareTable(DWORD provider, DWORD tableId, PVOID buffer, DWORD size) {
    ++g_system.firmwareCalls;
    if (provider != 0x52534D42 || tableId != 0) g_system.badFirmwareArguments = true;
    const UINT total = static_cast<UINT>(g_system.raw.size());
    // The size query. sizeAnswer lets a test announce a size that differs from what the second
    // call delivers, including a call that finds more data than was announced.
    if (buffer == NULL || size == 0) return g_system.sizeAnswer != 0 ? g_system.sizeAnswer : total;
    memcpy(buffer, g_system.raw.data(), total < size ? total : size);
    // Without an override this is the full size even when less was copied, so the caller can see
    // that its buffer was too small.
    return g_system.secondAnswer != 0 ? g_system.secondAnswer : total;
}

GetSystemFirmwareTableFn FakeFindGetSystemFirmwareTable() {
    return g_system.firmwareExported ? FakeGetSystemFirmwareTable : NULL;
}

// Common body of the two older table sources. On success the new buffer belongs to the caller
// through the unique_ptr, and its length travels separately in the reader's m_length.
bool GiveOldTable(bool answers, const char* name, CSmbiosReader* reader,
                  std::unique_ptr<unsigned char[]>* buffer) {
    // Noted before the answer is decided, so tried also lists the sources that refused, in call
    // order.
    g_system.tried.push_back(name);
    if (!answers) return false;
    // The extra byte is not part of the table: m_length leaves it out and nothing is written to
    // it.
    buffer->reset(new unsigned char[g_system.oldTable.size() + 1]);
    memcpy(buffer->get(), g_system.oldTable.data(), g_system.oldTable.size());
    reader->m_length = static_cast<uint32_t>(g_system.oldTable.size());
    return true;
}

bool FakeReadPhysicalMemoryTable(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer) {
    return GiveOldTable(g_system.physicalAnswers, "physical", reader, buffer);
}

bool FakeReadWmiSmbiosTable(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer) {
    return GiveOldTable(g_system.wmiAnswers, "wmi", reader, buffer);
}

}  // namespace

std::string Record(uint8_t type, const std::string& afterHeader,
                   const std::vector<std::string>& strings, uint16_t handle) {
    std::string record;
    record += static_cast<char>(type);
    // The length byte covers the four header bytes and the formatted part, not the strings. It is
    // a single byte, so afterHeader may have at most 251 bytes.
    record += static_cast<char>(4 + afterHeader.size());
    record += static_cast<char>(handle & 0xFF);
    record += static_cast<char>(handle >> 8);
    record += afterHeader;
    for (const std::string& text : strings) {
        record += text;
        record += '\0';
    }
    // With strings, the last one's zero and the closing zero already make the pair that ends a
    // record; without any, this supplies the first of the two.
    if (strings.empty()) record += '\0';
    record += '\0';
    return record;
}

// The arguments are string numbers counted from 1, with 0 for no string. The formatted part is 4 +
// 4 + 16 + 1 + 1 + 1 = 27 bytes: header, four numbers, UUID, wake-up, SKU and family.
std::string SystemRecord(uint8_t manufacturer, uint8_t product, uint8_t version, uint8_t serial,
                         uint8_t sku, const std::vector<std::string>& strings) {
    std::string after;
    after += static_cast<char>(manufacturer);
    after += static_cast<char>(product);
    after += static_cast<char>(version);
    after += static_cast<char>(serial);
    for (int i = 0; i < 16; ++i) after += static_cast<char>(0xA0 + i);  // UUID
    after += '\x06';                                                    // wake-up: power switch
    after += static_cast<char>(sku);
    after += '\0';  // family
    return Record(1, after, strings, 0x0100);
}

std::string ChassisRecord(uint8_t manufacturer, uint8_t chassisType, uint8_t version,
                          uint8_t serial, uint8_t assetTag,
                          const std::vector<std::string>& strings) {
    std::string after;
    after += static_cast<char>(manufacturer);
    after += static_cast<char>(chassisType);
    after += static_cast<char>(version);
    after += static_cast<char>(serial);
    after += static_cast<char>(assetTag);
    return Record(3, after, strings, 0x0300);
}

// The length field is passed separately from the table, so a test can build a head that claims
// more or less than what follows.
std::string RawSmbios(const std::string& table, uint32_t lengthField, uint8_t major,
                      uint8_t minor) {
    std::string raw;
    raw += '\x01';  // Used20CallingMethod
    raw += static_cast<char>(major);
    raw += static_cast<char>(minor);
    raw += '\x05';  // DMI revision
    // Lowest byte first: a length of 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) raw += static_cast<char>((lengthField >> (8 * i)) & 0xFF);
    return raw + table;
}

GuardedBytes::GuardedBytes(const std::string& bytes)
    : m_region(NULL), m_data(NULL), m_size(static_cast<uint32_t>(bytes.size())) {
    const size_t page = 4096;
    // Pages for the bytes, rounded up, plus the guard page: 100 bytes take 2 pages, 4097 take 3.
    // Empty input takes the guard page alone.
    const size_t pages = (bytes.size() + page - 1) / page + 1;
    m_region = VirtualAlloc(NULL, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (m_region == NULL) {
        ADD_FAILURE() << "VirtualAlloc failed: " << GetLastError();
        return;
    }
    unsigned char* base = static_cast<unsigned char*>(m_region);
    DWORD old = 0;
    if (!VirtualProtect(base + (pages - 1) * page, page, PAGE_NOACCESS, &old)) {
        ADD_FAILURE() << "VirtualProtect failed: " << GetLastError();
    }
    // Counts back from the guard page: with 100 bytes the data starts at base + 3996 and its last
    // byte is at base + 4095.
    unsigned char* data = base + (pages - 1) * page - bytes.size();
    memcpy(data, bytes.data(), bytes.size());
    m_data = data;
}

GuardedBytes::~GuardedBytes() {
    // MEM_RELEASE needs the base of the reservation and a size of 0, which is why m_region is kept
    // beside m_data.
    if (m_region != NULL) VirtualFree(m_region, 0, MEM_RELEASE);
}

void FingerprintTest::SetUp() {
    // The real sources must be saved before the assignments below replace them.
    m_savedMachine = g_machineIdSources;
    m_savedSmbios = g_smbiosSources;
    m_savedOsCode = g_osVersionCode;
    // These objects outlive a single test, so scripts and counters from the previous one have to
    // go.
    g_machine = FakeMachine();
    g_system = FakeSystem();
    g_handles.clear();
    g_machineIdSources = {FakeGetClassDevs,          FakeEnumDeviceInfo,  FakeGetDeviceInstanceId,
                          FakeDestroyDeviceInfoList, FakeCreateFile,      FakeDeviceIoControl,
                          FakeCloseHandle,           FakeGetAdaptersInfo, FakeCpuid};
    g_smbiosSources = {FakeGetVersionEx, FakeFindIsWow64Process, FakeFindGetSystemFirmwareTable,
                       FakeReadPhysicalMemoryTable, FakeReadWmiSmbiosTable};
    g_osVersionCode = 0;
}

void FingerprintTest::TearDown() {
    EXPECT_FALSE(g_machine.badArguments) << "a system call got arguments of another kind";
    EXPECT_FALSE(g_system.badFirmwareArguments) << "the firmware table was asked for another table";
    EXPECT_EQ(g_machine.openHandles, 0) << "an adapter handle was left open";
    EXPECT_EQ(g_machine.listsOpen, 0) << "a device list was left open";
    g_machineIdSources = m_savedMachine;
    g_smbiosSources = m_savedSmbios;
    g_osVersionCode = m_savedOsCode;
}

FakeMachine& FingerprintTest::Machine() {
    return g_machine;
}
FakeSystem& FingerprintTest::System() {
    return g_system;
}

// Fills the length field with the true table size and leaves the version at 2.4. Calling it again
// replaces the earlier table.
void FingerprintTest::ServeTable(const std::string& table) {
    g_system.firmwareExported = true;
    g_system.raw = RawSmbios(table, static_cast<uint32_t>(table.size()));
}

std::string Hex(const unsigned char* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

}  // namespace fptest
