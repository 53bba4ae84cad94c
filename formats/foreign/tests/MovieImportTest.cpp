// The movie import against movies ffmpeg makes at test time: descriptions, frames
// compared with ffmpeg's own decode, the importer source's buffer rules, gaps, damaged
// files and the sound written from a movie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/tests/FileBytes.h"
#include "formats/foreign/AVIFILTIN.h"
#include "formats/foreign/DSHelperFunctions.h"
#include "formats/foreign/ImporterVideoSource.h"
#include "formats/foreign/MovieReader.h"
#include "formats/foreign/MovieSound.h"
#include "formats/foreign/QTImportDataSource.h"
#include "formats/foreign/tests/MovieFixtures.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "video/PixelConversion.h"

using namespace movie_fixtures;

namespace {

// The tests have ffmpeg make a movie, read it through one of the import classes and compare the
// result with something worked out separately: ffmpeg's decode, a size or a message.
// QTImportDataSource and MovieReader give frames by number, AVIFILTIN hands them out in order
// after SetRange, and ImporterVideoSource fills a VVideoFrameBuffer supplied by the caller. The
// data sources take program paths, so native paths pass through Program first, while MovieReader
// opens the native path. Make builds a given file name once per run, so tests that use the same
// name share the file.
std::u16string Program(const std::string& native) { return NativeToProgramPath(native); }

std::vector<uint8_t> ReadAll(const std::string& path) {
  return testing_support::ReadFileBytes(path);
}

// Peak signal-to-noise ratio in dB over 8-bit values. Equal buffers would divide by zero, so they
// score a fixed 99. A mean squared error of 2 gives 10 * log10(65025 / 2), about 45.1.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace

TEST(MovieImport, QuickTimeUyvyMovieIsDescribedAndReadByteExact) {
  const std::string path = UyvyMov();
  ASSERT_FALSE(path.empty());
  QTImportDataSource source;
  ASSERT_TRUE(source.Open(Program(path).c_str(), 0, nullptr, true)) << source.GetLastError();
  EXPECT_EQ(source.GetWidth(), 720);
  EXPECT_EQ(source.GetHeight(), 576);
  // Two seconds at 25 frames a second.
  EXPECT_EQ(source.GetNumFrames(), 50);
  EXPECT_DOUBLE_EQ(source.GetFrameRate(), 25.0);
  EXPECT_TRUE(source.HasAudio());
  // The two mono tracks are presented as one two-channel sound.
  EXPECT_EQ(source.GetAudioChannels(), 2);
  ASSERT_TRUE(source.HasStartTimecode());
  // The timecode 10:00:00:00 as a frame count: 36000 seconds at 25 frames is 900000.
  EXPECT_EQ(source.GetStartTimecode(), 10 * 3600 * 25);
  EXPECT_TRUE(source.File().directRead);
  EXPECT_FALSE(source.SupportsFormat(1));
  EXPECT_FALSE(source.HasVariableFrameRate());

  const std::vector<uint8_t> expected = FfmpegFrame(path, 17, "uyvy422");
  // The size is settled first so that the memcmp below cannot run past a short decode.
  ASSERT_EQ(expected.size(), size_t(720 * 576 * 2));
  const uint8_t* frame = source.GetVideoFrameWanted(17, 0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(std::memcmp(frame, expected.data(), expected.size()), 0);
  // The frame count itself is refused, as is any frame past it.
  EXPECT_EQ(source.GetVideoFrameWanted(50, 0), nullptr);
  EXPECT_EQ(source.File().ExportFrameFromMovieToBuffer(50, false), nullptr);
}

TEST(MovieImport, CompressedFamiliesDecodeCloseToFfmpeg) {
  struct Case {
    const char* name;
    const char* arguments;
    // The family the reader must recognise, and whether CanReadStored must hold: it does for the
    // two .mov files and not for the .avi and .mpg.
    MovieCodecFamily family;
    bool direct;
    int width, height;
  } cases[] = {
      {"dv50.mov", "-c:v dvvideo -pix_fmt yuv422p -s 720x576 -t 2", MovieCodecFamily::Dv50, true, 720, 576},
      {"mjpa.mov", "-c:v mjpeg -vtag mjpa -q:v 2 -t 2", MovieCodecFamily::MotionJpegA, true, 720, 576},
      {"dv.avi", "-c:v dvvideo -pix_fmt yuv420p -s 720x576 -t 2", MovieCodecFamily::Dv25, false, 720, 576},
      {"lgop.mpg", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a mp2 -t 10", MovieCodecFamily::Mpeg2, false, 720, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, std::string(kTestSource) + c.arguments);
    ASSERT_FALSE(path.empty());
    MovieReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    EXPECT_EQ(reader.Family(), c.family);
    EXPECT_EQ(reader.CanReadStored(), c.direct);
    EXPECT_EQ(reader.Width(), c.width);
    EXPECT_EQ(reader.Height(), c.height);
    std::vector<uint8_t> mine(size_t(c.width) * c.height * 2);
    // Frames 13 and 37 lie beyond the first group of 12 in the MPEG-2 file, and all three exist in
    // the two-second clips of 50 frames.
    for (int n : {0, 13, 37}) {
      ASSERT_TRUE(reader.ConvertFrame(n, kMovieUyvy, mine.data(), int64_t(mine.size()), c.width * 2))
          << reader.LastError();
      const std::vector<uint8_t> theirs = FfmpegFrame(path, n, "uyvy422");
      ASSERT_EQ(theirs.size(), mine.size());
      // 45 dB allows a mean squared error of about 2.06, so small decoder differences pass but a
      // neighbouring picture or swapped chroma should not.
      EXPECT_GE(Psnr(mine.data(), theirs.data(), mine.size()), 45.0) << "frame " << n;
    }
  }
}

// A 1080-line picture is converted in slices on several threads: the 4:2:0 full-range
// JPEG pictures, whose chroma is filtered across rows, still come out as the bytes of
// ffmpeg's own conversion in one piece, in 8 bits and (from them) in 10.
TEST(MovieImport, HighDefinitionMotionJpegConvertsInSlicesToFfmpegBytes) {
  const std::string path =
      Make("mjpa1080.mov", "-f lavfi -i testsrc2=s=1920x1080:r=25 -c:v mjpeg -vtag mjpa -q:v 3 -frames:v 12");
  ASSERT_FALSE(path.empty());
  MovieReader reader;
  ASSERT_TRUE(reader.Open(path)) << reader.LastError();
  ASSERT_EQ(reader.Family(), MovieCodecFamily::MotionJpegA);
  const int w = 1920, h = 1080;
  std::vector<uint8_t> mine(size_t(w) * h * 2);
  // The 10-bit line length comes from the shared helper, so the reader and the expected picture
  // are laid out with the same pitch.
  const int tenPitch = CalculateYUV422Pitch(w, 10);
  // Both 10-bit buffers start zeroed, so any bytes at the end of a line that neither conversion
  // writes still compare equal.
  std::vector<uint8_t> ten(size_t(tenPitch) * h), tenTheirs(ten.size());
  // The clip has 12 frames, so 11 is the last.
  for (int n : {0, 7, 11}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(reader.ConvertFrame(n, kMovieUyvy, mine.data(), int64_t(mine.size()), w * 2)) << reader.LastError();
    const std::vector<uint8_t> theirs = FfmpegFrame(path, n, "uyvy422");
    ASSERT_EQ(theirs.size(), mine.size());
    EXPECT_EQ(std::memcmp(mine.data(), theirs.data(), mine.size()), 0);
    ASSERT_TRUE(reader.ConvertFrame(n, kMovie10Bit, ten.data(), int64_t(ten.size()), tenPitch)) << reader.LastError();
    // The expected 10-bit picture is built from ffmpeg's 8-bit one, because the reader's 10-bit
    // output must equal its 8-bit conversion widened, not a separate decode.
    ConvertYUV422To10Bit(w * 2, w, h, theirs.data(), tenTheirs.data(), tenPitch, 0);
    EXPECT_EQ(std::memcmp(ten.data(), tenTheirs.data(), ten.size()), 0);
  }
}

TEST(MovieImport, RandomAccessInALongGopMatchesSequentialDecoding) {
  // One encoder thread: the frames the muxer leaves without a time stamp at the end
  // depend on the encoder's thread count (none on two threads, two on ten).
  const std::string path =
      Make("lgop.mpg", std::string(kTestSource) + "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -c:a mp2 -t 10 -threads 1");
  ASSERT_FALSE(path.empty());
  MovieReader sequential;
  ASSERT_TRUE(sequential.Open(path));
  // The count follows the container's duration, as ffprobe states it: 250 frames, or 249
  // where the muxer left the last frame without a time stamp.
  const std::vector<uint8_t> out =
      Capture("ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 '" + path + "'");
  const std::string probed(out.begin(), out.end());
  ASSERT_FALSE(probed.empty());
  // Rounding matters because the printed duration is a decimal: 10.0 seconds gives 250 frames and
  // 9.96 gives 249.
  EXPECT_EQ(sequential.FrameCount(), std::llround(std::strtod(probed.c_str(), nullptr) * 25.0));
  EXPECT_GE(sequential.FrameCount(), 249);
  const size_t bytes = 720 * 576 * 2;
  std::vector<std::vector<uint8_t>> reference;
  // Frames 0 to 200 are kept whole, about 167 MB, so that the random reads can be compared byte
  // for byte.
  for (int n = 0; n <= 200; ++n) {
    reference.emplace_back(bytes);
    ASSERT_TRUE(sequential.ConvertFrame(n, kMovieUyvy, reference.back().data(), int64_t(bytes), 720 * 2)) << n;
  }
  // A second reader starts with no decoding state, so nothing the sequential pass left behind can
  // help it.
  MovieReader random;
  ASSERT_TRUE(random.Open(path));
  std::vector<uint8_t> frame(bytes);
  // The order covers a jump back over groups, a long jump forward, one step back from 200 to 199,
  // the same frame twice and a return to the start.
  for (int n : {30, 5, 31, 200, 199, 6, 6, 0}) {
    ASSERT_TRUE(random.ConvertFrame(n, kMovieUyvy, frame.data(), int64_t(bytes), 720 * 2)) << n;
    EXPECT_EQ(frame, reference[size_t(n)]) << "frame " << n;
  }
  // Both counts must stay 0, so no match above comes from a picture handed out a second time in
  // place of an unreadable one.
  EXPECT_EQ(random.RepeatCount(), 0);
  EXPECT_EQ(sequential.RepeatCount(), 0);
}

TEST(MovieImport, ASequentialImportRepeatsThePictureBeforeAGap) {
  // Frame 10 is left out: its time has no picture.
  const std::string path = Make("gap.mp4", "-f lavfi -i testsrc=s=320x240:r=25 -t 1 -vf select='not(eq(n\\,10))' "
                                           "-vsync passthrough -c:v mjpeg -q:v 2");
  ASSERT_FALSE(path.empty());
  AVIFILTIN source;
  ASSERT_TRUE(source.Open(Program(path).c_str(), 0, nullptr, true)) << source.GetLastError();
  // The range is set before the first GetNextFrameVideo, which walks through it and returns null
  // at its end.
  source.SetRange(0, source.GetNumFrames());
  std::vector<std::vector<uint8_t>> frames;
  // Each picture is copied out by this size, so the comparison does not depend on the returned
  // pointer staying valid after the next call.
  const size_t bytes = size_t(source.GetBytesPerLine()) * size_t(source.GetHeight());
  while (const uint8_t* f = source.GetNextFrameVideo(0)) frames.emplace_back(f, f + bytes);
  // 25 frames less the one left out are 24 pictures; the check also guards the indexes 9 to 11
  // below.
  ASSERT_GE(frames.size(), 24u);
  // Frame 10 would be due at 10 / 25 = 0.4 s. With no picture there, frame 9 is given again, and
  // frame 11 must be new so that the sequence does not slip by one.
  EXPECT_EQ(frames[10], frames[9]);
  EXPECT_NE(frames[11], frames[10]);
  EXPECT_EQ(source.GetRepeatedFrames(), 1);
}

TEST(MovieImport, ImporterSourceCropsTallFramesAroundTheMiddle) {
  // 0.2 seconds at 25 frames a second gives five frames, enough for the two read below.
  const std::string path = Make("tall.mov", "-f lavfi -i testsrc=s=1440x1080:r=25 -t 0.2 -c:v rawvideo -pix_fmt uyvy422");
  ASSERT_FALSE(path.empty());
  Ptr<ImporterVideoSource> source(new ImporterVideoSource());
  ASSERT_TRUE(source->SetFilename(Program(path).c_str()));
  EXPECT_STREQ(source->GetImporterName(), "Quicktime");
  EXPECT_EQ(source->GetHeight(), 1080);
  const std::vector<uint8_t> whole = FfmpegFrame(path, 2, "uyvy422");
  ASSERT_EQ(whole.size(), size_t(1440 * 1080 * 2));

  // A 720 x 576 4:2:2 buffer: 252 rows skipped at the top, 576 copied, each cut to 720 pixels.
  Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 720 * 2));
  buffer->bufferBitsPerPixel = 16;
  ASSERT_TRUE(source->FillVideoFrameBuffer(buffer, FRAME(2), false));
  EXPECT_EQ(buffer->width, 720);
  EXPECT_EQ(buffer->height, 576);
  // The 252 rows are (1080 - 576) / 2, so buffer row 575 is source row 827. A source line is 2880
  // bytes and its first 1440 are compared: the rows are centred, but the columns start at the left
  // edge.
  for (int y : {0, 1, 300, 575})
    EXPECT_EQ(std::memcmp(buffer->GetData() + y * 1440, whole.data() + size_t(252 + y) * 2880, 1440), 0) << y;

  // Header only: the format, no pixels.
  Ptr<VVideoFrameBuffer> header(new VVideoFrameBuffer(64, 4, 4, 8));
  // A full picture needs 3,110,400 bytes and this buffer has 64. The fill value shows that a
  // header-only call describes the movie without writing pixels.
  std::memset(header->GetData(), 0xAB, 64);
  ASSERT_TRUE(source->FillVideoFrameBuffer(header, FRAME(1), true));
  // The buffer was made as 4 x 4, so these values can only come from the movie.
  EXPECT_EQ(header->width, 1440);
  EXPECT_EQ(header->height, 1080);
  EXPECT_EQ(header->bitsPerPixel, 16);
  EXPECT_EQ(header->isYuv, 1);
  EXPECT_EQ(header->GetData()[0], 0xAB);
}

namespace {

/// An importer that offers nothing but 32-bit BGRA frames of a fixed pattern.
class BgraOnlySource : public VAVImportDataSource {
 public:
  BgraOnlySource() : m_pixels(size_t(kWidth) * kHeight * 4) {
    // i * 7 alone would repeat every 256 bytes, and every fourth row of 192 bytes would be the
    // same. Adding i / 97 makes the rows drift apart, so a conversion reading the wrong line is
    // noticed.
    for (size_t i = 0; i < m_pixels.size(); ++i) m_pixels[i] = uint8_t(i * 7 + i / 97);
  }
  static constexpr int kWidth = 48, kHeight = 8;
  int32_t GetNumFrames() override { return 3; }
  int32_t GetFramesLeft() override { return 0; }
  // Refusing all formats but 6 forces the importer source to convert, since it cannot obtain 4:2:2
  // from here.
  bool Open(const char16_t*, int32_t format, const ImportRect*, bool) override { return format == 6; }
  bool GetSourceFileName(char16_t* path) override {
    path[0] = 0;
    return true;
  }
  bool HasVideo() override { return true; }
  bool HasAudio() override { return false; }
  int32_t GetWidth() override { return kWidth; }
  int32_t GetHeight() override { return kHeight; }
  int32_t GetBytesPerLine() override { return kWidth * 4; }
  const char16_t* GetTypeName() override { return u"test"; }
  int32_t GetNativeFormat() override { return 6; }
  bool SupportsFormat(int32_t format) override { return format == 6; }
  // Pictures are available only by number, through GetVideoFrameWanted.
  const uint8_t* GetNextFrameVideo(int32_t) override { return nullptr; }
  // Frames 0 to 2 share one picture, and the pointer stays valid as long as this object lives.
  // Null from frame 3 on stands for a failed read.
  const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t) override { return frame < 3 ? m_pixels.data() : nullptr; }
  void SetRange(int32_t, int32_t) override {}
  // 29.97 as a plain decimal, which the importer source must turn into 30000/1001.
  double GetFrameRate() override { return 2997.0 / 100.0; }
  bool FinishAudio(const char16_t*, VProgressDisplay*) override { return false; }
  std::vector<uint8_t> m_pixels;
};

}  // namespace

