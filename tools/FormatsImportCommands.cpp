// orvix-tool formats import and formats pull: a reader run into the open project through
// the push/pull seam, as the import command runs it, and a project read back as a writer
// reads it.
//
//   formats import FILE [--format calls|adl|qn4|opentl|thomson] [--project P | --new AUDIO VIDEO] [--open]
//                  [--option stereoexpand=1|trackoffset=N|timeoffset=TC]... [--answer TEXT]...
//                  [--media L=/FOLDER]... [--base FOLDER] [--calls] [--render TRACK OUT.wav]
//                  [--clip-samples TRACK:N OUT.wav]... [--save OUT] [--dump]
//                  [--fades-on-clips] [--search-media]
//                  [--omf-option KEY=VALUE]... [--search DIR[:sub]]...
//
// The import goes into the project (a native project file P, or a new one of AUDIO
// audio and VIDEO video tracks) as an import into the open project does; with --open
// the reader builds a new project as opening a file does. --answer answers the
// questions the import asks, in order; --media maps drive letters onto media folders.
// The format is "adl" for a FILE ending in ".adl", "qn4" for one ending in ".qn" (a
// list beginning "REVISION = 3" is read as QN3), "omf" for one ending in ".omf" (the
// OMF import with its options set by keyword and its search folders), "opentl" for one
// ending in ".tl", "thomson" for one ending in ".xml", "mt" for one ending in ".MT" (a
// whole MT project through the MT context: into the open project as the Import menu's MT
// command reads it, or with --open as the project), else "calls"; --fades-on-clips and
// --search-media are the decision-list reader's options (fades as clip fades, missing
// sources looked up in the media store). --calls prints every seam call with its answer. The dump is `orvix-tool edit`'s, then
// the media, track names, locators, rates, range, the clips that found no track
// ("unplaced" lines) and what the user was told. --render writes the audio track
// TRACK's playlist (mono float), --clip-samples what clip N of a track plays.
//
//   formats pull P                  names, rates, tracks and each track's clips (by
//                                   both walks), media, locators, range and extent
//
// Exit status: 0 done; 1 when the file could not be read or the project loaded or
// saved; 2 for a usage error.
#include "tools/FormatsImport.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "formats/adl/AES31BisonReader.h"
#include "formats/project/Aes31Export.h"
#include "formats/project/DataPushScript.h"
#include "formats/project/EditEngineDataPushPull.h"
#include "formats/project/FileFormatPluginCommands.h"
#include "formats/project/FileFormatPluginManager.h"
#include "formats/project/MTContext.h"
#include "formats/project/MTProjectCommands.h"
#include "formats/project/QuillonContext.h"
#include "formats/qn4/QN3BisonReader.h"
#include "formats/qn4/QN4BisonReader.h"
#include "formats/qn4/Qn4Import.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfImport.h"
#include "formats/omf/OmfImportOptions.h"
#include "formats/opentl/OpenTLBisonReader.h"
#include "formats/project/ThomsonXmlReader.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/DataSourceManager.h"
#include "platform/ReplaceFile.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"
#include "timeline/model/PlaylistMixdown.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoTrack.h"
#include "tools/EditDump.h"
#include "tools/ToolCommand.h"

