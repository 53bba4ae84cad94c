// Waveform profiles: building the profile of one channel of a ten-minute 48 kHz
// 16-bit mono WAV (made once by sox, read from the page cache), beside reading the
// same samples through the sound in the build's own blocks. "bytes" are the file's
// sample bytes. The build pauses 1 ms per 96,000-sample block (the unthrottled pause),
// which the figure includes. Skips itself without sox.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/audio/Profiler.h"
#include "media/store/WaveSound.h"
#include "runtime/AppFolders.h"

namespace {

constexpr int64_t kFrames = int64_t(48000) * 600;

// The folder's name outlives every static object, so the exit handler can remove it.
char g_tenMinuteFolder[64];

const std::string& TenMinuteFolder() {
  static const std::string dir = [] {
    std::snprintf(g_tenMinuteFolder, sizeof(g_tenMinuteFolder), "/tmp/orvix-profbench-XXXXXX");
    const char* made = mkdtemp(g_tenMinuteFolder);
    if (made == nullptr) return std::string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_tenMinuteFolder, ec);
    });
    const std::string folder(made);
    const std::string command = "sox -r 48000 -c 1 -n -b 16 '" + folder + "/ten.wav' synth 600 whitenoise 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    std::filesystem::create_directories(folder + "/Profiles");
    if (std::system(("cat '" + folder + "/ten.wav' > /dev/null").c_str()) != 0) return std::string();
    return folder;
  }();
  return dir;
}

std::u16string Program(const std::string& native) {
  std::u16string out = u"Z:";
  for (char c : native) out.push_back(c == '/' ? u'\\' : char16_t(c));
  return out;
}

Ptr<WaveSound> OpenTen(benchmark::State& state) {
  if (TenMinuteFolder().empty()) {
    state.SkipWithError("sox is not installed");
    return nullptr;
  }
  SetBaseDirectory(Program(TenMinuteFolder()).c_str());
  Ptr<WaveSound> sound(new WaveSound());
  if (!sound->SetFilename(Program(TenMinuteFolder() + "/ten.wav").c_str())) {
    state.SkipWithError("cannot open the file");
    return nullptr;
  }
  sound->SetGuid(MediaGuid(0, 0x1234));
  return sound;
}

void BM_ProfileBuild(benchmark::State& state) {
  Ptr<WaveSound> sound = OpenTen(state);
  if (!sound) return;
  for (auto _ : state) {
    Ptr<Profiler> profiler(new Profiler());
    profiler->SetSound(sound, 0);
    profiler->DeleteMyProfileFile();
    profiler->SetSound(sound, 0);
    benchmark::DoNotOptimize(profiler->GenerateProfileFile(nullptr, [] { return false; }));
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 2);
}
BENCHMARK(BM_ProfileBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProfileSourceRead(benchmark::State& state) {
  Ptr<WaveSound> sound = OpenTen(state);
  if (!sound) return;
  std::vector<int16_t> block(Profiler::kBlockSamples);
  for (auto _ : state) {
    for (int64_t at = 0; at < kFrames; at += Profiler::kBlockSamples) {
      const int32_t n = int32_t(std::min<int64_t>(Profiler::kBlockSamples, kFrames - at));
      benchmark::DoNotOptimize(sound->FillBufferWithSamples(block.data(), SAMPLE64(at), n, 0, 2));
    }
  }
  state.SetBytesProcessed(state.iterations() * kFrames * 2);
}
BENCHMARK(BM_ProfileSourceRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProfileRequest(benchmark::State& state) {
  Ptr<WaveSound> sound = OpenTen(state);
  if (!sound) return;
  Ptr<Profiler> profiler(new Profiler());
  if (!profiler->SetSound(sound, 0)) profiler->GenerateProfileFile(nullptr, [] { return false; });
  std::vector<int16_t> out(1920);
  const double spv = double(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        profiler->GetProfiles(ProfileRequest{spv, 1920, SAMPLE64(int64_t(48000) * 60), out.data()}));
  }
}
BENCHMARK(BM_ProfileRequest)->Arg(20)->Arg(100)->Arg(1600)->Arg(5000)->Arg(12800)->Unit(benchmark::kMicrosecond);

}  // namespace
