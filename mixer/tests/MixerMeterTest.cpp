// Mixer meters and beeps: the VU level and held peak of a block, track meters read
// from the cache since the last question, the output level of an output's mix, held
// peak positions, tone generators and where a beep lands in the blocks it spans.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "media/audio/AudioToneGenerator.h"
#include "mixer/tests/MixerTestSupport.h"

namespace {

TEST(MixerMeters, ABlockSetsLevelAndHeldPeakThenTheLevelDecaysToTheFloor) {
  Ptr<Mixer> mixer(new Mixer());
  std::vector<float> block(480, 0.0f);
  block[17] = -0.5f;
  block[300] = 0.25f;
  Mixer::AddSamplesToVUMeterData(3, *mixer, block.data(), 480, 4);
  EXPECT_NEAR(mixer->GetVULevel(3), 20.0 * std::log10(0.5) - 480 * 0.00164, 1e-4);
  EXPECT_NEAR(mixer->GetVULevel(3), -6.81, 0.005);
  EXPECT_NEAR(mixer->GetHeldPeak(3), -6.02, 0.005);
  std::vector<float> silence(40000, 0.0f);
  Mixer::AddSamplesToVUMeterData(3, *mixer, silence.data(), 40000, 4);
  EXPECT_EQ(mixer->GetVULevel(3), -60.0f);
  EXPECT_NEAR(mixer->GetHeldPeak(3), -6.02, 0.005);  // held until read

  // Integer samples are converted first: 16384 of 32768 is -6.02 dB.
  std::vector<int16_t> pcm(100, 0);
  pcm[5] = 16384;
  Mixer::AddSamplesToVUMeterData(4, *mixer, pcm.data(), 100, 2);
  EXPECT_NEAR(mixer->GetHeldPeak(4), -6.0206, 1e-3);
  EXPECT_EQ(mixer->GetHeldPeakPosition(4, 600), int32_t((-6.0206 + 60.0) * 10));
  EXPECT_EQ(mixer->GetHeldPeak(4), -60.0f);  // reading the position resets it

  LogCapture log;
  Mixer::AddSamplesToVUMeterData(Mixer::kMaxTracks, *mixer, block.data(), 480, 4);
  Mixer::AddSamplesToVUMeterData(5, *mixer, block.data(), 480, 7);
  EXPECT_TRUE(log.Contains("AddSamplesToVUMeterData: Illegal track " + std::to_string(Mixer::kMaxTracks)));
  EXPECT_TRUE(log.Contains("Mixer::AddSamplesToVUMeterData - Failed in ConvertDataType, so not doing any VU"));
  EXPECT_EQ(mixer->GetVULevel(5), -60.0f);
}

TEST(MixerMeters, HeldPeakPositions) {
  struct Case {
    float peakDb;
    int32_t range;
    int32_t position;
  };
  const Case cases[] = {{-30.0f, 100, 50}, {0.0f, 100, 100}, {-59.0f, 60, 1}, {-60.0f, 100, -1}, {-70.0f, 100, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peakDb);
    Ptr<Mixer> mixer(new Mixer());
    const float sample = std::pow(10.0f, c.peakDb / 20.0f);
    Mixer::AddSamplesToVUMeterData(9, *mixer, &sample, 1, 4);
    EXPECT_EQ(mixer->GetHeldPeakPosition(9, c.range), c.position);
    EXPECT_EQ(mixer->GetHeldPeakPosition(9, c.range), -1);
  }
  Ptr<Mixer> mixer(new Mixer());
  EXPECT_EQ(mixer->GetHeldPeakPosition(Mixer::kMaxTracks, 100), -1);
  EXPECT_EQ(mixer->GetHeldPeakPosition(-1, 100), -1);
}

TEST(MixerMeters, ATrackMeterReadsTheCacheSinceItsLastQuestion) {
  // Loud (0.5) only in [50,000, 60,000): a read that covers it shows -6 dB.
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 2);
  Ptr<AudioTrack> track = FunctionTrack(2, [](int64_t t) { return t >= 50000 && t < 60000 ? 0.5f : 0.01f; });
  mixer->AddTrack(AsTrack(track));
  const Ptr<VTrack> t = AsTrack(track);
  EXPECT_EQ(mixer->GetTrackVUData(t, SAMPLE64(int64_t(40000))), -60.0f);  // first question: nothing before it
  EXPECT_NEAR(mixer->GetTrackVUData(t, SAMPLE64(int64_t(50000))), -40.0, 0.01);  // [40,000, 50,000): quiet
  EXPECT_NEAR(mixer->GetTrackVUData(t, SAMPLE64(int64_t(50100))), -6.02, 0.01);
  // Backwards the read starts at the new time: [50,050, 50,100) is loud.
  EXPECT_NEAR(mixer->GetTrackVUData(t, SAMPLE64(int64_t(50050))), -6.02, 0.01);
  // The same time again: nothing read and the held peak kept for the next reader.
  const float loud = 0.9f;
  Mixer::AddSamplesToVUMeterData(2, *mixer, &loud, 1, 4);
  EXPECT_EQ(mixer->GetTrackVUData(t, SAMPLE64(int64_t(50050))), -60.0f);
  EXPECT_NEAR(mixer->GetHeldPeak(2), 20.0 * std::log10(0.9), 0.01);
  // A jump of more than 44,100 samples reads only the last 10,000 before the new time:
  // from 0 to 70,000 reads [60,000, 70,000), all quiet, never the loud part.
  // (The VU level, which a reset leaves, first falls to the floor: a held peak only
  // rises above it.)
  const std::vector<float> silence(40000, 0.0f);
  Mixer::AddSamplesToVUMeterData(2, *mixer, silence.data(), 40000, 4);
  mixer->ResetMeters();
  EXPECT_EQ(mixer->GetHeldPeak(2), -60.0f);
  EXPECT_EQ(mixer->GetTrackVUData(t, SAMPLE64(int64_t(0))), -60.0f);
  EXPECT_NEAR(mixer->GetTrackVUData(t, SAMPLE64(int64_t(70000))), -40.0, 0.01);
  // Going back more than 44,100 reads 10,000 from the new time: [5,000, 15,000).
  EXPECT_NEAR(mixer->GetTrackVUData(t, SAMPLE64(int64_t(5000))), -40.0, 0.01);

