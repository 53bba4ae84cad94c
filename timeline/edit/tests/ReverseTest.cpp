// Reversing clips: the rendered media against sox's own reverse, sample for sample, and
// the play-ratio form where the project plays clips at their own rate.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/VContext.h"
#include "media/store/WaveSound.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace {

class RenderingContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  bool SupportsLiveSrc() const override { return false; }
  std::u16string GetMediaFolder() const override { return folder; }
  std::u16string folder;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

class ReverseTest : public DataSourceManagerTest {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Reverse";
    ASSERT_TRUE(engine->NewProject(info));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
  }
  void TearDown() override {
    engine.reset();
    DataSourceManagerTest::TearDown();
  }

  void Rendering() { engine->GetEditProject(-1)->context = Ptr<VContext>(new RenderingContext()); }

  /// A sox sweep of `samples` samples at `bits`.
  std::filesystem::path Sweep(const std::string& name, int64_t samples, int bits) {
    const std::filesystem::path path = second.Path() / name;
    EXPECT_TRUE(sound_test::Run("sox -D -n -r 48000 -c 1 -b " + std::to_string(bits) + " '" + path.string() +
                                "' synth " + std::to_string(samples) + "s sine 100-9000 gain -2"));
    return path;
  }

  Ptr<SimpleClip> Place(const std::filesystem::path& file, int64_t start, int64_t offset, int64_t duration) {
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(file).c_str()));
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(duration < 0 ? sound->GetNumSamples() : duration));
    clip->SetSourceOffset(SAMPLE64(offset));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, 0), false,
                                            true, false, false));
    return clip;
  }

  /// The samples of the file `clip` plays, as sox reads them (raw, little-endian).
  std::vector<uint8_t> MediaBytes(const Ptr<SimpleClip>& clip, int bits) {
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip->GetSound() || !clip->GetSound()->GetFilename(path)) return {};
    const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
    return Raw(native, bits, "");
  }
  std::vector<uint8_t> Raw(const std::string& file, int bits, const std::string& effect) {
    const std::filesystem::path out = third.Path() / "raw.raw";
    EXPECT_TRUE(sound_test::Run("sox '" + file + "' -t raw -e signed-integer -b " + std::to_string(bits) + " -L '" +
                                out.string() + "' " + effect));
    return ReadBytes(out);
  }
  /// What the clip plays over its length, as 32-bit floats.
  static std::vector<float> Played(const Ptr<SimpleClip>& clip) {
    const int32_t n = int32_t(clip->GetDuration().GetSamples() + 0.5);
    std::vector<float> out(size_t(n), 0.0f);
    EXPECT_TRUE(clip->FillBufferWithSamples(out.data(), clip->GetStart(), n, 4, false, false, 0));
    return out;
  }

  std::unique_ptr<EditEngine> engine;
};

TEST_F(ReverseTest, RenderedMediaIsSoxsReverseSampleForSample) {
  Rendering();
  struct Case {
    int64_t samples;
    int bits;
  };
  // One block exactly, one sample more, and a 24-bit file of several blocks.
  for (const Case c : {Case{96000, 16}, Case{96001, 16}, Case{200003, 24}}) {
    const std::string name = "sweep" + std::to_string(c.samples) + ".wav";
    const std::filesystem::path file = Sweep(name, c.samples, c.bits);
    Ptr<SimpleClip> clip = Place(file, 480000 * (c.bits + c.samples % 7), 0, -1);
    const MediaGuid before = clip->GetMediaGuid();
    ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(clip))) << c.samples;
    EXPECT_NE(clip->GetMediaGuid(), before);
    const std::vector<uint8_t> ours = MediaBytes(clip, c.bits);
    const std::vector<uint8_t> sox = Raw(file.string(), c.bits, "reverse");
    ASSERT_EQ(ours.size(), size_t(c.samples) * size_t(c.bits / 8)) << c.samples;
    EXPECT_TRUE(ours == sox) << c.samples << " samples differ from sox reverse";
    EXPECT_EQ(clip->GetRateRatio(), 1.0);
  }
}

TEST_F(ReverseTest, APartOfTheSoundStaysUnderTheClipReversed) {
  Rendering();
  const std::filesystem::path file = Sweep("part.wav", 150000, 24);
  Ptr<SimpleClip> clip = Place(file, 96000, 20000, 70000);
  std::vector<float> before = Played(clip);
  engine->SetCurrentTime(SAMPLE64(int64_t(96000 + 10)));
  const int32_t undo = engine->GetUndoCount();
  ASSERT_TRUE(engine->ReverseSelectedClips(SAMPLE64(int64_t(96000 + 10))));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(int64_t(96000)));
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(70000)));
  EXPECT_EQ(clip->GetSourceOffset(), SAMPLE64(int64_t(150000 - 20000 - 70000)));
  std::vector<float> after = Played(clip);
  std::reverse(before.begin(), before.end());
  EXPECT_TRUE(after == before);

  // A clip already playing backwards plays forwards after the render.
  Ptr<SimpleClip> backwards = Place(file, 480000, 30000, 50000);
  backwards->SetRate(ClipRate{-48000, 1});
  std::vector<float> heard = Played(backwards);
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(backwards)));
  std::vector<float> now = Played(backwards);
  std::reverse(heard.begin(), heard.end());
  EXPECT_TRUE(now == heard);
}

