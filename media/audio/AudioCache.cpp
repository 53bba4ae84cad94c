#include "media/audio/AudioCache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "media/audio/SampleProcessing.h"

namespace {

std::atomic<int32_t> g_bytesPerSample{4};
std::atomic<bool> g_smallCaches{false};

/// The samples of a span of `ptu`: a whole number of samples exactly (the spans of a
/// cache are), any other span as the time domain counts it, to the sample below.
int64_t WholeSamplesOf(const SAMPLE64& span) {
  const int64_t perSample = int64_t(uint32_t(g_pTimeDomain->GetPtuPerSample()));
  const int64_t ptu = span.GetPtu();
  if (perSample > 0 && ptu >= 0 && ptu % perSample == 0) return ptu / perSample;
  return int64_t(std::floor(span.GetSamples() + 1e-9));
}

/// b - a in whole samples, signed by the day's circular order.
int64_t Diff(const SAMPLE64& b, const SAMPLE64& a) {
  if (b >= a) return WholeSamplesOf(b - a);
  return -WholeSamplesOf(a - b);
}

SAMPLE64 WholeSample(const SAMPLE64& t) { return SAMPLE64(int64_t(std::floor(t.GetSamples() + 1e-9))); }

}  // namespace

int32_t CacheBytesPerSample() { return g_bytesPerSample.load(std::memory_order_relaxed); }

void ConfigureTrackCaches(const char16_t* commandLine) {
  const std::u16string_view line = commandLine != nullptr ? commandLine : u"";
  g_bytesPerSample.store(line.find(u"-cache2") != std::u16string_view::npos ? 2 : 4);
  g_smallCaches.store(line.find(u"-SMALL_TRACK_CACHES") != std::u16string_view::npos);
}

AudioCache::AudioCache(int32_t ringBytes) : m_bytesPerSample(CacheBytesPerSample()) {
  if (ringBytes <= 0) {
    ringBytes = g_smallCaches.load() ? kSmallRingBytes : kDefaultCapacity * m_bytesPerSample;
  }
  m_size = ringBytes / m_bytesPerSample * m_bytesPerSample;
  // Zeroed by calloc: a ring this large comes straight from the system's zero pages, so
  // a cache holds no memory until it is filled (a project makes one for every track).
  m_buffer.reset(static_cast<uint8_t*>(std::calloc(size_t(std::max(m_size, 1)), 1)));
  if (!m_buffer) ORVIX_THROW_NONFATAL(u"Could not allocate physical memory");
  m_validStart = m_validEnd = m_anchor = SAMPLE64(int64_t(0));
  PublishRangeLocked();
}

AudioCache::~AudioCache() = default;

void AudioCache::FreeBuffer::operator()(uint8_t* p) const { std::free(p); }

const char* AudioCache::GetClassName() const { return "AudioCache"; }

void AudioCache::GetRange(SAMPLE64& validStart, SAMPLE64& validEnd) const {
  AutoLockCS lock(m_lock);
  validStart = m_validStart;
  validEnd = m_validEnd;
}

SAMPLE64 AudioCache::GetAnchor() const {
  AutoLockCS lock(m_lock);
  return m_anchor;
}

int32_t AudioCache::GetStatus() const { return m_status.load(); }

AudioCache::Bounds AudioCache::TakeBounds() const {
  AutoLockCS lock(m_lock);
  Bounds b;
  b.validStart = m_validStart;
  b.validEnd = m_validEnd;
  b.ringOffset = m_ringOffset;
  b.lastDirection = m_lastDirection;
  b.clears = m_clears;
  return b;
}

AudioCache::Window AudioCache::CalculateFillWindow(const SAMPLE64& p, double velocity, bool partial,
                                                   bool quarter) const {
  const int64_t capacity = GetCapacity();
  Window w;
  if (partial) {
    w.count = quarter ? capacity / 4 : capacity / 2;
    w.start = velocity >= 0 ? p : p - w.count;
    return w;
  }
  w.count = capacity;
  int64_t before = (m_size / 2) / m_bytesPerSample;
  if (velocity > 0) before = (m_size / 4) / m_bytesPerSample;
  if (velocity < 0) before = (int64_t(m_size) * 3 / 4) / m_bytesPerSample;
  w.start = p - before;
  return w;
}