  // Muted, or not soloed while another track is: nothing to show.
  ScopedMuteSoloModel model;
  Ptr<AudioTrack> other = FunctionTrack(3, [](int64_t) { return 0.5f; });
  mixer->AddTrack(AsTrack(other));
  mixer->SoloTrack(AsTrack(other), true);
  EXPECT_EQ(mixer->GetTrackVUData(t, SAMPLE64(int64_t(60000))), -60.0f);
  mixer->SoloTrack(AsTrack(other), false);
  mixer->MuteTrack(t, true);
  EXPECT_EQ(mixer->GetTrackVUData(t, SAMPLE64(int64_t(60000))), -60.0f);
  EXPECT_EQ(mixer->GetTrackVUData(Ptr<VTrack>(), SAMPLE64(int64_t(60000))), -60.0f);
}

TEST(MixerMeters, AnArmedInputsChannelAnswersWhatTheCaptureLeft) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(4, 2);
  Ptr<AudioTrack> track = FunctionTrack(1, [](int64_t) { return 0.9f; });
  mixer->AddTrack(AsTrack(track));
  track->SetArmed(true);
  mixer->SetInputTrack(1, AsTrack(track), 1);
  const float captured = 0.25f;
  Mixer::AddSamplesToVUMeterData(1, *mixer, &captured, 1, 4);
  // The cache (0.9) is not read: the capture path feeds this channel.
  EXPECT_NEAR(mixer->GetTrackVUData(AsTrack(track), SAMPLE64(int64_t(1000))), -12.04, 0.01);
  EXPECT_EQ(mixer->GetHeldPeak(1), -60.0f);
  EXPECT_EQ(mixer->GetTrackVUData(AsTrack(track), SAMPLE64(int64_t(2000))), -60.0f);
}

