// MXF reading: eight tracks of ten minutes of 24-bit 48 kHz sound in OPAtom files
// (ffmpeg wraps sox noise), read in 2,048-sample fills through the media the factory
// makes, beside `ffmpeg -i F -f null -` of the same files; the ".fif" index of a
// ten-minute long-GOP file (15,000 edit units) beside `ffprobe -show_packets` of the
// same file; FindEntry look-ups, sequential and random.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "bench/BenchTempFolder.h"
#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfIndexDatabase.h"
#include "formats/foreign/MxfMediaFactory.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"

namespace {

constexpr int kTracks = 8;

// Test files shared by the benchmarks below. Sounds and video are made separately on first demand,
// so a filtered run doesn't pay for material it doesn't use.
struct MxfMaterial {
  BenchTempFolder folder{std::filesystem::temp_directory_path(), "orvix-bench-mxf"};
  std::vector<std::string> sounds;
  std::string longGop;
  bool soundsReady = false;
  bool longGopReady = false;

  // Checks both tools together, so without sox the long-GOP file isn't made either.
  bool Tools() const {
    return !folder.Path().empty() && std::system("command -v ffmpeg >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") == 0;
  }
  // Does nothing once the sounds are ready, so each benchmark may call it before its loop. The
  // first failing track ends the loop through `ok`.
  void MakeSounds() {
    if (soundsReady || !Tools()) return;
    bool ok = true;
    for (int i = 0; ok && i < kTracks; ++i) {
      const std::string base = folder.Path() + "/noise" + std::to_string(i);
      // 600 s of mono 24-bit sound at 48 kHz is 86,400,000 bytes a track. ffmpeg runs only when
      // sox has succeeded.
      ok = std::system(("sox -n -r 48000 -b 24 -c 1 " + base + ".wav synth 600 whitenoise vol 0.5 2>/dev/null").c_str()) ==
               0 &&
           std::system(("ffmpeg -v error -y -i " + base + ".wav -c:a pcm_s24le -f mxf_opatom " + base + ".mxf").c_str()) ==
               0;
      // Dropped at once, or the eight intermediate files would hold another 691 MB until the end.
      std::filesystem::remove(base + ".wav");
      sounds.push_back(base + ".mxf");
    }
    soundsReady = ok;
  }
  void MakeLongGop() {
    if (longGopReady || !Tools()) return;
    longGop = folder.Path() + "/lgop.mxf";
    // Groups of 12 with two B-frames make pictures depend on each other and be stored out of
    // display order; 600 s at 25 fps gives the 15,000 edit units.
    longGopReady = std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -c:v mpeg2video -g 12 -bf 2 "
                                "-pix_fmt yuv422p -b:v 2M -t 600 " + longGop).c_str()) == 0;
  }
};

MxfMaterial& Material() {
  static MxfMaterial material;
  return material;
}

