// The mixer's record path: arming inputs, the record sink's files, plain and threshold
// recording, and closing a take into a clip on its track.
#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/SimpleCache.h"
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
#include "timeline/model/GroupTrack.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int32_t kMinimumRecordSpace = 0x20000000;       // to start a pass
constexpr int64_t kMinimumSpaceWhileRecording = 0x4000000;  // to go on
constexpr int64_t kSpaceCheckIntervalMs = 5000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t SamplesOf(const SAMPLE64& span) { return int32_t(span.GetSamples()); }

/// The sink of a record pass: the project's record folder unless the project keeps
/// its files under a size limit.
Ptr<VDatasink> NewRecordSink(EditEngine* engine) {
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  if (!manager) return Ptr<VDatasink>();
  int32_t kind = 1;
  if (engine != nullptr) {
    const Ptr<VContext> context = engine->GetContext();
    if (context && context->StoresAudioInZabFiles()) kind = 0;
  }
  return manager->GetAudioDataSink(kind, Ptr<VContext>(), kMinimumRecordSpace);
}

}  // namespace

void Mixer::SetEditEngine(EditEngine* engine) { m_editEngine.store(engine, std::memory_order_release); }

void Mixer::SetAudioRecordSink(const Ptr<VDatasink>& sink) {
  AutoLockCS record(m_audioRecordLock);
  m_audioRecordSink = sink;
}

void Mixer::CollectMembers(const Ptr<VTrack>& track, std::vector<Ptr<VTrack>>& members) {
  TrackList list;
  const Ptr<GroupTrack> group = track->GetGroupTrack();
  if (group) {
    group->CollectTracks(list);
  } else {
    track->CollectTracks(list);
  }
  TrackList::Position position;
  for (Ptr<VTrack> t = list.GetFirst(position); position; t = list.GetNext(position)) {
    if (t) members.push_back(t);
  }
  if (members.empty()) members.push_back(track);
}

void Mixer::MirrorRecordStart(int32_t input) {
  if (input < 0 || input >= kMaxInputs) return;
  if (const Ptr<VTrack> track = GetInputTrack(input)) track->SetRecordStart(m_recordStarts[size_t(input)]);
}

void Mixer::ArmMember(int32_t input, const Ptr<VTrack>& member, bool arm) {
  if (!arm) member->SetRecordStart(SAMPLE64::Undefined());
  if (arm) {
    m_inputTrackNumbers[size_t(input)] = member->GetTrackNumber();
    m_inputTracks[size_t(input)] = member;
  } else {
    m_inputTrackNumbers[size_t(input)] = -1;
    m_inputTracks[size_t(input)].Release();
  }
  member->SetArmed(arm);
  const int32_t module = member->IsOfMediaType(1) ? studio::MT_VIDEO_TRACK : studio::MT_TRACK;
  StudioModel::Instance().SetIntParameter(module, member->GetChannel(), studio::ARM, arm ? 1 : 0, 0);
}

bool Mixer::ArmTrack(int32_t first, const Ptr<VTrack>& track) {
  if (!track) throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"NULL track used in record");
  std::vector<Ptr<VTrack>> members;
  CollectMembers(track, members);
  bool enough = true;
  {
    AutoLockCS record(m_audioRecordLock);
    AutoLockCS routing(m_routingLock);
    const int32_t inputs = std::min<int32_t>(m_inputCount.load(std::memory_order_relaxed),
                                             int32_t(m_inputTrackNumbers.size()));
    if (first < 0 || first + int32_t(members.size()) > inputs) {
      enough = false;
    } else {
      for (size_t k = 0; k < members.size(); ++k) {
        const int32_t n = first + int32_t(k);
        if (members[k]->IsArmed() || m_inputTrackNumbers[size_t(n)] != -1) {
          // Nothing of a group is armed unless all of it is.
          for (size_t j = 0; j < k; ++j) ArmMember(first + int32_t(j), members[j], false);
          return false;
        }
        ArmMember(n, members[k], true);
        m_recordStarts[size_t(n)].SetUndefined();
        MirrorRecordStart(n);
        members[k]->SetNextClipName(std::u16string());
        m_lastMetered[size_t(first)].store(SAMPLE64::kUndefinedPtu, std::memory_order_relaxed);
        if (m_recording.load(std::memory_order_relaxed)) OpenInputFileLocked(n);
      }
    }
  }
  if (!enough) {
    UserMessage(u"Not enough inputs to complete request.  See Setup/Track Arming");
    return false;
  }
  return true;
}

