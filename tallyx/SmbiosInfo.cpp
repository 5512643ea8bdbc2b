/*
 * Reads the machine's SMBIOS table and turns chosen records into strings and numbers that describe
 * the system, its chassis and its memory. CSmbiosInfo::Load registers the wanted types on a
 * CSmbiosReader, calls Read, and then converts the first entry of each type with
 * CreateSmbiosRecord. Read picks a source by Windows version: physical memory, WMI or the
 * firmware-table call. Whatever the source, ParseTable cuts the bytes into records and copies
 * those of registered types, so types must be added before reading. The calls that touch the
 * system go through g_smbiosSources, and the version code found is cached in g_osVersionCode.
 */
#include "SmbiosInfo.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The raw SMBIOS data of the firmware-table interface starts with this head:
// Used20CallingMethod, major and minor version, DMI revision, table length.
const DWORD kRsmbProvider = 0x52534D42;  // 'RSMB'
const uint32_t kRawSmbiosHeadSize = 8;

// Assembles the value byte by byte, so it also works at odd offsets such as data + 7, where a
// direct 16-bit read would be unaligned. Bytes 34 12 (hex) give 0x1234.
uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift; a plain p[3] << 24 would be done in int and reach the
// sign bit for bytes from 0x80 up. Bytes 10 02 00 00 (hex) give 0x210, or 528.
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The string set of a stored record starts where its formatted area ends,
// at the offset its length byte gives.
struct StringSet {
    // A length byte that reaches the end of the record leaves bytes NULL and count 0, and Get then
    // returns an empty string for every number. Records stored by ParseTable always have at least
    // two bytes after the formatted area. The struct only points into data, so it must not outlive
    // the entry.
    StringSet(const unsigned char* data, uint32_t size) : bytes(NULL), count(0) {
        const uint32_t formatted = data[1];
        if (formatted < size) {
            bytes = data + formatted;
            count = size - formatted;
        }
    }
    std::string Get(uint8_t number) const { return GetSmbiosString(bytes, count, number); }

    const unsigned char* bytes;
    uint32_t count;
};

// Owns one COM reference and releases it at the end of the scope, which lets ReadWmiSmbiosTable
// return early from any step. Copying is disabled because two owners would release the same
// reference twice.
template <class T>
class ComRef {
public:
    ComRef() : m_p(NULL) {}
    ~ComRef() {
        if (m_p != NULL) m_p->Release();
    }
    // Hands out the slot for a creating call to fill. It does not release a pointer already held,
    // so use it only on an empty ComRef.
    T** Out() { return &m_p; }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }

private:
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* m_p;
};

// Keeps a VARIANT initialised from the start and clears it at the end of the scope, which also
// frees an array or string it received. Pass Get() to a filling call only while the value is still
// empty, since the old content would be overwritten without being freed.
class Variant {
public:
    Variant() { VariantInit(&m_v); }
    ~Variant() { VariantClear(&m_v); }
    VARIANT* Get() { return &m_v; }

private:
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT m_v;
};

// SysAllocString returns NULL when memory runs out, so callers test Get() before passing it on;
// SysFreeString accepts that NULL in the destructor.
class Bstr {
public:
    explicit Bstr(const wchar_t* text) : m_b(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(m_b); }
    BSTR Get() const { return m_b; }

private:
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR m_b;
};

// COM for the calling thread in the multithreaded model. Every successful
// initialisation, S_FALSE for an already initialised thread included, is
// balanced by one uninitialisation; a thread that is already in a
// single-threaded apartment (RPC_E_CHANGED_MODE) is left as it is.
class ComApartment {
public:
    ComApartment() : m_hr(CoInitializeEx(NULL, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_hr)) CoUninitialize();
    }
    // Also false on a thread that is already in a single-threaded apartment, so ReadWmiSmbiosTable
    // reports failure there.
    bool Ready() const { return SUCCEEDED(m_hr); }

private:
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT m_hr;
};

