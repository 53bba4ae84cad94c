// OMF picture media: JPEG fields cjpeg compressed from ffmpeg's fields of the test
// picture, component video cut from ffmpeg's frames and DV that ffmpeg coded, held in
// OMF files of our own writing and read back through the OMF video import source, the
// importer video source over it and the picture registration of the media store.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/ImporterVideoSource.h"
#include "formats/omf/OMFVideoImportDataSource.h"
#include "formats/omf/OmfEmbeddedPictures.h"
#include "formats/omf/OmfFileMedia.h"
#include "formats/omf/OmfMasterMobMedia.h"
#include "formats/omf/OmfMediaLocation.h"
#include "formats/project/VDataPushPull.h"
#include "timeline/model/VClip.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "timeline/model/ProjectRecords.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/omf/OmfVideoMedia.h"
#include "formats/omf/tests/OmfPictureFixtures.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "video/DifVideoSource.h"

namespace {

using namespace omf_picture_fixtures;

// Pictures here are 720 pixels wide. At 2 bytes a pixel in 4:2:2 a line is 1440 bytes, the 1440
// found throughout the tests below.
constexpr int kWidth = 720;
// One interleaved 4:2:2 frame: 720 * 576 * 2 = 829440 bytes. Frame n of a run of frames starts at
// n times this.
constexpr int kFrameBytes = 720 * 576 * 2;

// Tests flip the process-wide g_fullQualityAvidJpeg, even halfway through a body. The fixture
// saves it before each test and puts it back in TearDown, which gtest runs even when an ASSERT
// ends the body early, so one test's setting does not leak into the next.
class OmfPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = g_fullQualityAvidJpeg; }
  void TearDown() override { g_fullQualityAvidJpeg = saved; }

  // The fixtures write files by UTF-8 path, while the import source and the registration take
  // UTF-16.
  static std::u16string Wide(const std::string& path) { return plat::Utf8ToUtf16(path); }

  // Gives null when Open refuses the file, so a test of refusal only has to check for an empty
  // pointer. Every call makes a fresh source, with no frame left over from an earlier one.
  static std::unique_ptr<OMFVideoImportDataSource> OpenSource(const std::string& path) {
    auto source = std::make_unique<OMFVideoImportDataSource>();
    if (!source->Open(Wide(path).c_str(), 0, nullptr, true)) return nullptr;
    return source;
  }

  // The registration of a file's pictures, as the media store asks for them.
  static std::vector<OmfPictureRegistration> Register(const std::string& path, std::vector<Ptr<VMedia>>& media) {
    // A file that cannot be opened gives an empty report, which callers catch by checking its
    // size. The holder is local to the call, so the tests that read frames from the reported media
    // do so after it has gone.
    std::vector<OmfPictureRegistration> report;
    Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path);
    if (!holder) return report;
    OmfPictureTarget target;
    target.media = &media;
    target.report = &report;
    OmfGetPictureMedia(holder->file(), Wide(path), target);
    return report;
  }

  bool saved = false;
};

// The interleaved lines of ffmpeg's frame `n` (from 0) of the test picture.
std::vector<uint8_t> SourceFrame(const std::vector<uint8_t>& frames, int n) {
  // Copies bytes n * 829440 up to (n + 1) * 829440, so frame 2 is 1658880 to 2488320. Nothing is
  // checked here: the caller must know that `frames` holds at least n + 1 whole frames.
  return std::vector<uint8_t>(frames.begin() + int64_t(n) * kFrameBytes, frames.begin() + int64_t(n + 1) * kFrameBytes);
}