bool Mixer::DisarmInput(int32_t input) {
  Ptr<VTrack> track;
  {
    AutoLockCS routing(m_routingLock);
    if (input < 0 || input >= m_inputCount.load(std::memory_order_relaxed) ||
        size_t(input) >= m_inputTrackNumbers.size() || m_inputTrackNumbers[size_t(input)] == -1) {
      return false;
    }
    track = m_inputTracks[size_t(input)];
  }
  if (!track) return false;
  std::vector<Ptr<VTrack>> members;
  CollectMembers(track, members);
  for (const Ptr<VTrack>& member : members) {
    int32_t found = -1;
    {
      AutoLockCS routing(m_routingLock);
      const int32_t inputs = m_inputCount.load(std::memory_order_relaxed);
      for (int32_t j = 0; j < inputs && found < 0; ++j) {
        if (m_inputTracks[size_t(j)].get() == member.get()) found = j;
      }
    }
    if (found < 0) continue;
    // A take running on the input is closed and kept before the input lets go.
    if (m_recording.load(std::memory_order_relaxed)) StopRecordingOnInput(found, false, nullptr);
    {
      AutoLockCS record(m_audioRecordLock);
      AutoLockCS routing(m_routingLock);
      if (m_inputTracks[size_t(found)].get() == member.get()) ArmMember(found, member, false);
    }
    m_heldPeaks[size_t(found)].store(kMeterFloor, std::memory_order_relaxed);
  }
  return true;
}

void Mixer::DisarmAll() {
  if (IsVideoArmed()) DisarmVideoTrack(false);
  const int32_t inputs = m_inputCount.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < inputs; ++i) {
    if (GetTrackRecordChannel(i) != -1) DisarmInput(i);
  }
}

int32_t Mixer::GetTrackRecordChannel(int32_t input) {
  AutoLockCS routing(m_routingLock);
  if (input < 0 || input >= m_inputCount.load(std::memory_order_relaxed) ||
      size_t(input) >= m_inputTrackNumbers.size()) {
    return -1;
  }
  return m_inputTrackNumbers[size_t(input)];
}

bool Mixer::AnyInputArmed() {
  const int32_t inputs = m_inputCount.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < inputs; ++i) {
    if (GetTrackRecordChannel(i) != -1) return true;
  }
  return false;
}

void Mixer::SetMonitorMode(int32_t mode) {
  m_monitorMode.store(mode, std::memory_order_relaxed);
  m_monitorInput.store(mode == kMonitorInput || (mode == kMonitorSync && m_recording.load(std::memory_order_relaxed)),
                       std::memory_order_relaxed);
}

void Mixer::SetRecordOutTime(const SAMPLE64& time) {
  AutoLockCS record(m_audioRecordLock);
  m_recordOutTime = time;
}

SAMPLE64 Mixer::GetInputRecordStart(int32_t input) {
  if (input < 0 || input >= kMaxInputs) return SAMPLE64::Undefined();
  AutoLockCS record(m_audioRecordLock);
  return m_recordStarts[size_t(input)];
}

bool Mixer::OpenInputFileLocked(int32_t input) {
  if (!m_audioRecordSink) return false;
  SinkChannelRecord record;
  record.channel = input;
  record.fileRate = m_recordRateDenominator != 0 ? uint32_t(m_recordRateNumerator / m_recordRateDenominator) : 0u;
  record.bytesPerSample = m_recordBytesPerSample;
  record.guid = AllocMediaGuid(0, 1);
  record.startTime = SAMPLE64();
  record.alternateKind = true;
  record.incomingRate = -1;
  m_writeFailed[size_t(input)] = false;
  if (!m_audioRecordSink->OpenChannel(record)) {
    LogMessage("Mixer: the record file of input %d could not be opened", input);
    return false;
  }
  m_fileOpen[size_t(input)] = true;
  return true;
}

