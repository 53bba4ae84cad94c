/*
 * Renders stretches of audio through a process into new media files, puts new clips in place of
 * the old ones, and previews the process during playback. A selection is gathered by sound, cut
 * into ranges and rendered block by block; only after the files are closed are the clips
 * exchanged, under the engine's lock. The block loop measures progress by the read position, so a
 * process has to pull its input through the reading methods. m_renderLock and m_rendering keep
 * rendering and preview apart, while m_dataLock guards the sources and positions they share and
 * must be free while a preview stops.
 */
#include "effects/OfflineProcess.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "base/AutoLockCS.h"
#include "effects/OfflineEffects.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/WaveSound.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinText.h"
#include "base/Log.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

// An engine set from outside; null means that GetEditEngine falls back to EditEngine::Get(). The
// pointer is only borrowed and nothing here deletes it.
std::atomic<EditEngine*> g_offlineEditEngine{nullptr};

/// The engine's sample rate: the project rate of the studio model, else the time domain's.
double OfflineEngineRate() {
  // A model that is not started, or a rate code that maps to nothing positive, falls through to
  // the time domain. There the rate is a fraction, so 48000000 over 1001 gives about 47952.05; a
  // denominator of zero or less gives 48000.
  StudioModel& model = StudioModel::Instance();
  if (model.IsStarted()) {
    const int32_t rate = EnumToSRate(model.GetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE));
    if (rate > 0) return rate;
  }
  const TimeDomain& domain = CurrentTimeDomain();
  const int32_t d = domain.GetSampleRateDenominator();
  return d > 0 ? double(domain.GetSampleRateNumerator()) / d : 48000.0;
}

// Answers 0 when the denominator is zero, so callers have to test for a positive rate before they
// divide by it.
double SoundRate(VSound& sound) {
  int32_t numerator = 0, denominator = 0;
  sound.GetRate(numerator, denominator);
  return denominator == 0 ? 0.0 : double(numerator) / denominator;
}

// Rounds to the nearest whole sample rather than cutting off, so a time that conversion left at
// 999.9999 counts as 1000.
int64_t Samples(const SAMPLE64& t) { return int64_t(std::llround(t.GetSamples())); }

/// The sound a clip plays (its media looked up when the clip has not yet done so).
Ptr<VSound> SoundOf(const Ptr<VClip>& clip) {
  // Any clip that is not a SimpleClip gives null, and so does one whose media is not a VSound;
  // callers take null as "no audio here".
  auto* simple = dynamic_cast<SimpleClip*>(clip.get());
  if (simple == nullptr) return Ptr<VSound>();
  if (const Ptr<VSound> sound = simple->GetSound()) return sound;
  return PtrCast<VSound>(clip->GetMedia());
}

/// Converts `count` floats to `width`-byte integers (or copies floats, width 4) into `out`.
void ToSinkFormat(const float* in, uint8_t* out, int64_t count, int32_t width) {
  // `out` needs count * width bytes. Any width other than 2 or 3 is copied as floats.
  if (width == 2) {
    ConvertFloatBufferTo16Bit(reinterpret_cast<int16_t*>(out), in, count, nullptr);
  } else if (width == 3) {
    ConvertFloatBufferTo24Bit(in, out, count, nullptr);
  } else {
    std::memcpy(out, in, size_t(count) * sizeof(float));
  }
}

}  // namespace

// One stretch of a sound's file, from `start` to `end` in source offsets, and the clips that are
// rendered with it. Clips join the same range only when both ends match exactly.
struct OfflineProcess::Range {
  SAMPLE64 start;
  SAMPLE64 end;
  int32_t channels = 1;
  std::vector<Ptr<VClip>> clips;  // in the order they joined, each once
};

// A replacement that is decided during rendering but carried out only once the files are closed.
// `old` keeps the clip alive until then, and `guid` names the media that takes its place; clips
// that played one sound in a range share one guid.
struct OfflineProcess::PendingClip {
  Ptr<VClip> old;
  MediaGuid guid;
  SAMPLE64 time;
  bool startsGroup = false;  // a new link group starts here (see ProcessRange)
  int32_t oldGroup = 0;
};

OfflineProcess::OfflineProcess() = default;
OfflineProcess::~OfflineProcess() = default;

// Passing null takes the override away again, and GetEditEngine returns to the default engine.
void OfflineProcess::SetEditEngine(EditEngine* engine) { g_offlineEditEngine.store(engine); }
EditEngine* OfflineProcess::GetEditEngine() {
  EditEngine* engine = g_offlineEditEngine.load();
  return engine != nullptr ? engine : EditEngine::Get();
}

void OfflineProcess::Initialise(float, int32_t, OfflineEffects*) {}
void OfflineProcess::SetSampleRate(float) {}
void OfflineProcess::SetFrameRateCode(int32_t) {}
void OfflineProcess::Shutdown() {
  // Has to come before m_dataLock is taken, because the previewer may still be reading through
  // that lock until it has stopped.
  StopPreview();
  std::lock_guard<std::recursive_mutex> lock(m_dataLock);
  m_previewChannels.clear();
}
// An answer of 0 means the end of the audio. Render then leaves its loop at the first block, finds
// nothing written, drops its files and warns that the process gave no audio.
int32_t OfflineProcess::ProcessBlock(float* const*, int32_t, int32_t) { return 0; }
int32_t OfflineProcess::ProcessPreviewBlock(float* const*, int32_t, int32_t) { return 0; }
bool OfflineProcess::IsPreviewing() { return m_previewing.load() != 0; }
std::u16string OfflineProcess::GetName() { return u"Offline Process"; }
int32_t OfflineProcess::GetPlacementMode() { return 0; }
// 32768 samples per channel and block. Render and SetUpPreview limit any other answer to 1 through
// 1048576 before they size or request buffers by it.
int32_t OfflineProcess::GetBlockSize() { return 0x8000; }
// More channels than requested widen the buffers in Render; fewer than a link group has make
// PreparePreview take fewer of the group's tracks.
int32_t OfflineProcess::GetOutputChannels(int32_t requested) { return requested; }
// Counted in samples at the source's rate. Render and SetUpPreview read this much past the end of
// the stretch, and Render drops as much from the start of the output.
int32_t OfflineProcess::GetLatency() { return 0; }
void OfflineProcess::SetProcessingLength(int32_t, int64_t) {}
bool OfflineProcess::SupportsPreview() { return false; }
// 127 units leave room for the closing zero in a destination of TARVEX_OFFLINE_DISPLAY_NAME_UNITS,
// which is 128.
std::u16string OfflineProcess::GetDisplayName() { return GetName().substr(0, 127); }
double OfflineProcess::GetParameter(int32_t) { return 0.0; }
bool OfflineProcess::SetParameter(int32_t, double) { return true; }

