// orvix-tool export-video and import-video: the video export and the video import of a
// native project without their windows.
//
//   export-video PROJECT --media L=/FOLDER... --format quicktime|avi|bitmap|native|mpeg|d10|longgop
//                --range project|clip|inout --out PATH [--audio] [--colour gpu|601|709|auto]
//                [--size WxH] [--selection every|interval:N|locators] [--digits 4..7] [--dv]
//                [--codec NAME] [--compress-audio] [--select N,N...] [--at S]
//                [--range-in S --range-out S]
//     sets the export chooser's choices and the format panel's settings as the windows
//     would store them (the panel's own settings text), then runs the chooser's OK and
//     the export. --select selects the audio tracks of those numbers (1-based, the
//     others are deselected); --at puts the play head at S samples (the current clip
//     is the one there); --range-in and --range-out set the in and out points (samples).
//     --codec names the AVI compressor or the QuickTime codec (its four-character code
//     or name); QuickTime sound is 16-bit unless --compress-audio. Prints "frames N",
//     "channels N" and "progress TEXT".
//   import-video FILE --project P --media L=/FOLDER... [--format uncompressed|dv25]
//                [--scale native|pal|ntsc|hd|WxH] [--crop] [--rate native|pal|ntsc|film|R]
//                [--range A-B] [--audio] [--matrix auto|601|709] [--at S] [--as-is]
//                [--drop no-sound|ask-sound[,own-timecode]] [--answers yes,no]
//     imports FILE into the project as the import dialog's OK does and saves it (with
//     --as-is the file's own media is placed, as a file dropped onto the timeline; with
//     --drop it is taken as a file dropped on the timeline is: its sound left out or
//     asked for, with --answers answering, and placed at its own start timecode; each
//     question asked prints "asked TEXT"). Prints
//     "frames N", "video-clip NAME START LENGTH" and an "audio-clip NAME TRACK" line per
//     channel placed.
//
// Exit status: 0 when the export or import was done, 1 when it was refused or failed
// (the warnings on standard error), 2 for a usage error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engines/VAVEngine.h"
#include "formats/foreign/VideoExportSinks.h"
#include "formats/project/QuillonContext.h"
#include "jobs/CExportQuickTimeOptions.h"
#include "jobs/CExportSequentialBitmapsOptions.h"
#include "jobs/ExportAVIOptions.h"
#include "jobs/ExportMpegOptions.h"
#include "jobs/ExportOptions.h"
#include "jobs/ExportToVideo.h"
#include "jobs/ExportVmuOptions.h"
#include "jobs/ImportVideo.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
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
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "tools/ToolCommand.h"

namespace {

bool ParseVideoNumber(const std::string& text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0 && std::isfinite(value) && value >= low && value <= high;
}

bool ParseVideoSize(const std::string& text, int32_t& width, int32_t& height) {
  char extra = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &extra) == 2 && width >= 2 && height >= 2 &&
         width <= 10000 && height <= 10000;
}

/// A program path as given ("M:\\Media\\clip.vmu"), or a native path through the
/// mapped drive that holds it (Z: when none does).
std::u16string ProgramPathOfVideo(const std::string& path) {
  if (plat::HasDriveLetter(std::string_view(path))) return plat::Utf8ToUtf16(path);
  const std::string native = std::filesystem::absolute(path).lexically_normal().string();
  const std::u16string mapped = plat::DriveTable::Get().ToProgramPath(native);
  return mapped.empty() ? NativeToProgramPath(native) : mapped;
}

