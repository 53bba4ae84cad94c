/*
 * Routes tracks to physical outputs and mixes their cached samples into the caller's sample
 * format, block by block. Routing calls change the tables under m_routingLock and publish each
 * output's list as a fresh object through an atomic pointer, so mixes read it without the lock; a
 * replaced list is kept until no mix is counted. A mix picks a matrix row for its output, works
 * out each track's gain, drops silenced tracks, reads and processes the rest, sums them as floats,
 * adds beeps and converts the result. Gains and flags are atomics shared with the control calls.
 */
#include "mixer/Mixer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/VException.h"
#include "media/audio/AudioCache.h"
#include "media/audio/AudioToneGenerator.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/SimpleCache.h"
#include "media/audio/VDatasink.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VVideoDatasink.h"
#include "mixer/MixBufferPool.h"
#include "runtime/VUI.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

/// The four process-wide pools of the mixing calls: track samples in the cache's
/// integer format (A), the float temporary (B), the float accumulator (C) and the
/// 32-bit staging of 24-bit output (D).
struct MixPools {
  MixBufferPool trackSamples;
  MixBufferPool temporary;
  MixBufferPool accumulator;
  MixBufferPool staging;
};

// Built on the first call and shared by every Mixer, so mixes of several mixers compete for the
// same kBuffers slots of each pool.
MixPools& Pools() {
  static MixPools pools;
  return pools;
}

struct Statistics {
  std::atomic<uint64_t> calls{0};
  std::atomic<int64_t> minimum{0};
  std::atomic<int64_t> maximum{0};
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> last{0};
  std::atomic<int64_t> mean{0};
  std::atomic<uint64_t> toneLockWaits{0};
};

Statistics& Stats() {
  static Statistics statistics;
  return statistics;
}

// The first call has to set the minimum outright, because it starts at 0 and no duration would be
// below that. The mean is a running one that gives the newest call a quarter of the weight, in
// whole numbers: after a mean of 100, a call of 200 gives 50 + 75 = 125.
void RecordDuration(int64_t t) {
  Statistics& s = Stats();
  const uint64_t calls = s.calls.fetch_add(1, std::memory_order_relaxed);
  if (calls == 0 || t < s.minimum.load(std::memory_order_relaxed)) s.minimum.store(t, std::memory_order_relaxed);
  if (t > s.maximum.load(std::memory_order_relaxed)) s.maximum.store(t, std::memory_order_relaxed);
  s.total.fetch_add(t, std::memory_order_relaxed);
  s.last.store(t, std::memory_order_relaxed);
  const int64_t m = s.mean.load(std::memory_order_relaxed);
  s.mean.store(t / 4 + 3 * m / 4, std::memory_order_relaxed);
}

// The vector routines of the mixing loop, four and eight floats at a time. Each sum
// is formed as the plain loops would form it (a product, then a sum), so the result
// does not depend on the width used.
void Scale(float* __restrict d, int32_t n, float g) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 gain = _mm_set1_ps(g);
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(d + i, _mm_mul_ps(_mm_loadu_ps(d + i), gain));
    _mm_storeu_ps(d + i + 4, _mm_mul_ps(_mm_loadu_ps(d + i + 4), gain));
  }
#endif
  for (; i < n; ++i) d[i] *= g;
}

#if defined(__x86_64__)
/// Whether the processor runs the eight-lane forms below.
bool HaveAvx2() {
  // Asked once and kept. The functions marked for avx2 hold instructions that a processor without
  // them cannot run, so they may be called only after this returns true.
  static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  return avx2;
}

/// AddInto and AddScaled eight lanes at a time: each sum is the same single add (and
/// product) as in the four-lane form, so the mix is the same to the bit.
__attribute__((target("avx2"))) void AddIntoAvx2(float* __restrict acc, const float* __restrict d, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(acc + i, _mm256_add_ps(_mm256_loadu_ps(acc + i), _mm256_loadu_ps(d + i)));
    _mm256_storeu_ps(acc + i + 8, _mm256_add_ps(_mm256_loadu_ps(acc + i + 8), _mm256_loadu_ps(d + i + 8)));
  }
  for (; i < n; ++i) acc[i] += d[i];
}

__attribute__((target("avx2"))) void AddScaledAvx2(float* __restrict acc, const float* __restrict d, int32_t n,
                                                   float g) {
  int32_t i = 0;
  const __m256 gain = _mm256_set1_ps(g);
  for (; i + 16 <= n; i += 16) {
    // Multiplying and adding stay two instructions. A fused multiply-add rounds once instead of
    // twice and could differ in the last bit from the four-lane form.
    _mm256_storeu_ps(acc + i, _mm256_add_ps(_mm256_loadu_ps(acc + i), _mm256_mul_ps(_mm256_loadu_ps(d + i), gain)));
    _mm256_storeu_ps(acc + i + 8,
                     _mm256_add_ps(_mm256_loadu_ps(acc + i + 8), _mm256_mul_ps(_mm256_loadu_ps(d + i + 8), gain)));
  }
  for (; i < n; ++i) {
    const float scaled = d[i] * g;
    acc[i] += scaled;
  }
}
#endif

void AddInto(float* __restrict acc, const float* __restrict d, int32_t n) {
#if defined(__x86_64__)
  if (HaveAvx2()) {
    AddIntoAvx2(acc, d, n);
    return;
  }
#endif
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_loadu_ps(d + i)));
    _mm_storeu_ps(acc + i + 4, _mm_add_ps(_mm_loadu_ps(acc + i + 4), _mm_loadu_ps(d + i + 4)));
  }
#endif
  for (; i < n; ++i) acc[i] += d[i];
}

/// acc += d × g, with d left as it is.
void AddScaled(float* __restrict acc, const float* __restrict d, int32_t n, float g) {
#if defined(__x86_64__)
  if (HaveAvx2()) {
    AddScaledAvx2(acc, d, n, g);
    return;
  }
#endif
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 gain = _mm_set1_ps(g);
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_mul_ps(_mm_loadu_ps(d + i), gain)));
    _mm_storeu_ps(acc + i + 4, _mm_add_ps(_mm_loadu_ps(acc + i + 4), _mm_mul_ps(_mm_loadu_ps(d + i + 4), gain)));
  }
#endif
  for (; i < n; ++i) {
    const float scaled = d[i] * g;
    acc[i] += scaled;
  }
}

/// d = s × g (a copy when g is 1): what Scale leaves in place, from samples elsewhere.
void ScaleInto(float* __restrict d, const float* __restrict s, int32_t n, float g) {
  // Multiplying by 1 would change nothing, so the samples are copied. Both branches overwrite d,
  // so it may hold leftovers from an earlier borrower.
  if (g == 1.0f) {
    std::memcpy(d, s, size_t(n) * sizeof(float));
    return;
  }
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 gain = _mm_set1_ps(g);
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(d + i, _mm_mul_ps(_mm_loadu_ps(s + i), gain));
    _mm_storeu_ps(d + i + 4, _mm_mul_ps(_mm_loadu_ps(s + i + 4), gain));
  }
#endif
  for (; i < n; ++i) d[i] = s[i] * g;
}

/// One track's float samples into every output that plays it, as each output's own
/// walk adds them: the first audible track of an output is its scaled copy, the others
/// are scaled and added.
struct SharedTrack final : public AudioCacheReader {
  int32_t outputs = 0;
  float* const* accumulators = nullptr;
  const float* gains = nullptr;
  const bool* plays = nullptr;
  const bool* mixed = nullptr;

  // Brings one run of the track's samples, starting offset samples into the block, into each
  // output that plays it. An output with gain 0 is passed over, and the caller must not mark it
  // mixed either, or later tracks would be added to leftovers. With gains 0.5 and 1 and only the
  // second output already mixed, the first gets a halved copy and the second a plain sum.
  void Read(const void* samples, int32_t offset, int32_t n) override {
    const float* s = static_cast<const float*>(samples);
    for (int32_t o = 0; o < outputs; ++o) {
      const float g = gains[o];
      if (!plays[o] || g == 0.0f) continue;
      float* a = accumulators[o] + offset;
      if (!mixed[o]) {
        ScaleInto(a, s, n, g);
      } else if (g != 1.0f) {
        AddScaled(a, s, n, g);
      } else {
        AddInto(a, s, n);
      }
    }
  }
};