bool OfflineProcess::IsRendering() {
  // The lock attempt fails when another thread holds the lock. On the thread that renders it
  // succeeds, since the mutex is recursive, and m_rendering has to give the answer there.
  std::unique_lock<std::recursive_mutex> lock(m_renderLock, std::try_to_lock);
  return !lock.owns_lock() || m_rendering;
}

std::u16string OfflineProcess::RenderName(const std::u16string& oldName, const std::u16string& process) {
  std::u16string base = oldName;
  // Cutting at the first mark keeps repeated renders from piling up their suffixes: "Kick [Render:
  // A]" processed by B becomes "Kick [Render: B]".
  const size_t mark = base.find(u" [Render: ");
  if (mark != std::u16string::npos) base.resize(mark);
  return base + u" [Render: " + process + u"]";
}

// ---------------------------------------------------------------------------------
// The selection

bool OfflineProcess::ProcessSelectedClips(const SAMPLE64& time, bool showProgress) {
  {
    // The attempt does not wait, so a second request is turned away with a warning instead of
    // queueing behind a running render. m_rendering catches a call that comes back in on the
    // rendering thread itself, which the recursive mutex would let through.
    std::unique_lock<std::recursive_mutex> probe(m_renderLock, std::try_to_lock);
    if (!probe.owns_lock() || m_rendering) {
      UserWarning(u"Rendering Currently active");
      return false;
    }
  }
  std::lock_guard<std::recursive_mutex> renderLock(m_renderLock);
  const bool wasRendering = m_rendering;
  m_rendering = true;
  // Puts the flag back on each way out of the method. It is declared after renderLock and so is
  // destroyed before it, which means the flag changes while the lock is still held.
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{m_rendering, wasRendering};

  // Kept for ProcessRange, which copies it into each pending clip; MakeNewClip may place a
  // shortened clip by it.
  m_renderTime = time;
  EditEngine* engine = GetEditEngine();
  if (engine == nullptr) {
    UserWarning(u"No Clips Selected");
    return false;
  }

  // Collect the selected audio clips by sound, with the range mode off for the visit.
  std::map<VSound*, std::vector<Ptr<VClip>>> bySound;
  // The map is ordered by address, which says nothing about the timeline. This list keeps the
  // order in which the walk met the sounds, and its references keep the map's raw keys valid.
  std::vector<Ptr<VSound>> soundOrder;
  std::map<int32_t, std::vector<Ptr<VClip>>> linkGroups;
  {
    // Covers the walk and the link groups, so both describe the same state of the project. It is
    // released at the end of this block, so the engine is not locked through a long render.
    AutoLockCS lock(engine->GetLock());
    EditRange off;
    off.on = 0;
    ClipWalkOptions options;
    options.inside = false;
    options.selectedTracksOnly = false;
    // Clips on safe tracks stay in the walk, because the test for writable tracks below has to see
    // them to warn about them.
    options.includeSafe = true;
    options.followLinks = false;
    options.range = &off;
    ClipWalk walk(*engine, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
      // Clips that are not audio, and audio clips without a sound, drop out silently; if nothing
      // else is selected, the user reads that no clips are selected.
      if (clip->GetClipType() != kClipTypeAudio) continue;
      const Ptr<VSound> sound = SoundOf(clip);
      if (!sound) continue;
      auto& set = bySound[sound.get()];
      if (set.empty()) soundOrder.push_back(sound);
      if (std::find(set.begin(), set.end(), clip) == set.end()) set.push_back(clip);
    }
    engine->CollectLinkGroups(linkGroups);
  }
  if (bySound.empty()) {
    UserWarning(u"No Clips Selected");
    return false;
  }

  // Clips that an earlier range has already rendered. A link group can bring a clip into more than
  // one range, and a second render would queue a second replacement for it.
  std::set<VClip*> processed;
  std::vector<Ptr<VDatasink>> sinks;
  std::vector<PendingClip> pending;
  bool ok = true;
  for (const Ptr<VSound>& sound : soundOrder) {
    std::vector<Ptr<VClip>>& set = bySound[sound.get()];
    // The set can be empty although the sound was collected: an earlier sound may have taken its
    // clips through a link group.
    if (set.empty()) continue;
    // One track that is not safe is enough to render the sound. Its clips on safe tracks are
    // rendered along with the rest and left out when the clips are exchanged. A sound with safe
    // tracks only is skipped, and the other sounds go on.
    bool writable = false;
    for (const Ptr<VClip>& clip : set) {
      const Ptr<VTrack> track = engine->GetTrack(clip->GetTrackIndex());
      if (track && !track->IsSafe()) {
        writable = true;
        break;
      }
    }
    if (!writable) {
      UserWarning(u"All selected tracks are safe");
      continue;
    }
    // Ranges: one per stretch of the file, each with the whole link group of a clip.
    std::vector<Range> ranges;
    for (const Ptr<VClip>& clip : set) {
      // A clip with source offset 1000 and duration 5000 covers 1000 to 6000 of its file. Another
      // clip of the same sound with the same two values shares this range, so the stretch is
      // rendered once for both.
      const SAMPLE64 start = clip->GetSourceOffset();
      const SAMPLE64 end = start + clip->GetDuration();
      Range* range = nullptr;
      for (Range& r : ranges) {
        if (r.start == start && r.end == end) range = &r;
      }
      // push_back may move the vector's elements, so `range` is valid only until the next one is
      // added; it is looked up afresh for each clip.
      if (range == nullptr) {
        ranges.push_back(Range{start, end, std::max<int32_t>(1, clip->GetChannelCount()), {}});
        range = &ranges.back();
      }
      auto add = [&](const Ptr<VClip>& c) {
        if (std::find(range->clips.begin(), range->clips.end(), c) == range->clips.end()) range->clips.push_back(c);
      };
      const auto group = linkGroups.find(clip->GetLinkGroup());
      // Group id 0 means no link group. Only a clip that is one of at least two channels brings in
      // its group, so that the channels of one recording go through the process together.
      if (clip->GetChannelCount() >= 2 && clip->GetLinkGroup() != 0 && group != linkGroups.end()) {
        for (const Ptr<VClip>& member : group->second) add(member);
      } else {
        add(clip);
      }
      range->channels = std::max(range->channels, clip->GetChannelCount());
    }
    // A clip a range took in through its link group leaves the other sounds' sets.
    LogMessage("ConsolidateSelectedSounds: %p", static_cast<void*>(sound.get()));
    // Without this the same clip would be rendered once more under its own sound. The erase can
    // leave that sound's set empty, which the check at the top of the loop expects.
    for (auto& other : bySound) {
      if (other.first == sound.get()) continue;
      for (const Range& r : ranges) {
        for (const Ptr<VClip>& c : r.clips) {
          auto it = std::find(other.second.begin(), other.second.end(), c);
          if (it != other.second.end()) {
            LogMessage("Removing duplicate CLIP: %p from %p", static_cast<void*>(c.get()),
                       static_cast<void*>(other.first));
            other.second.erase(it);
          }
        }
      }
    }
    for (Range& r : ranges) {
      // ReadInput prefers the preview's channels as long as there are any, so a preview that was
      // still set up would feed its own audio into this render.
      StopPreview();
      std::vector<Ptr<VClip>> clips;
      for (const Ptr<VClip>& c : r.clips) {
        if (processed.count(c.get()) != 0) {
          LogMessage("Skipping already processed CLIP: %p", static_cast<void*>(c.get()));
        } else {
          LogMessage("About to process CLIP: %p", static_cast<void*>(c.get()));
          clips.push_back(c);
        }
      }
      if (clips.empty()) continue;
      // A false answer ends the whole job, not just this range: both loops are left and the files
      // rendered so far are dropped below.
      if (!ProcessRange(clips, r.channels, showProgress, r.start, r.end - r.start, sinks, pending)) {
        ok = false;
        break;
      }
      for (const Ptr<VClip>& c : clips) {
        LogMessage("Adding to processed CLIP: %p", static_cast<void*>(c.get()));
        processed.insert(c.get());
      }
    }
    if (!ok) break;
  }

  // `sinks` holds only files of renders that succeeded. The render that failed has already aborted
  // its own, and the clips have not been touched yet.
  if (!ok) {
    // A cancel or a failure leaves the media folder and the project as they were.
    for (const Ptr<VDatasink>& sink : sinks) sink->Abort();
    return false;
  }
  // Every file is finished before any clip changes.
  std::map<MediaGuid, Ptr<VSound>> made;
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  bool closed = true;
  // Close stands on the left of && so that it runs for each sink even after one has failed; the
  // other way round, the first failure would leave the remaining files open.
  for (const Ptr<VDatasink>& sink : sinks) closed = sink->Close(nullptr, nullptr) && closed;
  for (const PendingClip& p : pending) {
    // Several clips can share one new file, which is looked up once. A failed lookup is stored as
    // null, so its clips are reported as not replaced in the loop below.
    if (made.count(p.guid) != 0) continue;
    const Ptr<VMedia> media = manager ? manager->GetMediaFromGuid(p.guid, nullptr, true) : Ptr<VMedia>();
    made[p.guid] = PtrCast<VSound>(media);
    if (media && !media->IsAudio()) {
      UserWarning(u"ERROR - error creating new sound clip.  Selected Clip is not Audio");
      made[p.guid] = Ptr<VSound>();
    }
  }
  if (!closed) LogMessage("OfflineProcess: a new media file could not be finished");
  if (pending.empty()) return true;

  bool allReplaced = true;
  // Held to the end of the method, so that the undo step and the exchange of the clips happen as
  // one change. Rendering is over by now, which keeps the time under the lock short.
  AutoLockCS lock(engine->GetLock());
  engine->CreateUndo(kUndoType);
  int32_t previousOldGroup = 0, previousNewGroup = 0;
  for (const PendingClip& p : pending) {
    const Ptr<VTrack> track = engine->GetTrack(p.old->GetTrackIndex());
    // The render takes in clips on safe tracks when another clip of the sound was writable. They
    // keep their old media here, and this does not count as a failed replacement.
    if (track && track->IsSafe()) {
      UserWarning(u"Track %d is safe", p.old->GetTrackIndex() + 1);
      continue;
    }
    // Linked clips must stay linked to each other but not to the old ones. If two clips had group
    // 7, the first passes 0 and MakeNewClip draws a new id, say 12; the second finds 7 again in
    // previousOldGroup and gets 12. A clip with startsGroup draws a new id even when its old group
    // is the same, so separate ranges do not become linked.
    const int32_t oldGroup = p.old->GetLinkGroup();
    int32_t group = 0;
    if (!p.startsGroup && oldGroup != 0 && oldGroup == previousOldGroup && p.old->GetChannelCount() != 1) {
      group = previousNewGroup;
    }
    const Ptr<VSound> sound = made[p.guid];
    Ptr<VClip> clip = sound && track ? MakeNewClip(p.old, sound, group, p.time) : Ptr<VClip>();
    // A missing sound, a missing track and a refused insertion end alike: the old clip stays as it
    // was and the loop goes on with the next one.
    if (!clip || !engine->InsertClipOntoTrack(clip, track, false, true, false, false)) {
      LogMessage("OfflineProcess: clip %p could not be replaced by its new clip", static_cast<void*>(p.old.get()));
      allReplaced = false;
      // Matches no real group, so the next clip of this group draws an id of its own instead of
      // taking one from an earlier clip.
      previousOldGroup = 0;
      continue;
    }
    previousOldGroup = oldGroup;
    if (clip->GetLinkGroup() != oldGroup) previousNewGroup = clip->GetLinkGroup();
    // The old clip stays under the new one (the insertion layers it): it leaves the
    // selection, so that no later edit of the selection reaches it unseen.
    if (p.old->IsSelected()) {
      // The selection is rebuilt without the old clip: the others are copied out first, the list
      // is emptied, and they go back in the same order. `track` cannot be null here, since a new
      // clip was only made with a track.
      const Ptr<ClipList> selected = track->GetSelectedClips();
      std::vector<Ptr<VClip>> keep;
      ClipList::Position at;
      for (Ptr<VClip> c = selected->GetFirst(at); at; c = selected->GetNext(at)) {
        if (c.get() != p.old.get()) keep.push_back(c);
      }
      selected->RemoveAll();
      for (const Ptr<VClip>& c : keep) selected->AddTail(c);
      p.old->SetSelected(false);
    }
  }
  // Clips that were replaced before a failure stay replaced; the false answer only says that the
  // job is not complete.
  if (!allReplaced) {
    UserWarning(u"Some selected clips could not be replaced by their processed media");
    return false;
  }
  return true;
}

