// Mixing a block: gains, matrix rows and output gains, the formats of the output,
// silence, mute and solo, inserts and filters, tracks that cannot deliver, the
// physical outputs beyond the stereo pair, and a steady state without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "base/tests/LogCapture.h"
#include "media/audio/SampleProcessing.h"
#include "mixer/MixBufferPool.h"
#include "mixer/tests/MixerTestSupport.h"
#include "timeline/model/TrackFilter.h"

namespace {

constexpr int32_t kBlock = 480;
constexpr int64_t kAt = 1000;

/// A mixer with `outputs` outputs and the tracks routed as given (output per track).
struct Rig {
  explicit Rig(int32_t outputs) : mixer(new Mixer()) { mixer->PhysicalOutputsChanged(0, outputs); }
  Ptr<AudioTrack> Add(int32_t number, int32_t output, float scale = 0.5f) {
    Ptr<AudioTrack> t = PatternTrack(number, number, scale);
    t->SetRouting(output);
    mixer->AddTrack(AsTrack(t));
    tracks.push_back(t);
    return t;
  }
  std::vector<float> Mix(int32_t output, int64_t at = kAt, int32_t count = kBlock, bool* ok = nullptr) {
    std::vector<float> out(size_t(count), 123.0f);
    const bool result = mixer->MixOutput(output, out.data(), SAMPLE64(at), count, 4, false, nullptr, nullptr);
    if (ok != nullptr) *ok = result;
    return out;
  }
  Ptr<Mixer> mixer;
  std::vector<Ptr<AudioTrack>> tracks;
};

/// Σ gains[k] × pattern of track k at each sample of the block.
std::vector<float> Expected(const std::vector<std::pair<int32_t, float>>& parts, int64_t at = kAt,
                            int32_t count = kBlock) {
  std::vector<float> out(size_t(count), 0.0f);
  for (const auto& [number, gain] : parts) {
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] += gain * PatternValue(number, at + i, 0.5f);
  }
  return out;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 1e-6f) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << "sample " << i;
}

TEST(MixerMix, TrackMatrixAndOutputGainsMultiply) {
  Rig rig(2);
  rig.Add(0, 0);
  rig.Add(2, 0);
  rig.Add(4, 0);
  rig.Add(1, 1);
  rig.mixer->SetTrackGain(2, 0.5f);
  rig.mixer->SetMatrixGain(0, 4, 0.25f);
  rig.mixer->SetOutputGain(0, 2.0f);
  ExpectNear(rig.Mix(0), Expected({{0, 2.0f}, {2, 1.0f}, {4, 0.5f}}));
  ExpectNear(rig.Mix(1), Expected({{1, 1.0f}}));
  // Panned centre, the even track is heard on the right as well when it is routed there.
  Ptr<AudioTrack> both = rig.Add(6, -2);
  rig.mixer->SetTrackPan(6, 0.0f);
  ExpectNear(rig.Mix(1), Expected({{1, 1.0f}, {6, 1.0f}}));
  // A list's own gain, in tenths of a dB, and output -1 (track gains only).
  const VTrackAndGain items[] = {{AsTrack(rig.tracks[0]), -60}, {AsTrack(rig.tracks[1]), 0}};
  std::vector<float> out(kBlock);
  ASSERT_TRUE(rig.mixer->MixTracks(-1, out.data(), SAMPLE64(kAt), kBlock, 4, items, 2, nullptr, nullptr, nullptr));
  ExpectNear(out, Expected({{0, float(TenthsDbToGain(-60))}, {2, 0.5f}}));
  // Matrix outputs beyond 7 are refused and leave the buffer alone.
  std::fill(out.begin(), out.end(), 7.0f);
  EXPECT_FALSE(rig.mixer->MixTracks(8, out.data(), SAMPLE64(kAt), kBlock, 4, items, 2, nullptr, nullptr, nullptr));
  EXPECT_FALSE(rig.mixer->MixTracks(-2, out.data(), SAMPLE64(kAt), kBlock, 4, items, 2, nullptr, nullptr, nullptr));
  EXPECT_EQ(out[0], 7.0f);
}

