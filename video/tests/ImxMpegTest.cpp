// IMX coding and the shared MPEG decompressor: the self-test's stream as ffprobe sees
// it, encoder set-ups, and decodes that must report the pictures they did not make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/TestRegistry.h"
#include "base/tests/LogCapture.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/IMXMpegCompressor.h"
#include "video/MpegDecompressor.h"

namespace {

// Goes by the shell's exit status: `command -v` returns 0 only when the tool is found. It asks for
// ffprobe alone, the one outside tool these tests run.
bool HaveFfmpeg() { return std::system("command -v ffprobe >/dev/null 2>&1") == 0; }

// Collects what the command prints to standard output. Its exit status is not looked at, and a
// pipe that cannot be opened gives an empty string, so failures show up in the callers' checks of
// the text.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) out += line;
    pclose(p);
  }
  return out;
}

/// A UYVY picture with a ramp, bars and a moving square.
std::vector<uint8_t> Picture(int w, int h, int n) {
  // UYVY takes two bytes a pixel: a chroma byte, then a luma byte.
  std::vector<uint8_t> p(std::size_t(w) * h * 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &p[(std::size_t(y) * w + x) * 2];
      // A 40 x 40 square that moves one column with each picture and starts over after ten. For n
      // = 0 it covers x 80 to 119 and y 120 to 159.
      const bool square = x / 40 == (n % 10) + 2 && y / 40 == 3;
      // Even pixels carry U and odd ones V. At 720 x 576, U climbs from 128 to 198 in bars 90
      // pixels wide, and V falls from 128 to 58 in bands 72 lines high.
      px[0] = uint8_t(x % 2 == 0 ? 128 + (x / 90) * 10 : 128 - (y / 72) * 10);
      // The ramp stays within 16 to 215, so the square at 235 is brighter than anything around it.
      px[1] = uint8_t(square ? 235 : 16 + (x * 200 / w + y / 8) % 200);
    }
  return p;
}

// Peak signal-to-noise ratio in decibels over luma and chroma bytes together. `b` must hold at
// least as many bytes as `a`, and `a` must not be empty. Identical pictures give 99, as the
// formula would divide by zero.
double Psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class ImxMpegTest : public ::testing::Test {
 protected:
  ScopedTempFolder dir{"orvix-imx"};
};

TEST_F(ImxMpegTest, SelfTestStreamIsIntraOnly422Mpeg2InTheChosenFolder) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe is not installed";
  // The folder is set on the class, not on an object, so it must be in place before the switch
  // starts the self-test.
  IMXMpegCompressor::SetSelfTestFolder(NativeToProgramPath(dir.Path().string()));
  LogCapture log;
  // Run as the program runs it: by its switch.
  ASSERT_TRUE(TestRegistry::Get().RunTests(3, "orvixzet -mpeg"));
  EXPECT_TRUE(log.Contains("<mp> took"));
  // A folder the stream cannot be written to fails the test.
  IMXMpegCompressor::SetSelfTestFolder(NativeToProgramPath((dir / "missing" / "folder").string()));
  EXPECT_FALSE(IMXMpegCompressor::RunSelfTest());
  IMXMpegCompressor::SetSelfTestFolder(u"");
  // Written by the first run. The failed run was pointed at another folder, so this stream is
  // still there to be examined.
  const std::filesystem::path file = dir / "orvixMpegTest.mpg";
  ASSERT_TRUE(std::filesystem::exists(file));
  // `nw=1` drops the section wrappers and leaves plain `key=value` lines, which the searches below
  // rely on.
  const std::string stream = Capture("ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=codec_name,profile,pix_fmt,width,height -of default=nw=1 '" +
                                 file.string() + "'");
  EXPECT_NE(stream.find("codec_name=mpeg2video"), std::string::npos) << stream;
  EXPECT_NE(stream.find("profile=4:2:2"), std::string::npos) << stream;
  EXPECT_NE(stream.find("pix_fmt=yuv422p"), std::string::npos) << stream;
  EXPECT_NE(stream.find("width=720"), std::string::npos) << stream;
  EXPECT_NE(stream.find("height=576"), std::string::npos) << stream;
  std::map<std::string, int> types;
  const std::string frames =
      Capture("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + file.string() + "'");
  // One line per frame. Only the first letter counts, so a trailing comma does not make a second
  // type.
  for (std::size_t at = 0; at < frames.size();) {
    const std::size_t end = frames.find('\n', at);
    const std::string type = frames.substr(at, end - at);
    if (!type.empty()) ++types[type.substr(0, 1)];
    at = end == std::string::npos ? frames.size() : end + 1;
  }
  // Indexing adds the key "I" when it is absent, so with no output at all the size check below
  // would still pass. This count is what catches that.
  EXPECT_EQ(types["I"], 250);
  EXPECT_EQ(types.size(), 1u);
}

