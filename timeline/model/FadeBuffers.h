// Scratch blocks of the fade clips: each fill borrows one block per source clip from
// a process-wide pool of 20. A fill never waits for a pool without limit: when every
// block of a pool stays out for kFadePoolWaitMs (nested fades on several threads can
// hold them all), the fill works in a block of its own for that call. A fill made while
// its thread already holds a fade block (a fade nested in a fade, or a fill's second
// side) does not wait at all: it takes a free block or works in one of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SAMPLE64;
class SDebug;
class SemaphoredDynamicBuffer;
class ThreadSafeDynamicBufferPool;
class VClip;

enum class FadePoolKind { kCrossfadeTo, kCrossfadeFrom, kCrossfadeProfileTo, kCrossfadeProfileFrom, kDissolveTo, kDissolveFrom };

constexpr int32_t kFadePoolSize = 20;
constexpr uint32_t kFadePoolWaitMs = 50;

/// The pool of one kind (made on first use).
ThreadSafeDynamicBufferPool& FadePool(FadePoolKind kind);

class FadeScratch {
 public:
  FadeScratch(FadePoolKind kind, std::size_t bytes);
  ~FadeScratch();
  FadeScratch(const FadeScratch&) = delete;
  FadeScratch& operator=(const FadeScratch&) = delete;

  uint8_t* Data() const { return m_data; }
  /// True when the block came from the pool (false: a block of the call's own).
  bool FromPool() const { return m_borrowed != nullptr; }

 private:
  SemaphoredDynamicBuffer* m_borrowed = nullptr;
  std::vector<uint8_t> m_own;
  uint8_t* m_data = nullptr;
};

/// Renders one side of a fade into its scratch block: the clip's samples, or silence
/// where the side has no clip or its clip fails (then false, unless the clip is
/// offline).
bool FillFadeSide(VClip* clip, uint8_t* block, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                  bool applyGain, bool applyEq);

/// The "cfac" debug switch of the crossfades.
const SDebug& CrossfadeDebug();
