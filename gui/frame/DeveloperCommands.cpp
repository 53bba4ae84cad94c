/*
 * Carries out the numbered developer commands: Run switches on the index and either calls the
 * media store, edit engine or video output directly, dispatches an action, or hands over to one of
 * the helpers above it. The index is the one link between the name table, Run's cases and
 * PlaceGeneratedClip, so the three must change together. The helpers take the play position from
 * the audio/video engine and their test files from the "Developer" settings. Findings go to the
 * log, and nothing is returned to the caller.
 */
#include "gui/frame/DeveloperCommands.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "engines/MainFrameCommands.h"
#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "formats/foreign/MxfFileReader.h"
#include "media/store/DataSourceManager.h"
#include "media/store/OscillatorSound.h"
#include "media/store/SignalGeneratorVideoSource.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "base/LogRing.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VTrack.h"

namespace {

// The position in this table is the command index that Run switches on, so taking out or inserting
// an entry would shift the name of every later command. Too many entries for kCount do not
// compile, but too few would leave null pointers at the end.
constexpr const char* kDeveloperNames[DeveloperCommands::kCount] = {
    "DSM Diagnostic",
    "vsync lock ltc chase",
    "Close All Media Completely",
    "Remove All Media Completely",
    "Toggle Buffered Debug",
    "MXF Test",
    "shuttle @ 10x",
    "BuildImportFileTreeOfForeignFiles",
    "Crash - exception",
    "Crash2 - throw_if",
    "",
    "LTC debug in kernel",
    "LTC debug off/Tree init timing",
    "Tree show timeing",
    "Record",
    "Fix munted project",
    "Move 0.5 samples",
    "5 x render audio to track",
    "Sine Clip",
    "Triangle Clip",
    "Video generator",
    "Sync Clip",
};

// Falls back to sample 0 when there is no engine, so callers can use the result without a check of
// their own.
SAMPLE64 DeveloperNow() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
}

// A missing key reads as an empty string, which both MXF tests take to mean "not set" and report.
std::u16string DeveloperSetting(const char16_t* key) { return ConfigSection(u"Developer").String(key, u""); }

/// The resident size of the process in kB (0 when it cannot be read).
long ResidentKb() {
  // Where this file cannot be opened the first getline fails and the function falls through to 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 tests only for a prefix, and 6 is the length of "VmRSS:". strtol skips
    // the blanks before the number and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Measures what an open MXF file costs in memory: it opens every .mxf file directly in the folder,
// without entering subfolders, and logs the growth of the resident size after each.
void MxfFolderTest() {
  namespace fs = std::filesystem;
  const std::string folder = plat::ToNativePath(DeveloperSetting(u"mxfTestFolder"));
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) {
    LogMessage("MXF Test: no test folder (\"mxfTestFolder\" of \"Developer\")");
    return;
  }
  // Holds every opened reader until the function ends. Letting each go inside the loop would free
  // its memory for the next one and hide the cost per file.
  std::vector<Ptr<MxfFileReader>> kept;
  const long start = ResidentKb();
  long before = start;
  int opened = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes. Lowering the case lets ".MXF" match as well.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mxf" || !entry.is_regular_file(error)) continue;
    const std::u16string path = plat::Utf8ToUtf16(entry.path().string());
    Ptr<MxfFileReader> reader = MxfFileReader::Create();
    if (!reader || !reader->Open(path.c_str())) {
      LogMessage("Error - didnt open %s: %d", entry.path().string().c_str(), 0);
      // `before` stays as it was, so memory left behind by a failed open is counted in the next
      // file's figure.
      continue;
    }
    kept.push_back(reader);
    ++opened;
    const long now = ResidentKb();
    // `opened` was raised just above, so the division is never by zero. With a start of 50000 kB,
    // 50400 after the first file and 50900 after the second, the second line shows 500 consumed,
    // 900 since the start and 450 a file.
    LogMessage("Mem consumed = %ld kb, since start = %ld kb, %ldkb/file", now - before, now - start,
               (now - start) / opened);
    before = now;
  }
  LogMessage("%d files opened", opened);
}