// One source is kept open through the whole test while the setting goes on, off and on again, so
// this also covers a source that must notice the change by itself.
TEST_F(OmfPicturesTest, TwoJpegFieldsDecodeInterleavedOrAsTheFirstFieldAlone) {
  const std::string path = PathOf("fields.omf");
  ASSERT_TRUE(WritePictureOmf(path, {JpegFrames(9, 3)}));
  const std::vector<uint8_t> uyvy = SourceFrames(3, "uyvy422");
  const std::vector<uint8_t> bgra = SourceFrames(3, "bgra");
  // Guards the slicing below: 3 * 829440 = 2488320 bytes must be there before SourceFrame takes
  // iterators into them.
  ASSERT_EQ(uyvy.size(), size_t(3 * kFrameBytes));

  g_fullQualityAvidJpeg = true;
  auto source = OpenSource(path);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetNumFrames(), 3);
  EXPECT_EQ(source->GetDescriptorClass(), "JPED");
  EXPECT_EQ(source->GetFormatVariant(), 0);
  EXPECT_EQ(source->GetWidth(), 720);
  EXPECT_EQ(source->GetHeight(), 576);
  for (int n = 0; n < 3; ++n) {
    const uint8_t* frame = source->GetVideoFrameWanted(n, 0);
    ASSERT_NE(frame, nullptr) << n;
    // The line size belongs to the format last read, so it is asked for after the read: 1440 bytes
    // for format 0, 2880 for format 6 below.
    EXPECT_EQ(source->GetBytesPerLine(), kWidth * 2);
    // JPEG is lossy, so the frame is held to a signal-to-noise floor of 40 dB and not to equality.
    EXPECT_GE(Psnr(frame, SourceFrame(uyvy, n).data(), kFrameBytes), 40.0) << "frame " << n;
  }
  // BGRA rows are whole rows of 4-byte pixels.
  const uint8_t* rgb = source->GetVideoFrameWanted(1, 6);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(source->GetBytesPerLine(), kWidth * 4);
  std::vector<uint8_t> ours, theirs;
  // Only the three colour bytes of each pixel are collected. The fourth is left out, so a
  // different filling of it cannot lower the result.
  for (int i = 0; i < 720 * 576; ++i)
    for (int c = 0; c < 3; ++c) {
      ours.push_back(rgb[4 * i + c]);
      // 720 * 576 * 4 = 1658880 bytes skips frame 0 of the reference, to match frame 1 read above.
      theirs.push_back(bgra[size_t(720 * 576 * 4) + 4 * i + c]);
    }
  EXPECT_GE(Psnr(ours.data(), theirs.data(), ours.size()), 35.0);
  // The sequence reads in order and ends at the range's end.
  source->SetRange(1, 3);
  // The range's end is exclusive: 1 to 3 gives frames 1 and 2, after which no frames are left and
  // the next read returns null.
  EXPECT_NE(source->GetNextFrameVideo(0), nullptr);
  EXPECT_NE(source->GetNextFrameVideo(0), nullptr);
  EXPECT_EQ(source->GetFramesLeft(), 0);
  EXPECT_EQ(source->GetNextFrameVideo(0), nullptr);

  // With the setting off the first field alone, 288 lines, picked up at the next read.
  g_fullQualityAvidJpeg = false;
  // Height and variant already follow the setting here, before another frame has been read. A
  // caller can therefore size its buffer first.
  EXPECT_EQ(source->GetHeight(), 288);
  EXPECT_EQ(source->GetFormatVariant(), 2);
  const uint8_t* field = source->GetVideoFrameWanted(2, 0);
  ASSERT_NE(field, nullptr);
  std::vector<uint8_t> top;
  const std::vector<uint8_t> frame2 = SourceFrame(uyvy, 2);
  for (int y = 0; y < 576; y += 2) top.insert(top.end(), frame2.begin() + y * 1440, frame2.begin() + (y + 1) * 1440);
  EXPECT_GE(Psnr(field, top.data(), top.size()), 40.0);
  g_fullQualityAvidJpeg = true;
  // Frame 2 in format 0 was just read as a single field. Asking for the same frame and format must
  // now give both fields, so a kept frame may not be served across a change of the setting.
  EXPECT_EQ(source->GetHeight(), 576);
  ASSERT_NE(source->GetVideoFrameWanted(2, 0), nullptr);
  EXPECT_GE(Psnr(source->GetVideoFrameWanted(2, 0), frame2.data(), kFrameBytes), 40.0);
}

