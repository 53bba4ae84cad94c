// orvix-tool video playout SCRIPT --frames N --out OUT.mov [--drift PPM] [--sync-test] [--ten-bit]
//
// Plays the script's timeline (the statements of `orvix-tool play`) from its start
// through the output card of the program: the card's video cache loads every frame
// into the card's play ring (each picture stamped with its frame barcode at (100, 100)),
// the card's audio pin takes the timeline's sound, and the simulated card, on its own
// clock, delivers one picture and one frame of sound per frame period to a file (8-bit
// 4:2:2 "2vuy", or v210 with --ten-bit, with 16-bit PCM at 48 kHz). Everything runs in
// simulated time: the engine (the ring engine on its simulated device), the v-sync
// (every 40 ms of host time, which runs the card's synchronisation) and the card's
// clock, which --drift sets off by PPM parts per million. --sync-test replaces the
// pictures by a white flash on every whole second and the sound by a 600 Hz beep there.
//
// Prints "frames", "nudges" (up minus down) and "offset" (the last measured offset of
// the card from the engine, seconds) and "target".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/PlaylistSampleSource.h"
#include "platform/RingOutput.h"
#include "platform/VideoOutputDevice.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "tools/PlayoutCommands.h"
#include "tools/TimelineScript.h"
#include "video/DecklinkSourceFilterAudioOutputPin.h"
#include "video/DecklinkVideoCache.h"
#include "video/VideoOutputFileSink.h"

namespace {

bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

}  // namespace

int RunPlayout(const ToolArgs& a) {
  int64_t frames = 0;
  double ppm = 0.0;
  if (a.positional.size() != 2 || !a.Has("out") || !ParseCount(a.Get("frames"), 1, 25 * 3600, frames)) {
    return ToolUsage("video");
  }
  if (a.Has("drift")) {
    char* end = nullptr;
    const std::string text = a.Get("drift");
    ppm = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != 0 || !(ppm >= -100000.0 && ppm <= 100000.0)) return ToolUsage("video");
  }
  ScopedManualClock clock;
  LoadedTimeline timeline;
  std::string error;
  if (!LoadTimelineScript(a.positional[1], timeline, error)) {
    std::fprintf(stderr, "video: %s\n", error.c_str());
    return 1;
  }
  SetSystemFrameRate(FrameRate(25, 1));
  std::u16string switches = u"-BARCODE";
  if (a.Has("ten-bit")) switches += u" -10";
  SetConfigCommandLine(switches.c_str());
  SetDecklinkSyncTest(a.Has("sync-test"));

  std::vector<Ptr<VPlaylist>> playlists;
  for (const Ptr<EditList>& track : timeline.tracks) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    track->CalculatePlaylist(playlist);
    playlists.push_back(Ptr<VPlaylist>(playlist));
  }
  Ptr<EngineSampleSource> sound(new PlaylistSampleSource(playlists, 0));
  // The engine plays on its simulated device; what that device plays is not kept (the
  // card carries the sound).
  AudioStreamServices::Factory device = [] {
    return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, [](const float*, uint32_t) {});
  };
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(true, device));
  engine->SetSampleSource(sound);
  if (!engine->SetSampleRate(EngineSampleRate{timeline.rate, 1}) || !engine->Start()) {
    std::fprintf(stderr, "video: the engine could not be started\n");
    return 1;
  }

  plat::VideoOutputDevice card([] { return CurrentClock().Counter(); });
  int result = 0;
  {
    DecklinkVideoCache cache(&card, engine.get());
    cache.GetGraph().SetSleeper([](int32_t) {});
    cache.SetAudioSource(sound);
    if (!cache.CreateCache(0, 0) || !cache.GetGraph().IsBuilt()) {
      engine->Shutdown();
      std::fprintf(stderr, "video: the output card could not be set up\n");
      return 1;
    }
    cache.SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
    SAMPLE64 start(int64_t(0));
    cache.SetupCache(Ptr<SimplePlaylist>(), engine.get(), true, false, &start);
    VideoOutputFileSink sink(a.Get("out"));
    if (!card.SetSink(&sink, error)) {
      engine->Shutdown();
      std::fprintf(stderr, "video: %s\n", error.c_str());
      return 1;
    }
    card.SetDrift(ppm);
    if (!engine->SetPlaySpeed(10000)) {
      engine->Shutdown();
      std::fprintf(stderr, "video: the engine could not play\n");
      return 1;
    }
    cache.SetTransportState(DecklinkVideoCache::kPlaying, FRAME(0), -1);
    uint32_t vsync = 0;
    const int64_t limitMs = frames * 40 * 2 + 10000;
    for (int64_t ms = 1; card.FramesShown() < frames && ms < limitMs; ++ms) {
      clock->AdvanceMilliseconds(1);
      if (ms % DirectSoundAudioEngine::kServicePeriodMs == 0) engine->PeriodicRoutine();
      if (ms % 40 == 0) {
        SAMPLE64 now;
        engine->GetCurrentTime(now);
        cache.UpdateSync(++vsync, CurrentClock().Counter() / 1000000, 0, now, now);
      }
      for (int i = 0; i < 4 && cache.UpdateCache(Ptr<SimplePlaylist>(), engine.get(), nullptr); ++i) {
      }
      card.Service();
    }
    card.Stop();
    const int64_t shown = card.FramesShown();
    if (!card.CloseSink(error)) {
      std::fprintf(stderr, "video: %s\n", error.c_str());
      result = 1;
    } else if (shown < frames) {
      std::fprintf(stderr, "video: the card showed only %lld frames\n", static_cast<long long>(shown));
      result = 1;
    }
    const int32_t latency = card.GetLatencyFrames();
    std::printf("frames: %lld\nnudges: %d\noffset: %.4f\ntarget: %.4f\n", static_cast<long long>(shown),
                cache.GetNudges(), cache.GetLastMeasurement(), latency >= 0 ? -latency / 25.0 : 0.0);
    cache.Shutdown();
  }
  engine->Shutdown();
  return result;
}

int RunBarcodes(const ToolArgs& a) {
  int w = 0, h = 0;
  if (a.positional.size() != 2 || std::sscanf(a.Get("size").c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 ||
      w > 8192 || h > 8192) {
    return ToolUsage("video");
  }
  std::ifstream in(a.positional[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "video: cannot open %s\n", a.positional[1].c_str());
    return 1;
  }
  std::vector<uint8_t> frame(std::size_t(w) * 2 * std::size_t(h));
  while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
    uint32_t code = 0;
    if (CVideoCache::ReadBarcode(frame.data(), w, h, w * 2, 100, 100, &code)) std::printf("%u\n", code);
    else std::printf("-\n");
  }
  if (in.gcount() != 0) {
    std::fprintf(stderr, "video: %s ends inside a frame\n", a.positional[1].c_str());
    return 1;
  }
  return 0;
}