TEST(MixerMeters, TheOutputLevelIsTheRmsOfWhatTheMixingDeliveredSinceTheLastQuestion) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 2);
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(int64_t(1000))), 0.0f);  // no list
  Ptr<AudioTrack> a = FunctionTrack(0, [](int64_t t) { return t % 2 == 0 ? 0.25f : -0.25f; });
  Ptr<AudioTrack> b = FunctionTrack(2, [](int64_t t) { return t % 2 == 0 ? 0.5f : -0.5f; });
  a->SetRouting(0);
  b->SetRouting(0);
  mixer->AddTrack(AsTrack(a));
  mixer->AddTrack(AsTrack(b));
  // The audio thread mixes the output block by block; the meter keeps what it played.
  const auto play = [&](int64_t from, int64_t to, int32_t width) {
    std::vector<uint8_t> block(256 * 4);
    for (int64_t at = from; at < to; at += 256) {
      ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(at), 256, width, false, nullptr, nullptr));
    }
  };
  play(0, 1024, 4);
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(int64_t(1000))), 0.0f);  // first question
  // Both tracks are played, so both are measured: 0.75, not the first track's 0.25; the
  // question itself mixes nothing (the mixing statistics count no call).
  play(1024, 2048, 2);
  const uint64_t calls = Mixer::GetStatistics().calls;
  EXPECT_NEAR(Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(int64_t(2000))), 0.75, 1e-6);
  EXPECT_EQ(Mixer::GetStatistics().calls, calls);
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(int64_t(2000))), 0.0f);  // same time
  // Nothing mixed since: nothing to show.
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(int64_t(2500))), 0.0f);
  mixer->SetTrackGain(2, 0.0f);
  play(2048, 3072, 3);
  EXPECT_NEAR(Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(int64_t(3000))), 0.25, 1e-6);
  // Another output's meter keeps its own blocks: output 1 was never mixed.
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, 1, SAMPLE64(int64_t(3000))), 0.0f);
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, 256, SAMPLE64(int64_t(3000))), 0.0f);
  EXPECT_EQ(Mixer::GetOutputLevel(*mixer, -1, SAMPLE64(int64_t(3000))), 0.0f);
}

/// Beeps of 4,800 samples (kind 2: generator 1) from each start.
class ListBeepSource : public BeepSource {
 public:
  explicit ListBeepSource(std::vector<int64_t> s, int32_t k = 2) : starts(std::move(s)), kind(k) {}
  bool AnyBeepIn(const SAMPLE64& from, const SAMPLE64& to) override {
    ++anyCalls;
    for (int64_t s : starts) {
      if (SAMPLE64(s) < to && from < SAMPLE64(s + 4800)) return true;
    }
    return false;
  }
  int32_t NextBeep(const SAMPLE64& from, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) override {
    for (size_t i = 0; i < starts.size(); ++i) {
      if (SAMPLE64(starts[i] + 4800) > from) {
        *start = SAMPLE64(starts[i]);
        *end = SAMPLE64(starts[i] + 4800);
        *next = i + 1 < starts.size() ? SAMPLE64(starts[i + 1]) : SAMPLE64(starts[i] + 4800);
        return kind;
      }
    }
    *next = SAMPLE64::Undefined();
    return 0;
  }
  std::vector<int64_t> starts;
  int32_t kind;
  int32_t anyCalls = 0;
};

TEST(MixerBeeps, ABeepIsPlacedExactlyInTheBlocksItSpans) {
  Ptr<Mixer> mixer(new Mixer());
  Mixer::SetToneGenerator(4800, *mixer, 1, 1000.0f, -6.0f, true);
  Mixer::SetToneGenerator(4800, *mixer, 2, 500.0f, -6.0f, true);
  const Ptr<AudioToneGenerator> tone = mixer->GetToneGenerator(1);
  ASSERT_TRUE(tone);
  EXPECT_NEAR(tone->GetAmplitude(), std::pow(10.0f, -6.0f / 20.0f) * 0.25f, 1e-7);
  const auto* samples = reinterpret_cast<const float*>(tone->GetSamples());
  ListBeepSource beeps({1000});
  mixer->SetBeepSource(&beeps);
  // No track: the beep alone; the first block gets generator samples 0..23 at its end.
  std::vector<float> block(1024, 9.0f);
  ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(0)), 1024, 4, true, nullptr, nullptr));
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(block[size_t(i)], 0.0f) << i;
  for (int32_t i = 0; i < 24; ++i) ASSERT_EQ(block[size_t(1000 + i)], samples[i]) << i;
  // The next block starts with samples 24..1047.
  ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(1024)), 1024, 4, true, nullptr, nullptr));
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(block[size_t(i)], samples[24 + i]) << i;
  // Without beeps asked for, silence.
  ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(1024)), 1024, 4, false, nullptr, nullptr));
  EXPECT_EQ(block[0], 0.0f);
  // Over a track: added to the mix. The last block of the beep ends inside it.
  mixer->PhysicalOutputsChanged(0, 2);
  Ptr<AudioTrack> track = FunctionTrack(0, [](int64_t) { return 0.125f; });
  mixer->AddTrack(AsTrack(track));
  ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(5120)), 1024, 4, true, nullptr, nullptr));
  for (int32_t i = 0; i < 680; ++i) ASSERT_FLOAT_EQ(block[size_t(i)], 0.125f + samples[4120 + i]) << i;
  for (int32_t i = 680; i < 1024; ++i) ASSERT_EQ(block[size_t(i)], 0.125f) << i;
  // A disabled generator plays nothing; kinds other than 2 take generator 2.
  EXPECT_TRUE(mixer->EnableToneGenerator(1, false));
  ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(1024)), 1024, 4, true, nullptr, nullptr));
  EXPECT_EQ(block[0], 0.125f);
  beeps.kind = 1;
  ASSERT_TRUE(mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(1024)), 1024, 4, true, nullptr, nullptr));
  const auto* second = reinterpret_cast<const float*>(mixer->GetToneGenerator(2)->GetSamples());
  EXPECT_FLOAT_EQ(block[0], 0.125f + second[24]);
  mixer->SetBeepSource(nullptr);
}

