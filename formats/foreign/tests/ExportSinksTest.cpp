// The video export sinks driven as the export loop drives them, their files read back
// by ffprobe and ffmpeg: AVI and QuickTime at exact frame rates, the writer failures
// that must end an export, the MXF wrap and its failures, the D-10 frame rule, the
// bitmap names and the native-video formats.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "formats/foreign/AVIEXPFILT.h"
#include "formats/foreign/MovieWriter.h"
#include "formats/foreign/MpegExportDataSource.h"
#include "formats/foreign/MxfWrappedMpegExportSink.h"
#include "formats/foreign/MxfWrapper.h"
#include "formats/foreign/QTExportDataSource.h"
#include "formats/foreign/QuickTimeFileWriter.h"
#include "formats/foreign/SequentialBitmapExporter.h"
#include "formats/foreign/VmuExporter.h"
#include "formats/foreign/tests/MovieFixtures.h"
#include "media/store/MediaGuid.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "video/IMXMpegCompressor.h"
#include "platform/tests/StreamBytes.h"

namespace export_sinks_test {

using movie_fixtures::Capture;
using movie_fixtures::Folder;

// Native paths go to the file system and the ffmpeg tools; the sinks' Initialise takes the program
// form that ProgramPath makes.
std::string PathIn(const std::string& name) { return (Folder() / name).string(); }
std::u16string ProgramPath(const std::string& native) { return NativeToProgramPath(native); }

// With -count_frames ffprobe decodes the stream, so nb_read_frames is a count of frames really
// read, not a header's claim. Each stream comes back as key=value pairs joined by |, which the
// tests search for as text.
std::string Probe(const std::string& path, const std::string& entries) {
  const std::vector<uint8_t> out = Capture("ffprobe -v error -count_frames -show_entries " + entries +
                                           " -of compact=p=0:nk=0 '" + path + "' 2>/dev/null");
  return std::string(out.begin(), out.end());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

/// A frame of `width` x `height` pixels of `bytes` each, every byte a function of its
/// place and the frame, in memory of exactly that size.
std::vector<uint8_t> Pattern(int width, int height, int bytes, int frame) {
  // The vector ends with the last pixel, so a sink that reads padded rows runs past its memory
  // instead of quietly finding spare bytes.
  std::vector<uint8_t> p(size_t(width) * size_t(height) * size_t(bytes));
  // The last term shifts the pattern by one on each row, so swapped or slipped rows show. For 321
  // pixels of 4 bytes in frame 1, the first byte of row 1 is i = 1284: 8988 + 13 + 1 = 9002, which
  // is 42 in its low byte.
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + size_t(frame) * 13 + i / size_t(width * bytes)) & 0xFF);
  // The fourth byte is made opaque because decoded frames are compared with these as bgra, byte
  // for byte.
  if (bytes == 4)
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 0xFF;
  return p;
}

/// Files over `bytes` cannot be written (EFBIG) while this lives: a full disk for the
/// writers of this process.
class FileSizeLimit {
 public:
  // By default SIGXFSZ kills the process. With the signal ignored, a write past the limit fails
  // with an error the writer can report. The limit holds for the whole process, so it reaches
  // writer threads as well.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

 private:
  rlimit m_old{};
};

// Each test gets its own HeadlessUI as the global one, so Warned searches only the messages of
// that test.
class ExportSinks : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&m_ui); }
  // The global pointer is cleared while m_ui still exists; left set, it would point at a destroyed
  // object after the test.
  void TearDown() override { SetGlobalUI(nullptr); }
  // A part of a line is enough for a match, so the tests need not repeat the whole message.
  bool Warned(const std::u16string& text) const {
    for (const std::u16string& line : m_ui.Transcript())
      if (line.find(text) != std::u16string::npos) return true;
    return false;
  }
  HeadlessUI m_ui;
};

// Rates and formats --------------------------------------------------------------------

TEST_F(ExportSinks, RatesStayExactFractionsAndFormatsHaveTheirBits) {
  // Rates close to the NTSC fractions come back as those fractions, but 29.97 is taken at its word
  // as 2997/100 and not moved to 30000/1001. A rate of 0 gives 25/1, so no zero reaches a
  // division.
  const struct {
    double rate;
    int num, den;
  } rates[] = {{30000.0 / 1001, 30000, 1001}, {24000.0 / 1001, 24000, 1001}, {60000.0 / 1001, 60000, 1001},
               {25.0, 25, 1}, {29.97, 2997, 100}, {0.0, 25, 1}};
  for (const auto& r : rates) {
    const FrameRate exact = VAVExportDataSink::ExactRate(r.rate);
    EXPECT_EQ(exact.GetNumerator(), r.num) << r.rate;
    EXPECT_EQ(exact.GetDenominator(), r.den) << r.rate;
  }
  // Pairs of format number and bits per pixel. The later tests size their frames by it: 4 bytes a
  // pixel for format 6, 2 bytes for format 0.
  const int bits[][2] = {{0, 16}, {1, 20}, {2, 32}, {3, 24}, {4, 32}, {5, 12}, {6, 32}, {7, 48}, {8, 64}, {9, 16}, {10, 16}};
  for (const auto& b : bits) EXPECT_EQ(VAVExportDataSink::GetFormatBitsPerPixel(b[0]), b[1]) << b[0];
  EXPECT_TRUE(VAVExportDataSink::IsYuvFormat(0));
  EXPECT_FALSE(VAVExportDataSink::IsYuvFormat(6));
  EXPECT_TRUE(VAVExportDataSink::IsDvFormat(9));
  EXPECT_FALSE(VAVExportDataSink::IsDvFormat(11));
}

