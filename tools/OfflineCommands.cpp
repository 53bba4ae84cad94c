// orvix-tool offline: offline processes outside the program.
//
//   offline render PROJECT --proc NAME[:ARG] [--select TRACK:CLIP]... [--media L=/FOLDER]...
//                  [--base FOLDER] [--new AUDIO VIDEO] [--call "OPERATION ARGS"]... [--save OUT]
//                  [--undo] [--dump]
//        opens the project (or starts a new one) and runs the calls as `edit` does, selects clip CLIP (1-based, in time order) of
//        audio track TRACK (1-based) for every --select, and dispatches the action
//        "OfflineProcess NAME 2" (render the selection), which the offline registry
//        serves as the effects manager does in the program; --undo then undoes it once.
//        --save, --dump and the media mappings are those of `edit`.
//   offline preview FILE --proc NAME[:ARG] --out OUT.wav [--block B]
//        auditions the process on a whole file as the program does: the effects manager
//        starts the previewer over a bridge in simulated time, the process feeds it, and
//        the previewer's two outputs, taken from the bridge, are written as a stereo
//        float file of the file's length (the bridge's block of delay removed).
//   offline preview PROJECT --proc NAME[:ARG] --out OUT.wav [--at TC] [--track N] [--block B]
//                  [--media L=/FOLDER]... [--base FOLDER] [--new AUDIO VIDEO] [--call "OPERATION ARGS"]...
//        opens the project as `edit` does (a PROJECT not ending in .wav, .aif or .aiff),
//        puts the play head at TC (HH:MM:SS:FF, or samples; 0 without it), makes audio
//        track N (1-based) the current track, and asks the effects manager for the
//        process's preview ("OfflineProcess NAME 1") as the program does: the clip under
//        the play head on the current track is auditioned, and the previewer's outputs
//        are written as above, for the clip's length.
//   offline file IN.wav --proc NAME[:ARG] --out DIR
//        renders a whole file through the process into a new file in DIR and prints
//        its path.
//
// The processes: gain:DB, onechannel:DB (the first channel only), reverse, latency:L.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/SystemInformation.h"
#include "effects/EffectsRig.h"
#include "effects/OfflineEffects.h"
#include "effects/Previewer.h"
#include "effects/TestPluginFactory.h"
#include "media/audio/waveFileWriter.h"
#include "platform/ReplaceFile.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "platform/WinText.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"
#include "tools/ToolCommand.h"

namespace {

/// The plug-in factory behind names that are not offline processes ("LADSPA:amp_mono").
TestPluginFactory& OfflineToolFactory() {
  static TestPluginFactory factory;
  return factory;
}

const char16_t* OfflineParam(const Ptr<Action>& action, int n) {
  const GenericActionArguments* a = action->GetArguments();
  if (a == nullptr || a->GetParamCount() < n) return u"";
  return n == 1 ? a->GetParam1Text() : a->GetParam2Text();
}

thread_local std::vector<Ptr<VClip>>* t_offlineClips = nullptr;
bool GatherOfflineClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  t_offlineClips->push_back(clip);
  return false;
}

/// Serves "OfflineProcess" for the tool: the selection first, then the operation.
class OfflineToolHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action> action) override {
    EditEngine* engine = EditEngine::Get();
    if (engine == nullptr) return false;
    if (!Select(*engine)) return false;
    const std::string operation = plat::Utf16ToUtf8(OfflineParam(action, 2));
    const bool ok = registry.RunOperation(OfflineParam(action, 1), std::atoi(operation.c_str()));
    std::printf("offline %s: %s\n", plat::Utf16ToUtf8(OfflineParam(action, 1)).c_str(), ok ? "rendered" : "failed");
    return ok;
  }
  bool Select(EditEngine& engine) {
    engine.DeselectAllClips();
    for (const auto& [track, clip] : selections) {
      const Ptr<VTrack> t = engine.GetNthTrackOfType(EditEngine::kAudio, track - 1);
      const Ptr<EditList> list = t ? t->GetEditList() : Ptr<EditList>();
      std::vector<Ptr<VClip>> clips;
      t_offlineClips = &clips;
      if (list) list->ForEachClip(&GatherOfflineClip, 0, 0);
      t_offlineClips = nullptr;
      std::sort(clips.begin(), clips.end(),
                [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart() < b->GetStart(); });
      const Ptr<VClip> found = clip <= int(clips.size()) ? clips[size_t(clip - 1)] : Ptr<VClip>();
      if (!found) {
        std::fprintf(stderr, "no clip %d on audio track %d\n", clip, track);
        return false;
      }
      found->SetSelected(true);
      t->GetSelectedClips()->AddTail(found);
    }
    return true;
  }

  OfflineEffects registry{&OfflineToolFactory()};
  std::vector<std::pair<int, int>> selections;
};

