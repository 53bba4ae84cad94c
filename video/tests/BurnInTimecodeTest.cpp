// Burnt-in timecode on 8-bit and 10-bit 4:2:2 frames, checked against reviewed
// pictures. ffmpeg turns our frames into RGB (its own UYVY and v210 readers), and the
// golden PNGs likewise, so the comparison also checks the pixel layouts. Setting
// ORVIX_UPDATE_GOLDENS=1 writes the pictures anew into tests/data for review.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/FileBytes.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "runtime/RegistryConfig.h"
#include "video/BurninFont.h"
#include "video/CVideoCache.h"
#include "video/PixelConversion.h"
#include "video/VideoFrameBuffers.h"

namespace {

constexpr int kWidth = 320;
constexpr int kLines = 96;
const int kFrame10Hours = 10 * 3600 * 25;  // 10:00:00:00 at 25 frames a second

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-burnin-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

/// A colour picture: luma rising left to right, chroma changing top to bottom.
std::vector<uint8_t> Background() {
  std::vector<uint8_t> frame(std::size_t(kWidth) * 2 * kLines);
  for (int y = 0; y < kLines; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &frame[std::size_t(y) * kWidth * 2 + std::size_t(x) * 2];
      p[0] = uint8_t(x % 2 == 0 ? 64 + y : 192 - y);  // U on even pixels, V on odd
      p[1] = uint8_t(16 + x * 219 / (kWidth - 1));
    }
  }
  return frame;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  return testing_support::ReadFileBytes(path);
}

/// `input` (ffmpeg input options and path) as RGB24 pixels, by ffmpeg.
std::vector<uint8_t> ToRgb(const TempFolder& folder, const std::string& input) {
  const std::filesystem::path out = folder / "converted.rgb";
  const std::string command =
      "ffmpeg -v error -y " + input + " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return ReadFile(out);
}

/// Compares a frame (raw file of ffmpeg input `format`) with its golden picture.
void ExpectMatchesGolden(const std::string& name, const std::vector<uint8_t>& frame, const std::string& format) {
  TempFolder folder;
  const std::filesystem::path raw = folder / (name + ".raw");
  ASSERT_TRUE(WriteFile(raw, frame));
  const std::string input = format + " -s " + std::to_string(kWidth) + "x" + std::to_string(kLines) + " -i '" +
                            raw.string() + "'";
  const std::filesystem::path golden = std::filesystem::path(ORVIX_TEST_DATA_DIR) / (name + ".png");
  if (std::getenv("ORVIX_UPDATE_GOLDENS") != nullptr) {
    const std::string command = "ffmpeg -v error -y " + input + " -frames:v 1 -pix_fmt rgb24 '" + golden.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  const std::vector<uint8_t> got = ToRgb(folder, input);
  const std::vector<uint8_t> want = ToRgb(folder, "-i '" + golden.string() + "'");
  ASSERT_EQ(got.size(), std::size_t(kWidth) * kLines * 3);
  ASSERT_EQ(want.size(), got.size());
  // A small tolerance for rounding in the renderers: a few channels may differ a
  // little, hardly any by much.
  std::size_t off = 0;
  double total = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(int(got[i]) - int(want[i]));
    total += d;
    if (d > 24) ++off;
  }
  EXPECT_LE(off, got.size() / 200) << name;
  EXPECT_LT(total / double(got.size()), 1.0) << name;
}

class BurnInFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = g_globalSetupSettings;
    g_globalSetupSettings.burntInTimecodeSize = 0;
    SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES2");
    ASSERT_TRUE(m_cache.CreateCache(0, 4));
    SetConfigCommandLine(u"");
  }
  void TearDown() override { g_globalSetupSettings = m_saved; }

  GlobalSetupSettings m_saved;
  CVideoCache m_cache;
};

}  // namespace

TEST_F(BurnInFixture, TimecodeOnUyvyMatchesTheReviewedPictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (int mode : {0, 2}) {
    std::vector<uint8_t> frame = Background();
    ASSERT_TRUE(m_cache.DrawTimeCodeText(32, frame.data(), kWidth, kLines, kWidth * 2, 16, FRAME(kFrame10Hours), 9,
                                         mode));
    ExpectMatchesGolden(mode == 0 ? "burnin_uyvy_copy" : "burnin_uyvy_keyed", frame, "-f rawvideo -pix_fmt uyvy422");
  }
}

TEST_F(BurnInFixture, TimecodeOnTenBitFramesMatchesTheReviewedPictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const int pitch = CalculateYUV422Pitch(kWidth, 20);
  const std::vector<uint8_t> background = Background();
  for (int mode : {0, 2}) {
    std::vector<uint8_t> frame(std::size_t(pitch) * kLines);
    ASSERT_TRUE(ConvertYUV422To10Bit(kWidth * 2, kWidth, kLines, background.data(), frame.data(), pitch, 0));
    ASSERT_TRUE(m_cache.DrawTimeCodeText(32, frame.data(), kWidth, kLines, pitch, 20, FRAME(kFrame10Hours + 1234), 9,
                                         mode));
    ExpectMatchesGolden(mode == 0 ? "burnin_v210_copy" : "burnin_v210_keyed", frame, "-f v210");
  }
}