TEST_F(ImxMpegTest, EncoderIsSetUpAgainForANewBitRateAndRefusesWhatItCannotCode) {
  const int w = 720, h = 576;
  Ptr<IMXMpegCompressor> c(new IMXMpegCompressor());
  EXPECT_TRUE(c->SupportsKind(4));
  EXPECT_FALSE(c->SupportsKind(3));
  // 50 * 1024 * 1024, not 50,000,000.
  EXPECT_EQ(c->GetBitRate(), 52428800);
  c->SetOutputPath(u"");
  const uint8_t* out = nullptr;
  int32_t size = 0;
  const auto picture = Picture(w, h, 0);
  // Nothing to set up before Init.
  EXPECT_EQ(c->Compress(picture.data(), int32_t(picture.size()), &out, &size, nullptr), IMXMpegCompressor::kSetUpFailed);
  ASSERT_TRUE(c->Init(kSubtypeUYVY, w, h));
  // With closing after each frame turned off, the two frames below are expected to share one
  // set-up.
  c->SetCloseAfterFrame(false);
  EXPECT_EQ(c->Compress(picture.data(), int32_t(picture.size()), &out, &size, nullptr), 0);
  EXPECT_EQ(c->Compress(picture.data(), int32_t(picture.size()), &out, &size, nullptr), 0);
  EXPECT_EQ(c->GetSetUps(), 1);
  EXPECT_EQ(c->GetConfiguredBitRate(), 52428800);
  // The new rate is checked after the next frame, which must bring exactly one more set-up. That
  // frame should then take 30,000,000 / 8 / 25 = 150,000 bytes.
  c->SetBitRate(30000000);
  EXPECT_EQ(c->Compress(picture.data(), int32_t(picture.size()), &out, &size, nullptr), 0);
  EXPECT_EQ(c->GetSetUps(), 2);
  EXPECT_EQ(c->GetConfiguredBitRate(), 30000000);
  // Constant bit rate: every frame is its share of the bit rate.
  EXPECT_EQ(size, 30000000 / 8 / 25);
  // A 720 x 576 UYVY picture has 829,440 bytes, so a buffer of 100 is refused.
  EXPECT_EQ(c->Compress(picture.data(), 100, &out, &size, nullptr), IMXMpegCompressor::kFrameRefused);
  c->End();
  EXPECT_EQ(c->GetConfiguredBitRate(), 0);
}

TEST_F(ImxMpegTest, CodedFramesDecodeThroughTheSharedDecompressorAndFailuresAreReported) {
  const int w = 720, h = 576;
  Ptr<IMXMpegCompressor> c(new IMXMpegCompressor());
  c->SetOutputPath(u"");
  ASSERT_TRUE(c->Init(kSubtypeUYVY, w, h));
  Ptr<MpegDecompressor> d = MpegDecompressor::GetShared();
  EXPECT_EQ(d.get(), MpegDecompressor::GetShared().get());
  std::vector<uint8_t> decoded(std::size_t(w) * h * 2);
  for (int n = 0; n < 3; ++n) {
    const auto picture = Picture(w, h, n);
    const uint8_t* out = nullptr;
    int32_t size = 0;
    ASSERT_EQ(c->Compress(picture.data(), int32_t(picture.size()), &out, &size, nullptr), 0);
    // The copy keeps the decoding independent of how long the compressor's own output stays valid.
    const std::vector<uint8_t> coded(out, out + size);
    // Cleared so that a decode that writes nothing cannot pass on the previous picture's pixels.
    std::fill(decoded.begin(), decoded.end(), 0);
    ASSERT_TRUE(d->Decompress(coded.data(), int32_t(coded.size()), decoded.data(), w * 2, w, h)) << n;
    EXPECT_EQ(d->GetDecodedWidth(), w);
    EXPECT_EQ(d->GetDecodedHeight(), h);
    // 38 dB is a mean squared error of about 10.3 per byte.
    EXPECT_GT(Psnr(picture, decoded.data()), 38.0) << n;
  }
  // Bytes without a picture decode nothing, and say so.
  LogCapture log;
  std::vector<uint8_t> noise(5000);
  // Neighbouring bytes always differ by 7 modulo 256, so two zeros never meet and no 00 00 01
  // start code can occur.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + 3);
  EXPECT_FALSE(d->Decompress(noise.data(), int32_t(noise.size()), decoded.data(), w * 2, w, h));
  // Two bytes are shorter than even the start code prefix.
  EXPECT_FALSE(d->Decompress(noise.data(), 2, decoded.data(), w * 2, w, h));
  EXPECT_TRUE(log.Contains("no picture decoded"));
}

}  // namespace