namespace {

std::string Narrow(const std::u16string& text) { return plat::Utf16ToUtf8(text); }
std::string Narrow(const char16_t* text) { return text == nullptr ? std::string() : plat::Utf16ToUtf8(text); }

int64_t Samples(const SAMPLE64& time) {
  if (time.IsUndefined()) return -1;
  return std::llround(time.GetSamples());
}

struct ImportOptions {
  std::string file;
  std::string format;
  bool fadesOnClips = false;
  bool searchMedia = false;
  std::string project;
  bool newProject = false;
  int audio = 0;
  int video = 0;
  bool open = false;
  std::vector<std::string> options;
  std::vector<std::string> answers;
  std::vector<std::string> media;
  std::string base;
  bool calls = false;
  int renderTrack = -1;
  std::string renderOut;
  struct ClipOut {
    int track = -1;
    int index = -1;
    std::string out;
  };
  std::vector<ClipOut> clipOuts;  // --clip-samples, in order
  std::string save;
  bool dump = false;
  std::vector<std::string> omfOptions;  // KEY=VALUE of the OMF import options
  std::vector<std::string> searchFolders;
};

bool ParseImport(const std::vector<std::string>& args, ImportOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--format") {
      if (!value(o.format)) return false;
    } else if (a == "--project") {
      if (!value(o.project)) return false;
    } else if (a == "--new") {
      if (i + 2 >= args.size()) return false;
      o.audio = std::atoi(args[i + 1].c_str());
      o.video = std::atoi(args[i + 2].c_str());
      if (o.audio < 0 || o.audio > 1024 || o.video < 0 || o.video > 1) return false;
      o.newProject = true;
      i += 2;
    } else if (a == "--open") {
      o.open = true;
    } else if (a == "--option") {
      if (!value(v)) return false;
      o.options.push_back(v);
    } else if (a == "--answer") {
      if (!value(v)) return false;
      o.answers.push_back(v);
    } else if (a == "--media") {
      if (!value(v)) return false;
      o.media.push_back(v);
    } else if (a == "--base") {
      if (!value(o.base)) return false;
    } else if (a == "--calls") {
      o.calls = true;
    } else if (a == "--render") {
      if (i + 2 >= args.size()) return false;
      o.renderTrack = std::atoi(args[i + 1].c_str());
      o.renderOut = args[i + 2];
      i += 2;
    } else if (a == "--clip-samples") {
      if (i + 2 >= args.size()) return false;
      ImportOptions::ClipOut clip;
      if (std::sscanf(args[i + 1].c_str(), "%d:%d", &clip.track, &clip.index) != 2) return false;
      clip.out = args[i + 2];
      o.clipOuts.push_back(clip);
      i += 2;
    } else if (a == "--save") {
      if (!value(o.save)) return false;
    } else if (a == "--dump") {
      o.dump = true;
    } else if (a == "--fades-on-clips") {
      o.fadesOnClips = true;
    } else if (a == "--search-media") {
      o.searchMedia = true;
    } else if (a == "--omf-option") {
      if (!value(v)) return false;
      o.omfOptions.push_back(v);
    } else if (a == "--search") {
      if (!value(v)) return false;
      o.searchFolders.push_back(v);
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      return false;
    }
  }
  return !o.file.empty() && (o.newProject || !o.project.empty() || o.open);
}

/// The clips of a track in time order.
thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
bool Gather(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_clips->push_back(clip);
  return false;
}

/// Writes `count` samples from `start` of what `fill` gives as a mono float WAV
/// (through a temporary file put in the place of the output).
template <typename Fill>
bool WriteWav(const std::string& out, int64_t start, int64_t count, Fill fill) {
  const std::string temp = out + ".part";
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(),
                     uint32_t(CurrentTimeDomain().GetSampleRateNumerator()), 4, 1)) {
    return false;
  }
  constexpr int64_t kBlock = 65536;
  std::vector<float> block(kBlock);
  for (int64_t at = 0; at < count; at += kBlock) {
    const int32_t n = int32_t(std::min(kBlock, count - at));
    std::fill(block.begin(), block.end(), 0.0f);
    if (!fill(start + at, n, block.data()) || !writer.WriteSamples(block.data(), uint64_t(n), 4)) {
      writer.Close();
      std::remove(temp.c_str());
      return false;
    }
  }
  if (!writer.Close()) {
    std::remove(temp.c_str());
    return false;
  }
  return plat::ReplaceWithFile(temp, out);
}

bool RenderTrack(EditEngine& engine, int track, const std::string& out) {
  Ptr<VTrack> t = engine.GetNthTrackOfType(EditEngine::kAudio, track);
  if (!t) return false;
  Ptr<SimplePlaylist> playlist = t->CalculatePlaylist();
  if (!playlist) return false;
  int64_t end = 0;
  std::vector<Ptr<VClip>> clips;
  t_clips = &clips;
  if (Ptr<EditList> list = t->GetEditList()) list->ForEachClip(&Gather, 0, 0);
  t_clips = nullptr;
  for (const Ptr<VClip>& clip : clips) end = std::max(end, Samples(clip->GetStart()) + Samples(clip->GetDuration()));
  PlaylistMixdown mixdown({Ptr<VPlaylist>(playlist)}, 65536, 1, 1);
  return WriteWav(out, 0, end, [&](int64_t at, int32_t n, float* data) {
    return mixdown.Render(SAMPLE64(at), n, data);
  });
}