// Times two things separately: opening the file, and then asking for the offset of every edit unit
// one by one.
void MxfOffsetsTest() {
  const std::u16string path = DeveloperSetting(u"mxfTestFile");
  if (path.empty()) {
    LogMessage("BuildImportFileTreeOfForeignFiles: no test file (\"mxfTestFile\" of \"Developer\")");
    return;
  }
  Ptr<MxfFileReader> reader = MxfFileReader::Create();
  PerformanceTimer t;
  const bool open = reader && reader->Open(path.c_str());
  // Logged before the result is tested, so a failed open is timed too.
  LogMessage("OpenMXF: %lld us", static_cast<long long>(t.ElapsedMicroseconds()));
  if (!open) {
    LogMessage("Error - didnt open %s: %d", plat::Utf16ToUtf8(path).c_str(), 0);
    return;
  }
  t.Restart();
  int32_t track = 0, essence = 0;
  int64_t read = 0;
  // Takes the first track of kinds 0 and 1; a kind the file does not have is skipped, not treated
  // as an error.
  for (int32_t kind = 0; kind < 2; ++kind) {
    if (!reader->FindTrack(kind, 0, &track, &essence)) continue;
    const int64_t units = reader->GetEditUnitCount(track, essence);
    for (int64_t u = 0; u < units; ++u) {
      int64_t offset = 0, size = 0;
      // Counts only the units whose offset was found, so a logged total below the file's edit
      // units means some lookups failed.
      if (reader->GetOffsetOfEditUnit(track, essence, u, &offset, &size)) ++read;
    }
  }
  LogMessage("Read offsets: %lld us, %lld edit units", static_cast<long long>(t.ElapsedMicroseconds()),
             static_cast<long long>(read));
}

// Run passes 18 for sine, 19 for triangle, 20 for the picture and 21 for sync; any other index
// would also end up as the sync sound.
void PlaceGeneratedClip(EditEngine* edit, int index) {
  if (edit == nullptr) return;
  // A generated sound goes onto the current track when it holds sound; the picture onto
  // the current track when it holds pictures, else onto the project's video track.
  const bool picture = index == 20;
  Ptr<VTrack> track = edit->GetCurrentTrack();
  if (picture && !(track && track->IsOfMediaType(EditEngine::kVideo))) {
    track = edit->HasVideoTrack() ? edit->GetTrack(0) : Ptr<VTrack>();
  }
  const int32_t kind = picture ? EditEngine::kVideo : EditEngine::kAudio;
  // Covers both kinds: a picture that found no video track, and a sound whose current track is
  // missing or of another type. Sound has no fallback track.
  if (!track || !track->IsOfMediaType(kind)) {
    LogMessage("Pemrick: no %s track to place the clip on", picture ? "video" : "current audio");
    return;
  }
  // Read once, so that a sound's start and origin time are the same value even while the transport
  // runs.
  const SAMPLE64 start = DeveloperNow();
  Ptr<VClip> clip;
  if (picture) {
    Ptr<VideoClip> video(new VideoClip());
    video->SetVideoSource(Ptr<VVideoSource>(new SignalGeneratorVideoSource()));
    video->SetStart(start);
    video->SetDuration(SAMPLE64(FRAME(10)));
    video->SetName(u"Signal");
    clip = Ptr<VClip>(video);
  } else {
    const int32_t waveform = index == 18 ? OscillatorSound::kSine
                             : index == 19 ? OscillatorSound::kTriangle
                                           : OscillatorSound::kSync;
    Ptr<SimpleClip> audio(new SimpleClip(Ptr<VSound>(new OscillatorSound(waveform))));
    audio->SetStart(start);
    audio->SetOriginTime(start);
    audio->SetDuration(SAMPLE64(FRAME(300)));
    audio->SetName(index == 18 ? u"Sine wave" : index == 19 ? u"Triangle wave" : u"Sync");
    clip = Ptr<VClip>(audio);
  }
  edit->InsertClipOntoTrack(clip, track, true, true, false, true);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

}  // namespace

