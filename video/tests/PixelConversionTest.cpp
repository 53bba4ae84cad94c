/*
 * Checks the conversions between packed RGB, 8-bit UYVY and 10-bit packed YUV against worked
 * values, round trips and one another. A table of RGB routines with a common signature feeds both
 * the flat-colour test and the test that compares a long line with separate conversions of its
 * pairs. The 10-bit tests write and read samples through the videopixels helpers, and take line
 * sizes from CalculateYUV422Pitch, so a change to the pitch rule moves their buffers too. Buffers
 * prefilled with 0xEE or 0xA5 show where a routine stopped writing.
 */
#include "video/PixelConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "video/FrameOperations.h"

namespace {

using Converter = bool (*)(int, int, const uint8_t*, int, uint8_t*, int);

// One row describes one converter. The signature takes lines, width, source, source pitch,
// destination, destination pitch, with both pitches in bytes.
struct RgbRoutine {
  const char* name;
  Converter convert;
  int size;        // bytes per pixel
  int r, g, b;     // byte places
  // U weights that sum to −1 instead of 0 turn white into (−255 + 128) >> 8 = −1, so U becomes
  // 127. The RGBA32HD row expects 128, so the value belongs to the routine and does not follow
  // from HD alone.
  int whiteU;      // U of white
};

// The names do more than label failures: the blue check looks for "HD" in them to choose its
// expected values, so a new HD row needs it in its name.
const RgbRoutine kRoutines[] = {
    {"BGR32", ConvertBGR32ToUYVY, 4, 2, 1, 0, 128},     {"BGR32HD", ConvertBGR32ToUYVYHD, 4, 2, 1, 0, 127},
    {"RGBA32", ConvertRGBA32ToUYVY, 4, 0, 1, 2, 128},   {"RGBA32HD", ConvertRGBA32ToUYVYHD, 4, 0, 1, 2, 128},
    {"RGB24", ConvertRGB24ToUYVY, 3, 0, 1, 2, 128},     {"BGR24", ConvertBGR24ToUYVY, 3, 2, 1, 0, 128},
    {"BGR24HD", ConvertBGR24ToUYVYHD, 3, 2, 1, 0, 127},
};

// Builds a single line without padding. The fourth byte of a 4-byte pixel stays 0.
std::vector<uint8_t> SolidPicture(const RgbRoutine& r, int width, int red, int green, int blue) {
  std::vector<uint8_t> p(std::size_t(width) * r.size, 0);
  for (int x = 0; x < width; ++x) {
    p[x * r.size + r.r] = uint8_t(red);
    p[x * r.size + r.g] = uint8_t(green);
    p[x * r.size + r.b] = uint8_t(blue);
  }
  return p;
}

}  // namespace

// Depths 8 and 16 both mean two bytes per pixel, 10 and 20 both mean the 10-bit form. That form
// packs six pixels into 16 bytes and rounds the line up to a multiple of 128: 1280 pixels need 214
// groups, 3,424 bytes, hence 3,456; 49 pixels need 9 groups, 144 bytes, hence 256.
TEST(PixelConversionTest, DefaultPitchesAndUnsupportedDepths) {
  struct Case {
    int width, depth, pitch;
  } cases[] = {{720, 8, 1440},   {720, 16, 1440}, {720, 10, 1920},  {720, 20, 1920},  {1920, 20, 5120},
               {1280, 20, 3456}, {1, 20, 128},    {48, 20, 128},    {49, 20, 256},    {7, 16, 14}};
  for (const Case& c : cases) EXPECT_EQ(CalculateYUV422Pitch(c.width, c.depth), c.pitch) << c.width << " " << c.depth;
  LogCapture log;
  // An unsupported depth gives pitch 0 as well as a log line, so a caller that sizes a buffer from
  // the result gets an empty one.
  EXPECT_EQ(CalculateYUV422Pitch(720, 12), 0);
  EXPECT_TRUE(log.Contains("CalculateYUV422Pitch ERROR - unsupported bit depth 12"));
}