int RunOfflineRender(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("offline");
  OfflineToolHandler handler;
  handler.registry.RegisterSystemProcesses();
  std::string process;
  bool undo = false;
  std::vector<std::string> edit{"--project", args[0]};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--proc" && hasValue) {
      process = args[++i];
    } else if (a == "--select" && hasValue) {
      const std::string v = args[++i];
      const size_t colon = v.find(':');
      const int track = colon == std::string::npos ? 0 : std::atoi(v.substr(0, colon).c_str());
      const int clip = colon == std::string::npos ? 0 : std::atoi(v.substr(colon + 1).c_str());
      if (track < 1 || clip < 1) return ToolUsage("offline");
      handler.selections.emplace_back(track, clip);
    } else if (a == "--new" && i + 2 < args.size()) {
      edit.insert(edit.end(), {a, args[i + 1], args[i + 2]});
      i += 2;
    } else if ((a == "--media" || a == "--base" || a == "--save" || a == "--call") && hasValue) {
      edit.push_back(a);
      edit.push_back(args[++i]);
    } else if (a == "--undo") {
      undo = true;
    } else if (a == "--dump") {
      edit.push_back(a);
    } else {
      return ToolUsage("offline");
    }
  }
  if (process.empty() || process.find_first_of(" \"") != std::string::npos) return ToolUsage("offline");
  edit.push_back("--do");
  edit.push_back("OfflineProcess " + process + " 2");
  if (undo) {
    edit.push_back("--do");
    edit.push_back("Undo");
  }
  Actions& actions = Actions::GetInstance();
  ActionHandler* previous = actions.GetHandler(285);
  if (previous != nullptr) actions.UnregisterHandler(285);
  actions.RegisterHandler(285, &handler);
  const auto& table = ToolCommand::Table();
  const auto found = table.find("edit");
  const int status = found == table.end() ? 1 : found->second.run(edit);
  actions.UnregisterHandler(285);
  if (previous != nullptr) actions.RegisterHandler(285, previous);
  return status;
}

int RunOfflineFile(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 1 || !a.Has("proc") || !a.Has("out")) return ToolUsage("offline");
  OfflineEffects registry(&OfflineToolFactory());
  registry.RegisterSystemProcesses();
  const Ptr<OfflineProcess> process = registry.GetProcess(plat::Utf8ToUtf16(a.Get("proc")));
  if (!process) {
    std::fprintf(stderr, "offline: no process %s\n", a.Get("proc").c_str());
    return 1;
  }
  const std::u16string made =
      process->ProcessFile(plat::Utf8ToUtf16(a.positional[0]), plat::Utf8ToUtf16(a.Get("out")), false);
  if (made.empty()) {
    const std::u16string failure = process->GetFailure();
    std::fprintf(stderr, "offline: processing %s failed%s%s\n", a.positional[0].c_str(), failure.empty() ? "" : ": ",
                 plat::Utf16ToUtf8(failure).c_str());
    return 1;
  }
  std::printf("%s\n", plat::Utf16ToUtf8(made).c_str());
  return 0;
}

/// Starts the previewer over the rig's bridge, its two outputs coming back as the returns
/// of tracks 1 and 2; null (said) when it did not start.
Previewer* StartOfflinePreviewer(EffectsRig& rig) {
  if (!rig.dispatcher.DoAction(272) || Previewer::GetHeld() == nullptr) {
    std::fprintf(stderr, "offline: the previewer did not start\n");
    return nullptr;
  }
  Effect* effect = rig.effects->FindEffect(Effects::kPreviewerHandle);
  if (effect == nullptr || effect->GetOutputChannel(0) <= 0 || effect->GetOutputChannel(1) <= 0) {
    std::fprintf(stderr, "offline: the previewer has no bridge channels\n");
    return nullptr;
  }
  rig.bridge.RouteReturn(0, effect->GetOutputChannel(0));
  rig.bridge.RouteReturn(1, effect->GetOutputChannel(1));
  return Previewer::GetHeld();
}

