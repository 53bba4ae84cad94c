// MykerinosMixer: the mixer of the DSP-card engine. Besides the ordinary mixer work it
// gives every audio track one play stream of the card (slot i is play stream i) and
// keeps the card mixer's gain matrix in step with the tracks' outputs, their mutes and
// the input monitoring. The card sums the streams; the mixer only fills each stream
// with its track's samples when the card asks (FillStream).
//
// Gains are 0 or 1. A play stream is routed to its track's output; an input i (source
// play streams + i) to output i. Monitor mode 0: streams at 0 when muted, else 1;
// inputs at 1 when armed (monitored). Mode 2: streams at 1, inputs as in mode 0. Any
// other mode: streams at 1, inputs at 0. Starting a record pass in mode 1 (without the
// record bypass) applies the mode 0 gains.
//
// Threads: the routing calls come from the GUI and the edit engine; FillStream runs
// on the engine's playback thread. The slot lock guards the slots and the card.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "mixer/Mixer.h"

namespace plat {
class DspCard;
}

class MykerinosMixer : public Mixer {
 public:
  static constexpr int32_t kSlots = 128;
  static constexpr const char16_t* kNoStreamMessage =
      u"Not enough playstreams left for the new track.  See Audio Driver / Config for settings";

  MykerinosMixer();
  ~MykerinosMixer() override;

  /// Holds the card (its card mixer and gain matrix) and the play-stream count; the
  /// tracks already on streams are enabled and routed on it.
  void Connect(const std::shared_ptr<plat::DspCard>& card, int32_t playStreams);
  int32_t GetPlayStreamCount() const;

  /// An audio track takes the lowest free play stream; with none left the user is told
  /// and -1 returned. A video track is added the ordinary way.
  int32_t AddTrack(const Ptr<VTrack>& track) override;
  bool RemoveTrack(const Ptr<VTrack>& track) override;
  void RemoveAllTracks() override;
  void SetMonitorMode(int32_t mode) override;
  bool ArmTrack(int32_t firstInput, const Ptr<VTrack>& track) override;
  bool DisarmInput(int32_t input) override;
  void MuteTrack(const Ptr<VTrack>& track, bool mute) override;
  void StartRecording(const SAMPLE64& start, int32_t rateNumerator, int32_t rateDenominator,
                      int32_t bytesPerSample) override;
  /// Whether a record pass leaves the gains alone in mode 1.
  void SetRecordBypass(bool bypass) { m_recordBypass.store(bypass); }

  /// The track of play stream `slot` (null when empty).
  Ptr<VTrack> GetSlotTrack(int32_t slot);
  /// The play stream of the track; -1 when it has none.
  int32_t GetSlotOf(const Ptr<VTrack>& track);
  /// Fills `count` samples of play stream `stream` from `time` with its track at the
  /// track's gain; silence (and false) for an empty stream.
  bool FillStream(int32_t stream, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample);

 private:
  /// Routes a stream (or an input, source playStreams + i) to its output at a gain.
  void RouteLocked(int32_t source, int32_t output, float gain);
  void RouteStreamLocked(int32_t slot, float gain);
  void ApplyGainsLocked(int32_t mode, bool forRecord);
  int32_t SlotOfLocked(VTrack* track) const;
  [[noreturn]] void Raise(const char16_t* text) const;

  mutable std::mutex m_slotLock;
  std::shared_ptr<plat::DspCard> m_card;
  int32_t m_playStreams = 0;
  std::array<Ptr<VTrack>, kSlots> m_slots;
  std::atomic<bool> m_recordBypass{false};
};
