// StillImageSource: bitmaps made here and by ffmpeg, converted to 4:2:2 and
// compared with ffmpeg's; malformed bitmaps are refused without taking memory.
#include "media/store/StillImageSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/tests/StreamBytes.h"

using sound_test::Wide;

namespace {

// Writes the low byte first whatever the byte order of the machine: 54 becomes 36 00 00 00 in hex.
// The vector must already reach to at + 3.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

/// A bitmap file: 54-byte headers, then `height` lines of `pixel(x, y)` (y = 0 top).
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bits, bool topDown) {
  // Rounds each line up to a multiple of four bytes. For 33 pixels of 24 bits: 792 + 31 = 823, 823
  // / 32 = 25, times 4 gives 100 bytes for 99 bytes of pixels. The 64-bit type keeps the product
  // from overflowing.
  const int64_t line = (int64_t(width) * bits + 31) / 32 * 4;
  // Starts as zeros, so line padding and the header fields not set below, compression among them,
  // need no further writing.
  std::vector<uint8_t> b(size_t(54 + line * std::abs(height)), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, uint32_t(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(width));
  // A negative height is how a bitmap says that its first stored line is the top one.
  Put32(b, 22, uint32_t(topDown ? -height : height));
  b[26] = 1;
  b[28] = uint8_t(bits);
  // Pixels are painted for 24 bits only; at other depths the picture stays zero, which is enough
  // for files that are expected to be refused.
  for (int32_t y = 0; y < height && bits == 24; ++y) {
    // Bottom-up files store the lines in reverse: with 17 lines, y = 0 goes to file row 16 and y =
    // 16 to row 0.
    const int32_t fileRow = topDown ? y : height - 1 - y;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &b[size_t(54 + fileRow * line + x * 3)];
      // The factors differ per channel so that swapped colours, rows or columns change the
      // picture. Values past 255 wrap round, as blue does from x = 37.
      p[0] = uint8_t(x * 7);        // blue
      p[1] = uint8_t(y * 11);       // green
      p[2] = uint8_t(x * 3 + y);    // red
    }
  }
  return b;
}

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so the file is complete and closed when the function returns and
  // can be opened at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class StillImages : public testing::Test {
 protected:
  std::filesystem::path Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = m_folder / name;
    Write(path, bytes);
    return path;
  }
  ScopedTempFolder m_folder{"orvix-stillimage"};
};

TEST_F(StillImages, BottomUpAndTopDownBitmapsGiveTheSamePicture) {
  Ptr<StillImageSource> up(new StillImageSource());
  Ptr<StillImageSource> down(new StillImageSource());
  ASSERT_TRUE(up->SetFilename(Wide(Save("up.bmp", MakeBmp(33, 17, 24, false))).c_str()));
  ASSERT_TRUE(down->SetFilename(Wide(Save("down.bmp", MakeBmp(33, 17, 24, true))).c_str()));
  // The size is odd both ways: each line carries a padding byte, and the last pixel has no partner
  // to share its 4:2:2 chroma with.
  EXPECT_EQ(up->GetPicture(), down->GetPicture());
  EXPECT_EQ(up->GetWidth(), 33);
  EXPECT_EQ(up->GetHeight(), 17);
  EXPECT_EQ(up->GetBitsPerPixel(), 16);
  EXPECT_EQ(up->GetBytesPerLine(), (33 + 3) * 2);
  EXPECT_EQ(up->GetPixelFormat(), 1);
  EXPECT_EQ(up->GetMediaType(), 1);
  // Row 0 of the picture is the top row: its green is 0, so its luma is lower than
  // that of the bottom row.
  EXPECT_LT(up->GetPicture()[1], up->GetPicture()[16 * 72 + 1]);
  char16_t path[260];
  ASSERT_TRUE(up->GetFilename(path));
  EXPECT_EQ(std::u16string(path), Wide(m_folder / "up.bmp"));
  // The file stays open: a second picture cannot be opened on the same source.
  EXPECT_FALSE(up->SetFilename(Wide(m_folder / "down.bmp").c_str()));
}

TEST_F(StillImages, MalformedBitmapsAreRefused) {
  std::vector<uint8_t> truncated = MakeBmp(64, 64, 24, false);
  // The header still claims all 64 lines, but the last 100 bytes of pixels are gone.
  truncated.resize(truncated.size() - 100);
  std::vector<uint8_t> absurd = MakeBmp(8, 8, 24, false);
  // At three bytes a pixel this claims 2.7 billion bytes, more than a signed 32-bit size can hold,
  // while the pixel count of 900 million still fits.
  Put32(absurd, 18, 30000);  // 30000 x 30000 pixels claimed by a small file
  Put32(absurd, 22, 30000);
  std::vector<uint8_t> huge = MakeBmp(8, 8, 24, false);
  // Here even the pixel count, 3.6 billion, is beyond a signed 32-bit value, and the byte count of
  // 10.8 billion is beyond an unsigned one.
  Put32(huge, 18, 60000);
  Put32(huge, 22, 60000);
  std::vector<uint8_t> negativeWidth = MakeBmp(8, 8, 24, false);
  Put32(negativeWidth, 18, uint32_t(-8));
  std::vector<uint8_t> compressed = MakeBmp(8, 8, 24, false);
  // Marks the pixels as compressed while leaving the rest of the header valid.
  compressed[30] = 1;
  std::vector<uint8_t> notBmp = MakeBmp(8, 8, 24, false);
  notBmp[0] = 'X';
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"8bit.bmp", MakeBmp(16, 16, 8, false)},  {"16bit.bmp", MakeBmp(16, 16, 16, false)},
               {"32bit.bmp", MakeBmp(16, 16, 32, false)}, {"truncated.bmp", truncated},
               {"absurd.bmp", absurd},                     {"huge.bmp", huge},
               {"negative.bmp", negativeWidth},            {"rle.bmp", compressed},
               {"notbmp.bmp", notBmp},                     {"short.bmp", std::vector<uint8_t>{'B', 'M', 0}}};
  for (const auto& c : cases) {
    Ptr<StillImageSource> source(new StillImageSource());
    EXPECT_FALSE(source->SetFilename(Wide(Save(c.name, c.bytes)).c_str())) << c.name;
    // A refusal must leave the source as if nothing had been tried: no picture, no file name and
    // no frame to deliver.
    EXPECT_TRUE(source->GetPicture().empty()) << c.name;
    char16_t path[260];
    EXPECT_FALSE(source->GetFilename(path)) << c.name;
    EXPECT_FALSE(source->FillVideoFrameBuffer(Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(64, 8, 8, 8)), FRAME(0),
                                              false))
        << c.name;
  }
  Ptr<StillImageSource> missing(new StillImageSource());
  EXPECT_FALSE(missing->SetFilename(Wide(m_folder / "absent.bmp").c_str()));
}

