// What the program learns about the machine it runs on: the processor (vendor,
// instruction-set extensions, processor counts, clock and name), which the fast
// memory routines consult; the version level of the system services; the physical
// memory; and the installed memory modules as the SMBIOS tables describe them.
//
// The CPU details record and the SMBIOS buffer are process-wide and unlocked:
// InitCPUDetails runs on the main thread at start-up before any worker uses the fast
// memory routines, and the SMBIOS functions are meant for one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CpuVendor : int32_t { Unknown = 0, Intel = 1, AMD = 2 };

struct CPUDetailsRecord {
  bool initialised = false;
  int32_t processors = 0;             // processors the process may run on (at most 32)
  int32_t highestFunction = 0;        // highest standard CPUID function
  int32_t logicalPerPackage = 0;      // EBX bits 16-23 of function 1
  int32_t coresPerPackage = 0;        // EAX bits 26-31 of function 4, plus 1 (1 without hyper-threading)
  bool hyperThreading = false;        // logical processors per package exceed the cores
  int32_t apicId = 0;                 // EBX bits 24-31 of function 1
  int32_t mmx = 0, sse = 0, sse2 = 0, sse3 = 0;
  int32_t clockMHz = 0;
  char16_t processorName[260] = {};
  char16_t processorIdentifier[260] = {};
  CpuVendor vendor = CpuVendor::Unknown;
};

/// Fills `record` from the processor; see the log lines it writes.
bool CPUDetails(CPUDetailsRecord* record);
/// Fills the process-wide record unless it is already filled.
bool InitCPUDetails();
/// The process-wide record (zero until InitCPUDetails).
const CPUDetailsRecord& GetCPUDetails();

/// True when the system services are of version `major`.`minor` or later. This
/// platform layer offers the services of version 6.1.
bool CheckForVersionOfWindows(int32_t major, int32_t minor);
uint64_t GetTotalPhysicalMemory();
uint64_t GetAvailablePhysicalMemory();
/// The processor's clock in MHz, measured against the time-stamp counter over 250 ms.
int32_t MeasureCPUClock();
uint64_t ReadTimeStampCounter();

// SMBIOS ---------------------------------------------------------------------------
constexpr std::size_t kSMBiosBufferSize = 64000;
constexpr int32_t kMaxMemoryDevices = 1024;

struct MemoryDeviceList {
  int32_t count = 0;
  int32_t sizesMiB[kMaxMemoryDevices] = {};
};

/// Loads the raw SMBIOS table of the machine (from the firmware table file); false
/// when the system does not offer it or it does not fit the buffer.
bool LoadRawSMBios();
/// Walks the table for the next structure of `type` and copies it to `destination`
/// when its size is below `*size`; `*size` becomes its size (0 when none).
bool FindNextSMBiosStructure(uint8_t type, uint8_t* destination, uint32_t* size, bool restart);
/// String number `n` (from 1) of a structure, as wide text (1,000 characters at most);
/// empty for 0 or a number beyond the strings present.
void GetSMBiosString(const uint8_t* structure, uint32_t n, char16_t* text /* 1000 */);
/// The memory modules (type 17) of the table; true when at least one was found.
bool EnumerateMemoryDevices(MemoryDeviceList* list);
/// Total MiB of the installed memory modules; 0 when the table cannot be read.
int32_t GetInstalledMemory(bool verbose);
/// The name of a memory form factor and of a memory type ("unknown" for others).
const char* MemoryFormFactorName(uint8_t value);
const char* MemoryTypeName(uint8_t value);

namespace sysinfodetail {
/// Replaces the loaded table (tests only). Null empties it.
void SetRawSMBiosForTest(const uint8_t* bytes, std::size_t length);
/// Forgets the process-wide CPU details (tests only).
void ResetCPUDetailsForTest();
/// Whether the table file is readable on this machine (for the loader).
const char* SMBiosTablePath();
}  // namespace sysinfodetail
