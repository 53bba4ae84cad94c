/*
 * Joins a track's playlist, its sample cache and its waveform scroller. The cache calls render the
 * playlist into the cache; the scroller calls turn cached samples or playlist profiles into 16-bit
 * peak values and hand them on. SetupScroller draws a whole window, while FillScroller adds values
 * at one edge and falls back to SetupScroller when that cannot catch up. Methods that use the
 * cache, prefetching apart, first copy its handle, so that replacing it meanwhile does not release
 * it under them.
 */
#include "timeline/model/AudioTrack.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/ThreadSafeDynamicBufferPool.h"
#include "media/audio/AudioCache.h"
#include "media/audio/Profiler.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackScrollers.h"
#include "timeline/model/VClip.h"

namespace {

const DynamicNames g_audioTrackName("SimpleTrack", [] { return Ptr<VObject>(new AudioTrack()); });

// The pools the scroller fills borrow from: 16-bit profile values and cache samples.
ThreadSafeDynamicBufferPool& ProfilePool() {
  // Built on first use and shared by the audio tracks, so fills of different tracks borrow from
  // the same pool.
  static ThreadSafeDynamicBufferPool pool(8);
  return pool;
}

ThreadSafeDynamicBufferPool& SamplePool() {
  static ThreadSafeDynamicBufferPool pool(8);
  return pool;
}

/// Renders the track's playlist into the cache.
class PlaylistCacheSource : public AudioCacheSource {
 public:
  explicit PlaylistCacheSource(Ptr<SimplePlaylist> playlist) : m_playlist(std::move(playlist)) {}
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool mix,
                             bool applyGain, bool applyEq) override {
    if (!m_playlist) {
      // When mixing, the buffer already holds other sound and must stay as it is; otherwise it is
      // silenced so that no stale bytes are played.
      if (!mix) std::memset(buffer, 0, size_t(count) * size_t(bytesPerSample));
      return false;
    }
    return m_playlist->FillBufferWithSamples(buffer, time, count, bytesPerSample, mix, applyGain, applyEq);
  }

 private:
  Ptr<SimplePlaylist> m_playlist;
};

/// Signed whole samples from `from` to `to` (negative when `to` is earlier).
int64_t SamplesBetween(const SAMPLE64& from, const SAMPLE64& to) {
  // The small addend keeps a difference that rounding left just short of a whole sample:
  // 479.9999999999 gives 480, not 479. The earlier time is subtracted from the later in both
  // branches, so the difference does not wrap round the day, and 10.4 samples backwards gives -10.
  if (to >= from) return int64_t(std::floor((to - from).GetSamples() + 1e-9));
  return -int64_t(std::floor((from - to).GetSamples() + 1e-9));
}

/// Peak values of groups of `spv` samples, in time order; the number written.
int32_t ComputePeaks(const uint8_t* samples, int32_t count, int32_t spv, int32_t bytesPerSample, int16_t* output,
                     bool reverse) {
  // Starts at 0 in every call, so no level passes from one fill to the next.
  int16_t carried = 0;
  if (bytesPerSample == 4) {
    return profiles::ComputePeakProfileFloat(spv, carried, reinterpret_cast<const float*>(samples), output, count, 0,
                                             reverse, nullptr);
  }
  return profiles::ComputePeakProfile16(spv, carried, reinterpret_cast<const int16_t*>(samples), output, count, 0,
                                        reverse, nullptr);
}

/// The sample format the cache holds its samples in (the format it was made with).
int32_t BytesPerSampleOf(AudioCache& cache) {
  const int32_t capacity = cache.GetCapacity();
  // A cache of 48000 samples in 192000 bytes gives 4 bytes a sample. An empty cache would divide
  // by zero, so the general setting answers for it.
  return capacity > 0 ? cache.GetSize() / capacity : CacheBytesPerSample();
}

/// Clears a flag when the scope ends.
class FillGuard {
 public:
  explicit FillGuard(std::atomic<uint8_t>& flag) : m_flag(flag) {}
  // Runs on every way out of the fill. The release pairs with the exchange in ScrollerBufFill, so
  // the next fill sees what this one wrote.
  ~FillGuard() { m_flag.store(0, std::memory_order_release); }
  FillGuard(const FillGuard&) = delete;
  FillGuard& operator=(const FillGuard&) = delete;

 private:
  std::atomic<uint8_t>& m_flag;
};

}  // namespace

AudioTrack::AudioTrack() = default;
AudioTrack::AudioTrack(const Ptr<AudioCache>& cache) : m_cache(cache) {}
AudioTrack::~AudioTrack() = default;

