/*
 * Checks how video frame buffers size, keep and describe their memory, then how a sink names its
 * file and how a compressor records its input format. The buffer test takes one buffer class after
 * another through creation, resizing and refusal, comparing data pointers to see whether a block
 * was kept. The second test works in a temporary folder and uses a small stub compressor, so no
 * real codec is involved.
 */
#include "video/VideoFrameBuffers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/ConstantStreamDatasink.h"
#include "video/VCompressor.h"

TEST(VideoFrameBuffersTest, PictureAndCompressedBuffers) {
  Ptr<UYVY422_8bitVideoFrameBuffer> picture(new UYVY422_8bitVideoFrameBuffer());
  ASSERT_TRUE(picture->Create(720, 486));
  EXPECT_EQ(picture->size, 699840);
  // Capacity exceeds the picture size because blocks are rounded up to 1,024 bytes: 699,840 needs
  // 683.4 of them, and 684 × 1,024 is 700,416.
  EXPECT_EQ(picture->GetCapacity(), 700416);
  EXPECT_EQ(picture->bufferLineLength, 1440);
  EXPECT_EQ(picture->bufferWidth, 720);
  EXPECT_EQ(picture->bufferRows, 486);
  EXPECT_EQ(picture->bufferBitsPerPixel, 16);
  EXPECT_EQ(picture->isYuv, 1);
  EXPECT_FALSE(picture->IsCompressed());
  // The && chain runs left to right, so the two locks nest: the frame lock is taken first and
  // released last.
  EXPECT_TRUE(picture->LockFrame() && picture->Lock() && picture->Unlock() && picture->UnlockFrame());
  // The last pair would need 100,000 × 100,000 × 2 = 20,000,000,000 bytes, more than a 32-bit size
  // can hold.
  for (auto size : {std::pair{0, 10}, std::pair{-720, 486}, std::pair{100000, 100000}})
    EXPECT_FALSE(picture->Create(size.first, size.second)) << size.first;

  Ptr<CompressedVideoFrameBuffer> dv(new CompressedVideoFrameBuffer());
  ASSERT_TRUE(dv->Create(720, 576));
  EXPECT_EQ(dv->size, 145408);
  EXPECT_GE(dv->GetCapacity(), 145408);
  EXPECT_TRUE(dv->IsCompressed());
  ASSERT_TRUE(dv->SetCompressedSize(288000, true));
  EXPECT_EQ(dv->size, 288000);
  // The same rounding as above: 288,000 becomes 282 × 1,024 = 288,768.
  EXPECT_EQ(dv->GetCapacity(), 288768);
  // A refused size also drops the old block, so neither size nor capacity may be relied on after a
  // failure.
  EXPECT_FALSE(dv->SetCompressedSize(-1, false));
  EXPECT_EQ(dv->size, 0);
  EXPECT_EQ(dv->GetCapacity(), 0);
  // Frame after frame of one size or smaller keeps the block; a larger one grows it.
  ASSERT_TRUE(dv->SetCompressedSize(144000, false));
  const uint8_t* block = dv->GetData();
  ASSERT_TRUE(dv->SetCompressedSize(120000, false));
  EXPECT_EQ(dv->GetData(), block);
  EXPECT_EQ(dv->size, 120000);
  ASSERT_TRUE(dv->SetCompressedSize(288000, false));
  EXPECT_EQ(dv->size, 288000);
  EXPECT_GE(dv->GetCapacity(), 288000);
  // A described picture carries its own geometry and keeps a block large enough.
  Ptr<UYVY422_8bitVideoFrameBuffer> described(new UYVY422_8bitVideoFrameBuffer());
  ASSERT_TRUE(described->Describe(720, 576));
  const uint8_t* pixels = described->GetData();
  EXPECT_EQ(described->width, 720);
  EXPECT_EQ(described->height, 576);
  EXPECT_EQ(described->lineLength, 1440);
  EXPECT_EQ(described->bufferLineLength, 1440);
  // The smaller picture needs 207,360 bytes against the earlier 829,440, so the pointer must stay
  // the same.
  ASSERT_TRUE(described->Describe(360, 288));
  EXPECT_EQ(described->GetData(), pixels);
  EXPECT_EQ(described->size, 360 * 288 * 2);
  EXPECT_FALSE(described->Describe(0, 10));
  // The plain buffer describes memory of its own user and creates nothing.
  Ptr<VVideoFrameBuffer> plain(new VVideoFrameBuffer());
  EXPECT_TRUE(plain->Create(720, 576));
  EXPECT_EQ(plain->GetCapacity(), 0);
}

TEST(VideoFrameBuffersTest, SinkFolderSpaceAndCompressorSubtype) {
  ScopedTempFolder dir("orvix-sink");
  const std::u16string folder = NativeToProgramPath(dir.Path().string()) + u"\\";
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink(folder.c_str()));
  // The folder was passed with a trailing backslash, which the sink strips.
  EXPECT_EQ(std::u16string(sink->GetFolder()), folder.substr(0, folder.size() - 1));
  EXPECT_GT(sink->SpaceAvailable(), 0);
  EXPECT_EQ(sink->GetStreamCount(), 1);
  // A new file in the folder, named after its identity.
  MediaGuid guid;
  guid.Set(5, 6, 7, 8);
  ASSERT_TRUE(sink->Open(FrameRate(25, 1), 16, 2, 16, 32, 1, 0, guid, 0, 0));
  const std::u16string name = sink->GetFileName();
  EXPECT_EQ(name.rfind(folder, 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), u".vmu");
  sink->Abort();

  struct Fake : VCompressor {
    const char* GetClassName() const override { return "Fake"; }
    bool SupportsKind(int32_t kind) override { return kind == 2; }
    int32_t Compress(const uint8_t*, int32_t, const uint8_t**, int32_t*, void**) override { return 0; }
  };
  Ptr<Fake> compressor(new Fake());
  EXPECT_TRUE(compressor->Init(kSubtypeUYVY, 720, 576));
  // Words of the standard UYVY media subtype GUID; the first holds the letters U, Y, V, Y with the
  // low byte first.
  EXPECT_EQ(compressor->GetInputSubtype()[0], 0x59565955u);
  EXPECT_EQ(compressor->GetInputSubtype()[3], 0x719B3800u);
  EXPECT_EQ(compressor->GetWidth(), 720);
}