/// The sum of the squares of n floats: eight partial sums in float, added in double at
/// the end (a meter's precision).
double SumOfSquares(const float* d, int32_t n) {
  int32_t i = 0;
  double sum = 0.0;
#if defined(__SSE2__)
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  // Ten floats put eight through the two vector sums and leave two for the double loop. Without
  // SSE2 the whole sum is formed in double.
  for (; i + 8 <= n; i += 8) {
    const __m128 x = _mm_loadu_ps(d + i);
    const __m128 y = _mm_loadu_ps(d + i + 4);
    a = _mm_add_ps(a, _mm_mul_ps(x, x));
    b = _mm_add_ps(b, _mm_mul_ps(y, y));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(a, b));
  sum = double(lanes[0]) + double(lanes[1]) + double(lanes[2]) + double(lanes[3]);
#endif
  for (; i < n; ++i) sum += double(d[i]) * double(d[i]);
  return sum;
}

// All-zero bytes are silence in signed integer and float formats alike. A null buffer, or a count
// or width that is not positive, makes this a no-op.
void ClearOutput(void* buffer, int32_t count, int32_t bytesPerSample) {
  if (buffer != nullptr && count > 0 && bytesPerSample > 0) {
    std::memset(buffer, 0, size_t(count) * size_t(bytesPerSample));
  }
}

/// A mix's floats into the caller's integer format (`staging`: room for `count` 32-bit
/// integers, for 24-bit output); the buffer is cleared when the format has no converter.
void DeliverMix(float* accumulator, void* buffer, int32_t count, int32_t bytesPerSample, void* staging) {
  if (bytesPerSample == 3) {
    if (ConvertDataType(accumulator, 1, true, 32, 32, staging, 0, true, 32, 32, count, nullptr)) {
      ConvertSampleWidth(3, buffer, 4, staging, count);
    } else {
      ClearOutput(buffer, count, 3);
    }
  } else if (bytesPerSample != 4) {
    // Four-byte output never gets here: its accumulator was the caller's own buffer from the
    // start, so there is nothing to deliver.
    if (!ConvertDataType(accumulator, 1, true, 32, 32, buffer, 0, true, bytesPerSample * 8, bytesPerSample * 8,
                         count, nullptr)) {
      ClearOutput(buffer, count, bytesPerSample);
    }
  }
}

std::u16string TimeText(const SAMPLE64& t) {
  const char16_t* text = t.ToString();
  return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

Mixer::Mixer() {
  for (int32_t n = 0; n < kMaxTracks; ++n) {
    m_trackGains[size_t(n)].store(1.0f, std::memory_order_relaxed);
    m_insertsEnabled[size_t(n)].store(false, std::memory_order_relaxed);
    m_vuLevels[size_t(n)].store(kMeterFloor, std::memory_order_relaxed);
    m_heldPeaks[size_t(n)].store(kMeterFloor, std::memory_order_relaxed);
    m_lastMetered[size_t(n)].store(SAMPLE64::kUndefinedPtu, std::memory_order_relaxed);
    for (int32_t o = 0; o < kMatrixOutputs; ++o) {
      // Until a pan or matrix gain is set, even tracks play in row 0 only and odd tracks in row 1
      // only: track 4 is heard left and track 5 right.
      float g = 0.0f;
      if (o == 0) g = n % 2 == 0 ? 1.0f : 0.0f;
      if (o == 1) g = n % 2 == 1 ? 1.0f : 0.0f;
      m_matrix[size_t(o)][size_t(n)].store(g, std::memory_order_relaxed);
    }
  }
  for (auto& g : m_outputGains) g.store(1.0f, std::memory_order_relaxed);
  for (int32_t i = 0; i < kMaxInputs; ++i) {
    m_triggerStarts[size_t(i)].SetUndefined();
    m_triggerStops[size_t(i)].SetUndefined();
    m_recordStarts[size_t(i)].SetUndefined();
  }
  for (auto& p : m_published) p.store(nullptr, std::memory_order_relaxed);
  for (auto& p : m_publishedInserts) p.store(nullptr, std::memory_order_relaxed);
}

Mixer::~Mixer() {
  // A video take still open when the mixer goes is finished on disk, so the frames that
  // reached it stay readable; no clip is placed (the project may be going too).
  if (m_videoRecordSink && !m_videoRecordSink->Close(0)) {
    LogMessage("Mixer: the video take open at close could not be finished");
  }
  for (auto& p : m_published) p.store(nullptr, std::memory_order_relaxed);
  for (auto& p : m_publishedInserts) p.store(nullptr, std::memory_order_relaxed);
}

const char* Mixer::GetClassName() const { return "Mixer"; }

// ---------------------------------------------------------------------------------
// Routing

int32_t Mixer::MixerTrackNumber(VTrack& track) const {
  // The mixer counts audio tracks without the video track. With one present, track 1 is mixed
  // under number 0 and track 5 under 4; without one, the numbers are used unchanged. Adding or
  // removing the video track therefore changes which gains, matrix entries and inserts a track is
  // mixed with.
  int32_t n = track.GetTrackNumber();
  if (m_hasVideoTrack.load(std::memory_order_relaxed) && n > 0) --n;
  return n;
}

// Called with m_routingLock held, after a replacement. If a mix is counted, the retired objects
// simply wait for a later call.
void Mixer::Reclaim() {
  // Any mix that could still see a retired list counted itself in before it looked:
  // with no mix counted now, none of them is left.
  if (!m_retired.empty() && m_readers.load(std::memory_order_seq_cst) == 0) m_retired.clear();
}

// Swaps an output's list for a new one; a published list is not edited afterwards. m_lists owns it
// and m_published is the raw pointer that mixes read. The new pointer goes out before the old list
// is retired and the readers are looked at: a mix that starts later finds the new list, and one
// that may still use the old list shows up in the count and keeps it alive. Needs m_routingLock.
void Mixer::Publish(int32_t output, std::vector<VTrackAndGain>&& items) {
  Ptr<OutputList> list(new OutputList());
  list->items = std::move(items);
  Ptr<OutputList> old = m_lists[size_t(output)];
  m_lists[size_t(output)] = list;
  m_published[size_t(output)].store(list.get(), std::memory_order_seq_cst);
  if (old) m_retired.push_back(Ptr<VObject>(old.get()));
  Reclaim();
}

void Mixer::ClearTableEntriesOf(VTrack* track) {
  for (Ptr<VTrack>& entry : m_trackTable) {
    if (entry.get() == track) entry.Release();
  }
}

void Mixer::ReleaseInputOf(VTrack* track) {
  const int32_t inputs = std::min<int32_t>(m_inputCount.load(std::memory_order_relaxed), kMaxInputs);
  for (int32_t i = 0; i < inputs; ++i) {
    if (m_inputTracks[size_t(i)].get() == track) {
      track->SetArmed(false);
      m_inputTracks[size_t(i)].Release();
      if (size_t(i) < m_inputTrackNumbers.size()) m_inputTrackNumbers[size_t(i)] = -1;
      return;
    }
  }
}

// Takes new channel counts, cut to kMaxOutputs and kMaxInputs; fewer than one output throws before
// anything is changed. Tracks on dropped outputs are routed again. Going from 4 outputs to 2, a
// track on output 3 fails AddTrackLocked's range check and is given output 0 or 1.
void Mixer::PhysicalOutputsChanged(int32_t inputs, int32_t outputs) {
  if (outputs < 1) {
    throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"No valid physical outputs exist");
  }
  if (outputs > kMaxOutputs) {
    LogMessage("Mixer::PhysicalOutputsChanged: %d outputs, %d used", outputs, kMaxOutputs);
    outputs = kMaxOutputs;
  }
  if (inputs > kMaxInputs) {
    LogMessage("Mixer::PhysicalOutputsChanged: %d inputs, %d used", inputs, kMaxInputs);
    inputs = kMaxInputs;
  }
  if (inputs < 0) inputs = 0;
  int32_t moved = 0;
  bool reduced = false;
  {
    AutoLockCS lock(m_routingLock);
    const int32_t oldOutputs = m_outputCount.load(std::memory_order_relaxed);
    const int32_t oldInputs = m_inputCount.load(std::memory_order_relaxed);
    // The new count must be stored before the tracks are added again, because AddTrackLocked
    // checks their stored outputs against it.
    m_outputCount.store(outputs, std::memory_order_relaxed);
    m_inputCount.store(inputs, std::memory_order_relaxed);
    if (outputs < oldOutputs) {
      reduced = true;
      for (int32_t o = outputs; o < oldOutputs; ++o) {
        // The Ptr copy keeps the list alive while it is walked, even once Publish has replaced the
        // one in m_lists.
        const Ptr<OutputList> list = m_lists[size_t(o)];
        if (!list) continue;
        // Each track still stores its dropped output, so it goes to the least loaded
        // of the remaining ones.
        for (const VTrackAndGain& item : list->items) {
          bool warn = false;
          if (item.track) AddTrackLocked(item.track, &warn);
          if (warn) ++moved;
        }
        Publish(o, {});
      }
    }
    if (inputs > oldInputs) m_inputTrackNumbers.assign(size_t(inputs), -1);
  }
  if (reduced) UserMessage(u"The number of physical outputs has been reduced.\nSoftware mixing may occur");
  for (int32_t i = 0; i < moved; ++i) UserMessage(u"Number of physical outputs has changed.  Track will be mixed");
}

