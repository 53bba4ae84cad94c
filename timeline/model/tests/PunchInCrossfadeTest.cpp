// Destructive punch-ins through a data sink with the timeline's crossfader: a file
// made by sox is recorded over in its middle; outside the punch it stays byte for
// byte, inside it holds the new samples, and at each edge one frame crossfades along
// the default equal-power ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/audio/AudioWriteStream.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/audio/tests/WriterTestSupport.h"
#include "media/store/WaveSound.h"
#include "platform/tests/ScopedTempFolder.h"
#include "timeline/model/BufferClip.h"
#include "timeline/model/PunchInCrossfade.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

constexpr int64_t kFrame = 1920;  // 25 fps at 48 kHz
constexpr int64_t kFileSamples = 144000;

/// Samples of `bits` (16 or 24) as integers.
std::vector<int32_t> ToIntegers(const std::vector<uint8_t>& bytes, int bits) {
  const size_t width = size_t(bits / 8);
  std::vector<int32_t> out(bytes.size() / width);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = bytes.data() + i * width;
    out[i] = width == 2 ? int32_t(int16_t(p[0] | (p[1] << 8))) : (int32_t(uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8);
  }
  return out;
}

std::vector<uint8_t> FromIntegers(const std::vector<int32_t>& values, int bits) {
  const size_t width = size_t(bits / 8);
  std::vector<uint8_t> out(values.size() * width);
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t b = 0; b < width; ++b) out[i * width + b] = uint8_t(uint32_t(values[i]) >> (8 * b));
  }
  return out;
}

/// Gains of the fade's two sides at each of `length` samples, from the fade shape's
/// definition: with the default shape (level -3 dB, no bend) the clip fading in has
/// sqrt(t) and the one fading out sqrt(1 - t), t being the sample's place in the fade.
void ExpectedGains(int64_t length, std::vector<double>& out, std::vector<double>& in) {
  out.assign(size_t(length), 0.0);
  in.assign(size_t(length), 0.0);
  for (int64_t i = 0; i < length; ++i) {
    const double t = double(i) / double(length);
    in[size_t(i)] = std::sqrt(t);
    out[size_t(i)] = std::sqrt(1 - t);
  }
}

struct PunchCase {
  int bits;
  int64_t at;
  int64_t length;
};

class PunchInCrossfadeTest : public ::testing::TestWithParam<PunchCase> {
 protected:
  ScopedSampleRate rate48k{48000};
  ScopedTempFolder folder{"orvix-punch"};
};

}  // namespace

TEST(PunchInCrossfader, IsInstalledAndServesOnlyAudioClips) {
  TimelinePunchInCrossfader& crossfader = GetTimelinePunchInCrossfader();
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetStart(SAMPLE64(int64_t(1000)));
  clip->SetDuration(SAMPLE64(int64_t(5000)));
  SAMPLE64 start, end;
  ASSERT_TRUE(crossfader.GetClipExtent(clip.get(), start, end));
  EXPECT_EQ(start, SAMPLE64(int64_t(1000)));
  EXPECT_EQ(end, SAMPLE64(int64_t(6000)));
  // A buffer clip is no clip of the timeline.
  std::vector<int16_t> block(10, 0);
  Ptr<VClip> buffer(new BufferClip(block.data(), 10, 2));
  EXPECT_FALSE(crossfader.GetClipExtent(buffer.get(), start, end));
  EXPECT_FALSE(crossfader.GetClipExtent(nullptr, start, end));
  // Samples outside the fade, or without a sound, are left as they are.
  std::vector<int16_t> samples(10, 123);
  EXPECT_FALSE(crossfader.RenderCrossfade(clip.get(), nullptr, samples.data(), 10, 2, SAMPLE64(int64_t(1000)),
                                          SAMPLE64(int64_t(1000)), 100, true));
  Ptr<MemorySound> sound(new MemorySound(std::vector<float>(10000, 0.25f), 48000));
  EXPECT_FALSE(crossfader.RenderCrossfade(clip.get(), sound.get(), samples.data(), 10, 2, SAMPLE64(int64_t(995)),
                                          SAMPLE64(int64_t(1000)), 100, true));
  EXPECT_FALSE(crossfader.RenderCrossfade(clip.get(), sound.get(), samples.data(), 10, 2, SAMPLE64(int64_t(1095)),
                                          SAMPLE64(int64_t(1000)), 100, true));
  EXPECT_EQ(samples, std::vector<int16_t>(10, 123));
  // Inside the fade they are rendered.
  EXPECT_TRUE(crossfader.RenderCrossfade(clip.get(), sound.get(), samples.data(), 10, 2, SAMPLE64(int64_t(1090)),
                                         SAMPLE64(int64_t(1000)), 100, true));
}