TEST_F(OmfPicturesTest, ARepeatedRequestIsServedWithoutReadingAgain) {
  const std::string path = PathOf("repeat.omf");
  ASSERT_TRUE(WritePictureOmf(path, {JpegFrames(9, 2)}));
  g_fullQualityAvidJpeg = true;
  auto source = OpenSource(path);
  ASSERT_TRUE(source);
  // The pointer is kept to compare with the repeat: it leads into memory the source holds, and the
  // count of frames read shows whether the file was used again.
  const uint8_t* first = source->GetVideoFrameWanted(1, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(source->GetFramesRead(), 1);
  // The same frame in the same format gives the same pointer, and the count stays at 1.
  EXPECT_EQ(source->GetVideoFrameWanted(1, 0), first);
  EXPECT_EQ(source->GetFramesRead(), 1);
  // Another frame or another format is read.
  ASSERT_NE(source->GetVideoFrameWanted(0, 0), nullptr);
  ASSERT_NE(source->GetVideoFrameWanted(0, 5), nullptr);
  // Three reads so far: frame 1 in format 0, frame 0 in format 0 and frame 0 in format 5. Changing
  // the format alone is enough to need a new read.
  EXPECT_EQ(source->GetFramesRead(), 3);
  // Out of the media: nothing, and nothing read.
  EXPECT_EQ(source->GetVideoFrameWanted(2, 0), nullptr);
  // The media has frames 0 and 1, so 2 and -1 lie just outside either end. Format 1 is refused
  // although frame 0 exists. None of the three raises the count.
  EXPECT_EQ(source->GetVideoFrameWanted(-1, 0), nullptr);
  EXPECT_EQ(source->GetVideoFrameWanted(0, 1), nullptr);
  EXPECT_EQ(source->GetFramesRead(), 3);
}

TEST_F(OmfPicturesTest, AFrameOfOnePictureFillsBothFieldsWithIt) {
  PictureMob m;
  m.id = 4;
  m.length = 1;
  m.data = JpegField(1, "top");
  // A single index entry, so the one frame covers all the data, and the data is one JPEG picture
  // with no second field after it.
  m.index = {0};
  const std::string path = PathOf("onefield.omf");
  ASSERT_TRUE(WritePictureOmf(path, {m}));
  g_fullQualityAvidJpeg = true;
  auto source = OpenSource(path);
  ASSERT_TRUE(source);
  const uint8_t* frame = source->GetVideoFrameWanted(0, 0);
  ASSERT_NE(frame, nullptr);
  // With the only field used for both parities, lines pair up as 0 and 1, 2 and 3, and so on. They
  // come from one decoded picture, so they must match to the byte.
  for (int y = 0; y < 576; y += 2) ASSERT_EQ(std::memcmp(frame + y * 1440, frame + (y + 1) * 1440, 1440), 0) << y;
}

TEST_F(OmfPicturesTest, OversizedOrMismatchedFieldsAreRefused) {
  g_fullQualityAvidJpeg = true;
  const std::vector<uint8_t> top = JpegField(1, "top");
  const std::vector<uint8_t> bottom = JpegField(1, "bottom");
  // A second field larger than the fields read, by garbage after its picture.
  PictureMob big;
  big.id = 5;
  big.data = top;
  big.data.insert(big.data.end(), bottom.begin(), bottom.end());
  // The padding alone is as long as the limit, so the second field, its picture plus the padding,
  // exceeds it by the size of that picture. The first field stays valid, which leaves the second
  // as the one to refuse.
  big.data.resize(big.data.size() + size_t(OMFVideoImportDataSource::kMaxFieldBytes), 0);
  big.index = {0};
  // A field whose picture is larger than the descriptor's field: a full frame's
  // picture of 720x576 under a 720x288 descriptor.
  PictureMob tall;
  tall.id = 6;
  tall.data = Capture("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=720x576 -frames:v 1 -f image2pipe -vcodec ppm - "
                      "| cjpeg -sample 2x1");
  // The second field is an ordinary 288-line one, so only the first picture, with 576 lines,
  // disagrees with the descriptor.
  tall.data.insert(tall.data.end(), bottom.begin(), bottom.end());
  tall.index = {0};
  ASSERT_FALSE(tall.data.empty());
  for (const PictureMob& m : {big, tall}) {
    const std::string path = PathOf("refused" + std::to_string(m.id) + ".omf");
    ASSERT_TRUE(WritePictureOmf(path, {m}));
    auto source = OpenSource(path);
    // Both files open, because the fault lies in the field data and shows only when a frame is
    // read. Each format must then return null, and the source must leave an error text.
    ASSERT_TRUE(source) << m.id;
    EXPECT_EQ(source->GetVideoFrameWanted(0, 0), nullptr) << m.id;
    EXPECT_EQ(source->GetVideoFrameWanted(0, 6), nullptr) << m.id;
    EXPECT_FALSE(source->GetLastError().empty());
  }
}

TEST_F(OmfPicturesTest, BrokenDescriptorsAndIndexesOpenNothing) {
  PictureMob good = JpegFrames(7, 1);
  // Each case starts from a copy of the same good mob and spoils one property, so a refusal can be
  // put down to that property.
  struct Case {
    const char* what;
    PictureMob mob;
  };
  std::vector<Case> cases;
  {
    PictureMob m = good;
    // The second frame would start at byte 50, before the first at 100, which would give the first
    // a length of -50.
    m.index = {100, 50};
    cases.push_back({"an index that falls", m});
  }
  {
    PictureMob m = good;
    // One byte beyond the data is the smallest offset that is out of range.
    m.index = {0, uint32_t(m.data.size() + 1)};
    cases.push_back({"an index past the data", m});
  }
  {
    PictureMob m = good;
    m.index.clear();
    cases.push_back({"no index", m});
  }
  {
    PictureMob m = good;
    m.width = 100000;
    cases.push_back({"a huge width", m});
  }
  {
    PictureMob m = good;
    m.height = 0;
    cases.push_back({"no height", m});
  }
  {
    PictureMob m = good;
    // The subsampling is tested on component video, so the mob turns from JPEG into CDCI and its
    // compression tag is dropped as well.
    m.descriptorClass = "CDCI";
    m.subsampling = 3;
    m.compression.clear();
    cases.push_back({"subsampling 3", m});
  }
  for (const Case& c : cases) {
    const std::string path = PathOf("broken.omf");
    ASSERT_TRUE(WritePictureOmf(path, {c.mob})) << c.what;
    // A source that opened by mistake would be a temporary, gone at the end of this statement, so
    // none holds broken.omf when the next case writes over it.
    EXPECT_FALSE(OpenSource(path)) << c.what;
  }
  // A sampled picture outside the stored one is not used.
  PictureMob m = good;
  // The four values are left, top, width and height within a field. Top 280 plus height 20 is 300,
  // beyond the field's 288 lines.
  m.sampled[0] = 0, m.sampled[1] = 280, m.sampled[2] = 720, m.sampled[3] = 20;
  ASSERT_TRUE(WritePictureOmf(PathOf("outside.omf"), {m}));
  g_fullQualityAvidJpeg = true;
  auto source = OpenSource(PathOf("outside.omf"));
  ASSERT_TRUE(source);
  // The file still opens and falls back to the whole stored picture, 2 * 288 lines, instead of
  // cutting to the bad rectangle.
  EXPECT_EQ(source->GetHeight(), 576);
  EXPECT_NE(source->GetVideoFrameWanted(0, 0), nullptr);
}

TEST_F(OmfPicturesTest, TheSampledPictureIsCutFromTheFields) {
  PictureMob m = JpegFrames(8, 1);
  m.sampled[0] = 0, m.sampled[1] = 8, m.sampled[2] = 720, m.sampled[3] = 280;
  const std::string path = PathOf("sampled.omf");
  ASSERT_TRUE(WritePictureOmf(path, {m}));
  const std::vector<uint8_t> uyvy = SourceFrames(1, "uyvy422");
  g_fullQualityAvidJpeg = true;
  auto source = OpenSource(path);
  ASSERT_TRUE(source);
  // Field lines count double in the interleaved frame: height 280 * 2 = 560 and offset 8 * 2 = 16.
  EXPECT_EQ(source->GetHeight(), 560);
  EXPECT_EQ(source->GetLineOffset(), 16);
  const uint8_t* frame = source->GetVideoFrameWanted(0, 0);
  ASSERT_NE(frame, nullptr);
  // The expected picture starts 16 lines down, at byte 16 * 1440 = 23040, and runs for 560 lines.
  EXPECT_GE(Psnr(frame, uyvy.data() + 16 * 1440, 560 * 1440), 40.0);
  g_fullQualityAvidJpeg = false;
  // With the first field alone the values are the field's own again, 280 and 8.
  EXPECT_EQ(source->GetHeight(), 280);
  EXPECT_EQ(source->GetLineOffset(), 8);
}

TEST_F(OmfPicturesTest, ComponentVideoComesBackExactly) {
  const std::vector<uint8_t> uyvy = SourceFrames(2, "uyvy422");
  ASSERT_EQ(uyvy.size(), size_t(2 * kFrameBytes));
  // Separate fields: field 1 of each frame, then field 2.
  PictureMob fields;
  fields.id = 11;
  fields.descriptorClass = "CDCI";
  fields.dataClass = "IDAT";
  fields.length = 2;
  for (int n = 0; n < 2; ++n)
    for (int parity = 0; parity < 2; ++parity)
      for (int y = parity; y < 576; y += 2)
        fields.data.insert(fields.data.end(), uyvy.begin() + n * kFrameBytes + y * 1440,
                           uyvy.begin() + n * kFrameBytes + (y + 1) * 1440);
  // 4:4:4 full frames of Y Cb Cr, from ffmpeg's 4:2:2 frames with the chroma repeated.
  PictureMob full;
  full.id = 12;
  full.descriptorClass = "CDCI";
  full.dataClass = "IDAT";
  // Layout 0 stores whole frames, so the stored height is 576 and not the 288 of a field.
  full.layout = 0;
  full.height = 576;
  full.subsampling = 1;
  full.length = 2;
  for (size_t i = 0; i + 3 < uyvy.size(); i += 4) {
    // Four bytes U Y0 V Y1 become the six bytes Y0 U V Y1 U V. Both pixels of a pair carry the
    // same chroma, so going back to 4:2:2 can restore the original bytes exactly, and the
    // comparison below may ask for equality.
    full.data.insert(full.data.end(), {uyvy[i + 1], uyvy[i], uyvy[i + 2], uyvy[i + 3], uyvy[i], uyvy[i + 2]});
  }
  const std::string path = PathOf("cdci.omf");
  ASSERT_TRUE(WritePictureOmf(path, {fields, full}));
  std::vector<Ptr<VMedia>> media;
  const std::vector<OmfPictureRegistration> report = Register(path, media);
  ASSERT_EQ(report.size(), 2u);
  // The media are registered once, before this loop, so the second round checks that sources
  // already made follow a change of the setting.
  for (const bool quality : {true, false}) {
    g_fullQualityAvidJpeg = quality;
    for (const OmfPictureRegistration& r : report) {
      auto* video = dynamic_cast<ImporterVideoSource*>(r.media.get());
      ASSERT_NE(video, nullptr);
      EXPECT_EQ(r.kind, "importer");
      EXPECT_EQ(r.track, 513);
      EXPECT_EQ(video->GetNumFrames().GetValue(), 2);
      // Only mob 11 stores separate fields, so only it shrinks to 288 lines when the setting is
      // off. Mob 12 stores whole frames and gives 576 either way.
      const int height = r.mob.major == 11 && !quality ? 288 : 576;
      // The buffer has room for a full frame, 1440 * 576 = 829440 bytes, whichever height the
      // source then delivers.
      Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(int64_t(1440) * 576, 720, 576, 1440));
      buffer->bufferBitsPerPixel = 16;
      for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(video->FillVideoFrameBuffer(buffer, FRAME(n), false)) << r.mob.major;
        // The buffer was made with height 576. Filling it must set the height delivered, as that
        // is how a reader learns that only 288 lines are valid.
        EXPECT_EQ(buffer->height, height);
        const uint8_t* want = uyvy.data() + n * kFrameBytes;
        for (int y = 0; y < height; ++y) {
          const int line = height == 288 ? 2 * y : y;
          ASSERT_EQ(std::memcmp(buffer->GetData() + y * 1440, want + line * 1440, 1440), 0)
              << "mob " << r.mob.major << " frame " << n << " line " << y;
        }
      }
    }
  }
  // RGB of component video against ffmpeg's.
  g_fullQualityAvidJpeg = true;
  auto source = std::make_unique<OMFVideoImportDataSource>();
  ASSERT_TRUE(source->Open(Wide(path).c_str(), 0, nullptr, true));
  const std::vector<uint8_t> bgr = SourceFrames(1, "bgr24");
  const uint8_t* rgb = source->GetVideoFrameWanted(0, 5);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(source->GetBytesPerLine(), 720 * 3);
  // Two converters from 4:2:2 to RGB round differently, so this picture is held to 35 dB, while
  // the 4:2:2 frames above had to match exactly.
  EXPECT_GE(Psnr(rgb, bgr.data(), bgr.size()), 35.0);
}