int32_t Mixer::GetNumPhysicalOutputs() { return m_outputCount.load(std::memory_order_relaxed); }
int32_t Mixer::GetNumPhysicalInputs() { return m_inputCount.load(std::memory_order_relaxed); }

TBitSet<Mixer::kTrackSetBits> Mixer::GetTrackSet() {
  TBitSet<kTrackSetBits> set;
  AutoLockCS lock(m_routingLock);
  for (int32_t n = 0; n < kTrackSetBits; ++n) {
    if (m_trackTable[size_t(n)]) set.Set(n, true);
  }
  return set;
}

bool Mixer::HasTrack(uint32_t trackNumber) {
  if (trackNumber >= uint32_t(kTrackSetBits)) return false;
  AutoLockCS lock(m_routingLock);
  return bool(m_trackTable[trackNumber]);
}

// Returns the output the track went to, 1 for a video track, -2 for a track on every output, and
// -1 for a null track or when no output was found. The routing step reports through warn so that
// the message can be given after the lock is released.
int32_t Mixer::AddTrack(const Ptr<VTrack>& track) {
  if (!track) return -1;
  bool warn = false;
  int32_t output;
  {
    AutoLockCS lock(m_routingLock);
    output = AddTrackLocked(track, &warn);
  }
  if (warn) UserMessage(u"Number of physical outputs has changed.  Track will be mixed");
  WarnOfIllegalNumber(*track);
  return output;
}

void Mixer::WarnOfIllegalNumber(VTrack& track) {
  if (track.IsOfMediaType(1)) return;
  const int32_t n = MixerTrackNumber(track);
  if (n < 0 || n >= kMaxTracks) LogMessage("Illegal track num");
}

// Follows the routing stored in the track: -2 means every output, -1 none chosen yet, and 0 or
// more a fixed output. A stored output that does not exist now, such as 5 with 4 outputs, sets
// warn and is treated as -1. The chosen output is written back to the track, so RemoveTrack and a
// later add find it. Needs m_routingLock.
int32_t Mixer::AddTrackLocked(const Ptr<VTrack>& track, bool* warn) {
  if (track->IsOfMediaType(1)) {
    m_videoTrack = track;
    m_hasVideoTrack.store(true, std::memory_order_relaxed);
    return 1;
  }
  int32_t output = track->GetRouting();
  if (output == -2) {
    const int32_t before = output;
    const int32_t count = m_outputCount.load(std::memory_order_relaxed);
    for (int32_t o = 0; o < count; ++o) {
      std::vector<VTrackAndGain> items;
      if (m_lists[size_t(o)]) items = m_lists[size_t(o)]->items;
      // The cast is done once here and kept in the item, which spares the shared walk a
      // dynamic_cast for every track and block.
      items.push_back({track, 0, dynamic_cast<AudioTrack*>(track.get())});
      Publish(o, std::move(items));
    }
    track->SetRouting(-2);
    return before;
  }
  const int32_t count = m_outputCount.load(std::memory_order_relaxed);
  if (output >= count || output < -1) {
    *warn = true;
    output = -1;
  }
  if (output == -1) {
    // Outputs pair up as left and right, and a physical output hears only its side's
    // matrix row: a track is given an output of a side it is heard on, so that a
    // track the mixer routes is never silent where it goes. A track heard on both
    // sides or on neither (and any track of a lone output) may go anywhere.
    int32_t side = -1;
    if (count > 1) {
      const int32_t n = MixerTrackNumber(*track);
      if (n >= 0 && n < kMaxTracks) {
        const bool left = m_matrix[0][size_t(n)].load(std::memory_order_relaxed) > 0.0f;
        const bool right = m_matrix[1][size_t(n)].load(std::memory_order_relaxed) > 0.0f;
        if (left != right) side = left ? 0 : 1;
      }
    }
    // The first empty output wins at once; otherwise the shortest list does, and the lower output
    // on a tie. Lists of 3, 2 and 2 tracks give output 1, or output 2 when only the even side is
    // allowed. A list of 50000 tracks or more is not picked.
    size_t fewest = 50000;
    for (int32_t o = 0; o < count; ++o) {
      if (side >= 0 && o % 2 != side) continue;
      const Ptr<OutputList>& list = m_lists[size_t(o)];
      if (!list || list->items.empty()) {
        output = o;
        break;
      }
      if (list->items.size() < fewest) {
        fewest = list->items.size();
        output = o;
      }
    }
    if (output < 0) {
      // Reached when there is no output to look at or each one is too full. The warning is
      // withdrawn because the track is not mixed anywhere, and its stored routing stays as it was.
      LogMessage("Mixer::AddTrack: no physical output to route a track to");
      *warn = false;
      return -1;
    }
  }
  std::vector<VTrackAndGain> items;
  if (m_lists[size_t(output)]) items = m_lists[size_t(output)]->items;
  items.push_back({track, 0, dynamic_cast<AudioTrack*>(track.get())});
  Publish(output, std::move(items));
  track->SetRouting(output);
  const int32_t n = MixerTrackNumber(*track);
  // A number outside the table leaves the track routed but not listed by number; the mixing loops
  // pass such a track over.
  if (n >= 0 && n < kMaxTracks) m_trackTable[size_t(n)] = track;
  return output;
}

int32_t Mixer::AddTrackToAllOutputs(const Ptr<VTrack>& track) {
  if (!track) return -1;
  WarnOfIllegalNumber(*track);
  AutoLockCS lock(m_routingLock);
  if (track->IsOfMediaType(1)) {
    m_videoTrack = track;
    m_hasVideoTrack.store(true, std::memory_order_relaxed);
    return 1;
  }
  const int32_t before = track->GetRouting();
  const int32_t count = m_outputCount.load(std::memory_order_relaxed);
  for (int32_t o = 0; o < count; ++o) {
    std::vector<VTrackAndGain> items;
    if (m_lists[size_t(o)]) items = m_lists[size_t(o)]->items;
    items.push_back({track, 0, dynamic_cast<AudioTrack*>(track.get())});
    Publish(o, std::move(items));
  }
  track->SetRouting(-2);
  return before;
}

// Takes the track off its stored output; false when it was not there. A routing of -1, or one
// beyond the outputs, throws before anything is changed. The track keeps its routing value, so
// adding it again puts it back on the same output while that exists.
bool Mixer::RemoveTrack(const Ptr<VTrack>& track) {
  if (!track) return false;
  AutoLockCS lock(m_routingLock);
  if (track->IsOfMediaType(1)) {
    m_videoTrack.Release();
    m_hasVideoTrack.store(false, std::memory_order_relaxed);
    return true;
  }
  const int32_t output = track->GetRouting();
  // RemoveTrackFromAllOutputs takes m_routingLock again on this thread, so the lock has to be a
  // recursive one.
  if (output == -2) return RemoveTrackFromAllOutputs(track);
  if (output < 0 || output >= m_outputCount.load(std::memory_order_relaxed)) {
    throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"The channel of the track to remove is invalid");
  }
  const Ptr<OutputList> list = m_lists[size_t(output)];
  if (!list) return false;
  ClearTableEntriesOf(track.get());
  for (size_t i = 0; i < list->items.size(); ++i) {
    if (list->items[i].track.get() == track.get()) {
      // Mixes may be reading the published list, so the entry is removed from a copy that then
      // replaces it.
      std::vector<VTrackAndGain> items = list->items;
      items.erase(items.begin() + std::ptrdiff_t(i));
      Publish(output, std::move(items));
      ReleaseInputOf(track.get());
      return true;
    }
  }
  return false;
}

