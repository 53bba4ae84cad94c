// The callback engine: the time one period takes with 32 tracks at 256 frames (48 kHz,
// a period of 5.33 ms). The tracks are mono float WAV files made by sox (2 s), each one
// clip on an audio track whose cache is filled, on the engine's own stereo mixer (every
// track on both outputs). Each period is the engine's own ProcessCycle, called as the
// device's thread calls it, over 2 s of timeline; "p50_share" and "p99_share" are those
// percentiles of the period time over the period's length: p99 must stay under 0.2.
// Beside it, its peers on the same tracks and blocks: the mixer alone mixing both
// outputs of each 256-frame block, and memcpy of as many samples (32 tracks x 2 outputs
// x 256 floats) as the mix reads. "UnderJack" plays the same tracks for 2 s through a
// dummy JACK server of its own (jackd -d dummy -r 48000 -p 256), each period timed
// inside the server's process callback, with the xruns the server counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/SystemInformation.h"
#include "engines/AsioAudioEngine.h"
#include "media/audio/AudioCache.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "mixer/Mixer.h"
#include "platform/tests/JackServerFixture.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kTracks = 32;
constexpr int64_t kFrames = 96000;
constexpr uint32_t kPeriod = 256;
constexpr int32_t kRing = 262144;
constexpr double kPeriodSeconds = double(kPeriod) / 48000.0;

const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> v;
    char pattern[] = "/tmp/orvix-callbackbench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return v;
    static std::string made;
    made = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    for (int i = 0; i < kTracks; ++i) {
      const std::string file = made + "/t" + std::to_string(i) + ".wav";
      const std::string command = "sox -n -r 48000 -c 1 -b 32 -e floating-point '" + file + "' synth 2 sine " +
                                  std::to_string(60 + 37 * i) + " gain -30 2>/dev/null";
      if (std::system(command.c_str()) != 0) return std::vector<std::string>();
      v.push_back(file);
    }
    return v;
  }();
  return files;
}

class PlayPosition : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1.0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(int64_t(0)); }
  double GetCacheVelocityLimit() override { return 20000; }
};

/// The tracks with filled caches on a stereo mixer; null when a file cannot be opened.
Ptr<Mixer> OpenTracks(std::vector<Ptr<AudioTrack>>& tracks) {
  SetSystemSampleRate(48000, 1);
  InitCPUDetails();
  const std::vector<std::string>& files = Files();
  if (files.size() != size_t(kTracks)) return Ptr<Mixer>();
  Ptr<Mixer> mixer(new Mixer());
  mixer->SetSoftwareMuteAndSolo(true);
  mixer->PhysicalOutputsChanged(2, 2);
  Ptr<PlayPosition> position(new PlayPosition());
  for (int t = 0; t < kTracks; ++t) {
    const std::u16string path(files[size_t(t)].begin(), files[size_t(t)].end());
    Ptr<VMedia> media = CreateMedia(nullptr, path.c_str(), nullptr, MediaGuid(0x500000000ull, uint64_t(t + 1)), nullptr);
    Ptr<VSound> sound = media && media->IsAudio() ? PtrCast<VSound>(media) : Ptr<VSound>();
    if (!sound || !sound->IsOnline()) return Ptr<Mixer>();
    Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(kRing * Mixer::GetTrackSampleWidth()))));
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(kFrames));
    track->InsertClip(Ptr<VClip>(clip), 0, true, true);
    track->SetTrackNumber(t, t);
    track->SetRouting(-2);
    mixer->AddTrack(Ptr<VTrack>(track.get()));
    if (track->SetupCache(Ptr<VObject>(position.get()), true, false) != 1) return Ptr<Mixer>();
    tracks.push_back(track);
  }
  return mixer;
}

/// Percentile `p` (0..1) of the durations, over the period's length.
double Share(std::vector<double> seconds, double p) {
  if (seconds.empty()) return 0.0;
  const size_t k = std::min(seconds.size() - 1, size_t(p * double(seconds.size())));
  std::nth_element(seconds.begin(), seconds.begin() + std::ptrdiff_t(k), seconds.end());
  return seconds[k] / kPeriodSeconds;
}

void Report(benchmark::State& state, const std::vector<double>& durations) {
  state.counters["p50_share"] = Share(durations, 0.50);
  state.counters["p99_share"] = Share(durations, 0.99);
  state.counters["max_share"] = Share(durations, 1.0);
  state.SetItemsProcessed(int64_t(durations.size()) * kTracks * kPeriod);
}

using SteadyClock = std::chrono::steady_clock;

