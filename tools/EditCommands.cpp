// orvix-tool edit: the edit engine without a window.
//
//   edit --project P [--new AUDIO VIDEO] [--base FOLDER] [--media L=/FOLDER]... [--backups N] [--macro FILE.mcr]
//        [--fill N] [--do "ACTION ARGS" | --clip "TRACK START LENGTH [NAME]" | --call "OPERATION ARGS"]...
//        [--save OUT] [--context orvix|mv2] [--save-as OUT [--comment TEXT | --no-comment]] [--dump] [--hold]
//
// --new starts a new project named after P with VIDEO video tracks and AUDIO audio
// tracks; without it P is opened as a native project file (and claimed). --fill puts N
// clips of 1000 samples, 2000 samples apart, on every audio track, without undo points
// (large projects for tests and measurements). --base sets
// the application's base folder (the undo files go below it); --backups the number of
// backups a save keeps; --media maps a drive letter onto a folder that is a media device
// (formatted beforehand) and starts the media store over the devices (and gives the
// project a plain context when it has none), so that clips can play files. The
// macro's actions (in the place of --macro among the steps
// when it follows one of them), then every --do line (a macro line: the
// action's name and its arguments, Undo and Redo included) and every --clip (a clip
// placed on the audio track TRACK with an undo point, times in samples) and every --call
// (an operation of the engine's selection, range and channel-link state, or a studio
// value set from outside the engine; see RunCall) run in order. A call prints what it
// answers as a line beginning "call ".
// The project is the engine's through a native project context: --context mv2 takes the
// older native format's (192 audio tracks), orvix (the default) the current one's; an
// opened project goes through the context's open, which looks for missing media.
// --save-as saves through the context's save-as, which asks for the project's comment
// (answered by --comment, left out with --no-comment) and makes the folder Media beside
// the project.
// --save writes the project as a native project file. --dump prints the project as
// text: its tracks, their clips (a group clip's own clips follow it as "inner-clip"
// lines, in group time; "clip-media" lines name the file each plays), the selection,
// the edit range, the clipboard (its offsets and, as "clipboard-clip" lines, its clips
// by clipboard list) and the undo
// position.
// The dump also prints the studio model's copy of the engine's state: the edit depth
// and current track, MODULE_IS_SELECTED of the track channels and the stem values of
// every audio track with the group it belongs to.
// --hold keeps the project open, after printing "holding", until standard input ends.
// The engine publishes its values into the studio model as in the program.
//
// Exit status: 0 when everything asked for was done; 1 when an action was refused, a
// track could not be added, or the project could not be loaded or saved; 2 for a usage
// error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "media/store/DataSourceManager.h"
#include "formats/project/QuillonContext.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "platform/DriveTable.h"
#include "base/VException.h"
#include "mixer/Mixer.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "jobs/SampleRateRenderJob.h"
#include "media/store/VSound.h"
#include "timeline/edit/ClipRateConversion.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/edit/SpacingActionHandler.h"
#include "timeline/edit/UndoActionHandler.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"
#include "tools/EditDump.h"
#include "tools/ToolCommand.h"

namespace {

constexpr int kMaxNewTracks = 1024;
constexpr int kAction = 0;
constexpr int kClip = 1;
constexpr int kCall = 2;
constexpr int kMacro = 3;

struct EditOptions {
  std::string project;
  bool newProject = false;
  int audio = 0;
  int video = 0;
  std::string macro;
  std::vector<std::pair<int, std::string>> steps;  // (kAction, kClip or kCall, its text)
  std::string save;
  std::string saveAs;
  std::string context = "orvix";
  std::string comment;
  bool hasComment = false;
  bool noComment = false;
  std::string base;
  int backups = -1;
  int fill = 0;
  std::vector<std::string> media;  // drive mappings "L=/folder" of media devices
  bool dump = false;
  bool hold = false;
};

bool ParseCount(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return value <= kMaxNewTracks;
}

bool ParseOptions(const std::vector<std::string>& args, EditOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (a == "--project") {
      if (!value(options.project)) return false;
    } else if (a == "--new") {
      if (i + 2 >= args.size() || !ParseCount(args[i + 1], options.audio) || !ParseCount(args[i + 2], options.video)) {
        std::fprintf(stderr, "--new takes two track counts (0..%d)\n", kMaxNewTracks);
        return false;
      }
      options.newProject = true;
      i += 2;
    } else if (a == "--macro") {
      // Before any other step the macro runs first; after one, in its place.
      std::string path;
      if (!value(path)) return false;
      if (options.steps.empty() && options.macro.empty()) {
        options.macro = path;
      } else {
        options.steps.emplace_back(kMacro, path);
      }
    } else if (a == "--do") {
      std::string line;
      if (!value(line)) return false;
      options.steps.emplace_back(kAction, line);
    } else if (a == "--clip") {
      std::string line;
      if (!value(line)) return false;
      options.steps.emplace_back(kClip, line);
    } else if (a == "--call") {
      std::string line;
      if (!value(line)) return false;
      options.steps.emplace_back(kCall, line);
    } else if (a == "--base") {
      if (!value(options.base)) return false;
    } else if (a == "--backups") {
      std::string count;
      if (!value(count) || !ParseCount(count, options.backups)) return false;
    } else if (a == "--fill") {
      std::string count;
      if (!value(count) || count.empty() || count.size() > 6 ||
          count.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
      options.fill = std::atoi(count.c_str());
    } else if (a == "--media") {
      std::string mapping;
      if (!value(mapping)) return false;
      options.media.push_back(mapping);
    } else if (a == "--hold") {
      options.hold = true;
    } else if (a == "--save") {
      if (!value(options.save)) return false;
    } else if (a == "--save-as") {
      if (!value(options.saveAs)) return false;
    } else if (a == "--context") {
      if (!value(options.context) || (options.context != "orvix" && options.context != "mv2")) return false;
    } else if (a == "--comment") {
      if (!value(options.comment)) return false;
      options.hasComment = true;
    } else if (a == "--no-comment") {
      options.noComment = true;
    } else if (a == "--dump") {
      options.dump = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    }
  }
  return !options.project.empty();
}

std::string Narrow(const char16_t* text) { return text == nullptr ? std::string() : plat::Utf16ToUtf8(text); }

/// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

int64_t Samples(const SAMPLE64& time) {
  if (time.IsUndefined()) return -1;
  const double s = time.GetSamples();
  return static_cast<int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

// The clips of one track, gathered by the track's clip walk.
thread_local std::vector<Ptr<VClip>>* t_clips = nullptr;
bool GatherClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_clips != nullptr) t_clips->push_back(clip);
  return false;
}