TEST(MovieImport, ABgraOnlySourceServesA422RequestAtSixteenBits) {
  auto owned = std::make_unique<BgraOnlySource>();
  // The pattern is copied now because the source is moved into the importer below and can no
  // longer be reached through owned.
  const std::vector<uint8_t> pixels = owned->m_pixels;
  Ptr<ImporterVideoSource> source(new ImporterVideoSource());
  ASSERT_TRUE(source->AttachDataSource(std::move(owned), "DirectShow"));
  // This is the depth of the source's own pictures, which stays 32 whatever depth a buffer asks
  // for.
  EXPECT_EQ(source->GetBitsPerPixel(), 32);
  EXPECT_EQ(source->GetFrameRate().GetNumerator(), 30000);
  EXPECT_EQ(source->GetFrameRate().GetDenominator(), 1001);
  const int w = BgraOnlySource::kWidth, h = BgraOnlySource::kHeight;
  Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(w * h * 2, w, h, w * 2));
  // The buffer holds 48 * 8 * 2 = 768 bytes, half of a 32-bit picture, so this depth decides that
  // a conversion is needed for it to fit.
  buffer->bufferBitsPerPixel = 16;
  ASSERT_TRUE(source->FillVideoFrameBuffer(buffer, FRAME(1), false));
  EXPECT_EQ(buffer->bitsPerPixel, 16);
  EXPECT_EQ(buffer->isYuv, 1);
  EXPECT_EQ(buffer->lineLength, w * 2);
  std::vector<uint8_t> expected(size_t(w) * h * 2);
  // The helper takes height before width; the line lengths are 192 bytes in and 96 bytes out.
  ConvertBGR32ToUYVY(h, w, pixels.data(), w * 4, expected.data(), w * 2);
  EXPECT_EQ(std::memcmp(buffer->GetData(), expected.data(), expected.size()), 0);
  // A frame the source cannot give leaves the buffer unfilled; the source stays usable.
  EXPECT_FALSE(source->FillVideoFrameBuffer(buffer, FRAME(3), false));
  // The earlier fill succeeded, so the failed one has to clear this flag, or the old picture would
  // pass for frame 3.
  EXPECT_FALSE(buffer->valid);
  EXPECT_TRUE(source->FillVideoFrameBuffer(buffer, FRAME(0), false));
}