void Mixer::StartRecording(const SAMPLE64& start, int32_t rateNumerator, int32_t rateDenominator,
                           int32_t bytesPerSample) {
  bool noSink = false;
  {
    AutoLockCS record(m_audioRecordLock);
    if (m_recording.load(std::memory_order_relaxed)) return;
    m_lastRecordTime = start;
    if (!m_audioRecordSink) m_audioRecordSink = NewRecordSink(m_editEngine.load(std::memory_order_acquire));
    if (!m_audioRecordSink) {
      noSink = true;
    } else {
      m_recordingInputCount = 0;
      m_recordRateNumerator = rateNumerator;
      m_recordRateDenominator = rateDenominator;
      m_recordBytesPerSample = bytesPerSample;
      m_lastSpaceCheckMs = NowMs();
      const bool threshold = m_recordTriggerMode.load(std::memory_order_relaxed) == kThresholdRecording;
      const int32_t inputs = std::min<int32_t>(m_inputCount.load(std::memory_order_relaxed), kMaxInputs);
      for (int32_t i = 0; i < inputs; ++i) {
        if (GetTrackRecordChannel(i) == -1) continue;
        ++m_recordingInputCount;
        m_recordStarts[size_t(i)] = start;
        MirrorRecordStart(i);
        if (threshold) {
          m_preRolls[size_t(i)] = new SimpleCache(SamplesOf(m_preRollLength) * bytesPerSample);
        } else {
          OpenInputFileLocked(i);
        }
        m_triggerStarts[size_t(i)].SetUndefined();
        m_triggerStops[size_t(i)].SetUndefined();
      }
      if (m_monitorMode.load(std::memory_order_relaxed) == kMonitorSync) {
        m_monitorInput.store(true, std::memory_order_relaxed);
      }
      m_recording.store(true, std::memory_order_relaxed);
    }
  }
  if (noSink) UserWarning(u"Insufficient record space");
}