// The low byte of a numeric property; 0 for a value that is no number.
uint8_t LowByte(VARIANT* value) {
    // A byte value is taken directly. Anything else is converted in place to an unsigned 32-bit
    // number, which changes the caller's variant; a 32-bit 0x0102 then yields 2.
    if (value->vt == VT_UI1) return value->bVal;
    if (FAILED(VariantChangeType(value, value, 0, VT_UI4))) return 0;
    return static_cast<uint8_t>(value->ulVal & 0xFF);
}

// Holds a library loaded for as long as the object lives. Pointers returned by Find are valid only
// within that time, so the object must be declared before, and outlive, any use of them.
class LibraryRef {
public:
    explicit LibraryRef(const char* name) : m_module(LoadLibraryA(name)) {}
    ~LibraryRef() {
        if (m_module != NULL) FreeLibrary(m_module);
    }
    template <class Fn>
    Fn Find(const char* name) const {
        return m_module != NULL
                   ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_module, name)))
                   : NULL;
    }

private:
    LibraryRef(const LibraryRef&) = delete;
    LibraryRef& operator=(const LibraryRef&) = delete;
    HMODULE m_module;
};

// Looks only in a module that is already loaded and takes no reference, so there is nothing to
// free. Resolving by name at run time lets the program start on a Windows that lacks the export;
// the caller gets NULL and chooses another way.
template <class Fn>
Fn FindLoadedExport(const char* module, const char* name) {
    HMODULE kernel = GetModuleHandleA(module);
    return kernel != NULL
               ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)))
               : NULL;
}

IsWow64ProcessFn FindIsWow64Process() {
    return FindLoadedExport<IsWow64ProcessFn>("kernel32", "IsWow64Process");
}

GetSystemFirmwareTableFn FindGetSystemFirmwareTable() {
    return FindLoadedExport<GetSystemFirmwareTableFn>("kernel32.dll", "GetSystemFirmwareTable");
}

#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996)  // GetVersionExW is deprecated but says what the reader needs
#endif
BOOL WINAPI SystemGetVersionEx(OSVERSIONINFOW* info) {
    return GetVersionExW(info);
}
#ifdef _MSC_VER
#pragma warning(pop)
#endif

// These types must match ntdll's real signatures and calling convention, because the pointers come
// from GetProcAddress and the compiler cannot check them. The LONG result is an NTSTATUS: negative
// values are failures, hence the tests for < 0 below.
typedef LONG(NTAPI* ZwOpenSectionFn)(PHANDLE section, ACCESS_MASK access,
                                     POBJECT_ATTRIBUTES attributes);
typedef LONG(NTAPI* ZwMapViewOfSectionFn)(HANDLE section, HANDLE process, PVOID* base,
                                          ULONG_PTR zeroBits, SIZE_T commitSize,
                                          PLARGE_INTEGER sectionOffset, PSIZE_T viewSize,
                                          int inheritDisposition, ULONG allocationType,
                                          ULONG protection);
typedef LONG(NTAPI* ZwUnmapViewOfSectionFn)(HANDLE process, PVOID base);
typedef LONG(NTAPI* ZwCloseFn)(HANDLE handle);

const int kViewShare = 1;  // SECTION_INHERIT's ViewShare

}  // namespace

// Cache of GetOsVersionCode; 0 means not yet determined. It is kept for the life of the process,
// so after replacing the version functions in g_smbiosSources it must be set back to 0 for them to
// be asked.
uint16_t g_osVersionCode = 0;

const SmbiosSources kSystemSmbiosSources = {
    SystemGetVersionEx,      FindIsWow64Process, FindGetSystemFirmwareTable,
    ReadPhysicalMemoryTable, ReadWmiSmbiosTable,
};
// The table actually used by Read and GetOsVersionCode, starting as a copy of the system one. A
// replacement table reader must fill the buffer and set the reader's m_length as well, since Read
// parses exactly that many bytes.
SmbiosSources g_smbiosSources = kSystemSmbiosSources;