void DumpClip(const Ptr<VClip>& clip, int32_t track) {
  std::string flags;
  auto flag = [&flags](bool on, const char* name) {
    if (!on) return;
    if (!flags.empty()) flags += ',';
    flags += name;
  };
  flag(clip->IsSelected(), "selected");
  flag(clip->IsMuted(), "muted");
  flag(clip->IsMarked(), "marked");
  flag(clip->IsTagged(), "tagged");
  if (flags.empty()) flags = "-";
  std::printf("clip track=%d start=%" PRId64 " length=%" PRId64 " offset=%" PRId64
              " gain=%d fadein=%" PRId64 " fadeout=%" PRId64 " flags=%s link=%d name=%s colour=0x%08X sync=%" PRId64
              " origin=%" PRId64 " layer=%d\n",
              track, Samples(clip->GetStart()), Samples(clip->GetDuration()), Samples(clip->GetSourceOffset()),
              clip->GetGainTenthsDb(), Samples(clip->GetFadeInLength()), Samples(clip->GetFadeOutLength()),
              flags.c_str(), clip->GetLinkGroup(), Quoted(Narrow(clip->GetName())).c_str(), clip->GetColour(),
              Samples(clip->GetSyncPoint()), Samples(clip->GetOriginTime()), clip->GetLayer());
  if (const Ptr<VMedia> media = clip->GetMedia()) {
    // The file the clip plays, by name, and the channel it plays of it.
    char16_t path[260] = {};
    media->GetFilename(path);
    path[259] = 0;
    std::string name = Narrow(path);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::printf("clip-media track=%d start=%" PRId64 " file=%s channel=%d of=%d\n", track, Samples(clip->GetStart()),
                Quoted(name).c_str(), clip->GetChannel(), media->GetNumChannels());
  }
}

/// The studio model's copy of the engine's state.
void DumpStudioState(EditEngine& engine) {
  StudioModel& model = StudioModel::Instance();
  std::printf("state depth=%d maxdepth=%d allowed=%d current=%d audition=%d last=%d\n",
              model.GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_DEPTH),
              model.GetParameterTypeProperty(studio::EDIT_DEPTH, 4),
              model.GetIntParameter(studio::MT_SYSTEM, 0, studio::RANGE_ALLOWED),
              model.GetIntParameter(studio::MT_SYSTEM, 0, studio::CURRENT_TRACK),
              model.GetIntParameter(studio::MT_SYSTEM, 0, studio::IN_AUDITION_MODE), engine.GetLastSelectedTrack());
  for (const auto& [module, name] : {std::pair{int32_t(studio::MT_VIDEO_TRACK), "video"},
                                     std::pair{int32_t(studio::MT_TRACK), "audio"}}) {
    // The channels of the project's tracks, then whether any further channel is set.
    const int32_t count = engine.GetTrackCountByType(module == studio::MT_TRACK ? EditEngine::kAudio : EditEngine::kVideo);
    std::string values;
    for (int32_t c = 0; c < count; ++c) {
      if (c > 0) values += ',';
      values += std::to_string(model.GetIntParameter(module, c, studio::MODULE_IS_SELECTED));
    }
    int32_t further = 0;
    for (int32_t c = count; c < model.GetModuleProperty(module, 0); ++c) {
      further += model.GetIntParameter(module, c, studio::MODULE_IS_SELECTED) != 0 ? 1 : 0;
    }
    std::printf("selected-channels %s=%s further=%d\n", name, values.empty() ? "-" : values.c_str(), further);
  }
  for (int32_t c = 0; c < engine.GetTrackCountByType(EditEngine::kAudio); ++c) {
    const Ptr<VTrack> track = engine.GetNthTrackOfType(EditEngine::kAudio, c);
    std::string group = "-";
    if (const Ptr<GroupTrack> g = track ? track->GetGroupTrack() : Ptr<GroupTrack>()) {
      group.clear();
      TrackList::Position position;
      for (Ptr<VTrack> m = g->GetMembers().GetFirst(position); position; m = g->GetMembers().GetNext(position)) {
        if (!group.empty()) group += ',';
        group += std::to_string(m->GetTrackNumber());
      }
    }
    std::printf("stem %d link=%d comp=%d format=%d group=%s\n", c, model.GetIntParameter(studio::MT_TRACK, c, studio::CH_LINK),
                model.GetIntParameter(studio::MT_TRACK, c, studio::STEM_COMP),
                model.GetIntParameter(studio::MT_TRACK, c, studio::STEM_FORMAT), group.c_str());
  }
}

void Dump(EditEngine& engine) {
  const Ptr<VProjectInfo> info = engine.GetProjectInfo();
  std::printf("project %s path %s\n", Quoted(info ? Narrow(info->name.c_str()) : std::string()).c_str(),
              Quoted(Narrow(engine.GetProjectPath().c_str())).c_str());
  if (info) {
    const TimeDomain& domain = *g_pTimeDomain;
    std::printf("rates frames=%d/%d drop=%d samples=%d/%d modified=%d domain=%d/%d/%d\n", info->frameRateNumerator,
                info->frameRateDenominator, info->dropFrame ? 1 : 0, info->sampleRateNumerator,
                info->sampleRateDenominator, engine.GetEditProject(-1)->modified, domain.GetRateNumerator(),
                domain.GetRateDenominator(), domain.GetSampleRateNumerator());
  }
  std::printf("tracks video=%d audio=%d displayed=%d top=%d\n", engine.GetTrackCountByType(1),
              engine.GetTrackCountByType(0), engine.GetDisplayedTrackCount(), engine.GetTopDisplayedTrack());
  const int32_t count = engine.GetTrackCount();
  std::vector<Ptr<VClip>> clips;
  std::vector<int32_t> clipTracks;
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = engine.GetTrack(i);
    if (!track) continue;
    const bool video = track->IsOfMediaType(1);
    std::printf("track %d %s %d %s selected=%d safe=%d muted=%d soloed=%d level=%d row=%d\n", i,
                video ? "video" : "audio", track->GetChannel(), Quoted(Narrow(track->GetName())).c_str(),
                track->IsSelected() ? 1 : 0, track->IsSafe() ? 1 : 0, track->IsMuted() ? 1 : 0,
                track->IsSoloed() ? 1 : 0, track->GetEditListValue(), engine.FindDisplayedRow(i));
    std::vector<Ptr<VClip>> own;
    t_clips = &own;
    track->ForEachClip(&GatherClip, 0, 0);
    t_clips = nullptr;
    for (const Ptr<VClip>& clip : own) {
      clips.push_back(clip);
      clipTracks.push_back(i);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (const Ptr<VTrack> track = engine.GetTrack(i)) {
      std::printf("track-state %d colour=%d armed=%d\n", i, track->GetColourIndex(), track->IsArmed() ? 1 : 0);
    }
  }
  for (std::size_t i = 0; i < clips.size(); ++i) {
    DumpClip(clips[i], clipTracks[i]);
    // The clips inside a group clip, in group time.
    const GroupClip* group = dynamic_cast<const GroupClip*>(clips[i].get());
    const Ptr<EditList> inner = group != nullptr ? group->GetEditList() : Ptr<EditList>();
    if (!inner) continue;
    std::vector<Ptr<VClip>> own;
    t_clips = &own;
    inner->ForEachClip(&GatherClip, 0, 0);
    t_clips = nullptr;
    for (const Ptr<VClip>& clip : own) {
      std::printf("inner-");
      DumpClip(clip, clipTracks[i]);
    }
  }
  std::string selected;
  for (int32_t i = 0; i < count; ++i) {
    const Ptr<VTrack> track = engine.GetTrack(i);
    if (!track || !track->IsSelected()) continue;
    if (!selected.empty()) selected += ',';
    selected += std::to_string(i);
  }
  std::printf("selection current=%d destination=%d tracks=%s\n", engine.GetCurrentTrackIndex(),
              engine.GetDestinationTrackIndex(), selected.empty() ? "-" : selected.c_str());
  const int32_t on = EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeOn);
  const int32_t entire =
      EditEngineStudio::ReadInt(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeEntire);
  SAMPLE64 from, to;
  from.FromPtu(EditEngineStudio::ReadPtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeFrom),
               *g_pTimeDomain);
  to.FromPtu(EditEngineStudio::ReadPtu(EditEngineStudio::kGlobalComponent, 0, EditEngineStudio::kRangeTo),
             *g_pTimeDomain);
  std::printf("range on=%d from=%" PRId64 " to=%" PRId64 " entire=%d\n", on, Samples(from), Samples(to), entire);
  std::printf("clipboard offset=%" PRId64 " start=%" PRId64 " end=%" PRId64 " changes=%d\n",
              Samples(engine.GetClipboardOffset()), Samples(engine.GetClipboardStart()),
              Samples(engine.GetClipboardEnd()), engine.GetClipboardChangeCount());
  for (int32_t i = 0; i < engine.GetClipboardCount(); ++i) {
    const Ptr<EditList> list = engine.GetClipboardList(i);
    if (!list) continue;
    std::vector<Ptr<VClip>> own;
    t_clips = &own;
    list->ForEachClip(&GatherClip, 0, 0);
    t_clips = nullptr;
    for (const Ptr<VClip>& clip : own) {
      std::printf("clipboard-");
      DumpClip(clip, i);
    }
  }
  std::printf("undo position=%d top=%d readonly=%d\n", engine.GetUndoCount(), engine.GetUndoTop(),
              engine.IsProjectReadOnly() ? 1 : 0);
  DumpStudioState(engine);
}