// Searches every current output and takes out the first entry of the track in each, so it works
// whatever routing the track stores. For an audio track, true means that at least one list held
// it.
bool Mixer::RemoveTrackFromAllOutputs(const Ptr<VTrack>& track) {
  if (!track) return false;
  AutoLockCS lock(m_routingLock);
  if (track->IsOfMediaType(1)) {
    m_videoTrack.Release();
    m_hasVideoTrack.store(false, std::memory_order_relaxed);
    return true;
  }
  ClearTableEntriesOf(track.get());
  bool removed = false;
  const int32_t count = m_outputCount.load(std::memory_order_relaxed);
  for (int32_t o = 0; o < count; ++o) {
    const Ptr<OutputList> list = m_lists[size_t(o)];
    if (!list) {
      LogMessage("Warning - tracklist doesnt exist");
      continue;
    }
    for (size_t i = 0; i < list->items.size(); ++i) {
      if (list->items[i].track.get() == track.get()) {
        std::vector<VTrackAndGain> items = list->items;
        items.erase(items.begin() + std::ptrdiff_t(i));
        Publish(o, std::move(items));
        ReleaseInputOf(track.get());
        removed = true;
        break;
      }
    }
  }
  return removed;
}

// Goes over all kMaxOutputs lists, not only the outputs in use, and drops the list objects
// themselves: afterwards HasOutputList is false, where RemoveTrack leaves an empty list. Later
// mixes find a null pointer and mix no tracks. The tracks keep their stored routing.
void Mixer::RemoveAllTracks() {
  AutoLockCS lock(m_routingLock);
  for (int32_t o = 0; o < kMaxOutputs; ++o) {
    Ptr<OutputList> old = m_lists[size_t(o)];
    if (!old) continue;
    m_lists[size_t(o)].Release();
    m_published[size_t(o)].store(nullptr, std::memory_order_seq_cst);
    m_retired.push_back(Ptr<VObject>(old.get()));
  }
  const int32_t inputs = std::min<int32_t>(m_inputCount.load(std::memory_order_relaxed), kMaxInputs);
  for (int32_t i = 0; i < inputs; ++i) {
    if (m_inputTracks[size_t(i)]) m_inputTracks[size_t(i)]->SetArmed(false);
    m_inputTracks[size_t(i)].Release();
    if (size_t(i) < m_inputTrackNumbers.size()) m_inputTrackNumbers[size_t(i)] = -1;
  }
  for (Ptr<VTrack>& entry : m_trackTable) entry.Release();
  m_videoTrack.Release();
  m_hasVideoTrack.store(false, std::memory_order_relaxed);
  Reclaim();
}

// Collects the tracks under the old mixer's lock and adds them after releasing it, so this call
// does not hold both routing locks at once. The old mixer's own lists stay as they are. The audio
// tracks arrive disarmed.
void Mixer::TransferTracks(Mixer& from, const Ptr<Mixer>& to) {
  if (!to) return;
  std::vector<Ptr<VTrack>> tracks;
  Ptr<VTrack> video;
  {
    AutoLockCS lock(from.m_routingLock);
    // A track on every output is in every list but is handed over once: its routing
    // puts it on every output of the new mixer again.
    for (const Ptr<OutputList>& list : from.m_lists) {
      if (!list) continue;
      for (const VTrackAndGain& item : list->items) {
        if (item.track && std::find(tracks.begin(), tracks.end(), item.track) == tracks.end()) {
          tracks.push_back(item.track);
        }
      }
    }
    video = from.m_videoTrack;
  }
  // The video track first: it settles the numbers the audio tracks are mixed under,
  // which decide the side of the outputs an unrouted track is given.
  if (video) to->AddTrack(video);
  for (const Ptr<VTrack>& track : tracks) {
    to->AddTrack(track);
    track->SetArmed(false);
  }
}

std::vector<VTrackAndGain> Mixer::GetOutputTracks(int32_t output) {
  if (output < 0 || output >= kMaxOutputs) return {};
  AutoLockCS lock(m_routingLock);
  const Ptr<OutputList>& list = m_lists[size_t(output)];
  return list ? list->items : std::vector<VTrackAndGain>();
}

bool Mixer::HasOutputList(int32_t output) {
  if (output < 0 || output >= kMaxOutputs) return false;
  AutoLockCS lock(m_routingLock);
  return bool(m_lists[size_t(output)]);
}

Ptr<VTrack> Mixer::GetVideoTrack() {
  AutoLockCS lock(m_routingLock);
  return m_videoTrack;
}

Ptr<VTrack> Mixer::GetTableTrack(int32_t trackNumber) {
  if (trackNumber < 0 || trackNumber >= kMaxTracks) return Ptr<VTrack>();
  AutoLockCS lock(m_routingLock);
  return m_trackTable[size_t(trackNumber)];
}

void Mixer::SetInputTrack(int32_t input, const Ptr<VTrack>& track, int32_t trackNumber) {
  if (input < 0 || input >= kMaxInputs) return;
  AutoLockCS lock(m_routingLock);
  m_inputTracks[size_t(input)] = track;
  if (size_t(input) < m_inputTrackNumbers.size()) m_inputTrackNumbers[size_t(input)] = trackNumber;
}

Ptr<VTrack> Mixer::GetInputTrack(int32_t input) {
  if (input < 0 || input >= kMaxInputs) return Ptr<VTrack>();
  AutoLockCS lock(m_routingLock);
  return m_inputTracks[size_t(input)];
}

int32_t Mixer::GetInputTrackNumber(int32_t input) {
  AutoLockCS lock(m_routingLock);
  if (input < 0 || size_t(input) >= m_inputTrackNumbers.size()) return -1;
  return m_inputTrackNumbers[size_t(input)];
}

bool Mixer::IsTrackArmed(int32_t input) {
  if (input < 0 || input >= kMaxInputs) return false;
  Ptr<VTrack> track;
  {
    AutoLockCS lock(m_routingLock);
    if (input >= m_inputCount.load(std::memory_order_relaxed)) return false;
    // A counted reference is taken under the lock, so the track can be asked after the lock is
    // released even if its input is reassigned meanwhile.
    track = m_inputTracks[size_t(input)];
  }
  return track && track->IsArmed();
}

// ---------------------------------------------------------------------------------
// Gains, mute and solo

bool Mixer::SetTrackGain(int32_t n, float gain) {
  if (n < 0 || n >= kMaxTracks) return false;
  m_trackGains[size_t(n)].store(gain, std::memory_order_relaxed);
  return true;
}

float Mixer::GetTrackGain(int32_t n) {
  if (n < 0 || n >= kMaxTracks) return 0.0f;
  return m_trackGains[size_t(n)].load(std::memory_order_relaxed);
}

// Lowers the side away from the pan and keeps the other at full gain: -0.25 gives left 1 and right
// 0.75, 0.5 gives left 0.5 and right 1, and 0 gives 1 on both. Values outside -1 to 1 are cut to
// the nearer end. It overwrites matrix rows 0 and 1 of the track, so gains set there by
// SetMatrixGain are lost.
bool Mixer::SetTrackPan(int32_t n, float pan) {
  if (n < 0 || n >= kMaxTracks) return false;
  float left;
  float right;
  if (pan < -1.0f) {
    left = 1.0f;
    right = 0.0f;
  } else {
    pan = std::min(pan, 1.0f);
    if (pan < 0.0f) {
      left = 1.0f;
      right = 1.0f + pan;
    } else {
      left = 1.0f - pan;
      right = 1.0f;
    }
  }
  m_matrix[0][size_t(n)].store(left, std::memory_order_relaxed);
  m_matrix[1][size_t(n)].store(right, std::memory_order_relaxed);
  return true;
}

float Mixer::GetTrackPan(int32_t n) {
  if (n < 0 || n >= kMaxTracks) return 0.0f;
  const float left = m_matrix[0][size_t(n)].load(std::memory_order_relaxed);
  const float right = m_matrix[1][size_t(n)].load(std::memory_order_relaxed);
  // Reverses SetTrackPan by looking at which side was lowered: right 0.75 gives -0.25, and right 1
  // with left 0.5 gives 0.5. Matrix gains set in another way need not correspond to any pan.
  return right != 1.0f ? right - 1.0f : 1.0f - left;
}

bool Mixer::SetMatrixGain(int32_t output, int32_t n, float gain) {
  if (output < 0 || output >= kMatrixOutputs || n < 0 || n >= kMaxTracks) return false;
  m_matrix[size_t(output)][size_t(n)].store(gain, std::memory_order_relaxed);
  return true;
}

