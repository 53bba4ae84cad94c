// orvix-tool mixdown: the audio file mixdown of a project without its window, as the
// dialog's OK and "Normalize" run it.
//
//   mixdown PROJECT [--media L=/FOLDER]... [--new AUDIO [--import "TRACK START FILE"]...] --range project|inout|clips [--in S --out S]
//           [--mode 0..6] [--type wav|bwave|aif] [--ixml] [--bits native|8|16|24] [--rate R]
//           [--gain DB] [--normalize] --folder D [--prefix P] [--naming number|name]
//           [--select N,N,...] [--selected-tracks] [--empty-tracks] [--align] [--clip-eq] [--clip-level]
//           [--clip-fades] [--overwrite] [--background] [--place]
//
// The project (a native project file, e.g. saved by `orvix-tool edit`) is opened with its
// media found on the mapped media devices; with --new it is a new project of AUDIO audio
// tracks, each --import placing a file's channels as clips from track TRACK (0-based) on
// at START (samples). "project" renders from the first clip start
// to the last clip end, "inout" from --in to --out (samples, fractions allowed, or
// timecode HH:MM:SS:FF), --align moves them to video frame boundaries, "clips"
// writes every clip of the project into its own file (each multichannel clip into one).
// --select selects the audio tracks of those numbers (1-based) and no other. --gain is
// in dB; --normalize measures the normalising gain first and exports with it ("gain N"
// in tenths of a dB). --background queues the clip exports as background jobs and waits
// for them. --clip-eq, --clip-level and --clip-fades render the clips' EQ, their levels,
// and soft edges at the range ends. Prints "file PATH" for every file written and
// "place PATH TRACK IN" for the placement list (with --place); the files are then placed
// on the timeline as new clips and the project is saved.
//
// Exit status: 0 when the export succeeded, 1 when it was refused or failed ("A problem
// occured during export"), 2 for a usage error.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/VException.h"
#include "formats/project/QuillonContext.h"
#include "jobs/AudioMixdown.h"
#include "jobs/BackgroundTaskManager.h"
#include "media/store/DataSourceManager.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "media/store/VContext.h"
#include "timeline/model/VTrack.h"
#include "tools/ToolCommand.h"