class AudioCache::Reading {
 public:
  explicit Reading(const AudioCache& cache) : m_cache(cache) {
    m_cache.m_readers.fetch_add(1, std::memory_order_seq_cst);
  }
  ~Reading() { m_cache.m_readers.fetch_sub(1, std::memory_order_release); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

 private:
  const AudioCache& m_cache;
};

void AudioCache::PublishRangeLocked() {
  const uint64_t next = m_generation.load(std::memory_order_relaxed) + 1;
  RangeSlot& slot = m_slots[next % 2];
  // Released: a reader that sees any of these sees the generation move past the one it
  // read this slot under, and takes the range again.
  slot.start.store(m_validStart, std::memory_order_release);
  slot.end.store(m_validEnd, std::memory_order_release);
  slot.ringOffset.store(m_ringOffset, std::memory_order_release);
  m_generation.store(next, std::memory_order_seq_cst);
}

bool AudioCache::TakeRange(Range& range) const {
  // A writer publishes a few times a second; two moves within one take are next to
  // impossible, and a reader that meets them misses once rather than waiting.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint64_t g = m_generation.load(std::memory_order_seq_cst);
    const RangeSlot& slot = m_slots[g % 2];
    range.start = slot.start.load(std::memory_order_acquire);
    range.end = slot.end.load(std::memory_order_acquire);
    range.ringOffset = slot.ringOffset.load(std::memory_order_acquire);
    if (m_generation.load(std::memory_order_acquire) == g) return true;
  }
  return false;
}

