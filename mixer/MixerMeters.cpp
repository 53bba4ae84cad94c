// The mixer's level meters and beep tones.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "media/audio/AudioCache.h"
#include "media/audio/AudioToneGenerator.h"
#include "media/audio/SampleFormats.h"
#include "mixer/Mixer.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VTrack.h"

namespace {

/// Reads longer than this are cut (to 10,000 samples for a track meter).
constexpr int64_t kLongestMeterRead = 44100;
// Replaces the length of a read that is too long: a gap of 44100 samples is still read whole, one
// of 50000 only for 10000.
constexpr int64_t kReadAfterJump = 10000;

/// Scratch buffers of the meters, one set per thread: the capture thread, the meter
/// timer and the remote-mixer thread never share one.
struct MeterScratch {
  // Kept apart from `samples` because GetTrackVUData passes `samples` as the input of
  // AddSamplesToVUMeterData, which converts it into `floats`.
  std::vector<float> floats;
  std::vector<uint8_t> samples;
};

MeterScratch& Scratch() {
  // The buffers only grow, so a meter asked again and again soon stops allocating. Their contents
  // last until the next use on the same thread.
  thread_local MeterScratch scratch;
  return scratch;
}

#if defined(__x86_64__)
/// PeakMagnitude thirty-two at a time, where the processor has AVX2 (the same peak: a
/// maximum does not depend on the order).
__attribute__((target("avx2"))) float PeakMagnitudeAvx2(const float* v, int32_t n) {
  int32_t i = 0;
  // Clearing the sign bit of each float gives its magnitude without a branch.
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps(), c = _mm256_setzero_ps(), d = _mm256_setzero_ps();
  for (; i + 32 <= n; i += 32) {
    // The running maximum must be the second operand: the instruction returns its second operand
    // when either is a NaN, so a NaN sample leaves the maximum unchanged.
    a = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i), magnitude), a);
    b = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i + 8), magnitude), b);
    c = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i + 16), magnitude), c);
    d = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(v + i + 24), magnitude), d);
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, _mm256_max_ps(_mm256_max_ps(a, b), _mm256_max_ps(c, d)));
  float peak = 0.0f;
  for (float lane : lanes) peak = std::max(peak, lane);
  // Takes the samples left after the blocks of 32: for n = 35, the last three. With `peak` as the
  // first argument, std::max keeps it when the sample is a NaN.
  for (; i < n; ++i) peak = std::max(peak, std::fabs(v[i]));
  return peak;
}
#endif

/// The largest magnitude of n floats (n >= 1), sixteen at a time; a NaN counts as 0.
float PeakMagnitude(const float* v, int32_t n) {
#if defined(__x86_64__)
  // The processor is asked once, on the first call; later calls only test the stored answer.
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  if (avx2) return PeakMagnitudeAvx2(v, n);
#endif
  int32_t i = 0;
  float peak = 0.0f;
#if defined(__SSE2__)
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps(), c = _mm_setzero_ps(), d = _mm_setzero_ps();
  for (; i + 16 <= n; i += 16) {
    a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i), magnitude), a);
    b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i + 4), magnitude), b);
    c = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i + 8), magnitude), c);
    d = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(v + i + 12), magnitude), d);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d)));
  peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < n; ++i) peak = std::max(peak, std::fabs(v[i]));
  return peak;
}

/// The peak magnitude of a span of a track's ring, read where it lies.
struct MeterPeakReader final : public AudioCacheReader {
  // Carried from one Read to the next, so a span handed over in several pieces still gives a
  // single peak.
  float peak = 0.0f;
  // Takes the samples as floats whatever width is reported, so the reader may be used only on a
  // track whose samples are 4 bytes wide.
  void Read(const void* samples, int32_t, int32_t n) override {
    if (n > 0) peak = std::max(peak, PeakMagnitude(static_cast<const float*>(samples), n));
  }
};

SAMPLE64 FromPtu(int64_t ptu) {
  // The undefined mark has to be caught before the conversion, which would treat it as an ordinary
  // time.
  if (ptu == SAMPLE64::kUndefinedPtu) return SAMPLE64::Undefined();
  SAMPLE64 t;
  t.FromPtu(ptu, *g_pTimeDomain);
  return t;
}

/// The span read by a meter asked at `time` after `last`: where it starts and how
/// many samples it holds (0: nothing to read).
struct MeterSpan {
  SAMPLE64 start;
  int64_t count = 0;
};