bool Mixer::RecordData(Mixer& mixer, int32_t input, void* samples, int32_t count, int32_t bytesPerSample,
                       const SAMPLE64& time) {
  if (input < 0 || input >= kMaxInputs || samples == nullptr || count < 0 || bytesPerSample < 1) return false;
  ClosedTake take;
  bool ok = true;
  bool full = false;
  int32_t trackNumber = -1;
  {
    AutoLockCS record(mixer.m_audioRecordLock);
    VDatasink* sink = mixer.m_audioRecordSink.get();
    if (sink == nullptr) return false;
    trackNumber = mixer.GetTrackRecordChannel(input);
    const int64_t now = NowMs();
    if (now - mixer.m_lastSpaceCheckMs > kSpaceCheckIntervalMs || now < mixer.m_lastSpaceCheckMs) {
      mixer.m_lastSpaceCheckMs = now;
      const int64_t space = sink->SpaceAvailable();
      if (space >= 0 && space < kMinimumSpaceWhileRecording) full = true;
    }
    if (!full) {
      if (mixer.m_monitorMode.load(std::memory_order_relaxed) == kMonitorPlay) {
        mixer.MixOutput(input, samples, time, count, bytesPerSample, true, nullptr, nullptr);
      }
      const auto write = [&](const void* from, int64_t n) {
        if (n <= 0) return true;
        if (sink->WriteSamples(input, from, n, -1, -1)) return true;
        LogMessageW(u"Mixer::RecordData - dataSink->WriteSamples failed");
        return false;
      };
      auto* bytes = static_cast<uint8_t*>(samples);
      SAMPLE64& triggerStart = mixer.m_triggerStarts[size_t(input)];
      SAMPLE64& triggerStop = mixer.m_triggerStops[size_t(input)];
      SimpleCache* preRoll = mixer.m_preRolls[size_t(input)].get();
      const int32_t preRollSamples = SamplesOf(mixer.m_preRollLength);
      bool plain = mixer.m_recordTriggerMode.load(std::memory_order_relaxed) != kThresholdRecording;
      if (!plain && preRoll == nullptr) {
        // Armed during a threshold pass: its pre-roll starts now.
        mixer.m_preRolls[size_t(input)] = new SimpleCache(preRollSamples * bytesPerSample);
        preRoll = mixer.m_preRolls[size_t(input)].get();
      }
      if (!plain) {
        const SAMPLE64 blockEnd = time + count;
        if (triggerStart.IsUndefined()) {
          preRoll->Write(samples, count * bytesPerSample);
          return true;
        }
        // The take begins in this block when its file is not open yet: a trigger at the
        // block's own time (the metering path's) begins it at the block's first sample,
        // and one that came too late for its block, at this one's.
        if (!mixer.m_fileOpen[size_t(input)]) {
          if (triggerStart < time) triggerStart = time;
          if (triggerStart > blockEnd) {
            LogMessage("The record bit is not in this segment");
            preRoll->Write(samples, count * bytesPerSample);
            return true;
          }
          if (!mixer.OpenInputFileLocked(input)) return false;
          mixer.m_recordStarts[size_t(input)] = triggerStart - mixer.m_preRollLength;
          mixer.MirrorRecordStart(input);
          const int32_t k = SamplesOf(triggerStart - time);
          LogMessage("Starting to threshold record.. already have %d samples from cache", k);
          if (preRollSamples > k) {
            const int32_t m = preRollSamples - k;
            std::vector<uint8_t> held(size_t(m) * size_t(bytesPerSample));
            preRoll->ReadLatest(int32_t(held.size()), held.data());
            return write(held.data(), m) && write(samples, count);
          }
          if (k > count) {
            LogMessage(" The record trigger time is actually further ahead than our buffer");
            return true;
          }
          return write(bytes + size_t(k - preRollSamples) * size_t(bytesPerSample), count - k + preRollSamples);
        }
        if (triggerStop.IsDefined() && !(triggerStop > blockEnd)) {
          // The take ends in this block; the rest of it waits for the next trigger.
          // A stop that came late for its block (before this block's first sample) takes
          // none of it: the difference would wrap to a day.
          const int32_t upTo = triggerStop < time ? 0 : std::clamp(SamplesOf(triggerStop - time), 0, count);
          ok = write(samples, upTo);
          preRoll->Write(bytes + size_t(upTo) * size_t(bytesPerSample), (count - upTo) * bytesPerSample);
          mixer.CloseInputTakeLocked(input, mixer.m_recordStarts[size_t(input)], false, &take);
          take.throughEngine = false;
          triggerStop.SetUndefined();
          triggerStart.SetUndefined();
          mixer.m_recordStarts[size_t(input)].SetUndefined();
          mixer.MirrorRecordStart(input);
          plain = false;
        } else {
          plain = true;
        }
      }
      if (plain) {
        // The block's time is that of its first sample, as in threshold recording: a
        // take that starts with this block starts there.
        if (mixer.m_recordStarts[size_t(input)].IsUndefined()) {
          mixer.m_recordStarts[size_t(input)] = time;
          mixer.MirrorRecordStart(input);
        }
        ok = write(samples, count);
      }
    }
    if ((full || !ok) && !mixer.m_writeFailed[size_t(input)]) {
      mixer.m_writeFailed[size_t(input)] = true;
    } else if (full || !ok) {
      trackNumber = -2;  // said once per take
    }
  }
  if (take.clip) mixer.PlaceTake(take);
  if (full || !ok) {
    // What the file holds is kept: the engine stops the take, which becomes a clip.
    if (trackNumber >= 0) UserWarning(u"Track %d: Disk Full", trackNumber + 1);
    return false;
  }
  return true;
}