// Frees the chain in a loop. The default destruction would recurse once per linked entry, and a
// table with very many records of one type could exhaust the stack. Each step detaches the
// following entry before the current one is deleted, so every deleted entry has an empty next.
SmbiosEntry::~SmbiosEntry() {
    std::unique_ptr<SmbiosEntry> chain(std::move(next));
    while (chain) chain = std::move(chain->next);
}

CSmbiosReader::CSmbiosReader()
    : m_callingMethod(0), m_majorVersion(0), m_minorVersion(0), m_dmiRevision(0), m_length(0) {}

CSmbiosReader::~CSmbiosReader() {
    Clear();
}

// Registers a type by adding an empty head entry, whose size of 0 marks it as not yet filled. A
// type already present is left alone. If memory runs out the type stays unregistered and FindType
// returns NULL for it.
void CSmbiosReader::AddType(uint8_t type) {
    if (FindType(type) != NULL) return;
    std::unique_ptr<SmbiosEntry> entry(new (std::nothrow) SmbiosEntry(type));
    if (entry) m_entries.push_back(std::move(entry));
}

// Returns the head of the type's chain, even when no record was found; callers must test size to
// tell. The reader keeps ownership, so the pointer is dead after Clear or the reader's
// destruction.
SmbiosEntry* CSmbiosReader::FindType(uint8_t type) const {
    for (const std::unique_ptr<SmbiosEntry>& entry : m_entries) {
        if (entry->type == type) return entry.get();
    }
    return NULL;
}

// Drops the registered types along with their records, so AddType is needed again before another
// Read.
void CSmbiosReader::Clear() {
    m_entries.clear();
}

// Walks the records and copies those of registered types. Each record is a formatted area, whose
// length is its second byte, followed by a string set. A record cut off by the end of the buffer
// ends the walk, and the records stored before it are kept.
void CSmbiosReader::ParseTable(const unsigned char* b, uint32_t n) {
    if (b == NULL || n <= 1) return;
    // The last entry of each chain, so that a table of many records of one
    // type is stored in one pass.
    std::vector<SmbiosEntry*> tails;
    // tails runs parallel to m_entries: tails[k] is the end of the chain headed by m_entries[k].
    // Starting from the existing ends lets a further parse append to what is already stored.
    for (const std::unique_ptr<SmbiosEntry>& entry : m_entries) {
        SmbiosEntry* tail = entry.get();
        while (tail->next) tail = tail->next.get();
        tails.push_back(tail);
    }
    uint32_t offset = 0;
    while (offset + 1 < n) {
        const uint8_t type = b[offset];
        const uint32_t formatted = b[offset + 1];
        // Makes sure the string set begins inside the buffer, which also keeps limit at 1 or more
        // in the subtraction below.
        if (offset + formatted >= n) return;
        // The string set ends at the first pair of zero bytes; it spans at
        // least those two bytes, so every record moves the offset on.
        const uint32_t s = offset + formatted;
        const uint32_t limit = n - formatted - offset;
        // i is the index, within the string set, of the second byte of the closing zero pair. With
        // a 4-byte formatted area followed by 'A', 0, 0 the loop stops at i = 2, and the record
        // takes 4 + 2 + 1 = 7 bytes.
        uint32_t i = 1;
        while (i < limit && !(b[s + i - 1] == 0 && b[s + i] == 0)) ++i;
        if (i >= limit) return;
        const uint32_t recordSize = formatted + i + 1;

        for (size_t k = 0; k < m_entries.size(); ++k) {
            if (m_entries[k]->type != type) continue;
            std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[recordSize]);
            // Without memory for the copy or for a new link this record is skipped, but the offset
            // still moves on and later records are tried.
            if (!copy) break;
            memcpy(copy.get(), b + offset, recordSize);
            SmbiosEntry* target = m_entries[k].get();
            // The first record of a type goes into the head entry itself; later ones each get a
            // new entry at the tail, so the chain keeps the order of the table.
            if (target->size != 0) {
                std::unique_ptr<SmbiosEntry> link(new (std::nothrow) SmbiosEntry(type));
                if (!link) break;
                target = link.get();
                tails[k]->next = std::move(link);
                tails[k] = target;
            }
            target->data = std::move(copy);
            target->size = recordSize;
            break;
        }
        offset += recordSize;
    }
}

