// The edit gate: the level detector on hand-made blocks, and the whole gate over clips
// of sox-made bursts, whose regions are computed from how the fixture was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/Timecode.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "media/store/WaveSound.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/GateScan.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

using projecttest::Samples;

GateSettings Settings(int32_t threshold, int64_t preHandle, int64_t postHold) {
  GateSettings s;
  s.threshold = threshold;
  s.preHandleFrames = 100;  // above every minimum; the sample values below rule
  s.postHoldFrames = 100;
  s.preHandle = SAMPLE64(preHandle);
  s.postHold = SAMPLE64(postHold);
  return s;
}

std::vector<std::pair<int64_t, int64_t>> Scan(const std::vector<float>& samples, const GateSettings& settings,
                                              int64_t rangeStart = 0) {
  GateState state;
  std::vector<GateRegion> regions;
  const void* buffers[] = {samples.data()};
  const SAMPLE64 start(rangeStart);
  const SAMPLE64 end(rangeStart + int64_t(samples.size()));
  GateScanBlock(1, buffers, 1, int64_t(samples.size()), 4, state, regions, start, start, end, settings);
  GateFlush(state, regions, end, start, end, settings);
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const GateRegion& r : regions) out.emplace_back(Samples(r.start), Samples(r.stop));
  return out;
}

/// `length` samples of silence with the given values at their positions.
std::vector<float> Pulses(int64_t length, const std::vector<std::pair<int64_t, float>>& values) {
  std::vector<float> out(size_t(length), 0.0f);
  for (const auto& [at, v] : values) out[size_t(at)] = v;
  return out;
}

TEST(GateScanTest, RegionsOfHandMadeBlocks) {
  using Regions = std::vector<std::pair<int64_t, int64_t>>;
  struct Case {
    const char* name;
    std::vector<float> samples;
    int32_t threshold;
    int64_t pre, post;
    int64_t rangeStart;
    Regions expected;
  };
  const Case cases[] = {
      {"silence is removed", Pulses(1000, {}), -500, 10, 20, 0, {}},
      {"a burst shorter than the hold", Pulses(1000, {{100, 0.5f}, {101, 0.5f}}), -500, 10, 20, 0, {{90, 122}}},
      {"a negative swing opens the gate", Pulses(1000, {{100, -0.5f}}), -500, 10, 20, 0, {{90, 121}}},
      {"bursts closer than the hold stay one", Pulses(1000, {{100, 0.5f}, {115, 0.5f}}), -500, 10, 20, 0,
       {{90, 136}}},
      {"widened regions that touch merge", Pulses(1000, {{100, 0.5f}, {131, 0.5f}}), -500, 10, 20, 0, {{90, 152}}},
      {"regions apart stay apart", Pulses(1000, {{100, 0.5f}, {200, 0.5f}}), -500, 10, 20, 0,
       {{90, 121}, {190, 221}}},
      {"above at the end closes at the end", Pulses(100, {{50, 0.5f}, {99, 0.5f}}), -500, 10, 60, 0, {{40, 100}}},
      {"the pre-handle stops at the range start", Pulses(1000, {{5, 0.5f}}), -500, 10, 20, 0, {{0, 26}}},
      {"the pre-handle stops at a later range start", Pulses(1000, {{5, 0.5f}}), -500, 10, 20, 5000,
       {{5000, 5026}}},
      {"a level equal to the threshold stays shut", Pulses(1000, {{100, 0.1f}}), -200, 10, 20, 0, {}},
      {"gate at zero: any swing opens", Pulses(1000, {{100, 1e-6f}, {500, -1e-6f}}), -990, 10, 20, 0,
       {{90, 121}, {490, 521}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.samples, Settings(c.threshold, c.pre, c.post), c.rangeStart), c.expected) << c.name;
  }
}

