// orvix-tool crash: provokes a failure with the crash reporter and the exception sink
// installed as the program installs them, to check reports and recovery saves.
//   crash --segv | --abort | --stack-overflow | --fpe | --uncaught | --nonfatal
//         [--base DIR] [--project FILE [--macro FILE.mcr]] [--actions N] [--end-session]
//         [--minidump [--yes]]
//
// --base sets the base folder (reports go to its "Debug" folder), --project names the
// open project whose folder receives the recovery copy, --actions fills the action
// trail with N made-up actions, --end-session ends the run as a normal program end
// does (clearing the flag this run set). When the project file exists it is opened in
// the edit engine, the actions of --macro edit it (each edit writes its undo file into
// this program's own undo folder) and the engine saves the recovery project; otherwise
// a stand-in engine writes a small text project. --minidump installs the core-file
// writer instead of the report (--yes answers its question). Messages for the user are
// printed to standard output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/project/QuillonContext.h"
#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/ActionTrail.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/CExceptionHandler.h"
#include "runtime/ExceptionReport.h"
#include "runtime/HeadlessUI.h"
#include "runtime/MinidumpWriter.h"
#include "runtime/RegistryConfig.h"
#include "runtime/RegistryProfile.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinFormat.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineRecovery.h"
#include "timeline/edit/EditEngineStudio.h"
#include "tools/ToolCommand.h"

namespace {

/// A stand-in edit engine: its "project" is a short text.
class ToolRecoveryEngine : public VRecoveryEngine {
 public:
  explicit ToolRecoveryEngine(std::u16string project) : m_project(std::move(project)) {}
  bool Save(const char16_t* path) override {
    std::ofstream out(plat::ToNativePath(plat::WideView(path)), std::ios::binary | std::ios::trunc);
    out << "orvix-tool recovery project of " << plat::Utf16ToUtf8(m_project) << "\r\n";
    return static_cast<bool>(out.flush());
  }
  bool GetProjectFile(std::u16string& path) override {
    path = m_project;
    return !m_project.empty();
  }
  int GetProjectSlot() override { return 0; }
  int GetUndoCounter() override { return 1; }
  std::u16string GetUndoFileName(int number) override {
    return plat::FormatWString(u"%s\\UndoFile_00.%d", GetUndoFolder(), number);
  }
  void UseRecoveryContext(bool) override {}