void Mixer::DetectRecordTrigger(float level, const SAMPLE64& time, Mixer& mixer, int32_t input) {
  if (input < 0 || input >= kMaxInputs) return;
  AutoLockCS record(mixer.m_audioRecordLock);
  SAMPLE64& start = mixer.m_triggerStarts[size_t(input)];
  SAMPLE64& stop = mixer.m_triggerStops[size_t(input)];
  if (start.IsUndefined()) {
    if (level >= mixer.m_triggerOnThreshold) {
      LogMessage("TRIGGER RECORD");
      start = time;
    }
  } else if (stop.IsUndefined()) {
    if (level < mixer.m_triggerOffThreshold) stop = time + mixer.m_postRollLength;
  } else if (level >= mixer.m_triggerOffThreshold) {
    stop.SetUndefined();
  }
}

bool Mixer::CloseInputTakeLocked(int32_t input, const SAMPLE64& start, bool trim, ClosedTake* take) {
  const Ptr<VTrack> track = GetInputTrack(input);
  if (!track) {
    // The file is finished all the same: the take stays in the media store.
    m_audioRecordSink->CloseChannel(input, &start, nullptr, nullptr);
    m_fileOpen[size_t(input)] = false;
    throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"Armed track could not be found in mixer.");
  }
  std::u16string name;
  ClipMetadata metadata;
  GetClipnameAndMetadata(track, false, &name, &metadata);
  SinkMetadata sinkMetadata;
  sinkMetadata.project = metadata.project.c_str();
  sinkMetadata.tape = metadata.tape.c_str();
  const SAMPLE64 fileStart = start;
  m_audioRecordSink->CloseChannel(input, &fileStart, &sinkMetadata, nullptr);
  m_fileOpen[size_t(input)] = false;
  const MediaGuid guid = m_audioRecordSink->GetChannelGuid(input);
  const Ptr<DataSourceManager> manager = GetDataSourceManager();
  const Ptr<VMedia> media = manager ? manager->GetMediaFromGuid(guid, nullptr, true) : Ptr<VMedia>();
  const Ptr<VSound> sound = CheckedPtrCast<VSound>(media);
  if (!sound) throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"Recorded material is invalid");
  Ptr<SimpleClip> clip(new SimpleClip(sound));
  clip->SetStart(start);
  clip->SetOriginTime(start);
  clip->SetName(name.c_str());
  clip->SetColour(0xFF000000u | (uint32_t(std::rand()) & 0xFFFFFFu));  // a random opaque colour
  SAMPLE64 duration = clip->OriginalDuration();
  if (duration.GetPtu() == 0) {
    LogMessage("Zero-length clip recorded");
    return false;
  }
  if (trim && m_recordOutTime.IsDefined() && start + duration > m_recordOutTime) duration = m_recordOutTime - start;
  clip->SetDuration(duration);
  clip->SetRate(clip->GetMediaRate());
  take->track = track;
  take->clip = Ptr<VClip>(clip);
  take->throughEngine = true;
  return true;
}

