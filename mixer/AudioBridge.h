// AudioBridge: the bookkeeping of the bridge channels through which audio moves
// between the audio processor and the real-time effects.
//
// Channels are numbered from 1. Channels 1..first form the lower range (processor to
// effects), first + 1..first + count the upper range (effects to processor). An engine
// supplies the bridge that really moves the audio; this class keeps which channels are
// in use and announces every change as the action "AudioBridgeResourcesChanged".
#pragma once

#include <cstdint>
#include <vector>

#include "base/KriticalSection.h"

class Actions;

class AudioBridge {
 public:
  /// Action dispatched after a channel's use changed.
  static constexpr int32_t kResourcesChangedAction = 276;

  /// Announcements go to `dispatcher` (none: the program's).
  explicit AudioBridge(Actions* dispatcher = nullptr);
  virtual ~AudioBridge();
  AudioBridge(const AudioBridge&) = delete;
  AudioBridge& operator=(const AudioBridge&) = delete;

  /// Whether the engine's bridge moves audio; this bookkeeping alone does not.
  virtual bool IsAvailable() const;

  /// `first` lower and `count` upper channels, all free.
  void Initialise(int32_t first, int32_t count);
  /// Channels outside 1..total change nothing and announce nothing.
  virtual void SetChannelUsed(int32_t channel, bool used);
  bool IsChannelUsed(int32_t channel);
  /// The lowest free channel of a range, 0 when none.
  int32_t FindFreeLower();
  int32_t FindFreeUpper();
  virtual int32_t CountFreeLower();
  virtual int32_t CountFreeUpper();

 private:
  Actions* m_dispatcher;
  KriticalSection m_lock;
  int32_t m_first = 0;
  std::vector<bool> m_used;  // bit n - 1 for channel n
};
