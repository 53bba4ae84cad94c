// The mixer's track-addressed recording: drop-in, the tracks' blocks, drop-out and
// abort, each track in a channel of the track sink.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <cmath>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/PunchUndo.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "mixer/Mixer.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int32_t kMinimumRecordSpace = 0x20000000;  // to get a sink
constexpr int64_t kMinimumDropInSpace = 0x18000000;  // to start tracks, and go on
constexpr uint64_t kQuickCheckLimit = 0x100000;      // samples left in a file
constexpr int64_t kFullCheckIntervalMs = 10000;

constexpr int32_t kMaxGroupMembers = 1024;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// The drive part of a program path: "M:" of "M:\Media\", "\\server\share" of a
/// network path; the path itself when it has neither.
std::u16string DrivePart(const std::u16string& path) {
  if (path.size() >= 2 && path[1] == u':') return path.substr(0, 2);
  if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') && (path[1] == u'\\' || path[1] == u'/')) {
    size_t end = path.find_first_of(u"\\/", 2);
    if (end != std::u16string::npos) end = path.find_first_of(u"\\/", end + 1);
    return path.substr(0, end);
  }
  std::u16string trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == u'\\' || trimmed.back() == u'/')) trimmed.pop_back();
  return trimmed;
}

bool SameDrive(const std::u16string& a, const std::u16string& b) {
  const std::u16string x = DrivePart(a);
  const std::u16string y = DrivePart(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char16_t p = x[i], q = y[i];
    if (p >= u'a' && p <= u'z') p = char16_t(p - u'a' + u'A');
    if (q >= u'a' && q <= u'z') q = char16_t(q - u'a' + u'A');
    if (p != q) return false;
  }
  return true;
}

void CopyLocation(char16_t* location, const std::u16string& text) {
  if (location == nullptr) return;
  const size_t n = std::min<size_t>(text.size(), DataSourceManager::kPathLength - 1);
  std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), location);
  location[n] = 0;
}

}  // namespace

bool Mixer::ArmAudioTrack(bool arm, int32_t n) {
  const Ptr<VTrack> track = n >= 0 && n < kMaxTracks ? GetTableTrack(n) : Ptr<VTrack>();
  if (!track) {
    LogMessageW(u"%s: track %d doesn't exist", u"RecordInterface::ArmAudioTrack", n);
    return false;
  }
  track->SetArmed(arm);
  AutoLockCS record(m_audioRecordLock);
  if (n < kTrackSetBits) m_armedTracks.Set(n, arm);
  return true;
}

bool Mixer::ArmAudioTracks(const TrackSet& tracks, bool arm) {
  bool any = false;
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (tracks.Get(n) && ArmAudioTrack(arm, n)) any = true;
  }
  return any;
}

bool Mixer::StartRecordPass() {
  AutoLockCS record(m_audioRecordLock);
  if (!m_recordPassActive) {
    LogMessage("StartRecordPass");
    m_recordPassActive = true;
  }
  return true;
}

void Mixer::EndRecordPass() {
  AutoLockCS record(m_audioRecordLock);
  if (m_recordPassActive) {
    LogMessage("EndRecordPass");
    m_recordPassActive = false;
  }
}

bool Mixer::IsRecordPassActive() {
  AutoLockCS record(m_audioRecordLock);
  return m_recordPassActive;
}

Mixer::TrackSet Mixer::GetRecordingTracks() {
  AutoLockCS record(m_audioRecordLock);
  return m_recordingTracks;
}

int64_t Mixer::GetBytesRecorded() {
  AutoLockCS record(m_audioRecordLock);
  int64_t bytes = 0;
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (m_recordingTracks.Get(n)) {
      bytes += int64_t(m_trackTakes[size_t(n)].fileBytesPerSample) * m_trackTakes[size_t(n)].samplesWritten;
    }
  }
  return bytes;
}

bool Mixer::IsTapeModeOn() {
  return StudioModel::Instance().GetIntParameter(studio::MT_SYSTEM, 0, studio::TAPE_MODE, 0) != 0;
}

