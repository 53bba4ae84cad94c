// One .vmu source shared by every clip of its media is read from several threads at
// once (the frame cache's workers, thumbnails): each read gets its own frame whole (the
// thread sanitizer runs this program).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/ConstantStreamDatasink.h"

TEST(VmuReaderStressTest, ThreadsSharingASourceEachGetTheirFrame) {
  ScopedTempFolder dir("orvix-vmu-read-stress");
  const std::u16string path = NativeToProgramPath((dir / "r.vmu").string());
  constexpr int kWidth = 64, kLines = 16, kPitch = kWidth * 2, kBytes = kPitch * kLines, kFrames = 24;
  {
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    MediaGuid guid;
    ASSERT_TRUE(sink->OpenFile(path.c_str(), FrameRate(25, 1), kWidth, kLines, 16, kPitch, 1, 0, guid, 4096));
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kBytes, kWidth, kLines, kPitch));
    frame->size = kBytes;
    for (int f = 0; f < kFrames; ++f) {
      std::memset(frame->GetData(), 0x20 + f, kBytes);
      ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
    }
    ASSERT_TRUE(sink->Close(0));
  }
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(path.c_str()));
  std::atomic<int> wrong{0};
  auto reader = [&](int first, bool narrow) {
    // A narrower buffer goes through the source's scratch frame; a full one straight in.
    const int pitch = narrow ? kPitch / 2 : kPitch;
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(pitch) * kLines, pitch / 2, kLines, pitch));
    for (int i = 0; i < 300; ++i) {
      const int f = (first + i * 7) % kFrames;
      if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
        ++wrong;
        continue;
      }
      for (int b = 0; b < pitch * kLines; ++b) {
        if (frame->GetData()[b] != 0x20 + f) {
          ++wrong;
          break;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(reader, t * 5, t % 2 == 1);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