/// The media store over the mapped devices and the project opened in an edit engine,
/// for one command; everything is given back at the end.
class ProjectSession {
 public:
  explicit ProjectSession(HeadlessUI& ui) : m_ui(ui) {
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    SetGlobalUI(&m_ui);
    LoadBaseDirectory();
    CreateStartUpFolders();
    SweepEndedPartialFiles();
    LoadGlobalSetupConfig();
    LoadVideoConfig();
    LoadImportConfig();
    LoadExportConfig();
  }
  ~ProjectSession() {
    for (const std::u16string& line : m_ui.Transcript())
      std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
    if (m_engineInstalled) EditEngine::Install(nullptr);
    m_context = Ptr<Mervale2Context>();
    m_edit.reset();
    if (m_store) {
      m_store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
    }
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  bool MapDrives(const std::vector<std::string>& mappings) {
    for (const std::string& mapping : mappings) {
      if (mapping.size() < 3 || mapping[1] != '=' ||
          !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
        std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", mapping.c_str());
        return false;
      }
    }
    SetCompanyName();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    try {
      SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
      LoadMediaGuidCounter();
    } catch (...) {
      std::fprintf(stderr, "the media identities cannot be counted\n");
      return false;
    }
    m_store = new DataSourceManager();
    SetDataSourceManager(m_store);
    m_store->Startup(Ptr<VProgressDisplay>());
    m_store->WaitForUrgentScan(Ptr<VProgressDisplay>());
    m_store->SetVideoRecordFormat(g_videoSettings.videoRecordFormat);
    m_store->SetVideoRecordJpegQuality(g_videoSettings.videoRecordJpegQuality);
    return true;
  }
  bool Open(const std::string& project) {
    m_edit = std::make_unique<EditEngine>();
    EditEngine::Install(m_edit.get());
    m_engineInstalled = true;
    m_path = plat::Utf8ToUtf16(project);
    m_context = OpenNativeProject(*m_edit, m_path);
    if (!m_context) {
      std::fprintf(stderr, "cannot load %s\n", project.c_str());
      return false;
    }
    if (m_store) m_store->SetContext(Ptr<VContext>(m_context));
    return true;
  }
  bool Save() {
    if (m_edit->Save(m_path.c_str(), false)) return true;
    std::fprintf(stderr, "cannot save %s\n", plat::Utf16ToUtf8(m_path).c_str());
    return false;
  }
  EditEngine& Edit() { return *m_edit; }

 private:
  HeadlessUI& m_ui;
  std::unique_ptr<EditEngineStudio> m_studio;
  Ptr<DataSourceManager> m_store;
  std::unique_ptr<EditEngine> m_edit;
  Ptr<Mervale2Context> m_context;
  std::u16string m_path;
  bool m_engineInstalled = false;
};

/// Splits "--media" (repeatable) from the rest.
std::vector<std::string> TakeMappings(const std::vector<std::string>& argv, std::vector<std::string>& rest) {
  std::vector<std::string> media;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--media" && i + 1 < argv.size()) media.push_back(argv[++i]);
    else rest.push_back(argv[i]);
  }
  return media;
}

int ExportUsage() { return ToolUsage("export-video"); }

/// The file the chooser's window names (the panels of the MPEG formats keep no path).
std::u16string g_exportOutPath;

/// The chooser's window as the user works it: the output file typed into the panel,
/// then OK.
bool RunChooserWithPath(ExportOptions& chooser, VAVExportDataSink** sink) {
  ExportOptionsBaseDialog* panel = chooser.GetPanel();
  if (panel == nullptr || !chooser.IsOkEnabled()) {
    UserWarning(u"No range can be exported in this format");
    return false;
  }
  panel->SetPath(g_exportOutPath);
  *sink = chooser.OnOK();
  if (*sink == nullptr && !panel->GetMessage().empty() && dynamic_cast<ExportMpegOptions*>(panel) == nullptr)
    UserWarning(u"%s", panel->GetMessage().c_str());
  return *sink != nullptr;
}