TEST_P(PunchInCrossfadeTest, EdgesFollowTheEqualPowerRampAndTheRestIsExact) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const PunchCase c = GetParam();
  const auto path = folder / "take.wav";
  if (c.bits == 16) {
    ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -c 1 -b 16 '" + path.string() + "' synth 3 sine 440 gain -6"));
  } else {
    // sox writes wider samples in the extensible form, which is not recorded over in
    // place: its samples go into a plain file of ours.
    const auto raw = folder / "take.raw";
    ASSERT_TRUE(sound_test::Run("sox -n -t raw -e signed-integer -L -r 48000 -c 1 -b " + std::to_string(c.bits) +
                                " '" + raw.string() + "' synth 3 sine 440 gain -6"));
    std::vector<uint8_t> bytes = writer_test::ReadBytes(raw);
    AudioWriteStream stream;
    ASSERT_TRUE(stream.Open(AudioWriteStream::kWav, c.bits / 8, 48000, writer_test::Wide(path).c_str(), 1));
    ASSERT_TRUE(stream.WriteSamples(bytes.data(), bytes.size() / size_t(c.bits / 8)));
    ASSERT_TRUE(stream.Close());
  }
  const std::vector<int32_t> before = ToIntegers(sound_test::SoxChannel(path, 0, c.bits, folder.Path()), c.bits);
  ASSERT_EQ(int64_t(before.size()), kFileSamples);

  // The new material: a louder, lower tone.
  const double full = c.bits == 16 ? 32767.0 : 8388607.0;
  std::vector<int32_t> fresh(size_t(c.length));
  for (int64_t i = 0; i < c.length; ++i) fresh[size_t(i)] = int32_t(std::lround(0.8 * full * std::sin(double(i) * 0.01)));
  const std::vector<uint8_t> freshBytes = FromIntegers(fresh, c.bits);

  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(writer_test::Wide(path).c_str()));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  ASSERT_EQ(int64_t(clip->GetEnd().GetSamples()), kFileSamples);
  {
    const std::u16string sinkFolder = writer_test::Wide(folder.Path());
    Ptr<SimpleDataSink> sink(new SimpleDataSink(sinkFolder.c_str()));
    SinkChannelRecord record;
    record.channel = 0;
    record.bytesPerSample = c.bits / 8;
    record.existingSound = sound;
    record.punchedClip = clip;
    record.overwritePosition = c.at;
    record.startTime = SAMPLE64(c.at);
    ASSERT_TRUE(sink->OpenChannel(record));
    // Blocks of 700 samples: the writer thread takes them in whatever pieces it finds.
    const int64_t width = c.bits / 8;
    for (int64_t done = 0; done < c.length; done += 700) {
      ASSERT_TRUE(sink->WriteSamples(0, freshBytes.data() + done * width, std::min<int64_t>(700, c.length - done)));
    }
    sink->CloseChannel(0, nullptr, nullptr, nullptr);
  }
  const std::vector<int32_t> after = ToIntegers(sound_test::SoxChannel(path, 0, c.bits, folder.Path()), c.bits);
  ASSERT_EQ(after.size(), before.size());

  int64_t fadeIn = c.at > 0 ? kFrame : 0, fadeOut = kFrame;
  if (fadeIn + fadeOut > c.length) fadeIn = fadeOut = c.length / 2;
  std::vector<double> inOut, inIn, outOut, outIn;
  ExpectedGains(fadeIn, inOut, inIn);
  ExpectedGains(fadeOut, outOut, outIn);
  const double tolerance = c.bits == 16 ? 1.0 : 2.0;
  for (int64_t i = 0; i < kFileSamples; ++i) {
    const int64_t k = i - c.at;
    if (k < 0 || k >= c.length) {
      ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << "outside the punch at " << i;
      continue;
    }
    const double old = before[size_t(i)], now = fresh[size_t(k)];
    double expected = now;
    if (k < fadeIn) {
      expected = old * inOut[size_t(k)] + now * inIn[size_t(k)];
    } else if (k >= c.length - fadeOut) {
      const size_t j = size_t(k - (c.length - fadeOut));
      expected = now * outOut[j] + old * outIn[j];
    }
    ASSERT_NEAR(double(after[size_t(i)]), expected, tolerance) << "at " << i << " (" << k << " into the punch)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Punches, PunchInCrossfadeTest,
    ::testing::Values(PunchCase{16, 48000, 48000},  // one frame at each edge
                      PunchCase{24, 48000, 48000},  // rendered through floats
                      PunchCase{16, 60000, 1000},   // shorter than two frames: half and half
                      PunchCase{16, 0, 10000}),     // at the clip's start: no fade-in
    [](const ::testing::TestParamInfo<PunchCase>& info) {
      return "bits" + std::to_string(info.param.bits) + "_at" + std::to_string(info.param.at) + "_len" +
             std::to_string(info.param.length);
    });