TEST(MixerMix, EveryTrackNumberOfTheTablesHasItsOwnGains) {
  Rig rig(2);
  rig.Add(0, 0);
  rig.Add(200, 0);
  rig.Add(Mixer::kMaxTracks - 2, 0);
  rig.Add(Mixer::kMaxTracks - 1, 1);
  rig.mixer->SetTrackGain(200, 0.5f);
  rig.mixer->SetMatrixGain(0, Mixer::kMaxTracks - 2, 0.25f);
  rig.mixer->SetTrackPan(Mixer::kMaxTracks - 1, 0.5f);
  ExpectNear(rig.Mix(0), Expected({{0, 1.0f}, {200, 0.5f}, {Mixer::kMaxTracks - 2, 0.25f}}));
  ExpectNear(rig.Mix(1), Expected({{Mixer::kMaxTracks - 1, 1.0f}}));
  EXPECT_EQ(rig.mixer->GetTrackPan(Mixer::kMaxTracks - 1), 0.5f);
  EXPECT_EQ(rig.mixer->GetTableTrack(Mixer::kMaxTracks - 2).get(), AsTrack(rig.tracks[2]).get());
}

TEST(MixerMix, EveryPhysicalOutputIsMixed) {
  // Outputs pair up as left and right: tracks routed to outputs 2, 3 and 200 are heard
  // through the rows of their side, as on outputs 0 and 1.
  Rig rig(256);
  rig.Add(2, 2);
  rig.Add(3, 3);
  rig.Add(8, 200);
  rig.Add(9, 201);
  ExpectNear(rig.Mix(2), Expected({{2, 1.0f}}));
  ExpectNear(rig.Mix(3), Expected({{3, 1.0f}}));
  ExpectNear(rig.Mix(200), Expected({{8, 1.0f}}));
  ExpectNear(rig.Mix(201), Expected({{9, 1.0f}}));
  rig.mixer->SetTrackPan(8, 1.0f);  // hard right: gone from its left output
  ExpectNear(rig.Mix(200), Expected({}));
  bool ok = true;
  std::vector<float> out = rig.Mix(256, kAt, kBlock, &ok);
  EXPECT_FALSE(ok);
  ExpectNear(out, Expected({}));

  // A lone output plays every track: the louder of its two sides.
  Rig mono(1);
  mono.Add(0, 0);
  mono.Add(1, 0);
  mono.Add(2, 0);
  mono.mixer->SetTrackPan(2, -0.5f);
  mono.mixer->SetOutputGain(1, 0.5f);
  ExpectNear(mono.Mix(0), Expected({{0, 1.0f}, {1, 0.5f}, {2, 1.0f}}));
}

TEST(MixerMix, EveryTrackTheMixerRoutesIsHeardOnItsOutput) {
  // Odd output counts leave the two sides unequal; the least loaded output of the
  // wrong side would silence the track.
  for (int32_t outputs : {2, 3, 5}) {
    SCOPED_TRACE(outputs);
    Rig rig(outputs);
    for (int32_t n = 0; n < 9; ++n) rig.Add(n, -1);
    for (int32_t n = 0; n < 9; ++n) {
      const int32_t output = rig.tracks[size_t(n)]->GetRouting();
      ASSERT_GE(output, 0);
      std::vector<std::pair<int32_t, float>> heard;
      for (int32_t k = 0; k < 9; ++k) {
        if (rig.tracks[size_t(k)]->GetRouting() == output) heard.push_back({k, 1.0f});
      }
      ExpectNear(rig.Mix(output), Expected(heard));
    }
  }
  // Panned across, a track goes to the other side; centred, anywhere.
  Rig panned(3);
  panned.mixer->SetTrackPan(0, 1.0f);
  panned.mixer->SetTrackPan(1, 0.0f);
  panned.mixer->SetTrackPan(3, -1.5f);
  panned.Add(0, -1);
  panned.Add(1, -1);
  panned.Add(3, -1);
  EXPECT_EQ(panned.tracks[0]->GetRouting(), 1);
  EXPECT_EQ(panned.tracks[1]->GetRouting(), 0);
  EXPECT_EQ(panned.tracks[2]->GetRouting(), 2);
  ExpectNear(panned.Mix(1), Expected({{0, 1.0f}}));
  ExpectNear(panned.Mix(0), Expected({{1, 1.0f}}));
  ExpectNear(panned.Mix(2), Expected({{3, 1.0f}}));
}

TEST(MixerMix, NothingToMixClearsTheBufferInItsFormat) {
  Rig rig(2);
  rig.Add(0, 0);
  rig.Add(2, 0);
  Rig empty(2);
  rig.mixer->SetTrackGain(0, 0.0f);
  rig.mixer->SetTrackGain(2, 0.0f);
  for (Mixer* mixer : {empty.mixer.get(), rig.mixer.get()}) {
    for (int32_t width : {1, 2, 3, 4}) {
      SCOPED_TRACE(width);
      std::vector<uint8_t> out(size_t(kBlock) * size_t(width), 0xAB);
      EXPECT_TRUE(mixer->MixOutput(0, out.data(), SAMPLE64(kAt), kBlock, width, false, nullptr, nullptr));
      EXPECT_EQ(std::count(out.begin(), out.end(), 0), std::ptrdiff_t(out.size()));
    }
  }
  // A zero-gain track mixed first is overwritten by the next one.
  rig.mixer->SetTrackGain(2, 1.0f);
  ExpectNear(rig.Mix(0), Expected({{2, 1.0f}}));
}