TEST(PixelConversionTest, WhiteBlackAndBlueInEveryRgbRoutine) {
  for (const RgbRoutine& r : kRoutines) {
    SCOPED_TRACE(r.name);
    struct Colour {
      int red, green, blue, y, u, v;
    } colours[] = {{255, 255, 255, 235, r.whiteU, 128}, {0, 0, 0, 16, 128, 128}};
    for (const Colour& c : colours) {
      const auto picture = SolidPicture(r, 6, c.red, c.green, c.blue);
      uint8_t out[12];
      ASSERT_TRUE(r.convert(1, 6, picture.data(), 6 * r.size, out, 12));
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(out[p * 4 + 0], c.u);
        EXPECT_EQ(out[p * 4 + 1], c.y);
        EXPECT_EQ(out[p * 4 + 2], c.v);
        EXPECT_EQ(out[p * 4 + 3], c.y);
      }
    }
    const auto blue = SolidPicture(r, 2, 0, 0, 255);
    uint8_t out[4];
    r.convert(1, 2, blue.data(), 2 * r.size, out, 4);
    // Pure blue separates the two sets of weights by luma, 41 against 32, while U reaches its
    // upper limit of 240 in both: ((112 × 255 + 128) >> 8) + 128.
    if (std::string(r.name).find("HD") == std::string::npos) {
      EXPECT_EQ(out[0], 240);
      EXPECT_EQ(out[1], 41);
      EXPECT_EQ(out[2], 110);
    } else {
      EXPECT_EQ(out[0], 240);
      EXPECT_EQ(out[1], 32);
    }
  }
}

TEST(PixelConversionTest, PairsAverageTheirChromaAndAnOddLastPixelStandsAlone) {
  // Red then blue: lumas of their own, chroma of the average; the fifth pixel (green)
  // alone fills a whole last pair.
  const uint8_t bgr[] = {0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0};
  // Five pixels make three pairs, 12 bytes; the two bytes beyond are there to show a write past
  // the last pair.
  uint8_t out[14];
  std::memset(out, 0xEE, sizeof out);
  ConvertBGR24ToUYVY(1, 5, bgr, 15, out, 12);
  EXPECT_EQ(out[1], 82);   // red
  EXPECT_EQ(out[3], 41);   // blue
  // The average of 255 and 0 is truncated to 127 before the weights are applied. U is then (74 ×
  // 127 + 128) >> 8 = 37, plus 128, giving 165.
  EXPECT_EQ(out[0], ((112 * 127 - 38 * 127 + 128) >> 8) + 128);
  EXPECT_EQ(out[2], ((112 * 127 - 18 * 127 + 128) >> 8) + 128);
  EXPECT_EQ(out[8], ((-74 * 255 + 128) >> 8) + 128);  // green alone: U
  EXPECT_EQ(out[9], 144);
  EXPECT_EQ(out[10], ((-94 * 255 + 128) >> 8) + 128);
  EXPECT_EQ(out[11], 144);
  EXPECT_EQ(out[12], 0xEE);
  // By width: 800 pixels wide is SD, 802 HD; by type the type wins.
  std::vector<uint8_t> white(802 * 3, 255), yuv(802 * 2);
  // Here the destination pointer comes before the source, and the RGB pitch before the YUV pitch,
  // unlike in the ByType form below. White serves as the probe: U is 128 with the SD weights and
  // 127 with the HD ones.
  ConvertRGBToYUV422(1, 800, yuv.data(), 800 * 3, white.data(), 1600);
  EXPECT_EQ(yuv[0], 128);
  ConvertRGBToYUV422(1, 802, yuv.data(), 802 * 3, white.data(), 1604);
  EXPECT_EQ(yuv[0], 127);
  ConvertRGBToYUV422ByType(1, 1, 802, white.data(), 802 * 3, yuv.data(), 1604);
  EXPECT_EQ(yuv[0], 128);
  ConvertRGBToYUV422ByType(2, 1, 2, white.data(), 6, yuv.data(), 4);
  EXPECT_EQ(yuv[0], 127);
}

