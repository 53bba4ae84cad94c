// The mixer's track-addressed recording: drop-in, the tracks' blocks, drop-out and
// abort, each track in a channel of the track sink.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/VDatasink.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaGuid.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "mixer/Mixer.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int32_t kMinimumRecordSpace = 0x20000000;  // to get a sink
constexpr int64_t kMinimumDropInSpace = 0x18000000;  // to start tracks, and go on
constexpr uint64_t kQuickCheckLimit = 0x100000;      // samples left in a file
constexpr int64_t kFullCheckIntervalMs = 10000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

bool Mixer::DropInRecord(const TrackSet& tracks, const SAMPLE64& recordTime, int32_t headHandle,
                         int32_t sourceBytesPerSample, int32_t fileBytesPerSample, int32_t rateNumerator,
                         int32_t rateDenominator) {
  headHandle = std::max(headHandle, 0);
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  bool anyRecording;
  {
    AutoLockCS record(m_audioRecordLock);
    anyRecording = m_recordingTracks.IsAnySet();
  }
  // One undo point for the takes of the drop-in, made before the record lock is taken.
  if (tracks.IsAnySet() && !anyRecording && engine != nullptr) engine->CreateUndo(kRecordClipsUndo);
  if (!tracks.IsAnySet()) return false;

  bool started = false;
  bool noSink = false;
  bool noSpace = false;
  bool failed = false;
  std::vector<ClosedTake> takes;
  {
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
      const int64_t space = m_trackRecordSink->SpaceAvailable();
      if (space >= 0 && space < kMinimumDropInSpace) {
        noSpace = true;
      } else {
        for (int32_t n = 0; n < kTrackSetBits && !failed; ++n) {
          if (!tracks.Get(n) || m_recordingTracks.Get(n)) continue;
          if (!GetTableTrack(n)) {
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
          take.headHandle = headHandle;
          take.sourceBytesPerSample = sourceBytesPerSample;
          take.fileBytesPerSample = fileBytesPerSample;
          take.samplesWritten = 0;
          take.lastDiskCheckMs = NowMs();
          started = true;
          SinkChannelRecord channel;
          channel.channel = n;
          channel.fileRate = uint32_t(std::lround(m_trackRecordRate));
          channel.bytesPerSample = fileBytesPerSample;
          channel.guid = AllocMediaGuid(0, 1);
          channel.startTime = recordTime;
          channel.alternateKind = true;
          channel.incomingRate = -1;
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
  for (ClosedTake& take : takes) PlaceTake(take);
  if (noSink) UserWarning(u"Insufficient record space");
  if (noSpace) UserWarning(u"Insufficient disk space to record on %s", u"-");
  if (failed) RequestDisplayUpdate(0xFFFFFFFFu, false);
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
    if (take.sourceBytesPerSample == 0 || take.fileBytesPerSample == 0) {
      LogMessage("RecordInterface::AudioTrackRecordData: illegal bytes per sample");
      return false;
    }
    uint64_t remaining;
    uint64_t limit;
    int32_t reason = VDatasink::kLimitDiskSpace;
    const int64_t now = NowMs();
    if (now - take.lastDiskCheckMs > kFullCheckIntervalMs) {
      take.lastDiskCheckMs = now;
      const int64_t space = sink->SpaceAvailable();
      remaining = space < 0 ? UINT64_MAX : uint64_t(space) / uint64_t(take.fileBytesPerSample);
      limit = uint64_t(kMinimumDropInSpace) / uint64_t(take.fileBytesPerSample);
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
  for (ClosedTake& take : takes) PlaceTake(take);
  UserWarning(warning, n + 1);
  return false;
}

bool Mixer::StopRecordingOnTrack(int32_t n, bool makeClip, const SAMPLE64& stop) {
  std::vector<ClosedTake> takes;
  bool ok;
  {
    AutoLockCS record(m_audioRecordLock);
    ok = StopRecordingOnTrackLocked(n, makeClip, stop, takes);
  }
  for (ClosedTake& take : takes) PlaceTake(take);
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
  // The file starts with the head handle, before the record time.
  SAMPLE64 fileStart = state.recordTime;
  if (fileStart.IsDefined()) fileStart = fileStart - SAMPLE64(state.headHandle);
  m_trackRecordSink->CloseChannel(n, fileStart.IsDefined() ? &fileStart : nullptr, &sinkMetadata,
                                  name.empty() ? nullptr : name.c_str());
  if (!track) {
    LogMessageW(u"%s: track %d doesnt exist", u"RecordInterface::StopRecordingOnTrack", n);
  } else if (makeClip) {
    SAMPLE64 start = state.recordStart;
    if (start.IsUndefined()) {
      LogMessageW(u"%s: track %d doesnt have valid record time", u"RecordInterface::StopRecordingOnTrack", n);
      start = SAMPLE64();
    }
    const MediaGuid guid = m_trackRecordSink->GetChannelGuid(n);
    const Ptr<DataSourceManager> manager = GetDataSourceManager();
    const Ptr<VSound> sound =
        PtrCast<VSound>(manager ? manager->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>());
    if (!sound) {
      LogMessageW(u"No sound from recording. Track = %d", n);
      UserWarning(u"No sound from recording. Track = %d: %s", n, guid.ToString());
    } else {
      Ptr<SimpleClip> clip(new SimpleClip(sound));
      clip->SetStart(start);
      clip->SetOriginTime(start - SAMPLE64(state.headHandle));
      clip->SetSourceOffset(SAMPLE64(state.headHandle));  // the clip begins at the record time
      clip->SetName(name.c_str());
      if (clip->OriginalDuration().GetPtu() == 0) {
        LogMessage("Zero-length clip recorded");
      } else {
        if (stop.IsDefined()) {
          const SAMPLE64 end = stop < start ? start : stop;
          if (clip->GetEnd() > end) clip->SetEnd(end);
        }
        clip->SetRate(clip->GetMediaRate());
        if (clip->GetDuration().GetPtu() > 0) {
          ClosedTake take;
          take.track = track;
          take.clip = Ptr<VClip>(clip);
          take.throughEngine = true;
          take.makeUndo = false;
          takes.push_back(take);
        } else {
          LogMessage("Zero length clip recorded, not going to add");
        }
      }
    }
  }
  state.recordStart.SetUndefined();
  state.recordTime.SetUndefined();
  state.headHandle = 0;
  if (!m_recordingTracks.IsAnySet()) {
    m_trackRecordSink->Close(nullptr, nullptr);
    m_trackRecordSink.Release();
  }
  return true;
}

void Mixer::DropOutRecord(const TrackSet& tracks, const SAMPLE64& stop) {
  std::vector<ClosedTake> takes;
  {
    AutoLockCS record(m_audioRecordLock);
    for (int32_t n = 0; n < kTrackSetBits; ++n) {
      if (!tracks.Get(n) || !m_recordingTracks.Get(n)) continue;
      LogMessage("track %d record off", n);
      StopRecordingOnTrackLocked(n, true, stop, takes);
    }
  }
  for (ClosedTake& take : takes) PlaceTake(take);
}

void Mixer::AbortRecording() {
  std::vector<ClosedTake> takes;
  AutoLockCS record(m_audioRecordLock);
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (!m_recordingTracks.Get(n)) continue;
    LogMessage("track %d abort", n);
    StopRecordingOnTrackLocked(n, false, SAMPLE64::Undefined(), takes);
  }
}