float Mixer::GetMatrixGain(int32_t output, int32_t n) {
  if (output < 0 || output >= kMatrixOutputs || n < 0 || n >= kMaxTracks) return 0.0f;
  return m_matrix[size_t(output)][size_t(n)].load(std::memory_order_relaxed);
}

// The index is a matrix row, not a physical output: with several outputs, row 0 acts on physical
// outputs 0, 2, 4 and so on, through RowOfPhysicalOutput.
bool Mixer::SetOutputGain(int32_t output, float gain) {
  if (output < 0 || output >= kMatrixOutputs) return false;
  m_outputGains[size_t(output)].store(gain, std::memory_order_relaxed);
  return true;
}

float Mixer::GetOutputGain(int32_t output) {
  if (output < 0 || output >= kMatrixOutputs) return 0.0f;
  return m_outputGains[size_t(output)].load(std::memory_order_relaxed);
}

bool Mixer::SetTrackInsertsEnabled(int32_t n, bool enabled) {
  if (n < 0 || n >= kMaxTracks) return false;
  m_insertsEnabled[size_t(n)].store(enabled, std::memory_order_relaxed);
  return true;
}

// Replaces one slot by publishing a whole new set, so a running mix sees either the old chain or
// the new one. The old set is retired like an output list, since a mix may still be calling its
// processors. A null processor empties the slot. Whether the chain runs at all is up to the
// separate SetTrackInsertsEnabled flag.
bool Mixer::SetTrackInsert(int32_t n, int32_t slot, const Ptr<MixProcessor>& processor) {
  if (n < 0 || n >= kMaxTracks || slot < 0 || slot >= kInsertsPerTrack) return false;
  AutoLockCS lock(m_routingLock);
  Ptr<InsertSet> set(new InsertSet());
  const Ptr<InsertSet> old = m_insertSets[size_t(n)];
  if (old) {
    for (int32_t i = 0; i < kInsertsPerTrack; ++i) set->slots[i] = old->slots[i];
  }
  set->slots[slot] = processor;
  m_insertSets[size_t(n)] = set;
  m_publishedInserts[size_t(n)].store(set.get(), std::memory_order_seq_cst);
  if (old) m_retired.push_back(Ptr<VObject>(old.get()));
  Reclaim();
  return true;
}

void Mixer::MuteTrack(const Ptr<VTrack>& track, bool mute) {
  if (!track) throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"Invalid track passed into Mixer::MuteTrack");
  track->SetMute(mute);
}

void Mixer::SoloTrack(const Ptr<VTrack>& track, bool solo) {
  if (!track) throw NonFatalException(__LINE__, "Mixer", GetVersionString(), u"Invalid track passed into Mixer::SoloTrack");
  track->SetSolo(solo);
  // The mixing loops read the solo state as one flag, so it has to be worked out again after a
  // change, or the other tracks would not fall silent.
  UpdateAnySolo();
}