int32_t Mixer::FindTapeModeClips(const SAMPLE64& time, const TrackSet& tracks,
                                 std::array<Ptr<VClip>, kMaxTracks>& clips, std::array<Ptr<VSound>, kMaxTracks>& sounds) {
  int32_t count = 0;
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (!tracks.Get(n)) continue;
    const Ptr<VTrack> track = GetTableTrack(n);
    if (!track) continue;
    const Ptr<VClip> clip = track->GetTopLayeredClip(time);
    if (!clip || !clip->IsMarked() || clip->GetClipType() != kClipTypeAudio || clip->GetStart() > time) continue;
    if (!clip->GetIsCompatibleWithTapeMode()) continue;
    auto* simple = dynamic_cast<SimpleClip*>(clip.get());
    const Ptr<VSound> sound = simple != nullptr ? simple->GetSound() : Ptr<VSound>();
    if (!sound) continue;
    clips[size_t(n)] = clip;
    sounds[size_t(n)] = sound;
    ++count;
  }
  return count;
}

bool Mixer::DropInRecord(const TrackSet& tracks, const SAMPLE64& recordTime, int32_t headHandle,
                         int32_t sourceBytesPerSample, int32_t fileBytesPerSample, int32_t rateNumerator,
                         int32_t rateDenominator) {
  RecordClock clock;
  clock.recordTime = recordTime;
  return DropInRecord(tracks, false, clock, headHandle, sourceBytesPerSample, fileBytesPerSample, rateNumerator,
                      rateDenominator, nullptr);
}

