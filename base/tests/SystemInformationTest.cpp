/*
 * Checks what is reported about processor, memory and SMBIOS tables against two kinds of
 * reference. The live tests read /proc and sysconf on their own and compare, so the values they
 * expect depend on the machine. The SMBIOS tests build raw structures byte by byte, join them into
 * one table and install it through SetRawSMBiosForTest before calling the readers. The fixture
 * takes that table away after each test.
 */
#include "base/SystemInformation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/tests/ContainerTestSupport.h"
#include "platform/WinText.h"

using testing_support::LogCapture;

namespace {

// Gives the text after the colon on the first line whose whole key matches, so "model" does not
// pick up "model name". The leading blank stays in the value, and a missing key gives an empty
// string.
std::string CpuInfo(const std::string& key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string k = line.substr(0, colon);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
    if (k == key) return line.substr(colon + 1);
  }
  return {};
}

// Blanks are put around both the list and the flag so that only whole words match: "sse" is not
// found inside "sse2".
bool HasFlag(const std::string& flag) {
  const std::string flags = " " + CpuInfo("flags") + " ";
  return flags.find(" " + flag + " ") != std::string::npos;
}

TEST(CPUDetails, AgreesWithTheSystemsOwnDescription) {
  LogCapture log;
  CPUDetailsRecord record;
  ASSERT_TRUE(CPUDetails(&record));
  EXPECT_TRUE(record.initialised);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_GE(record.processors, 1);
  // The record stops at 32 processors, so a machine with 64 online may report no more than 32.
  EXPECT_LE(record.processors, online < 32 ? online : 32);
  EXPECT_TRUE(log.Contains("Total Number of CPU's = " + std::to_string(record.processors)));
  const std::string vendor = CpuInfo("vendor_id");
  if (vendor.find("GenuineIntel") != std::string::npos) {
    EXPECT_EQ(record.vendor, CpuVendor::Intel);
    EXPECT_TRUE(log.Contains("CPU is Intel"));
  } else if (vendor.find("AuthenticAMD") != std::string::npos) {
    EXPECT_EQ(record.vendor, CpuVendor::AMD);
    EXPECT_TRUE(log.Contains("CPU is AMD"));
  } else {
    EXPECT_EQ(record.sse2, 0);
    EXPECT_TRUE(log.Contains("Unknown CPU type"));
  }
  if (record.vendor != CpuVendor::Unknown) {
    EXPECT_EQ(record.mmx != 0, HasFlag("mmx"));
    EXPECT_EQ(record.sse != 0, HasFlag("sse"));
    EXPECT_EQ(record.sse2 != 0, HasFlag("sse2"));
    // Linux lists SSE3 under the name "pni".
    EXPECT_EQ(record.sse3 != 0, HasFlag("pni"));
  }
  std::string name = CpuInfo("model name");
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  EXPECT_EQ(plat::Utf16ToUtf8(record.processorName), name);
  // The description is read once for all its lines: each still comes from its own.
  auto trimmed = [](std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
  };
  const std::string family = trimmed(CpuInfo("cpu family"));
  if (!family.empty()) {
    // Family 6, model 158, stepping 10 on an Intel processor must read "Intel64 Family 6 Model 158
    // Stepping 10".
    const char* arch = record.vendor == CpuVendor::Intel ? "Intel64" : (record.vendor == CpuVendor::AMD ? "AMD64" : "x86");
    EXPECT_EQ(plat::Utf16ToUtf8(record.processorIdentifier), std::string(arch) + " Family " + family + " Model " +
                                                                    trimmed(CpuInfo("model")) + " Stepping " +
                                                                    trimmed(CpuInfo("stepping")));
  }
}

TEST(SystemMemory, TotalIsMemTotalAndAvailableIsBelowIt) {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  uint64_t kb = 0;
  in >> key >> kb >> unit;
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(GetTotalPhysicalMemory(), kb * 1024);
  EXPECT_GT(GetAvailablePhysicalMemory(), 0u);
  EXPECT_LE(GetAvailablePhysicalMemory(), GetTotalPhysicalMemory());
  // The check means "at least this version", and the version answered for is 6.1: 5.0 and 6.1
  // pass, 6.2 and 7.0 do not.
  EXPECT_TRUE(CheckForVersionOfWindows(5, 0));
  EXPECT_TRUE(CheckForVersionOfWindows(6, 1));
  EXPECT_FALSE(CheckForVersionOfWindows(6, 2));
  EXPECT_FALSE(CheckForVersionOfWindows(7, 0));
}

/// A structure: type, formatted length, handle, body bytes, then its strings.
std::vector<uint8_t> Structure(uint8_t type, std::vector<uint8_t> body, std::vector<std::string> strings) {
  // The length byte covers the 4-byte header and the body but not the strings, so a body may have
  // at most 251 bytes. Each string ends in a zero and one more zero closes the set; without
  // strings there are two zeros.
  std::vector<uint8_t> s(4 + body.size());
  s[0] = type;
  s[1] = static_cast<uint8_t>(4 + body.size());
  s[2] = 0x10;
  std::copy(body.begin(), body.end(), s.begin() + 4);
  for (const std::string& text : strings) {
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
  }
  if (strings.empty()) s.push_back(0);
  s.push_back(0);
  return s;
}