bool OfflineProcess::ProcessRange(const std::vector<Ptr<VClip>>& clips, int32_t channels, bool showProgress,
                                  const SAMPLE64& start, const SAMPLE64& length, std::vector<Ptr<VDatasink>>& sinks,
                                  std::vector<PendingClip>& pending) {
  // Renders one stretch for the sounds of `clips`. On success it adds the open files to `sinks`
  // and one entry per audio clip to `pending`. On failure `pending` is left alone, but `sinks` may
  // already hold files from earlier rate groups, which the caller has to abort.
  if (clips.empty()) return true;
  // Sorts the clips by track, keeping their order within a track. The targets follow this order,
  // and with it the channel numbers the process sees: the clip on the upper track of a pair gives
  // the first channel.
  std::multimap<int32_t, Ptr<VClip>> byTrack;
  for (const Ptr<VClip>& c : clips) byTrack.emplace(c->GetTrackIndex(), c);
  std::vector<RenderTarget> targets;
  std::vector<std::pair<Ptr<VClip>, MediaGuid>> guids;
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  // For failures before anything is rendered, when sinks exist but Render has not yet taken charge
  // of them.
  auto abortTargets = [&] {
    for (RenderTarget& t : targets) {
      if (t.sink) t.sink->Abort();
    }
  };
  for (const auto& entry : byTrack) {
    const Ptr<VClip>& clip = entry.second;
    if (clip->GetClipType() != kClipTypeAudio) continue;
    const Ptr<VSound> sound = SoundOf(clip);
    if (!sound || !sound->IsOnline()) {
      UserWarning(u"Selected Clip Media is not online");
      abortTargets();
      return false;
    }
    // Each sound gets one target, however many clips play it. Later clips of the same sound only
    // record its guid and will share the new file.
    auto existing = std::find_if(targets.begin(), targets.end(),
                                 [&](const RenderTarget& t) { return t.source.get() == sound.get(); });
    if (existing != targets.end()) {
      guids.emplace_back(clip, existing->guid);
      continue;
    }
    Ptr<VDatasink> sink = manager ? manager->GetAudioDataSink(0, Ptr<VContext>(), kMinimumSinkSpace) : Ptr<VDatasink>();
    if (!sink) {
      UserWarning(u"Unable to create new Media");
      abortTargets();
      return false;
    }
    const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
    if (guid.IsNull()) {
      UserWarning(u"Unable to create new GUID");
      abortTargets();
      return false;
    }
    targets.push_back(RenderTarget{sound, guid, sink});
    guids.emplace_back(clip, guid);
  }
  // Sources of one rate are rendered together. A source of another rate (a pair of files
  // recorded apart) has a render of its own at its rate, so that each reads its own
  // stretch of its file and keeps its pitch.
  std::vector<std::vector<RenderTarget>> byRate;
  for (const RenderTarget& t : targets) {
    // Comparing doubles with == works here because equal fractions divide to the same value:
    // 44100/1 and 88200/2 land in one group.
    auto same = std::find_if(byRate.begin(), byRate.end(), [&](const std::vector<RenderTarget>& group) {
      return SoundRate(*group.front().source) == SoundRate(*t.source);
    });
    if (same == byRate.end()) {
      byRate.push_back({t});
    } else {
      same->push_back(t);
    }
  }
  for (size_t g = 0; g < byRate.size(); ++g) {
    // With a single rate the range's channel count applies. With several, a group must not ask for
    // more channels than its own files have: for two mono files of different rates and `channels`
    // of 2, each render gets min(2, 1) = 1.
    int32_t n = channels;
    if (byRate.size() > 1) {
      int32_t own = 0;
      for (const RenderTarget& t : byRate[g]) own += std::max(1, t.source->GetNumChannels());
      n = std::min(channels, own);
    }
    // keepOpen is true, so the files stay open until the whole selection has succeeded and can
    // still be dropped if a later range fails.
    if (!Render(byRate[g], n, showProgress, start, length, true)) {
      // Render has aborted the sinks of its own group; those of the later groups were never handed
      // to it and have to be dropped here.
      for (size_t later = g + 1; later < byRate.size(); ++later) {
        for (RenderTarget& t : byRate[later]) t.sink->Abort();
      }
      return false;  // the caller aborts the files of the groups rendered before
    }
    for (const RenderTarget& t : byRate[g]) sinks.push_back(t.sink);
  }
  bool first = true;
  for (const auto& [clip, guid] : guids) {
    {
      // UpdatePreviewSelection compares against m_currentClip under the same lock. After the loop
      // it holds the last clip of the range.
      std::lock_guard<std::recursive_mutex> lock(m_dataLock);
      m_currentClip = clip;
    }
    PendingClip p;
    p.old = clip;
    p.guid = guid;
    // Only the first clip of a range starts a link group; the ones after it may join the id that
    // one was given.
    p.startsGroup = first;
    p.time = m_renderTime;
    pending.push_back(p);
    first = false;
  }
  return true;
}