TEST(PixelConversionTest, GreyReadsABottomUpBitmap) {
  // Two lines of two pixels, the file's last line first in memory.
  const uint8_t rgb[] = {255, 255, 255, 0, 0, 0, /* padding */ 9, 9, 10, 20, 30, 1, 2, 3, 9, 9};
  uint8_t out[8];
  ConvertRGBToGreyUYVY(3, 2, 2, rgb, 8, out, 4);
  // The first output line comes from the second line in memory. Its first luma is 60 × 73 / 255 +
  // 16 = 33 in integer arithmetic; white reaches 765 × 73 / 255 + 16 = 235.
  const uint8_t expected[] = {128, (10 + 20 + 30) * 73 / 255 + 16, 128, 6 * 73 / 255 + 16, 128, 235, 128, 16};
  EXPECT_EQ(0, std::memcmp(out, expected, 8));
  uint8_t untouched[4] = {1, 2, 3, 4};
  // A first argument of 2 and a null source must both leave the destination as it was.
  ConvertRGBToGreyUYVY(2, 1, 2, rgb, 8, untouched, 4);
  ConvertRGBToGreyUYVY(3, 1, 2, nullptr, 8, untouched, 4);
  EXPECT_EQ(untouched[0], 1);
  const uint8_t rgba[] = {255, 255, 255, 7, 0, 0, 0, 7};
  ConvertRGB32ToGreyUYVY(1, 2, rgba, 8, out, 4);
  // The fourth byte must stay out of the sum: counting the 7 would give 772 × 73 / 255 + 16 = 237.
  EXPECT_EQ(out[1], 235);
  EXPECT_EQ(out[3], 16);
}

// The rows with extreme chroma also exercise the clamp at 0 and 255. In the 32-bit output the
// fourth byte is written as 0, and both pixels of a pair with equal luma must come out identical.
TEST(PixelConversionTest, UyvyToRgbKnownValuesAndOddPixel) {
  struct Case {
    uint8_t u, y, v;
    uint8_t b, g, r;
  } cases[] = {// (Y − 16) × 1.164383 in single precision: 219 gives 254.99988, so white is 254.
               {128, 235, 128, 254, 254, 254}, {128, 16, 128, 0, 0, 0},   {128, 126, 128, 128, 128, 128},
               {240, 41, 110, 255, 0, 0},      {90, 82, 240, 0, 0, 255}, {0, 255, 255, 20, 225, 255}};
  for (const Case& c : cases) {
    const uint8_t in[] = {c.u, c.y, c.v, c.y};
    uint8_t out[8];
    Convert_YUV422_To_BGR32(1, 2, in, 4, out, 8);
    EXPECT_EQ(out[0], c.b) << int(c.u) << " " << int(c.y) << " " << int(c.v);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.r);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(0, std::memcmp(out, out + 4, 4));
  }
  // Width 3: the odd pixel is left alone.
  const uint8_t in[] = {128, 235, 128, 235, 128, 235, 128, 235};
  uint8_t out[9];
  std::memset(out, 7, sizeof out);
  // This differs from the RGB to UYVY direction, where an odd last pixel fills a whole pair. Here
  // bytes 6 to 8 keep their 7s.
  Convert_YUV422_To_BGR24(1, 3, in, 8, out, 9);
  EXPECT_EQ(out[5], 254);
  EXPECT_EQ(out[6], 7);
  // HD coefficients beside SD ones on a red-ish pixel.
  const uint8_t red[] = {90, 82, 240, 82};
  uint8_t sd[6], hd[6];
  Convert_YUV422_To_BGR24_ByType(1, 1, 2, red, 4, sd, 6);
  Convert_YUV422_To_BGR24_ByType(2, 1, 2, red, 4, hd, 6);
  EXPECT_NE(0, std::memcmp(sd, hd, 6));
}

TEST(PixelConversionTest, RgbRoundTripStaysWithinAFewCodes) {
  // The HD integer weights of luma sum to 220 and those of U to −1, so greys drift by
  // up to three codes there.
  std::vector<uint8_t> bgr(64 * 3), yuv(64 * 2), back(64 * 3);
  for (int x = 0; x < 64; ++x) bgr[x * 3] = bgr[x * 3 + 1] = bgr[x * 3 + 2] = uint8_t(x * 4);
  for (int type : {1, 2}) {
    ConvertRGBToYUV422ByType(type, 1, 64, bgr.data(), 192, yuv.data(), 128);
    Convert_YUV422_To_BGR24_ByType(type, 1, 64, yuv.data(), 128, back.data(), 192);
    // Type 1 selects the SD weights and type 2 the HD ones, which get the wider tolerance. With
    // HD, a grey of 252 gets U = ((−252 + 128) >> 8) + 128 = 127, which already tints the way
    // back.
    for (int i = 0; i < 192; ++i) EXPECT_NEAR(back[i], bgr[i], type == 1 ? 2 : 3) << type << " " << i;
  }
}