TEST(MixerMix, IntegerOutputsAreTheFloatMixConverted) {
  Rig rig(2);
  rig.Add(0, 0, 0.5f);
  rig.Add(2, 0, 0.5f);
  rig.mixer->SetTrackGain(0, 1.6f);
  rig.mixer->SetTrackGain(2, 1.6f);
  const std::vector<float> mix = Expected({{0, 1.6f}, {2, 1.6f}});
  std::vector<int16_t> pcm16(kBlock);
  ASSERT_TRUE(rig.mixer->MixOutput(0, pcm16.data(), SAMPLE64(kAt), kBlock, 2, false, nullptr, nullptr));
  std::vector<uint8_t> pcm24(size_t(kBlock) * 3);
  ASSERT_TRUE(rig.mixer->MixOutput(0, pcm24.data(), SAMPLE64(kAt), kBlock, 3, false, nullptr, nullptr));
  int clipped = 0;
  for (int32_t i = 0; i < kBlock; ++i) {
    const double x = std::clamp(double(mix[size_t(i)]), -1.0, 1.0);
    if (std::fabs(mix[size_t(i)]) >= 1.0f) ++clipped;
    EXPECT_LE(std::fabs(pcm16[size_t(i)] - x * 32768.0), 1.0) << i;
    // Packed little-endian 3-byte samples, taken from the top of 32-bit integers.
    const uint8_t* p = &pcm24[size_t(i) * 3];
    const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    EXPECT_LE(std::fabs(v - x * 8388608.0), 1.0) << i;
  }
  EXPECT_GT(clipped, 0);  // the pattern sums past full scale somewhere: clipped, not wrapped
}

TEST(MixerMix, MuteAndSoloCountOnlyWhenTheMixerAppliesThem) {
  ScopedMuteSoloModel model;
  Rig rig(2);
  Ptr<AudioTrack> a = rig.Add(0, 0);
  Ptr<AudioTrack> b = rig.Add(2, 0);
  Ptr<AudioTrack> c = rig.Add(1, 1);
  Ptr<AudioTrack> d = rig.Add(3, 1);
  rig.mixer->MuteTrack(AsTrack(a), true);
  EXPECT_TRUE(a->IsMuted());
  ExpectNear(rig.Mix(0), Expected({{0, 1.0f}, {2, 1.0f}}));  // flag off: no change
  rig.mixer->SetSoftwareMuteAndSolo(true);
  ExpectNear(rig.Mix(0), Expected({{2, 1.0f}}));
  rig.mixer->SoloTrack(AsTrack(c), true);
  EXPECT_TRUE(rig.mixer->IsAnySolo());
  ExpectNear(rig.Mix(0), Expected({}));
  ExpectNear(rig.Mix(1), Expected({{1, 1.0f}}));
  rig.mixer->SoloTrack(AsTrack(c), false);
  EXPECT_FALSE(rig.mixer->IsAnySolo());
  ExpectNear(rig.Mix(1), Expected({{1, 1.0f}, {3, 1.0f}}));
  // Negative gains are left out too when the mixer applies mute and solo.
  rig.mixer->SetTrackGain(3, -1.0f);
  ExpectNear(rig.Mix(1), Expected({{1, 1.0f}}));
  rig.mixer->SetSoftwareMuteAndSolo(false);
  ExpectNear(rig.Mix(1), Expected({{1, 1.0f}, {3, -1.0f}}));
}

TEST(MixerMix, InsertsAndTheTrackFilterProcessTheTrackBeforeItsGain) {
  Rig rig(2);
  Ptr<AudioTrack> a = rig.Add(0, 0);
  rig.Add(2, 0);
  Ptr<ScalingProcessor> insert(new ScalingProcessor(0.5f));
  Ptr<ScalingProcessor> filter(new ScalingProcessor(-1.0f));
  ASSERT_TRUE(rig.mixer->SetTrackInsert(0, 1, Ptr<MixProcessor>(insert.get())));
  ExpectNear(rig.Mix(0), Expected({{0, 1.0f}, {2, 1.0f}}));  // installed but not enabled
  EXPECT_EQ(insert->calls, 0);
  rig.mixer->SetTrackInsertsEnabled(0, true);
  a->SetAttachmentA(Ptr<VObject>(filter.get()));
  rig.mixer->SetTrackGain(0, 3.0f);
  ExpectNear(rig.Mix(0), Expected({{0, -1.5f}, {2, 1.0f}}));
  EXPECT_EQ(insert->calls, 1);
  EXPECT_EQ(insert->lastWidth, Mixer::GetTrackSampleWidth());
  EXPECT_EQ(filter->calls, 1);
  EXPECT_EQ(filter->lastWidth, 4);
  ASSERT_TRUE(rig.mixer->SetTrackInsert(0, 1, Ptr<MixProcessor>()));
  ExpectNear(rig.Mix(0), Expected({{0, -3.0f}, {2, 1.0f}}));
  EXPECT_FALSE(rig.mixer->SetTrackInsert(0, 3, Ptr<MixProcessor>(insert.get())));
}

