// LTCMachine: the comm card's LTC reader as a machine of the rack. Its position is the
// LTC the card reads, smoothed by a flywheel: play is declared on the fifth frame in a
// row that continues the one before, up to two wrong frames while playing are replaced
// by the expected one, the third stops it; LTC not read for more than five fields
// leaves the position where it was and reports stopped; a jump of more than 1500
// frames after more than 500 ms of silence is bogus and ignored.
//
// The flywheel runs on the vsync thread (ProcessVsync); position fields are written
// under the position lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>

#include "engines/VMachine.h"
#include "platform/CommCardDevice.h"

class LTCMachine : public VMachine {
 public:
  /// Where the LTC block and the vsync stamps come from: the comm card by default.
  using BlockSource = std::function<plat::CardTimecodeBlock*()>;
  using VsyncTimeLookup = std::function<int64_t(uint32_t count)>;
  static constexpr int kHistory = 50;

  LTCMachine();
  void SetBlockSource(BlockSource block, VsyncTimeLookup lookup);

  const char* GetClassName() const override { return "LTCMachine"; }
  const char* GetTypeName() const override { return "LTC Timecode"; }
  std::u16string GetFacePlateFile() override { return u"LTCIn.gix"; }
  bool CanControlTransport() override { return false; }
  bool IsChaseEnabled() override { return false; }
  void ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) override;
  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;
  bool IsStopped() override { return !m_playing.load(); }
  bool IsPlaying() override { return m_playing.load(); }
  /// The code's speed as heard (x 10000): measured over the frames caught while it
  /// plays, 0 while it stands. A code within 2 % of play (a pulled-down source) plays;
  /// further off it varispeeds. It never pauses.
  int32_t GetSpeed() override { return m_playing.load() ? m_speed.load() : 0; }
  bool IsVarispeed() override { return m_playing.load() && std::abs(m_speed.load() - 10000) > kVarispeedBeyond; }
  bool IsPaused() override { return false; }
  /// The position at a later vsync than the last one read keeps the code's place in its
  /// frame: it is run on at the code's speed, not rounded to a frame start.
  SAMPLE64 GetPlayHeadAt(int32_t tick, int64_t msTime) override;
  static constexpr int32_t kVarispeedBeyond = 200;

  /// Time stamp of the last LTC frame read minus its vsync's (the face plate's phase).
  int64_t GetStampOffset() const { return m_stampOffset.load(); }
  int32_t GetGoodFrames() const { return m_goodFrames; }
  int32_t GetBadFrames() const { return m_badFrames; }

 private:
  struct HistoryEntry {
    int32_t frame = 0;
    int64_t clockMs = 0;
    int32_t tick = 0;
    int64_t timeArgument = 0;
  };

  BlockSource m_block;
  VsyncTimeLookup m_lookup;
  std::array<HistoryEntry, kHistory> m_history{};
  uint32_t m_historyIndex = 0;
  std::atomic<bool> m_playing{false};
  std::atomic<int64_t> m_stampOffset{0};
  int32_t m_goodFrames = 0;
  int32_t m_badFrames = 0;
  SAMPLE64 m_lastPosition = SAMPLE64::Undefined();
  // The frames caught in this run with their stamps, for the speed.
  struct Catch {
    int32_t frame = 0;
    int64_t stampMs = 0;
  };
  static constexpr int kCatches = 250;  // ten seconds at 25 fps
  std::array<Catch, kCatches> m_catches{};
  int m_catchCount = 0;
  int32_t m_lastCaughtCount = 0;
  std::atomic<int32_t> m_speed{10000};
  bool m_fitted = false;
  int64_t m_fitFirstStamp = 0;
  int32_t m_fitFirstFrame = 0;
  double m_fitIntercept = 0;
  double m_fitSlope = 0;
  void MeasureSpeed(const plat::CardTimecodeBlock& block);
  SAMPLE64 m_readPosition = SAMPLE64::Undefined();  // at the last vsync, under the position lock
  int32_t m_readTick = 0;
};
