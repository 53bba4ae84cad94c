// The mixer: 192 mono float tracks, each one clip over its own 2 s 48 kHz WAV file
// (made by sox in a temporary folder), routed to both outputs of a stereo mixer with
// a pan each, mixed block by block as the audio thread does. Beside it, `sox -m`
// mixing the same 192 files into a float WAV in the same run.
//
// "Cached" mixes from the tracks' filled caches: the audio thread's whole work (also
// with 16-bit caches, which the mixer converts to float). "From
// files" also fills the caches from the files stretch by stretch, as the cache
// threads do, which is what `orvix-tool mix` does end to end. Items are track-samples
// (192 tracks x 96,000 samples per pass); "x_realtime" is seconds of audio per second
// of mixing. The cached run counts the allocations and pool and lock waits of the
// mixing thread over all its passes; the steady state has none. The benchmarks skip
// themselves without sox.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "base/SystemInformation.h"
#include "media/audio/AudioCache.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "mixer/Mixer.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kTracks = 192;
constexpr int64_t kFrames = 96000;
constexpr int32_t kRing = 131072;

struct Material {
  std::string folder;
  std::vector<std::string> files;
};

const Material& Files() {
  static const Material material = [] {
    Material m;
    char pattern[] = "/tmp/orvix-mixbench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return m;
    m.folder = dir;
    // Removed at exit, from a copy of the name that outlives the material.
    static std::string made;
    made = m.folder;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    for (int i = 0; i < kTracks; ++i) {
      const std::string file = m.folder + "/t" + std::to_string(i) + ".wav";
      const std::string command = "sox -n -r 48000 -c 1 -b 32 -e floating-point '" + file + "' synth 2 sine " +
                                  std::to_string(60 + 37 * i) + " gain -48 2>/dev/null";
      if (std::system(command.c_str()) != 0) return Material{};
      m.files.push_back(file);
    }
    return m;
  }();
  return material;
}

class PlayPosition : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1.0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  int64_t position = 0;
};

/// The 192 tracks on a stereo mixer; empty when a file cannot be opened.
struct Session {
  Ptr<Mixer> mixer;
  std::vector<Ptr<AudioTrack>> tracks;
  Ptr<PlayPosition> engine;

  /// Half a ring from `from` on.
  bool Fill(int64_t from) {
    engine->position = from;
    for (const Ptr<AudioTrack>& t : tracks) {
      if (t->SetupCache(Ptr<VObject>(engine.get()), true, true) != 1) return false;
    }
    return true;
  }
  /// The whole ring from 0: a play head a quarter into it.
  bool FillAll() {
    engine->position = kRing / 4;
    for (const Ptr<AudioTrack>& t : tracks) {
      if (t->SetupCache(Ptr<VObject>(engine.get()), true, false) != 1) return false;
    }
    return true;
  }
};

Session Open(const Material& material) {
  SetSystemSampleRate(48000, 1);
  InitCPUDetails();
  Session s;
  s.mixer = Ptr<Mixer>(new Mixer());
  s.mixer->SetSoftwareMuteAndSolo(true);
  s.mixer->PhysicalOutputsChanged(0, 2);
  s.engine = Ptr<PlayPosition>(new PlayPosition());
  for (int t = 0; t < kTracks; ++t) {
    const std::u16string path(material.files[size_t(t)].begin(), material.files[size_t(t)].end());
    Ptr<VMedia> media = CreateMedia(nullptr, path.c_str(), nullptr, MediaGuid(0x300000000ull, uint64_t(t + 1)), nullptr);
    Ptr<VSound> sound = media && media->IsAudio() ? PtrCast<VSound>(media) : Ptr<VSound>();
    if (!sound || !sound->IsOnline()) return Session{};
    Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(kRing * Mixer::GetTrackSampleWidth()))));
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(kFrames));
    track->InsertClip(Ptr<VClip>(clip), 0, true, true);
    track->SetTrackNumber(t, t);
    track->SetRouting(-2);
    s.mixer->AddTrack(Ptr<VTrack>(track.get()));
    s.mixer->SetTrackPan(t, float(t % 9) / 4.0f - 1.0f);
    s.tracks.push_back(track);
  }
  return s;
}

