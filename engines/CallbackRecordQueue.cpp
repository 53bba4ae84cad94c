#include "engines/CallbackRecordQueue.h"

#include <algorithm>

#include "media/audio/SampleFormats.h"

CallbackRecordQueue::CallbackRecordQueue(int32_t channels, int32_t slotFrames, int32_t slots)
    : m_channels(std::max(channels, 1)),
      m_slotFrames(std::max(slotFrames, 1)),
      m_slots(size_t(std::max(slots, 2))),
      m_samples(m_slots.size() * size_t(m_channels) * size_t(m_slotFrames), 0) {}

bool CallbackRecordQueue::Push(const float* const* inputs, int32_t channels, int32_t frames, double time) {
  channels = std::min(channels, m_channels);
  bool all = true;
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(frames - done, m_slotFrames);
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    if (head - m_tail.load(std::memory_order_acquire) >= m_slots.size()) {
      m_overruns.fetch_add(1, std::memory_order_relaxed);
      all = false;
    } else {
      const size_t index = size_t(head % m_slots.size());
      int16_t* base = m_samples.data() + index * size_t(m_channels) * size_t(m_slotFrames);
      for (int32_t c = 0; c < m_channels; ++c) {
        int16_t* into = base + size_t(c) * size_t(m_slotFrames);
        if (c < channels && inputs[c] != nullptr) {
          ConvertFloatBufferTo16Bit(into, inputs[c] + done, n, nullptr);
        } else {
          std::fill_n(into, n, int16_t(0));
        }
      }
      m_slots[index].time = time + double(done);
      m_slots[index].frames = n;
      m_head.store(head + 1, std::memory_order_release);
    }
    done += n;
  }
  return all;
}

bool CallbackRecordQueue::Front(Block& block) {
  const uint64_t tail = m_tail.load(std::memory_order_relaxed);
  if (tail == m_head.load(std::memory_order_acquire)) return false;
  const size_t index = size_t(tail % m_slots.size());
  block.time = m_slots[index].time;
  block.frames = m_slots[index].frames;
  block.channels = m_channels;
  block.capacity = m_slotFrames;
  block.samples = m_samples.data() + index * size_t(m_channels) * size_t(m_slotFrames);
  return true;
}

void CallbackRecordQueue::Pop() {
  const uint64_t tail = m_tail.load(std::memory_order_relaxed);
  if (tail != m_head.load(std::memory_order_acquire)) m_tail.store(tail + 1, std::memory_order_release);
}
