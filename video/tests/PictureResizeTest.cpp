#include "video/PictureResize.h"

#include <gtest/gtest.h>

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
  // 3:4 starts at source line 2.
  uint8_t lines3[36] = {};
  std::memcpy(lines3 + 24, kGroup, 12);
  CheapResizeUYVY422_3To4(6, 3, lines3, 3, 12, out, 8, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), "abcdefgfehgjilkl");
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
      // An aligned pair of lines takes the streaming form (the stretch's first line is
      // the source's third).
      alignas(16) static uint8_t in[2880 + 16], out[3840 + 16];
      std::memcpy(in, source.data() + std::size_t(width) * 4, std::size_t(width) * 2);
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