/// Plays the bridge in simulated time until `length` samples of a running preview came
/// back, and writes them as a stereo float file (the bridge's delay removed).
int CaptureOfflinePreview(EffectsRig& rig, Previewer& previewer, int32_t block, int64_t length,
                          const std::string& out) {
  const int64_t delay = rig.bridge.GetAddedLatency();
  std::vector<float> left, right;
  std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
  int64_t at = 0;
  int32_t after = 0;
  while (int64_t(left.size()) < length + delay && after < 4) {
    // Simulated time: the cache thread keeps one bank ahead of the processing thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!previewer.IsNextBankReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    rig.bridge.BeginPiece(at, block);
    rig.bridge.ProcessTrackInsert(0, l.data(), block, 4);
    rig.bridge.ProcessTrackInsert(1, r.data(), block, 4);
    rig.bridge.EndPiece();
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
    at += block;
    if (!previewer.IsActive()) ++after;
  }
  if (int64_t(left.size()) < length + delay) {
    std::fprintf(stderr, "offline: the preview ended early\n");
    return 1;
  }
  const std::string temp = out + ".part";
  waveFileWriter writer;
  bool ok = writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(),
                          uint32_t(CurrentTimeDomain().GetSampleRateNumerator()), 4, 2);
  std::vector<float> frames(size_t(2 * 65536));
  for (int64_t i = 0; ok && i < length; i += 65536) {
    const int64_t n = std::min<int64_t>(65536, length - i);
    for (int64_t k = 0; k < n; ++k) {
      frames[size_t(2 * k)] = left[size_t(delay + i + k)];
      frames[size_t(2 * k + 1)] = right[size_t(delay + i + k)];
    }
    ok = writer.WriteSamples(frames.data(), uint64_t(n), 4);
  }
  ok = writer.Close() && ok;
  std::string why = "the file could not be written";
  if (!ok || !plat::ReplaceWithFile(temp, out, &why)) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    std::fprintf(stderr, "offline: writing %s failed: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  std::printf("preview: %lld samples, bridge delay %lld\n", static_cast<long long>(length),
              static_cast<long long>(delay));
  return 0;
}

/// "HH:MM:SS:FF" in the project's time domain, or a count of samples.
bool OfflineTime(const std::string& text, SAMPLE64& out) {
  int h = 0, m = 0, s = 0, f = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) == 4) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 59) return false;
    const TimeDomain& domain = CurrentTimeDomain();
    out.FromPtu(HMSFToPtu(h, m, s, f, 0, 0, domain), domain);
    return true;
  }
  char* end = nullptr;
  const long long samples = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != 0 || samples < 0) return false;
  out = SAMPLE64(int64_t(samples));
  return true;
}

/// Serves "OfflineProcess" for `offline preview PROJECT`: with the project open, the play
/// head at the time asked for and the track made current, the effects manager over a
/// bridge of its own is asked for the process's preview (operation 1) as the program's
/// is, and what the previewer plays is taken from the bridge.
class OfflinePreviewHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action> action) override {
    EditEngine* engine = EditEngine::Get();
    if (engine == nullptr) return false;
    if (track > 0) {
      const int32_t index = engine->TypeIndexToTrackIndex(EditEngine::kAudio, track - 1);
      if (index < 0) {
        std::fprintf(stderr, "no audio track %d\n", track);
        return false;
      }
      engine->SetCurrentTrack(index);
    }
    engine->SetCurrentTime(at);
    EffectsRig rig(block, 1, true, true);
    Previewer* previewer = StartOfflinePreviewer(rig);
    if (previewer == nullptr) return false;
    // The process is made first, so that the preview toggle finds it not previewing.
    const Ptr<OfflineProcess> process = rig.effects->GetOfflineEffects().GetProcess(OfflineParam(action, 1));
    Ptr<Action> preview = CreateAction(285);
    preview->GetArguments()->SetParam1(OfflineParam(action, 1));
    preview->GetArguments()->SetParam2(1);
    if (!process || !rig.dispatcher.Dispatch(preview) || !process->IsPreviewing()) {
      std::fprintf(stderr, "offline: no clip to preview at %lld on the current track\n",
                   static_cast<long long>(std::llround(at.GetSamples())));
      return false;
    }
    const int64_t length = process->GetSourceLength(at);
    status = CaptureOfflinePreview(rig, *previewer, block, length, out);
    process->StopPreview();
    return status == 0;
  }

  SAMPLE64 at = SAMPLE64(int64_t(0));
  int32_t track = 0;
  int32_t block = 1024;
  std::string out;
  int status = 1;
};