TEST_F(OmfPicturesTest, TheFirstPictureTrackIsOpenedPastASoundMob) {
  PictureMob sound;
  sound.id = 20;
  sound.sound = true;
  const std::string path = PathOf("soundfirst.omf");
  ASSERT_TRUE(WritePictureOmf(path, {sound, JpegFrames(21, 1)}));
  auto source = OpenSource(path);
  ASSERT_TRUE(source);
  // Mob 20 comes first in the file but has only sound, so opening without naming a track must pass
  // over it and settle on mob 21.
  EXPECT_EQ(source->GetMobNTrack().mobMajor, 21u);
  EXPECT_EQ(source->GetMobNTrack().track, 1);
  EXPECT_EQ(source->GetNumFrames(), 1);
  // An importer source over the file reads through it, by the file's extension.
  ImporterVideoSource importer;
  // No importer is named here. The .omf extension alone must lead to the OMF source, as the
  // importer's name confirms.
  ASSERT_TRUE(importer.SetFilename(Wide(path).c_str()));
  EXPECT_STREQ(importer.GetImporterName(), "OMF");
  EXPECT_EQ(importer.GetNumFrames().GetValue(), 1);
  // A file with sound alone opens no picture.
  ASSERT_TRUE(WritePictureOmf(PathOf("soundonly.omf"), {sound}));
  EXPECT_FALSE(OpenSource(PathOf("soundonly.omf")));
}

