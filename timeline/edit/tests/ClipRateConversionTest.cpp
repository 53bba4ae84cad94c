// Clips given another playback rate: the rate and stretch arithmetic, the resized
// clips, the one undo point, and rendered media checked against sox's own conversion
// and against what the clip played before the render.
#include "timeline/edit/ClipRateConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/VContext.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

int64_t Samples(const SAMPLE64& t) { return std::llround(t.GetSamples()); }

class ClipRateConversionTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    DataSourceManagerTest::SetUp();
    SetGlobalUI(&ui);
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Rates";
    ASSERT_TRUE(engine->NewProject(info));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new VideoTrack())));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  void TearDown() override {
    engine.reset();
    SetGlobalUI(nullptr);
    DataSourceManagerTest::TearDown();
  }
  std::vector<std::u16string> Warnings() const {
    std::vector<std::u16string> w;
    for (const auto& line : ui.Transcript())
      if (line.starts_with(u"warning: ")) w.push_back(line.substr(9));
    return w;
  }

  Ptr<VideoClip> PlaceVideo(int64_t start, int64_t length, int64_t offset, FrameRate rate) {
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetFrameRate(rate);
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetSourceOffset(SAMPLE64(offset));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kVideo, 0), false,
                                            true, false, false));
    return clip;
  }
  Ptr<SimpleClip> PlaceAudio(int track, const Ptr<VSound>& sound, int64_t start, int64_t offset, int64_t length) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetSourceOffset(SAMPLE64(offset));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
    return clip;
  }
  /// A sox sweep (mono, 16 bits, 48 kHz) as a media of the store.
  Ptr<VSound> Sweep(const std::string& name, int64_t samples) {
    const std::filesystem::path path = second.Path() / name;
    EXPECT_TRUE(sound_test::Run("sox -D -n -r 48000 -c 1 -b 16 '" + path.string() + "' synth " +
                                std::to_string(samples) + "s sine 100-9000 gain -3"));
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    return Ptr<VSound>(sound);
  }
  static std::vector<float> Played(VClip& clip) {
    const int32_t n = int32_t(Samples(clip.GetDuration()));
    std::vector<float> out(std::size_t(n), 0.0f);
    EXPECT_TRUE(clip.FillBufferWithSamples(out.data(), clip.GetStart(), n, 4, false, false, 0));
    return out;
  }
  /// The difference of two signals over `from` .. `to`, against the first's level.
  static double RelativeDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from,
                                   std::size_t to) {
    double signal = 0, difference = 0;
    for (std::size_t i = from; i < to && i < a.size() && i < b.size(); ++i) {
      signal += double(a[i]) * a[i];
      difference += double(a[i] - b[i]) * (a[i] - b[i]);
    }
    return signal == 0 ? 1e9 : std::sqrt(difference / signal);
  }

  HeadlessUI ui;
  std::unique_ptr<EditEngine> engine;
};

}  // namespace

TEST(ClipRateArithmetic, RatesForSpeedsAndRenderedStretches) {
  struct RateCase {
    int32_t natural;
    double speed;
    ClipRate rate;
  } const rates[] = {
      {48000, 0.5, {24000, 1}},
      {48000, 1.0, {48000, 1}},
      {48000, 1.001, {4804799, 100}},   // 48047.99999999999 in floating point: truncated to hundredths
      {44100, 48000.0 / 44100.0, {48000, 1}},  // 48000.00000000001: 4800000 hundredths, reduced
      {48000, 1000.0 / 1001.0, {1198801, 25}},  // 47952.0479...: 4795204 hundredths, reduced
      {48000, 2.0, {96000, 1}},
  };
  for (const RateCase& c : rates) {
    const ClipRate r = RateForSpeed(ClipRate{c.natural, 1}, c.speed);
    EXPECT_EQ(r, c.rate) << c.natural << " x " << c.speed << " gave " << r.numerator << "/" << r.denominator;
  }
  struct StretchCase {
    const char* what;
    bool handles;
    int64_t offset, length, handle;
    double rate;
    int64_t first, count;
  } const stretches[] = {
      {"the whole media", false, 10000, 5000, 48000, 48000, 0, 200000},
      {"handles reaching before the media start at its first sample", true, 10000, 50000, 48000, 48000, 0, 108000},
      {"handles inside the media", true, 10000, 50000, 1000, 48000, 9000, 52000},
      {"handles past the end stop at the end", true, 150000, 45000, 10000, 48000, 140000, 60000},
      {"media read at half the rate", true, 20000, 40000, 0, 24000, 10000, 20000},
  };
  for (const StretchCase& c : stretches) {
    int64_t first = -1, count = -1;
    RenderStretch(200000, c.rate, SAMPLE64(c.offset), SAMPLE64(c.length), c.handles, c.handle, first, count);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
  }
}

