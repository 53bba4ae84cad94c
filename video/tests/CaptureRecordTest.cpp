// Recording pictures and sound from a capture, end to end: the ring engine recording a
// simulated capture of a DV file that ffmpeg made, with an audio track and the video
// track armed, in simulated time. The pictures go through the mixer's video record path
// into a native uncompressed file of the media store, read back here through the store;
// the pictures are compared with ffmpeg's own decoding of the DV file and the sound,
// read back by sox, with the file's sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/tests/CaptureFixture.h"
#include "media/store/VMedia.h"
#include "media/store/VVideoSource.h"
#include "mixer/Mixer.h"
#include "platform/CaptureSource.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"
#include "video/ConstantSizeVideoSource.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;  // UYVY

/// The pictures of a file as ffmpeg decodes them to UYVY, one at a time.
class DecodedPictures {
 public:
  explicit DecodedPictures(const std::string& file) {
    // One conversion thread, as the capture source converts: on a machine of ten cores or
    // more the scaler's slices change the chroma at their edges.
    const std::string command = "ffmpeg -loglevel error -i '" + file +
                                "' -map 0:v -filter_threads 1 -sws_flags neighbor -pix_fmt uyvy422 -f rawvideo -"
                                " 2>/dev/null";
    m_pipe = ::popen(command.c_str(), "r");
  }
  ~DecodedPictures() {
    if (m_pipe != nullptr) ::pclose(m_pipe);
  }
  /// The next picture; false at the end.
  bool Next(std::vector<uint8_t>& picture) {
    picture.resize(kFrameBytes);
    return m_pipe != nullptr && std::fread(picture.data(), 1, kFrameBytes, m_pipe) == kFrameBytes;
  }

 private:
  std::FILE* m_pipe = nullptr;
};

class CaptureRecordTest : public CaptureFixture {
 protected:
  static void SetUpTestSuite() {
    if (!Shell("command -v sox").empty()) MakeSource("orvix-capture-record", 6);
  }
  static void TearDownTestSuite() { DropSource(); }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg or sox is missing here";
    StartStore();
  }
  /// Records from frame 250 on for `ms` after `leadMs` of preview; the recording is
  /// stopped at the end unless it stopped itself.
  void Record(int64_t leadMs, int64_t ms) {
    Run(leadMs);
    ASSERT_TRUE(engine->StopAt(recordStart));
    ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
    Run(ms);
    if (engine->IsRecording()) {
      ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
    }
  }

  /// The video take's file, opened through the media store.
  Ptr<VVideoSource> VideoTake(const Ptr<VClip>& clip) {
    Ptr<VMedia> media = manager->GetMediaFromGuid(clip->GetMediaGuid(), nullptr, true);
    return PtrCast<VVideoSource>(media);
  }
  /// The take's pictures: each is the next picture ffmpeg decodes from the DV file
  /// from the first one on. Returns the index of the first (-1: found nowhere).
  int64_t CheckPictures(VVideoSource& take, int64_t count) {
    std::vector<uint8_t> recorded(size_t(take.GetFrameSizeBytes()));
    EXPECT_GE(recorded.size(), kFrameBytes);
    if (recorded.size() < kFrameBytes || !take.ReadFrameData(FRAME(0), recorded.data())) return -1;
    DecodedPictures decoded(s_file);
    std::vector<uint8_t> picture;
    int64_t first = 0;
    for (;; ++first) {
      if (!decoded.Next(picture)) return -1;
      if (std::memcmp(picture.data(), recorded.data(), kFrameBytes) == 0) break;
    }
    for (int64_t k = 1; k < count; ++k) {
      if (!decoded.Next(picture) || !take.ReadFrameData(FRAME(k), recorded.data())) {
        ADD_FAILURE() << "picture " << k << " cannot be read";
        return first;
      }
      if (std::memcmp(picture.data(), recorded.data(), kFrameBytes) != 0) {
        ADD_FAILURE() << "picture " << k << " of the take is not picture " << first + k << " of the file";
        return first;
      }
    }
    return first;
  }
  LogCapture log{"orvix-capture-record"};
  const SAMPLE64 recordStart{FRAME(250)};
};

