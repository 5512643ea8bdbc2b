#pragma once

// The machine id that every statistics message carries: the MD5 digest of
// the hardware address of a network adapter, the processor's identification
// leaves and ten SMBIOS strings. Nothing is stored between runs, so an
// unchanged machine gives the same id on every start. The client computes it
// once per start, on the calling thread, before any of its threads runs;
// nothing here is guarded by a lock and nothing writes to the process log.

#include <cstddef>

// Room of the digest input; the SMBIOS text is cut at its end.
const size_t kMachineIdInputSize = 1024;

// Writes the 16 digest bytes; gives 16.
int ComputeMachineId(unsigned char out[16]);

// Fills the zeroed digest input in its order and limits; gives the number of
// bytes the digest covers. ComputeMachineId digests exactly these bytes.
size_t BuildMachineIdInput(unsigned char buffer[kMachineIdInputSize]);

// The number of network adapters (PCI devices and those of the virtual
// adapter enumerator) whose permanent address was read, 0 when none, -1
// when the device list could not be opened. The lowest address read is left
// in g_physicalAdapterMac, all zero when none.
int GetPhysicalAdapterMac();

// Nonzero when the permanent address of the adapter with this device
// instance id was read into g_lastAdapterMac.
int QueryAdapterMac(const wchar_t* deviceInstanceId);

// Copies the hardware address of the first adapter that GetAdaptersInfo
// lists with one; gives its length, 0 when none. The destination holds at
// least 8 bytes (the largest address an adapter record holds).
unsigned GetFirstAdapterAddress(unsigned char* destination);

// Written only while the id is computed.
extern unsigned char g_physicalAdapterMac[6];  // the chosen permanent address
extern unsigned char g_lastAdapterMac[6];      // what the last adapter query read
