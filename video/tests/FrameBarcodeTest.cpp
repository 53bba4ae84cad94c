/*
 * Stamps 32-bit numbers into UYVY pictures with CVideoCache::WriteBarcode and checks that
 * ReadBarcode gets them back, both straight from memory and after ffmpeg has coded the pictures as
 * DV. Other tests compare single pixels with a layout worked out by hand, or damage and misplace a
 * code. The short form of ReadBarcode is given no position, so the codes meant for it are stamped
 * at 100, 100. A successful read changes the picture, which is why each value gets a fresh one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video/CVideoCache.h"

namespace {

constexpr int kWidth = 720;
constexpr int kLines = 576;
constexpr int kPitch = kWidth * 2;

std::vector<uint8_t> GreyFrame() {
  std::vector<uint8_t> frame(std::size_t(kPitch) * kLines);
  for (std::size_t i = 0; i < frame.size(); i += 2) {
    frame[i] = 128;
    // Luma stays between 60 and 156, so no background pixel has the 0 or 255 of a code cell.
    frame[i + 1] = uint8_t(60 + (i / 2) % 97);  // a little picture under the code
  }
  return frame;
}

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-barcode-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable. On failure the
    // path stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The digit sums run from 0 to 120 (0xFFFFFFFF, 8 × 15), more than one hex digit can hold.
// 0x0F0F0F0F and 0xF0F0F0F0 both sum to 60, so only comparing the value itself tells them apart.
const uint32_t kValues[] = {0u,          1u,          0xFFFFFFFFu, 0x12345678u, 0x80000000u, 0xDEADBEEFu,
                            0x0F0F0F0Fu, 0xF0F0F0F0u, 24u,         249u,        1000u,       0x7FFFFFFFu};

}  // namespace

TEST(FrameBarcodeTest, TheCaptureReaderFindsTheCodeTheOutputStamps) {
  for (uint32_t value : kValues) {
    std::vector<uint8_t> frame = GreyFrame();
    ASSERT_TRUE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 100, 100, value));
    uint32_t read = 0;
    EXPECT_TRUE(CVideoCache::ReadBarcode(frame.data(), &read)) << std::hex << value;
    EXPECT_EQ(read, value);
    // The line read is cleared, so a capture is never read twice.
    const uint8_t* line = frame.data() + 109 * kPitch + 200;
    // The code is 160 pixels wide, which is 320 bytes; chroma must be zeroed along with luma.
    for (int i = 0; i < 320; ++i) ASSERT_EQ(line[i], 0);
  }
}

TEST(FrameBarcodeTest, TheCodeIsTenDigitsOfFourCellsWithTheChecksumOnTheLeft) {
  std::vector<uint8_t> frame = GreyFrame();
  // 0x00000021: digit 0 = 1, digit 1 = 2, digit 8 = 3 (the nibble sum), all others 0.
  ASSERT_TRUE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 40, 20, 0x21));
  auto luma = [&](int x, int y) { return frame[std::size_t(y) * kPitch + std::size_t(x) * 2 + 1]; };
  auto chroma = [&](int x, int y) { return frame[std::size_t(y) * kPitch + std::size_t(x) * 2]; };
  for (int y = 20; y < 36; ++y) {
    for (int x = 40; x < 200; ++x) {
      // Digits run from 9 on the left to 0 on the right, but the bits inside a digit run from the
      // lowest on the left. At x = 172 the digit is 9 - 132 / 16 = 1 and the cell is 4 / 4 = 1;
      // digit 1 holds 2, so the pixel is white.
      const int digit = 9 - (x - 40) / 16;
      const int cell = (x - 40) % 16 / 4;
      const int value = digit == 0 ? 1 : digit == 1 ? 2 : digit == 8 ? 3 : 0;
      ASSERT_EQ(luma(x, y), (value >> cell) & 1 ? 255 : 0) << x << " " << y;
      ASSERT_EQ(chroma(x, y), 128);
    }
  }
  EXPECT_NE(luma(39, 20), 0);  // nothing outside the code
  EXPECT_EQ(luma(40, 36), GreyFrame()[std::size_t(36) * kPitch + 81]);
}

TEST(FrameBarcodeTest, AWrongChecksumOrAMisplacedCodeIsRefused) {
  std::vector<uint8_t> frame = GreyFrame();
  ASSERT_TRUE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 100, 100, 0x12345678));
  // Flip one cell of digit 3 on the line the reader looks at.
  uint8_t* cell = frame.data() + 109 * kPitch + (100 + 144 - 48) * 2;
  for (int i = 1; i < 8; i += 2) cell[i] = uint8_t(255 - cell[i]);
  uint32_t read = 0;
  EXPECT_FALSE(CVideoCache::ReadBarcode(frame.data(), &read));
  // Codes that would leave the picture are neither written nor read.
  EXPECT_FALSE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 561, 0, 1));
  EXPECT_FALSE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 0, 561, 1));
  EXPECT_FALSE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, -1, 0, 1));
  EXPECT_FALSE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, 100, 0, 0, 1));
  EXPECT_FALSE(CVideoCache::ReadBarcode(frame.data(), kWidth, 108, kPitch, 100, 100, &read));
  EXPECT_TRUE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 560, 560, 1));
}

// Frames stamped as the card output stamps them go through ffmpeg's DV encoder and
// decoder (PAL DV25, 4:2:0), as a capture of the output would; every value comes back
// with a valid checksum.
TEST(FrameBarcodeTest, CodesSurviveADvEncodeAndDecodeByFfmpeg) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::filesystem::path raw = folder.Path() / "stamped.uyvy";
  const std::filesystem::path dv = folder.Path() / "stamped.dv";
  const std::filesystem::path decoded = folder.Path() / "decoded.uyvy";
  std::vector<uint32_t> values(std::begin(kValues), std::end(kValues));
  // The product wraps at 32 bits, which spreads the values over the whole range; with the 12 fixed
  // ones this makes 25 frames.
  for (uint32_t i = 0; i < 13; ++i) values.push_back(i * 0x9E3779B9u);
  {
    // The stream lives in its own braces so that it is flushed and closed before ffmpeg opens the
    // file.
    std::ofstream out(raw, std::ios::binary);
    for (uint32_t value : values) {
      std::vector<uint8_t> frame = GreyFrame();
      ASSERT_TRUE(CVideoCache::WriteBarcode(frame.data(), kWidth, kLines, kPitch, 100, 100, value));
      out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
  }
  const std::string encode = "ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 720x576 -r 25 -i '" + raw.string() +
                             "' -target pal-dv '" + dv.string() + "'";
  ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
  const std::string decode =
      "ffmpeg -v error -y -i '" + dv.string() + "' -f rawvideo -pix_fmt uyvy422 '" + decoded.string() + "'";
  ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
  std::ifstream in(decoded, std::ios::binary);
  std::vector<uint8_t> frame(std::size_t(kPitch) * kLines);
  std::size_t index = 0;
  while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
    // Stops before values is indexed past its end if the decoder gives extra frames; the count
    // after the loop catches missing ones.
    ASSERT_LT(index, values.size());
    uint32_t read = 0;
    EXPECT_TRUE(CVideoCache::ReadBarcode(frame.data(), &read)) << "frame " << index;
    EXPECT_EQ(read, values[index]) << "frame " << index;
    ++index;
  }
  EXPECT_EQ(index, values.size());
}
