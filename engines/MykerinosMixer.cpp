#include "engines/MykerinosMixer.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "base/VException.h"
#include "platform/DspCard.h"
#include "runtime/VUI.h"
#include "timeline/model/VTrack.h"

MykerinosMixer::MykerinosMixer() = default;

MykerinosMixer::~MykerinosMixer() = default;

void MykerinosMixer::Raise(const char16_t* text) const {
  throw NonFatalException(__LINE__, "MykerinosMixer", GetVersionString(), text);
}

void MykerinosMixer::Connect(const std::shared_ptr<plat::DspCard>& card, int32_t playStreams) {
  std::lock_guard<std::mutex> lock(m_slotLock);
  m_card = card;
  m_playStreams = std::clamp(playStreams, 0, kSlots);
  if (!m_card) return;
  // A card met again (a restart) gets the tracks' streams and gains back.
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    if (!m_slots[size_t(slot)]) continue;
    if (slot >= m_playStreams || !m_card->EnableStream(uint32_t(slot))) {
      LogMessage("MykerinosMixer: play stream %d is not on the card", slot);
    }
  }
  ApplyGainsLocked(GetMonitorMode(), false);
}

int32_t MykerinosMixer::GetPlayStreamCount() const {
  std::lock_guard<std::mutex> lock(m_slotLock);
  return m_playStreams;
}

int32_t MykerinosMixer::SlotOfLocked(VTrack* track) const {
  for (int32_t i = 0; i < kSlots; ++i) {
    if (m_slots[size_t(i)].get() == track) return i;
  }
  return -1;
}

void MykerinosMixer::RouteLocked(int32_t source, int32_t output, float gain) {
  if (!m_card || output < -2) return;
  if (output == -2) {
    // A track on every output is heard on each of them.
    for (int32_t o = 0; o < GetNumPhysicalOutputs(); ++o) RouteLocked(source, o, gain);
    return;
  }
  if (output < 0) return;
  if (!m_card->SetGain(uint32_t(source), uint32_t(output), gain)) {
    LogMessage("MykerinosMixer: could not set the gain of source %d to output %d", source, output);
  }
}

void MykerinosMixer::RouteStreamLocked(int32_t slot, float gain) {
  const Ptr<VTrack>& track = m_slots[size_t(slot)];
  if (track) RouteLocked(slot, track->GetRouting(), gain);
}

void MykerinosMixer::ApplyGainsLocked(int32_t mode, bool forRecord) {
  if (!m_card) return;
  const bool byMute = mode == kMonitorInput || forRecord;
  const bool inputsByFlag = mode == kMonitorInput || mode == kMonitorMix || forRecord;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    const Ptr<VTrack>& track = m_slots[size_t(slot)];
    if (!track) continue;
    RouteStreamLocked(slot, byMute && track->IsMuted() ? 0.0f : 1.0f);
  }
  const int32_t inputs = std::min(GetNumPhysicalInputs(), GetNumPhysicalOutputs());
  for (int32_t i = 0; i < inputs; ++i) {
    RouteLocked(m_playStreams + i, i, inputsByFlag && IsTrackArmed(i) ? 1.0f : 0.0f);
  }
}

int32_t MykerinosMixer::AddTrack(const Ptr<VTrack>& track) {
  if (!track) return -1;
  if (track->IsOfMediaType(1)) return Mixer::AddTrack(track);
  std::lock_guard<std::mutex> lock(m_slotLock);
  int32_t slot = SlotOfLocked(track.get());
  if (slot < 0) {
    for (slot = 0; slot < kSlots && m_slots[size_t(slot)]; ++slot) {
    }
    if (slot >= m_playStreams) {
      if (slot >= kSlots) Raise(u"Reached maximum number of virtual tracks for mykerinos mixer");
      UserMessage(kNoStreamMessage);
      return -1;
    }
  }
  m_slots[size_t(slot)] = track;
  const int32_t result = Mixer::AddTrack(track);
  if (m_card) {
    RouteLocked(slot, track->GetRouting(), 1.0f);
    if (!m_card->EnableStream(uint32_t(slot))) Raise(u"The card could not enable the play stream");
  }
  return result;
}