TEST_F(BurnInFixture, TextIsPulledInToFitAndRefusedWhenItCannot) {
  const BurninFont* font = m_cache.GetBurnInFont();
  ASSERT_EQ(font->GetWidth(), 16);
  ASSERT_EQ(font->GetHeight(), 28);
  std::vector<uint8_t> frame = Background();
  const std::vector<uint8_t> before = frame;
  // Asked for beyond the bottom right: drawn at the last place it fits, 11 glyphs
  // from the right edge and one glyph height from the bottom.
  ASSERT_TRUE(m_cache.DrawTimeCodeText(5000, frame.data(), kWidth, kLines, kWidth * 2, 16, FRAME(0), 5000, 0));
  const int left = kWidth - 11 * 16;
  for (int y = 0; y < kLines; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = std::size_t(y) * kWidth * 2 + std::size_t(x) * 2 + 1;
      if (x < left || y < kLines - 28) {
        ASSERT_EQ(frame[i], before[i]) << x << " " << y;
      }
    }
  }
  // A picture narrower than the text, or lower than the font: nothing is drawn.
  std::vector<uint8_t> narrow(std::size_t(100) * 2 * 40, 0x80);
  EXPECT_FALSE(m_cache.DrawTimeCodeText(0, narrow.data(), 100, 40, 200, 16, FRAME(0), 0, 0));
  EXPECT_FALSE(m_cache.DrawTimeCodeText(0, frame.data(), kWidth, 20, kWidth * 2, 16, FRAME(0), 0, 0));
  EXPECT_TRUE(std::all_of(narrow.begin(), narrow.end(), [](uint8_t b) { return b == 0x80; }));
}

TEST_F(BurnInFixture, TheFontFollowsTheSizeSettingAndTheDefinition) {
  struct Case {
    int size;
    bool hd;
    int width;
    int height;
  };
  for (const Case c : {Case{0, false, 16, 28}, Case{1, false, 24, 42}, Case{2, false, 32, 56}, Case{7, false, 16, 28},
                       Case{0, true, 32, 56}, Case{1, true, 48, 84}, Case{2, true, 64, 112}}) {
    g_globalSetupSettings.burntInTimecodeSize = c.size;
    m_cache.SetHighDefinition(c.hd);
    EXPECT_EQ(m_cache.GetBurnInFont()->GetWidth(), c.width) << c.size << c.hd;
    EXPECT_EQ(m_cache.GetBurnInFont()->GetHeight(), c.height) << c.size << c.hd;
    int w = 0;
    int h = 0;
    m_cache.GetBurnInTextSize(&w, &h);
    EXPECT_EQ(w, 11 * c.width);
    EXPECT_EQ(h, c.height);
  }
}

TEST_F(BurnInFixture, TheTimecodeIsLaidOverTheDisplayedFrameAtItsPlace) {
  g_globalSetupSettings.burntInTimecodeXDelta = 0.25;
  g_globalSetupSettings.burntInTimecodeYDelta = 0.5;
  for (int style : {0, 2}) {
    g_globalSetupSettings.burntInTimecodeStyle = style;
    Ptr<VVideoFrameBuffer> target(new UYVY422_8bitVideoFrameBuffer());
    ASSERT_TRUE(target->Create(480, 288));
    target->bufferWidth = 480;
    target->bufferRows = 288;
    target->bufferLineLength = 960;
    uint8_t* pixels = target->GetData();
    for (int i = 0; i < 480 * 288 * 2; i += 2) pixels[i] = 128, pixels[i + 1] = 100;
    ASSERT_TRUE(m_cache.AddTimeCodeToFrame(FRAME(kFrame10Hours), *target, nullptr));
    // The cache is 480 × 288 too, so the text keeps its size: 176 × 28 from (120, 144).
    int changedLeft = 480;
    int changedRight = -1;
    int changedTop = 288;
    int changedBottom = -1;
    for (int y = 0; y < 288; ++y) {
      for (int x = 0; x < 480; ++x) {
        if (pixels[y * 960 + x * 2 + 1] == 100) continue;
        changedLeft = std::min(changedLeft, x), changedRight = std::max(changedRight, x);
        changedTop = std::min(changedTop, y), changedBottom = std::max(changedBottom, y);
      }
    }
    EXPECT_GE(changedLeft, 120);
    EXPECT_LT(changedRight, 120 + 176);
    EXPECT_GE(changedTop, 144);
    EXPECT_LT(changedBottom, 144 + 28);
    EXPECT_LT(changedLeft, 140);
    if (style == 0) {
      EXPECT_EQ(pixels[144 * 960 + 120 * 2 + 1], 16);  // the opaque texture's black
    }
  }
}