TEST_F(ClipRateConversionTest, FilmKeepsTheFramesOfAPalClipWhenResized) {
  engine->SetCurrentTime(SAMPLE64(int64_t(48000)));
  const int64_t length = 100 * 1920;  // 100 frames at 25 fps
  Ptr<VideoClip> resized = PlaceVideo(48000, length, 10 * 1920, FrameRate(25, 1));
  engine->GetNthTrackOfType(EditEngine::kVideo, 0)->SetSelected(true, nullptr);
  const std::vector<ClipOnTrack> clips = GatherEditClips(*engine, 1, nullptr);
  ASSERT_EQ(clips.size(), 1u);
  const int32_t undo = engine->GetUndoCount();
  FrameRateChange change;
  change.chosen = FrameRate(24, 1);
  change.resize = true;
  ASSERT_TRUE(ApplyFrameRateChange(*engine, clips, change));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  EXPECT_EQ(resized->GetFrameRate(), FrameRate(24, 1));
  // 100 frames at 24 fps, on the project's (25 fps) frame nearest to it.
  EXPECT_EQ(Samples(resized->GetDuration()), 104 * 1920);
  EXPECT_EQ(Samples(resized->GetSourceOffset()), 10 * 2000);
  EXPECT_EQ(Samples(resized->GetStart()), 48000);

  // Without resize the clip keeps its length and only plays slower; a factor of 0
  // changes nothing and leaves no undo point.
  change.resize = false;
  change.chosen = FrameRate(25, 2);
  ASSERT_TRUE(ApplyFrameRateChange(*engine, clips, change));
  EXPECT_EQ(Samples(resized->GetDuration()), 104 * 1920);
  EXPECT_EQ(resized->GetFrameRate(), FrameRate(25, 2));
  change.factor = 0.0;
  change.naturalRatesDiffer = true;
  EXPECT_FALSE(ApplyFrameRateChange(*engine, clips, change));
  EXPECT_EQ(engine->GetUndoCount(), undo + 2);
  // Natural rates that differ: each clip its own natural rate times the factor.
  change.factor = 2.0;
  EXPECT_EQ(NewVideoRate(*resized, change), FrameRate(50, 1));
}

TEST_F(ClipRateConversionTest, QuickChangesResizeTheClipsAndAZeroSpeedIsRefused) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  Ptr<VSound> sound = Sweep("quick.wav", 96000);
  Ptr<SimpleClip> clip = PlaceAudio(0, sound, 48000, 4000, 20000);
  std::vector<ClipOnTrack> clips{{Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, 0)}};
  const int32_t undo = engine->GetUndoCount();
  SampleRateChange change;
  change.speed = 0.0;
  EXPECT_FALSE(ApplySampleRateChange(*engine, clips, change, {}));
  EXPECT_EQ(engine->GetUndoCount(), undo);
  EXPECT_EQ(Warnings(), std::vector<std::u16string>{u"The speed must be above 0"});
  change.speed = 0.5;
  ASSERT_TRUE(ApplySampleRateChange(*engine, clips, change, {}));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  EXPECT_EQ(clip->GetRate(), (ClipRate{24000, 1}));
  EXPECT_EQ(Samples(clip->GetDuration()), 40000);
  EXPECT_EQ(Samples(clip->GetSourceOffset()), 8000);
  EXPECT_FALSE(PlaysAtNaturalRate(*clip));
}