 private:
  std::u16string m_project;
};

int g_trailCount = 0;

int ToolTrail(ActionTrailEntry* entries) {
  const int n = g_trailCount < kActionTrailLength ? g_trailCount : kActionTrailLength;
  for (int i = 0; i < n; ++i) {
    entries[i].actionId = g_trailCount - 1 - i;  // newest first
    entries[i].time = 1000 * (g_trailCount - i);
  }
  return n;
}

const char16_t* ToolActionName(int32_t id) { return id == 0 ? u"Tool Action Zero" : nullptr; }

// The failures, each in a function of its own so that the report's stack names them.
int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;

__attribute__((noinline)) void CrashWithAccessViolation() { *g_nowhere = 42; }

volatile int g_quotient = 0;

__attribute__((noinline)) int CrashWithDivision(int numerator) {
  g_quotient = numerator / g_zero;
  return g_quotient;
}

volatile int g_depthLimit = 1 << 30;

__attribute__((noinline)) int CrashWithRecursion(int depth) {
  if (depth > g_depthLimit) return 0;
  volatile char frame[2048];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = frame[0];
  return CrashWithRecursion(depth + 1) + frame[sizeof frame - 1];
}

__attribute__((noinline)) void CrashWithAbort() { std::abort(); }

__attribute__((noinline)) void CrashWithUncaughtException() {
  throw std::runtime_error("orvix-tool crash: an exception nobody catches");
}

__attribute__((noinline)) int Provoke(const std::string& kind) {
  if (kind == "segv") CrashWithAccessViolation();
  if (kind == "fpe") return CrashWithDivision(100);
  if (kind == "stack-overflow") return CrashWithRecursion(0);
  if (kind == "abort") CrashWithAbort();
  if (kind == "uncaught") CrashWithUncaughtException();
  return 0;
}

void PrintTranscript(const HeadlessUI& ui) {
  for (const std::u16string& line : ui.Transcript()) std::printf("%s\n", plat::Utf16ToUtf8(line).c_str());
  std::fflush(stdout);
}

int RunCrash(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(
      args, {"segv", "abort", "stack-overflow", "fpe", "uncaught", "nonfatal", "end-session", "minidump", "yes"});
  std::string kind;
  for (const char* k : {"segv", "abort", "stack-overflow", "fpe", "uncaught", "nonfatal"})
    if (a.Has(k)) kind = k;
  if (kind.empty()) return ToolUsage("crash");

  InstallProgramProfile();
  if (a.Has("base")) {
    SetBaseDirectory(NativeToProgramPath(a.Get("base")).c_str());
  } else {
    LoadBaseDirectory();
  }
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  LoadGlobalSetupConfig();  // the "Exception Occured" flag of an earlier run
  OpenDebugLog(GetDebugFolder(u"Debugs.log"), 10);
  SetLogTimestamps(true);

  HeadlessUI ui;
  SetGlobalUI(&ui);
  CExceptionHandler handler;
  SetExceptionHandler(&handler);
  const std::u16string project = a.Has("project") ? NativeToProgramPath(a.Get("project")) : std::u16string();
  ToolRecoveryEngine standIn(project);
  SetRecoveryContext(&standIn);
  // An existing project is opened in the edit engine and edited by the macro.
  std::unique_ptr<EditEngineStudio> studio;
  std::unique_ptr<EditEngine> edit;
  std::unique_ptr<EditEngineRecovery> recovery;
  std::error_code error;
  if (a.Has("project") && std::filesystem::is_regular_file(a.Get("project"), error)) {
    studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(studio.get());
    edit = std::make_unique<EditEngine>();
    EditEngine::Install(edit.get());
    if (!edit->LoadProjectFile(plat::Utf8ToUtf16(a.Get("project")).c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "crash: cannot load %s\n", a.Get("project").c_str());
      return 1;
    }
    edit->SetProjectPath(project.c_str());
    Ptr<QuillonContext> context(new QuillonContext(edit.get()));
    context->SetProjectPath(project);
    edit->SetProjectContext(Ptr<VContext>(context));
    if (a.Has("macro")) {
      ActionMacro macro;
      if (!macro.Load(plat::Utf8ToUtf16(a.Get("macro")).c_str())) {
        std::fprintf(stderr, "crash: cannot read the macro %s\n", a.Get("macro").c_str());
        return 1;
      }
      for (int i = 0; i < macro.GetCount(); ++i) {
        Ptr<Action> action(macro.GetAction(i));
        if (!Actions::GetInstance().Dispatch(action)) std::fprintf(stderr, "crash: action %d refused\n", i);
      }
    }
    recovery = std::make_unique<EditEngineRecovery>(*edit);
    recovery->SetContextMaker([](EditEngine& engine) { return Ptr<VContext>(new Mervale2Context(&engine)); });
    SetRecoveryContext(recovery.get());
  }
  g_trailCount = std::atoi(a.Get("actions", "0").c_str());
  SetActionTrailSource(ToolTrail, ToolActionName);

  int status = 0;
  if (kind == "nonfatal") {
    try {
      ORVIX_THROW_NONFATAL(u"orvix-tool crash: a non-fatal exception");
    } catch (const VException& e) {
      ReportNonFatalException(e);
    }
    if (edit) {
      const Ptr<VContext> after = edit->GetContext();
      std::fprintf(stderr, "crash: the project's context is %s\n", after ? after->GetClassName() : "none");
    }
    PrintTranscript(ui);
  } else if (a.Has("minidump")) {
    if (a.Has("yes")) ui.PushAnswer(u"yes");
    MinidumpWriter writer(u"OrvixTool");
    std::fprintf(stderr, "crash: provoking %s with the core-file writer (%s)\n", kind.c_str(),
                 MinidumpWriter::GetDumpPath());
    status = Provoke(kind);
    status = 1;
  } else {
    ExceptionReport reporter;
    ExceptionReport::SetFatalCallback(ReportFatalException);
    ExceptionReport::SetTextCallback(ReportFatalExceptionText);
    std::fprintf(stderr, "crash: provoking %s\n", kind.c_str());
    status = Provoke(kind);  // does not come back
    std::fprintf(stderr, "crash: %s did not end the process\n", kind.c_str());
    status = 1;
  }
  if (a.Has("end-session")) CExceptionHandler::EndSession();
  SetActionTrailSource(nullptr, nullptr);
  SetRecoveryContext(nullptr);
  if (edit) {
    EditEngine::Install(nullptr);
    edit.reset();
    EditEngineStudio::Install(nullptr);
  }
  SetExceptionHandler(nullptr);
  SetGlobalUI(nullptr);
  CloseLogs();
  return status;
}

ToolCommand crashCommand("crash",
                         "--segv|--abort|--stack-overflow|--fpe|--uncaught|--nonfatal [--base DIR] [--project FILE [--macro FILE.mcr]] "
                         "[--actions N] [--end-session] [--minidump [--yes]]",
                         "provokes a crash or a non-fatal exception with the crash reporter installed", RunCrash);

}  // namespace
