// The column provider over the program's own video files: ".vmj" files with the iXML
// chunk in their header block and ".dif" files whose silent audio carries it, both
// written by the program's sinks.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/audio/VDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "shellext/CTarvexFileViewer.h"
#include "video/DVDatasink.h"
#include "video/GenericCompressedFormatFileSink.h"

namespace fs = std::filesystem;

namespace {

// Each test gets an empty folder of its own and the same metadata. Project, scene, take and tape
// are set and the note is left out, which ExpectValues relies on.
class NativeVideoViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("shellext-native-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_metadata.project = u"Harbour";
    m_metadata.scene = u"42A";
    m_metadata.take = u"3";
    m_metadata.tape = u"R12";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  std::string P(const std::string& name) const { return (m_dir / name).string(); }

  // Two bytes per pixel, so 720 by 576 gives 829,440 bytes with 1440 in a row.
  Ptr<VVideoFrameBuffer> Picture(int width, int height) {
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(width) * height * 2, width, height, width * 2));
    // Even bytes are 128 and odd ones run from 17 to 215, since i % 200 is at most 199. Byte 199
    // is 215 and byte 201 is 17 again.
    for (int i = 0; i < width * height * 2; ++i) frame->GetData()[i] = uint8_t(i % 2 == 0 ? 128 : 16 + i % 200);
    frame->width = width;
    frame->height = height;
    frame->isYuv = 1;
    frame->size = int64_t(width) * height * 2;
    return frame;
  }

  bool WriteDv(const std::string& name, const SinkMetadata* metadata) {
    Ptr<DVDatasink> sink(new DVDatasink());
    MediaGuid guid;
    guid.Set(1, 2, 3, 4);
    const std::u16string path = plat::Utf8ToUtf16(P(name));
    if (!sink->OpenFile(path.c_str(), FrameRate(25, 1), 720, 576, 16, 1, 1, guid)) {
      // ADD_FAILURE with a return takes the place of ASSERT, which works only in functions
      // returning void.
      ADD_FAILURE() << "open " << name;
      return false;
    }
    Ptr<VVideoFrameBuffer> frame = Picture(720, 576);
    for (int f = 0; f < 3; ++f) {
      if (!sink->StoreVideoFrameBuffer(frame, 1, 1000)) {
        ADD_FAILURE() << "frame " << f << " of " << name;
        return false;
      }
    }
    // The metadata is handed over when the file is closed, so null gives an ordinary file without
    // the chunk.
    return metadata != nullptr ? sink->CloseWithMetadata(metadata) : sink->Close(0);
  }

  /// `dv`: the DV sink keeps project and take only (the take also as the note).
  static void ExpectValues(const std::string& path, bool hasData, bool dv = false) {
    CTarvexFileViewer viewer;
    std::u16string values[9];
    bool any = false;
    // The call stands left of the || on purpose: with any first, the columns after the first hit
    // would never be fetched and their values would stay empty.
    for (uint32_t pid = 0; pid < 9; ++pid) any = viewer.GetItemData({CLSID_TarvexFileViewer, pid}, {path, 0}, &values[pid]) || any;
    ASSERT_EQ(any, hasData) << path;
    if (!hasData) return;
    EXPECT_EQ(values[0], u"Harbour") << path;
    EXPECT_EQ(values[3], u"3") << path;
    // Leaves before the tape, scene and note checks, which would not hold for DV files.
    if (dv) return;
    EXPECT_EQ(values[1], u"R12") << path;
    EXPECT_EQ(values[2], u"42A") << path;
    EXPECT_EQ(values[4], u"") << path;
  }

  fs::path m_dir;
  SinkMetadata m_metadata;
};

TEST_F(NativeVideoViewerTest, ReadsTheIXmlOfCompressedVideoFiles) {
  JpegDataSink sink;
  MediaGuid guid;
  guid.Set(0x11, 0x22, 0x33333333, 0x44444444);
  const std::u16string path = plat::Utf8ToUtf16(P("clip.VMJ"));
  ASSERT_TRUE(sink.OpenFile(path.c_str(), FrameRate(25, 1), 64, 48, 16, 1, 2, guid, 0));
  ASSERT_TRUE(sink.StoreVideoFrameBuffer(Picture(64, 48), 1, -1));
  // The file has to be closed before it is read, because the metadata goes in with this call.
  ASSERT_TRUE(sink.CloseWithMetadata(&m_metadata));
  ExpectValues(P("clip.VMJ"), true);
  // The same bytes under another name of the family, and under a name not read.
  fs::copy_file(P("clip.VMJ"), P("clip.vmh"));
  ExpectValues(P("clip.vmh"), true);
  // The contents are identical to the files that were read, so only the extension can make the
  // viewer refuse this one.
  fs::copy_file(P("clip.VMJ"), P("clip.mov"));
  ExpectValues(P("clip.mov"), false);
}

TEST_F(NativeVideoViewerTest, ReadsTheIXmlHiddenInTheAudioOfDvFiles) {
  ASSERT_TRUE(WriteDv("with.dif", &m_metadata));
  ExpectValues(P("with.dif"), true, true);
  ASSERT_TRUE(WriteDv("without.dif", nullptr));
  ExpectValues(P("without.dif"), false);
  // A file that is not DV at all.
  fs::copy_file(P("with.dif"), P("cut.dif"));
  // 1000 bytes are far less than one 720 by 576 DV frame, so no complete frame is left to search.
  fs::resize_file(P("cut.dif"), 1000);
  ExpectValues(P("cut.dif"), false);
}

}  // namespace
