/*
 * Runs UYVY pictures through the JPEG and Huffyuv compressors and decompressors and checks size,
 * padding, picture quality and the refusal of bad input. Synthetic pictures go through the
 * Compress helper, which hands back a copy of the coded bytes; a decompressor then rebuilds the
 * picture, and either Psnr or a byte comparison judges it. JPEG has to come close to the source,
 * Huffyuv has to match it exactly. One test decodes JPEG files made by ffmpeg and takes ffmpeg's
 * own decoding as the reference; it is skipped where ffmpeg is not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <random>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/tests/ScopedTempFolder.h"
#include "video/HuffmanCompressor.h"
#include "video/JpegCompressor.h"
#include "platform/tests/StreamBytes.h"

namespace {

/// A picture with bars, ramps and edges: what a camera or a test pattern gives.
std::vector<uint8_t> Pattern(int width, int height, int seed = 0) {
  // Two bytes a pixel. The width must be even, since the loop writes a whole U Y V Y group for
  // every two pixels.
  std::vector<uint8_t> p(std::size_t(width) * height * 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      uint8_t* d = &p[(std::size_t(y) * width + x) * 2];
      // Eight bars across the width: at 720 pixels each is 90 wide, so x = 90 starts bar 1. The
      // seed moves both the bars and the luma ramp, which gives a different picture of the same
      // kind.
      const int bar = (x * 8 / width + seed) % 8;
      d[0] = uint8_t(64 + bar * 16);
      // Luma climbs from 16 to 235 and then drops back to 16, which makes the sharp diagonal
      // edges.
      d[1] = uint8_t(16 + (x + y + seed) % 220);
      d[2] = uint8_t(200 - bar * 12);
      d[3] = uint8_t(16 + (x + 1 + y + seed) % 220);
    }
  return p;
}

std::vector<uint8_t> Noise(int width, int height, unsigned seed) {
  // The standard fixes the sequence of mt19937, so a seed gives the same noise on every platform.
  std::mt19937 random(seed);
  std::vector<uint8_t> p(std::size_t(width) * height * 2);
  for (auto& b : p) b = uint8_t(random());
  return p;
}

double Psnr(const uint8_t* a, const uint8_t* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

struct Coded {
  std::vector<uint8_t> bytes;
  // Starts as a failure; Compress overwrites it with the compressor's own result, where 0 means
  // success.
  int32_t result = -1;
};

Coded Compress(VCompressor& c, const std::vector<uint8_t>& picture) {
  const uint8_t* out = nullptr;
  int32_t size = 0;
  void* handle = nullptr;
  Coded coded;
  coded.result = c.Compress(picture.data(), int32_t(picture.size()), &out, &size, &handle);
  // The bytes are copied out before ReleaseOutput gives the compressor's output back. After a
  // failure they stay empty, and the release is still called with whatever handle was set, or
  // null.
  if (coded.result == 0) coded.bytes.assign(out, out + size);
  c.ReleaseOutput(handle);
  return coded;
}

TEST(FrameCodecTest, JpegFramesArePaddedJfifPicturesThatDecodeCloseToTheSource) {
  JpegCompressor c;
  ASSERT_TRUE(c.Init(kSubtypeUYVY, 720, 576));
  c.SetOutputAlignment(4096);
  c.SetQuality(50);
  const std::vector<uint8_t> picture = Pattern(720, 576);
  const Coded coded = Compress(c, picture);
  ASSERT_EQ(coded.result, 0);
  // A JFIF picture, padded with zeros to a whole number of 4096-byte blocks.
  ASSERT_EQ(coded.bytes.size() % 4096, 0u);
  // Rounds up to whole blocks: a picture of 5,000 bytes gives (5000 + 4095) / 4096 = 2 blocks, or
  // 8,192 bytes.
  EXPECT_EQ(coded.bytes.size(), (std::size_t(c.GetLastPictureSize()) + 4095) / 4096 * 4096);
  EXPECT_EQ(coded.bytes[0], 0xFF);
  EXPECT_EQ(coded.bytes[1], 0xD8);
  // The name follows the two-byte start marker, the two-byte APP0 marker and its two-byte length.
  EXPECT_EQ(std::memcmp(&coded.bytes[6], "JFIF", 4), 0);
  for (std::size_t i = std::size_t(c.GetLastPictureSize()); i < coded.bytes.size(); ++i) ASSERT_EQ(coded.bytes[i], 0);

  JpegDecompressor d;
  std::vector<uint8_t> decoded(picture.size());
  // The decoder is given the padded length, so it has to cope with the zeros behind the picture.
  ASSERT_TRUE(d.Decompress(coded.bytes.data(), int32_t(coded.bytes.size()), decoded.data(), 1440, 720, 576));
  EXPECT_GE(Psnr(picture.data(), decoded.data(), picture.size()), 35.0);
}

TEST(FrameCodecTest, AJpegFrameLargerThanItsPictureKeepsRoomForItsPadding) {
  // Noise at quality 100 codes to more than the picture's own bytes; the padding to
  // 4096 still lands inside the output block (run under the address sanitizer).
  JpegCompressor c;
  ASSERT_TRUE(c.Init(kSubtypeUYVY, 64, 16));
  c.SetOutputAlignment(4096);
  c.SetQuality(100);
  const std::vector<uint8_t> picture = Noise(64, 16, 7);
  const Coded coded = Compress(c, picture);
  ASSERT_EQ(coded.result, 0);
  // The source has 2,048 bytes. Without this check the test could pass on a picture that had not
  // grown at all.
  EXPECT_GT(c.GetLastPictureSize(), 64 * 16 * 2);
  EXPECT_EQ(coded.bytes.size(), (std::size_t(c.GetLastPictureSize()) + 4095) / 4096 * 4096);
  JpegDecompressor d;
  std::vector<uint8_t> decoded(picture.size());
  EXPECT_TRUE(d.Decompress(coded.bytes.data(), int32_t(coded.bytes.size()), decoded.data(), 128, 64, 16));
}

TEST(FrameCodecTest, HuffyuvFramesRoundTripBitExactAndNoiseIsStoredRaw) {
  LogCapture log;
  HuffmanCompressor c;
  ASSERT_TRUE(c.Init(kSubtypeUYVY, 720, 576));
  c.SetOutputAlignment(4096);
  HuffmanDecompressor d;
  struct Case {
    const char* name;
    std::vector<uint8_t> picture;
    bool raw;
  };
  const Case cases[] = {{"pattern", Pattern(720, 576), false},
                        {"another pattern", Pattern(720, 576, 3), false},
                        {"noise", Noise(720, 576, 1), true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // One compressor and one decompressor serve all the cases, so nothing kept from one frame may
    // leak into the next.
    const Coded coded = Compress(c, k.picture);
    ASSERT_EQ(coded.result, 0);
    EXPECT_EQ(c.WasLastFrameRaw(), k.raw);
    EXPECT_EQ(coded.bytes.size() % 4096, 0u);
    if (k.raw) {
      // The raw picture (829,440 bytes) and 2,048 zeros.
      ASSERT_EQ(coded.bytes.size(), 831488u);
      EXPECT_EQ(std::memcmp(coded.bytes.data(), k.picture.data(), k.picture.size()), 0);
      // A frame stored raw is not Huffyuv data, so it is compared directly and never handed to the
      // decompressor.
      continue;
    }
    EXPECT_LT(coded.bytes.size(), k.picture.size());
    std::vector<uint8_t> decoded(k.picture.size());
    ASSERT_TRUE(d.Decompress(coded.bytes.data(), int32_t(coded.bytes.size()), decoded.data(), 1440, 720, 576));
    EXPECT_EQ(decoded, k.picture);
  }
  EXPECT_TRUE(log.Contains("Huff compressed is greater than original !"));
}

TEST(FrameCodecTest, DecodingIntoAWiderPitchLeavesTheRestOfEachLineAlone) {
  // 128 bytes of picture and 40 spare bytes on each line.
  const int width = 64, height = 32, pitch = 64 * 2 + 40;
  const std::vector<uint8_t> picture = Pattern(width, height);
  JpegCompressor jc;
  HuffmanCompressor hc;
  JpegDecompressor jd;
  HuffmanDecompressor hd;
  struct Case {
    const char* name;
    VCompressor* compressor;
    VDecompressor* decompressor;
    double minimumPsnr;
  };
  // The 99 dB asked of Huffyuv means bit exact: among these 4,096 bytes a single one off by 1
  // already brings Psnr down to about 84 dB. JPEG runs at its default quality here.
  const Case cases[] = {{"jpeg", &jc, &jd, 30.0}, {"huffyuv", &hc, &hd, 99.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.compressor->Init(kSubtypeUYVY, width, height));
    const Coded coded = Compress(*k.compressor, picture);
    ASSERT_EQ(coded.result, 0);
    std::vector<uint8_t> out(std::size_t(pitch) * height, 0xAB);
    ASSERT_TRUE(k.decompressor->Decompress(coded.bytes.data(), int32_t(coded.bytes.size()), out.data(), pitch, width,
                                           height));
    std::vector<uint8_t> packed;
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = &out[std::size_t(y) * pitch];
      // Drops the spare bytes so that the result has the layout of the source and Psnr can compare
      // the two.
      packed.insert(packed.end(), line, line + width * 2);
      for (int x = width * 2; x < pitch; ++x) ASSERT_EQ(line[x], 0xAB) << "line " << y;
    }
    EXPECT_GE(Psnr(picture.data(), packed.data(), picture.size()), k.minimumPsnr);
  }
}

TEST(FrameCodecTest, BadSizesAndBadDataAreRefusedWithoutACrash) {
  LogCapture log;
  JpegCompressor jc;
  HuffmanCompressor hc;
  EXPECT_FALSE(jc.Init(kSubtypeUYVY, 0, 576));
  // An odd width would leave the last pixel without a partner to share its chroma with.
  EXPECT_FALSE(jc.Init(kSubtypeUYVY, 721, 576));
  EXPECT_FALSE(jc.Init(kSubtypeUYVY, 20000, 576));
  EXPECT_FALSE(hc.Init(kSubtypeUYVY, 722, 576));  // Huffyuv 4:2:2 wants multiples of 4
  EXPECT_TRUE(log.Contains("HuffmanCompressor::Init - the width is not a multiple of 4 pixels"));
  const uint32_t rgb[4] = {0xE436EB7Du, 0x11CF524Au, 0xA0001F8Bu, 0x7095AFC9u};
  // The size is one that Init accepts for UYVY, so the refusal can only come from the subtype.
  EXPECT_FALSE(hc.Init(rgb, 720, 576));
  // A compressor that was never set up compresses nothing.
  EXPECT_NE(Compress(hc, Pattern(720, 576)).result, 0);

  std::vector<uint8_t> garbage = Noise(64, 16, 9), out(64 * 16 * 2);
  JpegDecompressor jd;
  HuffmanDecompressor hd;
  EXPECT_FALSE(jd.Decompress(garbage.data(), int32_t(garbage.size()), out.data(), 128, 64, 16));
  // A JPEG picture of another size is refused.
  ASSERT_TRUE(jc.Init(kSubtypeUYVY, 64, 16));
  const Coded small = Compress(jc, Pattern(64, 16));
  ASSERT_EQ(small.result, 0);
  // The buffer fits the 128 × 16 picture asked for, while the data holds one of 64 × 16.
  std::vector<uint8_t> big(128 * 16 * 2);
  EXPECT_FALSE(jd.Decompress(small.bytes.data(), int32_t(small.bytes.size()), big.data(), 256, 128, 16));
  EXPECT_TRUE(log.Contains("JpegDecompressor::Decompress - "));
  // Truncated Huffyuv data decodes to something or fails, but never reads past it.
  ASSERT_TRUE(hc.Init(kSubtypeUYVY, 64, 16));
  const Coded coded = Compress(hc, Pattern(64, 16));
  ASSERT_EQ(coded.result, 0);
  // The result is left unchecked because either outcome is allowed; only an empty input has to
  // fail.
  hd.Decompress(coded.bytes.data(), 10, out.data(), 128, 64, 16);
  EXPECT_FALSE(hd.Decompress(coded.bytes.data(), 0, out.data(), 128, 64, 16));
}

TEST(FrameCodecTest, JpegPicturesMadeByFfmpegDecodeAsFfmpegDecodesThem) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  ScopedTempFolder dir("orvix-jpeg-peer");
  const int w = 320, h = 240;
  struct Case {
    const char* name;
    const char* pixelFormat;  // the sampling ffmpeg codes
  };
  const Case cases[] = {{"4:2:2", "yuvj422p"}, {"4:2:0", "yuvj420p"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string jpg = (dir / (std::string(k.pixelFormat) + ".jpg")).string();
    const std::string planes = (dir / (std::string(k.pixelFormat) + ".yuv")).string();
    // The size in the command must equal w and h, which the decoder is told below.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 -pix_fmt " +
                             std::string(k.pixelFormat) + " -q:v 3 '" + jpg + "'";
    // Both decoders start from the same JPEG file, so the loss in ffmpeg's encoding does not count
    // against ours.
    const std::string decode = "ffmpeg -v error -y -i '" + jpg + "' -f rawvideo -pix_fmt " + k.pixelFormat + " '" +
                               planes + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_EQ(std::system(decode.c_str()), 0);
    std::ifstream in(jpg, std::ios::binary), yuv(planes, std::ios::binary);
    const std::vector<uint8_t> data = StreamBytes<std::vector<uint8_t>>(in);
    const std::vector<uint8_t> theirs = StreamBytes<std::vector<uint8_t>>(yuv);
    // ffmpeg writes the planes one after another, luma first, so at least w × h bytes must be
    // there before they are compared.
    ASSERT_GE(theirs.size(), std::size_t(w) * h);
    JpegDecompressor d;
    std::vector<uint8_t> ours(std::size_t(w) * h * 2);
    ASSERT_TRUE(d.Decompress(data.data(), int32_t(data.size()), ours.data(), w * 2, w, h));
    // The luma planes agree to the rounding of two inverse transforms.
    std::vector<uint8_t> luma(std::size_t(w) * h);
    // In UYVY every odd byte is luma.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = ours[2 * i + 1];
    EXPECT_GE(Psnr(luma.data(), theirs.data(), luma.size()), 45.0);
    if (std::string(k.pixelFormat) == "yuvj422p") {
      // Coded 4:2:2 chroma comes through as coded, one sample a pixel pair.
      std::vector<uint8_t> cb(std::size_t(w / 2) * h);
      // Cb is the first byte of each four-byte group, and in ffmpeg's file its plane starts right
      // after the luma. The 4:2:0 case is left out because its chroma has half the lines, and the
      // values filled in between depend on the decoder.
      for (std::size_t i = 0; i < cb.size(); ++i) cb[i] = ours[4 * i];
      EXPECT_GE(Psnr(cb.data(), theirs.data() + std::size_t(w) * h, cb.size()), 45.0);
    }
  }
}

}  // namespace