TEST(MovieImport, DamagedAndForeignFilesFailWithAMessage) {
  const std::string good = UyvyMov();
  ASSERT_FALSE(good.empty());
  const std::vector<uint8_t> bytes = ReadAll(good);
  struct Case {
    const char* name;
    // Zero alone does not pick the content: the half cut and the garbage are chosen by name below,
    // and empty.avi matches no branch and stays at zero length.
    size_t keep;  // bytes of the good movie kept (0: garbage instead)
  } cases[] = {{"cut-header.mov", 40}, {"cut-half.mov", 0}, {"garbage.mov", 0}, {"empty.avi", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (Folder() / c.name).string();
    {
      // The inner block closes the stream, so all bytes are on disk before the movie is opened.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (std::string(c.name) == "cut-half.mov")
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
      else if (c.keep > 0)
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(c.keep));
      else if (std::string(c.name) == "garbage.mov")
        for (int i = 0; i < 5000; ++i) out.put(char(i * 31 + 7));
    }
    Ptr<ImporterVideoSource> source(new ImporterVideoSource());
    if (!source->SetFilename(Program(path).c_str())) continue;  // refused at the open: fine
    // A movie cut short opens from its index; frames past the cut are refused, never
    // read from beyond the file.
    Ptr<VVideoFrameBuffer> buffer(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 720 * 2));
    buffer->bufferBitsPerPixel = 16;
    int filled = 0;
    // Each successful fill adds 1, and one buffer serves all the attempts, so a refused frame must
    // not stop later calls from working.
    for (int n = 0; n < source->GetNumFrames().GetValue(); ++n) filled += source->FillVideoFrameBuffer(buffer, FRAME(n), false);
    // The undamaged movie has 50 frames, so at least one must have been refused.
    EXPECT_LT(filled, 50);
  }
  MovieReader reader;
  // The same reader is used for two failed opens, and each must leave its own message.
  EXPECT_FALSE(reader.Open((Folder() / "missing.mov").string()));
  EXPECT_NE(reader.LastError().find("missing.mov"), std::string::npos);
  // A folder exists, so this goes beyond the missing-file case and needs a message that says what
  // is wrong with the path.
  EXPECT_FALSE(reader.Open(Folder().string()));
  EXPECT_NE(reader.LastError().find("not a regular file"), std::string::npos);
}

