// orvix-tool actions: the action catalogue's figures, and the text form of an action
// made by id or name with parameter texts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

// tools/ActionRunCommand.cpp
int RunActionsRun(const std::vector<std::string>& args);

namespace {

std::string Narrow(const char16_t* text) { return plat::Utf16ToUtf8(plat::WideView(text)); }

int RunStats() {
  const int rows = GetActionCount();
  int hidden = 0, audition = 0, combos[2][2] = {};
  int byCount[4] = {};
  int byKind[actionparam::kKindCount] = {};
  int parameters = 0;
  int byReceiver[kActionReceiverCount] = {};
  std::string noReceiver;
  for (int i = 0; i < rows; ++i) {
    const ActionTableEntry& row = GetActionTable()[i];
    hidden += row.hidden;
    audition += row.allowedDuringAudition;
    ++combos[row.hidden][row.allowedDuringAudition];
    const ActionSignatureInfo* sig = GetActionSignature(i);
    ++byCount[sig->paramCount];
    for (int p = 0; p < sig->paramCount; ++p) {
      ++byKind[static_cast<int>(sig->kinds[p])];
      ++parameters;
    }
    const ActionReceiver receiver = GetActionReceiver(i);
    ++byReceiver[static_cast<int>(receiver)];
    if (receiver == ActionReceiver::None) noReceiver += " " + std::to_string(i);
  }
  std::printf("rows: %d\n", rows);
  std::printf("hidden: %d\n", hidden);
  std::printf("allowed during audition: %d\n", audition);
  std::printf("flags: neither %d, audition only %d, hidden only %d, both %d\n", combos[0][0], combos[0][1],
              combos[1][0], combos[1][1]);
  std::printf("rows by parameter count: 0=%d 1=%d 2=%d 3=%d\n", byCount[0], byCount[1], byCount[2], byCount[3]);
  std::printf("parameters: %d\n", parameters);
  std::printf("parameters by type:");
  // In the catalogue's order of frequency.
  const actionparam::Kind order[] = {actionparam::Kind::Int,   actionparam::Kind::Text,      actionparam::Kind::Bool,
                                     actionparam::Kind::Time,  actionparam::Kind::Hwnd,      actionparam::Kind::Int64,
                                     actionparam::Kind::Long,  actionparam::Kind::TrackMask, actionparam::Kind::TrackSet};
  for (actionparam::Kind k : order) std::printf(" %s=%d", actionparam::KindLabel(k), byKind[static_cast<int>(k)]);
  std::printf("\n");
  std::printf("receivers:");
  for (int r = 1; r < kActionReceiverCount; ++r) {
    std::printf(" %s=%d", GetActionReceiverName(static_cast<ActionReceiver>(r)), byReceiver[r]);
  }
  std::printf("\n");
  std::printf("ids without a receiver: %d\n", byReceiver[static_cast<int>(ActionReceiver::None)]);
  std::printf("ids:%s\n", noReceiver.c_str());
  std::printf("prototypes: %zu\n", GetActionPrototypes().GetCount());
  return 0;
}

// The id of a decimal number or an action name (ignoring case); -2 when neither.
int ResolveId(const std::string& text) {
  if (!text.empty()) {
    char* end = nullptr;
    errno = 0;
    const long id = std::strtol(text.c_str(), &end, 10);
    if (errno == 0 && end != nullptr && *end == 0) return id >= 0 && id < GetActionCount() ? int(id) : -2;
  }
  const std::u16string wide = plat::Utf8ToUtf16(text);
  const ActionTableEntry* row = FindActionByName(wide.c_str());
  return row != nullptr ? row->id : -2;
}

int RunMake(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("actions");
  const int id = ResolveId(args[0]);
  if (id < 0) {
    std::fprintf(stderr, "actions make: no action %s\n", args[0].c_str());
    return 2;
  }
  Ptr<Action> action = CreateAction(id);
  GenericActionArguments* block = action->GetArguments();
  const int count = block != nullptr ? block->GetParamCount() : 0;
  const char16_t* name = GetMacroFromAction(id)->name;
  if (static_cast<int>(args.size()) - 1 > count) {
    std::fprintf(stderr, "actions make: %s takes %d parameter%s\n", Narrow(name).c_str(), count, count == 1 ? "" : "s");
    return 2;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::u16string text = plat::Utf8ToUtf16(args[i]);
    const bool read = i == 1 ? block->SetParam1(text.c_str())
                      : i == 2 ? block->SetParam2(text.c_str())
                               : block->SetParam3(text.c_str());
    if (!read) {
      std::fprintf(stderr, "actions make: parameter %zu of %s does not read as %s: '%s'\n", i, Narrow(name).c_str(),
                   actionparam::KindLabel(GetActionSignature(id)->kinds[i - 1]), args[i].c_str());
      return 1;
    }
  }
  if (block != nullptr && block->FindParamOutOfRange() != 0) {
    std::fprintf(stderr, "actions make: parameter %d of %s is outside the range the action allows\n",
                 block->FindParamOutOfRange(), Narrow(name).c_str());
    return 1;
  }
  // The text form of a macro line: the name, then each parameter after a tab.
  std::string line = Narrow(name);
  for (int p = 1; p <= count; ++p) {
    const char16_t* text = p == 1 ? block->GetParam1Text() : p == 2 ? block->GetParam2Text() : block->GetParam3Text();
    line += "\t" + Narrow(text);
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

int RunActions(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("actions");
  if (args[0] == "stats" && args.size() == 1) return RunStats();
  if (args[0] == "run") return RunActionsRun(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] == "make") return RunMake(std::vector<std::string>(args.begin() + 1, args.end()));
  return ToolUsage("actions");
}

ToolCommand actionsCommand("actions",
                           "stats | make ID [ARGS] | run FILE.mcr --project P [--new AUDIO VIDEO] [--base FOLDER] "
                           "[--inputs N] [--limit SECONDS]",
                           "prints the action catalogue's figures, or the text form (name and tab-separated "
                           "parameters) of action ID (a number or a name) made from its defaults and ARGS, or "
                           "plays a macro against a project on the simulated engine and prints the project and "
                           "the transport",
                           RunActions);

}  // namespace
