/*
 * Checks the line, field and pixel operations on packed 4:2:2 pictures, in 8-bit UYVY and in the
 * 10-bit format. The tests fill small buffers with numbered or constant bytes, run an operation
 * and compare the result with values worked out by hand. Marker bytes such as 0xA5 and 0xEE are
 * put in first to show which bytes an operation left alone. Black in UYVY is 0x80 for chroma and
 * 0x10 for luma.
 */
#include "video/FrameOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "base/tests/LogCapture.h"
#include "video/PixelConversion.h"

namespace {

/// A UYVY picture whose every byte tells its line and place.
std::vector<uint8_t> Numbered(int pitch, int lines) {
  std::vector<uint8_t> p(std::size_t(pitch) * lines);
  for (int line = 0; line < lines; ++line)
    for (int i = 0; i < pitch; ++i) p[std::size_t(line) * pitch + i] = uint8_t(line * 7 + i);
  return p;
}

}  // namespace

TEST(FrameOperationsTest, TenBitBlackIsLuma64OverEveryPixelOfTheWidth) {
  // Six pixels share a 16-byte group. 6 and 720 fill whole groups, while 1280 leaves 2 pixels and
  // 1918 leaves 4 in a last group that must be written too.
  for (int width : {6, 720, 1280, 1918}) {
    const int pitch = CalculateYUV422Pitch(width, 20), lines = 3;
    std::vector<uint8_t> frame(std::size_t(pitch) * lines, 0xA5);
    FillBlackYUV422(20, frame.data(), width, lines, pitch);
    for (int line = 0; line < lines; ++line) {
      const uint8_t* l = frame.data() + std::size_t(line) * pitch;
      // Odd samples are luma and even ones chroma; 64 and 512 are four times the 8-bit black
      // levels 16 and 128.
      for (int c = 0; c < width * 2; ++c) ASSERT_EQ(videopixels::Sample10(l, c), c & 1 ? 64u : 512u) << width;
      // Black narrows to UYVY black.
      uint8_t uyvy[4];
      ConvertYUV422From10Bit(l, 2, 1, 128, 128, uyvy, 4, 4);
      EXPECT_EQ(uyvy[0], 128);
      EXPECT_EQ(uyvy[1], 16);
      // Nothing past the groups of the width.
      for (int i = (width + 5) / 6 * 16; i < pitch; ++i) ASSERT_EQ(l[i], 0xA5);
    }
  }
  std::vector<uint8_t> uyvy(20 * 3, 0xA5);
  // 8 pixels take 16 bytes, so 4 bytes of each 20-byte line must keep their marker.
  FillBlackYUV422(16, uyvy.data(), 8, 3, 20);
  for (int line = 0; line < 3; ++line) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(uyvy[line * 20 + i], i & 1 ? 0x10 : 0x80);
    EXPECT_EQ(uyvy[line * 20 + 16], 0xA5);
  }
}

TEST(FrameOperationsTest, CopiesAndFlips) {
  const auto source = Numbered(12, 5);
  std::vector<uint8_t> d(16 * 5, 0);
  CopyRows(d.data(), 16, source.data(), 12, 5);
  for (int line = 0; line < 5; ++line) EXPECT_EQ(0, std::memcmp(&d[line * 16], &source[line * 12], 12));
  CopyFlipped(5, source.data(), 12, d.data(), 16, 6);
  for (int line = 0; line < 5; ++line) EXPECT_EQ(0, std::memcmp(&d[(4 - line) * 16], &source[line * 12], 12));

  // Lines longer than any scratch, odd and even line counts.
  for (int lines : {1, 4, 5}) {
    // The length is 2 more than a multiple of 256, so with the running byte count each line starts
    // 2 higher than the one before and no two are alike.
    const std::size_t lineBytes = 7681 * 2;
    std::vector<uint8_t> frame(lineBytes * lines);
    std::iota(frame.begin(), frame.end(), uint8_t(0));
    std::vector<uint8_t> expected(frame.size());
    for (int line = 0; line < lines; ++line)
      std::memcpy(&expected[(lines - 1 - line) * lineBytes], &frame[line * lineBytes], lineBytes);
    EXPECT_TRUE(FlipLinesInPlace(lines, lineBytes, frame.data()));
    EXPECT_EQ(frame, expected) << lines;
  }
}