TEST(GateScanTest, SixteenBitBlocksAndBlocksSplitAnywhereGiveTheSameRegions) {
  std::vector<float> floats(3000, 0.0f);
  std::vector<int16_t> words(3000, 0);
  for (int i = 500; i < 700; ++i) {
    floats[size_t(i)] = (i % 2 != 0 ? 0.25f : -0.25f);
    words[size_t(i)] = int16_t(i % 2 != 0 ? 8192 : -8192);
  }
  words[1500] = -32768;  // the most negative word counts at full scale
  floats[1500] = -1.0f;
  const GateSettings settings = Settings(-500, 30, 100);
  const auto whole = Scan(floats, settings);
  ASSERT_EQ(whole, (std::vector<std::pair<int64_t, int64_t>>{{470, 800}, {1470, 1601}}));

  for (int64_t cut : {1, 499, 500, 699, 700, 799, 1500}) {
    GateState state;
    std::vector<GateRegion> regions;
    const SAMPLE64 start(int64_t(0)), end(int64_t(3000));
    const void* first[] = {words.data()};
    const void* second[] = {words.data() + cut};
    GateScanBlock(1, first, 1, cut, 2, state, regions, start, start, end, settings);
    GateScanBlock(1, second, 1, 3000 - cut, 2, state, regions, SAMPLE64(cut), start, end, settings);
    GateFlush(state, regions, end, start, end, settings);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const GateRegion& r : regions) got.emplace_back(Samples(r.start), Samples(r.stop));
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
}

TEST(GateScanTest, AnyChannelOpensAndOtherWidthsAreSkipped) {
  const std::vector<float> left = Pulses(500, {{100, 0.5f}});
  const std::vector<float> right = Pulses(500, {{300, -0.5f}});
  const void* buffers[] = {left.data(), right.data()};
  GateState state;
  std::vector<GateRegion> regions;
  const GateSettings settings = Settings(-500, 10, 20);
  const SAMPLE64 start(int64_t(0)), end(int64_t(500));
  GateScanBlock(2, buffers, 1, 500, 4, state, regions, start, start, end, settings);
  GateFlush(state, regions, end, start, end, settings);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(Samples(regions[1].start), 290);

  LogCapture log;
  GateState other;
  std::vector<GateRegion> none;
  GateScanBlock(2, buffers, 1, 500, 3, other, none, start, start, end, settings);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(log.Contains("GateScanBlock: unsupported bytesPerSample 3"));
}

/// A studio model that keeps every value in a table (the edit depth lives there).
class TableStudio : public EditEngineStudio {
 public:
  TableStudio() { Install(this); }
  ~TableStudio() override { Install(nullptr); }
  static int64_t Key(int32_t m, int32_t c, int32_t p) { return (int64_t(m) << 40) | (int64_t(c) << 20) | p; }
  int32_t GetInt(int32_t m, int32_t c, int32_t p) override {
    const auto it = ints.find(Key(m, c, p));
    return it == ints.end() ? (p == kRangeAllowed ? 1 : 0) : it->second;
  }
  int64_t GetPtu(int32_t m, int32_t c, int32_t p) override { return ptus[Key(m, c, p)]; }
  void Publish(int32_t m, int32_t c, int32_t p, int32_t v) override { ints[Key(m, c, p)] = v; }
  void PublishPtu(int32_t m, int32_t c, int32_t p, int64_t v) override { ptus[Key(m, c, p)] = v; }
  void SetInt(int32_t m, int32_t c, int32_t p, int32_t v, bool) override { ints[Key(m, c, p)] = v; }
  void SetText(int32_t, int32_t, int32_t, const char16_t*, bool) override {}
  void SetMaximum(int32_t p, int32_t maximum) override { maxima[p] = maximum; }
  int32_t GetMaximum(int32_t p) override { return maxima.count(p) != 0 ? maxima[p] : 0; }
  void SetPtu(int32_t m, int32_t c, int32_t p, int64_t v) override { ptus[Key(m, c, p)] = v; }
  int32_t GetChannelCount(int32_t m) override { return m == kVideoComponent ? 4 : 8; }
  void ClearModuleSelection(int32_t) override {}
  void Refresh(int32_t, int32_t, int32_t) override {}
  std::u16string GetText(int32_t, int32_t, int32_t) override { return std::u16string(); }
  void AttachEngine(EditEngineParameterOwner*, const int32_t*, int, const int32_t*, int) override {}
  void DetachEngine(EditEngineParameterOwner*) override {}
  void Subscribe(EditEngineStudioListener*) override {}
  void Unsubscribe(EditEngineStudioListener*) override {}

  std::map<int64_t, int32_t> ints;
  std::map<int64_t, int64_t> ptus;
  std::map<int32_t, int32_t> maxima;
};

class GateTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    studio = std::make_unique<TableStudio>();
    ProjectTest::SetUp();
    MakeProject(0, 3, 0);
  }
  void TearDown() override {
    ProjectTest::TearDown();
    studio.reset();
  }

  /// A mono 16-bit 48 kHz file made by sox from `effects` (no dither).
  std::filesystem::path Sox(const std::string& name, const std::string& effects) {
    const std::filesystem::path path = folder.Path() / name;
    EXPECT_TRUE(sound_test::Run("sox -D -n -r 48000 -c 1 -b 16 '" + path.string() + "' " + effects));
    return path;
  }
  std::filesystem::path Join(const std::string& name, const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::filesystem::path path = folder.Path() / name;
    EXPECT_TRUE(sound_test::Run("sox -D '" + a.string() + "' '" + b.string() + "' '" + path.string() + "'"));
    return path;
  }

  /// A clip playing the whole file at `start` on audio track `track`.
  Ptr<VClip> Place(int track, const std::filesystem::path& file, int64_t start, int32_t link = 0, int16_t channel = -1,
                   int16_t channels = 1) {
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(file).c_str()));
    sound->SetOnline(true);
    sound->SetGuid(MediaGuid(0x6A7E, uint64_t(++m_guids)));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(sound->GetNumSamples()));
    clip->SetLinkGroup(link);
    if (channels > 1) clip->SetChannel(channel, channels);
    const Ptr<VTrack> target = engine->GetNthTrackOfType(EditEngine::kAudio, track);
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), target, false, true, false, false));
    return Ptr<VClip>(clip);
  }

  /// Start, end and media offset of every clip of audio track `track`.
  std::vector<std::vector<int64_t>> Clips(int track) {
    std::vector<std::vector<int64_t>> out;
    const Ptr<EditList> list = engine->GetNthTrackOfType(EditEngine::kAudio, track)->GetEditList();
    t_out = &out;
    engine->GetNthTrackOfType(EditEngine::kAudio, track)->ForEachClip(
        [](const Ptr<VClip>& c, int32_t, int32_t) {
          t_out->push_back({Samples(c->GetStart()), Samples(c->GetEnd()), Samples(c->GetSourceOffset())});
          return false;
        },
        0, 0);
    t_out = nullptr;
    return out;
  }

  void SelectAt(int track, int64_t time) {
    ASSERT_TRUE(engine->SelectTrack(0, track, 1, false));
    engine->SetCurrentTime(SAMPLE64(time));
  }

  static inline thread_local std::vector<std::vector<int64_t>>* t_out = nullptr;
  int m_guids = 0;
  std::unique_ptr<TableStudio> studio;
};

// 0.5 s of silence, 0.25 s of a 1 kHz sine (24000..36000), silence. The sine is 0 at
// 24000 and first rises above -50 dB at 24001; its last sample, 35999, is a negative
// swing, so the level falls to the threshold at 36000.
constexpr int64_t kOpen = 24001;
constexpr int64_t kBelow = 36000;

TEST_F(GateTest, OneBurstLeavesTheRegionFromTheHandleToTheEndOfTheHold) {
  const auto burst = Sox("burst.wav", "synth 0.25 sine 1000 pad 0.5 1");
  const int64_t at = 48000;
  Place(0, burst, at);
  SelectAt(0, at + 100);
  const GateSettings settings = Settings(-500, 3840, 4800);
  ASSERT_TRUE(engine->ProcessGate(settings));
  EXPECT_EQ(Clips(0), (std::vector<std::vector<int64_t>>{{at + kOpen - 3840, at + kBelow + 4800, kOpen - 3840}}));
  EXPECT_EQ(engine->GetUndoHistory().back().type, 251);
}

TEST_F(GateTest, BurstsFurtherApartThanTheHoldBecomeTwoLinkedPiecesOnEveryChannel) {
  const auto a = Sox("a.wav", "synth 0.25 sine 1000 pad 0.5 0.5");  // 60000 samples
  const auto b = Sox("b.wav", "synth 0.25 sine 1000 pad 0 1");
  const auto joined = Join("ab.wav", a, b);
  const auto silent = Sox("silent.wav", "trim 0 2.5");
  const int64_t at = 96000;
  const int32_t link = engine->NewLinkGroupId();
  Place(0, joined, at, link, 0, 2);
  Place(1, silent, at, link, 1, 2);
  SelectAt(0, at + 100);

  // Separate regions.
  ASSERT_TRUE(engine->ProcessGate(Settings(-500, 3840, 4800)));
  const std::vector<std::vector<int64_t>> expected = {
      {at + kOpen - 3840, at + kBelow + 4800, kOpen - 3840},
      {at + 60001 - 3840, at + 72000 + 4800, 60001 - 3840},
  };
  EXPECT_EQ(Clips(0), expected);
  EXPECT_EQ(Clips(1), expected);  // the silent channel is cut with its partner
  // Each region's pieces share one link group; the two regions differ.
  const Ptr<VTrack> t0 = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
  const Ptr<VTrack> t1 = engine->GetNthTrackOfType(EditEngine::kAudio, 1);
  const SAMPLE64 first(at + 30000), second(at + 65000);
  EXPECT_EQ(t0->GetTopLayeredClip(first)->GetLinkGroup(), t1->GetTopLayeredClip(first)->GetLinkGroup());
  EXPECT_EQ(t0->GetTopLayeredClip(second)->GetLinkGroup(), t1->GetTopLayeredClip(second)->GetLinkGroup());
  EXPECT_NE(t0->GetTopLayeredClip(first)->GetLinkGroup(), t0->GetTopLayeredClip(second)->GetLinkGroup());
}

