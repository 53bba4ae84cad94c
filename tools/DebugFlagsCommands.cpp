// orvix-tool debugflags: the switchable debug flags.
//   debugflags dump          lists every flag: index, name, description, level,
//                            debugger output, hidden, category, persistence class
//   debugflags records FILE  writes every flag's 316-byte record, in index order
#include <cstdio>
#include <string>
#include <vector>

#include "base/DebugFlags.h"
#include "base/SDebug.h"
#include "base/SDebugsHolder.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"
#include "tools/ToolOutput.h"

namespace {

int RunDebugFlags(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("debugflags");
  // The function-local flag joins the list on first use, as it does in the program.
  debugflags::TestPostponeDropin();
  SDebugsHolder& holder = SDebugsHolder::Get();
  if (args[0] == "dump" && args.size() == 1) {
    for (int i = 0; i < holder.GetCount(); ++i) {
      const SDebug* f = holder.GetDebug(i);
      if (f == nullptr) continue;
      std::printf("%d\t%s\t%s\t%d\t%d\t%d\t%s\t%d\n", f->GetIndex(), f->GetName(), f->GetDescription(),
                  f->GetLevel(), f->GetDebuggerOutput() ? 1 : 0, f->IsHidden() ? 1 : 0,
                  plat::Utf16ToUtf8(plat::WideView(f->GetCategoryName())).c_str(), f->GetPersistence());
    }
    return 0;
  }
  if (args[0] == "records" && args.size() == 2) {
    ToolOutputFile out(args[1]);
    if (!out.IsOpen()) {
      std::fprintf(stderr, "debugflags: %s\n", out.Error().c_str());
      return 1;
    }
    bool ok = true;
    for (int i = 0; i < holder.GetCount(); ++i) {
      const SDebug* f = holder.GetDebug(i);
      if (f == nullptr) continue;
      unsigned char record[316];
      f->CopyRecord(record);
      ok = ok && out.Write(record, sizeof record);
    }
    ok = ok && out.Commit();
    if (!ok) std::fprintf(stderr, "debugflags: %s\n", out.Error().c_str());
    return ok ? 0 : 1;
  }
  return ToolUsage("debugflags");
}

ToolCommand debugFlagsCommand("debugflags", "dump | records FILE",
                              "lists the switchable debug flags, or writes their 316-byte records to FILE",
                              RunDebugFlags);

}  // namespace
