// The simulated capture source over a DV file made by ffmpeg: its sound is ffmpeg's own
// decode of the file, sample for sample; pictures and sound blocks come when the
// clock reaches them, stamped with their capture time, also with a fast audio clock;
// a dropped frame is counted and never delivered; bad files and formats are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/CaptureSource.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

std::vector<int16_t> FfmpegSound(const std::string& file) {
  std::vector<int16_t> out;
  std::FILE* pipe = ::popen(("ffmpeg -loglevel error -i '" + file + "' -f s16le -ac 2 -").c_str(), "r");
  if (pipe == nullptr) return out;
  int16_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 2, 4096, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  ::pclose(pipe);
  return out;
}

struct Delivery {
  bool video;
  int32_t length;
  int64_t time;
  int64_t at;  // the clock when it came (ns)
};

class SimCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
    s_folder = new ScopedTempFolder("orvix-capture-source");
    s_file = (s_folder->Path() / "tone.dv").string();
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                             "sine=frequency=440:sample_rate=48000 -t 2 -target pal-dv '" + s_file + "'";
    if (std::system(make.c_str()) != 0) s_file.clear();
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make a DV file here";
  }
  std::unique_ptr<plat::SimCaptureSource> Make(double audioHz = 0, std::function<bool(int64_t)> drop = {}) {
    plat::SimCaptureOptions o;
    o.file = s_file;
    o.clock = [this] { return now; };
    o.ownThread = false;
    o.audioClockHz = audioHz;
    o.dropFrame = std::move(drop);
    auto source = plat::CreateSimCaptureSource(o);
    std::string error;
    EXPECT_TRUE(source->Open(plat::CaptureAudioFormat{}, 25, 1, error)) << error;
    source->SetCallbacks(
        [this](uint8_t*, int32_t length, int64_t time) { got.push_back({true, length, time, now}); },
        [this](const uint8_t*, int32_t length, int64_t time) { got.push_back({false, length, time, now}); });
    return source;
  }
  /// Moves the clock on in 1 ms steps to `until` (ns), pumping at each.
  void RunTo(plat::SimCaptureSource& source, int64_t until) {
    while (now < until) {
      now += 1000000;
      source.Pump();
    }
  }
  int64_t now = 1000000000;
  std::vector<Delivery> got;
  static ScopedTempFolder* s_folder;
  static std::string s_file;
};

ScopedTempFolder* SimCaptureTest::s_folder = nullptr;
std::string SimCaptureTest::s_file;

TEST_F(SimCaptureTest, TheSoundIsFfmpegsDecodeAndThePicturesAreUyvyOfTheFilesSize) {
  auto source = Make();
  const std::vector<int16_t> expected = FfmpegSound(s_file);
  ASSERT_EQ(expected.size(), size_t(96000) * 2);
  EXPECT_TRUE(source->Samples() == expected);
  const plat::CaptureVideoFormat f = source->GetVideoFormat();
  EXPECT_EQ(f.subtype, plat::FourCC("UYVY"));
  EXPECT_EQ(f.width, 720);
  EXPECT_EQ(f.height, 576);
  EXPECT_EQ(f.bitsPerPixel, 16);
}

TEST_F(SimCaptureTest, EachThingComesWhenTheClockReachesItStampedWithItsCaptureTime) {
  struct Case {
    double audioHz;
    const char* what;
  } cases[] = {{0, "the opened rate"}, {48048, "a fast audio clock"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    got.clear();
    auto source = Make(c.audioHz);
    const double hz = c.audioHz > 0 ? c.audioHz : 48000.0;
    const int64_t start = now;
    EXPECT_EQ(source->GetClock(), 0) << "stopped";
    ASSERT_TRUE(source->Run(true));
    RunTo(*source, start + 1000000000);
    EXPECT_EQ(source->GetClock(), 10000000);
    int64_t frames = 0, samples = 0;
    for (const Delivery& d : got) {
      const int64_t late = d.at - start;
      if (d.video) {
        EXPECT_EQ(d.time, frames * 400000);
        EXPECT_EQ(d.length, 720 * 576 * 2);
        EXPECT_GE(late, d.time * 100);
        EXPECT_LE(late, d.time * 100 + 1000000);
        ++frames;
      } else {
        EXPECT_EQ(d.time, std::llround(double(samples) * 1e7 / hz));
        samples += d.length / 4;
        const double end = double(samples) * 1e9 / hz;
        EXPECT_GE(double(late), end);
        EXPECT_LE(double(late), end + 1000000);
      }
    }
    EXPECT_EQ(frames, 26) << "frames 0..25 are due by 1 s";
    EXPECT_EQ(samples, int64_t(hz) / 480 * 480) << "every whole block captured by 1 s";
    // Nothing more comes once the file is used up.
    RunTo(*source, start + 3000000000);
    EXPECT_FALSE(source->Pump());
    source->Run(false);
  }
}

TEST_F(SimCaptureTest, ADroppedFrameIsCountedAndNeverDelivered) {
  auto source = Make(0, [](int64_t frame) { return frame == 5; });
  ASSERT_TRUE(source->Run(true));
  const int64_t start = now;
  RunTo(*source, start + 400000000);
  std::vector<int64_t> times;
  for (const Delivery& d : got)
    if (d.video) times.push_back(d.time / 400000);
  EXPECT_EQ(times, (std::vector<int64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(source->GetStatistics().framesDropped, 1);
  EXPECT_EQ(source->GetStatistics().framesCaptured, 11);
}

TEST_F(SimCaptureTest, BadFilesAndFormatsAreRefusedWithAReason) {
  const std::string junk = (s_folder->Path() / "junk.dv").string();
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a media file at all", f);
  std::fclose(f);
  struct Case {
    std::string file;
    plat::CaptureAudioFormat audio;
    int32_t rate;
  } cases[] = {
      {junk, {}, 25},
      {(s_folder->Path() / "missing.dv").string(), {}, 25},
      {s_file, {2, 44100, 16}, 25},
      {s_file, {2, 48000, 24}, 25},
      {s_file, {0, 48000, 16}, 25},
      {s_file, {}, 0},
  };
  for (const Case& c : cases) {
    plat::SimCaptureOptions o;
    o.file = c.file;
    o.ownThread = false;
    auto source = plat::CreateSimCaptureSource(o);
    std::string error;
    EXPECT_FALSE(source->Open(c.audio, c.rate, 1, error)) << c.file;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(source->IsOpen());
    EXPECT_FALSE(source->Run(true));
  }
}

TEST(AlsaCapture, AMissingDeviceIsRefusedWithAReason) {
  auto source = plat::CreateAlsaCaptureSource("hw:99,99");
  std::string error;
  EXPECT_FALSE(source->Open(plat::CaptureAudioFormat{}, 25, 1, error));
  EXPECT_NE(error.find("hw:99,99"), std::string::npos) << error;
  EXPECT_FALSE(source->Run(true));
}

}  // namespace