/// The engine's periods at `speed` over the 2 s of the tracks (a quarter of it at 4x).
void BM_CallbackEngineThirtyTwoTracksPeriod(benchmark::State& state) {
  const int32_t speed = int32_t(state.range(0));
  std::vector<Ptr<AudioTrack>> tracks;
  Ptr<Mixer> mixer = OpenTracks(tracks);
  if (!mixer) return state.SkipWithError("sox or the media factory could not make the tracks");
  g_audioEngineSettings.bufferSize = 9600;
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([] { return std::make_unique<plat::SimCallbackAudio>(48000, kPeriod); }));
  if (!engine->IsReady() || !engine->Start()) return state.SkipWithError("the engine did not start");
  engine->CreateMixer(mixer);
  if (engine->GetMixer()->GetOutputTracks(0).size() != size_t(kTracks)) {
    return state.SkipWithError("the engine's mixer did not take the tracks");
  }
  std::vector<float> in0(kPeriod, 0.0f), in1(kPeriod, 0.0f), out0(kPeriod), out1(kPeriod);
  const float* inputs[2] = {in0.data(), in1.data()};
  float* outputs[2] = {out0.data(), out1.data()};
  const int64_t periods = kFrames * 10000 / std::abs(speed) / kPeriod - 1;
  std::vector<double> durations;
  durations.reserve(size_t(periods) * 64);
  uint64_t counter = 0;
  for (auto _ : state) {
    engine->StopAt(SAMPLE64(int64_t(speed > 0 ? 0 : kFrames - 1)));
    engine->SetPlaySpeed(speed);
    for (int64_t p = 0; p < periods; ++p) {
      plat::CallbackCycle cycle;
      cycle.frameTime = counter;
      cycle.valid = true;
      const auto t0 = SteadyClock::now();
      engine->ProcessCycle(cycle, inputs, 2, outputs, 2, kPeriod);
      durations.push_back(std::chrono::duration<double>(SteadyClock::now() - t0).count());
      benchmark::DoNotOptimize(out0.data());
      counter += kPeriod;
    }
    engine->Stop();
    // The stop request reaches the period that follows.
    plat::CallbackCycle cycle;
    cycle.frameTime = counter;
    engine->ProcessCycle(cycle, inputs, 2, outputs, 2, kPeriod);
    counter += kPeriod;
  }
  if (engine->GetStatistics().mixFailures != 0) state.SkipWithError("a period's mix failed");
  engine->Shutdown();
  Report(state, durations);
}
BENCHMARK(BM_CallbackEngineThirtyTwoTracksPeriod)->Arg(10000)->Arg(40000)->Arg(-10000)->Unit(benchmark::kMillisecond);

/// Peer: the same mixer alone, both outputs of each 256-frame block.
void BM_CallbackEnginePeerMixerAlone(benchmark::State& state) {
  std::vector<Ptr<AudioTrack>> tracks;
  Ptr<Mixer> mixer = OpenTracks(tracks);
  if (!mixer) return state.SkipWithError("sox or the media factory could not make the tracks");
  std::vector<float> left(kPeriod), right(kPeriod);
  std::vector<double> durations;
  for (auto _ : state) {
    for (int64_t at = 0; at + kPeriod <= kFrames; at += kPeriod) {
      const auto t0 = SteadyClock::now();
      mixer->MixOutput(0, left.data(), SAMPLE64(at), kPeriod, 4, true, nullptr, nullptr);
      mixer->MixOutput(1, right.data(), SAMPLE64(at), kPeriod, 4, true, nullptr, nullptr);
      durations.push_back(std::chrono::duration<double>(SteadyClock::now() - t0).count());
      benchmark::DoNotOptimize(left.data());
    }
  }
  Report(state, durations);
}
BENCHMARK(BM_CallbackEnginePeerMixerAlone)->Unit(benchmark::kMillisecond);

/// Peer: memcpy of what a period's mix reads: 32 tracks x 2 outputs x 256 floats.
void BM_CallbackEnginePeerMemcpy(benchmark::State& state) {
  std::vector<float> source(size_t(kTracks) * 2 * kPeriod, 0.25f), target(source.size());
  std::vector<double> durations;
  for (auto _ : state) {
    for (int64_t at = 0; at + kPeriod <= kFrames; at += kPeriod) {
      const auto t0 = SteadyClock::now();
      std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
      benchmark::DoNotOptimize(target.data());
      durations.push_back(std::chrono::duration<double>(SteadyClock::now() - t0).count());
    }
  }
  Report(state, durations);
}
BENCHMARK(BM_CallbackEnginePeerMemcpy)->Unit(benchmark::kMillisecond);