// Makes a mixer without output lists or inserts. From the heard mixer, if there is one, it takes
// the track gains, and the video flag so that tracks are mixed under the same numbers; matrix and
// output gains keep their defaults.
Ptr<Mixer> Mixer::MakeBounceMixer(Mixer* heard, const std::vector<Ptr<VTrack>>& tracks) {
  Ptr<Mixer> bounce(new Mixer());
  bool anySolo = false;
  for (const Ptr<VTrack>& t : tracks) anySolo = anySolo || (t && t->GetMediaType() == 0 && t->IsSoloed());
  if (heard != nullptr) {
    for (int32_t n = 0; n < kMaxTracks; ++n) bounce->SetTrackGain(n, heard->GetTrackGain(n));
    bounce->m_hasVideoTrack.store(heard->m_hasVideoTrack.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  bounce->m_softwareMuteSolo.store(true, std::memory_order_relaxed);
  // Set directly, because UpdateAnySolo looks through the output lists and this mixer has none
  // yet. Calling that while the lists are empty would clear the flag.
  bounce->m_anySolo.store(anySolo, std::memory_order_relaxed);
  return bounce;
}

void Mixer::UpdateAnySolo() {
  AutoLockCS lock(m_routingLock);
  bool any = false;
  for (const Ptr<OutputList>& list : m_lists) {
    if (!list) continue;
    for (const VTrackAndGain& item : list->items) {
      if (item.track && item.track->IsSoloed()) {
        any = true;
        break;
      }
    }
    if (any) break;
  }
  m_anySolo.store(any, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------
// Mixing

int32_t Mixer::GetTrackSampleWidth() { return CacheBytesPerSample(); }

MixBufferPool& Mixer::GetPool(Pool pool) {
  MixPools& p = Pools();
  switch (pool) {
    case Pool::kTrackSamples:
      return p.trackSamples;
    case Pool::kTemporary:
      return p.temporary;
    case Pool::kAccumulator:
      return p.accumulator;
    case Pool::kStaging:
      break;
  }
  return p.staging;
}

void Mixer::RecordToneLockWait() { Stats().toneLockWaits.fetch_add(1, std::memory_order_relaxed); }

MixStatistics Mixer::GetStatistics() {
  const Statistics& s = Stats();
  MixStatistics out;
  out.calls = s.calls.load(std::memory_order_relaxed);
  out.minimum = s.minimum.load(std::memory_order_relaxed);
  out.maximum = s.maximum.load(std::memory_order_relaxed);
  out.total = s.total.load(std::memory_order_relaxed);
  out.last = s.last.load(std::memory_order_relaxed);
  out.mean = s.mean.load(std::memory_order_relaxed);
  MixPools& p = Pools();
  // These two counts come from the pools and run on from their first use; ResetStatistics does not
  // touch them.
  for (MixBufferPool* pool : {&p.trackSamples, &p.temporary, &p.accumulator, &p.staging}) {
    out.poolWaits += pool->GetWaitCount();
    out.poolFailures += pool->GetFailureCount();
  }
  out.toneLockWaits = s.toneLockWaits.load(std::memory_order_relaxed);
  return out;
}

void Mixer::ResetStatistics() {
  Statistics& s = Stats();
  s.calls = 0;
  s.minimum = 0;
  s.maximum = 0;
  s.total = 0;
  s.last = 0;
  s.mean = 0;
  s.toneLockWaits = 0;
}

// A lone output gets both sides folded into one. Otherwise even outputs play row 0 and odd ones
// row 1, so output 5 uses row 1; higher rows are not chosen here.
Mixer::RowChoice Mixer::RowOfPhysicalOutput(int32_t output) const {
  if (m_outputCount.load(std::memory_order_relaxed) <= 1) return {GainRow::kFold, 0};
  return {GainRow::kMatrix, output % 2};
}

float Mixer::GainOf(RowChoice rows, int32_t n) const {
  const float track = m_trackGains[size_t(n)].load(std::memory_order_relaxed);
  switch (rows.kind) {
    case GainRow::kTrackOnly:
      return track;
    case GainRow::kMatrix:
      return m_matrix[size_t(rows.row)][size_t(n)].load(std::memory_order_relaxed) * track *
             m_outputGains[size_t(rows.row)].load(std::memory_order_relaxed);
    case GainRow::kFold: {
      // The louder side counts, not the sum. With both output gains at 1, a track panned hard left
      // gives max(1, 0) and a centred one max(1, 1), both 1, so panning does not change its level
      // on a lone output.
      const float left = m_matrix[0][size_t(n)].load(std::memory_order_relaxed) *
                         m_outputGains[0].load(std::memory_order_relaxed);
      const float right = m_matrix[1][size_t(n)].load(std::memory_order_relaxed) *
                          m_outputGains[1].load(std::memory_order_relaxed);
      return std::max(left, right) * track;
    }
  }
  return track;
}

// State that one output's walk carries from track to track. mixed tells whether the accumulator
// holds valid samples yet; until it is set, the next track reads straight into the accumulator and
// overwrites it. failed records that some track could not be read. The trim pointers may be null.
struct Mixer::OutputWalk {
  float* accumulator = nullptr;
  /// Where the tracks after the first audible one are read; taken from the loan when
  /// first needed if not given.
  float* temporary = nullptr;
  MixBufferLoan* temporaryLoan = nullptr;
  /// The track's samples in the cache's format, when that is not float.
  void* trackSamples = nullptr;
  bool mixed = false;
  bool failed = false;
  SAMPLE64* trimStart = nullptr;
  int32_t* trimCount = nullptr;
};

// Mixes a list of the caller's own; output here is a matrix row, or -1 to apply the track gains
// alone.
bool Mixer::MixTracks(int32_t output, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                      const VTrackAndGain* items, int32_t itemCount, BeepSource* beeps, SAMPLE64* trimStart,
                      int32_t* trimCount) {
  if (output < -1 || output >= kMatrixOutputs) return false;
  const RowChoice rows = output == -1 ? RowChoice{GainRow::kTrackOnly, 0} : RowChoice{GainRow::kMatrix, output};
  return Mix(rows, buffer, time, count, bytesPerSample, items, itemCount, false, beeps, trimStart, trimCount);
}

bool Mixer::MixOutput(int32_t output, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                      bool withBeeps, SAMPLE64* trimStart, int32_t* trimCount) {
  if (output < 0 || output >= kMaxOutputs) {
    if (bytesPerSample >= 1 && bytesPerSample <= 4) ClearOutput(buffer, count, bytesPerSample);
    return false;
  }
  // The reader has to be counted before the pointer is loaded. The other way round, a routing
  // change could see no mix and free the list between the load and its first use.
  MixReader reader(*this);
  const OutputList* list = m_published[size_t(output)].load(std::memory_order_seq_cst);
  const VTrackAndGain* items = list != nullptr ? list->items.data() : nullptr;
  const int32_t itemCount = list != nullptr ? int32_t(list->items.size()) : 0;
  double squares = 0.0;
  const bool ok = Mix(RowOfPhysicalOutput(output), buffer, time, count, bytesPerSample, items, itemCount, withBeeps,
                      nullptr, trimStart, trimCount, &squares);
  // The meter gets the block also when nothing was mixed: the squares are then 0 while the samples
  // still count, which pulls the mean down.
  AddToOutputMeter(output, squares, count);
  return ok;
}

// Tries one shared walk over the tracks, then falls back to one MixOutput for each output. The
// shared walk needs every output to have a list and a buffer, and the lists to hold the same
// tracks in the same order with the same gains. Two outputs that differ in a single track are
// mixed one after the other.
bool Mixer::MixOutputs(int32_t first, int32_t outputs, void* const* buffers, const SAMPLE64& time, int32_t count,
                       int32_t bytesPerSample, bool withBeeps) {
  if (outputs <= 0 || buffers == nullptr) return false;
  // Outputs mixed in one walk when they play the same tracks: those of one routing, as
  // an engine's stereo pair has them. One output takes the same walk, which adds each
  // track from where it lies in its cache instead of copying it out first.
  constexpr int32_t kMostTogether = kMatrixOutputs;
  if (outputs <= kMostTogether && first >= 0 && first + outputs <= kMaxOutputs) {
    MixReader reader(*this);
    const OutputList* lists[kMostTogether] = {};
    bool same = true;
    for (int32_t o = 0; o < outputs && same; ++o) {
      lists[o] = m_published[size_t(first + o)].load(std::memory_order_seq_cst);
      same = lists[o] != nullptr && buffers[o] != nullptr;
    }
    for (int32_t o = 1; o < outputs && same; ++o) {
      const std::vector<VTrackAndGain>& a = lists[0]->items;
      const std::vector<VTrackAndGain>& b = lists[o]->items;
      same = a.size() == b.size();
      for (size_t i = 0; i < a.size() && same; ++i) same = a[i].track.get() == b[i].track.get() && a[i].gain == b[i].gain;
    }
    if (same) {
      bool done = false;
      const bool ok = MixTogether(first, outputs, buffers, time, count, bytesPerSample, withBeeps,
                                  lists[0]->items.data(), int32_t(lists[0]->items.size()), &done);
      // With done false nothing has been written to the buffers, so the separate walks can start
      // from scratch.
      if (done) return ok;
    }
  }
  bool ok = true;
  for (int32_t o = 0; o < outputs; ++o) {
    // The call stands left of the && so that the remaining outputs are still mixed after one has
    // failed.
    ok = MixOutput(first + o, buffers[o], time, count, bytesPerSample, withBeeps, nullptr, nullptr) && ok;
  }
  return ok;
}

// Reads each unprocessed track once and adds it into every output that plays it. done stays false
// when the walk declines, which happens before it has touched a caller's buffer; after that a
// false result means that a track could not be read. The caller's MixReader keeps the items and
// insert sets alive throughout.
bool Mixer::MixTogether(int32_t first, int32_t outputs, void* const* buffers, const SAMPLE64& time, int32_t count,
                        int32_t bytesPerSample, bool withBeeps, const VTrackAndGain* items, int32_t itemCount,
                        bool* done) {
  *done = false;
  // What the walk leaves to the outputs' own walks: a bridge (it may read a track
  // ahead and pass its samples through the effects), a cache of another format, and
  // the calls the one-output walk refuses or does not mix.
  if (TrackInsertBridge::GetInstance() != nullptr || GetTrackSampleWidth() != 4 || count <= 0 ||
      bytesPerSample < 1 || bytesPerSample > 4) {
    return false;
  }
  PerformanceTimer timer;
  const size_t floatBytes = size_t(count) * sizeof(float);
  MixPools& pools = Pools();
  MixBufferLoan temporaryLoan(pools.temporary);
  MixBufferLoan accumulatorLoan(pools.accumulator);
  MixBufferLoan stagingLoan(pools.staging);
  float* accumulators[kMatrixOutputs] = {};
  if (bytesPerSample == 4) {
    for (int32_t o = 0; o < outputs; ++o) accumulators[o] = static_cast<float*>(buffers[o]);
  } else {
    // One loan holds the accumulators of all outputs end to end: with 2 outputs of 512 samples it
    // is 1024 floats, and output 1 starts at 512. Separate loans would take more of the pool's
    // slots.
    auto* all = static_cast<float*>(accumulatorLoan.Take(floatBytes * size_t(outputs)));
    if (all == nullptr) return false;
    for (int32_t o = 0; o < outputs; ++o) accumulators[o] = all + size_t(o) * size_t(count);
  }
  void* staging = bytesPerSample == 3 ? stagingLoan.Take(size_t(count) * sizeof(int32_t)) : nullptr;
  float* temporary = static_cast<float*>(temporaryLoan.Take(floatBytes));
  // All buffers must be in hand before done is set, since after that there is no way back to the
  // separate walks.
  if (temporary == nullptr || (bytesPerSample == 3 && staging == nullptr)) return false;
  *done = true;

  RowChoice rows[kMatrixOutputs];
  for (int32_t o = 0; o < outputs; ++o) rows[o] = RowOfPhysicalOutput(first + o);
  float gains[kMatrixOutputs] = {};
  bool plays[kMatrixOutputs] = {};
  bool mixed[kMatrixOutputs] = {};
  bool failed = false;
  const bool muteAndSolo = m_softwareMuteSolo.load(std::memory_order_relaxed);
  const bool anySolo = m_anySolo.load(std::memory_order_relaxed);
  // Each track's cache is asked into the processor's caches ahead of its read: its own
  // fields four tracks ahead, its block two ahead, so that the walk seldom waits on
  // memory. The audio tracks ahead are kept by item (i % 5), found once each. A block of
  // a thousand samples or more is a long enough run of each track for the processor's own
  // prefetcher, and the 64 prefetches a 4 KB block costs only slowed such mixes (a mix of
  // 16 files in 1,024-sample blocks ran about 5 % faster without them).
  constexpr int32_t kFieldsAhead = 4;
  constexpr int32_t kSamplesAhead = 2;
  constexpr int32_t kAhead = kFieldsAhead + 1;
  constexpr int32_t kPrefetchedBlockLimit = 1024;
  AudioTrack* audioOf[kAhead] = {};
  const auto lookAhead = [&](int32_t j) {
    // Item 7 goes to slot 7 % 5 = 2, which item 2 no longer needs: the walk is at item 3 when it
    // looks ahead to 7. With only kFieldsAhead slots, the current track's entry would be
    // overwritten before it is used.
    AudioTrack* a = items[j].audio != nullptr ? items[j].audio : dynamic_cast<AudioTrack*>(items[j].track.get());
    audioOf[j % kAhead] = a;
    if (a != nullptr) a->PrefetchCache(time, count, false);
  };
  for (int32_t j = 0; j < kFieldsAhead && j < itemCount; ++j) lookAhead(j);
  const bool prefetchSamples = count < kPrefetchedBlockLimit;
  for (int32_t j = 0; prefetchSamples && j < kSamplesAhead && j < itemCount; ++j) {
    if (audioOf[j] != nullptr) audioOf[j]->PrefetchCache(time, count, true);
  }
  SharedTrack shared;
  shared.outputs = outputs;
  shared.accumulators = accumulators;
  shared.gains = gains;
  shared.plays = plays;
  shared.mixed = mixed;

  for (int32_t i = 0; i < itemCount; ++i) {
    VTrack* track = items[i].track.get();
    // A null track ends the list; items after it are not mixed.
    if (track == nullptr) break;
    if (i + kFieldsAhead < itemCount) lookAhead(i + kFieldsAhead);
    if (prefetchSamples && i + kSamplesAhead < itemCount && audioOf[(i + kSamplesAhead) % kAhead] != nullptr) {
      audioOf[(i + kSamplesAhead) % kAhead]->PrefetchCache(time, count, true);
    }
    AudioTrack* const audio = audioOf[i % kAhead];
    const int32_t n = MixerTrackNumber(*track);
    // Skipped without a word: the audio thread does not log (AddTrack told of it).
    if (n < 0 || n >= kMaxTracks) continue;
    bool any = false;
    for (int32_t o = 0; o < outputs; ++o) {
      gains[o] = ItemGain(rows[o], items[i], n);
      plays[o] = !Silenced(*track, gains[o], muteAndSolo, anySolo);
      any = any || plays[o];
    }
    if (!any) continue;

    const InsertSet* set = m_insertsEnabled[size_t(n)].load(std::memory_order_relaxed)
                               ? m_publishedInserts[size_t(n)].load(std::memory_order_acquire)
                               : nullptr;
    // An insert, a filter or an attached processor works on the samples in place, and the cache's
    // own samples must stay as they are. Such a track is therefore read into a buffer for each
    // output instead of being added straight from the cache.
    bool processed = false;
    if (set != nullptr) {
      for (const Ptr<MixProcessor>& insert : set->slots) processed = processed || bool(insert);
    }
    Ptr<VObject> attachment;
    if (!processed) processed = track->HasFilter();
    if (!processed) {
      attachment = track->GetAttachmentA();
      processed = dynamic_cast<MixProcessor*>(attachment.get()) != nullptr;
    }

    if (processed) {
      // Read and processed once an output, by each output's own step.
      for (int32_t o = 0; o < outputs; ++o) {
        if (!plays[o]) continue;
        // trackSamples and the loan stay null: the cache holds floats here and the temporary is
        // already borrowed, so MixTrackStep cannot lack a buffer and its result is not looked at.
        OutputWalk walk;
        walk.accumulator = accumulators[o];
        walk.temporary = temporary;
        walk.mixed = mixed[o];
        MixTrackStep(*track, n, gains[o], time, count, walk);
        mixed[o] = walk.mixed;
        failed = failed || walk.failed;
      }
      continue;
    }

    // Read once for every output: where the samples lie in the cache when it holds the
    // whole block, else copied out with the cache's silence where it holds none.
    if (audio == nullptr || !audio->ReadCachedSamples(time, count, shared)) {
      SAMPLE64 actualStart = time;
      int32_t actualCount = count;
      // The copy goes through the same Read, at offset 0, so cached and copied tracks are added
      // alike. A track that cannot be read is left out and makes the result false, while the
      // others still play.
      if (!track->GetCachedSamples(temporary, time, count, &actualStart, &actualCount)) {
        failed = true;
        continue;
      }
      shared.Read(temporary, 0, count);
    }
    // Marked only after the whole block is in: if Read is called for several pieces of it, each
    // must make the same choice between copy and add.
    for (int32_t o = 0; o < outputs; ++o) mixed[o] = mixed[o] || (plays[o] && gains[o] != 0.0f);
  }

  for (int32_t o = 0; o < outputs; ++o) {
    // Beeps come after the tracks and get the mixed flag by address, because an accumulator that
    // no track has written still holds old data.
    if (withBeeps) MixBeeps(nullptr, true, time, count, accumulators[o], &mixed[o]);
    double squares = 0.0;
    if (mixed[o]) {
      squares = SumOfSquares(accumulators[o], count);
      DeliverMix(accumulators[o], buffers[o], count, bytesPerSample, staging);
    } else {
      ClearOutput(buffers[o], count, bytesPerSample);
    }
    AddToOutputMeter(first + o, squares, count);
  }
  const int64_t elapsed = timer.ElapsedMicroseconds();
  // The time is shared out so that the statistics count one call an output: 300 microseconds for
  // two outputs are recorded as two calls of 150.
  for (int32_t o = 0; o < outputs; ++o) RecordDuration(elapsed / outputs);
  return !failed;
}

// Adds a block to an output's running sums under a sequence counter: even at rest, odd while the
// two totals are being changed, say 4, 5, 6. A reader can then tell that it caught a half-made
// update. If another thread is writing the same meter, the block is left out of it instead of
// making the audio thread wait.
void Mixer::AddToOutputMeter(int32_t output, double squares, int32_t count) {
  if (count <= 0) return;
  OutputMeter& meter = m_outputMeters[size_t(output)];
  if (meter.writing.exchange(true, std::memory_order_acquire)) return;
  const uint32_t s = meter.sequence.load(std::memory_order_relaxed);
  meter.sequence.store(s + 1, std::memory_order_relaxed);
  // Released stores: a reader that sees either total also sees the odd sequence.
  meter.squares.store(meter.squares.load(std::memory_order_relaxed) + squares, std::memory_order_release);
  meter.samples.store(meter.samples.load(std::memory_order_relaxed) + count, std::memory_order_release);
  meter.sequence.store(s + 2, std::memory_order_release);
  meter.writing.store(false, std::memory_order_release);
}

bool Mixer::MixTrack(const Ptr<VTrack>& track, void* buffer, const SAMPLE64& time, int32_t count,
                     int32_t bytesPerSample, SAMPLE64* trimStart, int32_t* trimCount) {
  const VTrackAndGain item{track, 0};
  return Mix({GainRow::kTrackOnly, 0}, buffer, time, count, bytesPerSample, &item, 1, false, nullptr, trimStart,
             trimCount);
}

// Renders one track of the given mixer as 16-bit samples, with that mixer's track gain and beeps
// but no matrix row. A bad number or an empty table entry gives silence and false.
bool Mixer::RenderTrack(int32_t n, Mixer& mixer, int16_t* buffer, int32_t count, const SAMPLE64& time) {
  if (n < 0 || n >= kMaxTracks) {
    LogMessage("Mixer: Illegal source channel track %d", n);
    ClearOutput(buffer, count, 2);
    return false;
  }
  const Ptr<VTrack> track = mixer.GetTableTrack(n);
  if (!track) {
    LogMessage("Mixer: non existent source channel track %d", n);
    ClearOutput(buffer, count, 2);
    return false;
  }
  const VTrackAndGain item{track, 0};
  return mixer.Mix({GainRow::kTrackOnly, 0}, buffer, time, count, 2, &item, 1, true, nullptr, nullptr, nullptr);
}

float Mixer::ItemGain(RowChoice rows, const VTrackAndGain& item, int32_t n) const {
  float g = GainOf(rows, n);
  if (item.gain != 0) g *= float(TenthsDbToGain(item.gain));
  return g;
}

// Answers false whenever mute and solo are not done in software; even a track at gain 0 is then
// read and run through its effects, and only the final add is left out. With it on, a gain of 0 or
// less, a mute, or another track's solo silences the track.
bool Mixer::Silenced(VTrack& track, float g, bool muteAndSolo, bool anySolo) {
  return muteAndSolo && (g <= 0.0f || track.IsMuted() || (anySolo && !track.IsSoloed()));
}

// Takes one track through its chain: read, inserts, real-time bridge, conversion to float, filter,
// attached processor, gain and add. False means only that no temporary buffer could be had; a
// failed read is reported in walk.failed and returns true, so that the remaining tracks go on.
bool Mixer::MixTrackStep(VTrack& track, int32_t n, float g, const SAMPLE64& time, int32_t count, OutputWalk& walk) {
  const int32_t width = GetTrackSampleWidth();
  float* destination = walk.accumulator;
  // The first audible track is read into the accumulator, which saves an add and a buffer. Later
  // tracks need the temporary, which is borrowed only when a second one turns up, so a mix of one
  // track takes no slot of that pool.
  if (walk.mixed) {
    if (walk.temporary == nullptr && walk.temporaryLoan != nullptr) {
      walk.temporary = static_cast<float*>(walk.temporaryLoan->Take(size_t(count) * sizeof(float)));
    }
    if (walk.temporary == nullptr) return false;
    destination = walk.temporary;
  }
  void* readInto = width == 4 ? static_cast<void*>(destination) : walk.trackSamples;
  // A track whose insert comes back through the real-time effects is read ahead by
  // the latency of its chain, so that what returns lines up with the timeline.
  TrackInsertBridge* bridge = TrackInsertBridge::GetInstance();
  const int32_t ahead = bridge != nullptr ? bridge->GetInsertDelay(n) : 0;
  const SAMPLE64 readAt = ahead > 0 ? time + ahead : time;
  SAMPLE64 actualStart = readAt;
  int32_t actualCount = count;
  const bool read = track.GetCachedSamples(readInto, readAt, count, &actualStart, &actualCount);
  // Brings the range back to the timeline before trimming: with ahead at 64 and time at 1000 the
  // read starts at 1064, and 1064 - 64 is 1000 again.
  if (ahead > 0) actualStart = actualStart - ahead;
  SAMPLE64* trimStart = walk.trimStart;
  int32_t* trimCount = walk.trimCount;
  if (!read) {
    // A track whose samples are not to be had is silent for this block; the tracks
    // after it still play. Whatever the read left in the destination is overwritten
    // by the next track that plays, or cleared when none does.
    if (!walk.failed) {
      if (trimStart != nullptr) *trimStart = actualStart;
      if (trimCount != nullptr) *trimCount = actualCount;
    }
    walk.failed = true;
    return true;
  }
  if (m_insertsEnabled[size_t(n)].load(std::memory_order_relaxed)) {
    const InsertSet* set = m_publishedInserts[size_t(n)].load(std::memory_order_acquire);
    if (set != nullptr) {
      for (const Ptr<MixProcessor>& insert : set->slots) {
        if (insert) insert->Process(readInto, readInto, readAt, count, width);
      }
    }
  }
  if (bridge != nullptr) bridge->ProcessTrackInsert(n, readInto, count, width);
  if (width != 4 &&
      !ConvertDataType(walk.trackSamples, 0, true, width * 8, width * 8, destination, 1, true, 32, 32, count, nullptr)) {
    // When the conversion fails the destination may still hold old samples, so the track plays as
    // silence.
    std::fill_n(destination, count, 0.0f);
  }
  // Narrows the caller's range to what the tracks read so far share. For a block at 1000 of 512
  // samples, a track that starts at 1100 with 412 moves the start to 1100; its end, 1512, lies
  // before 1100 + 512, so the count becomes 412. The start has to move first, as the count is
  // measured from it. A track reaching outside the range does not widen it and is only logged.
  if (trimStart != nullptr) {
    if (actualStart > *trimStart) {
      *trimStart = actualStart;
    } else if (actualStart != *trimStart) {
      LogMessageW(u"did not trim start %s to %s", TimeText(*trimStart).c_str(), TimeText(actualStart).c_str());
    }
    if (trimCount != nullptr) {
      const SAMPLE64 actualEnd = actualStart + actualCount;
      if (actualEnd < *trimStart + *trimCount) {
        *trimCount = int32_t((actualEnd - *trimStart).GetSamples());
      } else if (*trimCount != actualCount) {
        LogMessage("did not trim number of samples %u to %u", unsigned(*trimCount), unsigned(actualCount));
      }
    }
  }
  // The track's filter slot, on the float samples of the block.
  track.ProcessFilter(destination, time, count, 4);
  const Ptr<VObject> attachment = track.GetAttachmentA();
  if (auto* filter = dynamic_cast<MixProcessor*>(attachment.get())) filter->Process(destination, destination, time, count, 4);
  // The first audible track stays where it was read (the accumulator); the others
  // are scaled and added in one pass.
  if (g == 0.0f) return true;
  // A track at gain 0 has returned above without setting mixed, so the next one overwrites the
  // accumulator.
  if (!walk.mixed) {
    if (g != 1.0f) Scale(destination, count, g);
    walk.mixed = true;
  } else if (g != 1.0f) {
    AddScaled(walk.accumulator, destination, count, g);
  } else {
    AddInto(walk.accumulator, destination, count);
  }
  return true;
}

// The one-output mix behind MixOutput, MixTracks, MixTrack and RenderTrack. It refuses a null
// buffer, a negative count and widths outside 1 to 4, and takes a count of 0 as done. When a pool
// buffer is missing the whole block is cleared; when a track cannot be read only that track is
// missing. Both return false.
bool Mixer::Mix(RowChoice rows, void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample,
                const VTrackAndGain* items, int32_t itemCount, bool mixerBeeps, BeepSource* beeps,
                SAMPLE64* trimStart, int32_t* trimCount, double* squares) {
  PerformanceTimer timer;
  if (squares != nullptr) *squares = 0.0;
  if (trimStart != nullptr) *trimStart = time;
  if (trimCount != nullptr) *trimCount = count;
  if (buffer == nullptr || count < 0 || bytesPerSample < 1 || bytesPerSample > 4) return false;
  if (count == 0) return true;
  MixReader reader(*this);
  const int32_t width = GetTrackSampleWidth();
  const size_t floatBytes = size_t(count) * sizeof(float);
  MixPools& pools = Pools();
  MixBufferLoan trackLoan(pools.trackSamples);
  MixBufferLoan temporaryLoan(pools.temporary);
  MixBufferLoan accumulatorLoan(pools.accumulator);
  MixBufferLoan stagingLoan(pools.staging);
  const auto noBuffer = [&]() {
    LogMessage("AutoThreadSafeDynamicBufferPoolAllocator ERROR");
    ClearOutput(buffer, count, bytesPerSample);
    RecordDuration(timer.ElapsedMicroseconds());
    return false;
  };

  void* trackSamples = nullptr;
  if (width != 4) {
    trackSamples = trackLoan.Take(size_t(count) * size_t(width));
    if (trackSamples == nullptr) return noBuffer();
  }
  // For four-byte output the caller's buffer is the accumulator, so no final copy is needed.
  // Otherwise it is a pool buffer with old contents, which must not be delivered until walk.mixed
  // is set.
  float* accumulator = bytesPerSample == 4 ? static_cast<float*>(buffer)
                                           : static_cast<float*>(accumulatorLoan.Take(floatBytes));
  if (accumulator == nullptr) return noBuffer();
  OutputWalk walk;
  walk.accumulator = accumulator;
  walk.temporaryLoan = &temporaryLoan;
  walk.trackSamples = trackSamples;
  walk.trimStart = trimStart;
  walk.trimCount = trimCount;
  const bool muteAndSolo = m_softwareMuteSolo.load(std::memory_order_relaxed);
  const bool anySolo = m_anySolo.load(std::memory_order_relaxed);

  for (int32_t i = 0; i < itemCount; ++i) {
    VTrack* track = items[i].track.get();
    if (track == nullptr) break;
    const int32_t n = MixerTrackNumber(*track);
    // Skipped without a word: the audio thread does not log (AddTrack told of it).
    if (n < 0 || n >= kMaxTracks) continue;
    const float g = ItemGain(rows, items[i], n);
    if (Silenced(*track, g, muteAndSolo, anySolo)) continue;
    if (!MixTrackStep(*track, n, g, time, count, walk)) return noBuffer();
  }
  bool mixed = walk.mixed;
  const bool failed = walk.failed;

  if (beeps != nullptr || mixerBeeps) MixBeeps(beeps, mixerBeeps, time, count, accumulator, &mixed);

  if (mixed) {
    // Measured on the floats before DeliverMix, so the meter does not depend on the output format.
    if (squares != nullptr) *squares = SumOfSquares(accumulator, count);
    void* staging = nullptr;
    if (bytesPerSample == 3) {
      // Borrowed only now, so a silent block or another width takes no staging slot.
      staging = stagingLoan.Take(size_t(count) * sizeof(int32_t));
      if (staging == nullptr) return noBuffer();
    }
    DeliverMix(accumulator, buffer, count, bytesPerSample, staging);
  } else {
    ClearOutput(buffer, count, bytesPerSample);
  }
  RecordDuration(timer.ElapsedMicroseconds());
  return !failed;
}
