/*
 * Answers questions about the machine from CPUID, the Linux /proc files, sysinfo and the
 * firmware's SMBIOS table. InitCPUDetails has CPUDetails fill one process-wide record, which
 * GetCPUDetails then hands out. The SMBIOS half shares one buffer and one cursor: a load fills the
 * buffer and rewinds, FindNextSMBiosStructure steps through it, EnumerateMemoryDevices collects
 * module sizes and GetInstalledMemory adds them up. A load must therefore come before a walk, and
 * two walks cannot be interleaved.
 */
#include "base/SystemInformation.h"

#include <sched.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define ORVIX_HAVE_CPUID 1
#endif

#include "base/Log.h"
#include "platform/WinText.h"

namespace {

CPUDetailsRecord g_cpu;

// The bytes after the loaded table must be zero, because the walk goes by content and would
// otherwise run on into an older table. The cursor is the offset at which the next search resumes.
struct SMBiosTable {
  uint8_t data[kSMBiosBufferSize] = {};
  std::size_t length = 0;
  uint8_t major = 0;
  uint8_t minor = 0;
  std::size_t cursor = 0;
};

SMBiosTable& Table() {
  // Allocated at first use and never freed, so the table stays usable while other static objects
  // are being destroyed.
  static SMBiosTable* table = new SMBiosTable;
  return *table;
}

// Fills r with EAX, EBX, ECX and EDX, in that order. The sub-function matters for function 4,
// which describes one cache per call. On other processors the zeros give an empty vendor text, so
// CPUDetails skips its CPUID block.
void Cpuid(uint32_t function, uint32_t sub, uint32_t r[4]) {
#ifdef ORVIX_HAVE_CPUID
  __cpuid_count(function, sub, r[0], r[1], r[2], r[3]);
#else
  (void)function;
  (void)sub;
  r[0] = r[1] = r[2] = r[3] = 0;
#endif
}

/// The "name : value" lines of /proc/cpuinfo, up to the end of the first processor's
/// block when `firstOnly` (the system makes the text anew at every read: the questions
/// of one start-up read it once).
std::vector<std::pair<std::string, std::string>> CpuInfoLines(bool firstOnly) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    // A blank line closes a processor's block; blank lines before the first entry do not count.
    if (line.empty() && firstOnly && !lines.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Names are padded with tabs up to the colon, so "cpu MHz\t\t: 2894.561" must become "cpu MHz"
    // and "2894.561" for the exact comparison in CpuInfoValue to match.
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    lines.emplace_back(std::move(key), std::move(value));
  }
  return lines;
}