void BM_MxfSoundFill8Tracks600s(benchmark::State& state) {
  MxfMaterial& m = Material();
  m.MakeSounds();
  if (!m.soundsReady) {
    state.SkipWithError("ffmpeg or sox missing");
    return;
  }
  std::vector<Ptr<VSound>> sounds;
  for (const std::string& path : m.sounds) {
    Ptr<MxfFileReader> reader;
    // An empty result, from the factory or from the cast, ends the benchmark before anything is
    // timed.
    sounds.push_back(CheckedPtrCast<VSound>(CreateMediaFromMxfFile(reader, plat::Utf8ToUtf16(path), 0, 0, MediaGuid())));
    if (!sounds.back()) {
      state.SkipWithError("no sound");
      return;
    }
  }
  // Four bytes for each of 2,048 samples, 8,192 in all. The tracks share it, each fill overwriting
  // the last.
  std::vector<uint8_t> buffer(2048 * 4);
  int64_t seconds = 0;
  for (auto _ : state) {
    // All tracks are read at one position before moving on, as when they play together. Only whole
    // fills are made: 28,800,000 samples give 14,062 of them, and the last 1,024 samples are left
    // out.
    for (int64_t at = 0; at + 2048 <= 600 * 48000; at += 2048)
      for (auto& s : sounds) s->FillBufferWithSamples(buffer.data(), SAMPLE64(at), 2048, 0, 4);
    // Counts track seconds, 4,800 an iteration: a pass taking 2 s shows as 2,400, which is 300
    // times real time for the eight together.
    seconds += 600 * kTracks;
  }
  state.SetLabel(sounds[0]->GetClassName());
  state.counters["xRealTime"] = benchmark::Counter(double(seconds), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MxfSoundFill8Tracks600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FfmpegNull8Tracks600s(benchmark::State& state) {
  MxfMaterial& m = Material();
  m.MakeSounds();
  if (!m.soundsReady) {
    state.SkipWithError("ffmpeg or sox missing");
    return;
  }
  int64_t seconds = 0;
  for (auto _ : state) {
    // One file after another, each in its own process, so process start-up is part of the figure.
    for (const std::string& path : m.sounds) {
      if (std::system(("ffmpeg -v error -threads 1 -i " + path + " -f null -").c_str()) != 0) {
        state.SkipWithError("ffmpeg failed");
        return;
      }
    }
    seconds += 600 * kTracks;
  }
  state.counters["xRealTime"] = benchmark::Counter(double(seconds), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegNull8Tracks600s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MxfFifGenerate600s(benchmark::State& state) {
  MxfMaterial& m = Material();
  m.MakeLongGop();
  if (!m.longGopReady) {
    state.SkipWithError("ffmpeg missing");
    return;
  }
  const std::u16string path = plat::Utf8ToUtf16(m.longGop);
  const std::u16string fif = MxfIndexDatabase::GetIndexFileName(path);
  int64_t units = 0;
  for (auto _ : state) {
    // Open, generate and save: what a first open of the track costs.
    Ptr<MxfFileReader> reader = MxfFileReader::Create();
    // Reader and database are new in each iteration, so no generated entries carry over from the
    // one before.
    MpegIndexDatabase db;
    bool stopped = false;
    if (!reader->Open(path.c_str()) || !reader->GenerateIndexDatabase(0, 0, db, &stopped)) {
      state.SkipWithError("no index");
      return;
    }
    MxfIndexDatabase index;
    index.SetDatabase(db);
    index.Save(fif.c_str(), path.c_str());
    units = index.GetCount();
  }
  state.counters["units"] = double(units);
}
BENCHMARK(BM_MxfFifGenerate600s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfprobeShowPackets600s(benchmark::State& state) {
  MxfMaterial& m = Material();
  m.MakeLongGop();
  if (!m.longGopReady) {
    state.SkipWithError("ffmpeg missing");
    return;
  }
  for (auto _ : state) {
    if (std::system(("ffprobe -v error -show_packets -select_streams v " + m.longGop + " >/dev/null").c_str()) != 0) {
      state.SkipWithError("ffprobe failed");
      return;
    }
  }
}
BENCHMARK(BM_FfprobeShowPackets600s)->Unit(benchmark::kMillisecond)->UseRealTime();

// An index filled in memory, needing no tools or files. `index` must be declared before `filled`,
// whose initializer runs once and fills it; the fixed seed gives the same entries in each run.
MxfIndexDatabase& Index15000() {
  static MxfIndexDatabase index;
  static const bool filled = [] {
    MpegIndexDatabase db;
    std::mt19937 random(7);
    int64_t position = 0;
    for (int i = 0; i < 15000; ++i) {
      // Sizes run from 20,000 to 319,999 bytes, about 170,000 on average, so the stream comes to
      // some 2.5 GB and positions need 64 bits.
      const uint32_t size = 20000 + random() % 300000;
      db.entries.push_back(MpegIndexEntry{1000 + position, size, 0, position});
      position += size;
    }
    // Each entry starts where the one before ends and the length is the end of the last, so every
    // position below it falls inside an entry.
    db.streamLength = position;
    index.SetDatabase(db);
    return true;
  }();
  (void)filled;
  return index;
}

void BM_MxfFindEntrySequential(benchmark::State& state) {
  MxfIndexDatabase& index = Index15000();
  const int64_t total = index.GetTotalLength();
  // The decoder reads the stream in 64 KiB pieces.
  int64_t position = 0;
  // At about 170,000 bytes an entry, successive look-ups often land in the same entry or the next;
  // several small entries in a row can also be stepped over.
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.FindEntry(position));
    position += 65536;
    if (position >= total) position = 0;
  }
}
BENCHMARK(BM_MxfFindEntrySequential);

void BM_MxfFindEntryRandom(benchmark::State& state) {
  MxfIndexDatabase& index = Index15000();
  std::mt19937_64 random(11);
  std::vector<int64_t> positions(4096);
  // Drawn before the timed loop, so the generator's cost stays out of the look-up time. The
  // remainder keeps each position below the total length.
  for (auto& p : positions) p = int64_t(random() % uint64_t(index.GetTotalLength()));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.FindEntry(positions[i]));
    // The mask wraps 4,096 back to 0 without a division; it works only while the count of
    // positions is a power of two.
    i = (i + 1) & 4095;
  }
}
BENCHMARK(BM_MxfFindEntryRandom);

}  // namespace
