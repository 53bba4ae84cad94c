#include "timeline/model/FadeBuffers.h"

#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SemaphoredDynamicBuffer.h"
#include "base/ThreadSafeDynamicBufferPool.h"
#include "timeline/model/VClip.h"

ThreadSafeDynamicBufferPool& FadePool(FadePoolKind kind) {
  static ThreadSafeDynamicBufferPool pools[6] = {
      ThreadSafeDynamicBufferPool(kFadePoolSize), ThreadSafeDynamicBufferPool(kFadePoolSize),
      ThreadSafeDynamicBufferPool(kFadePoolSize), ThreadSafeDynamicBufferPool(kFadePoolSize),
      ThreadSafeDynamicBufferPool(kFadePoolSize), ThreadSafeDynamicBufferPool(kFadePoolSize)};
  return pools[static_cast<int>(kind)];
}

namespace {
// The fade blocks this thread holds now: a fill nested inside another fill of the same
// thread does not wait for a pool, since the blocks it would wait for may be held by the
// fills below it on this very thread.
thread_local int t_blocksHeld = 0;
}  // namespace

FadeScratch::FadeScratch(FadePoolKind kind, std::size_t bytes) {
  const bool nested = t_blocksHeld > 0;
  ++t_blocksHeld;
  m_borrowed = FadePool(kind).WaitForBuffer(nested ? 0 : kFadePoolWaitMs);
  if (m_borrowed != nullptr) {
    m_data = m_borrowed->GetBuffer(static_cast<int32_t>(bytes == 0 ? 1 : bytes));
    if (m_data != nullptr) return;
    m_borrowed->Release();
    m_borrowed = nullptr;
  } else if (!nested) {
    LogMessage("AutoThreadSafeDynamicBufferPoolAllocator ERROR");
  }
  m_own.assign(bytes == 0 ? 1 : bytes, 0);
  m_data = m_own.data();
}

FadeScratch::~FadeScratch() {
  if (m_borrowed != nullptr) m_borrowed->Release();
  --t_blocksHeld;
}

const SDebug& CrossfadeDebug() { return debugflags::CrossFadeAudioClip; }

bool FillFadeSide(VClip* clip, uint8_t* block, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                  bool applyGain, bool applyEq) {
  if (clip != nullptr && clip->FillBufferWithSamples(block, time, count, bytesPerSample, applyGain, applyEq, 0)) {
    return true;
  }
  // A pool block still holds an earlier fill's samples: a side without a clip, or
  // whose clip could not be read, is silence. An offline clip is silent by its nature
  // and is no failure of the fill.
  std::memset(block, 0, std::size_t(count) * std::size_t(bytesPerSample));
  return clip == nullptr || clip->IsMediaOffline();
}
