/*
 * Writes .vmu files through the sink and checks them byte by byte, both as raw files and through
 * the sources that read them back. Frames are random bytes held in memory, so a misplaced offset,
 * stride or line shows up as a mismatch. A test opens a sink, stores frames and closes it before
 * reading, since the file is complete only then. The refusal tests patch single header words of a
 * good file or give the sink input it must reject. The remaining tests cover the queued writer and
 * frames read through a handle that another object owns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "base/DFile.h"
#include "base/tests/FileBytes.h"
#include "base/tests/LogCapture.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/ConstantStreamDatasink.h"
#include "video/PixelConversion.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  return testing_support::ReadFileBytes(p);
}
void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  // Binary mode keeps Windows from turning 0x0A bytes into line ends. The stream is a temporary,
  // so the file is flushed and closed when the statement ends, before a source opens it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
  // Header words are stored low byte first. The top byte is widened to unsigned before the shift,
  // because a value of 0x80 or more shifted by 24 would not fit a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

/// Frames of random bytes, `lineBytes` a line.
std::vector<uint8_t> Frames(int frames, int lineBytes, int lines, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> v(std::size_t(frames) * lineBytes * lines);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

class VmuFileTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir / name).string()); }

  /// Writes the frames through the sink; the file's bytes.
  std::vector<uint8_t> Write(const std::string& name, const std::vector<uint8_t>& frames, int width, int height,
                             int bits, int lineBytes, int sector, FrameRate rate = FrameRate(25, 1)) {
    Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
    MediaGuid guid;
    guid.Set(0x11, 0x22, 0x33333333, 0x44444444);
    // EXPECT, not ASSERT, because GoogleTest's fatal assertions return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(sink->OpenFile(Path(name).c_str(), rate, width, height, bits, lineBytes, bits < 24 ? 1 : 0, 0,
                               guid, sector));
    const std::size_t frameBytes = std::size_t(lineBytes) * height;
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(frameBytes), width, height, lineBytes));
    frame->size = int64_t(frameBytes);
    // One buffer carries frame after frame. The data must be a whole number of frames, or the last
    // copy would read past its end.
    for (std::size_t at = 0; at < frames.size(); at += frameBytes) {
      std::memcpy(frame->GetData(), frames.data() + at, frameBytes);
      EXPECT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
    }
    EXPECT_TRUE(sink->Close(0));
    return ReadAll(dir / name);
  }

  ScopedTempFolder dir{"orvix-vmu"};
};

}  // namespace

TEST_F(VmuFileTest, HeaderOffsetsAndStrides) {
  // The sector size rounds up both the 112-byte header and the frame. For 512 the data starts at
  // 512 and the stride is 1,367 × 512 = 699,904; for 4,096 it is 171 × 4,096 = 700,416. Zero means
  // no rounding.
  struct Case {
    int sector;
    uint32_t dataOffset, stride;
  } cases[] = {{0, 112, 699840}, {512, 512, 699904}, {4096, 4096, 700416}};
  const auto frames = Frames(2, 1440, 486, 1);
  for (const Case& c : cases) {
    const auto file = Write("h.vmu", frames, 720, 486, 16, 1440, c.sector, FrameRate(30000, 1001, true));
    // The last frame is padded to the full stride as well. The check is fatal because the lines
    // below index into the file at these offsets.
    ASSERT_EQ(file.size(), c.dataOffset + 2 * c.stride) << c.sector;
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "vmu0");
    EXPECT_EQ(Get32(file, 4), 112u);
    EXPECT_EQ(Get32(file, 12), 720u);
    EXPECT_EQ(Get32(file, 16), 486u);
    EXPECT_EQ(Get32(file, 20), 16u);
    EXPECT_EQ(Get32(file, 24), 1440u);
    EXPECT_EQ(Get32(file, 28), 1u);
    EXPECT_EQ(Get32(file, 36), 2u);
    EXPECT_EQ(Get32(file, 40), 30000u);
    EXPECT_EQ(Get32(file, 44), 1001u);
    EXPECT_EQ(Get32(file, 48), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[52])), "Unknown");
    // The third and fourth words given to guid.Set.
    EXPECT_EQ(Get32(file, 88), 0x33333333u);
    EXPECT_EQ(Get32(file, 92), 0x44444444u);
    EXPECT_EQ(Get32(file, 96), c.stride);
    EXPECT_EQ(Get32(file, 104), c.dataOffset);
    // The second frame is compared because its place depends on the stride; the padding after it
    // is left out of the comparison.
    EXPECT_EQ(0, std::memcmp(&file[c.dataOffset + c.stride], &frames[699840], 699840)) << c.sector;
  }
}

TEST_F(VmuFileTest, FramesReadBackWholeInEveryForm) {
  LogCapture log;
  // 720 × 486: 699,840 bytes, not a whole number of 1,024-byte blocks; every byte comes back.
  const auto frames = Frames(3, 1440, 486, 2);
  Write("a.vmu", frames, 720, 486, 16, 1440, 512);
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("a.vmu").c_str()));
  // Written with 512-byte sectors, so offsets and stride are sector multiples, as Windows requires
  // for unbuffered reads.
  EXPECT_TRUE(source->IsUnbuffered());
  EXPECT_EQ(source->GetNumFrames().GetValue(), 3);
  // This is the stride in the file, padding included, while the size set on a filled buffer is the
  // 699,840 bytes of picture.
  EXPECT_EQ(source->GetFrameSizeBytes(), 699904);
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(699840, 720, 486, 1440));
  // Out of order, so a source that merely read on from its last position would fail.
  for (int f : {2, 0, 1}) {
    // Cleared first, so that pixels left by the previous read cannot pass for this frame.
    std::memset(frame->GetData(), 0, 699840);
    ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(f), false)) << f;
    EXPECT_TRUE(frame->valid);
    EXPECT_EQ(frame->size, 699840);
    EXPECT_EQ(0, std::memcmp(frame->GetData(), &frames[std::size_t(f) * 699840], 699840)) << f;
  }
  EXPECT_FALSE(source->FillVideoFrameBuffer(frame, FRAME(3), false));
  // The buffer was valid after the last good read; a failed one has to withdraw that.
  EXPECT_FALSE(frame->valid);
  EXPECT_TRUE(log.Contains("Frame Time is out of range"));

  // Into a 10-bit buffer and back.
  const int pitch10 = CalculateYUV422Pitch(720, 20);
  Ptr<VVideoFrameBuffer> ten(new VVideoFrameBuffer(int64_t(pitch10) * 486, 720, 486, pitch10));
  // The buffer's own depth selects the conversion: 20 bits a pixel is 4:2:2 with 10 bits a sample.
  ten->bufferBitsPerPixel = 20;
  ASSERT_TRUE(source->FillVideoFrameBuffer(ten, FRAME(1), false));
  EXPECT_EQ(ten->bitsPerPixel, 20);
  std::vector<uint8_t> back(699840);
  ConvertYUV422From10Bit(ten->GetData(), 720, 486, std::size_t(ten->GetCapacity()), pitch10, back.data(), back.size(),
                         1440);
  for (std::size_t i = 0; i < back.size(); ++i) {
    // Odd bytes are luma, and there 255 comes back as 254. Every other value, and chroma at 255,
    // must survive the round trip unchanged.
    const uint8_t want = (i & 1) && frames[699840 + i] == 255 ? 254 : frames[699840 + i];
    ASSERT_EQ(back[i], want) << i;
  }
  // A smaller buffer takes the top-left part.
  Ptr<VVideoFrameBuffer> small(new VVideoFrameBuffer(400 * 100, 200, 100, 400));
  ASSERT_TRUE(source->FillVideoFrameBuffer(small, FRAME(0), false));
  EXPECT_EQ(small->height, 100);
  for (int line = 0; line < 100; ++line)
    ASSERT_EQ(0, std::memcmp(small->GetData() + line * 400, &frames[std::size_t(line) * 1440], 400)) << line;
}

TEST_F(VmuFileTest, WideRgbLinesWidenSafely) {
  // A 1920-pixel 24-bit line is 5,760 bytes: read into 32-bit pixels, the fourth byte
  // of each is left alone.
  const auto frames = Frames(1, 5760, 4, 3);
  Write("rgb.vmu", frames, 1920, 4, 24, 5760, 0);
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("rgb.vmu").c_str()));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(7680 * 4, 1920, 4, 7680));
  frame->bufferBitsPerPixel = 32;
  // A marker value, so that a write to any fourth byte shows.
  std::memset(frame->GetData(), 0x5A, 7680 * 4);
  ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(0), false));
  EXPECT_EQ(frame->bitsPerPixel, 32);
  for (int line = 0; line < 4; ++line)
    for (int x = 0; x < 1920; ++x) {
      // Pixel 1 comes from bytes 3 to 5 of the line and lands in bytes 4 to 6, leaving the marker
      // in byte 7.
      const uint8_t* p = frame->GetData() + line * 7680 + x * 4;
      ASSERT_EQ(0, std::memcmp(p, &frames[std::size_t(line) * 5760 + x * 3], 3));
      ASSERT_EQ(p[3], 0x5A);
    }
}

TEST_F(VmuFileTest, BufferedFilesRatesAndRefusals) {
  LogCapture log;
  const auto frames = Frames(2, 64, 8, 4);
  std::vector<uint8_t> file = Write("b.vmu", frames, 32, 8, 16, 64, 0);
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("b.vmu").c_str()));
  // With sector size 0 the frames start at byte 112, which is not on a sector boundary, so the
  // source falls back to buffered reading and warns the user.
  EXPECT_FALSE(source->IsUnbuffered());
  EXPECT_TRUE(log.Contains("had to be loaded buffered"));
  EXPECT_TRUE(log.Contains("User Warning - The file "));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(512, 32, 8, 64));
  ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(1), false));
  EXPECT_EQ(0, std::memcmp(frame->GetData(), &frames[512], 512));
  EXPECT_EQ(source->GetFrameRate().GetNumerator(), 25);

  // A rate denominator of 0 keeps 25/1.
  auto patched = file;
  // The numerator is changed too: the file was written at 25/1, so only with 30000 in its place
  // does reading 25 prove that the default was used.
  Put32(patched, 40, 30000);
  Put32(patched, 44, 0);
  WriteAll(dir / "rate.vmu", patched);
  Ptr<ConstantSizeVideoSource> rate(new ConstantSizeVideoSource());
  ASSERT_TRUE(rate->SetFilename(Path("rate.vmu").c_str()));
  EXPECT_EQ(rate->GetFrameRate().GetNumerator(), 25);
  EXPECT_EQ(rate->GetFrameRate().GetDenominator(), 1);

  // Each case spoils one header word of a good file, so the refusal can come from that word alone.
  // The crafted line size matters for its product: 2^30 bytes × 8 lines is 2^33, which wraps to 0
  // in 32 bits and would look harmless there.
  struct Case {
    const char* what;
    std::size_t at;
    uint32_t value;
  } cases[] = {
      {"no frames", 36, 0},           {"bad magic", 0, 0x30756d77},       {"header size", 4, 113},
      {"reserved", 8, 1},             {"zero stride", 96, 0},             {"stride beyond the file", 96, 0x7FFFFFF0},
      {"zero width", 12, 0},          {"absurd width", 12, 1000000},      {"absurd height", 16, 0x7FFFFFFF},
      {"crafted line size", 24, 1u << 30}, {"odd depth", 20, 7},          {"data beyond the file", 104, 0x7FFFFF00},
  };
  for (const Case& c : cases) {
    auto bad = file;
    Put32(bad, c.at, c.value);
    WriteAll(dir / "bad.vmu", bad);
    Ptr<ConstantSizeVideoSource> s(new ConstantSizeVideoSource());
    EXPECT_FALSE(s->SetFilename(Path("bad.vmu").c_str())) << c.what;
  }
  // Sixty bytes end in the middle of the 112-byte header.
  WriteAll(dir / "short.vmu", std::vector<uint8_t>(file.begin(), file.begin() + 60));
  EXPECT_FALSE(source->SetFilename(Path("short.vmu").c_str()));
  EXPECT_TRUE(log.Contains("Error - VMU header file didnt verify"));
}

TEST_F(VmuFileTest, SinkRefusalsAndAbort) {
  LogCapture log;
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
  MediaGuid guid;
  ASSERT_TRUE(sink->OpenFile(Path("x.vmu").c_str(), FrameRate(25, 1), 32, 8, 16, 64, 1, 0, guid, 512));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(512, 32, 8, 64));
  frame->size = 512;
  frame->compression = 2;
  EXPECT_FALSE(sink->StoreVideoFrameBuffer(frame, 1, -1));
  EXPECT_TRUE(log.Contains("can only accept uncompressed data"));
  frame->compression = 0;
  // Describes 8 lines of 64 bytes, 512 in all, but owns only 100; storing it would read past the
  // block.
  Ptr<VVideoFrameBuffer> tiny(new VVideoFrameBuffer(100, 32, 8, 64));
  EXPECT_FALSE(sink->StoreVideoFrameBuffer(tiny, 1, -1));
  EXPECT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1));
  // The two refused stores leave the count alone.
  EXPECT_EQ(sink->GetFramesStored(), 1);
  sink->Abort();
  // Abort deletes the file even though a frame had been stored in it.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.vmu"));
  EXPECT_FALSE(sink->OpenFile(Path("y.vmu").c_str(), FrameRate(25, 1), -32, 8, 16, 64, 1, 0, guid, 512));
  EXPECT_FALSE(sink->OpenFile(Path("no/such/z.vmu").c_str(), FrameRate(25, 1), 32, 8, 16, 64, 1, 0, guid, 512));
  EXPECT_TRUE(log.Contains("Could not create file"));
}

TEST_F(VmuFileTest, QueuedWritesOverflowAfterTheirTimeOutAndLoseNothing) {
  LogCapture log;
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
  // Set before OpenFile, and the writer is then held so that the queue fills by count and not by
  // disk speed.
  sink->SetThreaded(true);
  MediaGuid guid;
  ASSERT_TRUE(sink->OpenFile(Path("q.vmu").c_str(), FrameRate(25, 1), 32, 8, 16, 64, 1, 0, guid, 512));
  EXPECT_TRUE(sink->IsThreaded());
  sink->HoldWriter(true);
  const auto frames = Frames(ConstantStreamDatasink::kMaxQueued + 6, 64, 8, 9);
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(512, 32, 8, 64));
  frame->size = 512;
  for (int f = 0; f < ConstantStreamDatasink::kMaxQueued; ++f) {
    // The buffer is overwritten for each frame while earlier ones still wait, so the sink has to
    // copy the pixels when it stores them.
    std::memcpy(frame->GetData(), &frames[std::size_t(f) * 512], 512);
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, 100)) << f;
  }
  // The ring is full: the next store waits for its time-out and fails.
  std::memcpy(frame->GetData(), &frames[std::size_t(ConstantStreamDatasink::kMaxQueued) * 512], 512);
  EXPECT_FALSE(sink->StoreVideoFrameBuffer(frame, 1, 300));
  EXPECT_TRUE(log.Contains("overflow occurred using Thread. In = 94 out = 0"));
  // The writer must run again before the next stores, since a full ring frees a slot only when a
  // frame is written.
  sink->HoldWriter(false);
  // Starts again with the frame that timed out. The refused store must leave no trace, so the file
  // ends up with exactly kMaxQueued + 6 frames, in order.
  for (int f = ConstantStreamDatasink::kMaxQueued; f < ConstantStreamDatasink::kMaxQueued + 6; ++f) {
    std::memcpy(frame->GetData(), &frames[std::size_t(f) * 512], 512);
    ASSERT_TRUE(sink->StoreVideoFrameBuffer(frame, 1, -1)) << f;
  }
  ASSERT_TRUE(sink->Close(0));
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  ASSERT_TRUE(source->SetFilename(Path("q.vmu").c_str()));
  ASSERT_EQ(source->GetNumFrames().GetValue(), ConstantStreamDatasink::kMaxQueued + 6);
  for (int f = 0; f < ConstantStreamDatasink::kMaxQueued + 6; ++f) {
    ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(f), false));
    ASSERT_EQ(0, std::memcmp(frame->GetData(), &frames[std::size_t(f) * 512], 512)) << f;
  }
}

TEST_F(VmuFileTest, FramesInsideAnotherFilesRegion) {
  // The frames of a .vmu file, reached through a handle another object opened.
  const auto frames = Frames(3, 64, 8, 5);
  Write("c.vmu", frames, 32, 8, 16, 64, 512);
  DFile owner;
  ASSERT_TRUE(owner.Open(Path("c.vmu").c_str(), 1));
  Ptr<CDCIVideoSource> source(new CDCIVideoSource());
  // The region starts at 512, where the sink put the first frame. The handle stays the owner's,
  // which is declared first and so outlives the source.
  ASSERT_TRUE(source->AttachEssence(owner.GetHandle(), 512));
  EXPECT_FALSE(source->SetGeometry(32, 8, 16, 64, 1, 100, 3));  // a stride shorter than a frame
  // A frame is 64 × 8 = 512 bytes, so this stride is the smallest that fits. The frame count of 3
  // is given here too and makes frame 3 out of range.
  ASSERT_TRUE(source->SetGeometry(32, 8, 16, 64, 1, 512, 3));
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(512, 32, 8, 64));
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(source->FillVideoFrameBuffer(frame, FRAME(f), false)) << f;
    EXPECT_EQ(0, std::memcmp(frame->GetData(), &frames[std::size_t(f) * 512], 512)) << f;
  }
  EXPECT_FALSE(source->FillVideoFrameBuffer(frame, FRAME(3), false));
}
