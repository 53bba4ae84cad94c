// The picture-record form of the bitmap reader and the 24-bit writer, against files
// that ffmpeg and ImageMagick make at test time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/tests/TimeTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/BitMap.h"
#include "platform/tests/StreamBytes.h"

namespace {

// The exit status is that of the tool run through the shell, so a tool that is not installed gives
// a nonzero status and false.
bool Have(const char* tool) { return std::system((std::string(tool) + " -version >/dev/null 2>&1").c_str()) == 0; }
bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}
void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a loader opens it. Opening also empties an existing file, which lets the tests reuse
  // one name for many variants.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at) {
  // Bitmap header fields are little-endian. The top byte is widened to unsigned before its shift,
  // since a value of 128 or more shifted by 24 would not fit an int. The caller makes sure that
  // four bytes exist at the offset.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  // Negative values go in as two's complement: -11 is 0xFFFFFFF5 and is stored as F5 FF FF FF.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

/// A gradient picture made by ffmpeg in `format` (bgr24 or bgra).
std::filesystem::path FfmpegBmp(const ScopedTempFolder& dir, const std::string& name, const std::string& size,
                                const std::string& format) {
  // Red follows X, green follows Y and blue has a wave of its own, so swapped channels, mirrored
  // lines or a flipped picture all change the bytes compared later.
  const auto path = dir / name;
  // The source is made in RGB at once, so odd sizes stay odd.
  const std::string graph = "color=c=black:s=" + size +
                            ",format=rgba,geq=r='X*255/W':g='Y*255/H':b='128+64*sin(X/5)':a='X+Y',format=" + format;
  if (!RunQuietly("ffmpeg -y -f lavfi -i \"" + graph + "\" -frames:v 1 " + path.string()))
    return {};
  return path;
}

/// Loads through the record; empty on failure.
std::vector<uint8_t> LoadPixels(const std::filesystem::path& path, BitMap& record) {
  // Loads twice: the first pass reads the sizes alone, the second fills a buffer made to fit them.
  // For the 37 x 11 picture of 24 bits that is 111 x 11 = 1221 bytes.
  BitMap header;
  if (!BitMap::Load(header, path.string())) return {};
  std::vector<uint8_t> pixels(std::size_t(header.bytesPerLine) * header.height);
  record.pixels = pixels.data();
  record.capacity = uint32_t(pixels.size());
  if (!BitMap::Load(path.string(), record)) return {};
  // The vector owns the pixels and may be gone as soon as the caller has looked at it; the
  // record's sizes stay usable without them.
  record.pixels = nullptr;
  return pixels;
}

class BitMapRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. The other tools are asked for inside the
    // tests, where their absence leaves out only their own checks.
    if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  }
  ScopedTempFolder dir{"orvix-bitmap"};
};

}  // namespace