void AudioCache::WaitForReaders() const {
  // Every range published before this point is the newest a reader counted in from now
  // on can take (both sides' operations are sequentially consistent), so once the count
  // has been 0 no reader is left with bytes the render may reuse.
  for (int spins = 0; m_readers.load(std::memory_order_seq_cst) != 0; ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}

bool AudioCache::Render(AudioCacheSource& source, int32_t byteOffset, const SAMPLE64& time, int64_t count) {
  if (count <= 0) return true;
  WaitForReaders();
  return source.FillBufferWithSamples(m_buffer.get() + byteOffset, time, int32_t(count), m_bytesPerSample, false,
                                      m_applyClipGain.load(std::memory_order_relaxed),
                                      m_applyClipEq.load(std::memory_order_relaxed));
}

int AudioCache::SetupCache(AudioCacheSource& source, AudioCacheEngine& engine, bool forceReload, bool partial,
                           const SAMPLE64* position) {
  AutoLockCS fill(m_fillLock);
  bool quarter = false;
  bool markReloaded = false;
  const int32_t status = m_status.load();
  if (status != 0) {
    forceReload = true;
    markReloaded = true;
    if (status == 3) partial = quarter = true;
  }
  debugflags::CacheSetup.Debug("AudioCache::SetupCache: >>>>enter");
  // The set-up's times are only for the debug line: read the clock when it is on.
  const bool timed = debugflags::CacheSetup.IsOn();
  std::optional<PerformanceTimer> total;
  std::optional<PerformanceTimer> fillTimer;
  if (timed) total.emplace();
  m_busy.store(true);
  const double velocity = engine.GetPlayVelocity();
  if (std::fabs(velocity) > engine.GetCacheVelocityLimit()) {
    m_busy.store(false);
    return 0;
  }
  // The engine is asked before the cache lock is taken: the lock stays a leaf.
  const SAMPLE64 p = WholeSample(position != nullptr ? *position : engine.GetPlayPosition());
  AutoLockCS lock(m_lock);
  try {
    // The distance to the anchor is taken round the day like every other time
    // difference here: a play head that has just crossed midnight is near an anchor
    // set just before it.
    if (!forceReload && !IsEmptyLocked() && m_validStart.IsDefined() &&
        std::llabs(Diff(p, m_anchor)) < int64_t(GetCapacity()) * 3 / 4) {
      lock.Unlock();
      // The delegated update extends around the same position this set-up was given.
      const int result = UpdateCache(source, engine, true, &p);
      m_busy.store(false);
      debugflags::CacheSetup.Debug("AudioCache::SetupCache: <<<<leave viaUpdateCache");
      return result != 0 ? 1 : 0;
    }
    if (forceReload) {
      debugflags::CacheSetup.Debug("AudioCache::SetupCache - was forced to do a complete reload. Cache Status reset");
      m_status.store(0);
    }
    const Window window = CalculateFillWindow(p, velocity, partial, quarter);
    if (window.count <= 0) {
      m_busy.store(false);
      debugflags::CacheSetup.Debug("AudioCache::SetupCache: <<<<leave numSamples=0");
      return -1;
    }
    m_validStart = SAMPLE64::Undefined();
    m_validEnd = SAMPLE64::Undefined();
    PublishRangeLocked();
    const uint64_t clears = m_clears;
    lock.Unlock();
    if (timed) fillTimer.emplace();
    if (!Render(source, 0, window.start, window.count)) {
      LogMessage("AudioCache::SetupCache: ############### FBWS returned false");
    }
    AutoLockCS publish(m_lock);
    if (m_clears != clears) {
      // Cleared while rendering: what was rendered belongs to what the clear dropped.
      m_busy.store(false);
      debugflags::CacheSetup.Debug("AudioCache::SetupCache: <<<<leave cleared");
      return 0;
    }
    m_anchor = p;
    m_ringOffset = 0;
    m_validStart = window.start;
    m_validEnd = window.start + window.count;
    PublishRangeLocked();
    if (markReloaded) m_reloaded = true;
    m_busy.store(false);
    if (timed) {
      debugflags::CacheSetup.Debug("AudioCache::SetupCache: <<<<leave, time = %d, t2 = %d",
                                   int(total->ElapsedMilliseconds()), int(fillTimer->ElapsedMilliseconds()));
    }
    return 1;
  } catch (...) {
    LogMessage("AudioCache::SetupCache - Caught an exception");
    LogMessage("AudioCache::SetupCache: <<<<exception");
    m_busy.store(false);
    return -1;
  }
}

int AudioCache::UpdateCache(AudioCacheSource& source, AudioCacheEngine& engine, bool force, const SAMPLE64* position) {
  const double velocity = engine.GetPlayVelocity();
  const SAMPLE64 given = position != nullptr ? *position : engine.GetPlayPosition();
  if (!force && m_busy.load()) return 0;
  AutoLockCS fill(m_fillLock, !force);
  if (!fill.IsLocked()) return 0;
  auto reload = [&](bool partial, const SAMPLE64* at) {
    const int result = SetupCache(source, engine, true, partial, at);
    if (result == -1) LogMessage("AudioCache::UpdateCache - SetupCache failed");
    return result != 0 ? 1 : 0;
  };
  if (m_status.load() != 0) return reload(false, position);
  const SAMPLE64 p = WholeSample(given);
  // Only set-ups and updates move the bounds forward, and they hold the fill lock; a
  // clear may still empty them at any time, so they are taken together here and every
  // publication below first checks that no clear came in between.
  const Bounds bounds = TakeBounds();
  if (bounds.validStart.IsUndefined() || bounds.validEnd.IsUndefined()) return reload(false, &p);
  const int64_t capacity = GetCapacity();
  const int64_t q = capacity * 3 / 4;
  int64_t n = 0;
  bool forward = true;
  double direction = bounds.lastDirection;
  if (velocity > 0) {
    // A play head before the range, or past its end, starts a partial reload there.
    if (p < bounds.validStart || p > bounds.validEnd) return reload(true, &p);
    n = q - Diff(bounds.validEnd, p);
    if (n < 0) return reload(true, &p);
    if (n < kMinimumExtension) return 0;
    if (direction < 0) n /= 2;
    direction = velocity;
  } else if (velocity < 0) {
    if (p > bounds.validEnd || p < bounds.validStart) return reload(true, &p);
    n = q - Diff(p, bounds.validStart);
    if (n < 0 || n < kMinimumExtension) return 0;
    if (direction > 0) n /= 2;
    direction = velocity;
    forward = false;
  } else {
    const int64_t h = capacity / 2;
    const int64_t ahead = Diff(bounds.validEnd, p);
    const int64_t behind = Diff(p, bounds.validStart);
    if (ahead < h) {
      n = h - ahead;
    } else if (behind < h) {
      n = h - behind;
      forward = false;
    } else {
      return 0;
    }
  }
  if (n == 0) return 0;
  {
    AutoLockCS lock(m_lock);
    if (m_clears != bounds.clears) return 0;
    m_anchor = p;
    m_lastDirection = direction;
  }
  return forward ? ExtendForward(source, engine, n, p, bounds) : ExtendBackward(source, engine, n, p, bounds);
}

int AudioCache::ExtendForward(AudioCacheSource& source, AudioCacheEngine& engine, int64_t n, const SAMPLE64& p,
                              const Bounds& bounds) {
  const int64_t capacity = GetCapacity();
  if (n > capacity) {
    const int result = SetupCache(source, engine, true, false, &p);
    if (result == -1) LogMessage("AudioCache::UpdateCache - SetupCache failed");
    return result != 0 ? 1 : 0;
  }
  const SAMPLE64 oldStart = bounds.validStart;
  const SAMPLE64 oldEnd = bounds.validEnd;
  const SAMPLE64 newEnd = oldEnd + n;
  const SAMPLE64 newStart = Diff(newEnd, oldStart) > capacity ? newEnd - capacity : oldStart;
  const int32_t write = int32_t((int64_t(bounds.ringOffset) + Diff(oldEnd, oldStart) * m_bytesPerSample) % m_size);
  if (newStart != oldStart) {
    // The render reuses the ring bytes of the oldest samples: stop offering them first.
    AutoLockCS lock(m_lock);
    if (m_clears != bounds.clears) return 0;
    m_ringOffset = int32_t((int64_t(bounds.ringOffset) + Diff(newStart, oldStart) * m_bytesPerSample) % m_size);
    m_validStart = newStart;
    PublishRangeLocked();
  }
  const int64_t first = std::min<int64_t>(n, (m_size - write) / m_bytesPerSample);
  if (!Render(source, write, oldEnd, first)) LogMessage("AudioCache::UpdateCache: ############### FBWS returned false");
  if (n > first && !Render(source, 0, oldEnd + first, n - first)) {
    LogMessage("AudioCache::UpdateCache: ############### FBWS returned false");
  }
  AutoLockCS lock(m_lock);
  if (m_clears != bounds.clears) return 0;
  m_validEnd = newEnd;
  PublishRangeLocked();
  return 1;
}

int AudioCache::ExtendBackward(AudioCacheSource& source, AudioCacheEngine& engine, int64_t n, const SAMPLE64& p,
                               const Bounds& bounds) {
  const int64_t capacity = GetCapacity();
  if (n > capacity) {
    const int result = SetupCache(source, engine, true, true, &p);
    if (result == -1) LogMessage("AudioCache::UpdateCache - SetupCache failed");
    return result != 0 ? 1 : 0;
  }
  const SAMPLE64 oldStart = bounds.validStart;
  const SAMPLE64 oldEnd = bounds.validEnd;
  const SAMPLE64 newStart = oldStart - n;
  const SAMPLE64 newEnd = Diff(oldEnd, newStart) > capacity ? newStart + capacity : oldEnd;
  if (newEnd != oldEnd) {
    // The render reuses the ring bytes of the newest samples: stop offering them first.
    AutoLockCS lock(m_lock);
    if (m_clears != bounds.clears) return 0;
    m_validEnd = newEnd;
    PublishRangeLocked();
  }
  const int64_t o = int64_t(bounds.ringOffset) - n * m_bytesPerSample;
  int32_t newOffset = 0;
  bool ok = true;
  if (o >= 0) {
    ok = Render(source, int32_t(o), newStart, n);
    newOffset = int32_t(o);
  } else {
    const int64_t f = bounds.ringOffset / m_bytesPerSample;
    ok = Render(source, 0, oldStart - f, f);
    newOffset = int32_t(m_size - (n - f) * m_bytesPerSample);
    if (!Render(source, newOffset, newStart, n - f)) ok = false;
  }
  if (!ok) LogMessage("AudioCache::UpdateCache: ############### FBWS returned false");
  AutoLockCS lock(m_lock);
  if (m_clears != bounds.clears) return 0;
  m_validStart = newStart;
  m_ringOffset = newOffset;
  PublishRangeLocked();
  return 1;
}

bool AudioCache::GetSamples(void* destination, int32_t count, SAMPLE64* firstTime, int32_t* gotCount,
                            const SAMPLE64& time) {
  auto report = [&](const SAMPLE64& t, int32_t n) {
    if (firstTime != nullptr) *firstTime = t;
    if (gotCount != nullptr) *gotCount = n;
  };
  if (destination == nullptr) {
    LogMessage("AudioCache::GetSamples - samplesBuffer was an invalid pointer");
    report(time, 0);
    return false;
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  const int32_t b = m_bytesPerSample;
  if (count <= 0) {
    report(time, 0);
    return false;
  }
  const Reading reading(*this);
  Range range;
  if (!TakeRange(range) || range.start.IsUndefined() || range.end.IsUndefined() || range.start == range.end) {
    FastMemSet(out, 0, size_t(count) * size_t(b));
    report(time, 0);
    return false;
  }
  SAMPLE64 t = time;
  int64_t n = count;
  if (t < range.start) {
    if (t + n <= range.start) {
      FastMemSet(out, 0, size_t(n) * size_t(b));
      report(time, 0);
      return false;
    }
    const int64_t k = Diff(range.start, t);
    FastMemSet(out, 0, size_t(k) * size_t(b));
    out += k * b;
    n -= k;
    t = range.start;
  }
  if (t + n > range.end) {
    if (t >= range.end) {
      FastMemSet(out, 0, size_t(n) * size_t(b));
      report(t, 0);
      return false;
    }
    const int64_t keep = Diff(range.end, t);
    std::memset(out + keep * b, 0, size_t(n - keep) * size_t(b));
    n = keep;
  }
  int64_t source = Diff(t, range.start) * b + range.ringOffset;
  if (source >= m_size) source -= m_size;
  const int64_t firstPiece = std::min<int64_t>(n * b, m_size - source);
  // The reader (the mixer) uses the samples at once: they are copied through the
  // processor's caches, not streamed past them to memory.
  std::memcpy(out, m_buffer.get() + source, size_t(firstPiece));
  if (n * b > firstPiece) std::memcpy(out + firstPiece, m_buffer.get(), size_t(n * b - firstPiece));
  report(t, int32_t(n));
  return true;
}

bool AudioCache::ReadSamples(const SAMPLE64& time, int32_t count, AudioCacheReader& reader) {
  if (count <= 0) return false;
  const Reading reading(*this);
  Range range;
  if (!TakeRange(range) || range.start.IsUndefined() || range.end.IsUndefined() || range.start == range.end) {
    return false;
  }
  if (time < range.start || time + int64_t(count) > range.end) return false;
  // The same place GetSamples copies from.
  const int32_t b = m_bytesPerSample;
  int64_t source = Diff(time, range.start) * b + range.ringOffset;
  if (source >= m_size) source -= m_size;
  const int64_t firstPiece = std::min<int64_t>(int64_t(count) * b, m_size - source);
  const int32_t firstCount = int32_t(firstPiece / b);
  reader.Read(m_buffer.get() + source, 0, firstCount);
  if (firstCount < count) reader.Read(m_buffer.get(), firstCount, count - firstCount);
  return true;
}

namespace {
void PrefetchBytes(const void* from, size_t bytes) {
  const char* p = static_cast<const char*>(from);
  for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(p + b, 0, 3);
}
}  // namespace

void AudioCache::PrefetchFields() const {
  // The fields a read touches: the reference count (the track's copy of its handle),
  // the range slots, the generation and the reader count.
  __builtin_prefetch(this, 1, 3);
  PrefetchBytes(&m_buffer, sizeof(m_buffer));
  PrefetchBytes(m_slots, sizeof(m_slots));
  __builtin_prefetch(&m_generation, 0, 3);
  __builtin_prefetch(&m_readers, 1, 3);
}

void AudioCache::PrefetchSamples(const SAMPLE64& time, int32_t count) const {
  Range range;
  if (count <= 0 || !TakeRange(range) || range.start.IsUndefined() || range.end.IsUndefined()) return;
  if (time < range.start || time + int64_t(count) > range.end) return;
  const int32_t b = m_bytesPerSample;
  int64_t source = Diff(time, range.start) * b + range.ringOffset;
  if (source >= m_size) source -= m_size;
  const int64_t firstPiece = std::min<int64_t>(int64_t(count) * b, m_size - source);
  PrefetchBytes(m_buffer.get() + source, size_t(firstPiece));
  if (int64_t(count) * b > firstPiece) PrefetchBytes(m_buffer.get(), size_t(int64_t(count) * b - firstPiece));
}

void AudioCache::ResetCacheAC(int32_t status, int32_t word1, int32_t word2, int32_t word3) {
  AutoLockCS lock(m_lock);
  debugflags::CacheSetup.Debug("AudioCache::ResetCacheAC: reset");
  m_status.store(status);
  m_statusWords[0] = word1;
  m_statusWords[1] = word2;
  m_statusWords[2] = word3;
}

void AudioCache::Clear() {
  AutoLockCS lock(m_lock);
  ++m_clears;  // a set-up or update under way publishes nothing now
  m_busy.store(false);
  m_lastDirection = 0;
  m_validStart = m_validEnd = SAMPLE64(int64_t(0));
  m_status.store(0);
  m_ringOffset = 0;
  PublishRangeLocked();
}

bool AudioCache::TakeReloadedFlag() {
  AutoLockCS lock(m_lock);
  const bool reloaded = m_reloaded;
  m_reloaded = false;
  return reloaded;
}

bool AudioCache::CheckForSilence(const SAMPLE64& time, int32_t count) {
  if (count <= 0) return false;
  std::vector<uint8_t> buffer(size_t(count) * size_t(m_bytesPerSample));
  SAMPLE64 first;
  int32_t got = 0;
  const bool ok = GetSamples(buffer.data(), count, &first, &got, time);
  if (!ok) LogMessage("AudioCache::CheckForSilence: didnt get samples");
  if (ok && first != time) LogMessage("AudioCache::CheckForSilence: didnt get correct time");
  if (ok && got < count) LogMessage("AudioCache::CheckForSilence: didnt get correct samples");
  if (!ok || first != time || got < count || m_bytesPerSample != 4) return false;
  const float* values = reinterpret_cast<const float*>(buffer.data());
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] != 0.0f) LogMessage("At %d not silent %f", i, double(values[i]));
  }
  return true;
}

void AudioCache::ZeroBuffer() {
  WaitForReaders();
  FastMemSet(m_buffer.get(), 0, size_t(m_size));
}

void AudioCache::FillWithTestTone() {
  WaitForReaders();
  GenerateTone(m_buffer.get(), 48, m_bytesPerSample * 8, uint32_t(GetCapacity()), 1, 0, 0, 0.5f, 0);
}
