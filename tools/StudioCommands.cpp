// orvix-tool studio: the studio model's types and values.
//   studio types                                  every module and parameter type, and the cell count
//   studio get MODULE CHANNEL PARAM [--property N] one value, read as a client reads it
//   studio set MODULE CHANNEL PARAM VALUE [--property N]
//                                                 one value, set through its handler as a client sets it
//   studio code MODULE CHANNEL PARAM [--leg N] | studio code CODE
//                                                 the parameter code of an address, or the address of a code
//   studio route [DEST=SOURCE ...]                patches inputs to sources through the patch router, then
//                                                 prints the patch table: "source code -> destination code"
//     DEST and SOURCE are MODULE:CHANNEL:PARAM; a SOURCE may be a code or 0 (unpatch). Named
//     addresses are registered as processor endpoints; a bare code is not, and is refused.
// MODULE and PARAM are ids or id names (MT_TRACK, FADER_LEVEL). Each run starts the store,
// puts back the persistent parameters from the settings and, after a set, saves them.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "mixer/AudioProcessor.h"
#include "mixer/AudioRouter.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTables.h"
#include "mixer/StudioTypes.h"
#include "platform/DebugOutput.h"
#include "platform/RegistryStore.h"
#include "platform/WinText.h"
#include "runtime/RegistryProfile.h"
#include "tools/ToolCommand.h"

namespace {

// Text and int are named; each other kind reads as "64-bit". The word appears in the type listing
// and in the message for a value that does not parse.
const char* KindName(int32_t kind) {
  switch (kind) {
    case studio::kText:
      return "text";
    case studio::kInt:
      return "int";
    default:
      return "64-bit";
  }
}

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(text); }

// Accepts a text only when all of it is a number, and leaves value untouched otherwise. Decimal is
// signed and always base 10, so "010" is ten. Hexadecimal needs a 0x prefix and is read as
// unsigned, so sixteen F digits give -1. A sign before 0x is refused, because the decimal reader
// stops at the x.
bool ParseInt64(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  // The strto functions set errno on overflow but never clear it, so an old error would make a
  // good number look bad.
  errno = 0;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
    if (errno != 0 || *end != 0 || end == text.c_str() + 2) return false;
    value = int64_t(v);
    return true;
  }
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0) return false;
  value = v;
  return true;
}

/// A module id from a number or an id name; -1000000 when neither.
constexpr int32_t kUnknown = -1000000;

// Tries a number first, then an exact, case-sensitive id name. A number is checked only for
// fitting 32 bits, not for being in the table, so callers must still have the model check the
// address. The number -1000000 itself reads as unknown.
int32_t ModuleFromText(const std::string& text) {
  int64_t id = 0;
  if (ParseInt64(text, id)) return id >= INT32_MIN && id <= INT32_MAX ? int32_t(id) : kUnknown;
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    if (Narrow(GetStaticModuleTypeEntry(m).idName) == text) return m;
  }
  return kUnknown;
}

// Works as ModuleFromText does, except that trailing spaces are cut from the table's names before
// comparing. The typed text is not trimmed, so a name typed with a space at its end finds nothing.
int32_t ParameterFromText(const std::string& text) {
  int64_t id = 0;
  if (ParseInt64(text, id)) return id >= INT32_MIN && id <= INT32_MAX ? int32_t(id) : kUnknown;
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    std::string name = Narrow(GetStaticParameterTypeEntry(p).idName);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == text) return p;
  }
  return kUnknown;
}

