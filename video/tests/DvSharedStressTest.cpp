#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/DifVideoSource.h"
#include "video/DvCodecs.h"
#include "video/VideoFrameBuffers.h"

namespace {

/// Frames of our own encoder, each picture a flat grey of its own level.
std::vector<uint8_t> Frames(bool pal, int count, int levelStep) {
  const int height = pal ? 576 : 480;
  DVENC4 encoder;
  encoder.Init(dvsubtype::kUYVY, 720, height);
  encoder.SetPal(pal ? 1 : 0);
  EXPECT_EQ(encoder.Open(), 0);
  std::vector<uint8_t> out;
  for (int n = 0; n < count; ++n) {
    std::vector<uint8_t> picture(std::size_t(720) * 2 * height);
    for (std::size_t i = 0; i < picture.size(); i += 2) {
      picture[i] = 128;
      picture[i + 1] = uint8_t(40 + n * levelStep);
    }
    const uint8_t* data = nullptr;
    int32_t size = 0;
    void* handle = nullptr;
    EXPECT_EQ(encoder.Encode(picture.data(), int32_t(picture.size()), &data, &size, &handle), 0);
    out.insert(out.end(), data, data + size);
  }
  return out;
}

// Threads play a PAL and an NTSC file at once, through sources of their own that come
// and go, while other threads pass frames through: the shared decoders and read-ahead
// buffer serve each frame of its own file.
TEST(DvSharedStressTest, SourcesOfTwoFilesPlayTogether) {
  ScopedTempFolder dir("orvix-dv-stress");
  const int kFrames = 12;
  const std::vector<uint8_t> pal = Frames(true, kFrames, 15), ntsc = Frames(false, kFrames, 12);
  std::ofstream(dir.Path() / "pal.dif", std::ios::binary).write(reinterpret_cast<const char*>(pal.data()), std::streamsize(pal.size()));
  std::ofstream(dir.Path() / "ntsc.dif", std::ios::binary).write(reinterpret_cast<const char*>(ntsc.data()), std::streamsize(ntsc.size()));
  const std::u16string palPath = NativeToProgramPath((dir.Path() / "pal.dif").string());
  const std::u16string ntscPath = NativeToProgramPath((dir.Path() / "ntsc.dif").string());
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const bool isPal = t % 2 == 0;
      for (int round = 0; round < 3; ++round) {
        Ptr<DifVideoSource> source(new DifVideoSource());
        if (!source->SetFilename((isPal ? palPath : ntscPath).c_str())) {
          ++failed;
          return;
        }
        const int h = isPal ? 576 : 480;
        if (t >= 2) {
          // Stored frames, compared with the file's bytes.
          Ptr<VVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
          stored->Create(0, 0);
          const std::vector<uint8_t>& bytes = isPal ? pal : ntsc;
          const int size = isPal ? 144000 : 120000;
          for (int f = 0; f < kFrames; ++f) {
            if (!source->FillVideoFrameBuffer(stored, FRAME(f), false)) ++failed;
            else if (!std::equal(stored->GetData(), stored->GetData() + size, bytes.begin() + std::size_t(f) * size)) ++wrong;
          }
          continue;
        }
        Ptr<VVideoFrameBuffer> picture(new VVideoFrameBuffer(720 * 2 * h, 720, h, 1440));
        for (int f = 0; f < kFrames; ++f) {
          if (!source->FillVideoFrameBuffer(picture, FRAME(f), false)) {
            ++failed;
            continue;
          }
          // The middle of the picture has its frame's level.
          const int level = 40 + f * (isPal ? 15 : 12);
          const int got = picture->GetData()[std::size_t(h / 2) * 1440 + 721];
          if (got < level - 3 || got > level + 3) ++wrong;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(DifVideoSource::GetLiveCount(), 0);
}

}  // namespace
