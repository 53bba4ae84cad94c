// orvix-tool interchange export: the interchange audio exporter without a window.
//
//   interchange export PROJECT OUT.tl|OUT.adl|OUT.qn [--media L=/FOLDER]... [--base FOLDER]
//                      [--consolidate --head S --tail S] [--aiff-room BYTES] [--dump]
//
// The native project PROJECT is opened (through its context, which finds its media)
// and exported to the target its extension names (OpenTL, AES31 or QN4) through the
// program's own exporter. --consolidate sets the
// "Consolidation" settings that the export's consolidation dialog shows (handles of S
// seconds, 1 when not given); --aiff-room lowers the room of a QN4 audio file. Printed:
// each audio file written ("file N PATH"), each exported sound ("sound index=I
// channel=C file=PATH") and, for QN4, each wave record ("wave N file=F offset=O
// bytes=B width=W rate=R"). --dump then prints the project as `orvix-tool edit --dump`
// does, as the export left it (a consolidation for the export is undone). Exit status 1
// when the export failed, 2 for a usage error (a room that is not a whole number of
// bytes from 1 to the room of a full file, handles that are not seconds).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/project/Mervale2Context.h"
#include "formats/project/QuillonContext.h"
#include "jobs/QuillonExporter.h"
#include "media/store/DataSourceManager.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "tools/EditDump.h"
#include "tools/ToolCommand.h"

namespace {

std::string InterchangeNarrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

/// A whole number of bytes from 1 to the room of a full AIFF file, or -1.
int64_t InterchangeRoom(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || *end != 0 || value < 1 || value > QN4Exporter::kAiffRoom) return -1;
  return int64_t(value);
}

/// Decimal seconds of a handle (0 to a day).
bool InterchangeSeconds(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return !text.empty() && end != text.c_str() && *end == 0 && value >= 0.0 && value <= 86400.0;
}

int RunInterchange(const std::vector<std::string>& raw) {
  if (raw.empty() || raw[0] != "export") return ToolUsage("interchange");
  std::vector<std::string> args;
  std::vector<std::string> media;
  // --media may be given more than once.
  for (size_t i = 1; i < raw.size(); ++i) {
    if (raw[i] == "--media" && i + 1 < raw.size()) {
      media.push_back(raw[++i]);
    } else {
      args.push_back(raw[i]);
    }
  }
  const ToolArgs a = ToolArgs::Parse(args, {"consolidate", "dump"});
  if (a.positional.size() != 2) return ToolUsage("interchange");
  const int64_t room = a.Has("aiff-room") ? InterchangeRoom(a.Get("aiff-room")) : 0;
  if (room < 0) {
    std::fprintf(stderr, "interchange: --aiff-room takes a whole number of bytes from 1 to %lld\n",
                 static_cast<long long>(QN4Exporter::kAiffRoom));
    return 2;
  }
  const std::string head = a.Get("head", "1"), tail = a.Get("tail", "1");
  if (!InterchangeSeconds(head) || !InterchangeSeconds(tail)) {
    std::fprintf(stderr, "interchange: --head and --tail take decimal seconds\n");
    return 2;
  }
  const std::string out = a.positional[1];
  const std::string extension = std::filesystem::path(out).extension().string();
  const int32_t kind = extension == ".tl" ? 0 : extension == ".adl" ? 1 : extension == ".qn" ? 2 : -1;
  if (kind < 0) {
    std::fprintf(stderr, "interchange: %s names no target (.tl, .adl or .qn)\n", out.c_str());
    return 2;
  }

  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  if (a.Has("base")) {
    SetBaseDirectory(NativeToProgramPath(a.Get("base")).c_str());
  } else {
    LoadBaseDirectory();
  }
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  // The clips' automatic fades and what follows an undo, as the program has them.
  LoadGlobalSetupConfig();
  for (const std::string& mapping : media) {
    if (mapping.size() < 3 || mapping[1] != '=' || !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
      std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", mapping.c_str());
      SetGlobalUI(nullptr);
      EditEngineStudio::Install(nullptr);
      return 2;
    }
  }
  SetCompanyName();
  SetConfigCommandLine(u"-NOMEDIATHREAD");
  Ptr<DataSourceManager> store(new DataSourceManager());
  SetDataSourceManager(store);
  store->Startup(Ptr<VProgressDisplay>());
  store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  int status = 0;
  {
    auto engine = std::make_unique<EditEngine>();
    EditEngine::Install(engine.get());
    // Opened through its context, which finds the project's media.
    const Ptr<Mervale2Context> context = OpenNativeProject(*engine, plat::Utf8ToUtf16(a.positional[0]));
    if (context) store->SetContext(Ptr<VContext>(context));
    if (!context) {
      std::fprintf(stderr, "interchange: cannot load %s\n", a.positional[0].c_str());
      status = 1;
    } else {
      LoadConsolidationConfig();
      g_consolidationConfig.useConsolidation = a.Has("consolidate");
      g_consolidationConfig.headHandleSeconds = plat::Utf8ToUtf16(head);
      g_consolidationConfig.tailHandleSeconds = plat::Utf8ToUtf16(tail);
      SaveConsolidationConfig();
      // On a mapped drive when one holds the list: its sources are named by the drive.
      const std::u16string path = MappedProgramPath(std::filesystem::absolute(out).lexically_normal().string());
      std::unique_ptr<QuillonExporter> exporter;
      QN4Exporter* qn4 = nullptr;
      if (kind == 0) {
        exporter = std::make_unique<OpenTLExporter>(engine.get());
      } else if (kind == 1) {
        exporter = std::make_unique<Aes31Exporter>(engine.get());
      } else {
        auto made = std::make_unique<QN4Exporter>(engine.get());
        if (room > 0) made->SetAiffRoom(room);
        qn4 = made.get();
        exporter = std::move(made);
      }
      const bool ok = exporter->Run(path);
      int n = 0;
      for (const std::u16string& file : exporter->GetWrittenFiles()) {
        std::printf("file %d %s\n", n++, InterchangeNarrow(file).c_str());
      }
      for (const Ptr<ExportedSound>& sound : exporter->GetSounds().InOrder()) {
        std::printf("sound index=%d channel=%d file=%s\n", sound->GetIndex(), sound->GetChannel(),
                    InterchangeNarrow(sound->GetFileName()).c_str());
      }
      if (qn4 != nullptr) {
        n = 0;
        for (const QN4Exporter::WaveSegment& s : qn4->GetSegments()) {
          std::printf("wave %d file=%d offset=%" PRIu64 " bytes=%d width=%d rate=%d\n", n++, s.fileNumber,
                      s.dataOffset, s.byteLength, s.bytesPerSample, s.sampleRate);
        }
      }
      if (a.Has("dump")) PrintEditDump(*engine);
      if (!ok) {
        for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "interchange: %s\n", InterchangeNarrow(line).c_str());
        std::fprintf(stderr, "interchange: the export to %s failed\n", out.c_str());
        status = 1;
      }
    }
    EditEngine::Install(nullptr);
  }
  store->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}

ToolCommand interchangeCommand(
    "interchange",
    "export PROJECT OUT.tl|OUT.adl|OUT.qn [--media L=/FOLDER]... [--base FOLDER] [--consolidate --head S --tail S] "
    "[--aiff-room BYTES] [--dump]",
    "exports a project as an OpenTL, AES31 or QN4 edit list with its audio", RunInterchange);

}  // namespace