/// A video clip on the first video track playing its frames at NUMERATOR/DENOMINATOR.
bool PlaceVideoClip(EditEngine& engine, const SAMPLE64& start, const SAMPLE64& length, int32_t numerator,
                    int32_t denominator) {
  const Ptr<VTrack> target = engine.GetNthTrackOfType(EditEngine::kVideo, 0);
  if (!target || length.GetPtu() <= 0 || denominator <= 0) return false;
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetName(u"picture");
  clip->SetFrameRate(FrameRate(numerator, denominator, false));
  clip->SetStart(start);
  clip->SetDuration(length);
  return engine.InsertClipOntoTrack(Ptr<VClip>(clip), target, true, true, false, false);
}

/// Every clip's own rate by track: " NAME@TRACK=N/D" (an audio clip's sample rate, a
/// video clip's frame rate), "-" for a clip without one.
std::string ClipRates(EditEngine& engine) {
  std::string out;
  for (int32_t i = 0; i < engine.GetTrackCount(); ++i) {
    const Ptr<VTrack> track = engine.GetTrack(i);
    if (!track) continue;
    std::vector<Ptr<VClip>> own;
    t_clips = &own;
    track->ForEachClip(&GatherClip, 0, 0);
    t_clips = nullptr;
    for (const Ptr<VClip>& clip : own) {
      std::string rate = "-";
      if (VideoClip* video = dynamic_cast<VideoClip*>(clip.get())) {
        const FrameRate r = video->GetFrameRate();
        rate = std::to_string(r.GetNumerator()) + "/" + std::to_string(r.GetDenominator());
      } else if (clip->GetRate().numerator != -1) {
        rate = std::to_string(clip->GetRate().numerator) + "/" + std::to_string(clip->GetRate().denominator);
      }
      out += " " + Narrow(clip->GetName()) + "@" + std::to_string(i) + "=" + rate;
    }
  }
  return out.empty() ? " -" : out;
}

/// Places a clip given as "TRACK START LENGTH [NAME]" (samples) on an audio track,
/// with an undo point, as an edit of the program does.
bool PlaceClip(EditEngine& engine, const std::string& text) {
  long long track = -1, start = -1, length = -1;
  int used = 0;
  if (std::sscanf(text.c_str(), "%lld %lld %lld %n", &track, &start, &length, &used) < 3 || track < 0 ||
      start < 0 || length <= 0 || track > kMaxNewTracks) {
    std::fprintf(stderr, "not a clip: %s\n", text.c_str());
    return false;
  }
  const Ptr<VTrack> target = engine.GetNthTrackOfType(EditEngine::kAudio, static_cast<int32_t>(track));
  if (!target) {
    std::fprintf(stderr, "no audio track %lld\n", track);
    return false;
  }
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetName(plat::Utf8ToUtf16(text.substr(static_cast<std::size_t>(used))).c_str());
  clip->SetStart(SAMPLE64(int64_t(start)));
  clip->SetDuration(SAMPLE64(int64_t(length)));
  if (!engine.InsertClipOntoTrack(Ptr<VClip>(clip), target, true, true, false, false)) {
    std::fprintf(stderr, "clip refused: %s\n", text.c_str());
    return false;
  }
  return true;
}