bool Mixer::DropInRecord(const TrackSet& tracks, bool video, const RecordClock& clock, int32_t headHandle,
                         int32_t sourceBytesPerSample, int32_t fileBytesPerSample, int32_t rateNumerator,
                         int32_t rateDenominator, const VideoRecordFormat* format) {
  headHandle = std::max(headHandle, 0);
  const SAMPLE64 recordTime = clock.recordTime;
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  TrackSet recording;
  {
    AutoLockCS record(m_audioRecordLock);
    recording = m_recordingTracks;
  }
  const bool anyRecording = recording.IsAnySet();
  // In tape mode the tracks that start now record over the clip under the record time.
  std::unique_ptr<std::array<Ptr<VClip>, kMaxTracks>> tapeClips(new std::array<Ptr<VClip>, kMaxTracks>());
  std::unique_ptr<std::array<Ptr<VSound>, kMaxTracks>> tapeSounds(new std::array<Ptr<VSound>, kMaxTracks>());
  if (tracks.IsAnySet() && IsTapeModeOn()) {
    TrackSet fresh;
    for (int32_t n = 0; n < kTrackSetBits; ++n) fresh.Set(n, tracks.Get(n) && !recording.Get(n));
    FindTapeModeClips(recordTime, fresh, *tapeClips, *tapeSounds);
  }
  // One undo point for the takes of the drop-in, made before the record lock is taken.
  if (engine != nullptr) {
    if (tracks.IsAnySet() && !anyRecording) {
      engine->CreateUndo(kRecordClipsUndo);
    } else if (video && !IsVideoRecordPending() && (!tracks.IsAnySet() || anyRecording)) {
      engine->CreateUndo(kRecordClipsUndo);
    }
  }
  // A punch-in's file goes back with the undo point the take belongs to.
  const int32_t undoCount = engine != nullptr ? engine->GetUndoCount() : 0;

  bool started = false;
  bool noSink = false;
  bool noSpace = false;
  bool failed = false;
  std::u16string location;
  std::vector<ClosedTake> takes;
  if (tracks.IsAnySet()) {
    AutoLockCS record(m_audioRecordLock);
    if (!m_recordingTracks.IsAnySet() && m_trackRecordSink) {
      m_trackRecordSink->Close(nullptr, nullptr);
      m_trackRecordSink.Release();
    }
    if (!m_trackRecordSink) {
      const Ptr<DataSourceManager> manager = GetDataSourceManager();
      int32_t kind = 1;
      if (engine != nullptr) {
        const Ptr<VContext> context = engine->GetContext();
        if (context && context->StoresAudioInZabFiles()) kind = 0;
      }
      if (manager) m_trackRecordSink = manager->GetAudioDataSink(kind, Ptr<VContext>(), kMinimumRecordSpace);
    }
    if (!m_trackRecordSink) {
      LogMessageW(u"%s: Could not create a data sink", u"RecordInterface::DropInRecord");
      noSink = true;
    } else {
      m_trackRecordRate = rateDenominator != 0 ? double(rateNumerator) / double(rateDenominator) : 0.0;
      char16_t where[DataSourceManager::kPathLength] = {};
      const int64_t space = AudioBytesAvailableLocked(where);
      location = where;
      if (space >= 0 && space < kMinimumDropInSpace) {
        noSpace = true;
      } else {
        for (int32_t n = 0; n < kTrackSetBits && !failed; ++n) {
          if (!tracks.Get(n) || m_recordingTracks.Get(n)) continue;
          const Ptr<VTrack> track = GetTableTrack(n);
          if (!track) {
            LogMessageW(u"%s: track %d in track set doesnt exist", u"RecordInterface::DropInRecord", n);
            continue;
          }
          if (!m_recordPassActive) {
            LogMessage("StartRecordPass");
            m_recordPassActive = true;
          }
          m_recordingTracks.Set(n, true);
          TrackTake& take = m_trackTakes[size_t(n)];
          take.recordStart = recordTime;
          take.recordTime = recordTime;
          track->SetRecordStart(recordTime);
          take.headHandle = headHandle;
          take.sourceBytesPerSample = sourceBytesPerSample;
          take.fileBytesPerSample = fileBytesPerSample;
          take.samplesWritten = 0;
          take.lastDiskCheckMs = NowMs();
          take.tapeMode = -1;
          take.tapeClip.Release();
          take.tapeSound.Release();
          take.undoCount = undoCount;
          started = true;
          SinkChannelRecord channel;
          channel.channel = n;
          channel.fileRate = uint32_t(std::lround(m_trackRecordRate));
          channel.startTime = recordTime;
          channel.alternateKind = true;
          channel.incomingRate = -1;
          const Ptr<VClip>& tapeClip = (*tapeClips)[size_t(n)];
          const Ptr<VSound>& tapeSound = (*tapeSounds)[size_t(n)];
          if (tapeClip && tapeSound) {
            LogMessage("tape mode recording on track %d", track->GetChannel());
            channel.guid = tapeSound->GetGuid();
            take.tapeMode = 0;  // a clip's own tape-mode value; new clips carry 0
            const SAMPLE64 into = tapeClip->GetSourceOffset() + (recordTime - tapeClip->GetStart());
            channel.overwritePosition = std::max<int64_t>(int64_t(into.GetSamples()), 0);
            channel.existingSound = tapeSound;
            channel.punchedClip = Ptr<VObject>(tapeClip);
            take.tapeClip = tapeClip;
            take.tapeSound = tapeSound;
            // The file keeps its own width, and so do the tracks started after it.
            if (tapeSound->BytesPerSample() > 0) fileBytesPerSample = tapeSound->BytesPerSample();
            take.fileBytesPerSample = fileBytesPerSample;
          } else {
            channel.guid = AllocMediaGuid(0, 1);
          }
          channel.bytesPerSample = take.fileBytesPerSample;
          if (!m_trackRecordSink->OpenChannel(channel)) {
            LogMessageW(u"%s: track %d could not record ", u"RecordInterface::DropInRecord", n);
            StopRecordingOnTrackLocked(n, true, SAMPLE64::Undefined(), takes);
            failed = true;
          } else {
            LogMessage("track %d record on", n);
          }
        }
      }
    }
  }
  FinishTrackTakes(takes, false);
  if (noSink) {
    UserWarning(u"Insufficient record space");
    return false;
  }
  if (noSpace) {
    UserWarning(u"Insufficient disk space to record on %s", location.c_str());
    return false;
  }
  if (failed) {
    RequestDisplayUpdate(0xFFFFFFFFu, false);
    return started;
  }
  bool noVideoSink = false;
  if (video && format != nullptr) {
    AutoLockCS videoLock(m_videoRecordLock);
    if (!m_videoPending && GetVideoTrack()) {
      const Ptr<VTrack> videoTrack = GetVideoTrack();
      videoTrack->ResetCache(1, 0, 0, 0);
      if (OpenVideoSinkLocked(*format, true, &noVideoSink)) {
        m_videoPending = true;
        m_videoRecording = true;
        m_videoStartFrame = FRAME(recordTime);
        m_videoFormat = FrameRate(format->rateNumerator, format->rateDenominator, format->dropFrame != 0);
        m_videoRecordStart = SAMPLE64(m_videoStartFrame);
        m_videoClock = clock;
        LogMessageW(u"Start Video Record @%s", m_videoStartFrame.ToString());
      }
    }
  }
  if (noVideoSink) UserWarning(u"Insufficient record space for video");
  return started;
}