bool ClipSamples(EditEngine& engine, int track, int index, const std::string& out) {
  Ptr<VTrack> t = engine.GetNthTrackOfType(EditEngine::kAudio, track);
  if (!t || !t->GetEditList() || index < 0) return false;
  std::vector<Ptr<VClip>> clips;
  t_clips = &clips;
  t->GetEditList()->ForEachClip(&Gather, 0, 0);
  t_clips = nullptr;
  std::stable_sort(clips.begin(), clips.end(),
                   [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart().GetPtu() < b->GetStart().GetPtu(); });
  if (static_cast<size_t>(index) >= clips.size()) return false;
  const Ptr<VClip> clip = clips[static_cast<size_t>(index)];
  return WriteWav(out, Samples(clip->GetStart()), Samples(clip->GetDuration()),
                  [&](int64_t at, int32_t n, float* data) {
                    return clip->FillBufferWithSamples(data, SAMPLE64(at), n, 4, true, true, 0);
                  });
}

void DumpSeam(EditEngine& engine, EditEngineDataPushPull& seam, HeadlessUI& ui) {
  PrintEditDump(engine);
  SeamIterator media;
  for (Ptr<VMedia> m = seam.GetFirstMedia(media); m; m = seam.GetNextMedia(media)) {
    char16_t path[260] = {};
    m->GetFilename(path);
    path[259] = 0;
    std::printf("media guid=%s kind=%u type=%d path=\"%s\" online=%d\n", Narrow(m->GetGuid().ToString()).c_str(),
                m->GetGuid().GetKind(), m->GetMediaType(), Narrow(path).c_str(), m->IsOnline() ? 1 : 0);
  }
  for (int32_t type = 0; type < 2; ++type) {
    for (int32_t n = 0; n < engine.GetTrackCountByType(type); ++n) {
      if (Ptr<VTrack> t = engine.GetNthTrackOfType(type, n)) {
        std::printf("track-name type=%d number=%d name=\"%s\"\n", type, n, Narrow(t->GetName()).c_str());
      }
    }
  }
  SeamIterator locators;
  for (Ptr<Locator> l = seam.GetFirstLocator(locators); l; l = seam.GetNextLocator(locators)) {
    std::printf("locator time=%" PRId64 " kind=%d number=%d name=\"%s\"\n", Samples(l->GetTime()), l->GetKind(),
                l->GetNumber(), Narrow(l->GetName()).c_str());
  }
  const SeamRate rate = seam.GetSampleRate();
  const FrameRate fps = seam.GetFrameRate();
  std::printf("rates sample=%d/%d frame=%d/%d%s\n", rate.numerator, rate.denominator, fps.GetNumerator(),
              fps.GetDenominator(), fps.IsDropFrame() ? " df" : "");
  SAMPLE64 start, end;
  if (seam.GetProjectRange(start, end)) std::printf("range %" PRId64 " %" PRId64 "\n", Samples(start), Samples(end));
  for (const std::u16string& name : seam.GetUnplacedClips()) std::printf("unplaced clip \"%s\"\n", Narrow(name).c_str());
  for (const std::u16string& d : seam.GetUnplacedDissolves()) std::printf("unplaced dissolve %s\n", Narrow(d).c_str());
  for (const std::u16string& line : ui.Transcript()) std::printf("told %s\n", Narrow(line).c_str());
}

/// The program's and the media store's set-up that both subcommands share.
class Session {
 public:
  bool Start(const std::vector<std::string>& media, const std::string& base) {
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    SetGlobalUI(&ui);
    if (!base.empty()) {
      SetBaseDirectory(NativeToProgramPath(base).c_str());
    } else {
      LoadBaseDirectory();
    }
    CreateStartUpFolders();
    SweepEndedPartialFiles();
    for (const std::string& mapping : media) {
      if (mapping.size() < 3 || mapping[1] != '=' || !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
        std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", mapping.c_str());
        return false;
      }
    }
    SetCompanyName();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    // As at the program's start-up: a loaded project finds its OMF media.
    InstallOmfImportServices();
    store = new DataSourceManager();
    SetDataSourceManager(store);
    store->Startup(Ptr<VProgressDisplay>());
    store->WaitForUrgentScan(Ptr<VProgressDisplay>());
    engine = std::make_unique<EditEngine>();
    EditEngine::Install(engine.get());
    return true;
  }
  ~Session() {
    if (engine) EditEngine::Install(nullptr);
    engine.reset();
    if (store) {
      store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
    }
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
  }