// Resets the head fields but not the stored entries, so a second Read without Clear appends its
// records to the first ones. True means that a table was obtained, not that a wanted record was in
// it.
bool CSmbiosReader::Read() {
    m_callingMethod = m_majorVersion = m_minorVersion = m_dmiRevision = 0;
    m_length = 0;
    const uint16_t code = GetOsVersionCode();
    std::unique_ptr<unsigned char[]> buffer;
    // Relies on the numeric order of the version codes. A failed version query gives 0 and so also
    // takes this branch. WMI is asked only when the physical memory read fails.
    if (code <= OS_CODE_XP) {
        if (!g_smbiosSources.readPhysicalMemoryTable(this, &buffer) &&
            !g_smbiosSources.readWmiSmbiosTable(this, &buffer)) {
            return false;
        }
    } else {
        GetSystemFirmwareTableFn getTable = g_smbiosSources.findGetSystemFirmwareTable();
        if (getTable == NULL) {
            if (!g_smbiosSources.readWmiSmbiosTable(this, &buffer)) return false;
        } else {
            // A failure of the firmware table is final: WMI reads the same
            // table through the same interface and would fail as well.
            const UINT needed = getTable(kRsmbProvider, 0, NULL, 0);
            // The first call, without a buffer, only asks for the size in bytes; 0 means failure.
            if (needed == 0) return false;
            buffer.reset(new (std::nothrow) unsigned char[needed]);
            if (!buffer) return false;
            const UINT got = getTable(kRsmbProvider, 0, buffer.get(), needed);
            // A table that grew between the calls was not copied; one shorter
            // than the head holds no table.
            if (got < kRawSmbiosHeadSize || got > needed) return false;
            const unsigned char* raw = buffer.get();
            m_callingMethod = raw[0];
            m_majorVersion = raw[1];
            m_minorVersion = raw[2];
            m_dmiRevision = raw[3];
            // Here m_length is the length the head states, while the two other sources set it to
            // the number of bytes they copied.
            m_length = Le32(raw + 4);
            // The bytes returned bound the parse, whatever the head says.
            ParseTable(raw + kRawSmbiosHeadSize, got - kRawSmbiosHeadSize);
            return true;
        }
    }
    // Both remaining sources deliver no head, so parsing starts at the first byte. The buffer may
    // go away afterwards because ParseTable copied what it kept.
    ParseTable(buffer.get(), m_length);
    return true;
}

void SmbiosRecord::ReadHeader(const unsigned char* data) {
    m_cType = data[0];
    m_cLength = data[1];
    m_wHandle = Le16(data + 2);
}

// Reads fixed offsets up to data[26], so it needs at least 27 bytes; MakeRecord's size test has to
// guarantee that. The single-byte string fields are 1-based numbers into the string set, resolved
// to text at the end.
void SmbiosSystemRecord::Fill(const unsigned char* data, uint32_t size) {
    ReadHeader(data);
    m_cManufacturer = data[4];
    m_cProductName = data[5];
    m_cVersion = data[6];
    m_cSerialNumber = data[7];
    memcpy(m_uuid, data + 8, sizeof(m_uuid));
    m_cWakeupType = data[24];
    // Read whatever the length byte says: before version 2.4 the string set
    // starts here, and the size test only makes sure the bytes exist.
    m_cSkuNumber = data[25];
    m_cFamily = data[26];
    const StringSet strings(data, size);
    m_strManufacturer = strings.Get(m_cManufacturer);
    m_strProductName = strings.Get(m_cProductName);
    m_strVersion = strings.Get(m_cVersion);
    m_strSerialNumber = strings.Get(m_cSerialNumber);
    m_strSkuNumber = strings.Get(m_cSkuNumber);
    m_strFamily = strings.Get(m_cFamily);
}