// AVI ------------------------------------------------------------------------------------

TEST_F(ExportSinks, AviSoundFormatAndCompressorsFollowTheOptionsDialog) {
  // There is one AVI sink for the process, and the compressor choice is static, so settings
  // outlive a test. That is why the AVI tests begin with FindCompressor(nullptr).
  AVIEXPFILT& avi = AVIEXPFILT::Instance();
  // An answer of kInvalidArgument does not mean that nothing was set: the getter below reports the
  // new format, with 66.7 cut to 66.
  EXPECT_EQ(avi.SetAudioFormat(2, 44100, 66.7), AVIEXPFILT::kInvalidArgument);
  int32_t channels = 0, rate = 0, bytes = 0;
  double ms = 0;
  avi.GetAudioFormat(&channels, &rate, &ms, &bytes);
  EXPECT_EQ(ms, 66.0);
  // 44100 * 66 / 1000 = 2910.6, cut to 2910 sample frames; times 2 channels and 2 bytes that is
  // 11640 bytes.
  EXPECT_EQ(bytes, 2 * 2910 * 2);
  // 2000 / 25 = 80 ms, the length of two frames.
  EXPECT_EQ(avi.SetAudioFormat(2, 48000, 2000.0 / 25), 0);

  // A null name clears the compressor choice. The quality call and the dialog then have nothing to
  // work on and answer with a failure.
  ASSERT_TRUE(AVIEXPFILT::FindCompressor(nullptr));
  EXPECT_EQ(avi.GetFormat(), 6);
  double quality = 0;
  EXPECT_EQ(AVIEXPFILT::GetCompressorQuality(&quality), AVIEXPFILT::kNoInterface);
  EXPECT_FALSE(AVIEXPFILT::ShowCompressorDialog(false));
  EXPECT_FALSE(AVIEXPFILT::FindCompressor("Cinepak Codec by Radius"));
  std::vector<std::string> names;
  AviCompressorEnumerator e;
  AVIEXPFILT::OpenCompressorEnumerator(&e);
  char name[1024];
  while (AVIEXPFILT::NextCompressorName(&e, name)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"mjpeg", "huffyuv", "dvvideo"}));
  ASSERT_TRUE(AVIEXPFILT::FindCompressor("mjpeg"));
  EXPECT_EQ(AVIEXPFILT::SetCompressorQuality(0.5), 0);
  EXPECT_EQ(AVIEXPFILT::GetCompressorQuality(&quality), 0);
  EXPECT_EQ(quality, 0.5);
  // The quality is refused outside its range rather than clamped: 0.5 is taken, 1.5 is not.
  EXPECT_EQ(AVIEXPFILT::SetCompressorQuality(1.5), AVIEXPFILT::kInvalidArgument);
  ASSERT_TRUE(AVIEXPFILT::FindCompressor("huffyuv"));
  EXPECT_EQ(AVIEXPFILT::SetCompressorKeyFrameRate(10), AVIEXPFILT::kNotImplemented);
  // The choice is cleared again, as it would otherwise carry over to the next user of the sink.
  EXPECT_TRUE(AVIEXPFILT::FindCompressor(nullptr));
  EXPECT_TRUE(avi.GetCompressorName().empty());
}

