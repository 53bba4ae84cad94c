#include "video/PictureResize.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/DebugFlags.h"
#include "base/tests/LogCapture.h"

namespace {

std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

/// Sets a debug switch for one scope.
class Switch {
 public:
  Switch(SDebug& flag, int level) : m_flag(flag), m_old(flag.GetLevel()) { flag.SetLevel(level); }
  ~Switch() { m_flag.SetLevel(m_old); }

 private:
  SDebug& m_flag;
  int m_old;
};

// Group bytes: U0 Y0 V0 Y1 U1 Y2 V1 Y3 U2 Y4 V2 Y5 as the letters a … l.
const uint8_t kGroup[12] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};

}  // namespace

TEST(PictureResizeTest, SamplePatterns) {
  uint8_t out[40] = {};
  // 3:4: every source line into the destination line of its own number, the last too.
  uint8_t lines3[36] = {};
  for (int line = 0; line < 3; ++line)
    for (int i = 0; i < 12; ++i) lines3[line * 12 + i] = uint8_t(kGroup[i] + 32 * (line - 1));
  uint8_t out3[3 * 16 + 1] = {};
  CheapResizeUYVY422_3To4(6, 3, lines3, 3, 12, out3, 8, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out3), 16), "ABCDEFGFEHGJILKL");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out3 + 16), 16), "abcdefgfehgjilkl");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out3 + 32), 16), "\x81\x82\x83\x84\x85\x86\x87\x86\x85\x88\x87\x8a\x89\x8c\x8b\x8c");
  CheapResizeUYVY422_3To8(16, 6, kGroup, 1, 12, out, 1, 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32), "abcbabcdedcfefgfehghijgjijklilkl");
  {
    Switch alternative(debugflags::ResizeAlg1, 1);
    CheapResizeUYVY422_3To8(16, 6, kGroup, 1, 12, out, 1, 32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32), "abcdabcdefcdefghefghijghijklijkl");
  }
  CheapResizeUYVY422_2To3(1, 4, kGroup, 1, 8, out, 6, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), "abcdedcfehgh");
  uint8_t big[3 * 12] = {};
  ResizeUYVY422_1To3(kGroup, 2, 1, 4, big, 12);
  for (int line = 0; line < 3; ++line)
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big + line * 12), 12), "abcbabcdadcd");
}