// Prints from a model of its own, not the shared instance, and attaches no settings profile, so
// the figures are those StartUp gives.
int RunTypes() {
  StudioModel model;
  model.StartUp();
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    const ModuleType* t = model.GetModuleType(m);
    // Module properties 0, 1 and 2 are printed as channels, active and format, in that order.
    std::printf("module\t%d\t%s\t%s\tmask=0x%" PRIX64 "\tchannels=%d\tactive=%d\tformat=%d\n", m,
                Narrow(t->idName).c_str(), Narrow(t->displayName).c_str(), t->moduleMask,
                model.GetModuleProperty(m, 0), model.GetModuleProperty(m, 1), model.GetModuleProperty(m, 2));
  }
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    const ParameterType* t = model.GetParameterType(p);
    std::printf(
        "parameter\t%d\t%s\t%s\tmask=0x%" PRIX64
        "\tkind=%s\tvalue-type=%d\tmin=%d\tmax=%d\tdefault=%d\tflags=0x%X\tlegs=%d\tgroup=%d/%d\n",
        p, Narrow(t->idName).c_str(), Narrow(t->displayName).c_str(), t->moduleMask, KindName(t->kind), t->valueType,
        t->minimum.load(), t->maximum.load(), t->defaultValue, unsigned(t->flags), t->followLegs, t->groupCount,
        t->groupIndex);
  }
  std::printf("static cells\t%" PRId64 "\n", model.GetStaticCellCount());
  model.ShutDown();
  return 0;
}

// The store's log lines of one call, shown when the call fails.
std::mutex g_linesLock;
// Guarded by g_linesLock, as are all the functions that touch it below.
std::vector<std::string> g_lines;

// Installs a sink that stays in place after the call returns. Each line is copied into a string,
// because the view is only borrowed for the duration of the callback.
void CollectLogLines() {
  plat::SetDebugOutputSink([](std::string_view text) {
    std::lock_guard<std::mutex> lock(g_linesLock);
    g_lines.emplace_back(text);
  });
}

// Called just before the step of interest, so that a later PrintLogLines shows that step's lines
// and not those of the start-up or of an earlier patch.
void ClearLogLines() {
  std::lock_guard<std::mutex> lock(g_linesLock);
  g_lines.clear();
}

// Works on a copy of each line, so cutting the line ends leaves the stored text alone. Lines that
// are empty after the cut are skipped.
void PrintLogLines(const char* verb) {
  std::lock_guard<std::mutex> lock(g_linesLock);
  for (std::string line : g_lines) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    std::fprintf(stderr, "studio %s: %s\n", verb, line.c_str());
  }
}