Ptr<VClip> OfflineProcess::MakeNewClip(const Ptr<VClip>& old, const Ptr<VSound>& sound, int32_t linkGroup,
                                       const SAMPLE64& time) {
  // Builds the replacement without putting it on a track. Name, rate, gain, colour, channel and
  // fades come from the old clip, while the length comes from the new file, so a process that
  // lengthens or shortens the audio changes the clip's length too.
  EditEngine* engine = GetEditEngine();
  Ptr<SimpleClip> clip(new SimpleClip(sound));
  clip->SetMediaChannel(old->GetChannel());
  clip->SetName(RenderName(old->GetName() != nullptr ? old->GetName() : u"", GetDisplayName()).c_str());
  clip->SetRate(old->GetRate());
  clip->SetGainTenthsDb(old->GetGainTenthsDb());
  if (old->GetLinkGroup() != 0) {
    // A `linkGroup` of 0 asks for a new id. An old clip without a group gives a new clip without
    // one, whatever was passed.
    clip->SetLinkGroup(linkGroup != 0 ? linkGroup : (engine != nullptr ? engine->NewLinkGroupId() : 0));
    clip->SetChannel(int16_t(old->GetChannelIndex()), int16_t(old->GetChannelCount()));
  }
  clip->SetColour(old->GetColour());
  // The new media's length in project samples.
  const double engineRate = OfflineEngineRate();
  // A file of 44100 samples at 44100 Hz in a project at 48000 Hz becomes 44100 * 48000 / 44100 =
  // 48000 project samples. A sound without a usable rate gets length 0 instead of a division by
  // zero.
  const double soundRate = SoundRate(*sound);
  const int64_t newLength =
      soundRate > 0 ? int64_t(std::llround(double(sound->GetNumSamples()) * engineRate / soundRate)) : 0;
  SAMPLE64 position = old->GetStart();
  const int32_t placement = GetPlacementMode();
  StudioModel& model = StudioModel::Instance();
  const bool rangeOn = model.IsStarted() && model.GetIntParameter(studio::MT_SYSTEM, 0, studio::RANGE_ON) != 0;
  // Only a clip that became shorter is moved, and only with the range mode off; otherwise it keeps
  // the old start. For an old clip from 1000 with duration 4000 the middle is 3000. With a new
  // length of 500, a time of 2000 makes the clip start at 2000, while a time of 3500 lies past the
  // middle and makes it end there, starting at 3000.
  if ((placement == 1 || placement == 2) && !rangeOn && newLength < Samples(old->GetDuration())) {
    const int64_t middle = Samples(old->GetStart()) + Samples(old->GetDuration()) / 2;
    position = Samples(time) > middle ? SAMPLE64(Samples(time) - newLength) : time;
  }
  clip->SetStart(position);
  clip->SetDuration(SAMPLE64(newLength));
  // The new file begins with the processed stretch, so the old clip's offset into its own file no
  // longer applies.
  clip->SetSourceOffset(SAMPLE64(int64_t(0)));
  // The fades are carried over only when the old clip has both records.
  if (FadeRecord* in = old->GetFadeIn()) {
    if (FadeRecord* out = old->GetFadeOut()) clip->SetFades(*in, *out);
  }
  return Ptr<VClip>(clip);
}