namespace {
/// A track filter that turns the phase over and counts its blocks.
class MixerMixSlotFilter : public VObject, public TrackFilter {
 public:
  bool Process(void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) override {
    ++calls;
    lastWidth = bytesPerSample;
    for (int32_t i = 0; i < count; ++i) static_cast<float*>(output)[i] = -static_cast<float*>(input)[i];
    return true;
  }
  int calls = 0;
  int32_t lastWidth = 0;
};
}  // namespace

TEST(MixerMix, TheTrackFilterSlotSoundsOnFloatsAndTakesOnlyFilters) {
  Rig rig(2);
  Ptr<AudioTrack> a = rig.Add(0, 0);
  rig.Add(2, 0);
  Ptr<MixerMixSlotFilter> filter(new MixerMixSlotFilter());
  a->SetFilter(Ptr<VObject>(filter.get()));
  ASSERT_EQ(a->GetFilter().get(), static_cast<VObject*>(filter.get()));
  ExpectNear(rig.Mix(0), Expected({{0, -1.0f}, {2, 1.0f}}));
  EXPECT_EQ(filter->calls, 1);
  EXPECT_EQ(filter->lastWidth, 4);
  a->SetFilter(Ptr<VObject>(new VObject()));  // not a filter: the slot is emptied
  EXPECT_FALSE(a->GetFilter());
  a->SetFilter(Ptr<VObject>(filter.get()));
  a->RemoveFilter();
  ExpectNear(rig.Mix(0), Expected({{0, 1.0f}, {2, 1.0f}}));
  EXPECT_EQ(filter->calls, 1);
}

TEST(MixerMix, ATrackThatCannotDeliverIsSilentWhileTheOthersPlayAndTheTrimTellsWhatWasThere) {
  // The track without samples comes first and last: the mix is reported as failed,
  // yet the track that delivered is heard whole, not cut off with it.
  for (const bool coldFirst : {true, false}) {
    SCOPED_TRACE(coldFirst ? "cold track first" : "cold track last");
    Rig rig(2);
    Ptr<AudioTrack> cold = PatternTrack(2, 2, 0.5f, false);
    cold->SetRouting(0);
    if (coldFirst) rig.mixer->AddTrack(AsTrack(cold));
    rig.Add(0, 0);
    if (!coldFirst) rig.mixer->AddTrack(AsTrack(cold));
    SAMPLE64 start;
    int32_t got = -1;
    std::vector<float> out(kBlock, 7.0f);
    EXPECT_FALSE(rig.mixer->MixOutput(0, out.data(), SAMPLE64(kAt), kBlock, 4, false, &start, &got));
    EXPECT_EQ(got, 0);
    ExpectNear(out, Expected({{0, 1.0f}}));
  }
  SAMPLE64 start;
  int32_t got = -1;
  std::vector<float> out(kBlock, 0.0f);

  // Tracks that hold only part of the block: the trim narrows to what all delivered.
  Rig edge(2);
  edge.Add(0, 0);
  edge.Add(2, 0);
  const int64_t at = kCachedSamples - 100;
  ASSERT_TRUE(edge.mixer->MixOutput(0, out.data(), SAMPLE64(at), kBlock, 4, false, &start, &got));
  EXPECT_EQ(start, SAMPLE64(at));
  EXPECT_EQ(got, 100);
  ExpectNear(std::vector<float>(out.begin(), out.begin() + 100), Expected({{0, 1.0f}, {2, 1.0f}}, at, 100));
}