TEST(PictureResizeTest, StretchesFillTheHdLine) {
  struct Case {
    int sourceWidth;
    void (*run)(const uint8_t*, uint8_t*, int sourceWidth);
  } cases[] = {
      {1440, [](const uint8_t* s, uint8_t* d, int w) { CheapResizeUYVY422_3To4(w, 3, s, 3, w * 2, d, 1920, 3840); }},
      {720, [](const uint8_t* s, uint8_t* d, int w) { CheapResizeUYVY422_3To8(1920, w, s, 3, w * 2, d, 3, 3840); }},
      {1280, [](const uint8_t* s, uint8_t* d, int w) { CheapResizeUYVY422_2To3(3, w, s, 3, w * 2, d, 1920, 3840); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> source(std::size_t(c.sourceWidth) * 2 * 3, 0x40);
    std::vector<uint8_t> destination(3840 * 3 + 4, 0);
    c.run(source.data(), destination.data(), c.sourceWidth);
    EXPECT_EQ(destination[3839], 0x40) << c.sourceWidth;  // the last byte of the first line
    EXPECT_EQ(destination[3840 * 3], 0) << c.sourceWidth;
  }
}

TEST(PictureResizeTest, ThirdsStretchPicksSourceLines) {
  // 576 source lines into 1080: line 1079 from line 575.
  std::vector<uint8_t> source(12 * 576);
  for (int line = 0; line < 576; ++line) std::memset(&source[line * 12], line & 0xFF, 12);
  std::vector<uint8_t> destination(32 * 1080);
  CheapResizeUYVY422_3To8(16, 6, source.data(), 576, 12, destination.data(), 1080, 32);
  EXPECT_EQ(destination[32 * 1079], 575 & 0xFF);
  EXPECT_EQ(destination[32 * 2], 1);  // 2 × 576 / 1080
}

TEST(PictureResizeTest, ShuffledFormsGiveThePlainBytes) {
  for (int width : {6, 12, 726, 1440}) {
    const auto source = RandomBytes(std::size_t(width) * 2 * 4 + 16, unsigned(width));
    std::vector<uint8_t> plain(std::size_t(width) / 6 * 32 * 4 + 16), simd(plain.size());
    CheapResizeUYVY422_3To4(width, 4, source.data(), 4, width * 2, plain.data(), width * 4 / 3, width * 8 / 3);
    {
      Switch on(debugflags::UseSSEStretch, 1);
      CheapResizeUYVY422_3To4(width, 4, source.data(), 4, width * 2, simd.data(), width * 4 / 3, width * 8 / 3);
      EXPECT_EQ(plain, simd) << width;
      // An aligned pair of lines takes the streaming form.
      alignas(16) static uint8_t in[2880 + 16], out[3840 + 16];
      std::memcpy(in, source.data(), std::size_t(width) * 2);
      EXPECT_EQ(CheapResizeUYVY422_3To4_SSEAligned(in, out, width), 1);
      EXPECT_EQ(0, std::memcmp(out, plain.data(), std::size_t(width) / 6 * 16)) << width;
    }
    CheapResizeUYVY422_3To8(width * 8 / 3, width, source.data(), 4, width * 2, plain.data(), 4, width * 16 / 3);
    Switch on(debugflags::UseSSEStretch, 1);
    CheapResizeUYVY422_3To8(width * 8 / 3, width, source.data(), 4, width * 2, simd.data(), 4, width * 16 / 3);
    EXPECT_EQ(plain, simd) << width;
  }
  LogCapture log;
  alignas(16) uint8_t in[32] = {}, out[64] = {};
  EXPECT_EQ(CheapResizeUYVY422_3To4_SSE(in, out, 4), 0);
  EXPECT_TRUE(log.Contains("CheapResizeUYVY422_3To4_SSE: Illegal number pixels"));
  EXPECT_EQ(CheapResizeUYVY422_3To4_SSEAligned(in + 1, out, 6), 0);
  EXPECT_TRUE(log.Contains("CheapResizeUYVY422_3To4_SSEAligned: Illegal alignment"));
  EXPECT_EQ(CheapResizeUYVY422_3To4_SSEAligned(in, out + 4, 6), 0);
  EXPECT_TRUE(log.Contains("CheapResizeUYVY422_3To4_SSEAligned: Illegal dest alignment"));
  EXPECT_EQ(CheapResizeUYVY422_3To8_SSE(in, out, 5), 0);
  EXPECT_TRUE(log.Contains("CheapResizeUYVY422_3To8_SSE: Illegal number pixels"));
}

TEST(PictureResizeTest, CubicResizeKeepsFlatColoursAndRefusesBadSizes) {
  std::vector<uint8_t> source(720 * 2 * 576);
  for (std::size_t i = 0; i < source.size(); i += 4) {
    source[i] = 90;
    source[i + 1] = 81;
    source[i + 2] = 240;
    source[i + 3] = 81;
  }
  std::vector<uint8_t> destination(1920 * 2 * 1080, 0);
  ASSERT_TRUE(ResizeUYVY422(source.data(), 720, 576, 1440, destination.data(), 1920, 1080, 3840));
  for (std::size_t i = 0; i < destination.size(); i += 4) {
    ASSERT_NEAR(destination[i], 90, 1) << i;
    ASSERT_NEAR(destination[i + 1], 81, 1) << i;
    ASSERT_NEAR(destination[i + 2], 240, 1) << i;
  }
  // Down to the smallest sizes an export may ask for, either way.
  struct Small {
    int width, lines;
  };
  for (const Small small : {Small{2, 2}, Small{4, 576}, Small{720, 3}}) {
    SCOPED_TRACE(::testing::Message() << small.width << "x" << small.lines);
    std::vector<uint8_t> tiny(std::size_t(small.width) * 2 * small.lines, 0);
    ASSERT_TRUE(ResizeUYVY422(source.data(), 720, 576, 1440, tiny.data(), small.width, small.lines, small.width * 2));
    for (std::size_t i = 0; i < tiny.size(); i += 4) {
      ASSERT_NEAR(tiny[i], 90, 1) << i;
      ASSERT_NEAR(tiny[i + 1], 81, 1) << i;
      ASSERT_NEAR(tiny[i + 2], 240, 1) << i;
    }
  }
  EXPECT_FALSE(ResizeUYVY422(source.data(), 0, 576, 1440, destination.data(), 1920, 1080, 3840));
  EXPECT_FALSE(ResizeUYVY422(source.data(), 720, 576, 1440, destination.data(), -4, 1080, 3840));
  EXPECT_FALSE(ResizeUYVY422(source.data(), 720, 576, 1440, destination.data(), 100000, 100000, 3840));

  // A 3-channel picture keeps each channel's own values.
  std::vector<uint8_t> rgb(64 * 48 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 10;
    rgb[i + 1] = 128;
    rgb[i + 2] = 250;
  }
  std::vector<uint8_t> big(100 * 75 * 3);
  ASSERT_TRUE(ResizeRGB24(rgb.data(), 64, 48, 192, big.data(), 100, 75, 300));
  for (std::size_t i = 0; i < big.size(); i += 3) {
    ASSERT_NEAR(big[i], 10, 1);
    ASSERT_NEAR(big[i + 1], 128, 1);
    ASSERT_NEAR(big[i + 2], 250, 1);
  }
}

namespace {

/// The cubic resize written out pixel by pixel: every pixel takes its pair's chroma,
/// libswscale resizes the three full-resolution planes bicubically, and each pair takes
/// the truncated average chroma of its two pixels.
std::vector<uint8_t> CubicByThePixel(const std::vector<uint8_t>& source, int width, int lines, int pitch,
                                     int toWidth, int toLines, int toPitch) {
  std::vector<uint8_t> in(std::size_t(width) * lines * 3), out(std::size_t(toWidth) * toLines * 3);
  for (int line = 0; line < lines; ++line) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* pair = &source[std::size_t(line) * pitch + std::size_t(x / 2) * 4];
      const std::size_t at = std::size_t(line) * width + x;
      in[at] = pair[x % 2 == 0 ? 1 : 3];
      in[std::size_t(width) * lines + at] = pair[0];
      in[std::size_t(width) * lines * 2 + at] = pair[2];
    }
  }
  SwsContext* context = sws_getContext(width, lines, AV_PIX_FMT_YUV444P, toWidth, toLines, AV_PIX_FMT_YUV444P,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  const std::size_t inPlane = std::size_t(width) * lines, outPlane = std::size_t(toWidth) * toLines;
  const uint8_t* const inPlanes[4] = {in.data(), in.data() + inPlane, in.data() + 2 * inPlane, nullptr};
  uint8_t* const outPlanes[4] = {out.data(), out.data() + outPlane, out.data() + 2 * outPlane, nullptr};
  const int inPitch[4] = {width, width, width, 0};
  const int outPitch[4] = {toWidth, toWidth, toWidth, 0};
  sws_scale(context, inPlanes, inPitch, 0, lines, outPlanes, outPitch);
  sws_freeContext(context);
  std::vector<uint8_t> result(std::size_t(toPitch) * toLines, 0xEE);
  for (int line = 0; line < toLines; ++line) {
    for (int p = 0; p < toWidth / 2; ++p) {
      const std::size_t at = std::size_t(line) * toWidth + 2 * p;
      uint8_t* d = &result[std::size_t(line) * toPitch + std::size_t(p) * 4];
      d[0] = uint8_t((outPlanes[1][at] + outPlanes[1][at + 1]) >> 1);
      d[1] = outPlanes[0][at];
      d[2] = uint8_t((outPlanes[2][at] + outPlanes[2][at + 1]) >> 1);
      d[3] = outPlanes[0][at + 1];
    }
  }
  return result;
}

}  // namespace

// The vector line passes give what the pixel-by-pixel method gives: no byte more than
// 1 LSB away (they are in fact equal), including odd widths, lines that end inside a
// vector block and padded pitches; bytes beyond the pairs of a line are left alone.
TEST(PictureResizeTest, CubicResizeMatchesThePixelByPixelMethod) {
  struct Case {
    int width, lines, pitch, toWidth, toLines, toPitch;
  };
  const Case cases[] = {
      {720, 576, 1440, 1920, 1080, 3840},  // PAL to 1080
      {1920, 1080, 3840, 720, 576, 1440},  // and back down
      {721, 33, 1448, 1283, 47, 2600},     // odd widths, padded pitches
      {14, 9, 28, 30, 17, 64},             // shorter than a vector block
      {720, 576, 1440, 2, 2, 4},           // the smallest size an export may ask for
      {720, 576, 1440, 720, 3, 1440},      // far fewer lines than one band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.lines << " to " << c.toWidth << "x" << c.toLines);
    // A picture with edges, gradients and noise, so that every filter tap matters.
    std::vector<uint8_t> source = RandomBytes(std::size_t(c.pitch) * c.lines, 64);
    for (int line = 0; line < c.lines; ++line) {
      for (int x = 0; x < c.width * 2 && line % 7 != 0; ++x) {
        uint8_t& b = source[std::size_t(line) * c.pitch + x];
        b = uint8_t((x * 3 + line * 5) % 256 / 2 + b / 2 * ((x / 40 + line / 30) % 2));
      }
    }
    const std::vector<uint8_t> expected =
        CubicByThePixel(source, c.width, c.lines, c.pitch, c.toWidth, c.toLines, c.toPitch);
    std::vector<uint8_t> destination(std::size_t(c.toPitch) * c.toLines, 0xEE);
    ASSERT_TRUE(ResizeUYVY422(source.data(), c.width, c.lines, c.pitch, destination.data(), c.toWidth, c.toLines,
                              c.toPitch));
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(expected[i] - destination[i]));
    EXPECT_LE(worst, 1);
    // The second picture of the same sizes reuses the scaler and gives the same bytes.
    std::vector<uint8_t> again(destination.size(), 0xEE);
    ASSERT_TRUE(
        ResizeUYVY422(source.data(), c.width, c.lines, c.pitch, again.data(), c.toWidth, c.toLines, c.toPitch));
    EXPECT_EQ(again, destination);
  }
}