TEST_F(OmfPicturesTest, CompressionTagsAreReadByTheirFirstFourCharacters) {
  EXPECT_EQ(CompressionCodeFromTag("DV/C"), 0);
  // Only "DV/C" of this tag is compared, so what follows does not matter. "DV/" below has just
  // three characters and matches nothing, and a null tag is answered with -1 as well.
  EXPECT_EQ(CompressionCodeFromTag("DV/CAM25"), 0);
  EXPECT_EQ(CompressionCodeFromTag("JFIF"), 1);
  EXPECT_EQ(CompressionCodeFromTag("AUNC"), 2);
  EXPECT_EQ(CompressionCodeFromTag("DV/"), -1);
  EXPECT_EQ(CompressionCodeFromTag("MPEG"), -1);
  EXPECT_EQ(CompressionCodeFromTag(nullptr), -1);
}

TEST_F(OmfPicturesTest, DvImageDataBecomeARegionOfTheFile) {
  const std::string pal = DvFile("pal.dv", "-c:v dvvideo -pix_fmt yuv420p -t 3");
  const std::string dv50 = DvFile("dv50.dv", "-c:v dvvideo -pix_fmt yuv422p -t 1");
  ASSERT_FALSE(pal.empty());
  ASSERT_FALSE(dv50.empty());
  std::vector<uint8_t> palBytes = ReadAll(pal);
  // Three seconds of PAL DV are 75 frames of 144000 bytes, 10800000 in all. Cutting them to
  // 10000000 leaves 69 whole frames and part of another, so rounding down gets tested too.
  palBytes.resize(10000000);
  const std::vector<uint8_t> dv50Bytes = ReadAll(dv50);
  // A DV50 frame is 288000 bytes, twice a DV25 PAL frame, and one second has 25 of them.
  ASSERT_EQ(dv50Bytes.size(), 25u * 288000u);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    // The frame count written to the descriptor; -1 stands for a length that is not known.
    int32_t length;
    omfRational_t rate;
    int64_t firstFrameAfterData;  // first frame offset from the data's start; -1 none
    int64_t wantLength;
    int32_t wantFrames;
  };
  // A region is the length times the frame size: 60 * 144000 = 8640000, or 10 * 288000 = 2880000
  // for DV50. Without a length all 10000000 bytes stay, which hold 69 whole frames. The frame size
  // comes from the data: at NTSC's 120000 bytes, 60 frames would make only 7200000.
  const std::vector<Case> cases = {
      {"60 PAL frames over 10,000,000 bytes", palBytes, 60, {25, 1}, -1, 8640000, 60},
      {"no length keeps the whole data", palBytes, -1, {25, 1}, -1, 10000000, 69},
      {"an NTSC rate over PAL frames keeps the frames' size", palBytes, 60, {30000, 1001}, -1, 8640000, 60},
      {"10 DV50 frames", dv50Bytes, 10, {25, 1}, -1, 2880000, 10},
      {"a first frame offset one frame in", palBytes, 60, {25, 1}, 144000, 8640000, 60},
      {"a first frame offset past the data is not used", palBytes, 60, {25, 1}, 20000000, 8640000, 60},
  };
  for (const Case& c : cases) {
    const std::string path = PathOf("dv.omf");
    PictureMob m;
    m.id = 30;
    m.descriptorClass = "CDCI";
    m.compression = "DV/C";
    m.length = c.length;
    m.rate = c.rate;
    m.data = c.data;
    ASSERT_TRUE(WritePictureOmf(path, {m}));
    // Where the data lie, to place the first frame offset.
    uint64_t dataOffset = 0;
    {
      // The holder lives in a block of its own, so it is released before the file is written a
      // second time.
      Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path);
      ASSERT_TRUE(holder);
      for (const omfObject_t o : omfsAllObjects(holder->file())) {
        uint64_t length = 0;
        // The DV bytes are stored in an object of class JPEG, so that is the class to look for,
        // although the descriptor is CDCI.
        if (omfiIsA(holder->file(), o, "JPEG")) {
          ASSERT_TRUE(omfsDataValueFileRun(holder->file(), o, "OMFI:IDAT:ImageData", &dataOffset, &length));
        }
      }
    }
    if (c.firstFrameAfterData >= 0) {
      // The first frame offset counts from the start of the file, so it can only be set once a
      // first writing has shown where the data lies. The check of the region's offset below still
      // uses the first position, so the second writing must leave the data in the same place.
      m.firstFrameOffset = int64_t(dataOffset) + c.firstFrameAfterData;
      ASSERT_TRUE(WritePictureOmf(path, {m}));
    }
    std::vector<Ptr<VMedia>> media;
    const std::vector<OmfPictureRegistration> report = Register(path, media);
    ASSERT_EQ(report.size(), 1u) << c.what;
    EXPECT_EQ(report[0].kind, "dv-region") << c.what;
    // 144000 lies within the 10000000 bytes and moves the region one frame on. 20000000 lies
    // beyond them and is ignored, so the region starts at the data itself.
    const int64_t shift = c.firstFrameAfterData >= 0 && c.firstFrameAfterData < 10000000 ? c.firstFrameAfterData : 0;
    EXPECT_EQ(report[0].offset, int64_t(dataOffset) + shift) << c.what;
    EXPECT_EQ(report[0].length, c.wantLength) << c.what;
    auto* dv = dynamic_cast<DifVideoSource*>(report[0].media.get());
    ASSERT_NE(dv, nullptr) << c.what;
    EXPECT_EQ(dv->GetNumFrames().GetValue(), c.wantFrames) << c.what;
    // A DV region stands for the whole mob and has no track: its GUID is built with -1, which
    // reads as 0xFFFF in 16 bits.
    EXPECT_EQ(dv->track, 0xFFFF);
    EXPECT_EQ(dv->GetGuid(), OmfForeignGuid(0x4F5A, 30, 30, -1)) << c.what;
  }
}