TEST(MixerMix, SixteenBitCachesAreConvertedToFloatBeforeInsertsGainAndSum) {
  // The engine's track width follows the caches' ("-cache2": 16-bit).
  struct ScopedCacheWidth {
    ScopedCacheWidth() { ConfigureTrackCaches(u"-cache2"); }
    ~ScopedCacheWidth() { ConfigureTrackCaches(u""); }
  } narrow;
  ASSERT_EQ(Mixer::GetTrackSampleWidth(), 2);
  Rig rig(2);
  rig.Add(0, 0);
  rig.Add(2, 0);
  rig.mixer->SetTrackGain(2, 0.5f);
  Ptr<ScalingProcessor> insert(new ScalingProcessor(2.0f));
  rig.mixer->SetTrackInsert(0, 0, Ptr<MixProcessor>(insert.get()));
  rig.mixer->SetTrackInsertsEnabled(0, true);
  const std::vector<float> got = rig.Mix(0);
  EXPECT_EQ(insert->lastWidth, 2);  // inserts see the cache's own samples
  std::vector<float> want(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) {
    const auto cached = [&](int32_t pattern) {
      return float(std::lrint(PatternValue(pattern, kAt + i, 0.5f) * 32767.0f)) / 32768.0f;
    };
    want[size_t(i)] = cached(0) + 0.5f * cached(2);
  }
  ExpectNear(got, want);
}

TEST(MixerMix, TheSteadyStateNeitherAllocatesNorWaits) {
  Rig rig(2);
  for (int32_t n = 0; n < 16; ++n) rig.Add(n, n % 2);
  std::vector<float> left(1024);
  std::vector<int16_t> right(1024);
  std::vector<uint8_t> wide(1024 * 3);
  const auto block = [&](int64_t at) {
    bool ok = rig.mixer->MixOutput(0, left.data(), SAMPLE64(at), 1024, 4, true, nullptr, nullptr);
    ok = rig.mixer->MixOutput(1, right.data(), SAMPLE64(at), 1024, 2, true, nullptr, nullptr) && ok;
    ok = rig.mixer->MixOutput(1, wide.data(), SAMPLE64(at), 1024, 3, true, nullptr, nullptr) && ok;
    return ok;
  };
  ASSERT_TRUE(block(0));  // the first block sizes the pools' buffers
  const MixStatistics before = Mixer::GetStatistics();
  uint64_t allocations = 0;
  {
    AllocationCounter counter;
    for (int64_t at = 1024; at + 1024 <= kCachedSamples; at += 1024) ASSERT_TRUE(block(at));
    allocations = counter.GetCount();
  }
  const MixStatistics after = Mixer::GetStatistics();
  EXPECT_EQ(after.poolWaits, before.poolWaits);
  EXPECT_EQ(after.toneLockWaits, before.toneLockWaits);
  EXPECT_GT(after.calls, before.calls);
  if (!AllocationCounter::IsAvailable()) GTEST_SKIP() << "allocations are not counted in this build";
  EXPECT_EQ(allocations, 0u);
  // The counter itself sees what the thread allocates.
  AllocationCounter counter;
  std::vector<int> v(10);
  EXPECT_EQ(counter.GetCount(), 1u);
}

TEST(MixBufferPool, WaitsAreBoundedWhenEveryBufferIsOut) {
  MixBufferPool pool;
  pool.SetWaitLimit(1000);
  int32_t slots[MixBufferPool::kBuffers];
  for (int32_t& s : slots) ASSERT_NE(pool.Borrow(4096, &s), nullptr);
  int32_t none = 7;
  EXPECT_EQ(pool.Borrow(16, &none), nullptr);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(pool.GetWaitCount(), 1u);
  EXPECT_EQ(pool.GetFailureCount(), 1u);
  pool.GiveBack(slots[3]);
  int32_t again = -1;
  void* buffer = pool.Borrow(8192, &again);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(again, slots[3]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 64, 0u);
  const uint64_t grown = pool.GetGrowthCount();
  pool.GiveBack(again);
  ASSERT_NE(pool.Borrow(8192, &again), nullptr);  // the same size again: no growth
  EXPECT_EQ(pool.GetGrowthCount(), grown);
  for (int32_t s : slots) pool.GiveBack(s);
}

}  // namespace