// ---------------------------------------------------------------------------------
// The render loop

bool OfflineProcess::Render(std::vector<RenderTarget>& targets, int32_t n, bool showProgress, const SAMPLE64& start,
                            const SAMPLE64& length, bool keepOpen) {
  // Runs the process over one stretch and writes each target's channels to its own file. The
  // answer is true only if audio was written and nothing failed. With keepOpen the finished files
  // stay open for the caller to close or abort; without it they are closed here. In the other
  // outcomes the sinks are aborted here.
  if (targets.empty()) return false;
  const int32_t block = std::clamp(GetBlockSize(), 1, 1 << 20);
  SetProcessingLength(block, Samples(length));
  // The first target speaks for all of them: ProcessRange only passes sounds of one rate together,
  // and ProcessFile passes a single one.
  const double rate = SoundRate(*targets[0].source);
  n = std::clamp(n, 1, kMaxChannels);
  // The buffers cover the process's channels, any extra outputs it announces and the channels of
  // the widest source, up to kMaxChannels. The files share the largest sample width, so a 16-bit
  // source rendered beside a 24-bit one is written with 24 bits.
  int32_t total = std::max(n, GetOutputChannels(n));
  int32_t width = 2;
  for (const RenderTarget& t : targets) {
    total = std::max(total, t.source->GetNumChannels());
    width = std::max(width, t.source->ReadableBytesPerSample());
  }
  total = std::min(total, kMaxChannels);

  auto abortAll = [&] {
    for (RenderTarget& t : targets) {
      if (t.sink) t.sink->Abort();
    }
  };
  {
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    // The order of m_sources is the order of the targets. ReadInput numbers the channels by it and
    // the write loop below splits them up by it, so the two have to agree.
    m_sources.clear();
    for (RenderTarget& t : targets) {
      // Each file at its own source's rate, so that sources of different rates keep
      // their pitch.
      const double own = SoundRate(*t.source);
      const int32_t channels = std::max(1, t.source->GetNumChannels());
      if (own <= 0 ||
          !t.sink->Open(channels, uint32_t(std::lround(own)), width, &t.guid, 1, false, 0, nullptr)) {
        m_sources.clear();
        abortAll();
        UserWarning(u"Not enough device space to perform operation");
        return false;
      }
      m_sources.push_back(t.source);
    }
  }
  SetSampleRate(float(rate));
  const double engineRate = OfflineEngineRate();
  // Converts project samples to source samples. With a source at 44100 and a project at 48000 the
  // ratio is 0.91875, so a start of 48000 reads from sample 44100 of the file.
  const double ratio = engineRate > 0 ? rate / engineRate : 1.0;
  // The process runs at the source's rate: its latency is in source samples.
  const int64_t latency = std::max(0, GetLatency());
  {
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    m_channelCount = total;
    m_startPosition = int64_t(std::llround(start.GetSamples() * ratio));
    for (int64_t& p : m_positions) p = m_startPosition;
    // Reading goes on past the stretch by the latency so that the delayed end of the audio still
    // comes out. With a length of 1000 and a latency of 200, 1200 samples are read and the first
    // 200 of the output are dropped.
    m_endPosition = m_startPosition + int64_t(std::llround(length.GetSamples() * ratio)) + latency;
  }
  // Copies for the loop, which compares against them without taking m_dataLock each time; only
  // m_positions moves while it runs.
  const int64_t startPosition = m_startPosition;
  const int64_t endPosition = m_endPosition;
  const int64_t skip = startPosition + latency;

  Ptr<VProgressDisplay> progress;
  if (showProgress) {
    CreateProgressDisplay(progress, false);
    if (progress) progress->Start(endPosition - startPosition, (u"Offline Processing: " + GetName()).c_str());
  }

  std::vector<std::vector<float>> buffers(size_t(total), std::vector<float>(size_t(block), 0.0f));
  std::vector<float*> pointers(static_cast<size_t>(total));
  for (int32_t c = 0; c < total; ++c) pointers[size_t(c)] = buffers[size_t(c)].data();
  std::vector<uint8_t> converted(size_t(block) * size_t(width));
  std::vector<uint8_t> interleaved;
  bool cancelled = false, failed = false;
  int64_t written = 0;
  while (true) {
    // Channels that the process leaves unwritten must come out silent and not repeat the previous
    // block.
    for (auto& b : buffers) std::fill(b.begin(), b.end(), 0.0f);
    // The limit keeps a wrong answer from the process from sending the copies below past the end
    // of the buffers.
    const int32_t produced = std::clamp(ProcessBlock(pointers.data(), n, block), 0, block);
    if (produced == 0) break;
    // The process is only given the first n channels. The remaining ones are taken unprocessed
    // from the sources, each by its own read position, so that a source with more channels does
    // not lose them.
    for (int32_t c = n; c < total; ++c) ReadChannel(pointers[size_t(c)], c, produced);
    int64_t position;
    {
      std::lock_guard<std::recursive_mutex> lock(m_dataLock);
      // Where ReadInput has got to after this block. A process that never moves this position has
      // nothing written, because it stays at or before `skip`.
      position = m_positions[0];
    }
    int32_t offset = 0, count = produced;
    // Drops the first `latency` samples of output. With start 0, latency 40000 and blocks of
    // 32768, the first block ends at 32768 and is dropped whole. The second ends at 65536, so
    // 25536 samples count, beginning at offset 7232. From the third block on everything is
    // written.
    if (position <= skip) {
      count = 0;
    } else if (position - skip < produced) {
      count = int32_t(position - skip);
      offset = produced - count;
    }
    if (count > 0) {
      int32_t channel = 0;
      // `channel` runs on across the targets: with two mono files the first gets channel 0 and the
      // second channel 1. Channels from `total` upward keep the zeros that assign put there.
      for (RenderTarget& t : targets) {
        const int32_t channels = std::max(1, t.source->GetNumChannels());
        interleaved.assign(size_t(count) * size_t(channels) * size_t(width), 0);
        for (int32_t c = 0; c < channels && channel + c < total; ++c) {
          ToSinkFormat(pointers[size_t(channel + c)] + offset, converted.data(), count, width);
          if (channels == 1) {
            std::memcpy(interleaved.data(), converted.data(), size_t(count) * size_t(width));
          } else {
            InterleaveChannel(width, c, count, converted.data(), interleaved.data(), channels);
          }
        }
        channel += channels;
        // A failed write only sets the flag, and the other targets still get this block; the loop
        // ends just after.
        if (!t.sink->WriteInterleavedSamples(interleaved.data(), count)) failed = true;
      }
      written += count;
    }
    if (failed) break;
    // Uses the same scale as Start: samples read since the start of the stretch, including the
    // latency. Rendering stops only when the user also confirms the question.
    if (progress) {
      progress->SetProgressPosition(position - startPosition);
      if (progress->IsCancelRequested() && UserYesNo(u"Cancel Offline Processing of Selected Clips")) {
        cancelled = true;
        break;
      }
    }
  }
  if (progress) progress->SetProgressPosition(0);
  // A process whose plug-in failed in its own process leaves nothing behind.
  const std::u16string failure = GetFailure();
  const bool broken = !cancelled && !failure.empty();
  // A process that gave no audio (one that refused its range) has nothing to put in the
  // clips' place: no empty file is left and no clip is replaced by it.
  const bool empty = !cancelled && !failed && !broken && written == 0;
  if (cancelled || failed || empty || broken) {
    abortAll();
  } else if (!keepOpen) {
    // Each sink is closed even after one has failed, and a failure here still turns the result
    // into false.
    for (RenderTarget& t : targets) {
      if (!t.sink->Close(nullptr, nullptr)) failed = true;
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    // From here on ReadInput and ReadChannel find no sources and answer 0, and the sounds are no
    // longer held.
    m_sources.clear();
  }
  // The warnings wait until the files are dropped or closed and m_dataLock is free. A cancel gives
  // no warning, since the user asked for it.
  if (failed) UserWarning(u"Not enough device space to perform operation");
  if (broken) UserWarning(u"Offline Processing: %s failed: %s", GetName().c_str(), failure.c_str());
  if (empty) UserWarning(u"Offline Processing: %s gave no audio", GetName().c_str());
  return !cancelled && !failed && !empty && !broken;
}

void OfflineProcess::FillFromSound(VSound& sound, float* out, int64_t position, int32_t count, int32_t channel) {
  // Where the file ends early, the rest of `out` is filled with silence: with 1000 samples in the
  // file, position 900 and count 256, 100 samples are read and 156 are zeros. A read that fails
  // gives silence too, so callers need no error path.
  const int64_t available = std::max<int64_t>(0, std::min<int64_t>(count, sound.GetNumSamples() - position));
  if (available < count) std::fill(out + available, out + count, 0.0f);
  if (available > 0 && position >= 0 &&
      !sound.FillBufferWithSamples(out, SAMPLE64(position), int32_t(available), channel, 4)) {
    std::fill(out, out + available, 0.0f);
  }
}

int32_t OfflineProcess::ReadInput(float* const* channels, int32_t length) {
  // Fills one block for the process and moves the read position. The answer is the number of
  // samples before the end position, 0 once that is reached; the last block can therefore be
  // shorter than `length`.
  std::lock_guard<std::recursive_mutex> lock(m_dataLock);
  if (!m_previewChannels.empty()) {
    // A preview: each channel from its own source and position.
    if (length <= 0 || m_positions[0] >= m_endPosition) return 0;
    const int32_t k = int32_t(std::min<int64_t>(length, m_endPosition - m_positions[0]));
    for (int32_t c = 0; c < m_channelCount && c < Previewer::kBankChannels; ++c) {
      if (channels[c] == nullptr) continue;
      // The whole block is cleared first, so a channel without a source, and the part after the
      // last sample, are silent.
      std::fill(channels[c], channels[c] + length, 0.0f);
      if (size_t(c) < m_previewChannels.size() && m_previewChannels[size_t(c)].first) {
        FillFromSound(*m_previewChannels[size_t(c)].first, channels[c], m_positions[c], k,
                      m_previewChannels[size_t(c)].second);
      }
      m_positions[c] += k;
    }
    return k;
  }
  if (m_sources.empty() || length <= 0 || m_positions[0] >= m_endPosition) return 0;
  const int32_t k = int32_t(std::min<int64_t>(length, m_endPosition - m_positions[0]));
  int32_t channel = 0;
  // Channels are numbered through the sources in order: after a stereo source, the next one starts
  // at channel 2. `c` is the channel within the source, `channel` the one in the process's
  // buffers. A null buffer is passed over but keeps its number.
  for (const Ptr<VSound>& source : m_sources) {
    const int32_t count = std::max(1, source->GetNumChannels());
    for (int32_t c = 0; c < count && channel < m_channelCount; ++c, ++channel) {
      if (channels[channel] == nullptr) continue;
      if (k < length) std::fill(channels[channel], channels[channel] + length, 0.0f);
      FillFromSound(*source, channels[channel], m_positions[0], k, c);
    }
    if (channel >= m_channelCount) break;
  }
  // In a render the channels filled here share position 0, so it moves once per block and not once
  // per channel.
  m_positions[0] += k;
  return k;
}

int32_t OfflineProcess::ReadChannel(float* buffer, int32_t channel, int32_t length) {
  std::lock_guard<std::recursive_mutex> lock(m_dataLock);
  // Reads one channel on its own position, apart from the others; only channel 0 shares its
  // position with ReadInput. It looks at m_sources alone, which SetUpPreview empties, so it
  // answers 0 during a preview.
  if (m_sources.empty() || buffer == nullptr || length <= 0 || channel < 0 || channel >= kMaxChannels ||
      m_positions[channel] >= m_endPosition) {
    return 0;
  }
  // Finds the source that holds the channel. With a stereo source followed by a mono one, channel
  // 2 is not below 2, so `first` becomes 2, and the second source's channel 0 is read.
  int32_t first = 0;
  for (const Ptr<VSound>& source : m_sources) {
    const int32_t count = std::max(1, source->GetNumChannels());
    if (channel < first + count) {
      const int32_t k = int32_t(std::min<int64_t>(length, m_endPosition - m_positions[channel]));
      FillFromSound(*source, buffer, m_positions[channel], k, channel - first);
      m_positions[channel] += k;
      return k;
    }
    first += count;
  }
  return 0;
}

// ---------------------------------------------------------------------------------
// Files and lengths

std::u16string OfflineProcess::ProcessFile(const std::u16string& path, const std::u16string& folder,
                                           bool showProgress) {
  // Renders a whole file into a new one in `folder`, without clips or the media manager. The
  // answer is the new file's name, or an empty string on any failure.
  Ptr<WaveSound> sound(new WaveSound());
  if (!sound->SetFilename(path.c_str()) || sound->GetNumSamples() <= 0) {
    UserWarning(u"Error: Audio file has no media");
    return std::u16string();
  }
  sound->SetOnline(true);
  const MediaGuid guid = AllocMediaGuid(MediaGuid::kKindMedia);
  if (guid.IsNull()) {
    UserWarning(u"Unable to create new GUID");
    return std::u16string();
  }
  // Held through the render, so that a preview on another thread gets no blocks from the process
  // meanwhile.
  std::lock_guard<std::recursive_mutex> renderLock(m_renderLock);
  Ptr<SimpleDataSink> sink(new SimpleDataSink(folder.c_str()));
  std::vector<RenderTarget> targets{RenderTarget{Ptr<VSound>(sound), guid, Ptr<VDatasink>(sink)}};
  // The whole file, as project time.
  const double engineRate = OfflineEngineRate();
  const double rate = SoundRate(*sound);
  if (rate <= 0) {
    UserWarning(u"Error: Audio file has no media");
    return std::u16string();
  }
  // Render expects project time and converts it back with the inverse ratio: 44100 samples at
  // 44100 Hz become 48000 in a project at 48000 Hz, and Render reads 44100 again.
  const SAMPLE64 length(double(sound->GetNumSamples()) * engineRate / rate);
  if (!Render(targets, sound->GetNumChannels(), showProgress, SAMPLE64(int64_t(0)), length, false)) {
    return std::u16string();
  }
  const char16_t* name = sink->GetChannelFilename(0);
  return name != nullptr ? std::u16string(name) : std::u16string();
}

int64_t OfflineProcess::GetSourceLength(const SAMPLE64& time) {
  EditEngine* engine = GetEditEngine();
  // The result is in project samples, as clip durations are, and not in samples of the file; it is
  // 0 without an engine or an audio clip at the time.
  if (engine == nullptr) return 0;
  // The clip a preview would take, else the first audio clip at the time.
  if (const Ptr<VClip> clip = FindPreviewClip(time)) return Samples(clip->GetDuration());
  AutoLockCS lock(engine->GetLock());
  ClipWalkOptions options;
  options.inside = false;
  options.forceTime = true;
  options.time = time;
  ClipWalk walk(*engine, options);
  for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
    if (clip->GetClipType() == kClipTypeAudio) return Samples(clip->GetDuration());
  }
  return 0;
}