TEST_F(OmfPicturesTest, TheFileMediaOfAMixedFileHoldEveryPicture) {
  // A DV file mob beside a JPEG one: each becomes its medium, the sound too.
  const std::string pal = DvFile("pal.dv", "-c:v dvvideo -pix_fmt yuv420p -t 3");
  ASSERT_FALSE(pal.empty());
  PictureMob dv;
  dv.id = 40;
  dv.descriptorClass = "CDCI";
  dv.compression = "DV/C";
  dv.length = 10;
  dv.data = ReadAll(pal);
  PictureMob sound;
  sound.id = 42;
  sound.sound = true;
  const std::string path = PathOf("mixed.omf");
  ASSERT_TRUE(WritePictureOmf(path, {dv, JpegFrames(41, 2), sound}));
  Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path);
  ASSERT_TRUE(holder);
  std::vector<Ptr<VMedia>> media;
  ASSERT_TRUE(OmfGetFileMobMedia(holder->file(), Wide(path), media));
  ASSERT_EQ(media.size(), 3u);
  // The sound comes first although it was written last, followed by the DV region and then the
  // JPEG source. The indexes below rely on this order.
  EXPECT_TRUE(media[0]->IsAudio());
  EXPECT_NE(dynamic_cast<DifVideoSource*>(media[1].get()), nullptr);
  auto* jpeg = dynamic_cast<ImporterVideoSource*>(media[2].get());
  ASSERT_NE(jpeg, nullptr);
  // An importer source carries track 513 in its identity, unlike the DV region, which is made with
  // -1.
  EXPECT_EQ(media[2]->GetGuid(), OmfForeignGuid(0x4F5A, 41, 41, 513));
  EXPECT_EQ(jpeg->GetNumFrames().GetValue(), 2);
  // The media store finds each again by its identity.
  OmfImportServicesImpl services;
  for (const Ptr<VMedia>& m : media) {
    // Only the path and the GUID are passed, so the file has to be searched afresh. The class
    // shows that the same kind of medium comes back for sound, DV and JPEG alike.
    Ptr<VMedia> again = services.CreateMedia(Wide(path).c_str(), m->GetGuid());
    ASSERT_TRUE(again);
    EXPECT_EQ(std::string(again->GetClassName()), std::string(m->GetClassName()));
  }
  // Media known already are not made again.
  std::vector<OmfPictureRegistration> report;
  OmfPictureTarget target;
  target.report = &report;
  // The lookup compares whole GUIDs, track included, so a picture counts as known only if
  // registration gives it the same identity as before.
  target.lookup = [&media](const MediaGuid& guid) {
    for (const Ptr<VMedia>& m : media)
      if (m->GetGuid() == guid) return m;
    return Ptr<VMedia>();
  };
  ASSERT_TRUE(OmfGetPictureMedia(holder->file(), Wide(path), target));
  // The report covers the two pictures only; the sound mob is not part of it.
  ASSERT_EQ(report.size(), 2u);
  EXPECT_TRUE(report[0].alreadyPresent);
  EXPECT_TRUE(report[1].alreadyPresent);
}

}  // namespace