namespace {

TEST(MixerMix, AnExhaustedPoolEndsTheMixWithSilenceAfterABoundedWait) {
  Rig rig(2);
  rig.Add(0, 0);
  rig.Add(2, 0);
  MixBufferPool& pool = Mixer::GetPool(Mixer::Pool::kAccumulator);
  pool.SetWaitLimit(2000);
  std::vector<int32_t> slots(MixBufferPool::kBuffers, -1);
  for (int32_t& s : slots) ASSERT_NE(pool.Borrow(64, &s), nullptr);
  LogCapture log;
  const MixStatistics before = Mixer::GetStatistics();
  std::vector<int16_t> out(kBlock, 77);
  // A 16-bit output needs an accumulator of its own: none comes, so the block is silence.
  EXPECT_FALSE(rig.mixer->MixOutput(0, out.data(), SAMPLE64(kAt), kBlock, 2, false, nullptr, nullptr));
  EXPECT_EQ(std::count(out.begin(), out.end(), int16_t(0)), kBlock);
  EXPECT_TRUE(log.Contains("AutoThreadSafeDynamicBufferPoolAllocator ERROR"));
  const MixStatistics after = Mixer::GetStatistics();
  EXPECT_EQ(after.poolWaits, before.poolWaits + 1);
  EXPECT_EQ(after.poolFailures, before.poolFailures + 1);
  // A float output is its own accumulator and still mixes.
  ExpectNear(rig.Mix(0), Expected({{0, 1.0f}, {2, 1.0f}}));
  for (int32_t s : slots) pool.GiveBack(s);
  pool.SetWaitLimit(MixBufferPool::kDefaultWaitMicroseconds);
  ASSERT_TRUE(rig.mixer->MixOutput(0, out.data(), SAMPLE64(kAt), kBlock, 2, false, nullptr, nullptr));
  EXPECT_NE(std::count(out.begin(), out.end(), int16_t(0)), kBlock);
}

}  // namespace

namespace {

TEST(MixerMix, OneTrackAloneAtItsTrackGain) {
  Rig rig(2);
  Ptr<AudioTrack> odd = rig.Add(3, 0);  // routed left, panned right: silent on its output
  rig.mixer->SetTrackGain(3, 0.5f);
  ExpectNear(rig.Mix(0), Expected({}));
  std::vector<float> alone(kBlock);
  ASSERT_TRUE(rig.mixer->MixTrack(AsTrack(odd), alone.data(), SAMPLE64(kAt), kBlock, 4, nullptr, nullptr));
  ExpectNear(alone, Expected({{3, 0.5f}}));

  LogCapture log;
  std::vector<int16_t> pcm(kBlock, 5);
  EXPECT_FALSE(Mixer::RenderTrack(Mixer::kMaxTracks, *rig.mixer, pcm.data(), kBlock, SAMPLE64(kAt)));
  EXPECT_EQ(std::count(pcm.begin(), pcm.end(), int16_t(0)), kBlock);
  std::fill(pcm.begin(), pcm.end(), int16_t(5));
  EXPECT_FALSE(Mixer::RenderTrack(7, *rig.mixer, pcm.data(), kBlock, SAMPLE64(kAt)));
  EXPECT_EQ(std::count(pcm.begin(), pcm.end(), int16_t(0)), kBlock);
  EXPECT_TRUE(log.Contains("Mixer: Illegal source channel track " + std::to_string(Mixer::kMaxTracks)));
  EXPECT_TRUE(log.Contains("Mixer: non existent source channel track 7"));
  ASSERT_TRUE(Mixer::RenderTrack(3, *rig.mixer, pcm.data(), kBlock, SAMPLE64(kAt)));
  const std::vector<float> want = Expected({{3, 0.5f}});
  for (int32_t i = 0; i < kBlock; ++i) EXPECT_LE(std::fabs(pcm[size_t(i)] - want[size_t(i)] * 32768.0), 1.0) << i;
}

}  // namespace