  HeadlessUI ui;
  Ptr<DataSourceManager> store;
  std::unique_ptr<EditEngine> engine;

 private:
  std::unique_ptr<EditEngineStudio> m_studio;
};

bool OpenProject(EditEngine& engine, const ImportOptions& o) {
  if (o.newProject || o.open) {
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = plat::Utf8ToUtf16(std::filesystem::path(o.project.empty() ? o.file : o.project).stem().string());
    engine.NewProject(info);
    if (!o.project.empty()) engine.SetProjectPath(plat::Utf8ToUtf16(o.project).c_str());
    if (o.open) return true;
    for (int i = 0; i < o.video; ++i) {
      Ptr<VTrack> track(new VideoTrack());
      track->SetName(u"Video 1");
      if (!engine.AddTrack(track)) return false;
    }
    for (int i = 0; i < o.audio; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("Audio " + std::to_string(i + 1)).c_str());
      if (!engine.AddTrack(track)) return false;
    }
    return true;
  }
  return engine.LoadProjectFile(plat::Utf8ToUtf16(o.project).c_str(), false, true, false, 0);
}

/// The program path of a native file: on a mapped drive when one holds it (the media
/// beside a list on a media drive are found there), else on Z:. Every format's import
/// and export of these commands names its files through it.
std::u16string ProgramPathOf(const std::string& file) {
  return MappedProgramPath(std::filesystem::absolute(file).lexically_normal().string());
}

bool ImportMtProject(EditEngineDataPushPull& seam, const std::string& file) {
  Ptr<MTContext> context(new MTContext());
  context->SetDataPushPull(Ptr<VObject>(&seam));
  const bool ok = context->OpenExisting(ProgramPathOf(file).c_str()) && context->Load();
  if (!ok) std::fprintf(stderr, "formats: cannot import the MT project %s\n", file.c_str());
  context->Close();
  context->SetDataPushPull(Ptr<VObject>());
  return ok;
}

}  // namespace

