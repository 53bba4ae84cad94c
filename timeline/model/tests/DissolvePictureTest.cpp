// The pictures of dissolves: two clips blended at the curve's value, a lone clip faded
// toward black, checked against ffmpeg-made pictures blended here pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kPitch = kWidth * 2;
SAMPLE64 Frames(double n) { return SAMPLE64(int64_t(std::llround(n * 1920))); }  // 25 fps at 48 kHz

/// A source whose every frame is one UYVY picture.
class PictureSource : public FakeVideoSource {
 public:
  explicit PictureSource(std::vector<uint8_t> bytes) : picture(std::move(bytes)) {}
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override {
    FakeVideoSource::FillVideoFrameBuffer(buffer, frame, headerOnly);
    if (!buffer) return false;
    buffer->width = kWidth;
    buffer->height = kHeight;
    buffer->lineLength = kPitch;
    buffer->bitsPerPixel = 16;
    buffer->size = int64_t(picture.size());
    if (headerOnly) return true;
    if (buffer->GetCapacity() < int64_t(picture.size())) return false;
    std::memcpy(buffer->GetData(), picture.data(), picture.size());
    buffer->valid = true;
    return true;
  }
  std::vector<uint8_t> picture;
};

/// One frame of an ffmpeg test source as raw UYVY; empty when ffmpeg cannot make it.
std::vector<uint8_t> FfmpegPicture(const std::string& source) {
  std::string folder = TempFolderPattern("orvix-dissolve");
  if (mkdtemp(folder.data()) == nullptr) return {};
  const std::string file = std::string(folder) + "/frame.uyvy";
  const std::string command = "ffmpeg -v error -y -f lavfi -i " + source + "=size=" + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight) + ":rate=25 -frames:v 1 -pix_fmt uyvy422 -f rawvideo '" +
                              file + "'";
  std::vector<uint8_t> bytes(size_t(kPitch) * kHeight);
  bool ok = std::system(command.c_str()) == 0;
  if (ok) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ok = f != nullptr && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr) std::fclose(f);
  }
  std::filesystem::remove_all(folder);
  return ok ? bytes : std::vector<uint8_t>();
}

Ptr<VideoClip> ClipOn(const std::vector<uint8_t>& picture, double startFrames, double frames) {
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetStart(Frames(startFrames));
  clip->SetDuration(Frames(frames));
  clip->SetVideoSource(Ptr<VVideoSource>(new PictureSource(picture)));
  return clip;
}

Ptr<ClipFrameBuffer> Request() {
  Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
  frame->picture = Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(int64_t(kPitch) * kHeight, kWidth, kHeight, kPitch));
  frame->picture->width = kWidth;
  frame->picture->height = kHeight;
  frame->picture->lineLength = kPitch;
  frame->picture->bitsPerPixel = 16;
  return frame;
}

class DissolvePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    bars = FfmpegPicture("smptebars");
    pattern = FfmpegPicture("testsrc");
    ASSERT_FALSE(bars.empty());
    ASSERT_FALSE(pattern.empty());
  }
  std::vector<uint8_t> bars, pattern;
};

}  // namespace

// A cross dissolve over frames 80 to 100: from the bars to the test pattern, each byte
// the blend of the two at the curve's value within 1 LSB, the ends exactly one picture.
TEST_F(DissolvePicture, CrossDissolveBlendsTheTwoPicturesAtTheCurvesValue) {
  Ptr<VideoClip> from = ClipOn(bars, 0, 100);
  Ptr<VideoClip> to = ClipOn(pattern, 80, 100);
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(from), Ptr<VClip>(to), false));
  ASSERT_EQ(dissolve->GetStart(), Frames(80));
  ASSERT_EQ(dissolve->GetDuration(), Frames(20));
  for (double x : {0.0, 0.25, 0.5, 0.9, 0.999, 1.0}) {
    SCOPED_TRACE(x);
    Ptr<ClipFrameBuffer> frame = Request();
    ASSERT_TRUE(dissolve->GetVideoFrame(Frames(80 + 20 * x), frame, 0, 0));
    EXPECT_TRUE(frame->ready);
    EXPECT_TRUE(frame->picture->valid);
    EXPECT_EQ(frame->picture->compression, 0);
    const uint8_t* got = frame->picture->GetData();
    int worst = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
      const double expected = pattern[i] * x + bars[i] * (1.0 - x);
      worst = std::max(worst, int(std::ceil(std::abs(got[i] - expected) - 1e-9)));
    }
    EXPECT_LE(worst, 1);
    if (x == 0.0) {
      EXPECT_EQ(std::memcmp(got, bars.data(), bars.size()), 0);
    }
    if (x == 1.0) {
      EXPECT_EQ(std::memcmp(got, pattern.data(), pattern.size()), 0);
    }
  }
}