/// The value of a "name : value" line of /proc/cpuinfo (first processor): from
/// `lines`, else from the whole text.
std::string CpuInfoValue(const std::vector<std::pair<std::string, std::string>>& lines, const char* name) {
  for (const auto& [key, value] : lines) {
    if (key == name) return value;
  }
  // Some systems put a field after the processor blocks, where the short read does not reach. A
  // name missing from `lines` costs a fresh read of the whole text.
  for (const auto& [key, value] : CpuInfoLines(false)) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace

// The record is cleared first and marked initialised last, so a failed affinity query leaves it
// unfilled and InitCPUDetails tries again at its next call.
bool CPUDetails(CPUDetailsRecord* record) {
  if (record == nullptr) return false;
  *record = CPUDetailsRecord();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    LogMessage("CPUDetails - Failed in GetProcessAffinityMask");
    return false;
  }
  int count = 0;
  for (int i = 0; i < 32; ++i) count += CPU_ISSET(i, &set) ? 1 : 0;
  record->processors = count;
  LogMessage("\n--------------------");
  LogMessage("Total Number of CPU's = %d", count);

  uint32_t r[4];
  Cpuid(0, 0, r);
  char vendor[13] = {};
  // The vendor text is spread over EBX, EDX and ECX in that order: "Genu", "ineI", "ntel". The
  // thirteenth byte stays zero and ends the string for strcmp.
  std::memcpy(vendor, &r[1], 4);
  std::memcpy(vendor + 4, &r[3], 4);
  std::memcpy(vendor + 8, &r[2], 4);
  if (std::strcmp(vendor, "GenuineIntel") == 0) record->vendor = CpuVendor::Intel;
  else if (std::strcmp(vendor, "AuthenticAMD") == 0) record->vendor = CpuVendor::AMD;

  bool htBit = false;
  if (record->vendor != CpuVendor::Unknown) {
    record->highestFunction = static_cast<int32_t>(r[0]);
    if (record->highestFunction >= 1) {
      Cpuid(1, 0, r);
      htBit = (r[3] >> 28) & 1;
      record->mmx = (r[3] >> 23) & 1;
      record->sse = (r[3] >> 25) & 1;
      record->sse2 = (r[3] >> 26) & 1;
      record->sse3 = r[2] & 1;
      record->logicalPerPackage = (r[1] >> 16) & 0xFF;
    }
    record->coresPerPackage = 1;
    if (record->highestFunction >= 4 && htBit) {
      Cpuid(4, 0, r);
      // The field holds the count less one: a value of 7 gives 8 cores. With 16 logical processors
      // per package, the comparison below then reports hyper-threading.
      record->coresPerPackage = static_cast<int32_t>((r[0] >> 26) & 0x3F) + 1;
    }
    record->hyperThreading = record->logicalPerPackage > record->coresPerPackage;
    // Function 1 is asked again because r may by now hold the answer of function 4.
    Cpuid(1, 0, r);
    record->apicId = (r[1] >> 24) & 0xFF;
  }

  if (record->vendor == CpuVendor::Intel) LogMessage("CPU is Intel");
  else if (record->vendor == CpuVendor::AMD) LogMessage("CPU is AMD");
  else LogMessage("Unknown CPU type");
  if (htBit) LogMessage("CPU supports multi-Threading");
  if (record->mmx) LogMessage("CPU supports MMX");
  if (record->sse) LogMessage("CPU supports SSE");
  if (record->sse2) LogMessage("CPU supports SSE2");
  if (record->sse3) LogMessage("CPU supports SSE3");

  // The processor's description, as the system keeps it.
  const std::vector<std::pair<std::string, std::string>> info = CpuInfoLines(true);
  const std::string mhz = CpuInfoValue(info, "cpu MHz");
  if (!mhz.empty()) {
    // Adding a half rounds to the nearest MHz: 2894.561 becomes 2895.
    record->clockMHz = static_cast<int32_t>(std::strtod(mhz.c_str(), nullptr) + 0.5);
    LogMessage("\nCPU freq = %d Mhz", record->clockMHz);
  }
  const std::string name = CpuInfoValue(info, "model name");
  plat::NarrowToWide(name.c_str(), record->processorName, 260);
  LogMessageW(u"%s", record->processorName);
  const std::string family = CpuInfoValue(info, "cpu family");
  if (!family.empty()) {
    const char* arch = record->vendor == CpuVendor::Intel ? "Intel64" : (record->vendor == CpuVendor::AMD ? "AMD64" : "x86");
    // Gives text such as "Intel64 Family 6 Model 158 Stepping 10".
    const std::string identifier = std::string(arch) + " Family " + family + " Model " + CpuInfoValue(info, "model") +
                                   " Stepping " + CpuInfoValue(info, "stepping");
    plat::NarrowToWide(identifier.c_str(), record->processorIdentifier, 260);
    LogMessageW(u"%s", record->processorIdentifier);
  }
  LogMessage("\n--------------------");
  record->initialised = true;
  return true;
}

bool InitCPUDetails() {
  if (g_cpu.initialised) return true;
  return CPUDetails(&g_cpu);
}

const CPUDetailsRecord& GetCPUDetails() { return g_cpu; }

bool CheckForVersionOfWindows(int32_t major, int32_t minor) {
  constexpr int32_t kMajor = 6, kMinor = 1;
  // The minor number counts only when the major numbers are equal: 5.9 and 6.0 are met, 6.2 is
  // not.
  return kMajor > major || (kMajor == major && kMinor >= minor);
}

uint64_t GetTotalPhysicalMemory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // totalram is counted in blocks of mem_unit bytes. Widening before the multiplication keeps the
  // product from overflowing where unsigned long has 32 bits.
  return uint64_t(info.totalram) * info.mem_unit;
}