/// One operation of the engine's state, by name, with integer arguments (times in
/// samples):
///   SetRangeFrom T R | SetRangeTo T R | SetRange A B | SetRangeOn S | SetRangeType T |
///   SetEditDepth D | SetMaxEditDepth M | Playhead T | RangeTimes T | RunEdge SIDE T |
///   SelectTrackRange FIRST END CURRENT | ShiftTrackSelection N | SelectArmedTracks C |
///   Arm TRACK | SyncTrackSelection 0|1 | GroupSelectedTracks | UngroupSelectedTracks |
///   SyncChannelLink 0|1 | ToggleClip ROW LAYER FORCE T | Audition 0|1 |
///   AuditionBlock FIRST COUNT | Destination TRACK | UndoName TYPE | Link TRACK TIME GROUP CHANNEL COUNT |
///   Walk TIME FOLLOW (the clips an edit at TIME applies to, "name@track") | Guard |
///   CountClips FILTER MAXCHANNELS | PhaseInvert | Groups (the selected multichannel groups) |
///   Paste T EMPTY (the clipboard pasted at T, emptied after it when EMPTY is not 0) |
///   SplitRange A B (a split at both edges of the range A..B, printing the points used) |
///   CrossFade T SELECTED (the pieces meeting at T overlapped for a cross-fade) |
///   QuickFade KIND (at the play head: 1 in, 2 out, else the side the clip asks for) |
///   Jump DIR MASK (the jump point after the play head, before it for a negative DIR;
///   a negative MASK: the default types) |
///   LinkChannels | LinkSelected | GroupClips (at the play head) | ExpandGroups |
///   FoldGroups | ToggleGroupRow ROW | MasterGroups (the member count of each) |
///   EditMode M (0 normal, 1 insert, 2 drag) | Space T (the spacing asked for) |
///   SpaceBy T SPACING | Bare ID (the action dispatched without its arguments) |
///   Extent (the project's clip extent) | PopClip TRACK LAYER T | Reversed TRACK |
///   DeleteTrack NUMBER | DeleteRow ROW |
///   SetProjectFrameRate CODE | SetProjectSampleRate HZ (as a project is opened) |
///   RescaleSampleRate OLD NEW POSITIONS SYNC (the clips after a sample-rate change; POSITIONS
///   not 0 keeps them at their spot) | RescaleFrameRate OLDCODE NEWCODE SYNC |
///   Video START LENGTH NUMERATOR DENOMINATOR (a video clip on the first video track) |
///   ClipRates (each clip's own rate) | FrameRateConvert NUM DEN DROP RESIZE (the selection's
///   video clips at a new frame rate) | SampleRateConvert SPEEDNUM SPEEDDEN TYPE RESIZE HANDLES
///   HANDLE (the selection's audio clips at a new sample rate, live or rendered) |
///   Trim TRACK TIME OFFSET LENGTH (the clip at TIME plays its media from OFFSET) | SwitchSlot N REQUIRE KEEP | SlotPath N |
///   SetTime MODULE CHANNEL PARAMETER T | Time MODULE CHANNEL PARAMETER (a 64-bit studio time) |
///   Text MODULE CHANNEL PARAMETER (a studio text) |
///   Answer TEXT (the next answer the headless user gives to a question) |
///   EditGroup ROW T | ReturnFromEditGroup | UnGroupClips T |
///   PickUp ROW LAYER TRIM T [DROP-T DROP-TRACK DROP-LAYER] (also PickUpCopy; prints the
///   layer, whether the selection went to the clipboard, the grab offset and whether a
///   clip is carried) | MovePickedUp T | Drop ROW LAYER T | ReleasePickedUp |
///   PasteSpecial OPTIONS (the clipboard's attributes onto the clips at the play head) |
///   Import TRACK START PATH (a file's channels as clips from audio track TRACK at START) |
///   Palette C... (the track palette, ARGB words, 0x for hex) | RemapPalette C... |
///   ColourTracks INDEX | ColourClips INDEX | ResetClipColours | ResetTrackClipColours |
///   Recorded TRACK TIME ORIGIN OFFSET | Transparent TRACK TIME | Fade TRACK TIME IN OUT
///   (the top clip at TIME of track TRACK) | ReSync T | SyncPoints T |
///   Mixer INPUTS VIDEO (a mixer with record inputs, given every track) | ArmTrack N MODE |
///   Inputs (the track armed on each input, and whether the video track is) |
///   Set MODULE CHANNEL PARAMETER VALUE (a studio value set from outside the engine).
/// False for an unknown operation or a wrong argument count; a refusal of the engine is
/// printed, not an error.
bool RunCall(EditEngine& engine, const std::string& text) {
  std::vector<std::string> words;
  {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t space = text.find(' ', at);
      const std::size_t end = space == std::string::npos ? text.size() : space;
      if (end > at) words.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  if (words.empty()) {
    std::fprintf(stderr, "not a call: %s\n", text.c_str());
    return false;
  }
  if (words[0] == "Import") {
    // Import TRACK START PATH: the file's channels as linked clips from audio track
    // TRACK on, at START (samples), with an undo point.
    if (words.size() < 4) return false;
    ImportClipsRequest request;
    request.audioTrack = std::atoi(words[1].c_str());
    request.placement = SAMPLE64(int64_t(std::atoll(words[2].c_str())));
    std::size_t at = 0;
    for (int skip = 0; skip < 3; ++skip) at = text.find(' ', at) + 1;
    request.path = plat::Utf8ToUtf16(text.substr(at));
    request.createUndo = true;
    std::printf("call %s -> %s\n", text.c_str(),
                engine.ImportExternalAudioFileAndMakeClipsUsingContext(request) ? "true" : "false");
    return true;
  }
  if (words[0] == "Answer") {
    // The next answer of the headless user: the rest of the line as it stands.
    HeadlessUI* ui = dynamic_cast<HeadlessUI*>(GetGlobalUI());
    if (ui == nullptr || words.size() < 2) return false;
    ui->PushAnswer(plat::Utf8ToUtf16(text.substr(text.find(' ') + 1)));
    return true;
  }
  std::vector<long long> n;
  for (std::size_t i = 1; i < words.size(); ++i) {
    char* end = nullptr;
    const bool hex = words[i].rfind("0x", 0) == 0;
    const long long value = hex ? static_cast<long long>(std::strtoull(words[i].c_str() + 2, &end, 16))
                                : std::strtoll(words[i].c_str(), &end, 10);
    if (hex && end == words[i].c_str() + 2) end = const_cast<char*>(words[i].c_str());
    if (end == words[i].c_str() || *end != 0) {
      std::fprintf(stderr, "not a number in: %s\n", text.c_str());
      return false;
    }
    n.push_back(value);
  }
  const std::string& op = words[0];
  auto want = [&](std::size_t count) {
    if (n.size() == count) return true;
    std::fprintf(stderr, "%s takes %zu arguments\n", op.c_str(), count);
    return false;
  };
  auto i32 = [&](std::size_t k) { return static_cast<int32_t>(n[k]); };
  auto t = [&](std::size_t k) { return SAMPLE64(int64_t(n[k])); };
  auto answer = [&](bool ok) { std::printf("call %s -> %s\n", text.c_str(), ok ? "true" : "false"); };
  if (op == "SetRangeFrom" || op == "SetRangeTo") {
    if (!want(2)) return false;
    answer(op == "SetRangeFrom" ? engine.SetRangeFrom(t(0), n[1] != 0) : engine.SetRangeTo(t(0), n[1] != 0));
  } else if (op == "SetRange") {
    if (!want(2)) return false;
    answer(engine.SetRange(true, t(0), t(1)));
  } else if (op == "SetRangeOn") {
    if (!want(1)) return false;
    answer(engine.SetRangeOn(i32(0), true));
  } else if (op == "SetRangeType") {
    if (!want(1)) return false;
    answer(engine.SetRangeType(i32(0), true));
  } else if (op == "SetEditDepth") {
    if (!want(1)) return false;
    answer(engine.SetEditDepth(i32(0), true));
  } else if (op == "SetMaxEditDepth") {
    if (!want(1)) return false;
    answer(engine.SetMaxEditDepth(i32(0)));
  } else if (op == "Playhead") {
    if (!want(1)) return false;
    engine.SetCurrentTime(t(0));
  } else if (op == "RangeTimes") {
    if (!want(1)) return false;
    SAMPLE64 start, end;
    const bool on = engine.GetRangeTimes(t(0), start, end);
    std::printf("call %s -> %s %" PRId64 " %" PRId64 "\n", text.c_str(), on ? "true" : "false", Samples(start),
                Samples(end));
  } else if (op == "RunEdge") {
    if (!want(2)) return false;
    SAMPLE64 time = t(1);
    const bool found = engine.FindClipRunEdge(i32(0), time, nullptr);
    std::printf("call %s -> %s %" PRId64 "\n", text.c_str(), found ? "true" : "false", Samples(time));
  } else if (op == "SelectTrackRange") {
    if (!want(3)) return false;
    engine.SelectTrackRange(i32(0), i32(1), i32(2));
  } else if (op == "ShiftTrackSelection") {
    if (!want(1)) return false;
    answer(engine.ShiftTrackSelection(i32(0), true));
  } else if (op == "SelectArmedTracks") {
    if (!want(1)) return false;
    engine.SelectArmedTracks(i32(0));
  } else if (op == "Arm") {
    if (!want(1)) return false;
    const Ptr<VTrack> track = engine.GetTrack(i32(0));
    if (!track) {
      std::fprintf(stderr, "no track %lld\n", n[0]);
      return false;
    }
    track->SetArmed(true);
  } else if (op == "SyncTrackSelection") {
    if (!want(1)) return false;
    engine.SyncTrackSelection(n[0] != 0);
  } else if (op == "GroupSelectedTracks") {
    if (!want(0)) return false;
    answer(engine.GroupSelectedTracks());
  } else if (op == "UngroupSelectedTracks") {
    if (!want(0)) return false;
    engine.UngroupSelectedTracks();
  } else if (op == "SyncChannelLink") {
    if (!want(1)) return false;
    answer(engine.SyncChannelLink(n[0] != 0));
  } else if (op == "ToggleClip") {
    if (!want(4)) return false;
    try {
      std::printf("call %s -> %d\n", text.c_str(), engine.ToggleClipSelection(i32(0), i32(1), n[2] != 0, t(3)));
    } catch (const VException&) {
      std::printf("call %s -> out of range\n", text.c_str());
    }
  } else if (op == "Audition") {
    if (!want(1)) return false;
    engine.SetAuditionMode(n[0] != 0);
  } else if (op == "AuditionBlock") {
    if (!want(2)) return false;
    engine.SetAuditionBlock(i32(0), i32(1));
  } else if (op == "Destination") {
    if (!want(1)) return false;
    engine.SetDestinationTrackIndex(i32(0));
  } else if (op == "UndoName") {
    if (!want(1)) return false;
    std::printf("call %s -> %s\n", text.c_str(), Quoted(Narrow(EditEngine::GetUndoTypeName(i32(0)))).c_str());
  } else if (op == "Link") {
    if (!want(5)) return false;
    const Ptr<VTrack> track = engine.GetTrack(i32(0));
    const Ptr<VClip> clip = track ? track->GetTopLayeredClip(t(1)) : Ptr<VClip>();
    if (!clip) {
      std::fprintf(stderr, "no clip: %s\n", text.c_str());
      return false;
    }
    clip->SetLinkGroup(i32(2));
    clip->SetChannel(static_cast<int16_t>(n[3]), static_cast<int16_t>(n[4]));
  } else if (op == "Walk") {
    if (!want(2)) return false;
    ClipWalkOptions options;
    options.time = t(0);
    options.followLinks = n[1] != 0;
    std::string clips;
    {
      ClipWalk walk(engine, options);
      for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
        clips += ' ' + Narrow(clip->GetName()) + '@' +
                 std::to_string(walk.GetTrack() ? walk.GetTrack()->GetTrackNumber() : -1);
      }
    }
    std::printf("call %s ->%s\n", text.c_str(), clips.empty() ? " -" : clips.c_str());
  } else if (op == "Guard") {
    if (!want(0)) return false;
    answer(engine.CheckSelectedTracksEditable());
  } else if (op == "CountClips") {
    if (!want(2)) return false;
    std::printf("call %s -> %d\n", text.c_str(), engine.CountClips(i32(0), i32(1)));
  } else if (op == "TotalClipCount") {
    if (!want(0)) return false;
    std::printf("call %s -> %d\n", text.c_str(), engine.GetTotalClipCount());
  } else if (op == "DescribeSlot") {
    if (!want(1)) return false;
    std::printf("call %s -> %s\n", text.c_str(), Quoted(Narrow(engine.DescribeProjectSlot(i32(0)).c_str())).c_str());
  } else if (op == "NextUsedSlot") {
    if (!want(0)) return false;
    std::printf("call %s -> %d\n", text.c_str(), engine.GetNextUsedProjectSlot());
  } else if (op == "ChangeFrameRate") {
    if (!want(1)) return false;
    answer(engine.ChangeFrameRate(i32(0)));
  } else if (op == "ChangeSampleRate") {
    if (!want(1)) return false;
    answer(engine.ChangeSampleRate(i32(0)));
  } else if (op == "SetProjectFrameRate") {
    if (!want(1)) return false;
    answer(engine.SetProjectFrameRate(i32(0)));
  } else if (op == "SetProjectSampleRate") {
    if (!want(1)) return false;
    answer(engine.SetProjectSampleRate(i32(0)));
  } else if (op == "RescaleSampleRate") {
    if (!want(4)) return false;
    engine.RescaleClipsForSampleRateChange(n[2] != 0, n[3] != 0, ClipRate{i32(0), 1}, ClipRate{i32(1), 1});
    answer(true);
  } else if (op == "RescaleFrameRate") {
    if (!want(3)) return false;
    engine.RescaleVideoForFrameRateChange(FrameRate(static_cast<FRC>(i32(0))), FrameRate(static_cast<FRC>(i32(1))),
                                          n[2] != 0);
    answer(true);
  } else if (op == "Video") {
    if (!want(4)) return false;
    answer(PlaceVideoClip(engine, t(0), t(1), i32(2), i32(3)));
  } else if (op == "FrameRateConvert") {
    // The video clips of the selection at NUMERATOR/DENOMINATOR (DROP), RESIZE keeping
    // their frames, as the frame-rate dialog's OK.
    if (!want(4)) return false;
    const std::vector<ClipOnTrack> clips = GatherEditClips(engine, 1, nullptr);
    FrameRateChange change;
    change.chosen = FrameRate(i32(0), i32(1), n[2] != 0);
    change.resize = n[3] != 0;
    if (!clips.empty()) {
      const FrameRate natural = VideoNaturalRate(*clips.front().clip);
      change.factor = natural.AsDouble() == 0.0 ? 0.0 : change.chosen.AsDouble() / natural.AsDouble();
      for (const ClipOnTrack& c : clips) change.naturalRatesDiffer |= VideoNaturalRate(*c.clip) != natural;
    }
    answer(ApplyFrameRateChange(engine, clips, change));
  } else if (op == "SampleRateConvert") {
    // The audio clips of the selection at SPEEDNUM/SPEEDDEN of their natural rate, as
    // the sample-rate dialog's OK: TYPE 0 quick, 1 good, 2 best (rendered as a
    // background job); RESIZE; HANDLES 1 renders the clip with HANDLE samples a side.
    if (!want(6) || n[1] == 0) return false;
    SampleRateChange change;
    change.speed = double(n[0]) / double(n[1]);
    change.type = i32(2);
    change.resize = n[3] != 0;
    change.withHandles = n[4] != 0;
    change.handle = n[5];
    answer(ApplySampleRateChange(engine, GatherEditClips(engine, 0, nullptr), change,
                                 &SampleRateRenderJob::RenderThroughJobs));
  } else if (op == "Trim") {
    // Trim TRACK TIME OFFSET LENGTH: the top clip at TIME of track TRACK plays its media
    // from OFFSET for LENGTH samples.
    if (!want(4)) return false;
    const Ptr<VTrack> track = engine.GetTrack(i32(0));
    const Ptr<VClip> clip = track ? track->GetTopLayeredClip(t(1)) : Ptr<VClip>();
    if (!clip) {
      std::fprintf(stderr, "no clip: %s\n", text.c_str());
      return false;
    }
    clip->SetSourceOffset(t(2));
    clip->SetDuration(t(3));
    track->CalculatePlaylist();
    answer(true);
  } else if (op == "ClipRates") {
    if (!want(0)) return false;
    std::printf("call %s ->%s\n", text.c_str(), ClipRates(engine).c_str());
  } else if (op == "SetTime") {
    if (!want(4)) return false;
    answer(StudioModel::Instance().SetPtuParameter(i32(0), i32(1), i32(2), t(3).GetPtu()));
  } else if (op == "Time") {
    if (!want(3)) return false;
    SAMPLE64 time;
    time.FromPtu(StudioModel::Instance().GetPtuParameter(i32(0), i32(1), i32(2)), *g_pTimeDomain);
    std::printf("call %s -> %" PRId64 "\n", text.c_str(), Samples(time));
  } else if (op == "Text") {
    if (!want(3)) return false;
    std::printf("call %s -> %s\n", text.c_str(),
                Quoted(Narrow(StudioModel::Instance().GetTextParameter(i32(0), i32(1), i32(2)).c_str())).c_str());
  } else if (op == "SwitchSlot") {
    if (!want(3)) return false;
    answer(engine.SwitchProjectSlot(i32(0), n[1] != 0, n[2] != 0));
  } else if (op == "SlotPath") {
    if (!want(1)) return false;
    std::printf("call %s -> %s\n", text.c_str(), Quoted(Narrow(engine.GetProjectSlotPath(i32(0)).c_str())).c_str());
  } else if (op == "PhaseInvert") {
    if (!want(0)) return false;
    answer(engine.PhaseInvertSelectedAudioClips());
  } else if (op == "Groups") {
    if (!want(0)) return false;
    MultiChannelClipGroups groups;
    engine.GetSelectedClipGroups(groups, true);
    std::string sizes;
    for (const Ptr<MultiChannelClipGroup>& group : groups) sizes += ' ' + std::to_string(group->size());
    std::printf("call %s ->%s\n", text.c_str(), sizes.empty() ? " -" : sizes.c_str());
  } else if (op == "Paste") {
    if (!want(2)) return false;
    answer(engine.PasteClipboardToTracks(t(0), true, n[1] != 0));
  } else if (op == "EditGroup") {
    if (!want(2)) return false;
    try {
      answer(engine.EditGroup(i32(0), t(1)));
    } catch (const VException&) {
      std::printf("call %s -> out of range\n", text.c_str());
    }
  } else if (op == "ReturnFromEditGroup") {
    if (!want(0)) return false;
    answer(engine.ReturnFromEditGroup());
  } else if (op == "UnGroupClips") {
    if (!want(1)) return false;
    answer(engine.UnGroupClips(t(0)));
  } else if (op == "PickUp" || op == "PickUpCopy") {
    // PickUp ROW LAYER TRIM T [DROP-T DROP-TRACK DROP-LAYER]: prints the answer, the
    // layer found, whether the selection went to the clipboard and the grab offset.
    if (n.size() != 4 && n.size() != 7) {
      std::fprintf(stderr, "%s takes 4 or 7 arguments\n", op.c_str());
      return false;
    }
    ClipDropPosition drop;
    if (n.size() == 7) {
      drop.time = t(4);
      drop.trackIndex = i32(5);
      drop.layer = i32(6);
    }
    int32_t layer = i32(1);
    bool asClipboard = false;
    try {
      const bool ok = op == "PickUp" ? engine.PickUpClip(i32(0), layer, n[2] != 0, asClipboard,
                                                         n.size() == 7 ? &drop : nullptr, nullptr, nullptr, t(3))
                                     : engine.PickUpClipCopy(i32(0), layer, n[2] != 0, n.size() == 7 ? &drop : nullptr,
                                                             t(3));
      std::printf("call %s -> %s layer=%d clipboard=%d grab=%" PRId64 " carried=%d\n", text.c_str(),
                  ok ? "true" : "false", layer, asClipboard ? 1 : 0, Samples(engine.GetPickUpGrabOffset()),
                  engine.IsClipPickedUp() ? 1 : 0);
    } catch (const VException&) {
      std::printf("call %s -> out of range\n", text.c_str());
    }
  } else if (op == "MovePickedUp") {
    if (!want(1)) return false;
    answer(engine.MovePickedUpClip(t(0)));
  } else if (op == "Drop") {
    if (!want(3)) return false;
    try {
      answer(engine.DropPickedUpClip(i32(0), i32(1), t(2)));
    } catch (const VException&) {
      std::printf("call %s -> out of range\n", text.c_str());
    }
  } else if (op == "ReleasePickedUp") {
    if (!want(0)) return false;
    engine.ReleasePickedUpClip();
  } else if (op == "PasteSpecial") {
    if (!want(1)) return false;
    answer(engine.PasteSpecialSelectedClips(static_cast<uint32_t>(n[0]), engine.GetCurrentTime()));
  } else if (op == "CrossFade") {
    if (!want(2)) return false;
    answer(engine.MakeCrossFade(t(0), n[1] != 0));
  } else if (op == "SplitRange") {
    if (!want(2)) return false;
    EditRange range;
    range.start = t(0);
    range.end = t(1);
    range.on = 2;
    const bool ok = engine.SplitRange(&range, true, true);
    std::printf("call %s -> %s %" PRId64 " %" PRId64 "\n", text.c_str(), ok ? "true" : "false", Samples(range.start),
                Samples(range.end));
  } else if (op == "QuickFade") {
    if (!want(1)) return false;
    const SAMPLE64 now = engine.GetCurrentTime();
    answer(n[0] == 1 ? engine.QuickFadeIn(now) : n[0] == 2 ? engine.QuickFadeOut(now) : engine.QuickFadeAuto(now));
  } else if (op == "Jump") {
    if (!want(2)) return false;
    const uint32_t mask = static_cast<uint32_t>(n[1]);
    const SAMPLE64 now = engine.GetCurrentTime();
    const uint32_t* types = n[1] < 0 ? nullptr : &mask;
    const SAMPLE64 to = n[0] < 0 ? engine.FindPrevEventTime(now, types) : engine.FindNextEventTime(now, types);
    std::printf("call %s -> %" PRId64 "\n", text.c_str(), Samples(to));
  } else if (op == "LinkChannels" || op == "LinkSelected" || op == "GroupClips") {
    if (!want(0)) return false;
    const SAMPLE64 now = engine.GetCurrentTime();
    try {
      answer(op == "LinkChannels"   ? engine.MultichannelLinkClips(now)
             : op == "LinkSelected" ? engine.LinkSelectedClips(now)
                                    : engine.GroupClips(now));
    } catch (const VException&) {
      std::printf("call %s -> refused\n", text.c_str());
    }
  } else if (op == "ExpandGroups" || op == "FoldGroups") {
    if (!want(0)) return false;
    answer(op == "ExpandGroups" ? engine.ExpandSelectedGroupedTracks() : engine.DeflateSelectedGroupedTracks());
  } else if (op == "ToggleGroupRow") {
    if (!want(1)) return false;
    try {
      answer(engine.ToggleGroupAtDisplayedTrack(i32(0)));
    } catch (const VException&) {
      std::printf("call %s -> invalid row\n", text.c_str());
    }
  } else if (op == "MasterGroups") {
    if (!want(0)) return false;
    std::string sizes;
    if (const Ptr<VList<Ptr<MasterGroup>>> groups = engine.GetMasterGroups()) {
      VList<Ptr<MasterGroup>>::Position at;
      for (Ptr<MasterGroup> g = groups->GetFirst(at); at; g = groups->GetNext(at)) {
        sizes += ' ' + std::to_string(g->GetClipCount());
      }
    }
    std::printf("call %s ->%s\n", text.c_str(), sizes.empty() ? " -" : sizes.c_str());
  } else if (op == "EditMode") {
    if (!want(1)) return false;
    engine.SetEditMode(i32(0));
  } else if (op == "Space") {
    if (!want(1)) return false;
    answer(engine.SpaceSelectedClips(t(0)));
  } else if (op == "SpaceBy") {
    if (!want(2)) return false;
    answer(engine.SpaceSelectedClips(t(0), t(1)));
  } else if (op == "Bare") {
    if (!want(1)) return false;
    answer(Actions::GetInstance().Dispatch(Ptr<Action>(new Action(i32(0)))));
  } else if (op == "Extent") {
    if (!want(0)) return false;
    SAMPLE64 start, end;
    const bool known = engine.GetProjectExtent(start, end, true);
    std::printf("call %s -> %s %" PRId64 " %" PRId64 "\n", text.c_str(), known ? "true" : "false", Samples(start),
                Samples(end));
  } else if (op == "Reversed") {
    if (!want(1)) return false;
    // The starts of the clips on track TRACK that play backwards.
    std::string starts;
    if (const Ptr<VTrack> track = engine.GetTrack(i32(0))) {
      std::vector<Ptr<VClip>> own;
      t_clips = &own;
      track->ForEachClip(&GatherClip, 0, 0);
      t_clips = nullptr;
      for (const Ptr<VClip>& clip : own) {
        if (clip->GetRateRatio() < 0.0) starts += ' ' + std::to_string(Samples(clip->GetStart()));
      }
    }
    std::printf("call %s ->%s\n", text.c_str(), starts.empty() ? " -" : starts.c_str());
  } else if (op == "DeleteTrack" || op == "DeleteRow") {
    if (!want(1)) return false;
    answer(op == "DeleteTrack" ? engine.DeleteTrack(i32(0)) : engine.DeleteDisplayedTrack(i32(0)));
  } else if (op == "PopClip") {
    if (!want(3)) return false;
    answer(engine.PopClip(i32(0), i32(1), t(2)));
  } else if (op == "Palette" || op == "RemapPalette") {
    std::vector<uint32_t> colours;
    for (long long value : n) colours.push_back(static_cast<uint32_t>(value));
    if (op == "Palette") {
      engine.SetTrackColours(colours);
    } else {
      engine.RemapPaletteColours(colours);
    }
  } else if (op == "ColourTracks" || op == "ColourClips") {
    if (!want(1)) return false;
    op == "ColourTracks" ? engine.ColourSelectedTracks(i32(0)) : engine.ColourSelectedClips(i32(0));
  } else if (op == "ResetClipColours" || op == "ResetTrackClipColours") {
    if (!want(0)) return false;
    op == "ResetClipColours" ? engine.ResetSelectedClipColours() : engine.ResetSelectedTrackClipColours();
  } else if (op == "Recorded" || op == "Transparent" || op == "Fade") {
    // The top clip of track TRACK at TIME: its recorded origin and media offset, its
    // transparency, or its fade lengths.
    if (!want(op == "Transparent" ? 2 : 4)) return false;
    const Ptr<VTrack> track = engine.GetTrack(i32(0));
    const Ptr<VClip> clip = track ? track->GetTopLayeredClip(t(1)) : Ptr<VClip>();
    if (!clip) {
      std::fprintf(stderr, "no clip: %s\n", text.c_str());
      return false;
    }
    if (op == "Recorded") {
      clip->SetOriginTime(t(2));
      clip->SetSourceOffset(t(3));
    } else if (op == "Transparent") {
      clip->SetTransparent(true);
    } else {
      clip->SetFadeInLength(t(2));
      clip->SetFadeOutLength(t(3));
    }
    track->CalculatePlaylist();
  } else if (op == "ReSync" || op == "SyncPoints") {
    if (!want(1)) return false;
    op == "ReSync" ? engine.ReSyncClips(t(0)) : engine.SetSyncPoints(t(0));
  } else if (op == "Mixer") {
    // A mixer with INPUTS record inputs (video recording when VIDEO is not 0), given
    // every track of the project.
    if (!want(2) || n[0] < 0 || n[0] > kMaxNewTracks) return false;
    Ptr<Mixer> mixer(new Mixer());
    mixer->PhysicalOutputsChanged(i32(0), 2);
    mixer->SetCanRecordVideo(n[1] != 0);
    for (int32_t i = 0; i < engine.GetTrackCount(); ++i) mixer->AddTrack(engine.GetTrack(i));
    engine.SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  } else if (op == "ArmTrack") {
    if (!want(2)) return false;
    engine.ArmTrack(i32(0), i32(1));
  } else if (op == "Inputs") {
    // The track armed on each record input of the mixer, -1 for none.
    if (!want(0)) return false;
    const Ptr<Mixer> mixer = PtrCast<Mixer>(engine.GetMixer());
    std::string inputs;
    for (int32_t i = 0; mixer && i < mixer->GetNumPhysicalInputs(); ++i) {
      inputs += ' ' + std::to_string(mixer->GetTrackRecordChannel(i));
    }
    std::printf("call %s ->%s video=%d\n", text.c_str(), inputs.empty() ? " -" : inputs.c_str(),
                mixer && mixer->IsVideoArmed() ? 1 : 0);
  } else if (op == "Set") {
    if (!want(4)) return false;
    answer(StudioModel::Instance().SetIntParameter(i32(0), i32(1), i32(2), i32(3)));
  } else {
    std::fprintf(stderr, "unknown call: %s\n", text.c_str());
    return false;
  }
  return true;
}