/// A memory device (type 17) body of 0x11 bytes with the given size word.
std::vector<uint8_t> MemoryDevice(uint16_t sizeWord) {
  // Offsets are written as counted from the start of the structure, so the 4 header bytes are
  // taken off. The size word goes low byte first: 4096 becomes 0x00, 0x10.
  std::vector<uint8_t> body(0x15 - 4, 0);
  body[0x0C - 4] = static_cast<uint8_t>(sizeWord & 0xFF);
  body[0x0D - 4] = static_cast<uint8_t>(sizeWord >> 8);
  body[0x0E - 4] = 9;    // dimm
  body[0x10 - 4] = 1;    // device locator: string 1
  body[0x12 - 4] = 0x18; // ddr3
  return body;
}

class SMBiosTest : public ::testing::Test {
 protected:
  void Load(const std::vector<std::vector<uint8_t>>& structures) {
    table.clear();
    for (const auto& s : structures) table.insert(table.end(), s.begin(), s.end());
    sysinfodetail::SetRawSMBiosForTest(table.data(), table.size());
  }
  // Withdraws the table so that the next test does not read this one's structures.
  void TearDown() override { sysinfodetail::SetRawSMBiosForTest(nullptr, 0); }
  std::vector<uint8_t> table;
};

TEST_F(SMBiosTest, MemoryDevicesInKilobyteUnitsAreNotCounted) {
  // Bit 15 of the size word marks a size in kilobytes, so DIMM 1 is skipped and the two others
  // keep their table order. The structures of other types between them must be stepped over.
  Load({Structure(0, {1, 2, 3}, {"BIOS vendor"}), Structure(17, MemoryDevice(4096), {"DIMM 0"}),
        Structure(17, MemoryDevice(0x8000 | 512), {"DIMM 1"}), Structure(4, {}, {}),
        Structure(17, MemoryDevice(8192), {"DIMM 2"}), Structure(127, {}, {})});
  MemoryDeviceList list;
  EXPECT_TRUE(EnumerateMemoryDevices(&list));
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.sizesMiB[0], 4096);
  EXPECT_EQ(list.sizesMiB[1], 8192);
}

TEST_F(SMBiosTest, StructuresAreWalkedByTypeAndTheirStringsNumberedFromOne) {
  Load({Structure(1, {0, 0}, {"first", "second"}), Structure(17, MemoryDevice(1024), {"A"}),
        Structure(17, MemoryDevice(2048), {"B"})});
  uint8_t out[kSMBiosBufferSize];
  // Goes in as the room in `out` and comes back as the size of the structure found: header 4, body
  // 2, "first" 6, "second" 7 and the closing zero make 20.
  uint32_t size = sizeof(out);
  ASSERT_TRUE(FindNextSMBiosStructure(1, out, &size, true));
  EXPECT_EQ(size, 4u + 2 + 6 + 7 + 1);
  char16_t text[1000];
  GetSMBiosString(out, 2, text);
  EXPECT_EQ(std::u16string(text), u"second");
  GetSMBiosString(out, 0, text);
  EXPECT_EQ(std::u16string(text), u"");
  GetSMBiosString(out, 3, text);
  EXPECT_EQ(std::u16string(text), u"");
  // The next memory device needs 24 bytes: 21 formatted, 2 for "A" with its zero, and the closing
  // zero.
  size = 5;  // too small for the next one
  EXPECT_FALSE(FindNextSMBiosStructure(17, out, &size, false));
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(MemoryFormFactorName(9), "dimm");
  EXPECT_STREQ(MemoryFormFactorName(2), "unknown");
  EXPECT_STREQ(MemoryTypeName(20), "ddr2 fb-dimm");
  EXPECT_STREQ(MemoryTypeName(99), "unknown");
}

TEST_F(SMBiosTest, MoreThanTheListHoldsKeepsTheFirstOnes) {
  std::vector<std::vector<uint8_t>> many;
  // Entry i has size i + 1, so the last one kept must equal kMaxMemoryDevices if the first ones
  // stay. Sizes up to 1100 leave bit 15 clear, so each counts.
  for (int i = 0; i < 1100; ++i) many.push_back(Structure(17, MemoryDevice(static_cast<uint16_t>(i + 1)), {}));
  Load(many);
  // At 23 bytes each the table takes 25300 bytes. It has to fit the buffer, so that the limit
  // reached is the list's.
  ASSERT_LT(table.size(), kSMBiosBufferSize);
  MemoryDeviceList list;
  EXPECT_TRUE(EnumerateMemoryDevices(&list));
  EXPECT_EQ(list.count, kMaxMemoryDevices);
  EXPECT_EQ(list.sizesMiB[kMaxMemoryDevices - 1], kMaxMemoryDevices);
}

}  // namespace