// Forward example: last 1000 and time 1480 give 480 samples from 1000. Backward example: last 5000
// and time 4000 give 1000 samples from 4000. After a forward jump of 50000 cut to 10000, the read
// covers the 10000 samples just before `time`.
MeterSpan SpanSince(const SAMPLE64& last, const SAMPLE64& time, int64_t cutTo) {
  MeterSpan span;
  const bool backwards = time < last;
  const SAMPLE64 distance = backwards ? last - time : time - last;
  const double samples = distance.GetSamples();
  // Part samples are dropped, and a distance below one sample gives 0, which the caller takes as
  // nothing to read.
  span.count = samples >= 1.0 ? int64_t(samples) : 0;
  if (span.count > kLongestMeterRead) span.count = cutTo;
  // Going back the read starts at the new time; going forward it ends there.
  span.start = backwards ? time : time - span.count;
  return span;
}

}  // namespace

void Mixer::AddSamplesToVUMeterData(int32_t channel, Mixer& mixer, const void* samples, int32_t count,
                                    int32_t bytesPerSample, const SAMPLE64& time) {
  if (channel < 0 || channel >= kMaxTracks) {
    LogMessage("AddSamplesToVUMeterData: Illegal track %d", channel);
    return;
  }
  if (samples == nullptr || count <= 0) return;
  const float* values = static_cast<const float*>(samples);
  if (bytesPerSample != 4) {
    std::vector<float>& floats = Scratch().floats;
    if (floats.size() < size_t(count)) floats.resize(size_t(count));
    // The width is tested first, so ConvertDataType sees only widths of 1 to 4 bytes; any other
    // leaves the meter untouched.
    if (bytesPerSample < 1 || bytesPerSample > 4 ||
        !ConvertDataType(const_cast<void*>(samples), 0, true, bytesPerSample * 8, bytesPerSample * 8, floats.data(), 1,
                         true, 32, 32, count, nullptr)) {
      LogMessage("Mixer::AddSamplesToVUMeterData - Failed in ConvertDataType, so not doing any VU");
      return;
    }
    values = floats.data();
  }
  AddPeakToVUMeterData(channel, mixer, PeakMagnitude(values, count), count, time);
}

// Turns a linear peak into decibels and moves the channel's level up at once or down gradually.
// The channel is used as an index without a test, so callers must have checked its range.
void Mixer::AddPeakToVUMeterData(int32_t channel, Mixer& mixer, float peak, int32_t count, const SAMPLE64& time) {
  // A peak of 1.0 is 0 dB and 0.5 about -6 dB; silence becomes minus infinity, which lies below
  // any level and so only lets the meter fall.
  const float level = peak > 0.0f ? 20.0f * std::log10(peak) : -HUGE_VALF;
  std::atomic<float>& vu = mixer.m_vuLevels[size_t(channel)];
  std::atomic<float>& held = mixer.m_heldPeaks[size_t(channel)];
  float current = vu.load(std::memory_order_relaxed);
  if (current < level) {
    // The held peak is stored before the limit to 0 dB below, so an overload stays visible in it:
    // a peak of 2.0 is held as about +6 dB while the level stops at 0.
    if (level > held.load(std::memory_order_relaxed)) held.store(level, std::memory_order_relaxed);
    current = level;
  }
  // The fall is counted in samples, so one block of 960 lowers the meter as much as two silent
  // blocks of 480, however often the meter is fed.
  current = std::min(current, 0.0f) - float(count) * kDecayPerSample;
  if (current <= kMeterFloor) current = kMeterFloor;
  vu.store(current, std::memory_order_relaxed);
  // A block without its time cannot place a take, so it leaves the trigger alone.
  if (time.IsDefined() && mixer.IsRecording() &&
      mixer.m_recordTriggerMode.load(std::memory_order_relaxed) == kThresholdRecording) {
    // The trigger gets the linear peak, not the decibel level.
    DetectRecordTrigger(peak, time, mixer, channel);
  }
}