TEST_F(ReverseTest, TheNewMediaGoesToTheProjectsMediaFolder) {
  Ptr<RenderingContext> context(new RenderingContext());
  context->folder = u"M:\\Reel Media\\";
  std::filesystem::create_directories(Native("Reel Media"));
  engine->GetEditProject(-1)->context = Ptr<VContext>(context);
  Ptr<SimpleClip> clip = Place(Sweep("folder.wav", 4800, 16), 48000, 0, -1);
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(clip)));
  char16_t path[DataSourceManager::kPathLength] = {};
  ASSERT_TRUE(clip->GetSound()->GetFilename(path));
  EXPECT_EQ(std::u16string(path).rfind(u"M:\\Reel Media\\", 0), 0u);
}

TEST_F(ReverseTest, LivePlayRatioFlipsAndOtherClipsStay) {
  const std::filesystem::path file = Sweep("live.wav", 4800, 16);
  Ptr<SimpleClip> clip = Place(file, 48000, 0, -1);
  const MediaGuid guid = clip->GetMediaGuid();
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(clip)));  // no context: the ratio
  EXPECT_EQ(clip->GetRateRatio(), -1.0);
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(clip)));
  EXPECT_EQ(clip->GetRateRatio(), 1.0);
  EXPECT_EQ(clip->GetMediaGuid(), guid);

  // A part of the sound: the same stretch plays backwards, and forwards again after a
  // second reverse.
  std::vector<float> ramp(150000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 262144.0f;
  Ptr<SimpleClip> part(new SimpleClip(Ptr<VSound>(new MemorySound(ramp, 48000))));
  part->SetDuration(SAMPLE64(int64_t(70000)));
  part->SetSourceOffset(SAMPLE64(int64_t(20000)));
  const std::vector<float> forwards = Played(part);
  ASSERT_EQ(forwards.front(), ramp[20000]);
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(part)));
  const std::vector<float> backwards = Played(part);
  EXPECT_TRUE(std::equal(backwards.begin(), backwards.end(), forwards.rbegin()));
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(part)));
  EXPECT_TRUE(Played(part) == forwards);

  Rendering();
  Ptr<VClip> video(new VideoClip());
  EXPECT_FALSE(engine->ReverseClip(video));
  Ptr<SimpleClip> offline(new SimpleClip());
  offline->SetDuration(SAMPLE64(int64_t(100)));
  EXPECT_FALSE(engine->ReverseClip(Ptr<VClip>(offline)));
  bool warned = false;
  for (const std::u16string& line : ui.Transcript()) {
    warned = warned || line.find(u"No Sound exists for this clip.. is it online??") != std::u16string::npos;
  }
  EXPECT_TRUE(warned);
}

}  // namespace

namespace {

class HookedSound : public MemorySound {
 public:
  HookedSound(std::vector<float> samples, std::function<void()> hook)
      : MemorySound(std::move(samples), 48000), m_hook(std::move(hook)) {}
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t bytes) override {
    if (m_hook) std::exchange(m_hook, nullptr)();
    return MemorySound::FillBufferWithSamples(destination, start, count, channel, bytes);
  }

 private:
  std::function<void()> m_hook;
};

TEST_F(ReverseTest, TheRenderLeavesTheEngineFreeAndAClipChangedMeanwhileKeepsItsMedia) {
  Rendering();
  std::vector<float> ramp(100000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 131072.0f;
  Ptr<SimpleClip> clip;
  bool locked = false;
  const SAMPLE64 moved(int64_t(7000));
  Ptr<HookedSound> sound(new HookedSound(ramp, [&] {
    std::thread other([&] {
      for (int i = 0; i < 1000 && !locked; ++i) {
        if (engine->GetLock().TryLock()) {
          locked = true;
          clip->SetStart(moved);
          engine->GetLock().Unlock();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    other.join();
  }));
  clip = Ptr<SimpleClip>(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetDuration(SAMPLE64(int64_t(100000)));
  const MediaGuid guid = clip->GetMediaGuid();
  EXPECT_FALSE(engine->ReverseClip(Ptr<VClip>(clip)));
  EXPECT_TRUE(locked);
  EXPECT_EQ(clip->GetMediaGuid(), guid);
  EXPECT_EQ(clip->GetStart(), moved);

  // Left alone, the same render gives the clip its reversed media.
  Ptr<MemorySound> plain(new MemorySound(ramp, 48000));
  Ptr<SimpleClip> other(new SimpleClip(Ptr<VSound>(plain)));
  other->SetDuration(SAMPLE64(int64_t(100000)));
  ASSERT_TRUE(engine->ReverseClip(Ptr<VClip>(other)));
  std::vector<float> played(100000);
  ASSERT_TRUE(other->FillBufferWithSamples(played.data(), SAMPLE64(int64_t(0)), 100000, 4, false, false, 0));
  std::reverse(ramp.begin(), ramp.end());
  EXPECT_TRUE(played == ramp);
}

}  // namespace
