/*
 * Loads bitmap files as the watermark picture and checks the converted pixels, the key planes, the
 * result codes and the blinking and movement over time. Pictures come from ffmpeg, which also
 * supplies the reference conversion, or from headers written by hand. LoadWatermarkFile leaves its
 * results in the globals g_watermark and g_securitySettings, and a later load changes them, so
 * checks must follow the load they belong to. The key and movement functions take a settings
 * object, which lets those tests vary a local one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/AppFolders.h"
#include "runtime/BitMap.h"
#include "runtime/HeadlessUI.h"
#include "runtime/SecurityConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "runtime/tests/TimeTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace {

// The shell returns 0 only if the program was found and ran, so a missing ffmpeg skips the
// fixture's tests instead of failing them.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

bool RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The loader expects paths in the program's own form, with a drive letter, so native paths are
// converted first.
std::u16string ProgramPath(const std::filesystem::path& p) { return NativeToProgramPath(p.string()); }

/// Makes a smooth test picture with ffmpeg; `format` is bgr24, bgra or rgb555.
std::filesystem::path MakeBmp(const ScopedTempFolder& dir, const std::string& name, const std::string& size,
                              const std::string& format) {
  const auto path = dir / name;
  // A gradient picture with a varying alpha, so that chroma pairs differ only slightly.
  const std::string filter =
      "format=rgba,geq=r='X*255/W':g='Y*255/H':b='128+64*sin(X/9)':a='(X+Y)*255/(W+H)',format=" + format;
  // A failed run returns an empty path, which the callers can assert on before loading.
  if (!RunQuiet("ffmpeg -y -f lavfi -i color=c=black:s=" + size + " -frames:v 1 -vf \"" + filter + "\" " + path.string()))
    return {};
  return path;
}

class WatermarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip inside SetUp also keeps the test body from running.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  ScopedConfigFolder config;
  ScopedTempFolder dir{"orvix-watermark"};
};

TEST_F(WatermarkTest, TwentyFourAndThirtyTwoBitFilesMatchAnOutsideConversion) {
  for (const char* format : {"bgr24", "bgra"}) {
    const auto bmp = MakeBmp(dir, std::string(format) + ".bmp", "64x48", format);
    ASSERT_FALSE(bmp.empty()) << format;
    ASSERT_EQ(LoadWatermarkFile(ProgramPath(bmp).c_str(), false, 1.0), 0) << format;
    EXPECT_TRUE(g_securitySettings.imageLoaded);
    const auto uyvy = dir / (std::string(format) + ".uyvy");
    ASSERT_TRUE(RunQuiet("ffmpeg -y -i " + bmp.string() + " -f rawvideo -pix_fmt uyvy422 " + uyvy.string()));
    const std::vector<uint8_t> reference = ReadAll(uyvy);
    // The sizes must agree before the loop below indexes both buffers; at two bytes a pixel this
    // is 64 * 48 * 2 = 6144 bytes.
    ASSERT_EQ(reference.size(), g_watermark.image.size()) << format;
    EXPECT_EQ(g_watermark.frame.lineSize, 128);
    EXPECT_EQ(g_watermark.frame.pixelFormat, 3);
    int worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
      worst = std::max(worst, std::abs(int(reference[i]) - int(g_watermark.image[i])));
    // The two conversions may round differently, so a difference of up to 2 per byte is accepted.
    EXPECT_LE(worst, 2) << format;
    EXPECT_EQ(g_securitySettings.alphaKeyPresent, std::string(format) == "bgra");
  }
  // The alpha key against ffmpeg's own alpha plane.
  const auto alpha = dir / "alpha.gray";
  ASSERT_TRUE(RunQuiet("ffmpeg -y -i " + (dir / "bgra.bmp").string() + " -vf alphaextract -f rawvideo -pix_fmt gray " +
                  alpha.string()));
  // The loop above ended with the bgra file, so the key in g_watermark still belongs to it. Alpha
  // is copied without conversion and has to match exactly.
  EXPECT_EQ(ReadAll(alpha), g_watermark.alphaKey);
  // A copy, because the next two loads replace the key it is compared with.
  const std::vector<uint8_t> plain = g_watermark.alphaKey;
  ASSERT_EQ(LoadWatermarkFile(ProgramPath(dir / "bgra.bmp").c_str(), true, 1.0), 0);
  // The second argument inverts the key: an alpha of 255 becomes 0.
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(g_watermark.alphaKey[i], 255 - plain[i]);
  ASSERT_EQ(LoadWatermarkFile(ProgramPath(dir / "bgra.bmp").c_str(), false, 0.5), 0);
  // The third argument scales the key and the fraction is cut off, so 255 * 0.5 = 127.5 is stored
  // as 127.
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(g_watermark.alphaKey[i], uint8_t(plain[i] * 0.5));
}

TEST_F(WatermarkTest, RefusedFilesAndLargePictures) {
  LogCapture log;
  EXPECT_EQ(LoadWatermarkFile(ProgramPath(dir / "missing.bmp").c_str(), false, 1.0), 1);
  EXPECT_TRUE(log.Contains("User Warning - Watermark file: Z:"));
  EXPECT_TRUE(log.Contains("missing.bmp does not exist"));

  const auto b16 = MakeBmp(dir, "b16.bmp", "32x32", "rgb555");
  ASSERT_FALSE(b16.empty());
  // The header is readable, so this is code 3 for the bit depth and not code 2 for an unreadable
  // file.
  EXPECT_EQ(LoadWatermarkFile(ProgramPath(b16).c_str(), false, 1.0), 3);
  EXPECT_TRUE(log.Contains(": Invalid bits 16"));
  EXPECT_FALSE(g_securitySettings.imageLoaded);

  const auto big = MakeBmp(dir, "big.bmp", "640x480", "bgr24");
  ASSERT_FALSE(big.empty());
  // Code 4 does not mean refused: the large picture is loaded all the same, as the next check
  // shows.
  EXPECT_EQ(LoadWatermarkFile(ProgramPath(big).c_str(), false, 1.0), 4);
  EXPECT_TRUE(g_securitySettings.imageLoaded);
  EXPECT_TRUE(log.Contains(" 640 x 480, 24 bits"));

  // A truncated file and one that is not a bitmap are refused without touching memory past the file.
  std::vector<uint8_t> bytes = ReadAll(big);
  // The cuts fall in the middle of the pixels, six bytes after the 54 header bytes, and inside the
  // first header.
  for (std::size_t cut : {bytes.size() / 2, std::size_t(60), std::size_t(10)}) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load reads them.
    std::ofstream(dir / "cut.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), cut);
    EXPECT_EQ(LoadWatermarkFile(ProgramPath(dir / "cut.bmp").c_str(), false, 1.0), 2) << cut;
    // The large picture had set this flag, so the check also proves that a refused load clears it.
    EXPECT_FALSE(g_securitySettings.imageLoaded);
  }
}

// A bitmap header written by hand: `size` bytes in all, pixels from byte 54.
std::vector<uint8_t> BitmapHeader(int32_t width, int32_t height, uint16_t bits, std::size_t size) {
  // Fields not written below stay 0, which for the compression field means plain uncompressed
  // pixels.
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    // Bitmap headers are little-endian, so the lowest byte goes first whatever the byte order of
    // the machine.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(size));
  // Pixels start after the 14-byte file header and the 40-byte info header: 14 + 40 = 54.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A negative height, which marks rows stored top-down, keeps its bit pattern through the cast.
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  return b;
}

TEST(Watermark, AHeaderIsTrustedOnlyAsFarAsTheFileLengthBacksIt) {
  ScopedConfigFolder config;
  ScopedTempFolder dir{"orvix-watermark"};
  struct Case {
    int32_t width, height;
    uint16_t bits;
    std::size_t size;
    bool readable;
  };
  // 32768 x 32768 at 32 bits would be 4 GiB of pixels; the file holds 70 bytes.
  const Case cases[] = {{32768, 32768, 32, 70, false}, {32768, -32768, 24, 70, false},
                        {2, 2, 24, 54 + 16, true},     {2, 2, 24, 54 + 15, false},
                        {3, 1, 32, 54 + 12, true},     {3, 1, 32, 54 + 11, false}};
  // Rows are padded to four bytes: 2 pixels of 24 bits take 6 bytes, padded to 8, so two rows need
  // 16 and 15 is refused. 32768 * 32768 * 4 is exactly 2^32, which would wrap to 0 in 32 bits and
  // seem to fit.
  for (const Case& c : cases) {
    const auto path = dir / "header.bmp";
    const std::vector<uint8_t> bytes = BitmapHeader(c.width, c.height, c.bits, c.size);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    BitMap::Info info;
    EXPECT_EQ(BitMap::ReadInfo(path.string(), info), c.readable) << c.width << "x" << c.height << " " << c.size;
    // Created anew for each case, so a message from an earlier file cannot satisfy the check
    // below.
    LogCapture log;
    EXPECT_EQ(LoadWatermarkFile(ProgramPath(path).c_str(), false, 1.0), c.readable ? 0 : 2) << c.size;
    EXPECT_EQ(g_securitySettings.imageLoaded, c.readable);
    if (!c.readable) {
      EXPECT_TRUE(log.Contains("header.bmp : Error reading file")) << c.size;
    }
  }
}

TEST_F(WatermarkTest, KeyChoice) {
  const auto rgb = MakeBmp(dir, "rgb.bmp", "16x16", "bgr24");
  const auto rgba = MakeBmp(dir, "rgba.bmp", "16x16", "bgra");
  ASSERT_FALSE(rgb.empty());
  SecuritySettings s;
  s.watermarkTransparency = 100;
  ASSERT_EQ(LoadWatermarkFile(ProgramPath(rgb).c_str(), false, WatermarkOpacity(s)), 0);
  // A value of 100 gives full opacity, so a file without alpha needs no key.
  EXPECT_FALSE(HasWatermarkKey(s));
  s.watermarkTransparency = 50;
  ASSERT_EQ(LoadWatermarkFile(ProgramPath(rgb).c_str(), false, WatermarkOpacity(s)), 0);
  ASSERT_TRUE(HasWatermarkKey(s));
  // Pointers are compared, which shows what buffer was chosen and not merely that the contents
  // agree.
  EXPECT_EQ(GetWatermarkBitmap(s), g_watermark.uniformKey.data());
  EXPECT_EQ(g_watermark.uniformKey.size(), 256u);
  // Half opacity gives 255 * 0.5 = 127.5, cut to 127, in one byte for each of the 16 * 16 pixels.
  for (uint8_t b : g_watermark.uniformKey) ASSERT_EQ(b, 127);
  s.useAlphaIfItExists = true;
  EXPECT_EQ(GetWatermarkBitmap(s), g_watermark.uniformKey.data());  // no alpha in a 24-bit file
  ASSERT_EQ(LoadWatermarkFile(ProgramPath(rgba).c_str(), false, 1.0), 0);
  // With alpha in the file and its use switched on, the alpha key is chosen.
  EXPECT_EQ(GetWatermarkBitmap(s), g_watermark.alphaKey.data());
  s.useAlphaIfItExists = false;
  EXPECT_EQ(GetWatermarkBitmap(s), nullptr);  // opacity 1: no uniform key
}

TEST(Watermark, BlinkAndMovement) {
  ScopedTimeDomain domain(kFrc25, 48000);
  SecuritySettings s;
  s.dynamicWatermark = true;
  s.watermarkDynamicOnSeconds = 10;
  s.watermarkDynamicOffSeconds = 50;
  EXPECT_TRUE(IsWatermarkVisible(s, 0));
  // At 25 fps, 10 s on is 250 frames and the cycle of 60 s is 1500, so frames 0 to 249 show, 250
  // to 1499 do not, and 1500 starts over.
  EXPECT_TRUE(IsWatermarkVisible(s, 249));
  EXPECT_FALSE(IsWatermarkVisible(s, 250));
  EXPECT_FALSE(IsWatermarkVisible(s, 1499));
  EXPECT_TRUE(IsWatermarkVisible(s, 1500));
  s.dynamicWatermark = false;
  // Frame 300 lies in the hidden part of the cycle but shows, since blinking is off.
  EXPECT_TRUE(IsWatermarkVisible(s, 300));

  s.moveWatermark = true;
  s.watermarkMoveStyle = 1;
  s.watermarkX = 33;
  s.watermarkY = 44;
  EXPECT_EQ(GetWatermarkOffsetX(s, 0, 0, 100), 0);         // step 0: 10 - 0 = 10, 100 % 100
  // Movement steps once per 1500-frame cycle even with blinking off. Step 3 leaves 10 - 3 = 7
  // tenths of 100, which is 70.
  EXPECT_EQ(GetWatermarkOffsetX(s, 3 * 1500, 0, 100), 70);  // step 3
  EXPECT_EQ(GetWatermarkOffsetY(s, 3 * 1500, 0, 100), 44);  // style 1 does not move vertically
  s.watermarkMoveStyle = 2;
  // Vertically the offset grows with the step: four tenths of 200 are 80.
  EXPECT_EQ(GetWatermarkOffsetY(s, 4 * 1500, 0, 200), 80);
  // A last argument of 0 leaves no room to move, so the configured X is returned.
  EXPECT_EQ(GetWatermarkOffsetX(s, 0, 0, 0), 33);
  s.watermarkDynamicOnSeconds = 0;
  s.watermarkDynamicOffSeconds = 0;
  // With both times at 0 there is no cycle length to derive a step from, so the configured Y is
  // used.
  EXPECT_EQ(GetWatermarkOffsetY(s, 4 * 1500, 0, 200), 44);  // no cycle
}

TEST(Watermark, SecuritySectionClampsTheMoveStyle) {
  ScopedConfigFolder config;
  config.User().SetDword(config.Key(u"Security"), u"watermarkMoveStyle", 9);
  LoadSecurityConfig();
  EXPECT_EQ(g_securitySettings.watermarkMoveStyle, 3);
  // Only the move style was written to the section, so this value and the next are the defaults.
  EXPECT_EQ(g_securitySettings.watermarkTransparency, 50);
  EXPECT_EQ(g_securitySettings.watermarkDynamicOffSeconds, 50);
  // The setting is stored unsigned, so -4 becomes 4294967292. The result 0 shows that it is read
  // back as signed before clamping; an unsigned comparison would give 3.
  config.User().SetDword(config.Key(u"Security"), u"watermarkMoveStyle", static_cast<uint32_t>(-4));
  LoadSecurityConfig();
  EXPECT_EQ(g_securitySettings.watermarkMoveStyle, 0);
  SaveSecurityConfig();
  // Saving writes the clamped value over the stored one, so the illegal number does not survive a
  // load and save.
  EXPECT_EQ(config.User().GetDword(config.Key(u"Security"), u"watermarkMoveStyle"), 0u);
  EXPECT_EQ(config.User().GetString(config.Key(u"Security"), u"watermarkFilename"), u"");
}

}  // namespace