TEST_F(GateTest, BurstsCloserThanTheHoldStayOneRegion) {
  const auto a = Sox("a.wav", "synth 0.25 sine 1000 pad 0.5 0.5");
  const auto b = Sox("b.wav", "synth 0.25 sine 1000 pad 0 1");
  const auto joined = Join("ab.wav", a, b);
  const int64_t at = 48000;
  Place(2, joined, at);
  SelectAt(2, at + 100);
  ASSERT_TRUE(engine->ProcessGate(Settings(-500, 3840, 30000)));
  EXPECT_EQ(Clips(2), (std::vector<std::vector<int64_t>>{{at + kOpen - 3840, at + 72000 + 30000, kOpen - 3840}}));
}

TEST_F(GateTest, LowerLayersAreCutOnlyWhenEditsReachEveryLayer) {
  const auto burst = Sox("burst.wav", "synth 0.25 sine 1000 pad 0.5 1");  // 84000 samples
  const auto silent = Sox("long.wav", "trim 0 2.5");                     // 120000 samples
  for (int depth : {0, 1}) {
    const int track = depth;
    Place(track, silent, 48000);
    Place(track, burst, 48000);  // on top
    ASSERT_TRUE(engine->SelectTrack(0, track, 1, false));
    ASSERT_TRUE(engine->SelectTrack(0, 1 - track, 0, false));
    engine->SetCurrentTime(SAMPLE64(int64_t(48100)));
    ASSERT_TRUE(engine->SetEditDepth(depth, false));
    ASSERT_TRUE(engine->ProcessGate(Settings(-500, 3840, 4800)));
    EXPECT_EQ(engine->GetEditDepth(), depth);
    auto clips = Clips(track);
    std::sort(clips.begin(), clips.end());
    const std::vector<int64_t> gated = {48000 + kOpen - 3840, 48000 + kBelow + 4800, kOpen - 3840};
    if (depth == 0) {
      EXPECT_EQ(clips, (std::vector<std::vector<int64_t>>{{48000, 168000, 0}, gated}));
    } else {
      // The lower clip is cut at the same times: the region, and what lay beyond the top clip.
      EXPECT_EQ(clips, (std::vector<std::vector<int64_t>>{gated, gated, {132000, 168000, 84000}}));
    }
  }
}

TEST_F(GateTest, ARangeOfATrackKeepsOnlyTheRegionsOfItsSound) {
  const auto burst = Sox("burst.wav", "synth 0.25 sine 1000 pad 0.5 1");  // 84000 samples
  const auto silent = Sox("silent.wav", "trim 0 1");
  Place(0, burst, 48000);
  Place(0, silent, 200000);
  Place(1, burst, 48000);  // not selected: stays whole
  SelectAt(0, 10);
  ASSERT_TRUE(engine->SelectTrack(0, 1, 0, false));
  ASSERT_TRUE(engine->SelectTrack(0, 2, 0, false));
  ASSERT_TRUE(engine->GateTracksInRange(SAMPLE64(int64_t(40000)), SAMPLE64(int64_t(250000)),
                                        Settings(-500, 3840, 4800)));
  EXPECT_EQ(Clips(0), (std::vector<std::vector<int64_t>>{{48000 + kOpen - 3840, 48000 + kBelow + 4800, kOpen - 3840}}));
  EXPECT_EQ(Clips(1).size(), 1u);
}