// Counts samples at the file's own rate, unlike GetSourceLength; a file that cannot be opened
// gives 0.
int64_t OfflineProcess::GetFileLength(const std::u16string& path) {
  Ptr<WaveSound> sound(new WaveSound());
  if (!sound->SetFilename(path.c_str())) return 0;
  return sound->GetNumSamples();
}

// ---------------------------------------------------------------------------------
// Preview

Ptr<VClip> OfflineProcess::FindPreviewClip(const SAMPLE64& time) {
  // Takes the topmost clip at `time` on the current track. If that one is not audio the answer is
  // null, even when an audio clip lies beneath it.
  EditEngine* engine = GetEditEngine();
  if (engine == nullptr) return Ptr<VClip>();
  AutoLockCS lock(engine->GetLock());
  const Ptr<VTrack> track = engine->GetCurrentTrack();
  const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
  if (!list) return Ptr<VClip>();
  const Ptr<VClip> clip = list->GetTopLayeredClip(time);
  return clip && clip->GetClipType() == kClipTypeAudio ? clip : Ptr<VClip>();
}

bool OfflineProcess::StartPreview(const SAMPLE64& time) {
  // Has to be read before StopPreview, which clears the flag; below it tells a preview that was
  // already on from one that is being started.
  const bool wasOn = IsPreviewing();
  StopPreview();
  if (GetEditEngine() == nullptr) return false;
  const Ptr<VClip> clip = FindPreviewClip(time);
  if (clip) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_dataLock);
      // Recorded so that UpdatePreviewSelection, when it finds the same clip, does not restart the
      // preview.
      m_currentClip = clip;
    }
    PreparePreview(clip, time);
  } else if (wasOn) {
    // Armed: it resumes on the next clip the play head meets.
    m_previewing.store(1);
    OfflineEffects::SetPreviewTracking(true);
  }
  return false;
}