int RunFormatsImport(const std::vector<std::string>& args) {
  ImportOptions o;
  if (!ParseImport(args, o)) return ToolUsage("formats");
  if (o.format.empty()) {
    const std::string extension = std::filesystem::path(o.file).extension().string();
    o.format = extension == ".adl" || extension == ".ADL" ? "adl" : "calls";
    if (extension == ".qn" || extension == ".QN") o.format = "qn4";
    if (extension == ".omf" || extension == ".OMF") o.format = "omf";
    if (extension == ".tl" || extension == ".TL") o.format = "opentl";
    if (extension == ".xml" || extension == ".XML") o.format = "thomson";
    if (extension == ".mt" || extension == ".MT") o.format = "mt";
  }
  const bool throughPlugin = o.format.rfind("plugin:", 0) == 0 && o.format.size() > 7;
  if (o.format != "calls" && o.format != "adl" && o.format != "qn4" && o.format != "omf" && o.format != "opentl" &&
      o.format != "thomson" && o.format != "mt" && !throughPlugin) {
    std::fprintf(stderr, "formats: no reader for the format \"%s\" yet\n", o.format.c_str());
    return 2;
  }
  ImportCompositionOptions options;
  for (const std::string& option : o.options) {
    if (!options.Set(option)) {
      std::fprintf(stderr, "formats: bad option \"%s\"\n", option.c_str());
      return 2;
    }
  }
  std::ifstream in(o.file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "formats: cannot read %s\n", o.file.c_str());
    return 1;
  }
  std::stringstream text;
  if (o.format != "mt") text << in.rdbuf();

  Session session;
  if (!session.Start(o.media, o.base)) return 2;
  for (const std::string& answer : o.answers) session.ui.PushAnswer(plat::Utf8ToUtf16(answer));
  EditEngine& engine = *session.engine;
  if (!OpenProject(engine, o)) {
    std::fprintf(stderr, "formats: cannot open the project %s\n", o.project.c_str());
    return 1;
  }
  if (!engine.GetContext()) engine.GetEditProject(-1)->context = Ptr<VContext>(new QuillonContext(&engine));
  int status = 0;
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, !o.open, 0));
  seam->SetImportOptions(options);
  DataPushScript script(*seam);
  const std::filesystem::path folder = std::filesystem::absolute(o.file).parent_path();
  script.SetPathMapper([&folder](const std::string& path) {
    // Program paths ("M:\...") stand as they are; native paths are taken from the
    // calls file's folder.
    if (path.size() >= 2 && path[1] == ':') return plat::Utf8ToUtf16(path);
    return ProgramPathOf((folder / path).string());
  });
  if (o.calls) script.SetEcho([](const std::string& line) { std::printf("call %s\n", line.c_str()); });
  try {
    if (o.format == "adl") {
      AES31BisonReader reader;
      reader.SetFadesOnClips(o.fadesOnClips);
      reader.SetLookUpInMediaStore(o.searchMedia);
      PrintingSeam printing(*seam);
      VDataPush* to = o.calls ? static_cast<VDataPush*>(&printing) : seam.get();
      const std::u16string path = ProgramPathOf(o.file);
      try {
        if (!reader.Open(to, path.c_str())) {
          std::fprintf(stderr, "formats: Error reading file %s.\nFile could be corrupt, or invalid AES31 file.\n",
                       o.file.c_str());
          status = 1;
        }
      } catch (const AES31_ErrorStruct& e) {
        std::fprintf(stderr, "formats: %s:%d: %s\n", o.file.c_str(), e.line, e.what());
        status = 1;
      }
    } else if (o.format == "qn4") {
      // QN4 edit lists: the reader of the main window's import command.
      PrintingSeam printing(*seam);
      VDataPush* to = o.calls ? static_cast<VDataPush*>(&printing) : seam.get();
      // On a mapped drive when one holds the list (its media are looked for beside it).
      const std::u16string mapped = ProgramPathOf(o.file);
      // A list beginning "REVISION = 3" is of the older QN3 kind, as the import command
      // chooses.
      QN3BisonReader qn3Reader;
      QN4BisonReader qn4Reader;
      QN4BisonReader& reader = IsQn3List(mapped) ? qn3Reader : qn4Reader;
      try {
        if (!reader.Open(to, mapped.c_str())) {
          std::fprintf(stderr, "formats: Failed to parse file %s\n", o.file.c_str());
          status = 1;
        }
      } catch (const QN4_ErrorStruct& e) {
        std::fprintf(stderr, "formats: Failed to parse file %s:%d: %s\n", o.file.c_str(), e.line, e.what());
        status = 1;
      } catch (const QN3_ErrorStruct& e) {
        std::fprintf(stderr, "formats: Failed to parse file %s:%d: %s\n", o.file.c_str(), e.line, e.what());
        status = 1;
      }
    } else if (o.format == "omf") {
      // OMF compositions: the main window's OMF import.
      OmfImportOptions omfOptions = ProcessOmfImportOptions();
      for (const std::string& kv : o.omfOptions) {
        const size_t eq = kv.find('=');
        if (eq == std::string::npos || !omfOptions.SetByKeyword(kv.substr(0, eq), kv.substr(eq + 1))) {
          std::fprintf(stderr, "formats: bad OMF option \"%s\"\n", kv.c_str());
          return 2;
        }
      }
      std::vector<std::u16string> folders;
      for (const std::string& f : o.searchFolders) folders.push_back(plat::Utf8ToUtf16(f));
      PrintingSeam printing(*seam);
      VDataPush* to = o.calls ? static_cast<VDataPush*>(&printing) : seam.get();
      const std::u16string mapped = ProgramPathOf(o.file);
      if (!RunOmfImport(to, mapped, omfOptions, folders)) {
        // What the import told the user says why.
        for (const std::u16string& line : session.ui.Transcript()) {
          std::fprintf(stderr, "formats: %s\n", Narrow(line).c_str());
        }
        std::fprintf(stderr, "formats: Cannot read FILE %s\n", o.file.c_str());
        status = 1;
      }
    } else if (o.format == "opentl") {
      // OpenTL projects: the reader of the main window's import command.
      PrintingSeam printing(*seam);
      VDataPush* to = o.calls ? static_cast<VDataPush*>(&printing) : seam.get();
      const std::u16string path = ProgramPathOf(o.file);
      OpenTLBisonReader reader;
      try {
        if (!reader.Open(path.c_str(), to)) {
          std::fprintf(stderr, "formats: Failed to import the OpenTL project %s\n", o.file.c_str());
          status = 1;
        }
      } catch (const TL_ErrorStruct& e) {
        std::fprintf(stderr, "formats: %s:%d: %s\n", o.file.c_str(), e.line, e.what());
        status = 1;
      }
    } else if (o.format == "thomson") {
      // Thomson XML projects: the reader of the main window's import command.
      PrintingSeam printing(*seam);
      VDataPush* to = o.calls ? static_cast<VDataPush*>(&printing) : seam.get();
      const std::u16string path = ProgramPathOf(o.file);
      ThomsonXmlReader reader;
      reader.SetSearchMediaStore(true);
      if (!reader.Open(path.c_str(), to)) {
        std::fprintf(stderr, "formats: Failed to open file %s\n", o.file.c_str());
        status = 1;
      }
    } else if (o.format == "mt" && !o.open) {
      // Into the open project: the Import menu's MT command.
      if (!ImportMtIntoProject(engine, ProgramPathOf(o.file), &options)) {
        std::fprintf(stderr, "formats: cannot import the MT project %s\n", o.file.c_str());
        status = 1;
      }
    } else if (o.format == "mt") {
      // Whole MT projects opened as the project: the MT context's load.
      if (!ImportMtProject(*seam, o.file)) status = 1;
    } else if (throughPlugin) {
      // An import plug-in of the base folder's plug-in folder (formats plugins import).
      const std::string name = o.format.substr(7);
      FileFormatPluginManager plugins;
      plugins.LoadProgramPlugins();
      const Ptr<PluginHolder> plugin = plugins.FindImportPlugin(name);
      PrintingSeam printing(*seam);
      VDataPush* to = o.calls ? static_cast<VDataPush*>(&printing) : seam.get();
      if (!plugin) {
        std::fprintf(stderr, "formats: no import plug-in \"%s\" in %s\n", name.c_str(),
                     Narrow(GetFileFormatPluginsFolder()).c_str());
        status = 1;
      } else if (!ImportThroughFileFormatPlugin(to, plugin, ProgramPathOf(o.file))) {
        std::fprintf(stderr, "formats: the import of %s through %s failed\n", o.file.c_str(), name.c_str());
        status = 1;
      }
    } else if (!script.Run(text.str())) {
      for (const std::string& error : script.GetErrors()) std::fprintf(stderr, "%s: %s\n", o.file.c_str(), error.c_str());
      status = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "formats: the import stopped: %s\n", e.what());
    status = 1;
  }
  if (o.renderTrack >= 0 && !RenderTrack(engine, o.renderTrack, o.renderOut)) {
    std::fprintf(stderr, "formats: cannot render track %d\n", o.renderTrack);
    status = 1;
  }
  for (const ImportOptions::ClipOut& clip : o.clipOuts) {
    if (clip.track >= 0 && !ClipSamples(engine, clip.track, clip.index, clip.out)) {
      std::fprintf(stderr, "formats: cannot write clip %d:%d\n", clip.track, clip.index);
      status = 1;
    }
  }
  if (!o.save.empty() && !engine.Save(plat::Utf8ToUtf16(o.save).c_str(), false)) {
    std::fprintf(stderr, "formats: cannot save %s\n", o.save.c_str());
    status = 1;
  }
  if (o.dump) DumpSeam(engine, *seam, session.ui);
  return status;
}