bool Mixer::AudioTrackRecordData(int32_t n, const void* samples, int32_t count) {
  if (n < 0 || n >= kTrackSetBits) {
    LogMessageW(u"%s: illegal track %d ", u"RecordInterface::AudioTrackRecordData", n);
    return false;
  }
  std::vector<ClosedTake> takes;
  const char16_t* warning = nullptr;
  {
    AutoLockCS record(m_audioRecordLock);
    if (!m_recordingTracks.Get(n)) {
      LogMessageW(u"%s: track %d is not recording", u"RecordInterface::AudioTrackRecordData", n);
      return false;
    }
    VDatasink* sink = m_trackRecordSink.get();
    if (sink == nullptr) {
      LogMessageW(u"%s: ERROR data sink does not exist", u"RecordInterface::AudioTrackRecordData");
      return false;
    }
    TrackTake& take = m_trackTakes[size_t(n)];
    if (take.sourceBytesPerSample <= 0 || take.fileBytesPerSample <= 0) {
      LogMessage("RecordInterface::AudioTrackRecordData: illegal bytes per sample");
      return false;
    }
    if (samples == nullptr || count < 0) return false;
    if (take.headHandle != 0 && sink->IsOverwritingExisting(n)) {
      // A take over an existing file starts at the record time: the head is skipped.
      LogMessage("---- head handle received on destructive clip");
      if (count <= take.headHandle) {
        take.headHandle -= count;
        return true;
      }
      samples = static_cast<const uint8_t*>(samples) + size_t(take.headHandle) * size_t(take.sourceBytesPerSample);
      count -= take.headHandle;
      take.headHandle = 0;
    }
    uint64_t remaining;
    uint64_t limit;
    int32_t reason = VDatasink::kLimitDiskSpace;
    const int64_t now = NowMs();
    if (now - take.lastDiskCheckMs > kFullCheckIntervalMs) {
      take.lastDiskCheckMs = now;
      const int64_t space = AudioBytesAvailableLocked(nullptr);
      remaining = space < 0 ? UINT64_MAX : uint64_t(space) / uint64_t(take.fileBytesPerSample);
      limit = uint64_t(kMinimumDropInSpace) / uint64_t(take.fileBytesPerSample);
      if (debugflags::DiskCheck.IsOn()) LogMessage("Disk check: track %d = %lld", n, static_cast<long long>(remaining));
    } else {
      remaining = sink->GetRemainingSamplesAvailable(n, VDatasink::kLimitFileSize, &reason);
      limit = kQuickCheckLimit;
    }
    take.samplesWritten += count;
    if (!sink->WriteSamples(n, samples, count, take.sourceBytesPerSample, -1)) {
      warning = u"Disk Write Error";
      LogMessageW(u"%s: ERROR samples could not be written", u"RecordInterface::AudioTrackRecordData");
    } else if (remaining > limit) {
      return true;
    } else {
      warning = reason == VDatasink::kLimitFileSize ? u"Track %d: Maximum File Length reached" : u"Track %d: Disk Full";
    }
    // The take ends here with what it holds.
    StopRecordingOnTrackLocked(n, true, SAMPLE64::Undefined(), takes);
  }
  FinishTrackTakes(takes, false);
  UserWarning(warning, n + 1);
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return false;
}

bool Mixer::StopRecordingOnTrack(int32_t n, bool makeClip, const SAMPLE64& stop) {
  std::vector<ClosedTake> takes;
  bool ok;
  {
    AutoLockCS record(m_audioRecordLock);
    ok = StopRecordingOnTrackLocked(n, makeClip, stop, takes);
  }
  FinishTrackTakes(takes, false);
  return ok;
}

