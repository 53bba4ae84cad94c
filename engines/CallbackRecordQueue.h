// CallbackRecordQueue: recorded blocks on their way from a real-time period to a
// thread that may wait (the mixer's record path). One writer and one reader; every
// slot is made at construction, so Push neither waits nor allocates. A block is the
// 16-bit samples of every input for up to `slotFrames` frames, with the timeline time
// of its first frame; longer periods go in as several blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class CallbackRecordQueue {
 public:
  struct Block {
    double time = 0.0;
    int32_t frames = 0;
    int32_t channels = 0;
    const int16_t* channel(int32_t c) const { return samples + size_t(c) * size_t(capacity); }
    const int16_t* samples = nullptr;
    int32_t capacity = 0;
  };

  /// Room for `slots` blocks of `channels` channels of `slotFrames` frames.
  CallbackRecordQueue(int32_t channels, int32_t slotFrames, int32_t slots);

  /// The writer: the float samples of `channels` inputs (`inputs[c]`, `frames` each)
  /// from timeline time `time`, converted to 16-bit. False (and counted) for what
  /// found no room.
  bool Push(const float* const* inputs, int32_t channels, int32_t frames, double time);
  /// The reader: the oldest block, or false when none is waiting. Valid until Pop.
  bool Front(Block& block);
  void Pop();

  uint64_t GetOverruns() const { return m_overruns.load(std::memory_order_relaxed); }
  int32_t GetSlotFrames() const { return m_slotFrames; }

 private:
  struct Slot {
    double time = 0.0;
    int32_t frames = 0;
  };
  const int32_t m_channels;
  const int32_t m_slotFrames;
  std::vector<Slot> m_slots;
  std::vector<int16_t> m_samples;
  std::atomic<uint64_t> m_head{0};  // next slot to write
  std::atomic<uint64_t> m_tail{0};  // next slot to read
  std::atomic<uint64_t> m_overruns{0};
};