TEST_F(ExportSinks, AviOfAnOddWidthKeepsTheExactRateTheFramesAndTheSound) {
  const std::string out = PathIn("odd.avi");
  AVIEXPFILT& avi = AVIEXPFILT::Instance();
  ASSERT_TRUE(AVIEXPFILT::FindCompressor(nullptr));
  ASSERT_TRUE(avi.Initialise(ProgramPath(out).c_str(), 5));
  avi.SetFrameSize(321, 240);
  ASSERT_TRUE(avi.Start(30000.0 / 1001, 30, FRAME(0), false));
  // The result is left unchecked. The length is 66.73 ms, and a length with a fraction can answer
  // kInvalidArgument and still take effect, as the options test shows.
  avi.SetAudioFormat(2, 48000, 2000.0 / (30000.0 / 1001));
  EXPECT_EQ(avi.GetFrameRate().GetNumerator(), 30000);
  std::vector<uint8_t> all;
  std::vector<int16_t> sound;
  const int frames = 12;
  for (int f = 0; f < frames; ++f) {
    const std::vector<uint8_t> frame = Pattern(321, 240, 4, f);  // exactly one frame of memory
    ASSERT_EQ(avi.NextFrame(frame.data(), int32_t(frame.size()), 6, 321, 240, 0), 0) << f;
    all.insert(all.end(), frame.begin(), frame.end());
    // Both ends are worked out from the frame number, so rounding does not add up. One frame lasts
    // 1601.6 sample frames: the first block runs from 0 to 1601, the second from 1601 to 3203, and
    // five frames come to exactly 8008.
    const int64_t from = int64_t(f) * 48000 * 1001 / 30000, to = int64_t(f + 1) * 48000 * 1001 / 30000;
    std::vector<int16_t> block(size_t((to - from) * 2));
    // The values form a ramp across block borders, so a lost or repeated stretch of sound shifts
    // everything after it and shows in the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t((from * 2 + int64_t(i)) * 3);
    // NextAudio counts 16-bit values over both channels, not bytes and not sample frames.
    ASSERT_EQ(avi.NextAudio(block.data(), int32_t(block.size())), 0);
    sound.insert(sound.end(), block.begin(), block.end());
  }
  // GetAudioBufferSize is in bytes; half of it is the number of 16-bit values that fit, and 2 more
  // are one stereo sample frame too many.
  std::vector<int16_t> tooMuch(size_t(avi.GetAudioBufferSize() / 2 + 2));
  EXPECT_EQ(avi.NextAudio(tooMuch.data(), int32_t(tooMuch.size())), AVIEXPFILT::kAudioTooLarge);
  // The width 321 is rounded up to 324 for the header, 311040 bytes against the 308160 of the
  // picture. Copying by the header's size would read 2880 bytes past the frame.
  EXPECT_EQ(avi.GetVideoHeader().sizeImage, 4 * 240 * 324) << "the header's size pads the pixels";
  EXPECT_EQ(avi.GetFrameBytes(), 4 * 240 * 321) << "the copies take the picture's own rows";
  EXPECT_TRUE(avi.Stop());
  // Stop returns while the writer may still be at work, so the test waits on IsBusy before it
  // closes the sink and reads the file. The deadline turns a stuck writer into a failed check
  // instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (avi.IsBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(avi.IsBusy());
  EXPECT_FALSE(avi.HasFailed()) << avi.GetLastError();
  avi.close();

  EXPECT_NE(Probe(out, "stream=r_frame_rate,nb_read_frames").find("r_frame_rate=30000/1001|nb_read_frames=12"),
            std::string::npos)
      << Probe(out, "stream=r_frame_rate,nb_read_frames");
  EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:v -f rawvideo -pix_fmt bgra -"), all)
      << "frames come back as given, top row first";
  const std::vector<uint8_t> pcm = Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -f s16le -");
  // Equal sizes must be certain before memcmp, which reads that many bytes from both. The too
  // large block was refused whole, so none of it may be in the file.
  ASSERT_EQ(pcm.size(), sound.size() * 2);
  EXPECT_EQ(std::memcmp(pcm.data(), sound.data(), pcm.size()), 0);
}