Ptr<VTrack> AudioTrack::CreateEmpty() { return Ptr<VTrack>(new AudioTrack()); }

void AudioTrack::SetCache(const Ptr<AudioCache>& cache) { m_cache = cache; }
Ptr<AudioCache> AudioTrack::GetCache() const { return m_cache; }

Ptr<AudioTrackScroller> AudioTrack::GetAudioScroller() {
  // Null both without a scroller and with one of another kind, so callers test the result before
  // use.
  return Ptr<AudioTrackScroller>(dynamic_cast<AudioTrackScroller*>(m_scroller.get()));
}

int32_t AudioTrack::SetupCache(const Ptr<VObject>& engine, bool force, bool partial) {
  const Ptr<AudioCache> cache = m_cache;
  if (!cache || IsOfMediaType(1)) return 0;
  auto* cacheEngine = dynamic_cast<AudioCacheEngine*>(engine.get());
  if (cacheEngine == nullptr) return 0;
  // The source lives only for this call and keeps the playlist alive that long.
  PlaylistCacheSource source(GetPlaylist());
  return cache->SetupCache(source, *cacheEngine, force, partial, nullptr);
}

int32_t AudioTrack::UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) {
  const Ptr<AudioCache> cache = m_cache;
  if (!cache || IsOfMediaType(1)) return 0;
  auto* cacheEngine = dynamic_cast<AudioCacheEngine*>(engine.get());
  if (cacheEngine == nullptr) return 0;
  PlaylistCacheSource source(GetPlaylist());
  return cache->UpdateCache(source, *cacheEngine, false, &position);
}

bool AudioTrack::GetCachedSamples(void* buffer, const SAMPLE64& time, int32_t count, SAMPLE64* outTime,
                                  int32_t* outCount) {
  const Ptr<AudioCache> cache = m_cache;
  if (!cache || IsOfMediaType(1)) return false;
  return cache->GetSamples(buffer, count, outTime, outCount, time);
}

bool AudioTrack::ReadCachedSamples(const SAMPLE64& time, int32_t count, AudioCacheReader& reader) {
  const Ptr<AudioCache> cache = m_cache;
  if (!cache || IsOfMediaType(1)) return false;
  return cache->ReadSamples(time, count, reader);
}

void AudioTrack::PrefetchCache(const SAMPLE64& time, int32_t count, bool samples) {
  // Nothing is read through the handle and no reference taken: a prefetch of what has
  // just gone only costs the processor a useless fetch.
  const AudioCache* cache = m_cache.get();
  if (cache == nullptr) return;
  if (samples) {
    cache->PrefetchSamples(time, count);
  } else {
    cache->PrefetchFields();
  }
}

void AudioTrack::ResetCache(int32_t status, int32_t a, int32_t b, int32_t c) {
  const Ptr<AudioCache> cache = m_cache;
  if (cache) cache->ResetCacheAC(status, a, b, c);
}

bool AudioTrack::IsCacheBusy() {
  const Ptr<AudioCache> cache = m_cache;
  return cache && cache->IsBusy();
}

bool AudioTrack::TakeCacheReloaded() {
  const Ptr<AudioCache> cache = m_cache;
  return cache && cache->TakeReloadedFlag();
}

bool AudioTrack::RefreshScroller() {
  const Ptr<AudioTrackScroller> scroller = GetAudioScroller();
  if (!scroller) return false;
  return scroller->RedrawFromPlaylist(GetPlaylist());
}