TEST(PixelConversionTest, TenBitSamplesWidenAndNarrow) {
  // U Y V Y with luma 255 and chroma 255: luma 1016, chroma 1020.
  uint8_t uyvy[12] = {255, 255, 255, 255, 0, 1, 16, 64, 128, 235, 240, 16};
  uint8_t ten[16];
  // The default pitch for six pixels is 128, yet the buffer holds 16 bytes: a conversion may write
  // the used groups of a line but not its padding.
  ConvertYUV422To10Bit(-1, 6, 1, uyvy, ten, -1, 0);
  const uint32_t expected[12] = {1020, 1016, 1020, 1016, 0, 4, 64, 256, 512, 940, 960, 64};
  for (int c = 0; c < 12; ++c) EXPECT_EQ(videopixels::Sample10(ten, c), expected[c]) << c;
  // Three 10-bit samples fill the low 30 bits of a little-endian word; the top two bits must stay
  // clear.
  for (int w = 0; w < 4; ++w) EXPECT_EQ(ten[w * 4 + 3] & 0xC0, 0);
  // The top eight bits come back: 1023 → 255, 64 → 16, 3 → 0.
  const uint32_t narrow[12] = {1023, 64, 3, 4, 512, 1016, 0, 1, 2, 1020, 255, 256};
  const uint8_t narrowed[12] = {255, 16, 0, 1, 128, 254, 0, 0, 0, 255, 63, 64};
  for (int c = 0; c < 12; ++c) videopixels::SetSample10(ten, c, narrow[c]);
  uint8_t back[12];
  // The source size in bytes comes before the source pitch, and likewise for the destination.
  // Narrowing drops the two low bits without rounding, so 255 becomes 63 and 3 becomes 0.
  ConvertYUV422From10Bit(ten, 6, 1, 16, 16, back, 12, -1);
  EXPECT_EQ(0, std::memcmp(back, narrowed, 12));
}

TEST(PixelConversionTest, EveryWidthRoundTripsInsideItsPitch) {
  // Buffers of exactly lines × pitch bytes: a line written past its pitch shows under
  // the address sanitizer and as a changed neighbour line here.
  std::mt19937 random(7);
  for (int width = 2; width <= 110; width += 2) {
    // The 1280 case runs once, beside width 2; for the other widths the second entry is 0 and is
    // skipped.
    for (int width2 : {width, width == 2 ? 1280 : 0}) {
      if (width2 == 0) continue;
      const int lines = 3;
      const int pitch8 = width2 * 2, pitch10 = CalculateYUV422Pitch(width2, 20);
      std::vector<uint8_t> uyvy(std::size_t(pitch8) * lines);
      // The largest value is then 254, and 254 × 4 = 1016 is just the luma limit. A luma of 255
      // would be clipped to 1016 and come back as 254.
      for (auto& b : uyvy) b = uint8_t(random() % 255);  // no 255: the clip would show
      std::vector<uint8_t> ten(std::size_t(pitch10) * lines, 0xA5);
      ConvertYUV422To10Bit(-1, width2, lines, uyvy.data(), ten.data(), -1, 0);
      // Unused samples of the last group are 0; the padding after it is untouched.
      const int used = (width2 + 5) / 6 * 16;
      for (int line = 0; line < lines; ++line)
        for (int i = used; i < pitch10; ++i) ASSERT_EQ(ten[line * pitch10 + i], 0xA5) << width2;
      std::vector<uint8_t> back(uyvy.size());
      ASSERT_TRUE(ConvertYUV422From10Bit(ten.data(), width2, lines, ten.size(), -1, back.data(), back.size(), -1));
      ASSERT_EQ(back, uyvy) << width2;
    }
  }
}

TEST(PixelConversionTest, TailGroupOf1280WideLinesAndTheFlip) {
  const int width = 1280, lines = 2;
  std::vector<uint8_t> uyvy(std::size_t(width) * 2 * lines);
  // The offset of 100 tells the two lines apart, so a missing flip shows. The highest value is
  // 122, well below the luma clip.
  for (int line = 0; line < lines; ++line)
    for (int i = 0; i < width * 2; ++i) uyvy[line * width * 2 + i] = uint8_t(16 + line * 100 + i % 7);
  std::vector<uint8_t> ten(std::size_t(CalculateYUV422Pitch(width, 20)) * lines);
  ConvertYUV422To10Bit(-1, width, lines, uyvy.data(), ten.data(), -1, 1);
  // The 214th group holds the last two pixels: Cb Y Cr in word 0, Y in word 1.
  const uint8_t* tail = ten.data() + 213 * 16;  // first line: the source's last
  const uint8_t* last = uyvy.data() + width * 2 + 1278 * 2;
  for (int c = 0; c < 4; ++c) EXPECT_EQ(videopixels::Sample10(tail, c), uint32_t(last[c]) * 4) << c;
  for (int c = 4; c < 12; ++c) EXPECT_EQ(videopixels::Sample10(tail, c), 0u) << c;
  // The flip took the source bottom-up.
  EXPECT_EQ(videopixels::Sample10(ten.data(), 1), uint32_t(uyvy[width * 2 + 1]) * 4);
  EXPECT_EQ(videopixels::Sample10(ten.data() + 3456, 1), uint32_t(uyvy[1]) * 4);
}