// A lone clip's fade-out starts on its picture and ends on video black (16, 128); a
// fade-in starts on black. Asked for the format only (b = 1), the picture is left.
TEST_F(DissolvePicture, LoneClipFadesTowardVideoBlack) {
  Ptr<VideoClip> clip = ClipOn(bars, 0, 100);
  Ptr<LinearDissolve> fadeOut(new LinearDissolve(Ptr<VClip>(clip), Ptr<VClip>(), true));
  Ptr<VideoClip> later = ClipOn(pattern, 200, 100);
  Ptr<LinearDissolve> fadeIn(new LinearDissolve(Ptr<VClip>(), Ptr<VClip>(later), false));
  struct Case {
    Ptr<LinearDissolve> dissolve;
    const std::vector<uint8_t>* picture;
    double x;
    double factor;  // the share of the picture
  };
  for (const Case& c : {Case{fadeOut, &bars, 0.0, 1.0}, Case{fadeOut, &bars, 0.5, 0.5}, Case{fadeOut, &bars, 1.0, 0.0},
                        Case{fadeIn, &pattern, 0.0, 0.0}, Case{fadeIn, &pattern, 0.75, 0.75}}) {
    SCOPED_TRACE(::testing::Message() << (c.dissolve == fadeOut ? "out " : "in ") << c.x);
    const SAMPLE64 at = c.dissolve->GetStart() + SAMPLE64(c.dissolve->GetDuration().GetSamples() * c.x);
    Ptr<ClipFrameBuffer> frame = Request();
    ASSERT_TRUE(c.dissolve->GetVideoFrame(at, frame, 0, 0));
    const uint8_t* got = frame->picture->GetData();
    for (size_t i = 0; i < c.picture->size(); ++i) {
      const double black = (i & 1) != 0 ? 16.0 : 128.0;
      const double expected = black + c.factor * ((*c.picture)[i] - black);
      ASSERT_LE(std::abs(got[i] - expected), 0.5 + 1e-9) << "byte " << i;
    }
  }
  Ptr<ClipFrameBuffer> formatOnly = Request();
  std::memset(formatOnly->picture->GetData(), 0xAB, size_t(formatOnly->picture->GetCapacity()));
  ASSERT_TRUE(fadeOut->GetVideoFrame(fadeOut->GetStart(), formatOnly, 0, 1));
  EXPECT_EQ(formatOnly->picture->GetData()[100], 0xAB);
  EXPECT_EQ(formatOnly->picture->width, kWidth);
}

// A clip that cannot give its picture makes a cross dissolve fail rather than show a
// half-blended frame; no request record at all is refused.
TEST_F(DissolvePicture, MissingPicturesAreNotBlended) {
  Ptr<VideoClip> from = ClipOn(bars, 0, 100);
  Ptr<VideoClip> to = ClipOn(pattern, 80, 100);
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(from), Ptr<VClip>(to), false));
  EXPECT_FALSE(dissolve->GetVideoFrame(Frames(85), Ptr<ClipFrameBuffer>(), 0, 0));
  PtrCast<PictureSource>(to->GetVideoSource())->picture.resize(size_t(kPitch) * kHeight * 2);  // too big to deliver
  Ptr<ClipFrameBuffer> frame = Request();
  EXPECT_FALSE(dissolve->GetVideoFrame(Frames(85), frame, 0, 0));
  EXPECT_FALSE(frame->picture->valid);
  EXPECT_TRUE(frame->ready);
}