TEST_F(GateTest, SilenceIsRemovedAndNoClipUnderThePlayHeadChangesNothing) {
  const auto silent = Sox("silent.wav", "trim 0 1");
  Place(0, silent, 48000);
  SelectAt(0, 10);
  const int32_t undoBefore = engine->GetUndoCount();
  EXPECT_FALSE(engine->ProcessGate(Settings(-500, 3840, 4800)));
  EXPECT_EQ(engine->GetUndoCount(), undoBefore);
  SelectAt(0, 48100);
  ASSERT_TRUE(engine->ProcessGate(Settings(-500, 3840, 4800)));
  EXPECT_TRUE(Clips(0).empty());
}

TEST_F(GateTest, ASafeTrackKeepsItsClipAndIsNamed) {
  const auto burst = Sox("burst.wav", "synth 0.25 sine 1000 pad 0.5 1");
  Place(0, burst, 48000);
  SelectAt(0, 48100);
  MultiChannelClipGroups groups;
  ASSERT_TRUE(engine->GetSelectedClipGroups(groups, true));
  engine->GetNthTrackOfType(EditEngine::kAudio, 0)->SetSafe(true);
  std::map<int32_t, int32_t> links;
  EXPECT_FALSE(engine->SplitClipsAtTime(0, engine->GetNthTrackOfType(EditEngine::kAudio, 0), false, false,
                                        SAMPLE64(int64_t(60000)), links));
  EXPECT_EQ(Clips(0).size(), 1u);
  bool named = false;
  for (const std::u16string& line : ui.Transcript()) named = named || line.find(u"Track 1 is safe") != std::u16string::npos;
  EXPECT_TRUE(named);
}

// The actions as a macro line, a key or a remote sends them: through the dispatcher.
class SoundActionTest : public GateTest {
 protected:
  bool Run(const std::u16string& line) {
    Ptr<Action> action;
    EXPECT_GT(ActionMacro::ParseMacroLine(line, action), 0) << plat::Utf16ToUtf8(line);
    return action && Actions::GetInstance().Dispatch(action);
  }
};

TEST_F(SoundActionTest, GateThresholdKeepsTheBurstWithTheStoredHandles) {
  // -50 dB and handles of half a frame unless the settings say otherwise.
  struct Case {
    const char* what;
    int preHandle, postHold;  // thousandths of a frame stored; 0: none stored
    int64_t before, after;    // the handles in samples at 25 fps, 48 kHz
  } cases[] = {
      {"nothing stored", 0, 0, 960, 960},
      {"two frames before, two and a half after", 2000, 2500, 3840, 4800},
      {"a pre-handle below the minimum is raised", 100, 1000, 960, 1920},
  };
  const auto burst = Sox("burst6.wav", "synth 0.25 sine 1000 vol -6dB pad 0.5 1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedConfigFolder config;
    if (c.preHandle != 0) {
      config.User().SetDword(config.Key(u"Editor"), u"preHandle", uint32_t(c.preHandle));
      config.User().SetDword(config.Key(u"Editor"), u"postHold", uint32_t(c.postHold));
    }
    LoadEditorConfig();
    MakeProject(0, 1, 0);
    Place(0, burst, 48000);
    SelectAt(0, 48100);
    EXPECT_TRUE(Run(u"GateThreshold"));
    EXPECT_EQ(Clips(0), (std::vector<std::vector<int64_t>>{
                            {48000 + kOpen - c.before, 48000 + kBelow + c.after, kOpen - c.before}}));
    EXPECT_EQ(engine->GetGateSettings().threshold, -500);
  }
}

TEST_F(SoundActionTest, TrimByAnAmountTakesItsTimeAsTimecodeOrSamples) {
  // The clip shows 1 s of a 2.5 s file from 0.5 s on; a trim slides the clip and its
  // media together, as far as the media reaches.
  // Times are read in the time display format: timecode, or with subframes and samples.
  struct Case {
    const char* line;
    int32_t format;
    int64_t by;
  } cases[] = {
      {"Trim 3 00:00:00:01", 0, 1920},           {"Trim 3 23:59:59:24", 0, -1920},
      {"Trim 3 00:00:01:00", 0, 48000},          {"Trim 3 23:59:59:00", 0, -24000},
      {"Trim 3 00:00:00:00.00|3001", 5, 3001},   {"Trim 3 23:59:59:24.00|1919", 5, -1},
      {"Trim 3 00:00:05:00", 0, 48000},  // no further than the media reaches
  };
  const auto file = Sox("long.wav", "synth 2.5 sine 440 vol -20dB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MakeProject(0, 1, 0);
    const Ptr<VClip> clip = Place(0, file, 96000);
    clip->SetSourceOffset(SAMPLE64(int64_t(24000)));
    clip->SetDuration(SAMPLE64(int64_t(48000)));
    SelectAt(0, 96100);
    // The trim works on the selected clips.
    clip->SetSelected(true);
    engine->GetNthTrackOfType(EditEngine::kAudio, 0)->GetSelectedClips()->AddTail(clip);
    SetTimeDisplayFormat(c.format);
    EXPECT_TRUE(Run(plat::Utf8ToUtf16(c.line)));
    SetTimeDisplayFormat(0);
    const std::vector<std::vector<int64_t>> clips = Clips(0);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0], (std::vector<int64_t>{96000 + c.by, 96000 + c.by + 48000, 24000 + c.by}));
  }
}