bool AudioTrack::SetupScroller(const SAMPLE64& time, int32_t direction) {
  const Ptr<AudioCache> cache = m_cache;
  const Ptr<AudioTrackScroller> scroller = GetAudioScroller();
  if (!cache || !scroller) return false;
  const Ptr<SimplePlaylist> playlist = GetPlaylist();
  const int32_t width = std::max(scroller->GetWidth(), 0);
  // A track value of 0 means the scroller's own scale is used, cut to a whole number and then
  // raised to at least 1.
  int32_t spv = m_samplesPerValue != 0 ? m_samplesPerValue : int32_t(scroller->GetSamplesPerValue());
  if (spv < 1) spv = 1;

  // The time lies at the middle of the window, or a quarter (forwards) or three
  // quarters (backwards) into it so that more of what comes next is drawn.
  int32_t k = width / 2;
  // With a width of 800 and 100 samples a value, forwards gives k = 200: the window starts 20000
  // samples before the time and 600 values lie ahead of it. Backwards gives k = 600. At 330 or
  // more the time stays in the middle.
  if (direction != 0 && spv < kCacheDrawLimit) k = direction > 0 ? width / 4 : (3 * width) / 4;
  const SAMPLE64 windowStart = time - int64_t(spv) * k;

  AutoThreadSafeDynamicBufferPoolAllocator profileHolder(ProfilePool());
  // The size is in bytes: two for each value and 20 to spare, so a width of 800 asks for 1620.
  auto* values = reinterpret_cast<int16_t*>(profileHolder.GetBuffer(2 * width + 20));
  int32_t valueCount = 0;
  if (values != nullptr) {
    if (spv > kCacheDrawLimit) {
      if (playlist) playlist->FillBufferWithProfiles(values, windowStart, width, double(spv), nullptr);
      else std::fill(values, values + width, int16_t(0));
      valueCount = width;
    } else {
      const int32_t bytesPerSample = BytesPerSampleOf(*cache);
      // Multiplied in 64 bits. A width of 800 at 330 samples a value wants 264000 samples, or
      // 1056010 bytes at four bytes each with the spare ten.
      const int64_t wanted64 = int64_t(spv) * width;
      const int32_t wanted = int32_t(wanted64);
      AutoThreadSafeDynamicBufferPoolAllocator sampleHolder(SamplePool());
      uint8_t* samples = sampleHolder.GetBuffer(int32_t(wanted64 * bytesPerSample + 10));
      if (samples != nullptr) {
        SAMPLE64 first;
        int32_t got = 0;
        cache->GetSamples(samples, wanted, &first, &got, windowStart);
        if (got < wanted) {
          // The cache may still be filling around a new position: give it a moment.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // The second try reads the whole window again from its start rather than adding to the
          // first. The calling thread is held up for the wait.
          got = 0;
          cache->GetSamples(samples, wanted, &first, &got, windowStart);
        }
        if (got == 0 && wanted > 0) {
          LogMessage("AudioTrack::SetupScroller - Cache has none of the sampple for track %d", GetTrackNumber());
          // Leaves before the scroller is touched, so it keeps its former picture and scale.
          return false;
        }
        if (got < wanted) {
          LogMessage(
              "AudioTrack::SetupScroller - Didn't get all the requested samples for scroller %d. Retreived samples = "
              "%d, wanted samples = %d",
              GetTrackNumber(), got, wanted);
        }
        valueCount = ComputePeaks(samples, wanted, spv, bytesPerSample, values, false);
      }
    }
  }

  scroller->SetSamplesPerValue(spv);
  // Without a buffer or with a width of zero, valueCount is still 0 and the scroller is given null
  // instead of values.
  if (scroller->InitialBufFil(valueCount > 0 ? values : nullptr, valueCount, windowStart, playlist)) {
    scroller->DrawTitle();
    return true;
  }
  LogMessage("Failed to Initialise buffer");
  return false;
}