// Returns the track's held peak in decibels and clears it, so each peak is reported once. A track
// that is not armed is first metered here, from its cached samples since the last question; for an
// armed one only what was already held is taken.
float Mixer::GetTrackVUData(const Ptr<VTrack>& track, const SAMPLE64& time) {
  try {
    if (!track || track->IsMuted()) return kMeterFloor;
    if (m_anySolo.load(std::memory_order_relaxed) && !track->IsSoloed()) return kMeterFloor;
    const int32_t n = MixerTrackNumber(*track);
    if (n < 0 || n >= kMaxTracks) return kMeterFloor;
    if (!IsTrackArmed(n)) {
      const SAMPLE64 last = FromPtu(m_lastMetered[size_t(n)].load(std::memory_order_relaxed));
      // The first question only notes the time, because there is no span to measure yet.
      if (last.IsUndefined()) {
        m_lastMetered[size_t(n)].store(time.GetPtu(), std::memory_order_relaxed);
        return kMeterFloor;
      }
      if (last == time) return kMeterFloor;
      const MeterSpan span = SpanSince(last, time, kReadAfterJump);
      // The last time is not moved here, so steps shorter than a sample add up until a whole one
      // can be read.
      if (span.count < 1) return kMeterFloor;
      const int32_t width = GetTrackSampleWidth();
      // Float samples are metered where they lie in the ring when it holds the whole
      // span; otherwise copied out, with silence for what it does not hold.
      MeterPeakReader reader;
      // A null result, for another sample width or another kind of track, leads to the copying
      // branch.
      auto* audio = width == 4 ? dynamic_cast<AudioTrack*>(track.get()) : nullptr;
      if (audio != nullptr && audio->ReadCachedSamples(span.start, int32_t(span.count), reader)) {
        // The undefined time keeps samples read back from a track from setting off a threshold
        // recording.
        AddPeakToVUMeterData(n, *this, reader.peak, int32_t(span.count), SAMPLE64::Undefined());
      } else {
        std::vector<uint8_t>& samples = Scratch().samples;
        const size_t bytes = size_t(span.count) * size_t(width);
        if (samples.size() < bytes) samples.resize(bytes);
        track->GetCachedSamples(samples.data(), span.start, int32_t(span.count), nullptr, nullptr);
        AddSamplesToVUMeterData(n, *this, samples.data(), int32_t(span.count), width);
      }
    }
    const float result = m_heldPeaks[size_t(n)].load(std::memory_order_relaxed);
    m_heldPeaks[size_t(n)].store(kMeterFloor, std::memory_order_relaxed);
    m_lastMetered[size_t(n)].store(time.GetPtu(), std::memory_order_relaxed);
    return result;
  } catch (...) {
    LogMessage("Mixer::GetTrackVUData - Caught an exception");
    return 0.0f;
  }
}

// Gives the linear root mean square of what the output received since the last question, not
// decibels; 0 for an output without items.
float Mixer::GetOutputLevel(Mixer& mixer, int32_t output, const SAMPLE64& time) {
  if (output < 0 || output >= kMaxOutputs) return 0.0f;
  {
    // The published list is looked at only while this reader exists, hence the inner scope.
    MixReader reader(mixer);
    const OutputList* list = mixer.m_published[size_t(output)].load(std::memory_order_seq_cst);
    if (list == nullptr || list->items.empty()) return 0.0f;
  }
  std::atomic<int64_t>& lastSlot = mixer.m_lastMetered[size_t(output)];
  const SAMPLE64 last = FromPtu(lastSlot.load(std::memory_order_relaxed));
  if (last == time) return 0.0f;
  lastSlot.store(time.GetPtu(), std::memory_order_relaxed);
  // What the mixing delivered to the output since the last question: the totals the
  // mixing thread keeps, read whole (a read that overlaps a write is retried).
  OutputMeter& meter = mixer.m_outputMeters[size_t(output)];
  double squares = 0.0;
  int64_t samples = 0;
  for (;;) {
    // An odd sequence marks a write in progress. Only an even one that is unchanged after both
    // loads shows that the two totals belong together.
    const uint32_t before = meter.sequence.load(std::memory_order_acquire);
    // Acquired loads: the sequence read after them is read after them.
    squares = meter.squares.load(std::memory_order_acquire);
    samples = meter.samples.load(std::memory_order_acquire);
    if (before % 2 == 0 && meter.sequence.load(std::memory_order_relaxed) == before) break;
  }
  // The totals only accumulate, so the new part is the difference from those taken last time.
  // Example: 12 more in squares over 480 more samples gives sqrt(0.025), about 0.158. Both
  // exchanges come before the early return, so a first question still sets the base for the next.
  const double newSquares = squares - meter.takenSquares.exchange(squares, std::memory_order_relaxed);
  const int64_t newSamples = samples - meter.takenSamples.exchange(samples, std::memory_order_relaxed);
  // The first question after a reset has nothing before it to measure.
  if (last.IsUndefined() || newSamples <= 0) return 0.0f;
  // Rounding or restarted totals could make the difference negative; the limit at 0 keeps the root
  // from becoming a NaN.
  return float(std::sqrt(std::max(newSquares, 0.0) / double(newSamples)));
}