bool OfflineIsAudioFile(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* ext : {".wav", ".aif", ".aiff"}) {
    const size_t n = std::strlen(ext);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) return true;
  }
  return false;
}

int RunOfflinePreviewProject(const std::vector<std::string>& args) {
  OfflinePreviewHandler handler;
  std::string process;
  std::vector<std::string> edit{"--project", args[0]};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--proc" && hasValue) {
      process = args[++i];
    } else if (a == "--at" && hasValue) {
      if (!OfflineTime(args[++i], handler.at)) return ToolUsage("offline");
    } else if (a == "--track" && hasValue) {
      handler.track = std::atoi(args[++i].c_str());
      if (handler.track < 1) return ToolUsage("offline");
    } else if (a == "--block" && hasValue) {
      handler.block = std::atoi(args[++i].c_str());
    } else if (a == "--out" && hasValue) {
      handler.out = args[++i];
    } else if (a == "--new" && i + 2 < args.size()) {
      edit.insert(edit.end(), {a, args[i + 1], args[i + 2]});
      i += 2;
    } else if ((a == "--media" || a == "--base" || a == "--call") && hasValue) {
      edit.push_back(a);
      edit.push_back(args[++i]);
    } else {
      return ToolUsage("offline");
    }
  }
  if (process.empty() || process.find_first_of(" \"") != std::string::npos || handler.out.empty() ||
      handler.block < 64 || handler.block > 8192) {
    return ToolUsage("offline");
  }
  edit.push_back("--do");
  edit.push_back("OfflineProcess " + process + " 1");
  Actions& actions = Actions::GetInstance();
  ActionHandler* previous = actions.GetHandler(285);
  if (previous != nullptr) actions.UnregisterHandler(285);
  actions.RegisterHandler(285, &handler);
  const auto& table = ToolCommand::Table();
  const auto found = table.find("edit");
  const int status = found == table.end() ? 1 : found->second.run(edit);
  actions.UnregisterHandler(285);
  if (previous != nullptr) actions.RegisterHandler(285, previous);
  return status != 0 ? status : handler.status;
}

int RunOfflinePreview(const std::vector<std::string>& args) {
  if (!args.empty() && !OfflineIsAudioFile(args[0])) return RunOfflinePreviewProject(args);
  const ToolArgs a = ToolArgs::Parse(args);
  int32_t block = 1024;
  if (a.Has("block")) block = std::atoi(a.Get("block").c_str());
  if (a.positional.size() != 1 || !a.Has("proc") || !a.Has("out") || block < 64 || block > 8192) {
    return ToolUsage("offline");
  }
  EffectsRig rig(block, 1, true, true);
  Previewer* previewer = StartOfflinePreviewer(rig);
  if (previewer == nullptr) return 1;
  OfflineEffects& registry = rig.effects->GetOfflineEffects();
  const Ptr<OfflineProcess> process = registry.GetProcess(plat::Utf8ToUtf16(a.Get("proc")));
  const std::u16string file = plat::Utf8ToUtf16(a.positional[0]);
  const int64_t length = process ? process->GetFileLength(file) : 0;
  if (!process || length <= 0 || !process->PreviewFile(file)) {
    std::fprintf(stderr, "offline: no preview of %s\n", a.positional[0].c_str());
    return 1;
  }
  const int status = CaptureOfflinePreview(rig, *previewer, block, length, a.Get("out"));
  process->StopPreview();
  return status;
}

int RunOffline(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("offline");
  InitCPUDetails();  // as at program start: the sample conversions choose their vector forms from it
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "render") return RunOfflineRender(rest);
  if (args[0] == "file") return RunOfflineFile(rest);
  if (args[0] == "preview") return RunOfflinePreview(rest);
  return ToolUsage("offline");
}

const ToolCommand g_offline("offline",
                            "render PROJECT --proc NAME[:ARG] [--select TRACK:CLIP]... [--media L=/FOLDER]... "
                            "[--base FOLDER] [--new AUDIO VIDEO] [--call \"OPERATION ARGS\"]... [--save OUT] [--undo] [--dump] | file IN.wav --proc NAME[:ARG] --out DIR | "
                            "preview FILE|PROJECT --proc NAME[:ARG] --out OUT.wav [--at TC] [--track N] [--block B] [edit options]",
                            "runs an offline process on a project's selected clips or on a file", RunOffline);

}  // namespace