TEST(MixerBeeps, GeneratorsAreMadeOncePerChangeAndMissingOnesAreReported) {
  Ptr<Mixer> mixer(new Mixer());
  EXPECT_FALSE(mixer->EnableToneGenerator(1, true));
  ListBeepSource beeps({0});
  mixer->SetBeepSource(&beeps);
  LogCapture log;
  std::vector<float> block(64);
  for (int32_t i = 0; i < 1000; ++i) {
    mixer->MixOutput(0, block.data(), SAMPLE64(int64_t(0)), 64, 4, true, nullptr, nullptr);
  }
  EXPECT_EQ(log.Count("Beeps not generated"), 2);
  EXPECT_EQ(block[0], 0.0f);

  Mixer::SetToneGenerator(4800, *mixer, 1, 1000.0f, -6.0f, true);
  const Ptr<AudioToneGenerator> first = mixer->GetToneGenerator(1);
  Mixer::SetToneGenerator(4800, *mixer, 1, 1000.0f, -6.0f, false);
  EXPECT_EQ(mixer->GetToneGenerator(1), first);  // same length, frequency, level: kept
  for (const auto& [length, frequency, level] : {std::tuple{4000, 1000.0f, -6.0f}, std::tuple{4800, 800.0f, -6.0f},
                                                 std::tuple{4800, 1000.0f, -12.0f}}) {
    Mixer::SetToneGenerator(length, *mixer, 1, frequency, level, true);
    const Ptr<AudioToneGenerator> made = mixer->GetToneGenerator(1);
    EXPECT_NE(made, first);
    EXPECT_EQ(made->GetSampleCount(), length);
    EXPECT_EQ(made->GetRequestedFrequency(), frequency);
  }
  EXPECT_FALSE(mixer->GetToneGenerator(2));
  mixer->SetBeepSource(nullptr);
}

TEST(MixerBeeps, MixBeepTable) {
  // Generator samples g[k] = k; block of 16 at T = 100; the accumulator holds 1s when
  // something was mixed before.
  Ptr<AudioToneGenerator> gen(new AudioToneGenerator(40, 1000.0f, 0.5f));
  auto* g = reinterpret_cast<float*>(const_cast<uint8_t*>(gen->GetSamples()));
  for (int32_t k = 0; k < 40; ++k) g[k] = float(k);
  struct Case {
    int64_t start, end;
    bool mixedBefore;
    int32_t at;    // first block sample touched (-1: none)
    int32_t from;  // first generator sample used
    int32_t count;
  };
  const Case cases[] = {
      {104, 144, true, 4, 0, 12},   // starts inside the block
      {104, 144, false, 4, 0, 12},  // ... as the first thing mixed: the rest is cleared
      {90, 130, true, 0, 10, 16},   // began before, goes on after
      {90, 110, true, 0, 10, 10},   // began before, ends inside
      {105, 108, true, 5, 0, 3},    // short beep inside the block
      {116, 156, true, -1, 0, 0},   // starts at the block's end
      {60, 100, true, -1, 0, 0},    // ended at the block's start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<float> acc(16, c.mixedBefore ? 1.0f : 5.0f);
    bool mixed = c.mixedBefore;
    Mixer::MixBeep(SAMPLE64(c.start), SAMPLE64(c.end), SAMPLE64(int64_t(100)), 16, acc.data(), &mixed, *gen);
    for (int32_t i = 0; i < 16; ++i) {
      const float base = c.mixedBefore ? 1.0f : (c.at >= 0 ? 0.0f : 5.0f);
      const bool inside = c.at >= 0 && i >= c.at && i < c.at + c.count;
      EXPECT_EQ(acc[size_t(i)], inside ? base + float(c.from + i - c.at) : base) << i;
    }
    EXPECT_EQ(mixed, c.mixedBefore || c.at >= 0);
  }
}

}  // namespace
