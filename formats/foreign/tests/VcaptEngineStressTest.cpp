// The capture engine with its devices streaming on their own threads (the real clock):
// while frames and sound arrive, the owner reads the statistics, the format and the
// clock, changes the burn-in and the timecode mode, a second thread enters timecodes
// as a deck's reader does, and the engine is paused, restarted and closed under them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "formats/foreign/VCAPT.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "platform/CaptureDevices.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

// Both counters are written by the callbacks on the devices' threads and polled by the test
// thread, hence atomic. frames counts calls, while sound adds up the lengths of the blocks.
struct StressCounts {
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> sound{0};
};

void OnStressFrame(void* user, uint8_t* data, int32_t length, const CaptureSampleInfo*) {
  if (data != nullptr && length > 0) data[0] ^= 1;  // the memory is the callback's to touch
  static_cast<StressCounts*>(user)->frames.fetch_add(1);
}

void OnStressSound(void* user, uint8_t*, int32_t length, const CaptureSampleInfo*) {
  static_cast<StressCounts*>(user)->sound.fetch_add(length);
}

// Polls in real time and asks done before it looks at the deadline, so a condition that comes true
// late still passes. done runs again about every 2 ms, which lets a predicate with side effects
// serve as a repeated load.
bool WaitForStress(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(VcaptEngineStress, OwnerAndTimecodeReaderBesideTheStreamingThreads) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedTempFolder folder("orvix-vcapt-stress");
  const std::string file = (folder.Path() / "src.mov").string();
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i "
                         "sine=sample_rate=48000 -map 0:v -map 1:a -ac 2 -c:v rawvideo -pix_fmt uyvy422 -c:a "
                         "pcm_s16le -t 20 '" + file + "'")
                            .c_str()),
            0);
  // ownThread keeps its default here, whereas the simulated-time tests set it to false and pump
  // the devices themselves.
  plat::SimCaptureSpec spec;
  std::string error;
  ASSERT_TRUE(plat::ParseSimCaptureSpec("video V\nfile \"" + file + "\"\nformat UYVY 320 240 16 25\n"
                                        "timecode 10:00:00:00\naudio A\nfile \"" + file + "\"\npins L\n"
                                        "format 2 48000 16\n",
                                        "/", spec, error))
      << error;
  plat::InstallSimulatedCaptureDevices(spec);
  {
    // The scope ends the engine's life before the shared filters are released. counts is declared
    // after the engine and so is destroyed before it, which is why close must come first, while
    // the callbacks' target still exists.
    std::unique_ptr<VCAPT> engine = VCAPT::Create(true, false, true, kVcaptVersion);
    int audio[5] = {0, 0, 0, 50, 0};
    engine->configaction(1, true, audio, nullptr);
    int video[5] = {0, 0, 0, 0, 0};
    ASSERT_EQ(engine->configaction(0, true, video, nullptr), 1);
    StressCounts counts;
    engine->SetVideoCallback(&OnStressFrame, &counts);
    engine->SetAudioCallback(&OnStressSound, &counts);
    ASSERT_EQ(engine->run(true), 0);
    std::atomic<bool> stop{false};
    // Once this thread runs, the checks are EXPECT and not ASSERT: an early return would destroy a
    // joinable std::thread and end the process.
    std::thread reader([&] {
      int32_t tc = 0;
      while (!stop.load()) {
        // The value is a bare counter rather than a sensible packed timecode, since the concurrent
        // load is what matters. The flag alternates with its lowest bit.
        engine->RecordTimecode(&tc, (tc & 1) == 0, CurrentClock().Counter());
        ++tc;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    auto* impl = static_cast<VCAPT_IMPL*>(engine.get());
    for (int round = 0; round < 3; ++round) {
      const int64_t before = counts.frames.load();
      // The predicate is itself the owner's load, repeated until 8 more frames have come, about
      // 320 ms at 25 frames a second. The sound count is not reset between rounds, so it holds
      // back the first round at most.
      EXPECT_TRUE(WaitForStress([&] {
        CaptureStatisticsBlock b;
        b.size = sizeof b;
        engine->GetStatistics(&b);
        GUID subtype{};
        CaptureBitmapInfoHeader header;
        engine->GetVideoFormat(&subtype, &header);
        engine->GetDirectSoundClock();
        engine->SetBurnIn(true, 0xFFFFFF, 0, 10, 10, 20, 10, 2, 1);
        impl->SetTimecodeMode(counts.frames.load() % 3);
        engine->EnableBurnIn(counts.frames.load() % 2 == 0);
        return counts.frames.load() >= before + 8 && counts.sound.load() > 0;
      })) << "round " << round;
      EXPECT_EQ(engine->run(false), 0);
      EXPECT_EQ(engine->run(true), 0);
    }
    // The last round left the engine running and the reader is still recording, so close happens
    // under both. The join must come before the scope frees the engine the reader calls.
    engine->close();
    stop = true;
    reader.join();
    EXPECT_FALSE(engine->IsOpen());
  }
  VCAPT_IMPL::ReleaseSharedFilters();
  plat::InstallSimulatedCaptureDevices(plat::SimCaptureSpec());
}

}  // namespace
