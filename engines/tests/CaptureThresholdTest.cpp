// Threshold recording through the capture engine: the sound is a file sox made
// (silence, a burst of tone, silence) inside a DV file ffmpeg made, captured through the
// simulated capture source in simulated time. The take begins the pre-roll before the
// first block that crossed the threshold and ends the post-roll after the first quiet
// block, sample for sample, with nothing recorded while the input stays quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/tests/CaptureFixture.h"
#include "mixer/Mixer.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int64_t kBurstStart = 144100;  // 3 s and 100 samples: inside a block
constexpr int64_t kBurstEnd = 240200;
constexpr int64_t kBlock = 480;          // the simulated capture's block

class CaptureThresholdTest : public CaptureFixture {
 protected:
  static void SetUpTestSuite() {
    s_file.clear();
    if (Shell("command -v ffmpeg").empty() || Shell("command -v sox").empty()) return;
    s_folder = new ScopedTempFolder("orvix-capture-threshold");
    const std::string wav = (s_folder->Path() / "burst.wav").string();
    s_file = (s_folder->Path() / "burst.dv").string();
    // Silence, a 1 kHz tone at half scale from kBurstStart to kBurstEnd, silence.
    const std::string sound = "sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth " +
                              std::to_string(kBurstEnd - kBurstStart) + "s sine 1000 vol 0.5 pad " +
                              std::to_string(kBurstStart) + "s 240000s";
    const std::string picture =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -i '" + wav +
        "' -map 0:v -map 1:a -t 9 -target pal-dv '" + s_file + "'";
    if (std::system(sound.c_str()) != 0 || std::system(picture.c_str()) != 0) s_file.clear();
  }
  static void TearDownTestSuite() { DropSource(); }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "sox or ffmpeg cannot make the source here";
    StartStore();
  }
  /// The peak of the right channel's block that starts at `first`, as the meters see it.
  float BlockPeak(int64_t first) const {
    float peak = 0;
    for (int16_t v : SourceRight(first, size_t(kBlock))) peak = std::max(peak, std::abs(float(v)) / 32768.0f);
    return peak;
  }
};

TEST_F(CaptureThresholdTest, ATakeKeepsThePreRollBeforeTheFirstLoudBlockAndThePostRollAfterTheFirstQuietOne) {
  MakeEngine(plat::SimCaptureOptions{}, false);
  Ptr<Mixer> mixer = engine->GetMixer();
  mixer->SetRecordTriggerMode(Mixer::kThresholdRecording);
  const int64_t preRoll = int64_t(mixer->GetPreRollLength().GetSamples());
  const int64_t postRoll = int64_t(mixer->GetPostRollLength().GetSamples());
  Run(500);
  const SAMPLE64 recordStart(int64_t(10 * 48000));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  Run(2500);
  EXPECT_EQ(track->GetClipCount(), 0) << "nothing is taken while the input stays quiet";
  Run(5000);  // the burst, its post-roll and more: the take has closed itself
  EXPECT_EQ(track->GetClipCount(), 1);
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
  ASSERT_EQ(track->GetClipCount(), 1) << "stopping makes no second take";

  // The blocks as the meters saw them: the first that reaches the trigger-on level,
  // and the first after it that stays below the trigger-off level.
  int64_t loud = 0;
  while (loud < kBurstEnd && BlockPeak(loud) < 0.2f) loud += kBlock;
  int64_t quiet = loud + kBlock;
  while (quiet < int64_t(sim->Samples().size() / 2) && BlockPeak(quiet) >= 0.2f) quiet += kBlock;
  ASSERT_EQ(loud, kBurstStart / kBlock * kBlock);
  ASSERT_EQ(quiet, (kBurstEnd + kBlock - 1) / kBlock * kBlock);

  Ptr<VClip> clip = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(3 * 48000)));
  ASSERT_TRUE(clip);
  const std::vector<int16_t> take = SoundOf(clip);
  const int64_t first = loud - preRoll;
  const int64_t last = quiet + postRoll;
  ASSERT_EQ(int64_t(take.size()), last - first);
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(last - first));
  EXPECT_TRUE(take == SourceRight(first, take.size())) << "the take is not the source from sample " << first;
  // The clip stands where its first sample was captured: the loud block's time less the
  // pre-roll, on the same clock as the record start.
  const SAMPLE64 loudAt = clip->GetStart() + SAMPLE64(preRoll);
  EXPECT_GT(loudAt, recordStart);
  EXPECT_LT(loudAt, recordStart + SAMPLE64(loud));
}

}  // namespace