// Scales the held peak so that the meter floor is 0 and 0 dB is `range`: halfway between them with
// a range of 100 gives 50, and a peak above 0 dB gives more than `range`. Reading clears the peak,
// as in GetTrackVUData; -1 means nothing was held.
int32_t Mixer::GetHeldPeakPosition(int32_t channel, int32_t range) {
  if (channel < 0 || channel >= kMaxTracks) return -1;
  const float held = m_heldPeaks[size_t(channel)].load(std::memory_order_relaxed);
  if (held <= kMeterFloor) return -1;
  m_heldPeaks[size_t(channel)].store(kMeterFloor, std::memory_order_relaxed);
  return int32_t((held - kMeterFloor) * float(range) / -kMeterFloor);
}

// Undefined times make the next GetTrackVUData of an unarmed track start afresh instead of
// measuring across the reset. The falling levels in m_vuLevels are left alone.
void Mixer::ResetMeters() {
  for (int32_t n = 0; n < kMaxTracks; ++n) {
    m_lastMetered[size_t(n)].store(SAMPLE64::kUndefinedPtu, std::memory_order_relaxed);
    m_heldPeaks[size_t(n)].store(kMeterFloor, std::memory_order_relaxed);
  }
}

float Mixer::GetVULevel(int32_t channel) {
  if (channel < 0 || channel >= kMaxTracks) return kMeterFloor;
  return m_vuLevels[size_t(channel)].load(std::memory_order_relaxed);
}

