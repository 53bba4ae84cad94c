// orvix-tool search, path, sysinfo and comparefiles: the file layer seen from outside.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/FileSearcher.h"
#include "base/SystemInformation.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

/// Applies "--map L=DIR" options (several allowed, separated by commas).
bool ApplyMappings(const std::string& text) {
  // Takes one L=DIR entry per pass, so a folder name cannot hold a comma. "Z=/tmp,M=/media" gives
  // "Z=/tmp" first (letter Z, folder from index 2), then continues at index 7. Empty text and a
  // single trailing comma pass; an empty entry between two commas is refused.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string one = text.substr(start, end - start);
    // Three characters is the shortest entry: letter, '=' and one character of folder. Entries
    // before a refused one stay mapped, but the callers then stop with status 2.
    if (one.size() < 3 || one[1] != '=' || !plat::DriveTable::Get().SetMapping(one[0], one.substr(2))) {
      std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", one.c_str());
      return false;
    }
    start = end + 1;
  }
  return true;
}

int RunSearch(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"--flat", "--files-only"});
  if (a.positional.size() != 2) return ToolUsage("search");
  if (a.Has("map") && !ApplyMappings(a.Get("map"))) return 2;
  std::string folder = a.positional[0];
  if (folder.empty()) return ToolUsage("search");
  const char last = folder.back();
  // The pattern is joined on as the last path component, so the folder must end in a separator of
  // its own style: "Z:\tmp" gets a backslash, "/tmp" a slash.
  if (last != '/' && last != '\\') folder += plat::HasDriveLetter(std::string_view(folder)) ? '\\' : '/';
  FileSearcher searcher;
  searcher.SetRecurse(!a.Has("flat"));
  searcher.SetReturnFolders(!a.Has("files-only"));
  searcher.SetReturnFiles(true);
  searcher.SetFullPaths(true);
  if (a.Has("exclude")) searcher.SetExcludedFolderPrefix(a.Get("exclude").c_str());
  const std::u16string path = plat::Utf8ToUtf16(folder + a.positional[1]);
  std::vector<std::string> found;
  // Each name is converted into its own string before FindNext runs, so the list does not depend
  // on how long the searcher's pointer stays valid.
  for (const char16_t* p = searcher.FindFirst(path.c_str()); p != nullptr; p = searcher.FindNext()) {
    found.push_back(plat::Utf16ToUtf8(p));
  }
  // Sorting compares UTF-8 bytes, which makes the output independent of directory order; "B" comes
  // before "a". Finding nothing prints nothing and still returns 0.
  std::sort(found.begin(), found.end());
  for (const std::string& f : found) std::printf("%s\n", f.c_str());
  return 0;
}

int RunPath(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.size() != 1) return ToolUsage("path");
  if (a.Has("map") && !ApplyMappings(a.Get("map"))) return 2;
  const std::string native = plat::ToNativePath(std::string_view(a.positional[0]));
  // An empty answer is taken as a drive letter without a mapping, hence the drive named in the
  // message and status 1 rather than the usage status.
  if (native.empty()) {
    std::fprintf(stderr, "path: drive %c: is not mapped\n", a.positional[0][0]);
    return 1;
  }
  std::printf("%s\n", native.c_str());
  return 0;
}

int RunSysinfo(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"--smbios"});
  // Must run before the record is read: GetCPUDetails is called for the values this step fills in.
  InitCPUDetails();
  const CPUDetailsRecord& cpu = GetCPUDetails();
  const char* vendor = cpu.vendor == CpuVendor::Intel ? "GenuineIntel"
                                                      : (cpu.vendor == CpuVendor::AMD ? "AuthenticAMD" : "unknown");
  std::printf("vendor: %s\n", vendor);
  std::printf("processors: %d\n", cpu.processors);
  std::printf("logical per package: %d\n", cpu.logicalPerPackage);
  std::printf("cores per package: %d\n", cpu.coresPerPackage);
  std::printf("hyper-threading: %d\n", cpu.hyperThreading ? 1 : 0);
  std::printf("mmx: %d\nsse: %d\nsse2: %d\nsse3: %d\n", cpu.mmx, cpu.sse, cpu.sse2, cpu.sse3);
  std::printf("clock MHz: %d\n", cpu.clockMHz);
  std::printf("name: %s\n", plat::Utf16ToUtf8(cpu.processorName).c_str());
  std::printf("identifier: %s\n", plat::Utf16ToUtf8(cpu.processorIdentifier).c_str());
  const unsigned long long total = GetTotalPhysicalMemory();
  std::printf("memory total kB: %llu\n", total / 1024);
  std::printf("memory available kB: %llu\n", static_cast<unsigned long long>(GetAvailablePhysicalMemory() / 1024));
  if (a.Has("smbios")) std::printf("installed memory MiB: %d\n", GetInstalledMemory(false));
  return 0;
}

int RunCompareFiles(const std::vector<std::string>& argv) {
  // Reads the arguments directly, without ToolArgs, so exactly two are needed and one that starts
  // with dashes still counts as a file name.
  if (argv.size() != 2) return ToolUsage("comparefiles");
  const std::u16string a = plat::Utf8ToUtf16(argv[0]);
  const std::u16string b = plat::Utf8ToUtf16(argv[1]);
  const bool same = DFile::CompareFiles(a.c_str(), b.c_str());
  std::printf("%s\n", same ? "identical" : "different");
  // The status carries the same answer as the text, so a script can test it without reading the
  // output.
  return same ? 0 : 1;
}

// Takes effect through its constructor during static initialisation; nothing else in the file
// refers to the object or calls RunSearch. The three commands below work the same way.
ToolCommand searchCommand("search", "[--map L=DIR,...] [--flat] [--files-only] [--exclude PREFIX] DIR PATTERN",
                          "prints, sorted, every entry under DIR whose name matches PATTERN (any case); "
                          "symbolic links are listed, never followed",
                          RunSearch);
ToolCommand pathCommand("path", "[--map L=DIR,...] PATH",
                        "prints the native path of a program path such as 'Z:\\tmp\\x' through the drive table",
                        RunPath);
ToolCommand sysinfoCommand("sysinfo", "[--smbios]",
                           "prints the processor details, the processor count and the physical memory", RunSysinfo);
ToolCommand compareCommand("comparefiles", "FILE1 FILE2",
                           "prints identical (status 0) or different (status 1)", RunCompareFiles);

}  // namespace