const char* DeveloperCommands::Name(int index) {
  return index >= 0 && index < kCount ? kDeveloperNames[index] : "Pemrick";
}

bool DeveloperCommands::Wanted() {
  const std::u16string line = ConfigCommandLineText();
  return line.find(u"-PEMRICK") != std::u16string::npos;
}

void DeveloperCommands::Run(int index, EditEngine* edit, VideoOutputSync* video) {
  // The menu id range is wider than the table: id 34399 gives index 70, which must end here.
  if (index < 0 || index >= kCount) return;
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  switch (index) {
    case 0:
      if (store) store->DumpState();
      if (edit != nullptr) {
        LogMessage("Find unique FileGuids");
        LogMessage("Unique Guids = %d", int(edit->CountUniqueFileGuids()));
      }
      return;
    case 1:
      LogMessage("vsync lock ltc chase: the media store finds media by identity, not by the name \"%s\"",
                 plat::Utf16ToUtf8(DeveloperSetting(u"testMediaFile")).c_str());
      return;
    case 2:
      if (store) store->CloseAllMedia();
      return;
    case 3:
      if (store) store->ClearMediaTree();
      return;
    case 4: {
      // Asks for the present state instead of keeping a flag here, so the toggle stays right when
      // buffering was switched elsewhere.
      const bool on = !IsDebugBuffering();
      if (on) {
        StartDebugBuffering(true);
      } else {
        StopDebugBuffering();
      }
      LogMessage("Bufferer Debug now %d", int(on));
      return;
    }
    case 5: MxfFolderTest(); return;
    case 6:
      // The output follows the transport state; it takes no speed of its own.
      if (video != nullptr) video->SetTransportMode(3, DeveloperNow().ToFrame(), -1);
      LogMessage("shuttle @ 10x: the video output plays at the transport's speed");
      return;
    case 7: MxfOffsetsTest(); return;
    // The exception object is only built and handed to the reporter; it is not thrown here.
    case 9: ReportNonFatalException(NonFatalException(__LINE__, "Pemrick", u"ERROR", u"WHAT")); return;
    case 13: {
      const Ptr<Action> nudge = CreateAction(79);
      if (!nudge) return;
      GetActionArguments<79>(*nudge).SetParam1(SAMPLE64(FRAME(1)));
      Actions::GetInstance().Dispatch(nudge);
      return;
    }
    case 14:
      if (video != nullptr) video->SetTransportMode(5, DeveloperNow().ToFrame(), -1);
      return;
    case 15: {
      if (edit == nullptr) return;
      // One reading for the whole loop, so each track is checked at the same two positions, now
      // and 7 frames later. The loop ends at the first number that has no audio track.
      const SAMPLE64 now = DeveloperNow();
      for (int32_t n = 0; edit->GetNthTrackOfType(EditEngine::kAudio, n); ++n) {
        edit->CheckTrackCacheAgainstClip(n, now);
        edit->CheckTrackCacheAgainstClip(n, now + SAMPLE64(FRAME(7)));
      }
      return;
    }
    case 16: {
      const Ptr<Action> locate = CreateAction(133);
      if (!locate) return;
      // The argument must stay a floating-point value: as an integer the half sample would be cut
      // to 0 and the locate would not move.
      GetActionArguments<133>(*locate).SetParam1(DeveloperNow() + SAMPLE64(0.5));
      Actions::GetInstance().Dispatch(locate);
      return;
    }
    case 17:
      for (int i = 0; i < 5; ++i) Actions::GetInstance().DoAction(56);
      return;
    case 18:
    case 19:
    case 20:
    case 21: PlaceGeneratedClip(edit, index); return;
    default: return;  // 8, 10, 11 and 12 do nothing
  }
}