TEST(PixelConversionTest, ShortBuffersStopTheNarrowing) {
  LogCapture log;
  const int pitch10 = CalculateYUV422Pitch(48, 20);
  std::vector<uint8_t> ten(std::size_t(pitch10) * 4, 0);
  std::vector<uint8_t> out(96 * 4, 0xEE);
  // The source pitch is 128, so the stated size covers two lines and five bytes. A line that does
  // not fit whole is not started.
  ConvertYUV422From10Bit(ten.data(), 48, 4, std::size_t(pitch10) * 2 + 5, -1, out.data(), out.size(), -1);
  EXPECT_TRUE(log.Contains("Out of source"));
  EXPECT_EQ(out[96 * 2 - 1], 0);     // lines 0 and 1 done
  EXPECT_EQ(out[96 * 2], 0xEE);      // line 2 not
  // One byte short of three output lines of 96 bytes, this time with a source that is long enough.
  ConvertYUV422From10Bit(ten.data(), 48, 4, ten.size(), -1, out.data(), 96 * 3 - 1, -1);
  EXPECT_TRUE(log.Contains("Out of dest"));
}

TEST(PixelConversionTest, ClampAndTextStrip) {
  uint8_t groups[32] = {};
  for (int c = 0; c < 24; ++c) videopixels::SetSample10(groups, c, 1023);
  // One call covers two groups, 32 bytes. Odd sample numbers are luma and drop to 1016; chroma
  // keeps 1023.
  ClampLuma10Bit(groups);
  for (int c = 0; c < 24; ++c) EXPECT_EQ(videopixels::Sample10(groups, c), c & 1 ? 1016u : 1023u) << c;
  // A white strip, 12 pixels wide and 30 lines, becomes luma 940, chroma 512.
  std::vector<uint8_t> strip(36 * 30, 255);
  std::vector<uint8_t> ten(std::size_t(CalculateYUV422Pitch(12, 20)) * 30);
  // The routine is given no line count, so both buffers must hold the 30 lines it is used with
  // here. White is 235 × 4 = 940 and neutral chroma 128 × 4 = 512.
  ConvertTextStripTo10Bit(12, strip.data(), ten.data());
  for (int c = 0; c < 24; ++c) EXPECT_EQ(videopixels::Sample10(ten.data() + 29 * 128, c), c & 1 ? 940u : 512u);
  ConvertTextStripTo10Bit(12, nullptr, ten.data());  // nothing
}

TEST(PixelConversionTest, YuvPackingAndSwaps) {
  const uint8_t yuv[] = {10, 100, 200, 20, 102, 203, 30, 50, 60, 40, 51, 61};
  uint8_t out[8];
  // The last argument chooses the chroma of a pair: false averages with truncation, (200 + 203) /
  // 2 = 201, and true takes the first pixel's, 200.
  PackYUV444ToUYVY(4, 1, yuv, 12, out, 8, false);
  const uint8_t averaged[] = {101, 10, 201, 20, 50, 30, 60, 40};
  EXPECT_EQ(0, std::memcmp(out, averaged, 8));
  PackYUV444ToUYVY(4, 1, yuv, 12, out, 8, true);
  const uint8_t first[] = {100, 10, 200, 20, 50, 30, 60, 40};
  EXPECT_EQ(0, std::memcmp(out, first, 8));
  uint8_t unpacked[12];
  // The destination comes before the source here. Both pixels of a pair receive the same chroma,
  // so the 102 and 203 of the original second pixel do not return.
  UnpackUYVYToYUV444(4, unpacked, first, 1, 8, 12);
  const uint8_t expected[] = {10, 100, 200, 20, 100, 200, 30, 50, 60, 40, 50, 60};
  EXPECT_EQ(0, std::memcmp(unpacked, expected, 12));
  uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7};
  // The length is in bytes; a remainder shorter than a pixel, here the 7, stays in place.
  SwapRedBlue24(rgb, 7);
  const uint8_t swapped[] = {3, 2, 1, 6, 5, 4, 7};
  EXPECT_EQ(0, std::memcmp(rgb, swapped, 7));
}