TEST_F(ExportSinks, AviSoundKeepsEverySampleFrameAtAnyRate) {
  // 44.1 kHz in buffers of 66 ms: the queue's samples are no whole number of sample
  // frames, and no channel's value may be split between two of them.
  for (const int32_t rate : {44100, 48000, 32000}) {
    const std::string out = PathIn("rate" + std::to_string(rate) + ".avi");
    AVIEXPFILT& avi = AVIEXPFILT::Instance();
    ASSERT_TRUE(AVIEXPFILT::FindCompressor(nullptr));
    ASSERT_TRUE(avi.Initialise(ProgramPath(out).c_str(), 5));
    avi.SetFrameSize(32, 16);
    ASSERT_TRUE(avi.Start(30000.0 / 1001, 30, FRAME(0), false));
    avi.SetAudioFormat(2, rate, 2000.0 / (30000.0 / 1001));
    std::vector<int16_t> sound;
    const std::vector<uint8_t> frame = Pattern(32, 16, 4, 0);
    for (int f = 0; f < 20; ++f) {
      ASSERT_EQ(avi.NextFrame(frame.data(), int32_t(frame.size()), 6, 32, 16, 0), 0);
      // At 44100 one frame lasts 1471.47 sample frames, so the blocks hold 1471 or 1472 and differ
      // in length from one to the next.
      const int64_t from = int64_t(f) * rate * 1001 / 30000, to = int64_t(f + 1) * rate * 1001 / 30000;
      std::vector<int16_t> block(size_t((to - from) * 2));
      // The left channel counts up and the right holds the same number negated, so a split or
      // swapped pair is seen at once. Twenty frames at 48000 reach 32031, which still fits 16
      // bits; one more frame would pass 32767.
      for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i % 2 ? -(from + int64_t(i / 2)) : from + int64_t(i / 2));
      ASSERT_EQ(avi.NextAudio(block.data(), int32_t(block.size())), 0);
      sound.insert(sound.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(avi.Stop());
    while (avi.IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(avi.HasFailed()) << avi.GetLastError();
    // The sink is closed on each pass because the next rate starts over on the same instance.
    avi.close();
    const std::vector<uint8_t> pcm = Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -f s16le -");
    ASSERT_EQ(pcm.size(), sound.size() * 2) << rate;
    EXPECT_EQ(std::memcmp(pcm.data(), sound.data(), pcm.size()), 0) << rate;
  }
}

// In each of these failures the old file must keep its bytes, so a sink may put its output in
// place only after the whole export has succeeded.
TEST_F(ExportSinks, AviAbortAndFailedWritesLeaveTheEarlierFileAsItWas) {
  const std::string out = PathIn("keep.avi");
  { std::ofstream(out, std::ios::binary) << "an earlier export"; }
  const std::vector<uint8_t> before = ReadFile(out);
  AVIEXPFILT& avi = AVIEXPFILT::Instance();
  ASSERT_TRUE(AVIEXPFILT::FindCompressor(nullptr));

  // Abandoned half way.
  ASSERT_TRUE(avi.Initialise(ProgramPath(out).c_str(), 5));
  avi.SetFrameSize(64, 48);
  // With 0 channels the export is video only, so no NextAudio calls follow.
  avi.SetAudioFormat(0, 48000, 80);
  ASSERT_TRUE(avi.Start(25.0, 25, FRAME(0), false));
  const std::vector<uint8_t> frame = Pattern(64, 48, 4, 0);
  for (int f = 0; f < 5; ++f) ASSERT_EQ(avi.NextFrame(frame.data(), int32_t(frame.size()), 6, 64, 48, 0), 0);
  // Abort is the way out that drops the export; Stop would finish it and replace the earlier file.
  avi.Abort();
  EXPECT_EQ(ReadFile(out), before);

  // A writer that cannot write any more (a full disk) fails the next frame, and the
  // export reports it; nothing takes the earlier file's place.
  ASSERT_TRUE(avi.Initialise(ProgramPath(out).c_str(), 5));
  avi.SetFrameSize(256, 256);
  ASSERT_TRUE(avi.Start(25.0, 25, FRAME(0), false));
  const std::vector<uint8_t> big = Pattern(256, 256, 4, 1);
  int32_t result = 0;
  {
    // One frame has 256 * 256 * 4 = 262144 bytes, so even the first cannot be written whole under
    // this limit.
    FileSizeLimit full(200000);
    for (int f = 0; f < 200 && result == 0; ++f) {
      // NextFrame only queues the picture, so the writer's failure shows on a later call. The
      // short sleep gives the writer time to hit the limit, and 200 tries bound the loop.
      result = avi.NextFrame(big.data(), int32_t(big.size()), 6, 256, 256, 0);
      if (result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(result, AVIEXPFILT::kNotInitialised);
    // Stop and the wait stay inside the limit's scope; with the limit lifted, the writer's last
    // writes could succeed after all.
    avi.Stop();
    while (avi.IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(avi.HasFailed());
  EXPECT_FALSE(avi.GetLastError().empty());
  avi.close();
  EXPECT_EQ(ReadFile(out), before);

  // What is not a regular file is never replaced.
  const std::string folder = PathIn("a-folder.avi");
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(avi.Initialise(ProgramPath(folder).c_str(), 5));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A frame of another size is refused, not read past.
  ASSERT_TRUE(avi.Initialise(ProgramPath(PathIn("size.avi")).c_str(), 5));
  avi.SetFrameSize(64, 48);
  avi.Start(25.0, 25, FRAME(0), false);
  const std::vector<uint8_t> small = Pattern(32, 48, 4, 0);
  // A frame of 32 x 48 has 6144 bytes where the sink's 64 x 48 needs 12288, so it must be turned
  // away before a copy starts.
  EXPECT_EQ(avi.NextFrame(small.data(), int32_t(small.size()), 6, 32, 48, 0), kSinkMismatch);
  avi.Abort();
}

// QuickTime ------------------------------------------------------------------------------

TEST_F(ExportSinks, QuickTimeTracksCountTimeAtTheExactRate) {
  const struct {
    double rate;
    int scale, duration;
  } cases[] = {{30000.0 / 1001, 30000, 1001}, {24000.0 / 1001, 24000, 1001}, {25.0, 25, 1}};
  // The track's time scale is the rate's numerator and a frame's duration its denominator: at
  // 30000/1001 each frame lasts 1001 ticks of 1/30000 second, so no rounding builds up over a long
  // movie.
  for (const auto& c : cases) {
    QuickTimeFileWriter writer;
    ASSERT_TRUE(writer.Open(PathIn("rate.mov")));
    QuickTimeRect rect;
    rect.right = 64;
    rect.bottom = 48;
    ASSERT_TRUE(writer.CreateVideoTrack(QuickTimeCode("2vuy"), 512, 1, QuickTimeCode("BGRA"), c.rate, rect));
    EXPECT_EQ(writer.GetVideoTimeScale(), c.scale);
    EXPECT_EQ(writer.GetFrameDuration(), c.duration);
    // Discard drops the unfinished movie, so the same path can be opened again on the next pass
    // and no file is left at the end.
    writer.Discard();
  }
  EXPECT_FALSE(std::filesystem::exists(PathIn("rate.mov")));

  QuickTimeFileWriter writer;
  ASSERT_TRUE(writer.Open(PathIn("order.mov")));
  const std::vector<uint8_t> frame = Pattern(64, 48, 3, 0);
  // The calls have a fixed order: Open, the video track, a sound track if wanted, then the frames,
  // then Close. A call out of turn answers false and does not spoil the writer, as the good Close
  // below shows.
  EXPECT_FALSE(writer.CompressNextFrame(frame.data(), 24)) << "no frame before the video track";
  QuickTimeRect rect;
  rect.right = 64;
  rect.bottom = 48;
  ASSERT_TRUE(writer.CreateVideoTrack(QuickTimeCode("2vuy"), 512, 1, QuickTimeCode("24BG"), 25.0, rect));
  EXPECT_FALSE(writer.CompressNextFrame(frame.data(), 32)) << "frames of the track's own depth";
  ASSERT_TRUE(writer.CompressNextFrame(frame.data(), 24));
  EXPECT_FALSE(writer.CreateSoundTrack(48000, 2, false)) << "the sound track comes before the frames";
  EXPECT_FALSE(writer.CloseSoundTrack());
  EXPECT_TRUE(writer.Close());
  // One frame is counted, so the two refused ones left nothing in the track.
  EXPECT_NE(Probe(PathIn("order.mov"), "stream=codec_tag_string,nb_read_frames").find("codec_tag_string=2vuy|nb_read_frames=1"),
            std::string::npos);

  QuickTimeCompressorEntry table[QuickTimeFileWriter::kMaxCompressors];
  const int32_t last = QuickTimeFileWriter::GetCompressorList(table);
  ASSERT_GE(last, 4);
  // The answer must stay below kMaxCompressors, the size of the table that the call fills.
  EXPECT_LT(last, QuickTimeFileWriter::kMaxCompressors);
  EXPECT_EQ(table[0].codecType, QuickTimeCode("2vuy"));
  EXPECT_EQ(table[0].lossless, 1);
}

TEST_F(ExportSinks, QuickTimeSinkWritesSoundOrFailsAtTheSoundFormat) {
  const std::string out = PathIn("sound.mov");
  QTExportDataSource sink;
  // The codec and the choice of compressed sound are set before Initialise; the probe at the end
  // finds them as mjpa and ulaw.
  sink.SetVideoCompression(QuickTimeCode("mjpa"), 768, 1);
  sink.SetCompressAudio(true);
  ASSERT_TRUE(sink.Initialise(ProgramPath(out).c_str(), 6));
  sink.SetFrameSize(64, 48);
  ASSERT_TRUE(sink.Start(24000.0 / 1001, 24, FRAME(0), false));
  // A refused format does not end the sink: the call with 2 channels right after it succeeds on
  // the same object.
  EXPECT_NE(sink.SetAudioFormat(0, 48000, 40.0), 0) << "a sound track that cannot be made fails the export";
  ASSERT_EQ(sink.SetAudioFormat(2, 48000, 1000.0 / 23.976), 0);
  const std::vector<uint8_t> frame = Pattern(64, 48, 4, 0);
  // 48000 * 1001 / 24000 = 2002 sample frames for each picture, with nothing left over, so all
  // blocks have one length.
  std::vector<int16_t> block(2002 * 2, 1000);
  for (int f = 0; f < 10; ++f) {
    ASSERT_EQ(sink.NextFrame(frame.data(), int32_t(frame.size()), 6, 64, 48, 0), 0);
    ASSERT_EQ(sink.NextAudio(block.data(), int32_t(block.size())), 0);
  }
  EXPECT_EQ(sink.NextFrame(frame.data(), int32_t(frame.size()), 6, 32, 48, 0), 3);
  // The file is probed straight after Stop, without waiting or closing, so this sink's Stop must
  // return with the movie complete.
  EXPECT_TRUE(sink.Stop());
  const std::string streams = Probe(out, "stream=codec_tag_string,r_frame_rate");
  EXPECT_NE(streams.find("codec_tag_string=mjpa|r_frame_rate=24000/1001"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_tag_string=ulaw"), std::string::npos) << streams;
}

TEST_F(ExportSinks, AStreamingPassThatFailsLeavesTheMovieAsFirstWritten) {
  const std::string out = PathIn("stream.mov");
  QuickTimeFileWriter writer;
  ASSERT_TRUE(writer.Open(out));
  QuickTimeRect rect;
  rect.right = 160;
  rect.bottom = 120;
  ASSERT_TRUE(writer.CreateVideoTrack(QuickTimeCode("2vuy"), 512, 1, QuickTimeCode("BGRA"), 25.0, rect));
  const std::vector<uint8_t> frame = Pattern(160, 120, 4, 3);
  for (int f = 0; f < 20; ++f) ASSERT_TRUE(writer.CompressNextFrame(frame.data(), 32));
  ASSERT_TRUE(writer.Close());
  const std::vector<uint8_t> first = ReadFile(out);
  // Twenty frames of 160 * 120 * 2 bytes are 768000 bytes. The check makes sure the movie is large
  // enough for half its size to stop a rewrite.
  ASSERT_GT(first.size(), 700000u);
  {
    // The limit applies to writing, so the finished movie can still be read while its rewritten
    // copy cannot be completed.
    FileSizeLimit full(first.size() / 2);
    EXPECT_FALSE(writer.MakeStreaming());
  }
  EXPECT_EQ(ReadFile(out), first);
  // The rewrite must also clear away its partly written file, which is looked for by the start of
  // its name.
  for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    EXPECT_EQ(entry.path().filename().string().find(".stream.mov-"), std::string::npos) << entry.path();
  // The same writer can try again once there is room; the failed pass has not used it up.
  ASSERT_TRUE(writer.MakeStreaming()) << writer.LastError();
  const std::vector<uint8_t> fast = ReadFile(out);
  ASSERT_GT(fast.size(), 16u);
  // The movie header now comes before the media data.
  const std::string text(fast.begin(), fast.end());
  // With the header in front, a player can start before the whole file has arrived.
  EXPECT_LT(text.find("moov"), text.find("mdat"));
}

// MXF ---------------------------------------------------------------------------------

/// `frames` IMX frames of a synthetic PAL picture, from the video pipeline's compressor.
std::vector<std::vector<uint8_t>> ImxFrames(int frames) {
  IMXMpegCompressor imx;
  imx.SetOutputPath(u"");
  // At 25 frames a second this rate gives 50000000 / 8 / 25 = 250000 bytes a frame, the size the
  // D-10 tests work with.
  imx.SetBitRate(50000000);
  imx.SetCloseAfterFrame(false);
  imx.Init(kSubtypeUYVY, 720, 576);
  std::vector<std::vector<uint8_t>> out;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> picture(720 * 576 * 2);
    // In UYVY the even bytes are colour, held at a neutral 128, and the odd ones brightness from
    // 16 to 215. Adding 9 for each frame makes the pictures differ: the first brightness is 16 in
    // frame 0 and 25 in frame 1.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i % 2 ? 16 + (i / 2 + size_t(f) * 9) % 200 : 128);
    const uint8_t* coded = nullptr;
    int32_t size = 0;
    // A failed compression gives an empty list, so callers must check the count before they index
    // into it.
    if (imx.Compress(picture.data(), int32_t(picture.size()), &coded, &size, nullptr) != 0) return {};
    // The coded bytes are copied out here, before the compressor is asked for the next frame.
    out.emplace_back(coded, coded + size);
  }
  return out;
}

TEST_F(ExportSinks, DTenFramesAreCutToTheirSizeOrRefused) {
  MpegExportDataSource mpeg;
  mpeg.SetFrameSize(720, 576);
  ASSERT_TRUE(mpeg.Initialise(ProgramPath(PathIn("frames.m2v")).c_str(), 11));
  std::vector<uint8_t> frame(250000, 0x55);
  EXPECT_EQ(mpeg.NextFrame(frame.data(), int32_t(frame.size()), 11, 720, 576, 0), 1) << "not started";
  ASSERT_TRUE(mpeg.Start(25.0, 25, FRAME(0), false));
  // The frame limit and the trim size are both set to 250000 bytes, so a longer frame passes only
  // if what lies beyond is zero padding.
  mpeg.SetMaxFrameBytes(MxfWrappedMpegExportSink::kD10FrameBytes);
  mpeg.SetPadTrimSize(MxfWrappedMpegExportSink::kD10FrameBytes);
  // 250000 + 12144 zeros is cut to 250000. Frames below the limit go out as they are: 240000 is
  // not padded, and 240100 keeps its zeros. In the last case byte 250001 is data, so cutting would
  // lose picture and the frame is refused with 7.
  const struct {
    size_t data, zeros;
    int32_t result;
    size_t written;
  } cases[] = {{250000, 12144, 0, 250000}, {240000, 0, 0, 240000}, {240000, 100, 0, 240100}, {250001, 10, 7, 0}};
  size_t expected = 0;
  for (const auto& c : cases) {
    std::vector<uint8_t> f(c.data, 0x55);
    f.resize(c.data + c.zeros, 0);
    EXPECT_EQ(mpeg.NextFrame(f.data(), int32_t(f.size()), 11, 720, 576, 0), c.result) << c.data << "+" << c.zeros;
    expected += c.written;
  }
  EXPECT_TRUE(Warned(u"IMX Mpeg Export: Frame is too large"));
  EXPECT_EQ(mpeg.NextFrame(frame.data(), int32_t(frame.size()), 12, 720, 576, 0), 3);
  mpeg.Stop();
  // The file holds 250000 + 240000 + 240100 = 730100 bytes; the refused frames added none, not
  // even a part.
  EXPECT_EQ(std::filesystem::file_size(PathIn("frames.m2v")), expected);
}

TEST_F(ExportSinks, TheWrapperReportsWhatItCouldNotWrap) {
  MxfWrapper fresh;
  // IsFinished says only that no wrap is running, and so is true of a wrapper that has not begun.
  // Success has to be read from WaitTermination or HasFailed.
  EXPECT_TRUE(fresh.IsFinished());
  EXPECT_EQ(fresh.GetProgress(), 0.0);
  EXPECT_FALSE(fresh.WaitTermination());
  fresh.Close();

  MxfWrapper wrapper;
  EXPECT_FALSE(wrapper.WrapMpegAndWaveToMxf(ProgramPath(PathIn("none.mxf")).c_str(),
                                            ProgramPath(PathIn("missing.m2v")).c_str(), nullptr, true));
  // Not MPEG at all: the wrap starts, then fails, and leaves nothing behind.
  const std::string text = PathIn("not-mpeg.m2v");
  { std::ofstream(text) << std::string(100000, 'x'); }
  const std::string out = PathIn("bad.mxf");
  // A true answer means the wrap has started. Bad contents are found later, while it runs, so this
  // failure appears only in WaitTermination.
  ASSERT_TRUE(wrapper.WrapMpegAndWaveToMxf(ProgramPath(out).c_str(), ProgramPath(text).c_str(), nullptr, false));
  EXPECT_FALSE(wrapper.WaitTermination());
  EXPECT_TRUE(wrapper.IsFinished());
  EXPECT_TRUE(wrapper.HasFailed());
  EXPECT_FALSE(std::filesystem::exists(out));
  for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    EXPECT_EQ(entry.path().filename().string().find(".bad.mxf-"), std::string::npos) << entry.path();
  // An output in a folder that does not exist cannot start.
  EXPECT_FALSE(wrapper.WrapMpegAndWaveToMxf(ProgramPath(PathIn("no/such/folder.mxf")).c_str(),
                                            ProgramPath(text).c_str(), nullptr, false));
  // A D-10 frame beyond the edit unit fails the wrap.
  std::vector<std::vector<uint8_t>> frames = ImxFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  // The middle frame grows past 250000 bytes, and the filling is 0x33 rather than zero, so the
  // excess cannot pass for padding.
  frames[1].resize(260000, 0x33);
  const std::string m2v = PathIn("long-frame.m2v");
  {
    // The braces close the stream, and so flush it, before the wrapper opens the file.
    std::ofstream f(m2v, std::ios::binary);
    for (const auto& fr : frames) f.write(reinterpret_cast<const char*>(fr.data()), std::streamsize(fr.size()));
  }
  ASSERT_TRUE(wrapper.WrapMpegAndWaveToMxf(ProgramPath(PathIn("long.mxf")).c_str(), ProgramPath(m2v).c_str(), nullptr,
                                           true));
  EXPECT_FALSE(wrapper.WaitTermination());
  EXPECT_NE(wrapper.GetError().find("larger than the D-10 frame"), std::string::npos) << wrapper.GetError();
  EXPECT_FALSE(std::filesystem::exists(PathIn("long.mxf")));
}

TEST_F(ExportSinks, TheDTenSinkWrapsFramesAndSoundAndCleansUp) {
  D10ExportDataSource sink;
  const std::string out = PathIn("d10.mxf");
  sink.SetFrameSize(720, 576);
  // Sound is asked for before Initialise, because that call already creates the temporary files,
  // the sound file included.
  sink.SetExportAudio(true);
  ASSERT_TRUE(sink.Initialise(ProgramPath(out).c_str(), 11));
  // The paths are noted now so that the files can be looked for after the wrap has removed them.
  const std::string video = plat::ToNativePath(sink.GetTempVideoPath()), audio = plat::ToNativePath(sink.GetTempAudioPath());
  ASSERT_TRUE(std::filesystem::exists(video));
  ASSERT_TRUE(std::filesystem::exists(audio));
  ASSERT_TRUE(sink.Start(25.0, 25, FRAME(0), false));
  ASSERT_EQ(sink.SetAudioFormat(2, 48000, 80.0), 0);
  EXPECT_EQ(std::u16string(sink.GetStatusText()), u"Generating Mpeg");
  const std::vector<std::vector<uint8_t>> frames = ImxFrames(25);
  ASSERT_EQ(frames.size(), 25u);
  // 48000 / 25 = 1920 sample frames a picture, for 2 channels.
  std::vector<int16_t> block(1920 * 2, 300);
  for (const auto& f : frames) {
    ASSERT_EQ(sink.NextFrame(f.data(), int32_t(f.size()), 11, 720, 576, 0), 0);
    ASSERT_EQ(sink.NextAudio(block.data(), int32_t(block.size())), 0);
  }
  EXPECT_EQ(std::u16string(sink.GetStatusText()), u"Generating Mpeg and Audio");
  // Up to here frames and sound have gone to the temporary files. Stop starts the wrap that builds
  // the MXF from them, and true means only that it has started.
  ASSERT_TRUE(sink.Stop()) << sink.GetLastError();
  EXPECT_EQ(sink.GetBusyTimeoutMs(), -1);
  // The sink answers -1 and so names no time to wait; the test sets its own bound of two minutes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (sink.IsBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(sink.HasFailed()) << sink.GetLastError();
  EXPECT_FALSE(std::filesystem::exists(video)) << "the temporary files go once the wrap is done";
  EXPECT_FALSE(std::filesystem::exists(audio));
  sink.close();
  const std::string streams = Probe(out, "stream=codec_name,nb_read_frames");
  EXPECT_NE(streams.find("codec_name=mpeg2video|nb_read_frames=25"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=pcm_s16le"), std::string::npos) << streams;

  // A wrap that cannot start warns, fails the export and leaves the temporary files to
  // close.
  D10ExportDataSource failing;
  failing.SetFrameSize(720, 576);
  // Initialise succeeds although the output folder does not exist, because the frames go to a
  // temporary file first. The output path is put to the test only when Stop starts the wrap.
  ASSERT_TRUE(failing.Initialise(ProgramPath(PathIn("no/such/folder.mxf")).c_str(), 11));
  ASSERT_TRUE(failing.Start(25.0, 25, FRAME(0), false)) << "without sound no sound file is opened";
  ASSERT_EQ(failing.NextFrame(frames[0].data(), int32_t(frames[0].size()), 11, 720, 576, 0), 0);
  EXPECT_FALSE(failing.Stop());
  EXPECT_FALSE(failing.IsBusy());
  EXPECT_TRUE(failing.HasFailed());
  EXPECT_TRUE(Warned(u"Error: Mxf wrap failed. Check log"));
  // The path is taken before close, which is the call that removes the file.
  const std::string kept = plat::ToNativePath(failing.GetTempVideoPath());
  EXPECT_TRUE(std::filesystem::exists(kept));
  failing.close();
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// Bitmaps and native video ----------------------------------------------------------------

TEST_F(ExportSinks, BitmapNamesCountFromTheFirstFrameWithoutCutting) {
  SequentialBitmapExporter sink;
  const struct {
    int digits;
    int first;
    int index;
    const char16_t* name;
  } cases[] = {{4, 90000, 0, u"base_90000.bmp"}, {4, 90000, 1, u"base_90001.bmp"}, {6, 12, 0, u"base_000012.bmp"},
               {4, 7, 3, u"base_0010.bmp"}};
  // The number is the first frame plus the index, and the digits are a least width: 90000 keeps
  // its five digits in a width of four, while 7 + 3 = 10 is filled up to 0010. No file is written
  // in this loop, so the folder need not exist.
  for (const auto& c : cases) {
    ASSERT_TRUE(sink.Initialise(u"C:\\out\\base.bmp", 6));
    sink.SetNumberOfDigits(c.digits);
    sink.Start(25.0, 25, FRAME(c.first), false);
    EXPECT_EQ(sink.FileNameOf(c.index), std::u16string(u"C:\\out\\") + c.name);
  }
  EXPECT_FALSE(sink.Initialise(u"C:\\out\\base.bmp", 0));
  const std::string base = PathIn("seq.bmp");
  ASSERT_TRUE(sink.Initialise(ProgramPath(base).c_str(), 6));
  sink.SetNumberOfDigits(4);
  // An odd width tests the row padding: at three bytes a pixel a row has 99 bytes, which a BMP
  // fills up to 100.
  sink.SetFrameSize(33, 20);
  sink.Start(25.0, 25, FRAME(5), false);
  const std::vector<uint8_t> frame = Pattern(33, 20, 4, 0);
  EXPECT_EQ(sink.NextFrame(frame.data(), int32_t(frame.size()), 5, 33, 20, 0), 3);
  ASSERT_EQ(sink.NextFrame(frame.data(), int32_t(frame.size()), 6, 33, 20, 0), 0);
  // The name carries 5, the first frame's number, so the refused frame before it did not use up a
  // number.
  const std::vector<uint8_t> back = Capture("ffmpeg -nostdin -v error -i '" + PathIn("seq_0005.bmp") +
                                            "' -f rawvideo -pix_fmt bgr24 -");
  // The size is asserted first because the loop below indexes into the decoded bytes without
  // further checks.
  ASSERT_EQ(back.size(), size_t(33 * 20 * 3));
  // Only the first three bytes of each four-byte source pixel are compared, as bgr24 has no alpha.
  for (size_t p = 0; p < size_t(33 * 20); ++p)
    ASSERT_EQ(std::memcmp(&back[p * 3], &frame[p * 4], 3), 0) << p;
}

TEST_F(ExportSinks, NativeVideoTakesTheFormatsOfItsDestination) {
  SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
  LoadMediaGuidCounter();
  VmuExporter sink;
  // For this destination formats 0, 9 and 10 are taken and the others refused. The same sink is
  // initialised again and again, so a refusal must not block the next try.
  const int formats[][2] = {{0, 1}, {1, 0}, {5, 0}, {6, 0}, {9, 1}, {10, 1}, {11, 0}};
  for (const auto& f : formats) EXPECT_EQ(sink.Initialise(u"C:\\x.vmu", f[0]), f[1] != 0) << f[0];

  // DV of UYVY frames: the DV sink is handed frames of the size given, and codes them.
  const std::string dif = PathIn("export.dif");
  // The format given here is that of the file, 9, while the frames handed in below are format 0;
  // the sink does the coding in between.
  ASSERT_TRUE(sink.Initialise(ProgramPath(dif).c_str(), 9));
  sink.SetFrameSize(720, 576);
  ASSERT_TRUE(sink.Start(25.0, 25, FRAME(0), false));
  const std::vector<uint8_t> uyvy = Pattern(720, 576, 2, 0);
  const std::vector<uint8_t> bgra = Pattern(720, 576, 4, 0);
  // The format and the size are each checked on their own: the first frame has the right size in
  // the wrong format, the second the right format at half the width.
  EXPECT_EQ(sink.NextFrame(bgra.data(), int32_t(bgra.size()), 6, 720, 576, 0), 3);
  EXPECT_EQ(sink.NextFrame(uyvy.data(), int32_t(uyvy.size()), 0, 360, 576, 0), 3);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(sink.NextFrame(uyvy.data(), int32_t(uyvy.size()), 0, 720, 576, 0), 0);
  // This sink takes no sound, and it says so with an error instead of ignoring the call.
  EXPECT_EQ(sink.NextAudio(nullptr, 0), 1);
  EXPECT_TRUE(sink.Stop());
  // A DV frame at 25 frames a second has 144000 bytes whatever the picture shows, so the size
  // proves that five frames were written and the refused ones were not.
  EXPECT_EQ(std::filesystem::file_size(dif), 5u * 144000u);
  EXPECT_NE(Probe(dif, "stream=codec_name,width,height").find("codec_name=dvvideo|width=720|height=576"),
            std::string::npos);
}

}  // namespace export_sinks_test