// Needs at least 9 bytes, as data[8] is the last fixed offset read.
void SmbiosChassisRecord::Fill(const unsigned char* data, uint32_t size) {
    ReadHeader(data);
    m_cManufacturer = data[4];
    m_cChassisType = data[5];
    m_cVersion = data[6];
    m_cSerialNumber = data[7];
    m_cAssetTagNumber = data[8];
    const StringSet strings(data, size);
    m_strManufacturer = strings.Get(m_cManufacturer);
    m_strVersion = strings.Get(m_cVersion);
    m_strSerialNumber = strings.Get(m_cSerialNumber);
    m_strAssetTag = strings.Get(m_cAssetTagNumber);
    // The asset tag's bytes go to standard output as a trace, which the
    // installer, having no console, never shows.
    printf("m_cAssetTagNumber:%d\n", m_cAssetTagNumber);
    // Iterating as unsigned char prints bytes from 0x80 up as positive numbers, for example 0xE9
    // as 233 rather than -23.
    for (unsigned char c : m_strAssetTag) printf("%d ", c);
}

// Needs at least 12 bytes. Speed, sizes and status are kept as the raw table values; only the
// socket designation is resolved to text.
void SmbiosMemoryModuleRecord::Fill(const unsigned char* data, uint32_t size) {
    ReadHeader(data);
    m_cSocketDesignation = data[4];
    m_cBankConnections = data[5];
    m_cCurrentSpeed = data[6];
    m_wCurrentMemoryType = Le16(data + 7);
    m_cInstalledSize = data[9];
    m_cEnabledSize = data[10];
    m_cErrorStatus = data[11];
    m_strSocketDesignation = StringSet(data, size).Get(m_cSocketDesignation);
}

// Needs at least 27 bytes. The device and bank locators are kept only as string numbers, and
// m_wSize is the raw word without any conversion of units.
void SmbiosMemoryDeviceRecord::Fill(const unsigned char* data, uint32_t size) {
    ReadHeader(data);
    m_wPhysicalMemoryArrayHandle = Le16(data + 4);
    m_wMemoryErrorInformationHandle = Le16(data + 6);
    m_wTotalWidth = Le16(data + 8);
    m_wDataWidth = Le16(data + 10);
    m_wSize = Le16(data + 12);
    m_cFormFactor = data[14];
    m_cDeviceSet = data[15];
    m_cDeviceLocator = data[16];
    m_cBankLocator = data[17];
    m_cMemoryType = data[18];
    m_wTypeDetail = Le16(data + 19);
    m_wSpeed = Le16(data + 21);
    m_cManufacturer = data[23];
    m_cSerialNumber = data[24];
    m_cAssetTag = data[25];
    m_cPartNumber = data[26];
    const StringSet strings(data, size);
    m_strManufacturer = strings.Get(m_cManufacturer);
    m_strSerialNumber = strings.Get(m_cSerialNumber);
    m_strAssetTag = strings.Get(m_cAssetTag);
    m_strPartNumber = strings.Get(m_cPartNumber);
}

namespace {

// A record shorter than its class's kMinimumSize is still returned, but without Fill having run;
// NULL means only that memory ran out. kMinimumSize must cover the highest offset that the class's
// Fill reads.
template <class Record>
std::unique_ptr<SmbiosRecord> MakeRecord(const SmbiosEntry* entry) {
    std::unique_ptr<Record> record(new (std::nothrow) Record());
    if (record && entry->size >= Record::kMinimumSize) record->Fill(entry->data.get(), entry->size);
    return std::unique_ptr<SmbiosRecord>(record.release());
}

}  // namespace