TEST_F(GateTest, TooManyChannelsAreRefused) {
  const auto burst = Sox("burst.wav", "synth 0.25 sine 1000 pad 0.5 1");
  MultiChannelClipGroup group;
  for (int16_t c = 0; c < 17; ++c) {
    Ptr<WaveSound> sound(new WaveSound());
    ASSERT_TRUE(sound->SetFilename(sound_test::Wide(burst).c_str()));
    sound->SetOnline(true);
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetDuration(SAMPLE64(sound->GetNumSamples()));
    clip->SetLinkGroup(7);
    clip->SetChannel(c, 17);
    group.push_back(Ptr<VClip>(clip));
  }
  std::vector<GateRegion> regions;
  EXPECT_FALSE(engine->CalculatedGateThresholdAudio(group, regions, Settings(-500, 3840, 4800), Ptr<VProgressDisplay>()));
  bool told = false;
  for (const std::u16string& line : ui.Transcript()) {
    told = told || line.find(u"Too many channels in clip group for gate") != std::u16string::npos;
  }
  EXPECT_TRUE(told);
}

}  // namespace

namespace {

/// A burst in memory that, on its first read, lets another thread act on the project.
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

class GateLockTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(0, 1, 0);
    ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
  }
  Ptr<SimpleClip> Place(std::function<void()> hook) {
    std::vector<float> samples(48000, 0.0f);
    for (int i = 20000; i < 21000; ++i) samples[size_t(i)] = 0.5f;
    Ptr<HookedSound> sound(new HookedSound(std::move(samples), std::move(hook)));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(int64_t(96000)));
    clip->SetDuration(SAMPLE64(int64_t(48000)));
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, 0), false,
                                            true, false, false));
    return clip;
  }
  /// Runs `work` on another thread, which must get the engine lock within a second.
  bool OtherThreadEdits(const std::function<void()>& work) {
    bool locked = false;
    std::thread other([&] {
      for (int i = 0; i < 1000 && !locked; ++i) {
        if (engine->GetLock().TryLock()) {
          locked = true;
          work();
          engine->GetLock().Unlock();
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    other.join();
    return locked;
  }
};

TEST_F(GateLockTest, TheAnalysisLeavesTheEngineFreeAndAMovedClipAlone) {
  bool editedMeanwhile = false;
  Ptr<SimpleClip> clip;
  clip = Place([&] {
    editedMeanwhile = OtherThreadEdits([&] {
      const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
      track->RemoveClip(Ptr<VClip>(clip), false);
      clip->SetStart(SAMPLE64(int64_t(100000)));
      track->InsertClip(Ptr<VClip>(clip), 0, false, true);
    });
  });
  engine->SetCurrentTime(SAMPLE64(int64_t(96010)));
  ASSERT_TRUE(engine->ProcessGate(Settings(-500, 960, 960)));
  EXPECT_TRUE(editedMeanwhile);
  // The clip moved while its samples were read: it is left whole where it was put.
  EXPECT_EQ(Samples(clip->GetStart()), 100000);
  EXPECT_EQ(Samples(clip->GetDuration()), 48000);
  EXPECT_TRUE(log.Contains("changed during the analysis"));
}

TEST_F(GateLockTest, AnUntouchedClipIsCutAfterTheAnalysis) {
  bool free = false;
  Ptr<SimpleClip> clip = Place([&] { free = OtherThreadEdits([] {}); });
  engine->SetCurrentTime(SAMPLE64(int64_t(96010)));
  ASSERT_TRUE(engine->ProcessGate(Settings(-500, 960, 960)));
  EXPECT_TRUE(free);
  EXPECT_EQ(Samples(clip->GetStart()), 96000 + 20000 - 960);
  EXPECT_EQ(Samples(clip->GetEnd()), 96000 + 21000 + 960);
}

}  // namespace
