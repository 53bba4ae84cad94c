// orvix-tool macro: writes macro files from lines and reads them back, so that the
// file format can be checked with tools of the system (file, iconv).
#include <cstdio>
#include <string>
#include <vector>

#include "actions/ActionMacro.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

// args[0] is the file to write and the rest are macro lines. The file is written only after every
// line has parsed, so a bad line ends the run before SaveTo is reached.
int RunSave(const std::vector<std::string>& args) {
  if (args.size() < 2) return ToolUsage("macro");
  ActionMacro macro;
  for (std::size_t i = 1; i < args.size(); ++i) {
    Ptr<Action> action;
    const int result = ActionMacro::ParseMacroLine(plat::Utf8ToUtf16(args[i]), action);
    // This test comes before the sign test, so a line reported as kNoWord is skipped and never
    // counted as an error, whatever the sign of that constant.
    if (result == ActionMacro::kNoWord) continue;
    if (result < 0) {
      std::fprintf(stderr, "line %zu is not a macro line (%d): %s\n", i, result, args[i].c_str());
      return 1;
    }
    macro.Append(action);
  }
  const std::u16string path = plat::Utf8ToUtf16(args[0]);
  if (!macro.SaveTo(path.c_str())) {
    std::fprintf(stderr, "cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}

int RunLoad(const std::vector<std::string>& args) {
  if (args.size() != 1) return ToolUsage("macro");
  ActionMacro macro;
  const std::u16string path = plat::Utf8ToUtf16(args[0]);
  if (!macro.Load(path.c_str())) {
    std::fprintf(stderr, "rejected: %s\n", args[0].c_str());
    return 1;
  }
  std::printf("name: %s\n", plat::Utf16ToUtf8(macro.GetName()).c_str());
  for (int i = 0; i < macro.GetCount(); ++i) {
    std::u16string line;
    // Turns each action back into text, the reverse of ParseMacroLine in RunSave, so the output
    // can be compared with the lines that were saved.
    ActionMacro::FormatMacroLine(*macro.GetAction(i), line);
    std::printf("%s\n", plat::Utf16ToUtf8(line).c_str());
  }
  return 0;
}

int RunMacro(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("macro");
  // The empty check above makes begin() + 1 valid. The handlers see only the operands, so the path
  // is at index 0 for both of them.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "save") return RunSave(rest);
  if (args[0] == "load") return RunLoad(rest);
  return ToolUsage("macro");
}

ToolCommand macroCommand("macro", "save FILE LINE... | load FILE",
                         "writes a macro file from macro lines, or prints the lines of one", RunMacro);

}  // namespace