/// The format panel's settings as its window would store them.
bool StorePanelSettings(const ToolArgs& a, int32_t format, const std::u16string& out) {
  int32_t width = 0, height = 0;
  const bool resize = a.Has("size");
  if (resize && !ParseVideoSize(a.Get("size"), width, height)) return false;
  const std::string codec = a.Get("codec");
  switch (format) {
    case ExportOptions::kQuickTime: {
      CExportQuickTimeOptions panel;
      panel.SetPath(out);
      if (!codec.empty()) {
        int32_t found = -1;
        const std::string code = codec.size() == 3 ? codec + " " : codec;
        for (size_t i = 0; i < panel.GetCodecs().size() && found < 0; ++i) {
          const uint32_t t = panel.GetCodecs()[i].type;
          const std::string four{char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
          if (four == code) found = int32_t(i);
        }
        if (found < 0) found = panel.FindCodec(plat::Utf8ToUtf16(codec));
        if (found < 0) return false;
        panel.SelectCodec(found);
      }
      panel.SetAudioIndex(a.Has("compress-audio") ? 0 : 1);
      panel.SetResize(resize);
      if (resize) panel.SetNewSize(width, height);
      panel.OnOK();
      return true;
    }
    case ExportOptions::kAvi: {
      ExportAVIOptions panel;
      panel.SetPath(out);
      if (!codec.empty()) {
        const int32_t found = panel.FindCompressor(plat::Utf8ToUtf16(codec));
        if (found < 0) return false;
        panel.SelectCompressor(found);
      }
      panel.SetResize(resize);
      panel.SetNewSize(resize ? width : 2, resize ? height : 2);
      panel.OnOK();
      return true;
    }
    case ExportOptions::kBitmap: {
      CExportSequentialBitmapsOptions panel;
      panel.SetPath(out);
      double digits = 4;
      if (a.Has("digits") && (!ParseVideoNumber(a.Get("digits"), 4, 7, digits) || digits != std::floor(digits)))
        return false;
      panel.SetDigitsIndex(int32_t(digits) - 4);
      const std::string selection = a.Get("selection", "every");
      if (selection == "every") {
        panel.SetFrameSelection(0);
      } else if (selection == "locators") {
        panel.SetFrameSelection(2);
      } else if (selection.rfind("interval:", 0) == 0) {
        double n = 0;
        if (!ParseVideoNumber(selection.substr(9), 0, 1000, n) || n != std::floor(n)) return false;
        panel.SetFrameSelection(1);
        panel.SetInterval(int32_t(n));
      } else {
        return false;
      }
      panel.SetResize(resize);
      if (resize) panel.SetNewSize(width, height);
      panel.OnOK();
      return true;
    }
    case ExportOptions::kNative: {
      ExportVmuOptions panel;
      panel.SetPath(out);
      if (a.Has("dv")) {
        if (!panel.IsDvAllowed()) {
          std::fprintf(stderr, "DV is offered at 25 and 29.97 frames a second only\n");
          return false;
        }
        panel.SetFormat(1);
      }
      panel.SetResize(resize && !a.Has("dv"));
      if (resize) panel.SetNewSize(width, height);
      panel.OnOK();
      return true;
    }
    default: {
      ExportMpegOptions panel(nullptr);
      panel.SetPath(out);
      panel.OnOK();
      return true;
    }
  }
}

int RunExportVideo(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  const std::vector<std::string> media = TakeMappings(argv, rest);
  const ToolArgs a = ToolArgs::Parse(rest, {"audio", "dv", "compress-audio"});
  if (a.positional.size() != 1 || !a.Has("format") || !a.Has("out")) return ExportUsage();
  static const char* const formats[] = {"quicktime", "avi", "bitmap", "native", "mpeg", "d10", "longgop"};
  int32_t format = -1;
  for (int32_t i = 0; i < 7; ++i) {
    if (a.Get("format") == formats[i]) format = i;
  }
  const std::string range = a.Get("range", "project");
  const int32_t what = range == "project" ? 0 : range == "clip" ? 1 : range == "inout" ? 2 : -1;
  const std::string colour = a.Get("colour", "auto");
  const int32_t conversion = colour == "gpu" ? 0 : colour == "601" ? 1 : colour == "709" ? 2 : colour == "auto" ? 3 : -1;
  double at = 0, in = -1, out = -1;
  if (format < 0 || what < 0 || conversion < 0 || (a.Has("at") && !ParseVideoNumber(a.Get("at"), 0, 1e13, at)) ||
      (a.Has("range-in") && !ParseVideoNumber(a.Get("range-in"), 0, 1e13, in)) ||
      (a.Has("range-out") && !ParseVideoNumber(a.Get("range-out"), 0, 1e13, out)))
    return ExportUsage();

  HeadlessUI ui;
  int status = 0;
  {
    ProjectSession session(ui);
    if (!session.MapDrives(media)) return 2;
    if (!session.Open(a.positional[0])) return 1;
    EditEngine& edit = session.Edit();
    if (a.Has("select")) {
      std::set<int> chosen;
      const std::string text = a.Get("select");
      for (size_t from = 0; from <= text.size();) {
        const size_t comma = std::min(text.find(',', from), text.size());
        chosen.insert(std::atoi(text.substr(from, comma - from).c_str()));
        from = comma + 1;
      }
      int number = 0;
      if (const Ptr<TrackList> list = edit.GetTracks()) {
        TrackList::Position position;
        for (Ptr<VTrack> t = list->GetFirst(position); position; t = list->GetNext(position)) {
          if (t && t->GetMediaType() == 0) t->SetSelected(chosen.count(++number) != 0, nullptr);
        }
      }
    }
    if (in >= 0) edit.SetInPoint(SAMPLE64(in));
    if (out >= 0) edit.SetOutPoint(SAMPLE64(out));
    StartVideoExportSinks();
    if (!StorePanelSettings(a, format, ProgramPathOfVideo(a.Get("out")))) {
      std::fprintf(stderr, "the %s options cannot be set from these arguments\n", formats[format]);
      StopVideoExportSinks();
      return 2;
    }
    g_exportSettings.format = format;
    g_exportSettings.what = what;
    g_exportSettings.audio = a.Has("audio");
    g_exportSettings.yCrCbToRgbAlgorithm = conversion;
    g_exportOutPath = ProgramPathOfVideo(a.Get("out"));
    SetExportOptionsWindow(RunChooserWithPath);
    VideoExportContext context;
    context.edit = &edit;
    context.mixer = Ptr<Mixer>(new Mixer());
    context.playHead = SAMPLE64(at);
    VideoExportReport report;
    const bool ran = ExportToVideo(context, &report);
    SetExportOptionsWindow(nullptr);
    StopVideoExportSinks();
    std::printf("frames %d\nchannels %d\nprogress %s\n", int(report.framesDone), int(report.audioChannels),
                plat::Utf16ToUtf8(report.progressText).c_str());
    if (!ran || !report.started || report.failed || report.cancelled) status = 1;
  }
  return status;
}

int ImportUsage() { return ToolUsage("import-video"); }

/// The words of a comma list, empty ones left out.
std::vector<std::string> SplitDropWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from) words.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return words;
}