// Serves both get and set. The addresses and the property are checked before the model starts, so
// a mistyped one returns 2 without the settings being loaded. After that, 1 means that the model
// refused the address or value, or that the store could not be flushed.
int RunValue(const std::string& verb, const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  const std::size_t wanted = verb == "get" ? 3 : 4;
  if (a.positional.size() != wanted) return ToolUsage("studio");
  const int32_t module = ModuleFromText(a.positional[0]);
  int64_t channel = 0;
  const int32_t parameter = ParameterFromText(a.positional[2]);
  if (module == kUnknown) {
    std::fprintf(stderr, "studio %s: no module \"%s\" (an id or a name such as MT_TRACK)\n", verb.c_str(),
                 a.positional[0].c_str());
    return 2;
  }
  // The range test makes the later cast to 32 bits exact; whether the module has such a channel is
  // left to ParameterValid.
  if (!ParseInt64(a.positional[1], channel) || channel < INT32_MIN || channel > INT32_MAX) {
    std::fprintf(stderr, "studio %s: the channel must be a number\n", verb.c_str());
    return 2;
  }
  if (parameter == kUnknown) {
    std::fprintf(stderr, "studio %s: no parameter \"%s\" (an id or a name such as FADER_LEVEL)\n", verb.c_str(),
                 a.positional[2].c_str());
    return 2;
  }
  int64_t property = 0;
  // The property matters only for int parameters; the text and 64-bit calls below do not take one.
  // It is 0 when the option is absent.
  if (a.Has("property") && (!ParseInt64(a.Get("property"), property) || property < 0 || property > 3)) {
    std::fprintf(stderr, "studio %s: --property takes 0 to 3\n", verb.c_str());
    return 2;
  }

  // The order matters from here on: the profile is installed before it is handed to the model, and
  // the model is started and given the profile before the persistent values are loaded through it.
  InstallProgramProfile();
  plat::reg::SetFailureListener([](std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
  CollectLogLines();
  StudioModel& model = StudioModel::Instance();
  model.StartUp();
  model.SetApplicationProfile(&GetProgramProfile());
  model.LoadPersistentParameters();
  // Drops what start-up and loading logged, so a failure below shows only its own lines.
  ClearLogLines();

  ParameterType* type = model.GetParameterType(parameter);
  // An id without a type falls back to int, which avoids reading through a null pointer and still
  // gives ParameterValid a kind to check.
  const int32_t kind = type != nullptr ? type->kind : studio::kInt;
  const int32_t c = int32_t(channel);
  if (!model.ParameterValid(module, c, parameter, kind, false)) {
    PrintLogLines(verb.c_str());
    return 1;
  }
  if (verb == "set") {
    const std::string& text = a.positional[3];
    bool stored = false;
    if (kind == studio::kText) {
      stored = model.SetTextParameter(module, c, parameter, plat::Utf8ToUtf16(text).c_str());
    } else {
      int64_t value = 0;
      // An int takes a signed number or up to eight hexadecimal digits (0xCAFE0001).
      if (!ParseInt64(text, value) || (kind == studio::kInt && (value < INT32_MIN || value > int64_t(UINT32_MAX)))) {
        std::fprintf(stderr, "studio set: \"%s\" is not a valid %s value\n", text.c_str(), KindName(kind));
        return 2;
      }
      // The cast goes through uint32_t so that both spellings of a 32-bit value arrive as the same
      // bits. 0xCAFE0001 parses as 3405643777, which is above INT32_MAX, and is stored as
      // -889323519; a plain -1 stays -1.
      stored = kind == studio::kPtu ? model.SetPtuParameter(module, c, parameter, value)
                                    : model.SetIntParameter(module, c, parameter, int32_t(uint32_t(value)),
                                                            int32_t(property));
    }
    // A refused value returns here, before the settings are updated or flushed.
    if (!stored) {
      std::fprintf(stderr, "studio set: the value was refused\n");
      PrintLogLines("set");
      return 1;
    }
    // The update has to come before the flush, or the flush would not include the new value. When
    // the flush fails, the command returns 1 and prints no value.
    model.UpdatePersistentParameters();
    if (!plat::reg::Store::Get(plat::reg::Hive::User).Flush()) return 1;
  }
  // A set falls through to here as well, so it prints the value read back from the model, not the
  // text that was typed.
  if (kind == studio::kText) {
    std::printf("%s\n", plat::Utf16ToUtf8(model.GetTextParameter(module, c, parameter)).c_str());
  } else if (kind == studio::kPtu) {
    std::printf("%" PRId64 "\n", model.GetPtuParameter(module, c, parameter));
  } else {
    std::printf("%d\n", model.GetIntParameter(module, c, parameter, int32_t(property)));
  }
  return 0;
}

// Formats a code as MODULE[CHANNEL].PARAM, for example MT_TRACK[3].FADER_LEVEL. A module or
// parameter id that has no type shows as "error", so the function can be used on codes that name
// nothing.
std::string AddressText(StudioModel& model, int32_t code) {
  int32_t m = 0, c = 0, p = 0;
  model.DecodeParameterCode(code, m, c, p);
  const ModuleType* mt = model.GetModuleType(m);
  const ParameterType* pt = model.GetParameterType(p);
  std::string text = mt != nullptr ? Narrow(mt->idName) : std::string("error");
  text.append("[").append(std::to_string(c)).append("].");
  text.append(pt != nullptr ? Narrow(pt->idName) : std::string("error"));
  return text;
}

/// MODULE:CHANNEL:PARAM; false when it is not one.
bool ParseAddress(const std::string& text, int32_t& module, int32_t& channel, int32_t& parameter) {
  // Splits at the first two colons. In "MT_TRACK:3:FADER_LEVEL" they are at 8 and 10, which leaves
  // "3" between them as the channel. A third colon would stay in the parameter's text.
  const std::size_t a = text.find(':');
  // When there is no first colon, b takes over npos, so the one test below covers both missing
  // colons.
  const std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  int64_t c = 0;
  // The module and parameter outputs are written before they are checked, so callers must not use
  // them after a false return.
  module = ModuleFromText(text.substr(0, a));
  parameter = ParameterFromText(text.substr(b + 1));
  if (module == kUnknown || parameter == kUnknown || !ParseInt64(text.substr(a + 1, b - a - 1), c) || c < 0 ||
      c > INT32_MAX) {
    return false;
  }
  channel = int32_t(c);
  return true;
}

// Converts in the direction the argument count selects: one argument is decoded, three are
// encoded. It uses a private model without settings, since only the addressing is needed.
int RunCode(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  StudioModel model;
  model.StartUp();
  if (a.positional.size() == 1) {
    int64_t code = 0;
    // Takes a 32-bit code in signed or unsigned form, so -1 and 4294967295 name the same code.
    if (!ParseInt64(a.positional[0], code) || code < INT32_MIN || code > int64_t(UINT32_MAX)) {
      return ToolUsage("studio");
    }
    int32_t m = 0, c = 0, p = 0;
    model.DecodeParameterCode(int32_t(uint32_t(code)), m, c, p);
    std::printf("%s\t%d %d %d\n", AddressText(model, int32_t(uint32_t(code))).c_str(), m, c, p);
    return 0;
  }
  if (a.positional.size() != 3) return ToolUsage("studio");
  const int32_t module = ModuleFromText(a.positional[0]);
  const int32_t parameter = ParameterFromText(a.positional[2]);
  // A leg of -1 means that none was given. RunRoute passes the same -1, so the code printed here
  // without --leg is the one it uses for a destination.
  int64_t channel = 0, leg = -1;
  if (module == kUnknown || parameter == kUnknown || !ParseInt64(a.positional[1], channel) || channel < 0 ||
      channel > INT32_MAX || (a.Has("leg") && (!ParseInt64(a.Get("leg"), leg) || leg < 0 || leg > 63))) {
    std::fprintf(stderr, "studio code: MODULE CHANNEL PARAM [--leg 0..63] or CODE\n");
    return 2;
  }
  std::printf("%d\n", model.EncodeParameterCode(int32_t(leg), module, int32_t(channel), parameter));
  return 0;
}

// Parses the form and destination of every argument before the model starts, then applies the
// patches in the order given. An address or source that is not usable ends the run with 2 and
// prints no table. A patch that the model refuses only sets the status to 1, and the rest are
// still tried. Without arguments it just prints the table.
int RunRoute(const std::vector<std::string>& argv) {
  struct Patch {
    int32_t module, channel, parameter;
    std::string source;
  };
  std::vector<Patch> patches;
  for (const std::string& arg : argv) {
    const std::size_t eq = arg.find('=');
    Patch p{};
    if (eq == std::string::npos || !ParseAddress(arg.substr(0, eq), p.module, p.channel, p.parameter)) {
      std::fprintf(stderr, "studio route: \"%s\" is not DEST=SOURCE (MODULE:CHANNEL:PARAM=MODULE:CHANNEL:PARAM)\n",
                   arg.c_str());
      return 2;
    }
    // The source is kept as text, because telling a wrong address from a code needs the checks
    // made in the second loop.
    p.source = arg.substr(eq + 1);
    patches.push_back(p);
  }
  CollectLogLines();
  StudioModel& model = StudioModel::Instance();
  model.StartUp();
  AudioProcessor processor;  // neutral hardware: the routing bookkeeping alone
  AudioRouter& router = AudioRouter::GetInstance();
  // Numbers sources and destinations from one counter, so no two endpoints created here share a
  // number. A single patch between new addresses gives its destination 1 and its source 2.
  int32_t next = 1;
  int status = 0;
  for (const Patch& p : patches) {
    // Being a valid int address is not enough: property 1 of the parameter's type must also mark
    // it as a patch input. The source is held to the same rule with kPatchSource.
    if (!model.ParameterValid(p.module, p.channel, p.parameter, studio::kInt, false) ||
        model.GetParameterTypeProperty(p.parameter, 1) != studio::kPatchInput) {
      const int32_t code = model.EncodeParameterCode(-1, p.module, p.channel, p.parameter);
      std::fprintf(stderr, "studio route: %s is not a patch input\n", AddressText(model, code).c_str());
      PrintLogLines("route");
      return 2;
    }
    const int32_t destination = model.EncodeParameterCode(-1, p.module, p.channel, p.parameter);
    // An input named in two arguments is registered once; the second patch then acts on the same
    // endpoint.
    if (!router.FindDestination(destination)) {
      router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(destination, 1, next++)), false);
    }
    int32_t source = 0;
    int32_t sm = 0, sc = 0, sp = 0;
    int64_t code = 0;
    // The address form is tried first. A bare code has no colons, so it falls through to the
    // number branch.
    if (ParseAddress(p.source, sm, sc, sp)) {
      if (!model.ParameterValid(sm, sc, sp, studio::kInt, false) ||
          model.GetParameterTypeProperty(sp, 1) != studio::kPatchSource) {
        std::fprintf(stderr, "studio route: %s is not a patch source\n", p.source.c_str());
        PrintLogLines("route");
        return 2;
      }
      // A source's code is the int value the model holds at that address, not the encoded address
      // itself as it is for a destination.
      source = model.GetIntParameter(sm, sc, sp);
      if (!router.FindSource(source)) router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(source, next++)));
    } else if (ParseInt64(p.source, code) && code >= INT32_MIN && code <= int64_t(UINT32_MAX)) {
      source = int32_t(uint32_t(code));
    } else {
      std::fprintf(stderr, "studio route: \"%s\" is no source\n", p.source.c_str());
      return 2;
    }
    // Cleared for each patch, so a refusal prints only the lines logged by its own call.
    ClearLogLines();
    if (!model.SetIntParameter(p.module, p.channel, p.parameter, source)) {
      std::fprintf(stderr, "studio route: %s=%s was refused\n", AddressText(model, destination).c_str(),
                   p.source.c_str());
      PrintLogLines("route");
      status = 1;
    }
  }
  // The table is read from the model after all patches, so it shows what took effect. A source
  // that feeds two inputs is printed on two lines.
  for (const auto& [source, destinations] : model.GetPatchTable()) {
    for (int32_t d : destinations) {
      std::printf("%s\t%d\t->\t%s\t%d\n", AddressText(model, source).c_str(), source, AddressText(model, d).c_str(), d);
    }
  }
  // The router is a shared instance that outlives this function, so the endpoints registered here
  // are cleared before the model shuts down.
  router.Clear();
  model.ShutDown();
  return status;
}

// Takes the verb from the first argument and passes the rest on. Only types has its argument count
// checked here, because RunTypes takes no arguments; the others check their own.
int RunStudio(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("studio");
  const std::string& verb = args[0];
  if (verb == "types" && args.size() == 1) return RunTypes();
  if (verb == "get" || verb == "set") return RunValue(verb, std::vector<std::string>(args.begin() + 1, args.end()));
  if (verb == "code") return RunCode(std::vector<std::string>(args.begin() + 1, args.end()));
  if (verb == "route") return RunRoute(std::vector<std::string>(args.begin() + 1, args.end()));
  return ToolUsage("studio");
}

// One command stands for every studio verb, unlike the shellext commands, which have one each.
// That is why RunStudio receives the verb as its first argument.
ToolCommand studioCommand("studio",
                          "types | get MODULE CHANNEL PARAM [--property N] | set MODULE CHANNEL PARAM VALUE "
                          "[--property N] | code MODULE CHANNEL PARAM [--leg N] | code CODE | route [DEST=SOURCE ...]",
                          "lists the studio model's types, reads or sets one console parameter, codes addresses, "
                          "or patches inputs and prints the patch table", RunStudio);

}  // namespace
