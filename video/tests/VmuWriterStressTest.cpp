// The writer thread of a queued sink drains the ring while the recording thread fills
// it, and two threads read one file at once (the thread sanitizer runs this program).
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

TEST(VmuWriterStressTest, QueuedFramesArriveInOrder) {
  ScopedTempFolder dir("orvix-vmu-stress");
  const std::u16string path = NativeToProgramPath((dir / "s.vmu").string());
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
  sink->SetThreaded(true);
  MediaGuid guid;
  // Each row is 64 pixels of 2 bytes, so the stride is 128 and 16 rows make the 2048 bytes that
  // the buffer holds.
  ASSERT_TRUE(sink->OpenFile(path.c_str(), FrameRate(25, 1), 64, 16, 16, 128, 1, 0, guid, 512));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(2048, 64, 16, 128));
  frame->size = 2048;
  constexpr int kFrames = 400;
  for (int f = 0; f < kFrames; ++f) {
    // The fill must come before the index copy, which overwrites its first bytes. The fill repeats
    // after 256 frames, so the full index is needed to tell them apart: frame 300 is filled with
    // 44, as frame 44 is, but starts with the int 300.
    std::memset(frame->GetData(), f & 0xFF, 2048);
    std::memcpy(frame->GetData(), &f, sizeof f);
    // The next pass overwrites this same buffer, so a queued frame that still relied on it would
    // read back with a later index.
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, 10000)) << f;
  }
  // Closing comes before the file is reopened, as the count below expects all 400 frames to be in
  // it.
  ASSERT_TRUE(sink->Close(0));
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(path.c_str()));
  ASSERT_EQ(source->GetNumFrames().GetValue(), kFrames);
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(f), false));
    int stored = -1;
    std::memcpy(&stored, frame->GetData(), sizeof stored);
    ASSERT_EQ(stored, f);
    // The last byte shows that the tail of the frame arrived too, not just the index at its start.
    ASSERT_EQ(frame->GetData()[2047], f & 0xFF);
  }
}

TEST(VmuWriterStressTest, TwoThreadsReadingOneFileEachGetTheirOwnFrames) {
  // A 24-bit file read into 32-bit buffers goes through the source's scratch frame, and
  // a sector size of 4,096 through its aligned bounce buffer: both are shared.
  ScopedTempFolder dir("orvix-vmu-stress-read");
  const std::u16string path = NativeToProgramPath((dir / "r.vmu").string());
  constexpr int kWidth = 64, kHeight = 16, kFrames = 60;
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
  MediaGuid guid;
  ASSERT_TRUE(sink->OpenFile(path.c_str(), FrameRate(25, 1), kWidth, kHeight, 24, kWidth * 3, 0, 0, guid, 4096));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(kWidth * kHeight * 3, kWidth, kHeight, kWidth * 3));
  frame->size = kWidth * kHeight * 3;
  frame->bitsPerPixel = 24;
  for (int f = 0; f < kFrames; ++f) {
    // Values run from 1 to 60, so they fit in a byte and frame 0 can't be mistaken for a zeroed
    // buffer.
    std::memset(frame->GetData(), f + 1, std::size_t(frame->size));
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, 10000)) << f;
  }
  ASSERT_TRUE(sink->Close(0));
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(path.c_str()));
  ASSERT_EQ(source->GetNumFrames().GetValue(), kFrames);
  std::atomic<int> wrong{0};
  const auto reader = [&](int first) {
    // Each thread fills its own buffer, which leaves the source as the shared object under test.
    Ptr<VVideoFrameBuffer> into(new VVideoFrameBuffer(kWidth * kHeight * 4, kWidth, kHeight, kWidth * 4));
    into->bufferBitsPerPixel = 32;
    for (int round = 0; round < 20; ++round) {
      // One thread takes frames 0, 2, up to 58 and the other 1, 3, up to 59, so pixels leaking
      // across threads carry a value the reader doesn't expect.
      for (int f = first; f < kFrames; f += 2) {
        if (!source->FillVideoFrameBuffer(into, FRAME(f), false)) {
          ++wrong;
          continue;
        }
        const uint8_t* p = into->GetData();
        for (int x = 0; x < kWidth * kHeight; ++x) {
          // All source bytes of a frame are equal, so channel order doesn't matter here. The
          // fourth byte of a pixel has no counterpart in the 24-bit file and is left unchecked.
          if (p[x * 4] != f + 1 || p[x * 4 + 2] != f + 1) {
            ++wrong;
            break;
          }
        }
      }
    }
  };
  std::thread even(reader, 0), odd(reader, 1);
  // Both joins must precede the final check and the end of the scope, because the lambda holds the
  // source and the counter by reference.
  even.join();
  odd.join();
  EXPECT_EQ(wrong.load(), 0);
}
