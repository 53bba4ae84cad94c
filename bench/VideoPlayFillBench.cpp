// Picture clips in play: 1080p frames of a .vmu file loaded into the video frame cache
// through a track's playlist (arg 0: one clip; arg 1: a cross dissolve of two clips of
// the file, every frame a blend), beside ffmpeg reading the same frames of the same
// file as raw video in the same run. "fps" is frames per second; play-out at 25 fps
// needs 25, with room to spare for the cache to run ahead.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "video/CVideoCache.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/ConstantStreamDatasink.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 25;
constexpr int64_t kFrameBytes = int64_t(kW) * 2 * kH;

/// A folder on the disk under test holding a 1080p .vmu of kFrames frames.
struct PlayFile {
  PlayFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-bench-play-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    path = folder + "/play.vmu";
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    MediaGuid guid;
    if (!sink->OpenFile(NativeToProgramPath(path).c_str(), FrameRate(25, 1), kW, kH, 16, kW * 2, 1, 0, guid, 4096)) {
      path.clear();
      return;
    }
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kFrameBytes, kW, kH, kW * 2));
    frame->size = kFrameBytes;
    for (int f = 0; f < kFrames; ++f) {
      for (int64_t i = 0; i < kFrameBytes; ++i) frame->GetData()[i] = uint8_t(16 + (i / 2 + f * 9) % 220);
      sink->StoreVideoFrameBuffer(frame, 1, -1);
    }
    if (!sink->Close(0)) path.clear();
  }
  ~PlayFile() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::string path;
};

Ptr<VClip> ClipOf(const Ptr<VVideoSource>& source, int32_t start) {
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetStart(SAMPLE64(FRAME(start)));
  clip->SetDuration(SAMPLE64(FRAME(kFrames)));
  clip->SetVideoSource(source);
  return Ptr<VClip>(clip);
}

void Add(const Ptr<SimplePlaylist>& playlist, const Ptr<VClip>& clip, int32_t from, int32_t to) {
  Ptr<PlaylistClip> entry(new PlaylistClip());
  entry->SetClip(clip);
  entry->SetStart(SAMPLE64(FRAME(from)));
  entry->SetEnd(SAMPLE64(FRAME(to)));
  playlist->AddClip(SAMPLE64(FRAME(from)), entry);
}

void BM_CachePlay1080p(benchmark::State& state) {
  PlayFile file;
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  if (file.path.empty() || !source->SetFilename(NativeToProgramPath(file.path).c_str())) {
    state.SkipWithError("no .vmu file");
    return;
  }
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  if (state.range(0) == 0) {
    Add(playlist, ClipOf(Ptr<VVideoSource>(source), 0), 0, kFrames);
  } else {
    // Two clips of the file overlapping over their whole length: one dissolve.
    Ptr<VClip> from = ClipOf(Ptr<VVideoSource>(source), 0);
    Ptr<VClip> to = ClipOf(Ptr<VVideoSource>(source), 0);
    Add(playlist, Ptr<VClip>(new LinearDissolve(from, to, false)), 0, kFrames);
  }
  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES8");
  CVideoCache cache;
  cache.CreateCache(int64_t(1) << 30, 1);
  SetConfigCommandLine(u"");
  cache.SetSource(playlist);
  for (auto _ : state) {
    for (int32_t f = 0; f < kFrames; ++f) {
      benchmark::DoNotOptimize(cache.LoadVideoFrameIntoCache(FRAME(f), 10000, true));
    }
  }
  if (cache.GetFrameStatus(FRAME(kFrames - 1)) != CVideoCache::kStatusFilled) state.SkipWithError("not filled");
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CachePlay1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegRawRead1080p(benchmark::State& state) {
  PlayFile file;
  if (file.path.empty() || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    state.SkipWithError("no ffmpeg or no file");
    return;
  }
  const std::string command =
      "ffmpeg -v error -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -skip_initial_bytes 4096 -i '" + file.path +
      "' -f null - >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegRawRead1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