// Converts just the given entry and does not follow its chain. Load casts the result according to
// the type it asked for, so a change to this mapping of types to classes must be matched there.
std::unique_ptr<SmbiosRecord> CreateSmbiosRecord(const SmbiosEntry* entry) {
    if (entry == NULL || entry->size == 0 || !entry->data) return NULL;
    switch (entry->type) {
        case 1: return MakeRecord<SmbiosSystemRecord>(entry);
        case 3: return MakeRecord<SmbiosChassisRecord>(entry);
        case 6: return MakeRecord<SmbiosMemoryModuleRecord>(entry);
        case 17: return MakeRecord<SmbiosMemoryDeviceRecord>(entry);
        default: return NULL;
    }
}

// Finds the number-th zero-terminated string, counting from 1; number 0 means no string. For the
// bytes 'A', 'B', 0, 'C', 0, 0 number 2 ends at i = 4 with start = 3 and gives "C". Number 4 finds
// no terminator and gives an empty string, as does a final string with no zero inside size.
std::string GetSmbiosString(const unsigned char* strings, uint32_t size, uint8_t number) {
    if (strings == NULL || number == 0) return std::string();
    uint32_t start = 0;
    unsigned seen = 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (strings[i] != 0) continue;
        if (++seen == number) {
            return std::string(reinterpret_cast<const char*>(strings + start), i - start);
        }
        start = i + 1;
    }
    return std::string();
}

const char* GetChassisKind(uint8_t chassisType) {
    return chassisType == 0x0A || chassisType == 0x0E ? "NoteBook" : "Desktop";
}

// Fails only when no table could be read. A missing record, or no memory for one, still returns
// true and leaves the corresponding members as they were.
bool CSmbiosInfo::Load() {
    CSmbiosReader reader;
    reader.AddType(1);
    reader.AddType(3);
    if (!reader.Read()) return false;

    const SmbiosEntry* system = reader.FindType(1);
    if (system != NULL && system->size != 0) {
        std::unique_ptr<SmbiosRecord> made = CreateSmbiosRecord(system);
        if (made) {
            // The cast holds because the entry was looked up as type 1, for which
            // CreateSmbiosRecord makes a SmbiosSystemRecord; type 3 below works the same way.
            const SmbiosSystemRecord& record = static_cast<const SmbiosSystemRecord&>(*made);
            m_systemManufacturer = record.m_strManufacturer;
            m_systemProductName = record.m_strProductName;
            m_systemSerialNumber = record.m_strSerialNumber;
            m_systemSkuNumber = record.m_strSkuNumber;
            m_systemVersion = record.m_strVersion;
        }
    }
    const SmbiosEntry* chassis = reader.FindType(3);
    if (chassis != NULL && chassis->size != 0) {
        std::unique_ptr<SmbiosRecord> made = CreateSmbiosRecord(chassis);
        if (made) {
            const SmbiosChassisRecord& record = static_cast<const SmbiosChassisRecord&>(*made);
            m_chassisKind = GetChassisKind(record.m_cChassisType);
            m_chassisManufacturer = record.m_strManufacturer;
            m_chassisSerialNumber = record.m_strSerialNumber;
            m_chassisVersion = record.m_strVersion;
            m_chassisAssetTag = record.m_strAssetTag;
        }
    }
    reader.Clear();
    return true;
}

uint16_t ClassifyOsVersion(DWORD major, DWORD minor, BYTE productType, bool wow64) {
    const auto pick = [wow64](uint16_t bits32, uint16_t bits64) { return wow64 ? bits64 : bits32; };
    switch (major) {
        case 4:
            return minor == 0 || minor == 10 || minor == 90 ? OS_CODE_WIN9X_NT4 : OS_CODE_UNKNOWN;
        case 5:
            if (minor == 0) return OS_CODE_WIN2000;
            if (minor == 1) return pick(OS_CODE_XP, OS_CODE_XP_64);
            if (minor == 2) return pick(OS_CODE_SERVER2003, OS_CODE_SERVER2003_64);
            return OS_CODE_UNKNOWN;
        case 6:
            if (minor == 0) {
                return productType == VER_NT_SERVER
                           ? pick(OS_CODE_SERVER2008, OS_CODE_SERVER2008_64)
                           : pick(OS_CODE_VISTA, OS_CODE_VISTA_64);
            }
            if (minor == 1) return pick(OS_CODE_WIN7, OS_CODE_WIN7_64);
            // Takes every 6.x from 6.2 up. Windows may report 6.2 to a program whose manifest does
            // not declare newer systems, and that gives the same code as a true 10.0.
            return pick(OS_CODE_WIN8_LATER, OS_CODE_WIN8_LATER_64);
        default:
            return major > 6 ? pick(OS_CODE_WIN8_LATER, OS_CODE_WIN8_LATER_64) : OS_CODE_UNKNOWN;
    }
}