/// A device that times every period of its client.
class TimedDevice : public plat::CallbackAudio, public plat::CallbackAudioClient {
 public:
  explicit TimedDevice(std::unique_ptr<plat::CallbackAudio> inner) : m_inner(std::move(inner)) {
    durations.assign(48000, 0.0);
  }
  bool Open(const std::string& n, uint32_t i, uint32_t o, std::string& e) override { return m_inner->Open(n, i, o, e); }
  void Close() override { m_inner->Close(); }
  bool IsOpen() const override { return m_inner->IsOpen(); }
  uint32_t SampleRate() const override { return m_inner->SampleRate(); }
  uint32_t PeriodFrames() const override { return m_inner->PeriodFrames(); }
  uint32_t InputCount() const override { return m_inner->InputCount(); }
  uint32_t OutputCount() const override { return m_inner->OutputCount(); }
  plat::CallbackBufferSizes BufferSizes() const override { return m_inner->BufferSizes(); }
  bool CanSampleRate(double rate) const override { return m_inner->CanSampleRate(rate); }
  bool Start(plat::CallbackAudioClient* client, std::string& error) override {
    m_client = client;
    return m_inner->Start(this, error);
  }
  bool Stop() override { return m_inner->Stop(); }
  bool IsRunning() const override { return m_inner->IsRunning(); }
  plat::CallbackLatencies Latencies() const override { return m_inner->Latencies(); }
  uint64_t Xruns() const override { return m_inner->Xruns(); }
  bool IsLost() const override { return m_inner->IsLost(); }
  bool ConnectOutputToInput(uint32_t o, uint32_t i) override { return m_inner->ConnectOutputToInput(o, i); }
  bool ConnectOutputsToPlayback() override { return m_inner->ConnectOutputsToPlayback(); }
  std::string Name() const override { return m_inner->Name(); }

  void ProcessCycle(const plat::CallbackCycle& cycle, const float* const* inputs, uint32_t inputCount,
                    float* const* outputs, uint32_t outputCount, uint32_t frames) override {
    const auto t0 = SteadyClock::now();
    m_client->ProcessCycle(cycle, inputs, inputCount, outputs, outputCount, frames);
    const size_t k = count.load(std::memory_order_relaxed);
    if (timing.load(std::memory_order_acquire) && k < durations.size()) {
      durations[k] = std::chrono::duration<double>(SteadyClock::now() - t0).count();
      count.store(k + 1, std::memory_order_release);
    }
  }

  std::atomic<bool> timing{false};
  std::atomic<size_t> count{0};
  std::vector<double> durations;

 private:
  std::unique_ptr<plat::CallbackAudio> m_inner;
  plat::CallbackAudioClient* m_client = nullptr;
};

/// The engine's periods inside a dummy JACK server's process callback, 2 s of play.
void BM_CallbackEngineThirtyTwoTracksUnderJack(benchmark::State& state) {
  if (JackServerFixture::FindJackd().empty()) return state.SkipWithError("jackd is not installed");
  std::vector<Ptr<AudioTrack>> tracks;
  Ptr<Mixer> mixer = OpenTracks(tracks);
  if (!mixer) return state.SkipWithError("sox or the media factory could not make the tracks");
  JackServerFixture server;
  std::string error;
  if (!server.Start(error, 48000, int(kPeriod))) return state.SkipWithError(error.c_str());
  g_audioEngineSettings.bufferSize = 9600;
  TimedDevice* timed = nullptr;
  const std::string name = server.Name();
  Ptr<AsioAudioEngine> engine(new AsioAudioEngine([&timed, name] {
    auto device = std::make_unique<TimedDevice>(plat::CreateJackCallbackAudio(name));
    timed = device.get();
    return device;
  }));
  if (!engine->IsReady() || !engine->Start()) return state.SkipWithError("the engine did not start");
  engine->CreateMixer(mixer);
  engine->GetDevice()->ConnectOutputsToPlayback();
  uint64_t xruns = 0;
  for (auto _ : state) {
    engine->StopAt(SAMPLE64(int64_t(0)));
    const uint64_t before = engine->GetStatistics().xruns;
    engine->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first periods of a run
    timed->timing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    timed->timing = false;
    engine->Stop();
    xruns += engine->GetStatistics().xruns - before;
  }
  const uint64_t mixFailures = engine->GetStatistics().mixFailures;
  engine->Shutdown();
  std::vector<double> durations(timed->durations.begin(),
                                timed->durations.begin() + std::ptrdiff_t(timed->count.load(std::memory_order_acquire)));
  engine.Release();
  if (mixFailures != 0) return state.SkipWithError("a period's mix failed");
  Report(state, durations);
  state.counters["xruns"] = double(xruns);
}
BENCHMARK(BM_CallbackEngineThirtyTwoTracksUnderJack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