void OfflineProcess::UpdatePreviewSelection(const SAMPLE64& time) {
  // Does not wait: while another thread renders, the update is simply left out. The test of
  // m_rendering does the same for a call from the rendering thread.
  std::unique_lock<std::recursive_mutex> render(m_renderLock, std::try_to_lock);
  if (!render.owns_lock() || m_rendering) return;
  const Ptr<VClip> clip = FindPreviewClip(time);
  {
    // Not held while the preview stops: the previewer's cache thread reads through it.
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    // The same clip as before leaves a running preview undisturbed; only a change goes on to the
    // restart below.
    if (clip.get() == m_currentClip.get()) return;
    m_currentClip = clip;
  }
  if (IsPreviewing()) {
    StopPreview();
    // StopPreview has just cleared the flag. Setting it again keeps the preview armed across a
    // gap, where there is no clip to prepare and the next one should start by itself.
    m_previewing.store(1);
    OfflineEffects::SetPreviewTracking(true);
    if (clip) PreparePreview(clip, time);
  } else {
    StopPreview();
  }
}

bool OfflineProcess::PreparePreview(const Ptr<VClip>& clip, const SAMPLE64& time) {
  EditEngine* engine = GetEditEngine();
  SAMPLE64 length = clip->GetDuration();
  std::vector<Ptr<VSound>> sources;
  int32_t firstTrack = -1, channels = 1;
  const int32_t group = clip->GetChannelCount();
  if (group >= 2 && clip->GetLinkGroup() != 0 && engine != nullptr) {
    // A link group is previewed as a whole unless the process wants fewer channels. With a group
    // of 2 and one channel wanted, firstTrack is the clip's own track: members on tracks above it
    // are passed over, and collecting stops after one.
    channels = group;
    const int32_t wanted = GetOutputChannels(group);
    if (wanted < group) firstTrack = clip->GetTrackIndex();
    std::map<int32_t, std::vector<Ptr<VClip>>> groups;
    engine->CollectLinkGroups(groups);
    std::map<int32_t, Ptr<VSound>> byTrack;
    std::set<VSound*> taken;
    for (const Ptr<VClip>& member : groups[clip->GetLinkGroup()]) {
      if (wanted < group && int32_t(byTrack.size()) >= wanted) break;
      const Ptr<VSound> sound = SoundOf(member);
      if (member->GetClipType() != kClipTypeAudio || !sound || taken.count(sound.get()) != 0) continue;
      if (firstTrack >= 0 && member->GetTrackIndex() < firstTrack) continue;
      // One sound per track, and each sound once, so a linked clip that repeats the same file does
      // not take up another channel. The map then gives the sounds in track order, whatever order
      // the group lists them in.
      if (byTrack.count(member->GetTrackIndex()) != 0) continue;
      byTrack[member->GetTrackIndex()] = sound;
      taken.insert(sound.get());
    }
    for (const auto& entry : byTrack) sources.push_back(entry.second);
    if (firstTrack < 0 && !byTrack.empty()) firstTrack = byTrack.begin()->first;
  } else if (clip->GetClipType() == kClipTypeAudio) {
    firstTrack = clip->GetTrackIndex();
    if (const Ptr<VSound> sound = SoundOf(clip)) sources.push_back(sound);
    // On a track of a group, the clip that starts with it on the group's track next to it
    // (above or below) plays beside it: the pair of a stereo recording on grouped tracks.
    const Ptr<VTrack> own = engine != nullptr && !sources.empty() ? engine->GetTrack(firstTrack) : Ptr<VTrack>();
    const Ptr<GroupTrack> group = own && own->IsInGroup() ? own->GetGroupTrack() : Ptr<GroupTrack>();
    // Both candidates are fixed before the loop begins, so lowering firstTrack inside it does not
    // shift the second. The track above is tried first, and a partner found there ends the search.
    for (const int32_t neighbour : {firstTrack - 1, firstTrack + 1}) {
      if (!group || sources.size() > 1) break;
      const Ptr<VTrack> next = engine->GetTrack(neighbour);
      if (!next || next->GetGroupTrack().get() != group.get()) continue;
      const Ptr<VClip> other = next->GetTopLayeredClip(time);
      const Ptr<VSound> sound = other && other->GetClipType() == kClipTypeAudio && other->GetStart() == clip->GetStart()
                                    ? SoundOf(other)
                                    : Ptr<VSound>();
      if (!sound) continue;
      // The order of the sources is the order of the channels, so a partner from the track above
      // goes in front and the preview then begins at that track.
      if (neighbour < firstTrack) {
        sources.insert(sources.begin(), sound);
        firstTrack = neighbour;
      } else {
        sources.push_back(sound);
      }
      channels = 2;
      // The preview lasts as long as the longer clip of the pair.
      if (other->GetDuration() > length) length = other->GetDuration();
    }
  }
  if (sources.empty()) return false;
  return SetUpPreview(sources, channels, firstTrack, clip->GetSourceOffset(), length);
}