uint16_t GetOsVersionCode() {
    if (g_osVersionCode != 0) return g_osVersionCode;
    bool wow64 = false;
    IsWow64ProcessFn isWow64Process = g_smbiosSources.findIsWow64Process();
    BOOL answer = FALSE;
    // wow64 stays false if the function is missing or fails. IsWow64Process answers TRUE for a
    // 32-bit process on 64-bit Windows.
    if (isWow64Process != NULL && isWow64Process(GetCurrentProcess(), &answer) && answer) {
        wow64 = true;
    }
    OSVERSIONINFOEXW info;
    memset(&info, 0, sizeof(info));
    // The size tells GetVersionExW that this is the extended structure; wProductType is filled
    // only in that form. The cast below is valid because the extended structure begins with the
    // basic one.
    info.dwOSVersionInfoSize = sizeof(info);
    if (!g_smbiosSources.getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&info))) return 0;
    const uint16_t code =
        ClassifyOsVersion(info.dwMajorVersion, info.dwMinorVersion, info.wProductType, wow64);
    // Only a non-zero code is cached, so after a failure the next call asks the system again.
    if (code != 0) g_osVersionCode = code;
    return code;
}

// Copies the BIOS segment out of the physical memory section and sets m_length to the bytes
// copied. On failure it returns false with m_length untouched, and Read turns to WMI.
bool ReadPhysicalMemoryTable(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer) {
    LibraryRef ntdll("ntdll.dll");
    const ZwOpenSectionFn openSection = ntdll.Find<ZwOpenSectionFn>("ZwOpenSection");
    const ZwMapViewOfSectionFn mapView = ntdll.Find<ZwMapViewOfSectionFn>("ZwMapViewOfSection");
    const ZwUnmapViewOfSectionFn unmapView =
        ntdll.Find<ZwUnmapViewOfSectionFn>("ZwUnmapViewOfSection");
    const ZwCloseFn close = ntdll.Find<ZwCloseFn>("ZwClose");
    if (openSection == NULL || mapView == NULL || unmapView == NULL || close == NULL) return false;

    wchar_t name[] = L"\\device\\physicalmemory";
    UNICODE_STRING objectName;
    objectName.Buffer = name;
    // Length counts bytes without the terminator, MaximumLength with it: the 22 characters give 44
    // and 46.
    objectName.Length = static_cast<USHORT>((sizeof(name) / sizeof(name[0]) - 1) * sizeof(wchar_t));
    objectName.MaximumLength = static_cast<USHORT>(sizeof(name));
    OBJECT_ATTRIBUTES attributes;
    memset(&attributes, 0, sizeof(attributes));
    attributes.Length = sizeof(attributes);
    attributes.ObjectName = &objectName;
    // Needed because the name above is written in lower case, while the system's object is
    // \Device\PhysicalMemory.
    attributes.Attributes = OBJ_CASE_INSENSITIVE;

    HANDLE section = NULL;
    if (openSection(&section, SECTION_MAP_READ, &attributes) < 0) return false;

    // The legacy BIOS segment, where the table lived on those systems.
    PVOID base = NULL;
    LARGE_INTEGER sectionOffset;
    sectionOffset.QuadPart = 0xF0000;
    // Both requested and returned: the system rounds the view up to whole pages, so 0xFFFF comes
    // back as 0x10000 and the copy below takes 65536 bytes.
    SIZE_T viewSize = 0xFFFF;
    if (mapView(section, GetCurrentProcess(), &base, 0, 0xFFFF, &sectionOffset, &viewSize,
                kViewShare, 0, PAGE_READONLY) < 0) {
        close(section);
        return false;
    }
    bool ok = false;
    // m_length has 32 bits, so a larger view is refused rather than truncated. A failure here
    // still runs the unmapping and closing below.
    if (viewSize <= 0xFFFFFFFFu) {
        buffer->reset(new (std::nothrow) unsigned char[viewSize]);
        if (*buffer) {
            memcpy(buffer->get(), base, viewSize);
            reader->m_length = static_cast<uint32_t>(viewSize);
            ok = true;
        }
    }
    unmapView(GetCurrentProcess(), base);
    close(section);
    return ok;
}