int RunFormatsPull(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 1) return ToolUsage("formats");
  std::vector<std::string> media;
  if (a.Has("media")) media.push_back(a.Get("media"));
  Session session;
  if (!session.Start(media, a.Get("base"))) return 2;
  EditEngine& engine = *session.engine;
  if (!engine.LoadProjectFile(plat::Utf8ToUtf16(a.positional[0]).c_str(), false, true, false, 0)) {
    std::fprintf(stderr, "formats: cannot load %s\n", a.positional[0].c_str());
    return 1;
  }
  Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, true, 0));
  std::printf("name \"%s\"\n", Narrow(seam->GetProjectName()).c_str());
  const SeamRate rate = seam->GetSampleRate();
  const FrameRate fps = seam->GetFrameRate();
  std::printf("rates sample=%d/%d frame=%d/%d%s\n", rate.numerator, rate.denominator, fps.GetNumerator(),
              fps.GetDenominator(), fps.IsDropFrame() ? " df" : "");
  std::printf("tracks audio=%d video=%d clips=%d\n", seam->GetTrackCount(0), seam->GetTrackCount(1),
              seam->CountClips(-1, 0));
  int status = 0;
  for (int32_t type = 1; type >= 0; --type) {
    for (int32_t n = 0; n < seam->GetTrackCount(type); ++n) {
      Ptr<VTrack> track = seam->GetTrack(type, n);
      std::printf("track type=%d number=%d name=\"%s\"\n", type, n, track ? Narrow(track->GetName()).c_str() : "");
      int32_t position[3] = {};
      std::vector<VClip*> first;
      for (Ptr<VClip> clip = seam->GetFirstClip(type, n, position); clip; clip = seam->GetNextClip(position)) {
        first.push_back(clip.get());
        std::printf("clip type=%d track=%d start=%" PRId64 " length=%" PRId64 " offset=%" PRId64
                    " fadein=%" PRId64 " fadeout=%" PRId64 " guid=%s name=\"%s\"\n",
                    type, n, Samples(clip->GetStart()), Samples(clip->GetDuration()),
                    Samples(clip->GetSourceOffset()), Samples(clip->GetFadeInLength()),
                    Samples(clip->GetFadeOutLength()), Narrow(clip->GetMediaGuid().ToString()).c_str(),
                    Narrow(clip->GetName()).c_str());
      }
      ClipTimeIterator it;
      size_t i = 0;
      for (Ptr<VClip> clip = seam->GetFirstClipFromTime(type, n, SAMPLE64(int64_t(0)), it); clip;
           clip = seam->GetNextClipFromTime(it), ++i) {
        if (i >= first.size() || first[i] != clip.get()) {
          std::printf("walks differ at clip %zu of track %d\n", i, n);
          status = 1;
        }
      }
      if (i != first.size()) {
        std::printf("walks differ in length on track %d\n", n);
        status = 1;
      }
    }
  }
  SeamIterator mediaWalk;
  for (Ptr<VMedia> m = seam->GetFirstMedia(mediaWalk); m; m = seam->GetNextMedia(mediaWalk)) {
    std::printf("media guid=%s type=%d\n", Narrow(m->GetGuid().ToString()).c_str(), m->GetMediaType());
  }
  SeamIterator locators;
  for (Ptr<Locator> l = seam->GetFirstLocator(locators); l; l = seam->GetNextLocator(locators)) {
    std::printf("locator time=%" PRId64 " kind=%d number=%d name=\"%s\"\n", Samples(l->GetTime()), l->GetKind(),
                l->GetNumber(), Narrow(l->GetName()).c_str());
  }
  SAMPLE64 start, end;
  if (seam->GetProjectRange(start, end)) std::printf("range %" PRId64 " %" PRId64 "\n", Samples(start), Samples(end));
  if (seam->GetProjectExtent(start, end)) std::printf("extent %" PRId64 " %" PRId64 "\n", Samples(start), Samples(end));
  return status;
}