TEST(PixelConversionTest, WholeLinesGiveTheBytesOfSinglePairs) {
  // Long lines take the vector form, a line of one pair the plain one: every byte agrees.
  std::mt19937 random(11);
  for (int width : {1920, 23, 16}) {
    std::vector<uint8_t> uyvy(std::size_t(width + 1) * 2);
    for (auto& b : uyvy) b = uint8_t(random());
    using Convert = bool (*)(int, int, const uint8_t*, int, uint8_t*, int);
    const struct {
      Convert convert;
      int size;
    } forms[] = {{Convert_YUV422_To_BGR24, 3}, {Convert_YUV422_To_BGR24_HD709, 3},
                 {Convert_YUV422_To_BGR32, 4}, {Convert_YUV422_To_BGR32_HD709, 4}};
    for (const auto& form : forms) {
      std::vector<uint8_t> whole(std::size_t(width) * form.size + 16, 0xEE);
      form.convert(1, width, uyvy.data(), width * 2, whole.data(), width * form.size);
      for (int p = 0; p < width / 2; ++p) {
        uint8_t pair[8];
        form.convert(1, 2, uyvy.data() + p * 4, 4, pair, 2 * form.size);
        ASSERT_EQ(0, std::memcmp(pair, whole.data() + p * 2 * form.size, 2 * form.size)) << width << " pair " << p;
      }
      // For width 23 this is the place of the odd last pixel, which must stay unwritten; for the
      // even widths it is the first byte after the line.
      EXPECT_EQ(whole[std::size_t(width / 2) * 2 * form.size], 0xEE) << width;
    }
  }
}

TEST(PixelConversionTest, WholeRgbLinesGiveTheBytesOfSinglePairs) {
  std::mt19937 random(12);
  for (int width : {1920, 37, 18, 17}) {
    for (const RgbRoutine& r : kRoutines) {
      std::vector<uint8_t> rgb(std::size_t(width + 1) * r.size);
      for (auto& b : rgb) b = uint8_t(random());
      std::vector<uint8_t> whole(std::size_t(width + 1) * 2 + 16, 0xEE);
      r.convert(1, width, rgb.data(), width * r.size, whole.data(), (width + 1) * 2);
      for (int p = 0; p < (width + 1) / 2; ++p) {
        uint8_t pair[4];
        // For an odd width the last pair is converted from a single pixel, as the long line must
        // do at its end: width 37 gives 19 pairs, the last with a width of 1.
        r.convert(1, std::min(2, width - 2 * p), rgb.data() + p * 2 * r.size, 2 * r.size, pair, 4);
        ASSERT_EQ(0, std::memcmp(pair, whole.data() + p * 4, 4)) << r.name << " " << width << " pair " << p;
      }
      EXPECT_EQ(whole[std::size_t(width + 1) / 2 * 4], 0xEE);
    }
  }
}

TEST(PixelConversionTest, ANarrowPitchIsNeverWrittenPast) {
  // 1280 pixels at the older pitch of 213 whole groups (3,408 bytes): the lines keep to
  // it, the last pixels left out, in the conversion and in the black fill.
  const int width = 1280, lines = 3, pitch = 3408;
  std::vector<uint8_t> uyvy(std::size_t(width) * 2 * lines, 100);
  // An overrun of an earlier line could be hidden when the next line is written over it. The 16
  // spare bytes, one group, catch the overrun of the last line.
  std::vector<uint8_t> ten(std::size_t(pitch) * lines + 16, 0xA5);
  ConvertYUV422To10Bit(-1, width, lines, uyvy.data(), ten.data(), pitch, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ten[std::size_t(pitch) * lines + i], 0xA5);
  EXPECT_EQ(videopixels::Sample10(ten.data() + pitch, 0), 400u);
  std::fill(ten.begin(), ten.end(), 0xA5);
  FillBlack10Bit(ten.data(), width, lines, pitch);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ten[std::size_t(pitch) * lines + i], 0xA5);
  // Group 212 is the last that fits in the pitch, and its sample 11 is luma: black is 16 × 4 = 64,
  // so the fill must reach the very end of the line.
  EXPECT_EQ(videopixels::Sample10(ten.data() + 2 * pitch + 212 * 16, 11), 64u);
}