/// Mixes [from, to) into both outputs in blocks, output by output or (`together`) both
/// in one walk over the tracks; false when a track failed.
bool MixSpan(Mixer& mixer, int64_t from, int64_t to, int32_t block, std::vector<float>& left,
             std::vector<float>& right, bool together = false) {
  bool ok = true;
  void* const both[2] = {left.data(), right.data()};
  for (int64_t at = from; at < to; at += block) {
    const int32_t n = int32_t(std::min<int64_t>(block, to - at));
    if (together) {
      ok = mixer.MixOutputs(0, 2, both, SAMPLE64(at), n, 4, true) && ok;
    } else {
      ok = mixer.MixOutput(0, left.data(), SAMPLE64(at), n, 4, true, nullptr, nullptr) && ok;
      ok = mixer.MixOutput(1, right.data(), SAMPLE64(at), n, 4, true, nullptr, nullptr) && ok;
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  return ok;
}

/// arg 0: the block size in samples; arg 1: the tracks' cache width (4 float, 2 the
/// 16-bit caches of "-cache2", converted to float by the mixer); both outputs in one
/// walk when `together`.
void MixCached(benchmark::State& state, bool together) {
  const Material& material = Files();
  if (material.files.size() != size_t(kTracks)) return state.SkipWithError("sox could not make the files");
  struct CacheWidth {
    explicit CacheWidth(bool narrow) { ConfigureTrackCaches(narrow ? u"-cache2" : u""); }
    ~CacheWidth() { ConfigureTrackCaches(u""); }
  } width(state.range(1) == 2);
  Session s = Open(material);
  if (!s.mixer) return state.SkipWithError("the media factory cannot open a file");
  if (!s.FillAll()) return state.SkipWithError("a cache could not be filled");
  const int32_t block = int32_t(state.range(0));
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  if (!MixSpan(*s.mixer, 0, kFrames, block, left, right, together)) {
    return state.SkipWithError("a track could not deliver");
  }
  const MixStatistics before = Mixer::GetStatistics();
  uint64_t allocations = 0;
  {
    AllocationCounter counter;
    for (auto _ : state) {
      if (!MixSpan(*s.mixer, 0, kFrames, block, left, right, together)) {
        state.SkipWithError("a track could not deliver");
      }
    }
    allocations = counter.GetCount();
  }
  const MixStatistics after = Mixer::GetStatistics();
  state.counters["allocations"] = AllocationCounter::IsAvailable() ? double(allocations) : -1.0;
  state.counters["pool_waits"] = double(after.poolWaits - before.poolWaits);
  state.counters["tone_lock_waits"] = double(after.toneLockWaits - before.toneLockWaits);
  state.counters["x_realtime"] =
      benchmark::Counter(double(kFrames) / 48000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kFrames);
}
void BM_MixerCached192TracksTwoOutputs(benchmark::State& state) { MixCached(state, false); }
BENCHMARK(BM_MixerCached192TracksTwoOutputs)
    ->Args({256, 4})
    ->Args({1024, 4})
    ->Args({1024, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
/// The same, the pair in one walk (a 16-bit cache is left to the outputs' own walks).
void BM_MixerCached192TracksOneWalk(benchmark::State& state) { MixCached(state, true); }
BENCHMARK(BM_MixerCached192TracksOneWalk)->Args({256, 4})->Args({1024, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

/// The caches filled from the files, then mixed, half a ring at a time.
void BM_MixerFromFiles192TracksTwoOutputs(benchmark::State& state) {
  const Material& material = Files();
  if (material.files.size() != size_t(kTracks)) return state.SkipWithError("sox could not make the files");
  Session s = Open(material);
  if (!s.mixer) return state.SkipWithError("the media factory cannot open a file");
  std::vector<float> left(1024), right(1024);
  for (auto _ : state) {
    for (int64_t from = 0; from < kFrames; from += kRing / 2) {
      const int64_t to = std::min<int64_t>(kFrames, from + kRing / 2);
      if (!s.Fill(from) || !MixSpan(*s.mixer, from, to, 1024, left, right)) {
        state.SkipWithError("a track could not be mixed");
      }
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(kFrames) / 48000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kFrames);
}
BENCHMARK(BM_MixerFromFiles192TracksTwoOutputs)->Unit(benchmark::kMillisecond)->UseRealTime();

/// sox mixing the same 192 files into one float WAV.
void BM_SoxMix192Tracks(benchmark::State& state) {
  const Material& material = Files();
  if (material.files.size() != size_t(kTracks)) return state.SkipWithError("sox could not make the files");
  std::string command = "sox -m";
  for (const std::string& file : material.files) command += " '" + file + "'";
  const std::string out = material.folder + "/sox.wav";
  command += " -e floating-point -b 32 '" + out + "' 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  }
  std::remove(out.c_str());
  state.counters["x_realtime"] =
      benchmark::Counter(double(kFrames) / 48000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kFrames);
}
BENCHMARK(BM_SoxMix192Tracks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