namespace {

using namespace omf_picture_fixtures;

TEST(OmfMasterMobPicturesTest, PiecesCountAndFindFramesByOneRule) {
  // This is a plain TEST without the fixture, so the setting is saved here and put back by the
  // last statement.
  const bool quality = g_fullQualityAvidJpeg;
  g_fullQualityAvidJpeg = true;
  // Two picture pieces over media of 3 and 69 frames: the first from its frame 1 to its
  // end, the second from frame 2 for 5 frames.
  const std::string pal = DvFile("pal.dv", "-c:v dvvideo -pix_fmt yuv420p -t 3");
  ASSERT_FALSE(pal.empty());
  PictureMob dv;
  dv.id = 51;
  dv.descriptorClass = "CDCI";
  dv.compression = "DV/C";
  dv.data = ReadAll(pal);
  // 10000000 bytes hold 69 whole PAL frames of 144000 bytes.
  dv.data.resize(10000000);
  const std::string path = PathOf("master.omf");
  ASSERT_TRUE(WritePictureOmf(path, {JpegFrames(50, 3), dv}));
  Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path);
  ASSERT_TRUE(holder);
  std::vector<Ptr<VMedia>> media;
  ASSERT_TRUE(OmfGetFileMobMedia(holder->file(), plat::Utf8ToUtf16(path), media));
  ASSERT_EQ(media.size(), 2u);
  OmfMasterMobEmulator emulator;
  emulator.kind = 1;
  emulator.key.mobPrefix = 0x4F5A;
  emulator.key.mobMajor = emulator.key.mobMinor = 99;
  emulator.key.track = 513;
  // The first two arguments are the start frame and the length, where length 0 runs to the end of
  // the media: from frame 1 of 3 that is 2 frames. The next call starts at frame 2 and takes 5.
  emulator.AddSourceChannel(1, 0, 0x4F5A, 50, 50, 513, 25, 1);
  emulator.AddSourceChannel(2, 5, 0x4F5A, 51, 51, 513, 25, 1);
  // SameFileAs is used and not equality because both channels ask for track 513, while the DV
  // region is registered without a track. Comparing whole GUIDs would miss it.
  auto lookup = [&media](const MediaGuid& guid) {
    for (const Ptr<VMedia>& m : media)
      if (m->GetGuid().SameFileAs(guid)) return m;
    return Ptr<VMedia>();
  };
  Ptr<VMedia> built = CreateMasterMobMedia(emulator, lookup);
  auto* video = dynamic_cast<OmfMasterMobVideoSource*>(built.get());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->GetNumFrames().GetValue(), 2 + 5);
  EXPECT_EQ(video->GetWidth(), 720);
  EXPECT_EQ(video->GetHeight(), 576);
  // Each frame of the master mob is the frame its piece names in that piece's media.
  Ptr<VVideoFrameBuffer> ours(new VVideoFrameBuffer(int64_t(1440) * 576, 720, 576, 1440));
  // A second buffer, so the master mob's frame is still intact when the piece's own medium is read
  // for comparison.
  Ptr<VVideoFrameBuffer> theirs(new VVideoFrameBuffer(int64_t(1440) * 576, 720, 576, 1440));
  ours->bufferBitsPerPixel = theirs->bufferBitsPerPixel = 16;
  // The DV region is made as the data are met, the JPEG source after the walk.
  auto* dvSource = dynamic_cast<DifVideoSource*>(media[0].get());
  auto* jpeg = dynamic_cast<ImporterVideoSource*>(media[1].get());
  ASSERT_TRUE(dvSource != nullptr && jpeg != nullptr);
  // Both ends of each piece are tried. Frames 0 and 1 are frames 1 and 2 of the JPEG source. The
  // second piece begins at master frame 2 with its own frame 2, so master frame 6 is 2 + (6 - 2) =
  // 6.
  const struct {
    int frame;
    VVideoSource* media;
    int mediaFrame;
  } cases[] = {{0, static_cast<VVideoSource*>(jpeg), 1}, {1, jpeg, 2}, {2, dvSource, 2}, {6, dvSource, 6}};
  for (const auto& c : cases) {
    ASSERT_TRUE(video->FillVideoFrameBuffer(ours, FRAME(c.frame), false)) << c.frame;
    ASSERT_TRUE(c.media->FillVideoFrameBuffer(theirs, FRAME(c.mediaFrame), false)) << c.frame;
    EXPECT_EQ(std::memcmp(ours->GetData(), theirs->GetData(), 1440 * 576), 0) << c.frame;
  }
  // The pieces give frames 0 to 6, so 7 is the first one past the end.
  EXPECT_FALSE(video->FillVideoFrameBuffer(ours, FRAME(7), false));
  // A piece whose media is missing leaves the master mob without pictures.
  emulator.AddSourceChannel(0, 0, 0x4F5A, 77, 77, 513, 25, 1);
  // The two good pieces are still there. One piece whose lookup returns null is enough for no
  // medium to be built at all.
  EXPECT_FALSE(CreateMasterMobMedia(emulator, lookup));
  g_fullQualityAvidJpeg = quality;
}

}  // namespace

namespace {

using namespace omf_picture_fixtures;

// The importer seam, keeping the media it is given.
class PictureSeam : public VDataPush {
 public:
  // Apart from the calls that store and find media, the methods do nothing and report success or
  // an empty value, so an import can run through without a project behind it.
  void NewProject(const char16_t*, int32_t, int32_t, const char16_t*) override {}
  bool SetProjectName(const char16_t*) override { return true; }
  bool SetSampleRate(SeamRate) override { return true; }
  bool SetFrameRate(const FrameRate&) override { return true; }
  bool SetProjectNotes(const char16_t*) override { return true; }
  bool AddTrack(int32_t, const char16_t*, int32_t, bool, int32_t) override { return true; }
  MediaGuid AddMediaPtr(const Ptr<VMedia>& m, const MediaGuid& guid) override {
    // Media are keyed by the text of their GUID. A second medium under the same GUID replaces the
    // first, so the size of the map counts distinct identities.
    media[guid.ToString()] = m;
    return guid;
  }
  MediaGuid GetMediaGuidForFile(const char16_t*, const char16_t*) override { return MediaGuid(); }
  MediaGuid GetGuidForCookie(const char16_t*, uint32_t) override { return MediaGuid(); }
  bool AddAudioMedia(const MediaGuid&, const SoundFileInfo*) override { return true; }
  Ptr<VMedia> GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo*) override {
    // An unknown GUID gives an empty pointer and adds no entry, so looking something up does not
    // change the count.
    auto it = media.find(guid.ToString());
    return it == media.end() ? Ptr<VMedia>() : it->second;
  }
  Ptr<VClip> AddClip(const PushClip&) override { return Ptr<VClip>(); }
  void AddLocator(const SAMPLE64&, int32_t, int32_t, const char16_t*) override {}
  void BeginProgress(int32_t, const char16_t*, bool) override {}
  void SetProgress(int32_t) override {}
  void SetProgressText(const char16_t*) override {}
  void EndOfImport() override {}
  void PushReservedB(int32_t) override {}
  void PushReservedC(int32_t) override {}
  void SetProjectRange(const SAMPLE64&, const SAMPLE64&) override {}