TEST(MovieImport, TheSoundOfTwoTracksIsOneWaveIdenticalToFfmpegsMerge) {
  const std::string path = UyvyMov();
  ASSERT_FALSE(path.empty());
  // A folder used by this test alone, so that counting its files at the end sees nothing but what
  // FinishAudio left.
  const std::filesystem::path folder = Folder() / "sound-out";
  std::filesystem::create_directories(folder);
  const std::string wav = (folder / "out.wav").string();
  QTImportDataSource source;
  ASSERT_TRUE(source.Open(Program(path).c_str(), 0, nullptr, true));
  ASSERT_TRUE(source.FinishAudio(Program(wav).c_str(), nullptr));
  const std::vector<uint8_t> expected =
      Capture("ffmpeg -nostdin -v error -i '" + path + "' -filter_complex '[0:a:0][0:a:1]amerge' -f s16le -");
  const std::vector<uint8_t> file = ReadAll(wav);
  // Without this check, a file shorter than the 44-byte header would make the unsigned subtraction
  // wrap to a huge number.
  ASSERT_GT(file.size(), 44u);
  ASSERT_EQ(file.size() - 44, expected.size());
  // amerge interleaves the two mono tracks as left and right, so equal bytes prove both the
  // samples and the track order.
  EXPECT_EQ(std::memcmp(file.data() + 44, expected.data(), expected.size()), 0);
  EXPECT_EQ(file[22], 2);  // channels in the header
  // Nothing of ours is left beside the destination.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(MovieImport, WavHeadersDescribeTheDataWritten) {
  struct Case {
    const char* name;
    const char* arguments;
    int channels;  // in the written file
  } cases[] = {
      {"u8.mov", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=22050 -c:v mjpeg -c:a pcm_u8 -t 2", 1},
      {"s24.mov", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=44100 -c:v mjpeg -c:a pcm_s24le -t 2", 1},
      {"aac.mp4", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=48000 -c:v mjpeg -c:a aac -t 2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, c.arguments);
    ASSERT_FALSE(path.empty());
    const std::string wav = (Folder() / (std::string(c.name) + ".wav")).string();
    QTImportDataSource source;
    ASSERT_TRUE(source.Open(Program(path).c_str(), 0, nullptr, true));
    ASSERT_TRUE(source.FinishAudio(Program(wav).c_str(), nullptr));
    const std::vector<uint8_t> file = ReadAll(wav);
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(file[22], c.channels);
    // Bits per sample in the header: 16 for all three, whether the source is 8-bit, 24-bit or AAC.
    EXPECT_EQ(file[34], 16);
    // The rate is stored low byte first: 22050 is 0x5622, so the bytes are 0x22, 0x56, 0, 0. The
    // top byte is made unsigned before the shift to keep it out of a sign bit.
    const uint32_t rate = file[24] | file[25] << 8 | file[26] << 16 | uint32_t(file[27]) << 24;
    // The data size must agree with the header: mono at 22050 Hz for two seconds is 88200 bytes,
    // and 88200 / 2 / 1 / 22050 = 2.
    const double seconds = double(file.size() - 44) / 2 / c.channels / rate;
    // The margin leaves room for AAC, which codes blocks of 1024 samples, about 21 ms at 48000 Hz,
    // so its length need not be exactly two seconds.
    EXPECT_NEAR(seconds, 2.0, 0.05);
  }
}

// The general importer keeps a movie's sound as it is: one channel for a mono track (at
// its own level, not two at -3 dB), three for three, each sample what ffmpeg decodes.
TEST(MovieImport, TheGeneralImporterKeepsTheChannelsAndSamplesOfTheSound) {
  struct Case {
    const char* name;
    const char* arguments;
    int channels;
  } cases[] = {
      {"mono.avi", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=48000:f=440 -af volume=0.125 "
                   "-c:v mjpeg -c:a pcm_s16le -ac 1 -t 2", 1},
      {"mono8.avi", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=22050 -c:v mjpeg -c:a pcm_u8 -t 2", 1},
      {"three.mov", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=48000:f=300 -f lavfi -i sine=r=48000:f=500 "
                    "-f lavfi -i sine=r=48000:f=700 -filter_complex [1:a][2:a][3:a]join=inputs=3:channel_layout=3.0 "
                    "-c:v mjpeg -c:a pcm_s16le -t 2", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, c.arguments);
    ASSERT_FALSE(path.empty());
    AVIFILTIN avi;
    ASSERT_TRUE(avi.Open(Program(path).c_str(), 0, nullptr, true));
    // The channel count is checked on the opened source here and again in the written header,
    // since the two could disagree.
    EXPECT_EQ(avi.GetAudioChannels(), c.channels);
    const std::string wav = (Folder() / (std::string(c.name) + ".wav")).string();
    // The destination is set here, ahead of FinishAudio, which is then given a null path.
    ASSERT_TRUE(avi.SetAudioOutputFile(Program(wav).c_str()));
    ASSERT_TRUE(avi.FinishAudio(nullptr, nullptr));
    const std::vector<uint8_t> file = ReadAll(wav);
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(file[22], c.channels);
    // The decode is forced to 16 bits, so for mono8.avi the written file must hold the 8-bit
    // samples widened exactly as ffmpeg widens them.
    const std::vector<uint8_t> expected = Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f s16le -");
    ASSERT_EQ(file.size() - 44, expected.size());
    EXPECT_EQ(std::memcmp(file.data() + 44, expected.data(), expected.size()), 0);
  }
}

// Frame counts are rounded to the nearest frame: 60 frames at 29.97 are 60, not the 59
// that the duration times the rate falls to.
TEST(MovieImport, SixtyFramesAtNtscRateAreSixty) {
  const std::string path =
      Make("sixty.avi", "-f lavfi -i testsrc=s=320x240:r=30000/1001 -frames:v 60 -c:v mjpeg");
  ASSERT_FALSE(path.empty());
  SAMPLE64 length;
  double rate = 0;
  FRAME frames;
  int32_t streams = 0;
  // The count is taken by two routes, this function and an opened AVIFILTIN, and both must round.
  // 60 frames last 2.002 s, and 2.002 * 29.97 is 59.99994, which truncation would make 59.
  ASSERT_TRUE(DSGetMovieInfo(Program(path).c_str(), length, rate, frames, streams));
  EXPECT_EQ(frames.GetValue(), 60);
  AVIFILTIN avi;
  ASSERT_TRUE(avi.Open(Program(path).c_str(), 0, nullptr, true));
  EXPECT_EQ(avi.GetNumFrames(), 60);
}

// A movie cut to half its size reads as far as it goes and counts the frames it could
// not read, which the import tells the user.
TEST(MovieImport, AHalfCutMovieCountsTheFramesItCannotRead) {
  const std::string whole =
      Make("whole.avi", "-f lavfi -i testsrc=s=320x240:r=25 -f lavfi -i sine=r=48000 -c:v mjpeg -c:a pcm_s16le -t 2");
  ASSERT_FALSE(whole.empty());
  const std::vector<uint8_t> bytes = ReadAll(whole);
  const std::string path = (Folder() / "half.avi").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
  AVIFILTIN avi;
  ASSERT_TRUE(avi.Open(Program(path).c_str(), 0, nullptr, true)) << "a half movie opens from what it holds";
  // The range covers the full count the source reports, so the loop also asks for frames whose
  // data was cut off.
  avi.SetRange(0, avi.GetNumFrames());
  int delivered = 0;
  while (avi.GetNextFrameVideo(0) != nullptr) ++delivered;
  EXPECT_GT(avi.GetRepeatedFrames(), 0) << delivered << " frames delivered";
  // Delivered frames include the repeated ones, so staying below that number means at least one
  // real picture was read.
  EXPECT_LT(avi.GetRepeatedFrames(), delivered);
}