bool DispatchAction(const Ptr<Action>& action, const std::string& text) {
  if (!Actions::GetInstance().Dispatch(action)) {
    std::fprintf(stderr, "refused: %s\n", text.c_str());
    return false;
  }
  return true;
}

/// Every action of a macro file, in order; false when it cannot be read or an action
/// was refused.
bool RunMacro(const std::string& path) {
  ActionMacro macro;
  if (!macro.Load(plat::Utf8ToUtf16(path).c_str())) {
    std::fprintf(stderr, "cannot read the macro %s\n", path.c_str());
    return false;
  }
  bool ok = true;
  for (int i = 0; i < macro.GetCount(); ++i) {
    Ptr<Action> action(macro.GetAction(i));
    std::u16string line;
    ActionMacro::FormatMacroLine(*action, line);
    if (!DispatchAction(action, Narrow(line.c_str()))) ok = false;
  }
  return ok;
}

int RunEdit(const std::vector<std::string>& args) {
  EditOptions options;
  if (!ParseOptions(args, options)) return ToolUsage("edit");

  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  if (!options.base.empty()) {
    SetBaseDirectory(NativeToProgramPath(options.base).c_str());
  } else {
    LoadBaseDirectory();
  }
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  LoadGlobalSetupConfig();  // the backup count and what follows an undo
  int status = 0;
  Ptr<DataSourceManager> store;
  if (!options.media.empty()) {
    // The media devices (formatted beforehand, e.g. by `media format`), read without
    // the media thread.
    for (const std::string& mapping : options.media) {
      if (mapping.size() < 3 || mapping[1] != '=' || !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
        std::fprintf(stderr, "bad drive mapping \"%s\" (expected L=/absolute/folder)\n", mapping.c_str());
        SetGlobalUI(nullptr);
        EditEngineStudio::Install(nullptr);
        return 2;
      }
    }
    SetCompanyName();  // the devices' root folders are named after it
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    store = new DataSourceManager();
    SetDataSourceManager(store);
    store->Startup(Ptr<VProgressDisplay>());
    store->WaitForUrgentScan(Ptr<VProgressDisplay>());
  }
  {
    EditEngine engine;
    EditEngine::Install(&engine);
    UndoActionHandler undoActions(engine);
    SpacingActionHandler spacingActions(engine);
    engine.SetNumberOfBackups(options.backups >= 0 ? options.backups : g_globalSetupSettings.numberOfBackups);
    const std::u16string path = plat::Utf8ToUtf16(options.project);
    Ptr<Mervale2Context> context;
    if (options.newProject) {
      // The format is asked before tracks are added: a project must open again whole.
      context = options.context == "mv2" ? Ptr<Mervale2Context>(new Mervale2Context(&engine))
                                         : Ptr<Mervale2Context>(new QuillonContext(&engine));
      Ptr<VProjectInfo> info(new VProjectInfo());
      info->name = plat::Utf8ToUtf16(std::filesystem::path(options.project).stem().string());
      engine.NewProject(info);
      engine.SetProjectPath(path.c_str());
      context->SetProjectPath(path);
      engine.SetProjectContext(Ptr<VContext>(context));
      if (store) store->SetContext(Ptr<VContext>(context));
      for (int i = 0; i < options.video; ++i) {
        Ptr<VTrack> track(new VideoTrack());
        track->SetName(plat::Utf8ToUtf16("Video " + std::to_string(i + 1)).c_str());
        if (!engine.AddTrack(track)) {
          std::fprintf(stderr, "video track %d refused\n", i + 1);
          status = 1;
        }
      }
      for (int i = 0; i < options.audio; ++i) {
        Ptr<VTrack> track(new AudioTrack());
        track->SetName(plat::Utf8ToUtf16("Audio " + std::to_string(i + 1)).c_str());
        if (!engine.AddTrack(track)) {
          std::fprintf(stderr, "audio track %d refused\n", i + 1);
          status = 1;
        }
      }
    } else if (!(context = OpenNativeProject(engine, path, options.context == "mv2"))) {
      std::fprintf(stderr, "cannot load %s\n", options.project.c_str());
      status = 1;
    }
    if (!context) {
      context = options.context == "mv2" ? Ptr<Mervale2Context>(new Mervale2Context(&engine))
                                         : Ptr<Mervale2Context>(new QuillonContext(&engine));
      context->SetProjectPath(engine.GetProjectPath());
      if (!engine.GetContext()) {
        engine.SetProjectContext(Ptr<VContext>(context));
        if (store) store->SetContext(Ptr<VContext>(context));
      }
    }
    if (status == 0 || options.newProject) {
      for (int32_t t = 0; t < engine.GetTrackCountByType(EditEngine::kAudio); ++t) {
        const Ptr<VTrack> track = engine.GetNthTrackOfType(EditEngine::kAudio, t);
        for (int i = 0; i < options.fill && track; ++i) {
          Ptr<SimpleClip> clip(new SimpleClip());
          clip->SetName(plat::Utf8ToUtf16("Fill " + std::to_string(i + 1)).c_str());
          clip->SetStart(SAMPLE64(int64_t(i) * 2000));
          clip->SetDuration(SAMPLE64(int64_t(1000)));
          engine.InsertClipOntoTrack(Ptr<VClip>(clip), track, false, i + 1 == options.fill, false, false);
        }
      }
      if (!options.macro.empty() && !RunMacro(options.macro)) status = 1;
      for (const auto& [kind, text] : options.steps) {
        if (kind == kMacro) {
          if (!RunMacro(text)) status = 1;
          continue;
        }
        if (kind == kClip) {
          if (!PlaceClip(engine, text)) status = 1;
          continue;
        }
        if (kind == kCall) {
          if (!RunCall(engine, text)) status = 1;
          continue;
        }
        Ptr<Action> action;
        const int id = ActionMacro::ParseMacroLine(plat::Utf8ToUtf16(text), action);
        if (id < 0 || !action) {
          std::fprintf(stderr, "not an action: %s\n", text.c_str());
          status = 1;
          continue;
        }
        if (!DispatchAction(action, text)) status = 1;
      }
      if (!options.save.empty() && !engine.Save(plat::Utf8ToUtf16(options.save).c_str(), false)) {
        std::fprintf(stderr, "cannot save %s\n", options.save.c_str());
        status = 1;
      }
      if (!options.saveAs.empty()) {
        context->SuppressCommentPrompt(options.noComment);
        if (options.hasComment) ui.PushAnswer(plat::Utf8ToUtf16(options.comment));
        if (!context->SaveAs(plat::Utf8ToUtf16(options.saveAs).c_str())) {
          std::fprintf(stderr, "cannot save %s\n", options.saveAs.c_str());
          status = 1;
        }
      }
      if (options.dump) Dump(engine);
    }
    if (options.hold) {
      std::printf("holding\n");
      std::fflush(stdout);
      for (int c = std::getchar(); c != EOF; c = std::getchar()) {
      }
    }
    for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", Narrow(line.c_str()).c_str());
    EditEngine::Install(nullptr);
  }
  if (store) {
    store->StopScanThread();
    SetDataSourceManager(Ptr<DataSourceManager>());
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}

ToolCommand editCommand("edit",
                        "--project P [--new AUDIO VIDEO] [--base FOLDER] [--media L=/FOLDER]... [--backups N] "
                        "[--macro FILE.mcr] "
                        "[--fill N] [--do \"ACTION ARGS\" | --clip \"TRACK START LENGTH [NAME]\" | --call \"OPERATION ARGS\"]... "
                        "[--save OUT] [--context orvix|mv2] [--save-as OUT [--comment TEXT | --no-comment]] "
                        "[--dump] [--hold]",
                        "runs editing actions on a project through the edit engine and prints it", RunEdit);

}  // namespace

void PrintEditDump(EditEngine& engine) { Dump(engine); }