TEST(FrameOperationsTest, FieldOperations) {
  auto frame = Numbered(8, 5);
  const auto original = frame;
  SwapFields(frame.data(), 8, 5);
  // Lines change places in pairs; with an odd count the last line has no partner and stays.
  const int order[] = {1, 0, 3, 2, 4};
  for (int line = 0; line < 5; ++line) EXPECT_EQ(0, std::memcmp(&frame[line * 8], &original[order[line] * 8], 8));

  frame = original;
  ShiftUpOneLine(8, frame.data(), 5);
  for (int line = 0; line < 4; ++line) EXPECT_EQ(0, std::memcmp(&frame[line * 8], &original[(line + 1) * 8], 8));
  // Nothing moves up into the last line, so it keeps its content and now appears twice.
  EXPECT_EQ(0, std::memcmp(&frame[32], &original[32], 8));

  std::vector<uint8_t> tall(4 * 200, 0x33);
  // 72 lines are blackened at the top and 72 at the bottom; of 200 lines, 72 to 127 remain.
  Letterbox72(4, tall.data(), 200);
  EXPECT_EQ(tall[71 * 4 + 1], 0x10);
  EXPECT_EQ(tall[72 * 4 + 1], 0x33);
  EXPECT_EQ(tall[127 * 4 + 1], 0x33);
  EXPECT_EQ(tall[128 * 4], 0x80);
  std::vector<uint8_t> short_(4 * 71, 0x33);
  // A picture shorter than one bar is left as it is.
  Letterbox72(4, short_.data(), 71);
  EXPECT_EQ(short_[1], 0x33);

  // Two fields of 2 and 1 lines into 5 lines: line 3 and 4 go beyond the fields.
  const auto first = Numbered(8, 2), second = Numbered(6, 1);
  std::vector<uint8_t> out(8 * 5, 0xEE);
  InterleaveFields(out.data(), first.data(), 8, 2, second.data() + 0, 6, 1, 8, 5);
  EXPECT_EQ(0, std::memcmp(&out[0], &first[0], 8));
  EXPECT_EQ(0, std::memcmp(&out[8], &second[0], 6));
  EXPECT_EQ(out[8 + 6], 0xEE);
  EXPECT_EQ(0, std::memcmp(&out[16], &first[8], 8));
  EXPECT_EQ(out[24], 0x80);
  EXPECT_EQ(out[25], 0x10);
  EXPECT_EQ(out[24 + 6], 0xEE);  // the smaller pitch
  EXPECT_EQ(out[33], 0x10);
}

TEST(FrameOperationsTest, DoubleWidthAndCrossFade) {
  // The line is widened in place, so the buffer has room for 16 bytes although the 4 pixels fill
  // only 8.
  uint8_t line[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  DoubleWidthUYVY(line, 4);
  // Each luma value appears twice and each chroma pair serves two groups: 1 2 3 4 becomes 1 2 3 2
  // and 1 4 3 4.
  const uint8_t doubled[] = {1, 2, 3, 2, 1, 4, 3, 4, 5, 6, 7, 6, 5, 8, 7, 8};
  EXPECT_EQ(0, std::memcmp(line, doubled, 16));

  const uint8_t a[] = {0, 100, 255, 255}, b[] = {255, 200, 0, 255};
  uint8_t out[4];
  // The weight is in 256ths and belongs to b, a gets the rest: (64 × 200 + 192 × 100) >> 8 = 125.
  // The weights add up to 256, so 255 mixed with 255 stays 255.
  CrossFadeUYVY(a, out, b, 64, 4);
  EXPECT_EQ(out[0], (64 * 255) >> 8);
  EXPECT_EQ(out[1], (64 * 200 + 192 * 100) >> 8);
  EXPECT_EQ(out[2], (192 * 255) >> 8);
  EXPECT_EQ(out[3], 255);
  CrossFadeUYVY(a, out, b, 0, 4);
  EXPECT_EQ(0, std::memcmp(out, a, 4));
}

TEST(FrameOperationsTest, CentredCopies) {
  // 720 × 576 into 720 × 486: 44 lines skipped at the top.
  const int w = 720;
  std::vector<uint8_t> picture(std::size_t(w) * 2 * 576);
  for (int line = 0; line < 576; ++line) std::memset(&picture[std::size_t(line) * w * 2], line & 0xFF, w * 2);
  std::vector<uint8_t> frame(std::size_t(w) * 2 * 486, 0xEE);
  CopyCentredUYVY(486, picture.data(), w, 576, w * 2, frame.data(), w, w * 2);
  // Half of the 90 surplus lines would be 45; skipping an even 44 keeps every line in its own
  // field.
  EXPECT_EQ(frame[0], 44);
  EXPECT_EQ(frame[std::size_t(485) * w * 2], (485 + 44) & 0xFF);
  // A smaller picture: black frame, picture in the top-left corner.
  std::vector<uint8_t> small(8 * 2, 0x55);
  // The frame still holds the previous picture, so the black found below must have been written by
  // this call.
  CopyCentredUYVY(486, small.data(), 4, 2, 8, frame.data(), w, w * 2);
  EXPECT_EQ(frame[0], 0x55);
  EXPECT_EQ(frame[7], 0x55);
  EXPECT_EQ(frame[8], 0x80);
  EXPECT_EQ(frame[9], 0x10);
  EXPECT_EQ(frame[std::size_t(2) * w * 2 + 1], 0x10);
  // A wider picture is cropped about its centre: (724 − 720) / 4 × 2 = 2 pixels.
  std::vector<uint8_t> wide(724 * 2 * 2);
  for (int i = 0; i < 724 * 2; ++i) wide[i] = wide[724 * 2 + i] = uint8_t(i / 2);
  CopyCentredUYVY(2, wide.data(), 724, 2, 724 * 2, frame.data(), w, w * 2);
  // The first pixel kept has to be an even one, because an odd start would split a pair that
  // shares its chroma.
  EXPECT_EQ(frame[0], 2);
}
