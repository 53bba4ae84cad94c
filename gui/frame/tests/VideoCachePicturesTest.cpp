// The video cache's placeholder pictures from native video files written by our own
// writer: a missing "NoMedia.vmu" leaves both slots empty and says so in the log; with
// both files the slots hold the pictures; a picture that cannot be locked leaves the
// slots as they were and its frame lock free; a picture switched off clears its slot.
#include "gui/frame/VideoCachePictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "base/tests/LogCapture.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/CVideoCache.h"
#include "video/ConstantStreamDatasink.h"

namespace {

constexpr int kPictureWidth = VideoCachePictures::kWidth, kPictureHeight = VideoCachePictures::kHeight;

class VideoCachePicturesTest : public ::testing::Test {
 protected:
  /// One 720 x 576 UYVY frame of `value` bytes as `name` in the folder.
  void WritePicture(const char* name, uint8_t value) {
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    MediaGuid guid;
    guid.Set(1, 2, 3, uint32_t(value));
    const std::u16string path = NativeToProgramPath((m_folder.Path() / name).string());
    ASSERT_TRUE(sink->OpenFile(path.c_str(), FrameRate(25, 1), kPictureWidth, kPictureHeight, 16, kPictureWidth * 2,
                               1, 0, guid, 4096));
    const int64_t bytes = int64_t(kPictureWidth) * kPictureHeight * 2;
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(bytes, kPictureWidth, kPictureHeight, kPictureWidth * 2));
    frame->size = bytes;
    std::memset(frame->GetData(), value, std::size_t(bytes));
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
    ASSERT_TRUE(sink->Close(0));
  }
  std::u16string Folder() const { return NativeToProgramPath(m_folder.Path().string()); }

  ScopedTempFolder m_folder{"orvix-pictures"};
  CVideoCache m_cache;
  VideoCachePictures m_pictures;
};

TEST_F(VideoCachePicturesTest, WithoutNoMediaNeitherPictureLoadsAndTheLogSaysSo) {
  WritePicture("MediaOffline.vmu", 0x40);
  const LogCapture log;
  EXPECT_FALSE(m_pictures.Load(m_cache, Folder(), true, true));
  EXPECT_TRUE(log.Contains("CMainFrame::SetupVideoCachePictures - Failed to load NoMedia.vmu"));
  EXPECT_FALSE(m_cache.GetNoMediaFrame());
  EXPECT_FALSE(m_cache.GetMediaOfflineFrame());
}

TEST_F(VideoCachePicturesTest, BothFilesFillTheSlotsAndASwitchedOffPictureClearsItsSlot) {
  WritePicture("NoMedia.vmu", 0x10);
  WritePicture("MediaOffline.vmu", 0x40);
  ASSERT_TRUE(m_pictures.Load(m_cache, Folder(), true, true));
  const std::pair<Ptr<VVideoFrameBuffer>, uint8_t> expected[] = {{m_cache.GetNoMediaFrame(), 0x10},
                                                             {m_cache.GetMediaOfflineFrame(), 0x40}};
  for (const auto& [picture, value] : expected) {
    ASSERT_TRUE(picture);
    // The file's pixels are in the surface.
    ASSERT_TRUE(picture->Lock());
    ASSERT_NE(picture->GetData(), nullptr);
    EXPECT_EQ(picture->GetData()[0], value);
    EXPECT_EQ(picture->GetData()[int64_t(kPictureWidth) * kPictureHeight * 2 - 1], value);
    picture->Unlock();
    EXPECT_TRUE(picture->valid);
    EXPECT_EQ(picture->width, kPictureWidth);
    EXPECT_EQ(picture->height, kPictureHeight);
    // The pictures' frame locks are free again: another user can take them at once.
    EXPECT_TRUE(picture->LockFrame());
    picture->UnlockFrame();
  }
  EXPECT_NE(m_cache.GetNoMediaFrame(), m_cache.GetMediaOfflineFrame());

  // A picture whose surface someone else holds cannot be filled: the load stops there,
  // both slots keep what they hold, and the frame lock taken first is given back.
  const Ptr<VVideoFrameBuffer> held = m_cache.GetNoMediaFrame();
  const Ptr<VVideoFrameBuffer> offline = m_cache.GetMediaOfflineFrame();
  m_cache.SetMediaOfflineFrame(Ptr<VVideoFrameBuffer>());
  ASSERT_TRUE(held->Lock());
  {
    const LogCapture log;
    EXPECT_FALSE(m_pictures.Load(m_cache, Folder(), true, true));
    EXPECT_TRUE(log.Contains("CMainFrame::SetupVideoCachePictures - Failed to lock noMediaFrameBuffer"));
  }
  held->Unlock();
  auto* buffer = dynamic_cast<DirectXVideoFrameBuffer*>(held.get());
  ASSERT_NE(buffer, nullptr);
  EXPECT_FALSE(buffer->IsFrameLocked());
  EXPECT_EQ(m_cache.GetNoMediaFrame(), held);
  EXPECT_FALSE(m_cache.GetMediaOfflineFrame());
  ASSERT_TRUE(m_pictures.Load(m_cache, Folder(), true, true));
  EXPECT_EQ(m_cache.GetMediaOfflineFrame(), offline);

  ASSERT_TRUE(m_pictures.Load(m_cache, Folder(), false, true));
  EXPECT_FALSE(m_cache.GetNoMediaFrame());
  EXPECT_TRUE(m_cache.GetMediaOfflineFrame());
}

}  // namespace