TEST_F(BitMapRecordTest, TwentyFourThirtyTwoBitAndTopDownFilesLoadAlike) {
  const auto b24 = FfmpegBmp(dir, "b24.bmp", "37x11", "bgr24");
  const auto b32 = FfmpegBmp(dir, "b32.bmp", "37x11", "bgra");
  ASSERT_FALSE(b24.empty());
  ASSERT_FALSE(b32.empty());
  BitMap r24, r32;
  const auto p24 = LoadPixels(b24, r24);
  const auto p32 = LoadPixels(b32, r32);
  ASSERT_FALSE(p24.empty());
  ASSERT_FALSE(p32.empty());
  EXPECT_EQ(r24.width, 37);
  EXPECT_EQ(r24.height, 11);
  EXPECT_EQ(r24.bitsPerPixel, 24);
  EXPECT_EQ(r24.bytesPerLine, 111);  // unpadded (the file's lines are 112)
  // 37 pixels of 4 bytes; already a multiple of four, so the file's lines have the same length.
  EXPECT_EQ(r32.bytesPerLine, 148);
  // ffmpeg's own decode, top line first.
  const auto raw = dir / "b24.raw";
  ASSERT_TRUE(RunQuietly("ffmpeg -y -i " + b24.string() + " -f rawvideo -pix_fmt bgr24 " + raw.string()));
  EXPECT_EQ(ReadAll(raw), p24);
  // Compares blue, green and red only; the fourth byte of each 32-bit pixel has no counterpart in
  // the 24-bit file.
  for (std::size_t i = 0; i < 37 * 11; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(p32[i * 4 + c], p24[i * 3 + c]) << i;

  // The same picture stored top-down: negative height, lines in picture order.
  std::vector<uint8_t> file = ReadAll(b24);
  // The field at offset 10 says where the pixels begin; everything before it is copied unchanged
  // as the new file's header.
  const uint32_t offset = Get32(file, 10);
  std::vector<uint8_t> flipped(file.begin(), file.begin() + offset);
  Put32(flipped, 22, uint32_t(-11));
  for (int y = 10; y >= 0; --y)
    flipped.insert(flipped.end(), file.begin() + offset + y * 112, file.begin() + offset + (y + 1) * 112);
  WriteAll(dir / "topdown.bmp", flipped);
  BitMap rtd;
  EXPECT_EQ(LoadPixels(dir / "topdown.bmp", rtd), p24);
  // The sign only tells the order of the lines; the record reports a positive height.
  EXPECT_EQ(rtd.height, 11);

  if (Have("convert")) {
    ASSERT_TRUE(RunQuietly("convert " + b24.string() + " -type TrueColor BMP3:" + (dir / "im24.bmp").string()));
    BitMap rim;
    EXPECT_EQ(LoadPixels(dir / "im24.bmp", rim), p24);
  }
}

TEST_F(BitMapRecordTest, CompressedAndOversizedFilesAreRefused) {
  LogCapture log;
  if (Have("convert")) {
    ASSERT_TRUE(RunQuietly("convert -size 16x8 gradient:red-blue -type Palette -compress RLE BMP3:" +
                    (dir / "rle.bmp").string()));
    BitMap r;
    EXPECT_FALSE(BitMap::Load(r, (dir / "rle.bmp").string()));
    EXPECT_TRUE(log.Contains("Unsupported Bitmap compression format"));
  }
  // 1625 pixels of 32 bits fill the 6500-byte line; 1626 do not fit.
  const auto fits = FfmpegBmp(dir, "fits.bmp", "1625x2", "bgra");
  const auto wide = FfmpegBmp(dir, "wide.bmp", "1626x2", "bgra");
  BitMap r;
  EXPECT_FALSE(LoadPixels(fits, r).empty());
  EXPECT_EQ(r.bytesPerLine, 6500);
  EXPECT_FALSE(BitMap::Load(r, wide.string()));
  EXPECT_TRUE(log.Contains("Too many bytes per line 6504"));
  // The record still held the sizes of the 1625-pixel picture, so zero shows that a refused load
  // clears them. The record can be used again afterwards, as the next load does.
  EXPECT_EQ(r.width, 0);
  // A 1-pixel-wide 24-bit picture: 3 bytes a line in the buffer, 4 in the file.
  const auto thin = FfmpegBmp(dir, "thin.bmp", "1x5", "bgr24");
  const auto pixels = LoadPixels(thin, r);
  EXPECT_EQ(r.bytesPerLine, 3);
  EXPECT_EQ(pixels.size(), 15u);
}

TEST_F(BitMapRecordTest, HostileHeadersAreRefusedBeforeAnyBufferIsTouched) {
  const auto good = FfmpegBmp(dir, "good.bmp", "8x4", "bgr24");
  const std::vector<uint8_t> file = ReadAll(good);
  // Each case damages one field of a good 8 x 4 file: the pixel offset at 10, width at 18, height
  // at 22 or depth at 28. A negative height is legal in itself, so that case is wrong by its size.
  // Some values are plausible and fail only against the file: 40 lines of 24 bytes need 960 bytes
  // where 96 are stored, and a width of 1000 gives 3000-byte lines, below the 6500 limit.
  struct Case {
    const char* what;
    std::size_t at;  // header field
    uint32_t value;
    bool sixteen;
  } cases[] = {
      {"negative width", 18, uint32_t(-8), false},    {"zero width", 18, 0, false},
      {"absurd width", 18, 0x7FFFFFFF, false},         {"zero height", 22, 0, false},
      {"absurd height", 22, 1000000, false},           {"absurd top-down height", 22, uint32_t(-1000000), false},
      {"lines beyond the file", 22, 40, false},        {"zero depth", 28, 0, true},
      {"odd depth", 28, 7, true},                      {"absurd depth", 28, 0xFFFF, true},
      {"pixels beyond the file", 10, 0x7FFFFFF0, false}, {"pixels inside the header", 10, 20, false},
      {"width beyond the file", 18, 1000, false},
  };
  LogCapture log;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file;
    // The depth field has two bytes. Writing four would also change the compression field behind
    // it, and the file could be refused for the wrong reason.
    if (c.sixteen) {
      bytes[c.at] = uint8_t(c.value);
      bytes[c.at + 1] = uint8_t(c.value >> 8);
    } else {
      Put32(bytes, c.at, c.value);
    }
    WriteAll(dir / "bad.bmp", bytes);
    BitMap header;
    // A value that no file here has, so the zero checked below must come from the failed load and
    // not from a fresh record.
    header.width = 99;
    EXPECT_FALSE(BitMap::Load(header, (dir / "bad.bmp").string())) << c.what;
    EXPECT_EQ(header.width, 0) << c.what;
    // A fill pattern that shows whether a refused load wrote pixels into the buffer.
    std::vector<uint8_t> buffer(256, 0xEE);
    BitMap record;
    record.pixels = buffer.data();
    record.capacity = uint32_t(buffer.size());
    EXPECT_FALSE(BitMap::Load((dir / "bad.bmp").string(), record)) << c.what;
    EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xEE)) << c.what;
  }
  EXPECT_TRUE(log.Contains("BitMap::Load bad header"));
  // Truncated files: inside the header, and inside the pixels.
  for (std::size_t cut : {std::size_t(10), std::size_t(53), file.size() - 1}) {
    WriteAll(dir / "cut.bmp", std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(cut)));
    BitMap header;
    EXPECT_FALSE(BitMap::Load(header, (dir / "cut.bmp").string())) << cut;
  }
  // A missing file, no buffer, too small a buffer.
  BitMap record;
  EXPECT_FALSE(BitMap::Load((dir / "missing.bmp").string(), record));
  // One byte less than the 96 that the picture needs, which gives the "96 95" in the log.
  std::vector<uint8_t> small(8 * 4 * 3 - 1);
  record.pixels = small.data();
  EXPECT_FALSE(BitMap::Load((dir / "missing.bmp").string(), record));
  EXPECT_TRUE(log.Contains("BitMap::Load " + (dir / "missing.bmp").string()));
  record.capacity = uint32_t(small.size());
  EXPECT_FALSE(BitMap::Load(good.string(), record));
  EXPECT_TRUE(log.Contains("BitMap::Load Insufficient storage 96 95"));
}