  std::map<std::u16string, Ptr<VMedia>> media;
};

// A picture file mob whose pictures lie in a file its locator names.
bool WriteLocatedPictures(const std::string& path, const std::vector<std::pair<uint32_t, std::string>>& mobs) {
  OmfSession* session = nullptr;
  omfsBeginSession(&session);
  OmfFile* file = nullptr;
  if (omfsCreateFile(session, path, kOmfRev2x, &file) != OM_ERR_NONE) return false;
  omfObject_t head = 0;
  omfsGetHeadObject(file, &head);
  omfErr_t s = OM_ERR_NONE;
  // `s` keeps the first error, and every later write is skipped once it is set. The loop needs no
  // early exit, and the file is still closed and the session ended afterwards.
  for (const auto& [id, url] : mobs) {
    omfObject_t mob = 0, descriptor = 0, locator = 0;
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "SMOB", &mob);
    if (s == OM_ERR_NONE) s = omfiMobSetIdentity(file, mob, MobId(id));
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, head, kOmfHeadMobs, mob);
    // The mob gets a descriptor and a locator but no image data, so its pictures can only come
    // from the file the URL names.
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "CDCI", &descriptor);
    if (s == OM_ERR_NONE) s = omfsWriteRational(file, descriptor, "OMFI:MDFL:SampleRate", omfRational_t{25, 1});
    if (s == OM_ERR_NONE) s = omfsObjectNew(file, "NETL", &locator);
    if (s == OM_ERR_NONE) s = omfsWriteString(file, locator, "OMFI:NETL:URLString", url.c_str());
    if (s == OM_ERR_NONE) s = omfsAppendObjRefArray(file, descriptor, "OMFI:MDES:Locator", locator);
    if (s == OM_ERR_NONE) s = omfsWriteObjRef(file, mob, "OMFI:SMOB:MediaDescription", descriptor);
  }
  // The result of closing counts as well: a file that could not be completed is reported as a
  // failure even if each write before it succeeded.
  const omfErr_t closed = omfsCloseFile(file);
  omfsEndSession(session);
  return s == OM_ERR_NONE && closed == OM_ERR_NONE;
}

TEST(OmfLocatedPicturesTest, PictureFilesBesideTheOmfFileOpenAsDvOrAsMovies) {
  // A folder of its own, so the search by file name meets only the files this test puts there.
  const std::filesystem::path folder = Folder() / "located";
  std::filesystem::create_directories(folder);
  const std::string pal = DvFile("pal.dv", "-c:v dvvideo -pix_fmt yuv420p -t 3");
  ASSERT_FALSE(pal.empty());
  // Overwriting lets the test run again in a folder left by an earlier run.
  std::filesystem::copy_file(pal, folder / "beside.dv", std::filesystem::copy_options::overwrite_existing);
  int status = 0;
  Capture("ffmpeg -nostdin -y -v error " + std::string(kSource) + " -frames:v 5 -c:v mjpeg '" +
              (folder / "beside.avi").string() + "'",
          &status);
  ASSERT_EQ(status, 0);
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the search begins.
  std::ofstream(folder / "beside.txt") << "not a picture";
  const std::string path = (folder / "located.omf").string();
  // The URLs name a folder on another machine, so the files can only be found by their last part,
  // such as beside.dv, in the folder given to the locator. Mob 63 finds a file that holds no
  // picture, and mob 64 finds none.
  ASSERT_TRUE(WriteLocatedPictures(path, {{61, "file://localhost/C:/Media/beside.dv"},
                                          {62, "file://localhost/C:/Media/beside.avi"},
                                          {63, "file://localhost/C:/Media/beside.txt"},
                                          {64, "file://localhost/C:/Media/missing.dv"}}));
  Ptr<OmfFileHolder> holder = OpenOmfFileHolder(path);
  ASSERT_TRUE(holder);
  PictureSeam seam;
  OmfMediaLocator locator(folder.string(), {});
  int32_t pictures = 0, sounds = 0;
  omfRational_t rate{1, 1};
  // The result is false because not every mob got its media, yet the two that could be opened are
  // pushed and counted all the same. A caller must not read false as nothing found.
  EXPECT_FALSE(FindExternalFileMobMedia(holder->file(), &seam, locator, &pictures, &sounds, &rate));
  EXPECT_EQ(pictures, 2);
  EXPECT_EQ(sounds, 0);
  ASSERT_EQ(seam.media.size(), 2u);
  Ptr<VMedia> dv = seam.GetMediaFromGuid(OmfForeignGuid(0x4F5A, 61, 61, -1), nullptr);
  Ptr<VMedia> movie = seam.GetMediaFromGuid(OmfForeignGuid(0x4F5A, 62, 62, -1), nullptr);
  ASSERT_TRUE(dv && movie);
  EXPECT_STREQ(dv->GetClassName(), "DifVideoSource");
  EXPECT_STREQ(movie->GetClassName(), "ImporterVideoSource");
  // The movie was coded with exactly 5 frames, so the count shows that the AVI was really opened
  // and not just matched by name.
  EXPECT_EQ(dynamic_cast<VVideoSource*>(movie.get())->GetNumFrames().GetValue(), 5);
  EXPECT_EQ(dv->mobMajor, 61u);
  EXPECT_EQ(dv->track, 0xFFFF);
}

}  // namespace