bool Mixer::StopRecordingOnTrackLocked(int32_t n, bool makeClip, const SAMPLE64& stop,
                                       std::vector<ClosedTake>& takes) {
  if (n < 0 || n >= kMaxTracks) {
    LogMessageW(u"%s: illegal track %d ", u"RecordInterface::StopRecordingOnTrack", n);
    return false;
  }
  if (n < kTrackSetBits) m_recordingTracks.Set(n, false);
  if (!m_trackRecordSink) {
    LogMessageW(u"%s: %d datasink doesnt exist", u"RecordInterface::StopRecordingOnTrack", n);
    throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"No datasink");
  }
  const Ptr<VTrack> track = GetTableTrack(n);
  TrackTake& state = m_trackTakes[size_t(n)];
  std::u16string name;
  ClipMetadata metadata;
  if (track) GetClipnameAndMetadata(track, false, &name, &metadata);
  SinkMetadata sinkMetadata;
  sinkMetadata.project = metadata.project.c_str();
  sinkMetadata.tape = metadata.tape.c_str();
  const bool destructive = m_trackRecordSink->IsOverwritingExisting(n);
  // The file starts with the head handle, before the record time.
  SAMPLE64 fileStart = state.recordTime;
  if (fileStart.IsDefined()) fileStart = fileStart - SAMPLE64(state.headHandle);
  m_trackRecordSink->CloseChannel(n, fileStart.IsDefined() ? &fileStart : nullptr, &sinkMetadata,
                                  name.empty() ? nullptr : name.c_str());
  const MediaGuid guid = m_trackRecordSink->GetChannelGuid(n);
  if (!track) {
    LogMessageW(u"%s: track %d doesnt exist", u"RecordInterface::StopRecordingOnTrack", n);
  } else if (makeClip && destructive) {
    // The take went into the clip's own file: the clip is brought up to date once the
    // record lock is released.
    ClosedTake take;
    take.track = track;
    take.destructive = true;
    take.tapeClip = state.tapeClip;
    // Without a stop time the take ends where its samples end.
    take.stop = stop;
    if (stop.IsUndefined() && state.recordTime.IsDefined()) take.stop = state.recordTime + state.samplesWritten;
    take.guid = guid;
    take.punchUndo = m_trackRecordSink->TakePunchUndo(n);
    take.punchedSound = state.tapeSound;
    take.undoCount = state.undoCount;
    takes.push_back(take);
  } else if (makeClip) {
    SAMPLE64 start = state.recordStart;
    if (start.IsUndefined()) {
      LogMessageW(u"%s: track %d doesnt have valid record time", u"RecordInterface::StopRecordingOnTrack", n);
      start = SAMPLE64();
    }
    const Ptr<DataSourceManager> manager = GetDataSourceManager();
    const Ptr<VSound> sound =
        CheckedPtrCast<VSound>(manager ? manager->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>());
    if (!sound) {
      LogMessageW(u"No sound from recording. Track = %d: %s", n, guid.ToString());
      UserWarning(u"No sound from recording. Track = %d: %s", n, guid.ToString());
    } else {
      ClosedTake take;
      take.track = track;
      take.throughEngine = true;
      take.makeUndo = false;
      take.guid = guid;
      take.consolidate = true;
      Ptr<SimpleClip> clip(new SimpleClip(sound));
      clip->SetStart(start);
      clip->SetOriginTime(start - SAMPLE64(state.headHandle));
      clip->SetSourceOffset(SAMPLE64(state.headHandle));  // the clip begins at the record time
      clip->SetName(name.c_str());
      clip->SetMarked(IsTapeModeOn());  // a later tape-mode take may record over it
      if (clip->OriginalDuration().GetPtu() == 0) {
        LogMessage("Zero-length clip recorded");
      } else {
        if (stop.IsDefined()) {
          const SAMPLE64 end = stop < start ? start : stop;
          if (clip->GetEnd() > end) clip->SetEnd(end);
        }
        clip->SetRate(clip->GetMediaRate());
        if (clip->GetDuration().GetPtu() > 0) {
          take.clip = Ptr<VClip>(clip);
        } else {
          LogMessage("Zero length clip recorded, not going to add");
        }
      }
      takes.push_back(take);
    }
  }
  state.recordStart.SetUndefined();
  state.recordTime.SetUndefined();
  state.headHandle = 0;
  state.tapeMode = -1;
  state.tapeClip.Release();
  state.tapeSound.Release();
  if (track) track->SetRecordStart(SAMPLE64::Undefined());
  if (!m_recordingTracks.IsAnySet()) {
    m_trackRecordSink->Close(nullptr, nullptr);
    m_trackRecordSink.Release();
  }
  return true;
}