TEST_F(StillImages, FramesCopyAsMuchAsTheBufferHolds) {
  Ptr<StillImageSource> source(new StillImageSource());
  ASSERT_TRUE(source->SetFilename(Wide(Save("p.bmp", MakeBmp(20, 10, 24, false))).c_str()));
  // The picture's lines are three pixels longer than its width: 23 * 2 = 46 bytes, or 460 for all
  // ten lines.
  const int line = (20 + 3) * 2;
  Ptr<VVideoFrameBuffer> same(new VVideoFrameBuffer(line * 10, 20, 10, line));
  // Asks for frame 7 and expects the one picture the source has, since a still image looks the
  // same at every frame.
  ASSERT_TRUE(source->FillVideoFrameBuffer(same, FRAME(7), false));
  EXPECT_EQ(same->size, line * 10);
  EXPECT_TRUE(std::equal(source->GetPicture().begin(), source->GetPicture().end(), same->GetData()));
  // A smaller buffer: 4 rows of 16 bytes.
  Ptr<VVideoFrameBuffer> small(new VVideoFrameBuffer(64, 8, 4, 16));
  // Source and buffer lines differ in length, so the copy must go row by row: row 2 comes from
  // byte 92 of the picture and lands at byte 32. The buffer's own width and height are kept.
  ASSERT_TRUE(source->FillVideoFrameBuffer(small, FRAME(0), false));
  EXPECT_EQ(small->height, 4);
  EXPECT_EQ(small->width, 8);
  EXPECT_EQ(small->size, 64);
  for (int row = 0; row < 4; ++row) {
    EXPECT_TRUE(std::equal(small->GetData() + row * 16, small->GetData() + row * 16 + 16,
                           source->GetPicture().begin() + row * line));
  }
  // Header only.
  Ptr<VVideoFrameBuffer> header(new VVideoFrameBuffer(0, 0, 0, 0));
  // With the last argument true the frame's dimensions are filled in although the buffer has no
  // room for pixels. The size reported is that of the full picture, 460 bytes.
  ASSERT_TRUE(source->FillVideoFrameBuffer(header, FRAME(0), true));
  EXPECT_EQ(header->width, 20);
  EXPECT_EQ(header->lineLength, line);
  EXPECT_EQ(header->size, line * 10);
}

// A picture made by ffmpeg converts as ffmpeg converts it to U Y V Y: BT.601 up to
// 800 pixels wide, BT.709 above (within one step).
TEST_F(StillImages, ConversionMatchesFfmpeg) {
  if (!sound_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const auto& [width, matrix] : {std::pair{800, "bt601"}, std::pair{1920, "bt709"}}) {
    const auto bmp = m_folder / ("im" + std::to_string(width) + ".bmp");
    const auto raw = m_folder / ("ff" + std::to_string(width) + ".raw");
    // Asks for bgr24 because a 24-bit bitmap is the depth the source accepts; the refusal test
    // above turns down 8, 16 and 32 bits.
    ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
                                "x8 -frames:v 1 -pix_fmt bgr24 '" + bmp.string() + "'"));
    ASSERT_TRUE(sound_test::Run("ffmpeg -v error -y -i '" + bmp.string() +
                                "' -vf scale=out_color_matrix=" + matrix +
                                ":flags=neighbor+accurate_rnd+full_chroma_int -pix_fmt uyvy422 -f rawvideo '" +
                                raw.string() + "'"));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> expected = StreamBytes<std::vector<uint8_t>>(in);
    // The raw file has no spare pixels at the line ends: 800 pixels give 1600 bytes a row here
    // against 1606 in the source. The two therefore need separate row offsets in the loop below.
    ASSERT_EQ(expected.size(), size_t(width) * 8 * 2);
    Ptr<StillImageSource> source(new StillImageSource());
    ASSERT_TRUE(source->SetFilename(Wide(bmp).c_str()));
    const int line = (width + 3) * 2;
    int worst = 0;
    for (int row = 0; row < 8; ++row) {
      // Each pair of bytes is one chroma and one luma value, so stepping by two and reading at i +
      // 1 visits the luma alone. Chroma is not compared.
      for (int i = 0; i < width * 2; i += 2) {  // luma
        worst = std::max(worst, std::abs(int(source->GetPicture()[row * line + i + 1]) -
                                         int(expected[size_t(row * width * 2 + i + 1)])));
      }
    }
    EXPECT_LE(worst, 1) << width;
  }
}

}  // namespace