bool ReadWmiSmbiosTable(CSmbiosReader* reader, std::unique_ptr<unsigned char[]>* buffer) {
    // Declared first so that every interface below is released before COM
    // is uninitialised.
    ComApartment apartment;
    if (!apartment.Ready()) return false;

    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.Out())))) {
        return false;
    }
    ComRef<IWbemServices> services;
    const Bstr ns(L"ROOT\\WMI");
    if (ns.Get() == NULL ||
        FAILED(locator->ConnectServer(ns.Get(), NULL, NULL, NULL, 0, NULL, NULL, services.Out()))) {
        return false;
    }
    // Sets the security of calls through this proxy; the impersonation level lets the WMI provider
    // act with the caller's identity.
    if (FAILED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, NULL,
                                 EOAC_NONE))) {
        return false;
    }
    ComRef<IEnumWbemClassObject> enumerator;
    const Bstr className(L"MSSMBios_RawSMBiosTables");
    if (className.Get() == NULL ||
        FAILED(services->CreateInstanceEnum(className.Get(), 0, NULL, enumerator.Out()))) {
        return false;
    }
    ComRef<IWbemClassObject> object;
    ULONG returned = 0;
    // An enumeration without instances is a success code with returned at 0, so FAILED alone would
    // not catch it. Only the first instance is used.
    if (FAILED(enumerator->Next(WBEM_INFINITE, 1, object.Out(), &returned)) || returned == 0 ||
        object.Get() == NULL) {
        return false;
    }

    Variant major;
    Variant minor;
    if (FAILED(object->Get(L"SmbiosMajorVersion", 0, major.Get(), NULL, NULL)) ||
        FAILED(object->Get(L"SmbiosMinorVersion", 0, minor.Get(), NULL, NULL))) {
        return false;
    }
    reader->m_majorVersion = LowByte(major.Get());
    reader->m_minorVersion = LowByte(minor.Get());

    Variant data;
    // The exact type test turns away a null property and arrays of other elements, so the memcpy
    // below can count one byte per element.
    if (FAILED(object->Get(L"SMBiosData", 0, data.Get(), NULL, NULL)) ||
        data.Get()->vt != (VT_ARRAY | VT_UI1) || data.Get()->parray == NULL) {
        return false;
    }
    SAFEARRAY* array = data.Get()->parray;
    LONG lower = 0;
    LONG upper = -1;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return false;
    }
    // The difference is taken in 64 bits because upper - lower could overflow a LONG. Bounds 0 and
    // 2047 give 2048; an empty array, with upper below lower, gives 0.
    const uint32_t count =
        upper >= lower ? static_cast<uint32_t>(static_cast<int64_t>(upper) - lower + 1) : 0;
    // An empty table still gets a one-byte buffer and counts as success; ParseTable then returns
    // at once because m_length is 0.
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[count == 0 ? 1 : count]);
    if (!copy) return false;
    void* elements = NULL;
    if (count != 0) {
        if (FAILED(SafeArrayAccessData(array, &elements))) return false;
        memcpy(copy.get(), elements, count);
        // Must come before the variant is cleared at the end of the function, as a locked array
        // cannot be destroyed.
        SafeArrayUnaccessData(array);
    }
    *buffer = std::move(copy);
    reader->m_length = count;
    return true;
}