TEST_F(CaptureRecordTest, TheTakesHoldEveryPictureAndTheSoundOfTheSourceFromTheSameStart) {
  plat::SimCaptureOptions o;
  o.videoDelayNs = 20000000;  // a picture is handed over 20 ms after its time
  MakeEngine(o);
  ASSERT_NO_FATAL_FAILURE(Record(1381, 4000));
  EXPECT_FALSE(log.Contains("Failed to initialise video recording"));

  Ptr<VClip> video = pictures->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  Ptr<VClip> audio = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  ASSERT_TRUE(audio);
  EXPECT_EQ(video->GetStart(), recordStart);
  EXPECT_EQ(audio->GetStart(), recordStart);
  const int64_t frames = video->GetDuration().ToFrame().GetValue();
  EXPECT_NEAR(double(frames), 100.0, 1.0);
  EXPECT_EQ(engine->GetSyncLook().framesRecorded, frames) << "every picture recorded is in the take";

  Ptr<VVideoSource> take = VideoTake(video);
  ASSERT_TRUE(take);
  EXPECT_EQ(take->GetNumFrames(), FRAME(frames));
  EXPECT_EQ(take->GetWidth(), kWidth);
  EXPECT_EQ(take->GetHeight(), kHeight);
  // The press came at 1.381 s: the first picture recorded is picture 35 (1.40 s), and
  // the sound take is the file's sound from that picture's first sample on.
  const int64_t first = CheckPictures(*take, frames);
  EXPECT_EQ(first, 35);
  const std::vector<int16_t> samples = SoundOf(audio);
  ASSERT_GT(samples.size(), size_t(frames - 1) * 1920);
  EXPECT_TRUE(SourceRight(first * 1920, samples.size()) == samples)
      << "the sound take does not begin with the sound of the first picture";
}

TEST_F(CaptureRecordTest, ADroppedPictureEndsBothTakesAtTheGapWithTheVideoFileWhole) {
  plat::SimCaptureOptions o;
  o.dropFrame = [](int64_t frame) { return frame == 60; };
  MakeEngine(o);
  ASSERT_NO_FATAL_FAILURE(Record(990, 3000));
  EXPECT_FALSE(engine->IsRecording());
  EXPECT_TRUE(log.Contains("User Warning - Record aborted due to dropped video frame"));

  Ptr<VClip> video = pictures->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  Ptr<VClip> audio = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  ASSERT_TRUE(audio);
  Ptr<VVideoSource> take = VideoTake(video);
  ASSERT_TRUE(take);
  // The press came at 0.99 s: recording began with picture 25 (1.0 s); picture 60
  // never came. The file is closed
  // with its header counting pictures 25 to 59, the ones before the gap, and no other.
  const int64_t frames = take->GetNumFrames().GetValue();
  EXPECT_EQ(frames, 35);
  EXPECT_EQ(CheckPictures(*take, frames), 25);
  EXPECT_EQ(video->GetStart(), recordStart);
  EXPECT_EQ(video->GetEnd(), recordStart + SAMPLE64(FRAME(frames)));
  EXPECT_EQ(audio->GetStart(), recordStart);
  EXPECT_EQ(audio->GetEnd(), video->GetEnd()) << "the sound clip ends with the pictures";
  const std::vector<int16_t> samples = SoundOf(audio);
  ASSERT_GE(samples.size(), size_t(frames) * 1920);
  EXPECT_TRUE(SourceRight(25 * 1920, size_t(frames) * 1920) ==
              std::vector<int16_t>(samples.begin(), samples.begin() + frames * 1920));
}

}  // namespace
