// The mixer under threads: an audio thread mixes both outputs block after block and a
// meter thread reads track meters and output levels, while the routing side adds and
// removes tracks, changes the outputs and gains, and sets up tones and the beep
// source. Mixing must never see a list being changed. The audio, capture and meter
// threads take a few turns for each round of the routing side (base/tests/StressPace.h),
// so that their locks (the tone lock a block holds while it beeps, the meters') never
// keep it waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/tests/StressPace.h"
#include "mixer/tests/MixerTestSupport.h"

namespace {

class EveryBlockBeeps : public BeepSource {
 public:
  bool AnyBeepIn(const SAMPLE64&, const SAMPLE64&) override { return true; }
  int32_t NextBeep(const SAMPLE64& from, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) override {
    *start = from;
    *end = from + int32_t(256);
    *next = from + int32_t(256);
    return 2;
  }
};

TEST(MixerStress, MixingAndMeteringWhileTracksAreRoutedAndRemoved) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 4);
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t n = 0; n < 12; ++n) tracks.push_back(PatternTrack(n, n, 0.1f));
  EveryBlockBeeps beeps;
  std::atomic<int64_t> blocks{0};
  StressPace pace(2);

  std::thread audio([&] {
    std::vector<float> left(256);
    std::vector<int16_t> right(256);
    int64_t at = 0;
    StressPace::Turns turns(pace);
    while (turns.Take()) {
      mixer->MixOutput(0, left.data(), SAMPLE64(at), 256, 4, true, nullptr, nullptr);
      mixer->MixOutput(1, right.data(), SAMPLE64(at), 256, 2, true, nullptr, nullptr);
      // Twelve tracks of level 0.1 at gains up to 2.5, the tone and the full-scale beep
      // stay below 8 (4.02 has been seen); a list read while it changes would not.
      for (float v : left) ASSERT_LT(std::fabs(v), 8.0f);
      at = (at + 256) % (kCachedSamples - 256);
      blocks.fetch_add(1);
    }
  });
  // The capture side feeds 16-bit input blocks while the meter timer reads tracks:
  // each converts its integers in scratch of its own.
  std::thread capture([&] {
    std::vector<int16_t> pcm(480);
    int32_t k = 0;
    StressPace::Turns turns(pace);
    while (turns.Take()) {
      for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((k * 7 + int32_t(i) * 131) % 30000 - 15000);
      Mixer::AddSamplesToVUMeterData(k % 12, *mixer, pcm.data(), 480, 2);
      ++k;
    }
  });
  std::thread meters([&] {
    int64_t at = 0;
    StressPace::Turns turns(pace);
    while (turns.Take()) {
      for (const Ptr<AudioTrack>& t : tracks) mixer->GetTrackVUData(AsTrack(t), SAMPLE64(at));
      std::vector<int16_t> pcm(480, int16_t(at % 20000));
      Mixer::AddSamplesToVUMeterData(int32_t(at % 12), *mixer, pcm.data(), 480, 2);
      Mixer::GetOutputLevel(*mixer, 0, SAMPLE64(at));
      Mixer::GetOutputLevel(*mixer, 3, SAMPLE64(at));
      mixer->GetHeldPeakPosition(int32_t(at % 12), 100);
      at = (at + 480) % (kCachedSamples - 480);
    }
  });

  for (int32_t round = 0; round < 300; ++round) {
    pace.Step();
    for (const Ptr<AudioTrack>& t : tracks) {
      t->SetRouting(round % 3 == 0 ? -2 : -1);
      mixer->AddTrack(AsTrack(t));
    }
    mixer->SetTrackGain(round % 12, 0.5f + float(round % 3));
    mixer->SetTrackPan(round % 12, float(round % 5) / 2.0f - 1.0f);
    if (round % 10 == 0) {
      Mixer::SetToneGenerator(256 + round, *mixer, 1 + round % 2, 440.0f + float(round), -12.0f, true);
      mixer->SetBeepSource(round % 20 == 0 ? &beeps : nullptr);
    }
    if (round % 25 == 0) mixer->PhysicalOutputsChanged(0, round % 50 == 0 ? 2 : 4);
    for (size_t i = 0; i < tracks.size(); i += 2) {
      if (tracks[i]->GetRouting() == -2) {
        mixer->RemoveTrackFromAllOutputs(AsTrack(tracks[i]));
      } else {
        mixer->RemoveTrack(AsTrack(tracks[i]));
      }
    }
    if (round % 7 == 0) mixer->RemoveAllTracks();
  }
  // On (to a deadline) until the audio thread has mixed a hundred blocks, a step a
  // millisecond.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (blocks.load() < 100 && std::chrono::steady_clock::now() < deadline) {
    pace.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pace.End();
  audio.join();
  capture.join();
  meters.join();
  EXPECT_GE(blocks.load(), 100);
  mixer->SetBeepSource(nullptr);
  mixer->RemoveAllTracks();
  EXPECT_EQ(Mixer::GetStatistics().poolFailures, 0u);
}

TEST(MixerStress, TracksArmedAndDisarmedWhileTheMeterThreadAsks) {
  // The GUI thread arms and disarms the input tracks while the meter thread asks
  // which inputs carry an armed track; the last word of the GUI thread stands.
  constexpr int32_t kInputs = 4;
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(kInputs, 2);
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t n = 0; n < kInputs; ++n) {
    tracks.push_back(PatternTrack(n, n, 0.1f, false));
    mixer->AddTrack(AsTrack(tracks.back()));
    mixer->SetInputTrack(n, AsTrack(tracks.back()), n);
  }
  std::atomic<bool> stop{false};
  std::atomic<int64_t> questions{0};
  std::thread meters([&] {
    while (!stop.load()) {
      for (int32_t i = 0; i < kInputs; ++i) {
        if (mixer->IsTrackArmed(i)) questions.fetch_add(1);
        tracks[size_t(i)]->IsArmed();
      }
      questions.fetch_add(1);
    }
  });
  for (int32_t round = 0; round < 20000; ++round) {
    tracks[size_t(round % kInputs)]->SetArmed(round % 3 != 0);
  }
  while (questions.load() < 100) std::this_thread::yield();
  stop = true;
  meters.join();
  for (int32_t i = 0; i < kInputs; ++i) {
    const int32_t last = 20000 - kInputs + i;
    EXPECT_EQ(mixer->IsTrackArmed(i), last % 3 != 0) << i;
  }
  mixer->RemoveAllTracks();
  for (const Ptr<AudioTrack>& t : tracks) EXPECT_FALSE(t->IsArmed());
}

}  // namespace
