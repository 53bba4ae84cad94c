// The writer thread of a queued sink drains the ring while the recording thread fills
// it (the thread sanitizer runs this program).
#include <gtest/gtest.h>

#include <cstring>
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
  ASSERT_TRUE(sink->OpenFile(path.c_str(), FrameRate(25, 1), 64, 16, 16, 128, 1, 0, guid, 512));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(2048, 64, 16, 128));
  frame->size = 2048;
  constexpr int kFrames = 400;
  for (int f = 0; f < kFrames; ++f) {
    std::memset(frame->GetData(), f & 0xFF, 2048);
    std::memcpy(frame->GetData(), &f, sizeof f);
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, 10000)) << f;
  }
  ASSERT_TRUE(sink->Close(0));
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(path.c_str()));
  ASSERT_EQ(source->GetNumFrames().GetValue(), kFrames);
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(f), false));
    int stored = -1;
    std::memcpy(&stored, frame->GetData(), sizeof stored);
    ASSERT_EQ(stored, f);
    ASSERT_EQ(frame->GetData()[2047], f & 0xFF);
  }
}