// Only looks: unlike GetHeldPeakPosition it leaves the peak held for the next reader.
float Mixer::GetHeldPeak(int32_t channel) {
  if (channel < 0 || channel >= kMaxTracks) return kMeterFloor;
  return m_heldPeaks[size_t(channel)].load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------
// Beep tones

void Mixer::SetToneGenerator(int32_t length, Mixer& mixer, int32_t which, float frequency, float level,
                             bool enabled) {
  // The level is in decibels below a quarter of full scale: 0 gives an amplitude of 0.25, -20
  // gives 0.025.
  const float amplitude = std::pow(10.0f, level / 20.0f) * 0.25f;
  Ptr<AudioToneGenerator> current;
  {
    AutoLockCS lock(mixer.m_toneLock);
    current = which == 1 ? mixer.m_tone1 : mixer.m_tone2;
    // When length, frequency and amplitude all match, the existing tone is kept and only its
    // switch changes. The comparison uses the frequency as requested, as the generator keeps it.
    if (current && current->GetSampleCount() == length && current->GetRequestedFrequency() == frequency &&
        current->GetAmplitude() == amplitude) {
      (which == 1 ? mixer.m_tone1Enabled : mixer.m_tone2Enabled) = enabled;
      return;
    }
  }
  // The tone is made outside the lock, so a mix never waits for it; the mix after
  // the swap uses the new one.
  Ptr<AudioToneGenerator> made(new AudioToneGenerator(length, frequency, amplitude));
  AutoLockCS lock(mixer.m_toneLock);
  (which == 1 ? mixer.m_tone1 : mixer.m_tone2) = made;
  (which == 1 ? mixer.m_tone1Enabled : mixer.m_tone2Enabled) = enabled;
}

bool Mixer::EnableToneGenerator(int32_t which, bool enabled) {
  AutoLockCS lock(m_toneLock);
  // Without a tone there is nothing to switch; the flag stays as it was until SetToneGenerator
  // makes one.
  if (!(which == 1 ? m_tone1 : m_tone2)) return false;
  (which == 1 ? m_tone1Enabled : m_tone2Enabled) = enabled;
  return true;
}

void Mixer::SetBeepSource(BeepSource* source) {
  // MixBeeps holds this lock while it uses the installed source, so once this returns no mix is
  // still inside the former one through m_beepSource. Null removes the source.
  AutoLockCS lock(m_toneLock);
  m_beepSource = source;
}

Ptr<AudioToneGenerator> Mixer::GetToneGenerator(int32_t which) {
  AutoLockCS lock(m_toneLock);
  return which == 1 ? m_tone1 : m_tone2;
}

void Mixer::MixBeeps(BeepSource* beeps, bool mixerBeeps, const SAMPLE64& time, int32_t count, float* accumulator,
                     bool* mixed) {
  static std::atomic<int32_t> missingCount{0};
  // Trying first lets a wait of the mix be recorded before it blocks.
  if (!m_toneLock.TryLock()) {
    RecordToneLockWait();
    m_toneLock.Lock();
  }
  struct Unlock {
    KriticalSection& lock;
    ~Unlock() { lock.Unlock(); }
  } unlock{m_toneLock};
  // A source passed in wins over the installed one, which is used only when `mixerBeeps` asks for
  // it.
  BeepSource* source = beeps != nullptr ? beeps : (mixerBeeps ? m_beepSource : nullptr);
  if (source == nullptr) return;
  if (!m_tone1 || !m_tone2) {
    // One line for every 500 calls keeps a missing tone from flooding the log from the mixing
    // path.
    if (missingCount.fetch_add(1, std::memory_order_relaxed) + 1 >= 500) {
      LogMessage("Beeps not generated");
      missingCount.store(0, std::memory_order_relaxed);
    }
    return;
  }
  const SAMPLE64 end = time + count;
  if (!source->AnyBeepIn(time, end)) return;
  SAMPLE64 cursor = time;
  while (cursor < end) {
    SAMPLE64 start;
    SAMPLE64 beepEnd;
    SAMPLE64 next = SAMPLE64::Undefined();
    const int32_t kind = source->NextBeep(cursor, &start, &beepEnd, &next);
    // A `next` the source leaves undefined ends the search before the kind is looked at.
    if (next.IsUndefined()) break;
    if (kind != 0) {
      // Kind 2 sounds the first tone, any other kind but 0 the second.
      const bool first = kind == 2;
      const AudioToneGenerator& generator = first ? *m_tone1 : *m_tone2;
      if (first ? m_tone1Enabled : m_tone2Enabled) {
        // The beep lasts as long as its generated tone; the end reported by the source is not
        // used.
        MixBeep(start, start + generator.GetSampleCount(), time, count, accumulator, mixed, generator);
      }
    }
    // A source that does not move on would hold the audio thread here for ever.
    if (!(next > cursor)) break;
    cursor = next;
  }
}

// Mixes the part of one beep that falls into the block. `at` is the offset in the block, `from`
// the offset in the tone, and one of them is always 0.
void Mixer::MixBeep(const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& time, int32_t count,
                    float* accumulator, bool* mixed, const AudioToneGenerator& generator) {
  const SAMPLE64 blockEnd = time + count;
  if (blockEnd <= start || time >= end) return;
  int64_t at = 0;
  int64_t from = 0;
  int64_t n = 0;
  // The beep starts inside the block: 300 samples in, with a block of 1000 and a tone of 480,
  // gives at = 300 and n = min(700, 480) = 480.
  if (time <= start) {
    at = int64_t((start - time).GetSamples());
    n = int64_t(count) - at;
    const int64_t beepLength = int64_t((end - start).GetSamples());
    n = std::min(n, beepLength);
  } else {
    // The beep began earlier: a block of 1000 starting 700 samples into a tone of 1000 gives from
    // = 700 and n = 300. Rounding up keeps `from` from pointing before the block's start.
    from = int64_t(std::ceil((time - start).GetSamples()));
    n = blockEnd <= end ? int64_t(count) : int64_t((end - time).GetSamples());
  }
  const auto* tone = reinterpret_cast<const float*>(generator.GetSamples());
  const int64_t available = tone != nullptr ? int64_t(generator.GetSampleCount()) - from : 0;
  // The last limit keeps the copy inside both the tone and the block, whatever the rounding of
  // times gave; a generator without samples leaves nothing to mix.
  n = std::min({n, available, int64_t(count) - at});
  if (n <= 0 || at < 0 || from < 0) return;
  // Until `mixed` is set the accumulator holds nothing usable, so the first contributor clears the
  // whole block before writing its part; later ones add to it. A beep that ends up with no samples
  // returns above and leaves the flag alone.
  if (*mixed) {
    for (int64_t i = 0; i < n; ++i) accumulator[at + i] += tone[from + i];
  } else {
    std::fill_n(accumulator, count, 0.0f);
    std::memcpy(accumulator + at, tone + from, size_t(n) * sizeof(float));
    *mixed = true;
  }
}