namespace {

TEST(MixerMix, TrackNumbersOutsideTheTablesAreSkippedAndAMixerWithoutOutputsTakesNoTrack) {
  Rig rig(2);
  rig.Add(0, 0);
  Ptr<AudioTrack> high = PatternTrack(Mixer::kMaxTracks, 1);
  Ptr<AudioTrack> negative = PatternTrack(-5, 2);
  LogCapture log;
  const VTrackAndGain items[] = {{AsTrack(high), 0}, {AsTrack(rig.tracks[0]), 0}, {AsTrack(negative), 0}};
  std::vector<float> out(kBlock);
  ASSERT_TRUE(rig.mixer->MixTracks(0, out.data(), SAMPLE64(kAt), kBlock, 4, items, 3, nullptr, nullptr, nullptr));
  ExpectNear(out, Expected({{0, 1.0f}}));
  // The mix, on the audio thread, says nothing; routing such a track is what is logged.
  EXPECT_EQ(log.Count("Illegal track num"), 0);
  high->SetRouting(0);
  rig.mixer->AddTrack(AsTrack(high));
  negative->SetRouting(-2);
  rig.mixer->AddTrackToAllOutputs(AsTrack(negative));
  EXPECT_EQ(log.Count("Illegal track num"), 2);
  ExpectNear(rig.Mix(0), Expected({{0, 1.0f}}));
  // A null track ends the list.
  const VTrackAndGain cut[] = {{Ptr<VTrack>(), 0}, {AsTrack(rig.tracks[0]), 0}};
  ASSERT_TRUE(rig.mixer->MixTracks(0, out.data(), SAMPLE64(kAt), kBlock, 4, cut, 2, nullptr, nullptr, nullptr));
  ExpectNear(out, Expected({}));

  Ptr<Mixer> unset(new Mixer());
  EXPECT_EQ(unset->AddTrack(AsTrack(high)), -1);
  EXPECT_EQ(unset->AddTrack(Ptr<VTrack>()), -1);
  EXPECT_TRUE(log.Contains("Mixer::AddTrack: no physical output to route a track to"));
}

/// A source that always answers the time it was asked from: it never moves on.
class StuckBeepSource : public BeepSource {
 public:
  bool AnyBeepIn(const SAMPLE64&, const SAMPLE64&) override { return true; }
  int32_t NextBeep(const SAMPLE64& from, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) override {
    ++calls;
    *start = from;
    *end = from + int32_t(10);
    *next = from;
    return 2;
  }
  int32_t calls = 0;
};

TEST(MixerMix, ABeepSourceThatDoesNotMoveOnCannotHoldTheMix) {
  Rig rig(2);
  Mixer::SetToneGenerator(100, *rig.mixer, 1, 1000.0f, 0.0f, true);
  Mixer::SetToneGenerator(100, *rig.mixer, 2, 1000.0f, 0.0f, true);
  StuckBeepSource stuck;
  rig.mixer->SetBeepSource(&stuck);
  std::vector<float> out(kBlock);
  EXPECT_TRUE(rig.mixer->MixOutput(0, out.data(), SAMPLE64(kAt), kBlock, 4, true, nullptr, nullptr));
  EXPECT_EQ(stuck.calls, 1);
  rig.mixer->SetBeepSource(nullptr);
}

}  // namespace

namespace {
/// The play engine of a cache that plays forwards from `position`.
class MixerMixPlaying : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1.0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  int64_t position = 0;
};
}  // namespace