void Mixer::FinishTrackTakes(std::vector<ClosedTake>& takes, bool link) {
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  if (link) LinkGroupTakes(takes);
  Ptr<VContext> context;
  if (engine != nullptr) context = engine->GetContext();
  for (ClosedTake& take : takes) {
    if (take.destructive) {
      bool extended = false;
      if (engine != nullptr && take.tapeClip && take.stop.IsDefined() && take.tapeClip->GetEnd() < take.stop &&
          take.track->GetTopLayeredClip(take.tapeClip->GetStart()) == take.tapeClip) {
        LogMessage("++++++++++ need to extend clip");
        extended = engine->ExtendClipToTime(take.track, take.tapeClip, take.stop);
      }
      if (!extended) take.track->ResetCache(1, 0, 0, 0);
      if (engine != nullptr) engine->RemoveClipProfilesForAllClipsWithSpecificGuid(take.guid);
      // The take stays undoable: undo puts the earlier take's file back as it was.
      if (engine != nullptr && take.punchUndo) {
        engine->KeepPunchUndo(take.punchUndo, take.punchedSound, take.guid, take.undoCount);
      }
      RequestDisplayUpdate(0xFFFFFFFFu, false);
      continue;
    }
    PlaceTake(take);
    // A project that keeps its media in files of its own takes a copy of the take.
    if (take.consolidate && context && !debugflags::RecordDisableZab.IsOn() && context->HasFileLimit()) {
      ImportJobQueue* jobs = ImportJobQueue::Get();
      if (jobs == nullptr || !jobs->QueueConsolidation(take.guid, 0, 1, 0, u"Consolidate Recording", false, context)) {
        LogMessageW(u"RecordInterface::StopRecordingOnTrack: no job consolidates %s", take.guid.ToString());
      }
    }
  }
}

void Mixer::LinkGroupTakes(std::vector<ClosedTake>& takes) {
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  int32_t limit = -1;
  if (engine != nullptr) {
    const Ptr<VContext> context = engine->GetContext();
    if (context) limit = context->GetMaxLinkGroupSize();
  }
  // The clips made so far in this call, by studio channel, as each track stops in turn.
  std::map<int32_t, Ptr<VClip>> byChannel;
  for (ClosedTake& take : takes) {
    if (!take.clip || take.destructive) continue;
    byChannel[take.track->GetChannel()] = take.clip;
    if (!take.track->IsInGroup() || !take.track->IsGroupTail()) continue;
    const Ptr<GroupTrack> group = take.track->GetGroupTrack();
    if (!group) continue;
    TrackList members;
    group->CollectTracks(members);
    std::vector<Ptr<VClip>> collected;
    TrackList::Position position;
    int32_t visited = 0;
    for (Ptr<VTrack> member = members.GetFirst(position); position && visited < kMaxGroupMembers;
         member = members.GetNext(position), ++visited) {
      if (!member) continue;
      const auto found = byChannel.find(member->GetChannel());
      if (found == byChannel.end() || !found->second) {
        LogMessageW(u"RecordInterface::StopRecordingOnTrack - A track in the group has not created it clip yet");
        continue;
      }
      const Ptr<VClip>& clip = found->second;
      if (clip->GetStart() != take.clip->GetStart() || clip->GetEnd() != take.clip->GetEnd()) {
        LogMessageW(u"RecordInterface::StopRecordingOnTrack - Clips are different size in group, not going to be added");
        continue;
      }
      collected.push_back(clip);
    }
    const int32_t k = int32_t(collected.size());
    int32_t size = k;
    if (limit != -1 && limit < k) size = limit;
    // A group of one links nothing; a limit of 0 or less would never end.
    if (size < 2) {
      if (k >= 2) LogMessage("RecordInterface::StopRecordingOnTrack - the project links no clips (limit %d)", limit);
      continue;
    }
    for (int32_t first = 0; k - first >= 2; first += size) {
      const int32_t id = engine != nullptr ? engine->NewLinkGroupId() : 0;
      if (id == 0) break;
      const int32_t count = std::min(size, k - first);
      for (int32_t j = 0; j < count; ++j) {
        collected[size_t(first + j)]->SetLinkGroup(id);
        collected[size_t(first + j)]->SetChannel(int16_t(j), int16_t(count));
      }
    }
  }
}

void Mixer::DropOutRecord(const TrackSet& tracks, const SAMPLE64& stop) { DropOutRecord(tracks, false, stop); }