int RunImportVideo(const std::vector<std::string>& argv) {
  std::vector<std::string> rest;
  const std::vector<std::string> media = TakeMappings(argv, rest);
  const ToolArgs a = ToolArgs::Parse(rest, {"crop", "audio", "as-is"});
  if (a.positional.size() != 1 || !a.Has("project")) return ImportUsage();
  const std::string format = a.Get("format", "uncompressed");
  const std::string scale = a.Get("scale", "native");
  const std::string rate = a.Get("rate", "native");
  const std::string matrix = a.Get("matrix", "auto");
  const int32_t recordFormat = format == "uncompressed" ? 0 : format == "dv25" ? 1 : -1;
  const int32_t conversion = matrix == "auto" ? 0 : matrix == "601" ? 1 : matrix == "709" ? 2 : -1;
  int32_t customWidth = 0, customHeight = 0;
  const int32_t scaleChoice = scale == "native" ? ImportVideo::kNativeSize
                              : scale == "pal"  ? ImportVideo::kPalSize
                              : scale == "ntsc" ? ImportVideo::kNtscSize
                              : scale == "hd"   ? ImportVideo::kHdSize
                              : ParseVideoSize(scale, customWidth, customHeight) ? ImportVideo::kCustomSize
                                                                                 : -1;
  double customRate = 0;
  const int32_t rateChoice = rate == "native" ? ImportVideo::kNativeRate
                             : rate == "pal"  ? ImportVideo::kPalRate
                             : rate == "ntsc" ? ImportVideo::kNtscRate
                             : rate == "film" ? ImportVideo::kFilmRate
                             : ParseVideoNumber(rate, 0.01, 100, customRate) ? ImportVideo::kCustomRate
                                                                              : -1;
  uint32_t from = 0, to = 0;
  if (a.Has("range")) {
    unsigned long first = 0, last = 0;
    char extra = 0;
    if (std::sscanf(a.Get("range").c_str(), "%lu-%lu%c", &first, &last, &extra) != 2 || first < 1 || last < first ||
        last > 100000000)
      return ImportUsage();
    from = uint32_t(first);
    to = uint32_t(last);
  }
  double at = 0, placeAt = 0;
  if (recordFormat < 0 || conversion < 0 || scaleChoice < 0 || rateChoice < 0 ||
      (a.Has("at") && !ParseVideoNumber(a.Get("at"), 0, 1e13, at)) ||
      (a.Has("place-at") && !ParseVideoNumber(a.Get("place-at"), 0, 1e13, placeAt)))
    return ImportUsage();

  uint32_t dropRules = 0;
  for (const std::string& word : SplitDropWords(a.Get("drop"))) {
    if (word == "no-sound") dropRules |= ImportVideo::kDropNoSound;
    else if (word == "ask-sound") dropRules |= ImportVideo::kDropAskSound;
    else if (word == "own-timecode") dropRules |= ImportVideo::kDropToOwnTimecode;
    else return ImportUsage();
  }

  HeadlessUI ui;
  int status = 0;
  {
    ProjectSession session(ui);
    if (!session.MapDrives(media)) return 2;
    if (!session.Open(a.Get("project"))) return 1;
    EditEngine& edit = session.Edit();
    edit.SetCurrentTime(SAMPLE64(at));
    g_importSettings.audio = a.Has("audio");
    g_importSettings.scaleMethod = scaleChoice;
    g_importSettings.cropInsteadOfScale = a.Has("crop");
    g_importSettings.rgbToYCbCrAlgorithm = conversion;
    g_videoSettings.videoRecordFormat = recordFormat;
    ImportVideo import(Ptr<VAudioEngine>{});
    import.OnInitDialog();
    import.fileName = ProgramPathOfVideo(a.positional[0]);
    // --place-at: the clips go there, as a file dropped at that time does.
    if (a.Has("place-at")) import.placeAt = SAMPLE64(placeAt);
    import.dropRules = dropRules;
    for (const std::string& answer : SplitDropWords(a.Get("answers"))) ui.PushAnswer(plat::Utf8ToUtf16(answer));
    bool ok = false;
    if (a.Has("as-is")) {
      ok = import.PlaceFileAsIs();
    } else if ((ok = import.OnFindFilenameButton())) {
      import.scale = scaleChoice;
      if (scaleChoice == ImportVideo::kCustomSize) import.width = customWidth, import.height = customHeight;
      import.UpdateScale();
      import.rate = rateChoice;
      if (rateChoice == ImportVideo::kCustomRate) import.frameRate = customRate;
      import.UpdateFrameRate();
      import.UpdateFormatControls();
      import.crop = a.Has("crop");
      import.importAudio = a.Has("audio");
      import.conversion = conversion;
      if (a.Has("range")) {
        import.importRange = true;
        import.rangeFrom = from;
        import.rangeTo = to;
      }
      ok = import.OnOK();
    }
    const ImportVideo::Result& result = import.GetResult();
    // The questions a drop asked, one line each.
    for (std::u16string line : ui.Transcript()) {
      if (line.rfind(u"question: ", 0) != 0) continue;
      std::replace(line.begin(), line.end(), u'\n', u' ');
      std::printf("asked %s\n", plat::Utf16ToUtf8(line.substr(10)).c_str());
    }
    std::printf("frames %d\n", int(result.framesWritten));
    if (result.video) {
      std::printf("video-clip %s %lld %lld\n", plat::Utf16ToUtf8(result.video->GetName()).c_str(),
                  (long long)result.video->GetStart().GetSamples(),
                  (long long)(result.video->GetEnd() - result.video->GetStart()).GetSamples());
    }
    for (const Ptr<VClip>& clip : result.audio)
      std::printf("audio-clip %s %d\n", plat::Utf16ToUtf8(clip->GetName()).c_str(), int(clip->GetTrackIndex()));
    if (!result.wavPath.empty())
      std::printf("wav %s%s\n", plat::ToNativePath(std::u16string_view(result.wavPath)).c_str(),
                  result.audioReused ? " reused" : "");
    if (!ok || !result.video) status = 1;
    if (result.video && !session.Save()) status = 1;
  }
  return status;
}

ToolCommand exportVideoCommand(
    "export-video",
    "PROJECT --media L=/FOLDER... --format quicktime|avi|bitmap|native|mpeg|d10|longgop --range project|clip|inout "
    "--out PATH [--audio] [--colour gpu|601|709|auto] [--size WxH] [--selection every|interval:N|locators] "
    "[--digits 4..7] [--dv] [--codec NAME] [--compress-audio] [--select N,N...] [--at S] [--range-in S --range-out S]",
    "exports a project's video with its mixed audio through the export chooser's choices", RunExportVideo);

ToolCommand importVideoCommand(
    "import-video",
    "FILE --project P --media L=/FOLDER... [--format uncompressed|dv25] [--scale native|pal|ntsc|hd|WxH] [--crop] "
    "[--rate native|pal|ntsc|film|R] [--range A-B] [--audio] [--matrix auto|601|709] [--at S] [--place-at S] "
    "[--as-is] [--drop no-sound|ask-sound[,own-timecode]] [--answers yes,no]",
    "imports a foreign picture file into a project as native video with its sound, and saves the project",
    RunImportVideo);

}  // namespace