TEST(MixerMix, OutputsMixedInOneWalkAreThoseMixedOneByOneToTheBit) {
  // Every track on both sides, in every way a track can sound: gains and pans, a zero
  // gain first, mute and solo, an insert, a filter, a track whose cache is cold and
  // one whose small ring has wrapped and ends inside the block.
  ScopedMuteSoloModel model;
  Rig rig(2);
  for (int32_t n = 0; n < 10; ++n) rig.Add(n, -2);
  Ptr<AudioTrack> cold = PatternTrack(10, 10, 0.5f, false);
  cold->SetRouting(-2);
  rig.mixer->AddTrack(AsTrack(cold));
  Ptr<AudioTrack> ringed(new AudioTrack(Ptr<AudioCache>(new AudioCache(65536 * CacheBytesPerSample()))));
  {
    Ptr<PatternClip> clip(new PatternClip(11, 0.5f));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(int64_t(10) * kCachedSamples));
    ASSERT_TRUE(ringed->InsertClip(Ptr<VClip>(clip), 0, true, true));
  }
  ringed->SetTrackNumber(11, 11);
  ringed->SetRouting(-2);
  Ptr<MixerMixPlaying> engine(new MixerMixPlaying());
  ASSERT_EQ(ringed->SetupCache(Ptr<VObject>(engine.get()), true, true), 1);
  for (int64_t at = 0; at <= 60000; at += 20000) {
    engine->position = at;
    ringed->UpdateCache(Ptr<VObject>(engine.get()), SAMPLE64(at));
  }
  rig.mixer->AddTrack(AsTrack(ringed));
  SAMPLE64 start, end;
  ringed->GetCache()->GetRange(start, end);
  ASSERT_TRUE(start.IsDefined() && end.IsDefined());
  const int64_t ringEnd = int64_t(end.GetSamples() + 0.5);
  ASSERT_GT(ringEnd, 65536);  // the ring has gone round
  // The block where the ring wraps: its samples come in two pieces.
  struct Pieces : public AudioCacheReader {
    void Read(const void*, int32_t offset, int32_t count) override {
      ++pieces;
      covered += count;
      EXPECT_EQ(offset, covered - count);
    }
    int pieces = 0;
    int32_t covered = 0;
  };
  int64_t wrap = -1;
  for (int64_t at = int64_t(start.GetSamples() + 0.5); at + kBlock <= ringEnd && wrap < 0; at += 97) {
    Pieces p;
    ASSERT_TRUE(ringed->GetCache()->ReadSamples(SAMPLE64(at), kBlock, p));
    EXPECT_EQ(p.covered, kBlock);
    if (p.pieces == 2) wrap = at;
  }
  ASSERT_GE(wrap, 0);
  Pieces none;
  EXPECT_FALSE(ringed->GetCache()->ReadSamples(SAMPLE64(ringEnd - 10), kBlock, none));
  EXPECT_EQ(none.pieces, 0);

  Ptr<ScalingProcessor> insert(new ScalingProcessor(0.5f));
  rig.mixer->SetTrackInsert(3, 0, Ptr<MixProcessor>(insert.get()));
  rig.mixer->SetTrackInsertsEnabled(3, true);
  Ptr<MixerMixSlotFilter> filter(new MixerMixSlotFilter());
  rig.tracks[5]->SetFilter(Ptr<VObject>(filter.get()));
  rig.mixer->SetTrackGain(0, 0.0f);
  rig.mixer->SetTrackGain(1, 1.7f);
  rig.mixer->SetTrackPan(2, -0.6f);
  rig.mixer->SetTrackPan(4, 1.0f);
  rig.mixer->SetTrackGain(6, -0.25f);

  struct Case {
    const char* what;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"as set", [] {}},
      {"software mute", [&] {
         rig.mixer->SetSoftwareMuteAndSolo(true);
         rig.mixer->MuteTrack(AsTrack(rig.tracks[7]), true);
       }},
      {"a solo", [&] { rig.mixer->SoloTrack(AsTrack(rig.tracks[1]), true); }},
      {"solo off, unity gains", [&] {
         rig.mixer->SoloTrack(AsTrack(rig.tracks[1]), false);
         rig.mixer->SetTrackGain(0, 1.0f);
         rig.mixer->SetTrackGain(6, 1.0f);
       }},
  };
  const int64_t times[] = {kAt, 4097, wrap, ringEnd - 300, kCachedSamples - 100};
  for (const Case& c : cases) {
    c.set();
    for (const int64_t at : times) {
      for (const int32_t width : {4, 3, 2}) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(at) + " width " + std::to_string(width));
        std::vector<uint8_t> one[2], together[2];
        for (int32_t o = 0; o < 2; ++o) {
          one[o].assign(size_t(kBlock) * size_t(width), 0x5A);
          together[o].assign(size_t(kBlock) * size_t(width), 0xA5);
        }
        const int32_t insertBefore = insert->calls;
        const int filterBefore = filter->calls;
        bool ok = true;
        for (int32_t o = 0; o < 2; ++o) {
          ok = rig.mixer->MixOutput(o, one[o].data(), SAMPLE64(at), kBlock, width, false, nullptr, nullptr) && ok;
        }
        const int32_t insertCalls = insert->calls;
        const int filterCalls = filter->calls;
        void* const buffers[2] = {together[0].data(), together[1].data()};
        EXPECT_EQ(rig.mixer->MixOutputs(0, 2, buffers, SAMPLE64(at), kBlock, width, false), ok);
        if (&c == &cases[0]) {
          EXPECT_FALSE(ok);  // the cold track
        }
        for (int32_t o = 0; o < 2; ++o) EXPECT_EQ(one[o], together[o]) << "output " << o;
        // The processed tracks ran as often as one by one: once an output they sound on.
        EXPECT_EQ(insert->calls - insertCalls, insertCalls - insertBefore);
        EXPECT_EQ(filter->calls - filterCalls, filterCalls - filterBefore);
        // Each output alone through the walk: the same bytes and the same answer.
        const int32_t insertPair = insert->calls;
        const int filterPair = filter->calls;
        bool aloneOk = true;
        for (int32_t o = 0; o < 2; ++o) {
          std::vector<uint8_t> alone(size_t(kBlock) * size_t(width), 0x3C);
          void* const single[1] = {alone.data()};
          aloneOk = rig.mixer->MixOutputs(o, 1, single, SAMPLE64(at), kBlock, width, false) && aloneOk;
          EXPECT_EQ(one[o], alone) << "output " << o << " alone";
        }
        EXPECT_EQ(aloneOk, ok);
        EXPECT_EQ(insert->calls - insertPair, insertCalls - insertBefore);
        EXPECT_EQ(filter->calls - filterPair, filterCalls - filterBefore);
      }
    }
  }
  // One output mixes as MixOutput does; outputs the mixer does not have fail.
  std::vector<float> a(kBlock), b(kBlock);
  void* const single[1] = {b.data()};
  rig.mixer->MixOutput(1, a.data(), SAMPLE64(kAt), kBlock, 4, false, nullptr, nullptr);
  rig.mixer->MixOutputs(1, 1, single, SAMPLE64(kAt), kBlock, 4, false);
  EXPECT_EQ(a, b);
  void* const beyond[2] = {a.data(), b.data()};
  EXPECT_FALSE(rig.mixer->MixOutputs(255, 2, beyond, SAMPLE64(kAt), kBlock, 4, false));
}