int RunFormatsAdlExport(const std::vector<std::string>& args) {
  // The options are flags: "--snap" after "--convert-rate" is an option of its own.
  const ToolArgs a = ToolArgs::Parse(args, {"copy-media", "convert-rate", "snap"});
  if (a.positional.size() != 2) return ToolUsage("formats");
  std::vector<std::string> media;
  if (a.Has("media")) media.push_back(a.Get("media"));
  Session session;
  if (!session.Start(media, a.Get("base"))) return 2;
  // The answer to the question whether to go on once edit points moved to frames.
  if (a.Has("answer")) session.ui.PushAnswer(plat::Utf8ToUtf16(a.Get("answer")));
  EditEngine& engine = *session.engine;
  if (!engine.LoadProjectFile(plat::Utf8ToUtf16(a.positional[0]).c_str(), false, true, false, 0)) {
    std::fprintf(stderr, "formats: cannot load %s\n", a.positional[0].c_str());
    return 1;
  }
  // On a mapped drive when one holds the list, so that the channel files written beside
  // it are on a media drive where an import finds them.
  const std::u16string out = ProgramPathOf(a.positional[1]);
  const bool exported = ExportAes31FromProject(engine, out, a.Has("copy-media"), a.Has("convert-rate"), a.Has("snap"));
  // What the user was told, whether the export went through or not.
  for (const std::u16string& line : session.ui.Transcript()) std::fprintf(stderr, "formats: %s\n", Narrow(line).c_str());
  if (!exported) {
    std::fprintf(stderr, "formats: the export to %s failed\n", a.positional[1].c_str());
    return 1;
  }
  return 0;
}

