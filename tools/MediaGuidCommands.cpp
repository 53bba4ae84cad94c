// orvix-tool guid: allocates media identities against the registry store of
// $QUILLON_CONFIG_DIR, and shows the names made from identities and read from names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/VException.h"
#include "media/store/MediaGuid.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

std::string N(const char16_t* text) { return plat::Utf16ToUtf8(plat::WideView(text)); }

bool ReadUnsigned(const std::string& text, unsigned long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoul(text.c_str(), &end, 10);
  return end != nullptr && *end == 0;
}

// alloc [--kind K] [--count N] [--repeat R]: one identity (R identities, one a line),
// as this workstation's start-up would make it (machine number chosen, counter loaded
// from the machine hive).
int RunAlloc(const ToolArgs& a) {
  unsigned long kind = 0;
  unsigned long count = 1;
  unsigned long repeat = 1;
  if ((a.Has("kind") && (!ReadUnsigned(a.Get("kind"), &kind) || kind > 15)) ||
      (a.Has("count") && (!ReadUnsigned(a.Get("count"), &count) || count == 0 || count > 65535)) ||
      (a.Has("repeat") && (!ReadUnsigned(a.Get("repeat"), &repeat) || repeat == 0 || repeat > 1000000))) {
    return ToolUsage("guid");
  }
  try {
    SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
    LoadMediaGuidCounter();
  } catch (const NonFatalException& e) {
    std::fprintf(stderr, "guid: %s\n", N(e.GetMessage()).c_str());
    return 1;
  }
  for (unsigned long i = 0; i < repeat; ++i) {
    const MediaGuid g = AllocMediaGuid(static_cast<uint32_t>(kind), static_cast<uint32_t>(count));
    std::printf("%s %s %llu\n", N(g.ToString()).c_str(), N(g.ToNameText()).c_str(),
                static_cast<unsigned long long>(GetMediaGuidCounter()));
  }
  return 0;
}

// name HEX...: the name text and the default-format names of each identity.
int RunName(const ToolArgs& a) {
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  const std::u16string source = plat::Utf8ToUtf16(a.Get("source"));
  for (const std::string& hex : a.positional) {
    const MediaGuid g = MediaGuid::FromString(plat::Utf8ToUtf16(hex).c_str());
    std::printf("%s %s %s %s\n", N(g.ToString()).c_str(), N(g.ToNameText()).c_str(),
                N(g.MakeWavFileName(source.c_str(), 0)).c_str(), N(g.MakeVmuFileName()).c_str());
  }
  return 0;
}

// parse NAME...: whether each name is a media name, and the identity it carries.
int RunParse(const ToolArgs& a) {
  for (const std::string& name : a.positional) {
    const std::u16string wide = plat::Utf8ToUtf16(name);
    std::printf("%d %s\n", MediaGuid::IsMediaGuidFileName(wide.c_str()) ? 1 : 0,
                N(MediaGuid::FromFileName(wide.c_str()).ToString()).c_str());
  }
  return 0;
}

int RunGuid(const std::vector<std::string>& argv) {
  if (argv.empty()) return ToolUsage("guid");
  const std::vector<std::string> rest(argv.begin() + 1, argv.end());
  const ToolArgs a = ToolArgs::Parse(rest);
  if (argv[0] == "alloc") return RunAlloc(a);
  if (argv[0] == "name") return RunName(a);
  if (argv[0] == "parse") return RunParse(a);
  return ToolUsage("guid");
}

ToolCommand guidCommand("guid", "alloc [--kind K] [--count N] [--repeat R] | name [--source S] HEX... | parse NAME...",
                        "alloc: a new media identity from the counter of the machine hive (prints its text, "
                        "its name text and the counter after it); name: the name text, WAV and VMU names of "
                        "identities; parse: 1 or 0 for a media file name and the identity it carries",
                        RunGuid);

}  // namespace