TEST_F(ClipRateConversionTest, ARenderWithHandlesPlaysWhatTheClipPlayedAndMatchesSox) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  g_liveSampleRateConversionQuality = 1;
  Ptr<VSound> sound = Sweep("render.wav", 200000);
  // 10000 samples into its media, played at 44100 Hz (a quick conversion) ...
  Ptr<SimpleClip> clip = PlaceAudio(0, sound, 96000, 10000, 60000);
  Ptr<SimpleClip> untouched = PlaceAudio(1, sound, 96000, 10000, 60000);
  std::vector<ClipOnTrack> clips{{Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, 0)}};
  SampleRateChange change;
  change.speed = 44100.0 / 48000.0;
  change.type = kSrcQuick;
  ASSERT_TRUE(ApplySampleRateChange(*engine, clips, change, {}));
  const std::vector<float> before = Played(*clip);

  // ... then rendered with handles of 1000 samples, at the same speed over the natural
  // rate it now plays (no resize: the quick change did that).
  change.speed = 1.0;
  change.type = kSrcGood;
  change.withHandles = true;
  change.handle = 1000;
  change.resize = false;
  // The clip plays 44100 Hz now: speed 1 of the natural rate would undo the change, so
  // the render is asked for the rate it plays at.
  change.speed = 44100.0 / 48000.0;
  MediaRateRenderRequest asked;
  const bool rendered = ApplySampleRateChange(
      *engine, clips, change, [&asked](const MediaRateRenderRequest& r, std::u16string* error) {
        asked = r;
        return RenderClipStretchHere(r, error);
      });
  ASSERT_TRUE(rendered) << (Warnings().empty() ? "" : plat::Utf16ToUtf8(Warnings().back()));
  EXPECT_EQ(asked.first, 9000);
  EXPECT_EQ(asked.inputNumerator, 44100);
  EXPECT_EQ(asked.outputRate, 48000);
  EXPECT_NE(clip->GetMediaGuid(), untouched->GetMediaGuid());
  EXPECT_TRUE(PlaysAtNaturalRate(*clip));
  const std::vector<float> after = Played(*clip);
  ASSERT_EQ(after.size(), before.size());
  // The live converter and the render differ by their filters only; a clip pointing at
  // other material would differ by as much as the signal.
  EXPECT_LT(RelativeDifference(before, after, 200, after.size() - 200), 0.05);

  // The new file against sox's conversion of the same stretch read as 44100 Hz.
  char16_t path[DataSourceManager::kPathLength] = {};
  ASSERT_TRUE(clip->GetSound()->GetFilename(path));
  const std::string ours = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  const std::filesystem::path source = second.Path() / "render.wav";
  const std::filesystem::path soxed = third.Path() / "sox.wav";
  ASSERT_TRUE(sound_test::Run("sox '" + source.string() + "' -t raw - trim " + std::to_string(asked.first) + "s " +
                              std::to_string(asked.count) + "s | sox -t raw -r 44100 -e signed -b 16 -c 1 - '" +
                              soxed.string() + "' rate -v 48000"));
  Ptr<WaveSound> ourSound(new WaveSound()), soxSound(new WaveSound());
  ASSERT_TRUE(ourSound->SetFilename(plat::Utf8ToUtf16(ours).c_str()));
  ASSERT_TRUE(soxSound->SetFilename(sound_test::Wide(soxed).c_str()));
  EXPECT_NEAR(double(ourSound->GetNumSamples()), double(soxSound->GetNumSamples()), 2.0);
  const int32_t n = int32_t(std::min(ourSound->GetNumSamples(), soxSound->GetNumSamples()));
  std::vector<float> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
  ASSERT_TRUE(ourSound->FillBufferWithSamples(a.data(), SAMPLE64(int64_t(0)), n, 0, 4));
  ASSERT_TRUE(soxSound->FillBufferWithSamples(b.data(), SAMPLE64(int64_t(0)), n, 0, 4));
  EXPECT_LT(RelativeDifference(b, a, 200, std::size_t(n) - 200), 0.02);
  g_liveSampleRateConversionQuality = 0;
}

TEST_F(ClipRateConversionTest, AFailedRenderLeavesNoResizeAndNoUndoPoint) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  Ptr<VSound> sound = Sweep("fails.wav", 48000);
  Ptr<SimpleClip> first = PlaceAudio(0, sound, 0, 0, 20000);
  Ptr<SimpleClip> second = PlaceAudio(1, sound, 0, 1000, 20000);
  std::vector<ClipOnTrack> clips{{Ptr<VClip>(first), engine->GetNthTrackOfType(EditEngine::kAudio, 0)},
                                 {Ptr<VClip>(second), engine->GetNthTrackOfType(EditEngine::kAudio, 1)}};
  const int32_t undo = engine->GetUndoCount();
  SampleRateChange change;
  change.speed = 0.5;
  change.type = kSrcBest;
  change.withHandles = true;
  int renders = 0;
  EXPECT_FALSE(ApplySampleRateChange(*engine, clips, change,
                                     [&renders](const MediaRateRenderRequest&, std::u16string* error) {
                                       // The first render works, the second fails.
                                       if (++renders == 1) return Ptr<VSound>(new WaveSound());
                                       *error = u"Not enough device space to perform operation";
                                       return Ptr<VSound>();
                                     }));
  EXPECT_EQ(renders, 2);
  EXPECT_EQ(engine->GetUndoCount(), undo);
  EXPECT_EQ(Samples(first->GetDuration()), 20000);
  EXPECT_EQ(Samples(second->GetSourceOffset()), 1000);
  EXPECT_EQ(first->GetSound().get(), sound.get());
  EXPECT_EQ(Warnings(), std::vector<std::u16string>{u"Not enough device space to perform operation"});
}