bool MykerinosMixer::RemoveTrack(const Ptr<VTrack>& track) {
  if (!track || track->GetRouting() == -1) return false;
  {
    std::lock_guard<std::mutex> lock(m_slotLock);
    const int32_t slot = SlotOfLocked(track.get());
    if (slot < 0) Raise(u"Could not find track in mykerinos mixer");
    RouteStreamLocked(slot, 0.0f);
    m_slots[size_t(slot)].Release();
    if (m_card) {
      LogMessage("###MYKERINOS removing playstreams");
      if (!m_card->StopStreams()) Raise(u"The card could not stop its play streams");
      for (int32_t i = 0; i < kSlots; ++i) {
        if (!m_slots[size_t(i)]) continue;
        LogMessage("Play stream back %d", i);
        if (!m_card->EnableStream(uint32_t(i))) Raise(u"The card could not enable the play stream");
      }
    }
  }
  return Mixer::RemoveTrack(track);
}

void MykerinosMixer::RemoveAllTracks() {
  {
    std::lock_guard<std::mutex> lock(m_slotLock);
    for (int32_t slot = 0; slot < kSlots; ++slot) {
      if (!m_slots[size_t(slot)]) continue;
      RouteStreamLocked(slot, 0.0f);
      m_slots[size_t(slot)].Release();
    }
    if (m_card && !m_card->StopStreams()) Raise(u"The card could not stop its play streams");
  }
  Mixer::RemoveAllTracks();
}

void MykerinosMixer::SetMonitorMode(int32_t mode) {
  Mixer::SetMonitorMode(mode);
  std::lock_guard<std::mutex> lock(m_slotLock);
  ApplyGainsLocked(mode, false);
}

bool MykerinosMixer::ArmTrack(int32_t firstInput, const Ptr<VTrack>& track) {
  const bool result = Mixer::ArmTrack(firstInput, track);
  SetMonitorMode(GetMonitorMode());
  return result;
}

bool MykerinosMixer::DisarmInput(int32_t input) {
  const bool result = Mixer::DisarmInput(input);
  SetMonitorMode(GetMonitorMode());
  return result;
}

void MykerinosMixer::MuteTrack(const Ptr<VTrack>& track, bool mute) {
  if (!track) Raise(u"Invalid track passed into Mixer::Mute Track");
  {
    std::lock_guard<std::mutex> lock(m_slotLock);
    if (m_card && track->GetRouting() != -1) {
      const int32_t slot = SlotOfLocked(track.get());
      if (slot < 0) Raise(u"Could not find track in mykerinos mixer");
      RouteStreamLocked(slot, mute ? 0.0f : 1.0f);
    }
  }
  Mixer::MuteTrack(track, mute);
}

void MykerinosMixer::StartRecording(const SAMPLE64& start, int32_t rateNumerator, int32_t rateDenominator,
                                    int32_t bytesPerSample) {
  if (GetMonitorMode() == kMonitorSync && !m_recordBypass.load()) {
    std::lock_guard<std::mutex> lock(m_slotLock);
    ApplyGainsLocked(kMonitorSync, true);
  }
  Mixer::StartRecording(start, rateNumerator, rateDenominator, bytesPerSample);
}

Ptr<VTrack> MykerinosMixer::GetSlotTrack(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return Ptr<VTrack>();
  std::lock_guard<std::mutex> lock(m_slotLock);
  return m_slots[size_t(slot)];
}

int32_t MykerinosMixer::GetSlotOf(const Ptr<VTrack>& track) {
  std::lock_guard<std::mutex> lock(m_slotLock);
  return track ? SlotOfLocked(track.get()) : -1;
}

bool MykerinosMixer::FillStream(int32_t stream, void* buffer, const SAMPLE64& time, int32_t count,
                                int32_t bytesPerSample) {
  if (buffer == nullptr || count <= 0 || bytesPerSample <= 0) return false;
  const Ptr<VTrack> track = GetSlotTrack(stream);
  if (!track) {
    std::memset(buffer, 0, size_t(count) * size_t(bytesPerSample));
    return false;
  }
  return MixTrack(track, buffer, time, count, bytesPerSample, nullptr, nullptr);
}