void Mixer::DropOutRecord(const TrackSet& tracks, bool video, const SAMPLE64& stop) {
  std::vector<ClosedTake> takes;
  bool stopped = false;
  {
    AutoLockCS record(m_audioRecordLock);
    for (int32_t n = 0; n < kTrackSetBits; ++n) {
      if (!tracks.Get(n) || !m_recordingTracks.Get(n)) continue;
      LogMessage("track %d record off", n);
      StopRecordingOnTrackLocked(n, true, stop, takes);
      stopped = true;
    }
  }
  FinishTrackTakes(takes, true);
  if (video && IsVideoRecordPending() && GetVideoTrack()) StopRecordingOnVideoTrack(!stopped, stop);
}

void Mixer::AbortRecording() {
  std::vector<ClosedTake> takes;
  AutoLockCS record(m_audioRecordLock);
  bool overExisting = false;
  for (int32_t n = 0; n < kTrackSetBits && m_trackRecordSink; ++n) {
    if (m_recordingTracks.Get(n) && m_trackRecordSink->IsOverwritingExisting(n)) overExisting = true;
  }
  if (overExisting) {
    // A take recorded over an earlier one's file: abandoning it puts that file back as
    // it was, and the new files of the pass go with it.
    for (int32_t n = 0; n < kTrackSetBits; ++n) {
      if (!m_recordingTracks.Get(n)) continue;
      LogMessage("track %d abort", n);
      m_recordingTracks.Set(n, false);
      TrackTake& state = m_trackTakes[size_t(n)];
      if (const Ptr<VTrack> track = GetTableTrack(n)) track->SetRecordStart(SAMPLE64::Undefined());
      state.recordStart.SetUndefined();
      state.recordTime.SetUndefined();
      state.headHandle = 0;
      state.tapeMode = -1;
      state.tapeClip.Release();
      state.tapeSound.Release();
    }
    m_trackRecordSink->Abort();
    m_trackRecordSink.Release();
    return;
  }
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (!m_recordingTracks.Get(n)) continue;
    LogMessage("track %d abort", n);
    StopRecordingOnTrackLocked(n, false, SAMPLE64::Undefined(), takes);
  }
}

int64_t Mixer::GetDiskAudioRecordingBytesAvailableUsingContext(char16_t* location) {
  AutoLockCS record(m_audioRecordLock);
  return AudioBytesAvailableLocked(location);
}

int64_t Mixer::AudioBytesAvailableLocked(char16_t* location) {
  CopyLocation(location, std::u16string());
  Ptr<VDatasink> sink = m_trackRecordSink;
  const bool temporary = !sink;
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  Ptr<VContext> context;
  if (engine != nullptr) context = engine->GetContext();
  if (temporary) {
    const Ptr<DataSourceManager> manager = GetDataSourceManager();
    const int32_t kind = context && context->StoresAudioInZabFiles() ? 0 : 1;
    if (manager) sink = manager->GetAudioDataSink(kind, Ptr<VContext>(), kMinimumRecordSpace);
    if (!sink) {
      LogMessage("RecordInterface::GetDiskAudioRecordingBytesAvailableUsingContext: cannot get datasink");
      CopyLocation(location, u"-");
      return 0;
    }
  }
  int64_t sinkSpace = sink->SpaceAvailable();
  if (sinkSpace < 0) return -1;  // the drive cannot tell: no limit is known
  int64_t recorded = 0;
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (m_recordingTracks.Get(n)) {
      recorded += int64_t(m_trackTakes[size_t(n)].fileBytesPerSample) * m_trackTakes[size_t(n)].samplesWritten;
    }
  }
  const std::u16string folder = sink->GetFolder();
  const std::u16string media = context ? context->GetMediaFolder() : std::u16string();
  if (media.empty()) return sinkSpace;
  ImportJobQueue* jobs = ImportJobQueue::Get();
  int64_t folderSpace = DFile::SpaceAvailableInFolder(media.c_str()) - recorded - (jobs != nullptr ? jobs->PendingBytes() : 0);
  if (SameDrive(folder, media)) sinkSpace -= recorded;
  sinkSpace = std::max<int64_t>(sinkSpace, 0);
  folderSpace = std::max<int64_t>(folderSpace, 0);
  CopyLocation(location, DrivePart(folder));
  if (sinkSpace > folderSpace) {
    CopyLocation(location, DrivePart(media));
    return folderSpace;
  }
  return sinkSpace;
}