void Mixer::PlaceTake(ClosedTake& take) {
  if (!take.clip || !take.track) return;
  EditEngine* engine = m_editEngine.load(std::memory_order_acquire);
  if (take.throughEngine && engine != nullptr) {
    if (take.makeUndo) engine->CreateUndo(kRecordClipsUndo);
    engine->InsertClipOntoTrack(take.clip, take.track, false, true, false, true);
  } else if (!take.throughEngine) {
    take.track->AddClipOnTop(take.clip, true);
  } else {
    // No engine: the take stays on its track all the same.
    take.track->AddClipOnTop(take.clip, true);
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

void Mixer::StopRecordingOnInput(int32_t input, bool trim, const SAMPLE64* stop) {
  if (input < 0 || input >= kMaxInputs) return;
  ClosedTake take;
  {
    AutoLockCS record(m_audioRecordLock);
    if (!m_audioRecordSink) return;
    LogMessage("Finished recording");
    if (stop != nullptr) m_lastRecordTime = *stop;
    if (m_recording.load(std::memory_order_relaxed)) {
      if (GetTrackRecordChannel(input) == -1) {
        // The track went while its take ran: the file is finished all the same, so the
        // take stays in the media store.
        if (m_fileOpen[size_t(input)]) {
          const SAMPLE64 start = m_recordStarts[size_t(input)];
          m_audioRecordSink->CloseChannel(input, start.IsDefined() ? &start : nullptr, nullptr, nullptr);
          m_fileOpen[size_t(input)] = false;
          m_recordStarts[size_t(input)].SetUndefined();
        }
        return;
      }
      if (m_recordTriggerMode.load(std::memory_order_relaxed) == kThresholdRecording &&
          m_triggerStarts[size_t(input)].IsUndefined()) {
        return;
      }
      const SAMPLE64 start = m_recordStarts[size_t(input)];
      if (start.IsUndefined()) {
        // Armed during the pass and never fed: its empty file is closed, not left open.
        if (m_fileOpen[size_t(input)]) {
          m_audioRecordSink->CloseChannel(input, nullptr, nullptr, nullptr);
          m_fileOpen[size_t(input)] = false;
        }
        return;
      }
      CloseInputTakeLocked(input, start, trim, &take);
      m_recordStarts[size_t(input)].SetUndefined();
      MirrorRecordStart(input);
      m_triggerStarts[size_t(input)].SetUndefined();
      m_triggerStops[size_t(input)].SetUndefined();
    }
    if (m_monitorMode.load(std::memory_order_relaxed) == kMonitorSync) {
      m_monitorInput.store(false, std::memory_order_relaxed);
    }
  }
  // The engine lock is taken only now: arming holds it while it takes the record lock.
  PlaceTake(take);
}

void Mixer::EndRecording() { m_recording.store(false, std::memory_order_relaxed); }

void Mixer::SetTrackRecordStart(Mixer& mixer, const SAMPLE64& time) {
  AutoLockCS record(mixer.m_audioRecordLock);
  const int32_t inputs = std::min<int32_t>(mixer.m_inputCount.load(std::memory_order_relaxed), kMaxInputs);
  for (int32_t i = 0; i < inputs; ++i) {
    if (mixer.GetTrackRecordChannel(i) != -1) {
      mixer.m_recordStarts[size_t(i)] = time;
      mixer.MirrorRecordStart(i);
    }
  }
  mixer.m_lastRecordTime = time;
}

bool Mixer::GetClipnameAndMetadata(const Ptr<VTrack>& track, bool video, std::u16string* name,
                                   ClipMetadata* metadata) {
  if (!track) {
    LogMessage("RecordInterface::GetClipnameAndMetadata: no track");
    return false;
  }
  if (name == nullptr) {
    LogMessage("RecordInterface::GetClipnameAndMetadata: no clipname string");
    return false;
  }
  if (metadata == nullptr) {
    LogMessage("RecordInterface::GetClipnameAndMetadata: no metadata info");
    return false;
  }
  auto* seed = dynamic_cast<CRecordSeedName*>(track->GetAttachedObject().get());
  // A name given while the take ran is the take's, once.
  const std::u16string given = track->TakeNextClipName();
  if (!given.empty()) {
    *name = given;
  } else if (seed != nullptr) {
    *name = seed->GetName();
    *name += u" ";
    const std::string take = std::to_string(int32_t(uint32_t(uint64_t(seed->GetNextTake()) & 0xFFFFFFFFu)));
    name->append(take.begin(), take.end());
    if (!(track->IsInGroup() && !track->IsGroupTail())) seed->SetNextTake(seed->GetNextTake() + 1);
  } else {
    *name = video ? u"Recorded Video" : u"Recorded Audio";
  }
  const char16_t* insert = MediaGuid::GetHumanReadableFilenameInsert();
  metadata->project = insert != nullptr ? insert : u"";
  metadata->tape = *name;
  return true;
}