TEST_F(BitMapRecordTest, WrittenBitmapsReadBackEverywhere) {
  // 5 × 3 BGRA pixels, top line first, with a pitch wider than the line.
  const int width = 5, lines = 3, pitch = 24;
  // Each source line has 20 bytes of pixels and 4 of filler. A writer that stepped by the width
  // instead of the pitch would carry 0xCC into the picture.
  std::vector<uint8_t> source(std::size_t(pitch) * lines, 0xCC);
  // Every byte gets a value of its own, at most 2 * 60 + 4 * 10 + 3 = 163, so a misplaced pixel or
  // channel cannot match by chance.
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) source[y * pitch + x * 4 + c] = uint8_t(y * 60 + x * 10 + c);
  const auto path = dir / "out.bmp";
  ASSERT_TRUE(SaveBitmap24(path.string(), source.data(), width, lines, pitch));
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), 54u + 16 * 3);
  // The header's file size field has to agree with the real length, 54 + 48 = 102 bytes.
  EXPECT_EQ(Get32(file, 2), file.size());
  EXPECT_EQ(Get32(file, 38), 4750u);
  EXPECT_EQ(file[54 + 15], 0);  // padding
  const auto raw = dir / "out.raw";
  ASSERT_TRUE(RunQuietly("ffmpeg -y -i " + path.string() + " -f rawvideo -pix_fmt bgr24 " + raw.string()));
  const std::vector<uint8_t> decoded = ReadAll(raw);
  ASSERT_EQ(decoded.size(), std::size_t(width * lines * 3));
  // The decoded picture has 3 bytes a pixel and no padding, the source 4 bytes and a pitch; the
  // source's fourth byte is not stored.
  for (int y = 0; y < lines; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(decoded[(y * width + x) * 3 + c], source[y * pitch + x * 4 + c]);
  BitMap record;
  // The reader has to return the same bytes as ffmpeg did, so an error shared by the writer and
  // the reader would still be noticed.
  EXPECT_EQ(LoadPixels(path, record), decoded);
  if (Have("identify")) {
    // The last number is the depth of one channel, hence 8 for a 24-bit picture.
    FILE* p = popen(("identify -format '%w %h %z' " + path.string()).c_str(), "r");
    char text[64] = {};
    ASSERT_NE(p, nullptr);
    ASSERT_NE(std::fgets(text, sizeof text, p), nullptr);
    pclose(p);
    EXPECT_EQ(std::string(text), "5 3 8");
  }
  // A 1-pixel-wide picture: 4-byte lines, one zero padding byte.
  const uint8_t one[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(SaveBitmap24((dir / "one.bmp").string(), one, 1, 2, 4));
  const std::vector<uint8_t> thin = ReadAll(dir / "one.bmp");
  // The second source line comes first because the file is stored bottom-up; the fourth bytes, 4
  // and 8, are dropped and a zero fills each line to four bytes.
  const std::vector<uint8_t> expected = {5, 6, 7, 0, 1, 2, 3, 0};
  EXPECT_EQ(std::vector<uint8_t>(thin.begin() + 54, thin.end()), expected);
  // An unwritable place: false, nothing left behind.
  LogCapture log;
  // The folder "no" does not exist, and the writer is expected to fail rather than create it.
  EXPECT_FALSE(SaveBitmap24((dir / "no" / "x.bmp").string(), one, 1, 2, 4));
  EXPECT_TRUE(log.Contains("not opened"));
}