uint64_t GetAvailablePhysicalMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  while (in >> key >> value >> unit) {
    // The figure is in units of 1024 bytes, so 8000000 becomes 8,192,000,000 bytes. Without this
    // entry the free memory below stands in, which is usually lower because it leaves out cache
    // that could be reclaimed.
    if (key == "MemAvailable:") return value * 1024;
  }
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  return uint64_t(info.freeram) * info.mem_unit;
}

uint64_t ReadTimeStampCounter() {
#ifdef ORVIX_HAVE_CPUID
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// Blocks the caller for about a quarter of a second. The ticks are divided by the time that really
// passed, since a sleep may overrun: 750,000,000 ticks in 0.25 s give 3000.
int32_t MeasureCPUClock() {
  // The hardware is measured against the system's own clock, not the program's.
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t c0 = ReadTimeStampCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const uint64_t c1 = ReadTimeStampCounter();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (seconds <= 0) return 0;
  return static_cast<int32_t>(double(c1 - c0) / seconds / 1000000.0);
}

namespace sysinfodetail {

void SetRawSMBiosForTest(const uint8_t* bytes, std::size_t length) {
  SMBiosTable& t = Table();
  std::memset(t.data, 0, sizeof(t.data));
  t.length = 0;
  t.cursor = 0;
  // The same limit as in LoadRawSMBios, at most 63,999 bytes; a longer table leaves the buffer
  // empty.
  if (bytes == nullptr || length >= kSMBiosBufferSize) return;
  std::memcpy(t.data, bytes, length);
  t.length = length;
}

void ResetCPUDetailsForTest() { g_cpu = CPUDetailsRecord(); }

const char* SMBiosTablePath() { return "/sys/firmware/dmi/tables/DMI"; }

}  // namespace sysinfodetail

bool LoadRawSMBios() {
  SMBiosTable& t = Table();
  std::memset(t.data, 0, sizeof(t.data));
  t.length = 0;
  t.cursor = 0;
  std::ifstream in(sysinfodetail::SMBiosTablePath(), std::ios::binary);
  // Linux normally lets only root read this file, so an ordinary user's process gets false and an
  // empty table here.
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > kSMBiosBufferSize - 1) return false;
  std::memcpy(t.data, bytes.data(), bytes.size());
  t.length = bytes.size();
  std::ifstream entry("/sys/firmware/dmi/tables/smbios_entry_point", std::ios::binary);
  std::string e((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  // The two entry point formats keep the version at different offsets. An unreadable or unfamiliar
  // entry point leaves the version bytes as they were, and the load still succeeds.
  if (e.size() >= 9 && e.compare(0, 5, "_SM3_") == 0) {
    t.major = static_cast<uint8_t>(e[7]);
    t.minor = static_cast<uint8_t>(e[8]);
  } else if (e.size() >= 8 && e.compare(0, 4, "_SM_") == 0) {
    t.major = static_cast<uint8_t>(e[6]);
    t.minor = static_cast<uint8_t>(e[7]);
  }
  return true;
}

// `size` is both input and output: the caller's room going in, the structure's size coming out. A
// successful call leaves the cursor behind the structure found, so a call without `restart`
// continues from there.
bool FindNextSMBiosStructure(uint8_t type, uint8_t* destination, uint32_t* size, bool restart) {
  SMBiosTable& t = Table();
  if (size == nullptr) return false;
  if (restart) t.cursor = 0;
  constexpr std::size_t kLimit = kSMBiosBufferSize - 2;  // 63,998
  for (;;) {
    if (t.cursor + 4 > kSMBiosBufferSize) {
      *size = 0;
      return false;
    }
    const uint8_t* s = t.data + t.cursor;
    const std::size_t formatted = s[1];
    std::size_t strings = 0;
    bool found = false;
    // The strings follow the formatted part and end with two zero bytes. With 40 formatted bytes
    // and the strings "A" and "B", the pair is found at offset 43, so strings is 5 and the
    // structure 45 bytes. Without strings the two zeros stand alone and the size is 42.
    for (std::size_t i = t.cursor + formatted; i + 1 < kLimit; ++i) {
      if (t.data[i] == 0 && t.data[i + 1] == 0) {
        strings = i + 2 - (t.cursor + formatted);
        found = true;
        break;
      }
    }
    if (!found) strings = 0;
    const std::size_t structure = formatted + strings;
    // A structure of no length would leave the cursor in place and the loop would not end.
    if (structure == 0) {
      *size = 0;
      return false;
    }
    if (s[0] == type) {
      if (structure < *size && destination != nullptr) {
        // The copy takes in the strings as well, so GetSMBiosString can work on it.
        std::memcpy(destination, s, structure);
        *size = static_cast<uint32_t>(structure);
        t.cursor += structure;
        return true;
      }
      *size = 0;
      return false;
    }
    t.cursor += structure;
  }
}

void GetSMBiosString(const uint8_t* structure, uint32_t n, char16_t* text) {
  if (text == nullptr) return;
  text[0] = 0;
  if (structure == nullptr || n == 0 || n > 25) return;
  // structure[1] is the length of the formatted part, so this points at string 1. Each step passes
  // one string and its terminator; an empty string before number n is reached means that n does
  // not exist.
  const char* p = reinterpret_cast<const char*>(structure) + structure[1];
  for (uint32_t k = 1; k <= 25; ++k) {
    if (*p == 0) return;  // the end of the string set
    const std::size_t length = strnlen(p, 999);
    if (k == n) {
      const std::string value(p, length);
      plat::NarrowToWide(value.c_str(), text, 1000);
      return;
    }
    p += length + 1;
  }
}

// The value is the index into the table: 9 gives "dimm". Null entries and values from 16 up give
// "unknown".
const char* MemoryFormFactorName(uint8_t value) {
  static const char* const kNames[] = {nullptr, "other",   nullptr,        "simm",  "sip",   "chip",
                                       "dip",   "zip",     "proprietary card", "dimm", "tsop", "row of chips",
                                       "rimm",  "sodimm",  "srimm",        "fb-dimm"};
  if (value < sizeof(kNames) / sizeof(kNames[0]) && kNames[value] != nullptr) return kNames[value];
  return "unknown";
}

const char* MemoryTypeName(uint8_t value) {
  static const char* const kNames[] = {nullptr, "other", nullptr, "dram",  "edram", "vram",  "sram",
                                       "ram",   "rom",   "flash", "eeprom", "feprom", "eprom", "cdram",
                                       "3dram", "sdram", "sgram", "rdram", "ddr",   "ddr2",  "ddr2 fb-dimm"};
  // The names stop at 20, so a newer type such as 24 (DDR3) gives "unknown".
  if (value < sizeof(kNames) / sizeof(kNames[0]) && kNames[value] != nullptr) return kNames[value];
  return "unknown";
}

// Appends to the list without clearing it, so the caller passes an empty one. The result tells
// whether a module structure was found, even if its size was not recorded.
bool EnumerateMemoryDevices(MemoryDeviceList* list) {
  if (list == nullptr) return false;
  static uint8_t structure[kSMBiosBufferSize];
  bool any = false;
  bool restart = true;
  for (;;) {
    // Set anew each time round, since the search overwrites it; otherwise a module would have to
    // be smaller than the one before.
    uint32_t size = kSMBiosBufferSize;
    if (!FindNextSMBiosStructure(17, structure, &size, restart)) break;
    restart = false;
    any = true;
    if (size < 0x0E) continue;  // too short to hold a size
    const uint16_t sizeWord = uint16_t(structure[0x0C] | (structure[0x0D] << 8));
    // The decoded module (form factor, type, locators) goes to the debug trace,
    // which is empty in this program.
    if ((sizeWord & 0x8000) == 0 && list->count < kMaxMemoryDevices) {
      list->sizesMiB[list->count++] = sizeWord & 0x7FFF;
    }
  }
  return any;
}

int32_t GetInstalledMemory(bool verbose) {
  static MemoryDeviceList list;
  // The list is static and keeps its contents between calls, so without this a second call would
  // add the same modules again.
  list = MemoryDeviceList();
  if (!LoadRawSMBios()) {
    LogMessageW(u"Failed to initialize raw smb bios data");
    return 0;
  }
  EnumerateMemoryDevices(&list);
  int32_t total = 0;
  for (int32_t i = 0; i < list.count; ++i) total += list.sizesMiB[i];
  if (verbose) LogMessageW(u"Total Ram Slots = %d Total ram = %d", list.count, total);
  return total;
}