bool AudioTrack::ScrollerBufFill(const SAMPLE64& time, int32_t bytesPerSample, int32_t direction,
                                 bool updateDirection) {
  const Ptr<AudioCache> cache = m_cache;
  const Ptr<AudioTrackScroller> scroller = GetAudioScroller();
  if (!cache || !scroller) return false;
  if (!scroller->IsReady()) return true;
  uint8_t idle = 0;
  // Only one thread can turn the flag from 0 to 1. Another returns at once with true, since a
  // skipped fill is no failure, and its direction update is skipped too.
  if (!m_fillInProgress.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return true;
  FillGuard guard(m_fillInProgress);
  return FillScroller(*scroller, *cache, time, bytesPerSample, direction, updateDirection);
}

bool AudioTrack::FillScroller(AudioTrackScroller& scroller, AudioCache& cache, const SAMPLE64& time,
                              int32_t bytesPerSample, int32_t direction, bool updateDirection) {
  if (updateDirection) scroller.UpdateScrollDirection(direction);
  // Read after the update above, so this fill already follows the new direction.
  const bool reverse = AudioTrackScroller::GetGlobalScrollDirection() < 0;
  m_scrollReverse = reverse ? 1 : 0;
  const double samplesPerValue = scroller.GetSamplesPerValue();
  const int32_t spv = std::max(int32_t(samplesPerValue), 1);
  const int32_t width = std::max(scroller.GetWidth(), 0);

  SAMPLE64 start;
  int32_t count = 0;
  scroller.GetFillRequest(&start, &count, direction);
  // A negative count is no length but a sign that the window must be drawn anew.
  if (count < 0) {
    SetupScroller(time, direction);
    return true;
  }
  // Waits until at least two values can be made: at 100 samples a value, a request for 199 samples
  // draws nothing yet.
  if (count < 2 * spv) return true;
  if (count > int64_t(double(width / 2) * samplesPerValue)) {
    // The scroller fell too far behind for an append: draw it afresh.
    SetupScroller(time, direction);
    return true;
  }

  const Ptr<SimplePlaylist> playlist = GetPlaylist();
  AutoThreadSafeDynamicBufferPoolAllocator profileHolder(ProfilePool());
  // Room for one 16-bit value per sample, which suffices even at one sample a value.
  auto* values = reinterpret_cast<int16_t*>(profileHolder.GetBuffer(2 * count + 20));
  if (values == nullptr) return true;

  if (spv > kCacheDrawLimit) {
    // The division drops a part group: 2500 samples at 1000 a value give 2 values, and the last
    // 500 are not drawn by this call.
    const int32_t n = count / spv;
    if (playlist) playlist->FillBufferWithProfiles(values, start, n, double(spv), nullptr);
    else std::fill(values, values + n, int16_t(0));
    scroller.bufFill(values, n, start, playlist, reverse);
    return true;
  }

  // The cache writes its own format: a buffer sized for another would be overrun.
  bytesPerSample = BytesPerSampleOf(cache);
  AutoThreadSafeDynamicBufferPoolAllocator sampleHolder(SamplePool());
  uint8_t* samples = sampleHolder.GetBuffer(count * bytesPerSample + 10);
  if (samples == nullptr) return true;
  SAMPLE64 first = start;
  int32_t got = 0;
  cache.GetSamples(samples, count, &first, &got, start);
  const uint8_t* from = samples;
  if (got == 0) {
    // The first empty answer is passed over, as the cache may just be late. A second one in a row
    // is drawn as silence, and only a fill that gets samples resets the flag.
    if (m_emptyWarned == 0) {
      m_emptyWarned = 1;
      return true;
    }
    LogMessage("AudioTrack::ScrollerBufFill - (Track %d) WARNING: drawing empty buf passed back from cache",
               GetTrackNumber());
    got = count;  // the silent buffer, drawn whole
  } else {
    m_emptyWarned = 0;
    if (got < count) {
      // Only the samples the cache had are drawn: they lie in the buffer where the
      // time the cache reports falls.
      const int64_t offset = std::clamp<int64_t>(SamplesBetween(start, first), 0, count - got);
      from = samples + offset * bytesPerSample;
      start = first;
      count = got;
    }
  }
  // Tested again because count may have shrunk to what the cache had.
  if (count < 2 * spv) return true;

  if (!reverse) {
    // Nothing new to draw when the span ends at or before what is already drawn.
    if (start + int64_t(count) <= scroller.GetForwardEdge()) return true;
    const int32_t n = ComputePeaks(from, count, spv, bytesPerSample, values, false);
    if (n >= 1) scroller.bufFill(values, n, start, playlist, false);
    return true;
  }

  const SAMPLE64 edge = scroller.GetBackwardEdge();
  if (!(start < edge)) return true;
  const int64_t need = SamplesBetween(start, edge);
  // The samples must reach from start up to the drawn edge; fewer would leave a gap in the
  // waveform.
  if (need > count) {
    LogMessage("AudioTrack::ScrollerBufFill - Warning: Scroller for track %d got behind for some reason",
               GetTrackNumber());
    LogMessage("\t\tScroller is behind by %d samples", int32_t(need - count));
    return false;
  }
  // Grouped from the backward edge back, so the values line up with those drawn.
  const int32_t n = ComputePeaks(from, int32_t(need), spv, bytesPerSample, values, true);
  // The time is counted back from the edge, since start may lie a part group earlier: 10 values at
  // 100 samples each begin 1000 samples before the edge.
  if (n >= 1) scroller.bufFill(values, n, edge - int64_t(n) * spv, playlist, true);
  return true;
}

bool AudioTrack::MoveScroller(const SAMPLE64& time) {
  const Ptr<AudioTrackScroller> scroller = GetAudioScroller();
  if (!scroller) return false;
  const int64_t distance = SamplesBetween(scroller->GetCurrentTime(), time);
  // A move of less than one sample leaves the current time alone, so small steps add up until a
  // whole sample is reached.
  if (distance != 0) {
    scroller->SetCurrentTime(time);
    scroller->ScrollBy(distance);
  }
  if (scroller->GetBackwardEdge() == scroller->GetForwardEdge()) return true;
  SAMPLE64 start;
  int32_t count = 0;
  scroller->GetFillRequest(&start, &count, 1);
  if (count == -1) return true;
  // True once the missing stretch reaches half the window, 40000 samples for a width of 800 at 100
  // a value.
  return count >= int64_t(double(std::max(scroller->GetWidth(), 0) / 2) * scroller->GetSamplesPerValue());
}