bool OfflineProcess::SetUpPreview(const std::vector<Ptr<VSound>>& sources, int32_t channels, int32_t firstTrack,
                                  const SAMPLE64& start, const SAMPLE64& length) {
  // `channels` comes from the clip or the file, but the previewer's banks hold at most
  // kBankChannels.
  const int32_t e = std::clamp(channels, 1, int32_t(Previewer::kBankChannels));
  const int32_t block = std::clamp(GetBlockSize(), 1, 1 << 20);
  {
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    // Leaves only one set of inputs in place: a filled m_previewChannels is what makes ReadInput
    // take its preview path.
    m_sources.clear();
    m_previewChannels.clear();
    for (const Ptr<VSound>& source : sources) {
      if (!source->IsOnline()) {
        m_previewChannels.clear();
        UserWarning(u"Selected Clip Media is not online");
        return false;
      }
      // Lays the sources out as a flat list of sound and channel pairs, up to `e`: two mono sounds
      // become (A, 0) and (B, 0). If there are fewer pairs than `e`, ReadInput gives silence for
      // the rest.
      for (int32_t j = 0; j < source->GetNumChannels() && int32_t(m_previewChannels.size()) < e; ++j) {
        m_previewChannels.emplace_back(source, j);
      }
    }
    const double rate = SoundRate(*sources.front());
    SetSampleRate(float(rate));
    const double engineRate = OfflineEngineRate();
    // The same conversion as in Render, taken from the first source. Without a usable rate,
    // project samples are used unchanged.
    const double ratio = engineRate > 0 && rate > 0 ? rate / engineRate : 1.0;
    m_startPosition = int64_t(std::llround(start.GetSamples() * ratio));
    for (int64_t& p : m_positions) p = m_startPosition;
    m_endPosition = m_startPosition + int64_t(std::llround(length.GetSamples() * ratio)) + std::max(0, GetLatency());
    m_channelCount = e;
  }
  // On before the previewer starts: it fills its first bank through the callback at once.
  m_previewing.store(1);
  OfflineEffects::SetPreviewTracking(true);
  // m_dataLock is already released here, as the callback reads through ReadInput, which takes it.
  // A firstTrack of -1 stands for a preview that belongs to no track.
  if (Previewer* previewer = Previewer::GetHeld()) previewer->PreviewWithCallback(this, e, block, firstTrack);
  return true;
}

void OfflineProcess::StopPreview() {
  // The order matters. Clearing the flag first makes FillPreviewBuffers answer 0, then the
  // previewer is told to play nothing, and only then is m_dataLock taken to drop the channels.
  // Call this without holding m_dataLock, since the previewer's thread may need it to finish.
  m_previewing.store(0);
  OfflineEffects::SetPreviewTracking(false);
  if (Previewer* previewer = Previewer::GetHeld()) previewer->PreviewMedia(Ptr<VMedia>(), PreviewOptions(), 0);
  std::lock_guard<std::recursive_mutex> lock(m_dataLock);
  m_previewChannels.clear();
}

bool OfflineProcess::PreviewFile(const std::u16string& path) {
  Ptr<WaveSound> sound(new WaveSound());
  if (!sound->SetFilename(path.c_str()) || sound->GetNumSamples() <= 0) {
    UserWarning(u"Error: Audio file has no media");
    return false;
  }
  // A preview of a file needs neither an edit engine nor a clip; SetUpPreview refuses sounds that
  // are not online, so this has to come first.
  sound->SetOnline(true);
  const double rate = SoundRate(*sound);
  const double engineRate = OfflineEngineRate();
  const SAMPLE64 length(rate > 0 ? double(sound->GetNumSamples()) * engineRate / rate : 0.0);
  return SetUpPreview({Ptr<VSound>(sound)}, sound->GetNumChannels(), -1, SAMPLE64(int64_t(0)), length);
}

int32_t OfflineProcess::GetBlockLength(int32_t length) {
  SetProcessingLength(length, 0);
  return 0;
}

int32_t OfflineProcess::FillPreviewBuffers(float* const* channels, int32_t count, int32_t length) {
  if (m_previewing.load() == 0) return 0;
  // Called back by the previewer for each block. It must not wait for a render that may run for
  // minutes, so it gives no audio while one is active.
  std::unique_lock<std::recursive_mutex> render(m_renderLock, std::try_to_lock);
  if (!render.owns_lock() || m_rendering) return 0;
  const int32_t produced = ProcessPreviewBlock(channels, count, length);
  // Only a 0 from the process itself means that the stretch is finished, and only then is the
  // previewer told. The earlier returns of 0, with the preview off or a render running, do not
  // report an end.
  if (produced == 0) {
    if (Previewer* previewer = Previewer::GetHeld()) previewer->EndOfPreviewData();
  }
  return produced;
}