namespace {

bool ParseDouble(const std::string& text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0 && std::isfinite(value) && value >= low && value <= high;
}

/// Samples (fractions allowed) or a timecode "HH:MM:SS:FF" of the project's frame rate.
bool ParseTime(const std::string& text, double& samples, bool projectOpen = false) {
  int h = 0, m = 0, sec = 0, f = 0;
  char end = 0;
  if (text.find(':') != std::string::npos) {
    if (std::sscanf(text.c_str(), "%d:%d:%d:%d%c", &h, &m, &sec, &f, &end) != 4 || h < 0 || m < 0 || sec < 0 ||
        f < 0 || m > 59 || sec > 59 || (projectOpen && f >= g_pTimeDomain->GetFramesPerSecond())) {
      return false;
    }
    SAMPLE64 t;
    t.FromPtu(HMSFToPtu(h, m, sec, f, 0, 0, *g_pTimeDomain), *g_pTimeDomain);
    samples = t.GetSamples();
    return true;
  }
  return ParseDouble(text, 0, 1e12, samples);
}

int Usage() { return ToolUsage("mixdown"); }

int RunMixdown(const std::vector<std::string>& argv) {
  std::vector<std::string> media;
  std::vector<std::string> imports;
  std::vector<std::string> rest;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--media" && i + 1 < argv.size()) {
      media.push_back(argv[++i]);
    } else if (argv[i] == "--import" && i + 1 < argv.size()) {
      imports.push_back(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const ToolArgs a = ToolArgs::Parse(rest, {"ixml", "normalize", "selected-tracks", "empty-tracks", "overwrite",
                                            "background", "place", "align", "clip-eq", "clip-level", "clip-fades"});
  if (a.positional.size() != 1 || !a.Has("folder")) return Usage();
  AudioMixdown::Settings s;
  const std::string range = a.Get("range", "project");
  s.what = range == "clips" ? 1 : range == "inout" ? 2 : range == "project" ? 0 : -1;
  const std::string type = a.Get("type", "wav");
  s.fileType = type == "wav" ? 0 : type == "bwave" ? 1 : type == "aif" ? 2 : -1;
  const std::string bits = a.Get("bits", "native");
  s.bitDepthIndex = bits == "native" ? 0 : bits == "8" ? 1 : bits == "16" ? 2 : bits == "24" ? 3 : -1;
  double mode = 2, rate = 0, gainDb = 0, in = 0, out = 0;
  if (s.what < 0 || s.fileType < 0 || s.bitDepthIndex < 0 ||
      (a.Has("mode") && (!ParseDouble(a.Get("mode"), 0, 6, mode) || mode != std::floor(mode))) ||
      (a.Has("rate") && !ParseDouble(a.Get("rate"), 8000, 192000, rate)) ||
      (a.Has("gain") && !ParseDouble(a.Get("gain"), -99, 99, gainDb)) ||
      (a.Has("in") && !ParseTime(a.Get("in"), in)) || (a.Has("out") && !ParseTime(a.Get("out"), out)) ||
      (s.what == 2 && (!a.Has("in") || !a.Has("out")))) {
    return Usage();
  }
  s.outputMode = int32_t(mode);
  s.iXML = a.Has("ixml");
  s.clipsInBackground = a.Has("background");
  s.overwrite = a.Has("overwrite");
  s.emptyTracks = a.Has("empty-tracks");
  s.selectedTracksOnly = a.Has("selected-tracks");
  s.alignToFrames = a.Has("align");
  s.clipEq = a.Has("clip-eq");
  s.clipLevel = a.Has("clip-level");
  s.clipFades = a.Has("clip-fades");
  s.naming = a.Get("naming", "number") == "name" ? 1 : 0;
  s.prefix = plat::Utf8ToUtf16(a.Get("prefix", ""));
  s.gain = int32_t(std::lround(gainDb * 10.0));

  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LoadBaseDirectory();
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  for (const std::string& mapping : media) {
    if (mapping.size() < 3 || mapping[1] != '=' || !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
      std::fprintf(stderr, "bad drive mapping \"%s\"\n", mapping.c_str());
      SetGlobalUI(nullptr);
      EditEngineStudio::Install(nullptr);
      return 2;
    }
  }
  // The folder on a mapped drive is named by its letter, as the program names it.
  s.folder = plat::DriveTable::Get().ToProgramPath(a.Get("folder"));
  if (s.folder.empty()) s.folder = NativeToProgramPath(a.Get("folder"));
  if (!s.folder.empty() && s.folder.back() != u'\\') s.folder += u'\\';
  SetCompanyName();
  SetConfigCommandLine(u"-NOMEDIATHREAD");
  Ptr<DataSourceManager> store(new DataSourceManager());
  SetDataSourceManager(store);
  store->Startup(Ptr<VProgressDisplay>());
  store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  int status = 0;
  {
    EditEngine engine;
    EditEngine::Install(&engine);
    Ptr<Mervale2Context> context;
    double newTracks = 0;
    if (a.Has("new") && ParseDouble(a.Get("new"), 1, 256, newTracks)) {
      // A new project of that many audio tracks, with the imported files on them.
      const std::u16string path = plat::Utf8ToUtf16(a.positional[0]);
      context = new QuillonContext(&engine);
      Ptr<VProjectInfo> info(new VProjectInfo());
      info->name = u"Mixdown";
      engine.NewProject(info);
      engine.SetProjectPath(path.c_str());
      context->SetProjectPath(path);
      engine.SetProjectContext(Ptr<VContext>(context));
      store->SetContext(Ptr<VContext>(context));
      for (int i = 0; i < int(newTracks); ++i) {
        Ptr<VTrack> track(new AudioTrack());
        track->SetName(plat::Utf8ToUtf16("Audio " + std::to_string(i + 1)).c_str());
        engine.AddTrack(track);
      }
      for (const std::string& text : imports) {
        // TRACK START PATH: the file's channels as clips from audio track TRACK (0-based) on.
        const size_t first = text.find(' '), second = text.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
          std::fprintf(stderr, "bad import \"%s\" (expected TRACK START FILE)\n", text.c_str());
          status = 2;
          break;
        }
        ImportClipsRequest request;
        request.audioTrack = std::atoi(text.substr(0, first).c_str());
        request.placement = SAMPLE64(int64_t(std::atoll(text.substr(first + 1, second - first - 1).c_str())));
        request.path = plat::Utf8ToUtf16(text.substr(second + 1));
        if (!engine.ImportExternalAudioFileAndMakeClipsUsingContext(request)) {
          std::fprintf(stderr, "cannot import %s\n", text.c_str());
          status = 1;
        }
      }
    } else if (a.Has("new")) {
      std::fprintf(stderr, "bad track count %s\n", a.Get("new").c_str());
      status = 2;
    } else if (!(context = OpenNativeProject(engine, plat::Utf8ToUtf16(a.positional[0])))) {
      std::fprintf(stderr, "cannot load %s\n", a.positional[0].c_str());
      status = 1;
    }
    Ptr<BackgroundTaskManager> manager;
    if (status == 0 && s.clipsInBackground) {
      manager = new BackgroundTaskManager();
      SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(manager));
      manager->Start();
    }
    std::vector<Ptr<VTrack>> tracks;
    if (const Ptr<TrackList> list = engine.GetTracks()) {
      TrackList::Position position;
      for (Ptr<VTrack> t = list->GetFirst(position); position; t = list->GetNext(position)) tracks.push_back(t);
    }
    if (a.Has("select")) {
      std::set<int> chosen;
      const std::string text = a.Get("select");
      for (size_t from = 0; from <= text.size();) {
        const size_t comma = std::min(text.find(',', from), text.size());
        chosen.insert(std::atoi(text.substr(from, comma - from).c_str()));
        from = comma + 1;
      }
      int number = 0;
      for (const Ptr<VTrack>& t : tracks) {
        if (t->GetMediaType() != 0) continue;
        t->SetSelected(chosen.count(++number) != 0, nullptr);
      }
    }
    s.sampleRate = rate > 0 ? int32_t(rate) : g_pTimeDomain->GetSampleRateNumerator();
    bool ok = status == 0;
    std::vector<std::u16string> written;
    if (ok && s.what == 1) {
      SAMPLE64 start, end;
      engine.GetProjectExtent(start, end, true);
      engine.SelectRegion(start, end, -1, -1, false, false);
      MultiChannelClipGroups groups;
      engine.GetSelectedClipGroups(groups, false);
      AudioMixdown::ClipExportReport report;
      if (a.Has("normalize") && AudioMixdown::ExportSelectedClips(groups, s, false, report)) {
        s.gain = report.normaliseGain;
        std::printf("gain %d\n", s.gain);
      }
      ok = AudioMixdown::ExportSelectedClips(groups, s, true, report);
      written = report.written;
      if (manager) {
        for (int i = 0; i < 600000 && !manager->IsIdle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else if (ok) {
      SAMPLE64 rangeIn, rangeOut;
      if (s.what == 0) {
        engine.GetProjectExtent(rangeIn, rangeOut, true);
      } else {
        // A timecode counts in the frames of the project now open.
        if (!ParseTime(a.Get("in"), in, true) || !ParseTime(a.Get("out"), out, true)) {
          std::fprintf(stderr, "bad range %s %s\n", a.Get("in").c_str(), a.Get("out").c_str());
          status = 2;
        }
        rangeIn = SAMPLE64(in);
        rangeOut = SAMPLE64(out);
      }
      if (s.alignToFrames) AudioMixdown::AlignToFrames(rangeIn, rangeOut);
      // The dialog's own export of a range over the open project.
      const std::u16string target = s.folder + s.prefix + AudioMixdown::GetExtension(s.fileType);
      const int32_t nativeBytes = 3;
      AudioMixdown::RangeReport report;
      if (status == 0 && a.Has("normalize") &&
          AudioMixdown::ExportRange(engine, s, rangeIn, rangeOut, target, nativeBytes, false, false, report)) {
        s.gain = report.normaliseGain;
        std::printf("gain %d\n", report.normaliseGain);
      }
      ok = status == 0 &&
           AudioMixdown::ExportRange(engine, s, rangeIn, rangeOut, target, nativeBytes, a.Has("place"), true, report);
      written = report.written;
      for (const AudioMixdown::Placement& p : report.placements) {
        std::printf("place %s %d %lld\n", plat::Utf16ToUtf8(p.path).c_str(), p.track + 1,
                    static_cast<long long>(p.in.GetSamples()));
      }
      // The dialog's OK places the files once the export succeeded, then the project
      // is kept with them.
      if (ok && !report.placements.empty()) {
        if (!AudioMixdown::PlaceRenderedFiles(engine, report.placements, rangeIn, rangeOut)) {
          UserWarning(u"The rendered files could not all be placed");
          status = 1;
        }
        // A project never saved before (--new) is saved as its file.
        const Ptr<VContext> kept = engine.GetContext();
        bool saved = kept && kept->Save();
        if (kept && !saved) {
          kept->SuppressCommentPrompt(true);
          saved = kept->SaveAs(plat::Utf8ToUtf16(a.positional[0]).c_str());
        }
        if (!saved) {
          std::fprintf(stderr, "cannot save %s\n", a.positional[0].c_str());
          status = 1;
        }
      }
    }
    for (const std::u16string& p : written) std::printf("file %s\n", plat::Utf16ToUtf8(p).c_str());
    if (!ok && status == 0) {
      UserWarning(u"A problem occured during export");
      status = 1;
    }
    if (manager) {
      SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
      manager = Ptr<BackgroundTaskManager>();
    }
    for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
    EditEngine::Install(nullptr);
  }
  store->StopScanThread();
  SetDataSourceManager(Ptr<DataSourceManager>());
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}

ToolCommand mixdownCommand(
    "mixdown",
    "PROJECT [--media L=/FOLDER]... [--new AUDIO [--import \"TRACK START FILE\"]...] --range project|inout|clips [--in S --out S] [--mode 0..6] "
    "[--type wav|bwave|aif] [--ixml] [--bits native|8|16|24] [--rate R] [--gain DB] [--normalize] --folder D "
    "[--prefix P] [--naming number|name] [--select N,N,...] [--selected-tracks] [--empty-tracks] [--align] "
    "[--clip-eq] [--clip-level] [--clip-fades] [--overwrite] [--background] [--place]",
    "renders a project's tracks, range or clips into audio files as the mixdown dialog does", RunMixdown);

}  // namespace