int RunFormatsPluginExport(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 2) return ToolUsage("formats");
  std::vector<std::string> media;
  if (a.Has("media")) media.push_back(a.Get("media"));
  Session session;
  if (!session.Start(media, a.Get("base"))) return 2;
  EditEngine& engine = *session.engine;
  if (!engine.LoadProjectFile(plat::Utf8ToUtf16(a.positional[1]).c_str(), false, true, false, 0)) {
    std::fprintf(stderr, "formats: cannot load %s\n", a.positional[1].c_str());
    return 1;
  }
  FileFormatPluginManager plugins;
  plugins.LoadProgramPlugins();
  const Ptr<PluginHolder> plugin = plugins.FindExportPlugin(a.positional[0]);
  if (!plugin) {
    std::fprintf(stderr, "formats: no export plug-in \"%s\" in %s\n", a.positional[0].c_str(),
                 Narrow(GetFileFormatPluginsFolder()).c_str());
    return 1;
  }
  const bool ok = ExportThroughFileFormatPlugin(engine, plugin);
  for (const std::u16string& line : session.ui.Transcript()) std::printf("told %s\n", Narrow(line).c_str());
  if (!ok) {
    std::fprintf(stderr, "formats: the export of %s through %s failed\n", a.positional[1].c_str(),
                 a.positional[0].c_str());
    return 1;
  }
  return 0;
}

int RunFormatsMt(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(std::vector<std::string>(args.begin() + 1, args.end()));
  const bool saveAs = args[0] == "save-as";
  if (a.positional.size() != (saveAs ? 2u : 1u)) return ToolUsage("formats");
  std::vector<std::string> media;
  if (a.Has("media")) media.push_back(a.Get("media"));
  Session session;
  if (!session.Start(media, a.Get("base"))) return 2;
  EditEngine& engine = *session.engine;
  Ptr<MTContext> context(new MTContext());
  int status = 0;
  std::string sourceExtension = std::filesystem::path(a.positional[0]).extension().string();
  for (char& c : sourceExtension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (saveAs && sourceExtension == ".mt") {
    // An MT project as the program holds it once opened, saved under a new name by the
    // context that read it (its own waves stay in the old file, attached to the new one).
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = plat::Utf8ToUtf16(std::filesystem::path(a.positional[0]).stem().string());
    engine.NewProject(info);
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, false, 0));
    context->SetDataPushPull(Ptr<VObject>(seam));
    if (!context->OpenExisting(ProgramPathOf(a.positional[0]).c_str()) || !context->Load()) {
      status = 1;
    } else {
      if (a.Has("kwl3")) context->SelectVariant(true);
      if (!context->SaveAs(ProgramPathOf(a.positional[1]).c_str())) status = 1;
    }
  } else if (saveAs) {
    if (!engine.LoadProjectFile(plat::Utf8ToUtf16(a.positional[0]).c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "formats: cannot load %s\n", a.positional[0].c_str());
      return 1;
    }
    // The Export menu's MT command.
    if (!ExportMtFromProject(engine, ProgramPathOf(a.positional[1]), a.Has("kwl3"))) status = 1;
  } else {
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = plat::Utf8ToUtf16(std::filesystem::path(a.positional[0]).stem().string());
    engine.NewProject(info);
    Ptr<EditEngineDataPushPull> seam(new EditEngineDataPushPull(&engine, false, 0));
    context->SetDataPushPull(Ptr<VObject>(seam));
    if (!context->OpenExisting(ProgramPathOf(a.positional[0]).c_str()) || !context->Load() || !context->Save()) {
      status = 1;
    }
  }
  context->Close();
  context->SetDataPushPull(Ptr<VObject>());
  for (const std::u16string& line : session.ui.Transcript()) std::printf("told %s\n", Narrow(line).c_str());
  if (status != 0) std::fprintf(stderr, "formats: the MT save of %s failed\n", a.positional.back().c_str());
  return status;
}
