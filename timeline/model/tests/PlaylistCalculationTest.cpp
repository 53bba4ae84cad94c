// The playlist calculation: the sweep over the event list, the material under fades
// and the fade pieces, each case checked against a dump of the playlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/tests/LogCapture.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

struct ClipSpec {
  const char* name;
  int64_t start, length;
  int64_t fadeIn = 0, fadeOut = 0;
  bool transparent = false;
  float value = 1.0f;
};

Ptr<EditList> Build(const std::vector<ClipSpec>& specs) {
  Ptr<EditList> list(new EditList());
  for (const ClipSpec& spec : specs) {
    Ptr<ConstantClip> clip = MakeClip(spec.name, spec.start, spec.length, spec.value);
    clip->SetFadeInLength(S(spec.fadeIn));
    clip->SetFadeOutLength(S(spec.fadeOut));
    clip->SetTransparent(spec.transparent);
    list->AddClipOnTop(Ptr<VClip>(clip));
  }
  return list;
}

class PlaylistCalculationTest : public ::testing::Test {
 protected:
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
};

TEST_F(PlaylistCalculationTest, TheSweepFollowsTheClipOnTop) {
  struct Case {
    const char* what;
    std::vector<ClipSpec> clips;
    const char* playlist;
  } cases[] = {
      {"one clip", {{"A", 100, 200}}, "100-300 A"},
      {"touching clips", {{"A", 0, 100}, {"B", 100, 100}}, "0-100 A, 100-200 B"},
      {"inner clip on layer 1", {{"A", 0, 300}, {"B", 100, 100}}, "0-100 A, 100-200 B, 200-300 A"},
      {"transparent inner clip", {{"A", 0, 300}, {"B", 100, 100, 0, 0, true}}, "0-300 A"},
      {"equal times: stops, then starts from the lowest layer",
       {{"A", 0, 100}, {"B", 100, 100}, {"C", 50, 100}},
       "0-50 A, 50-150 C, 150-200 B"},
      {"fades of a lone clip fade over silence",
       {{"A", 0, 100, 20, 30}},
       "0-20 fade(->A), 20-70 A, 70-100 fade(A>-)"},
      {"a fade-in over a steady clip below",
       {{"A", 0, 1000}, {"B", 100, 200, 50}},
       "0-100 A, 100-150 fade(A>B), 150-300 B, 300-1000 A"},
      {"a fade-out running past the clip below fades to it, then over silence",
       {{"A", 0, 200}, {"B", 100, 200, 0, 150}},
       "0-100 A, 100-150 B, 150-200 fade(B>A), 200-300 fade(B>-)"},
      {"a crossfade between overlapping clips",
       {{"A", 0, 200, 0, 50}, {"B", 150, 250, 50}},
       "0-150 A, 150-200 fade(A>B), 200-400 B"},
  };
  for (const Case& c : cases) {
    Ptr<EditList> list = Build(c.clips);
    EXPECT_EQ(Calculate(*list), c.playlist) << c.what;
  }
}

TEST_F(PlaylistCalculationTest, ALoneTransparentClipIsAMute) {
  LogCapture log;
  Ptr<EditList> list = Build({{"T", 0, 100, 0, 0, true}});
  EXPECT_EQ(Calculate(*list), "");
  EXPECT_TRUE(log.Contains("there must be a mute present!!"));
}

TEST_F(PlaylistCalculationTest, AVeryShortFadeInBelowIsPassedOver) {
  LogCapture log;
  ScopedAutoFade autoFade(S(100));
  // L's own fade-in still runs where U's begins, but L began only 50 samples before.
  Ptr<EditList> list = Build({{"A", 0, 1000}, {"L", 400, 400, 300}, {"U", 450, 150, 50}});
  const std::string dump = Calculate(*list);
  EXPECT_NE(dump.find("450-500 fade(A>U)"), std::string::npos) << dump;
  EXPECT_TRUE(log.Contains("EditList::JrvStyleCalculatePlaylistForFade: ignoring very short playclip"));
}

TEST_F(PlaylistCalculationTest, FadesNestedTooDeepAreLeftSilent) {
  LogCapture log;
  std::vector<ClipSpec> specs;
  static const char* names[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
  for (int k = 0; k < 10; ++k) specs.push_back({names[k], 10 * k, 100000, 1000});
  Ptr<EditList> list = Build(specs);
  ASSERT_EQ(list->GetLayerCount(), 10);
  const std::string dump = Calculate(*list);
  EXPECT_FALSE(dump.empty());
  EXPECT_TRUE(log.Contains("EditList::CalculatePlaylistX: Maximum recursion reached"));
}

TEST_F(PlaylistCalculationTest, MaterialThroughMidnightIsSweptFromItsLogicalStart) {
  const int64_t day = static_cast<int64_t>((SAMPLE64() - S(1)).GetSamples() + 1.5);
  Ptr<EditList> list = Build({{"N", day - 100, 200}, {"M", 200, 100}, {"U", day - 50, 100}});
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  EXPECT_EQ(Samples(list->GetLogicalStartTime()), day - 100);
  EXPECT_EQ(DumpPlaylist(*playlist), "50-100 N, 200-300 M, " + std::to_string(day - 100) + "-" +
                                         std::to_string(day - 50) + " N, " + std::to_string(day - 50) + "-50 U");
  EXPECT_EQ(ClipLabel(playlist->GetClipAtTime(S(60), nullptr, nullptr, nullptr, nullptr)->GetClip()), "N");
  EXPECT_EQ(ClipLabel(playlist->GetClipAtTime(S(10), nullptr, nullptr, nullptr, nullptr)->GetClip()), "U");
}

TEST_F(PlaylistCalculationTest, AClipBeginningInsideAFadeThroughMidnightIsHeardUnderIt) {
  const int64_t day = static_cast<int64_t>((SAMPLE64() - S(1)).GetSamples() + 1.5);
  // U fades in over [day - 50, 50); L begins 10 samples after midnight.
  Ptr<EditList> list = Build({{"L", 10, 200}, {"U", day - 50, 150, 100}});
  EXPECT_EQ(Calculate(*list), "10-50 fade(L>U), 50-100 U, 100-210 L, " + std::to_string(day - 50) + "-10 fade(->U)");
}

TEST_F(PlaylistCalculationTest, TheCalculationMarksHeardClipsAndPublishesTheLastPlaylist) {
  Ptr<EditList> list = Build({{"A", 0, 300}, {"B", 100, 100}, {"H", 120, 50}});
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  EXPECT_EQ(list->GetLastPlaylist().get(), playlist.get());
  EXPECT_TRUE(list->GetClipAtTime(0, S(10))->IsHeardInPlaylist());
  EXPECT_TRUE(list->GetClipAtTime(2, S(130))->IsHeardInPlaylist());
  EXPECT_EQ(list->GetPlaylistEntryAt(S(130))->GetClip().get(), list->GetClipAtTime(2, S(130)).get());
}

TEST_F(PlaylistCalculationTest, ACrossfadeRendersBothClipsAlongTheFadeShape) {
  // Every sample takes the gains of the fade shape at its own position.
  Ptr<EditList> list = Build({{"A", 0, 96000, 0, 48000, false, 1.0f}, {"B", 48000, 96000, 48000, 0, false, 1.0f}});
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  ASSERT_EQ(DumpPlaylist(*playlist), "0-48000 A, 48000-96000 fade(A>B), 96000-144000 B");
  std::vector<float> out(144000);
  ASSERT_TRUE(playlist->FillBufferWithSamples(out.data(), S(0), 144000, 4, false, true, true));
  EXPECT_FLOAT_EQ(out[47999], 1.0f);
  EXPECT_FLOAT_EQ(out[48000], 1.0f);                   // the fade begins on A alone
  EXPECT_NEAR(out[72000], 2.0 * std::sqrt(0.5), 1e-4);  // equal power: each side at -3 dB
  EXPECT_FLOAT_EQ(out[120000], 1.0f);
}

// Lower material under a linear fade of an upper clip, rendered: the upper clip U
// (1.0, [1000, 4000), a 1000-sample fade-in or fade-out) over lower clips (0.25 unless
// given), each placed on top of those before it. Wherever lower material lies under a fade it is heard, faded by the
// crossfade, and silence is faded against where there is none.
struct Lower {
  int64_t start, length;
  float value = 0.25f;
};

std::vector<float> RenderUnderFade(const std::vector<Lower>& lower, bool fadeIn, std::string* dump) {
  Ptr<EditList> list(new EditList());
  char name[] = "L0";
  for (const Lower& l : lower) {
    list->AddClipOnTop(Ptr<VClip>(MakeClip(name, l.start, l.length, l.value)));
    ++name[1];
  }
  Ptr<ConstantClip> upper = MakeClip("U", 1000, 3000, 1.0f);
  FadeRecord linear = fadeIn ? *upper->GetFadeIn() : *upper->GetFadeOut();
  linear.length = S(1000);
  linear.level = -60;
  linear.curve = 50;
  fadeIn ? upper->SetFadeIn(linear) : upper->SetFadeOut(linear);
  Ptr<VClip> top(upper);
  list->AddClipOnTop(top);
  EXPECT_EQ(top->GetLayer(), list->GetLayerCount() - 1);
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  *dump = DumpPlaylist(*playlist);
  std::vector<float> out(7000, -9.0f);
  EXPECT_TRUE(playlist->FillBufferWithSamples(out.data(), S(0), 7000, 4, false, true, true));
  return out;
}

// What an editor hears at sample x: the top clip, and under U's fade the lower clips too.
double Expected(const std::vector<Lower>& lower, bool fadeIn, int64_t x) {
  double below = 0.0;
  for (const Lower& l : lower) {
    if (x >= l.start && x < l.start + l.length) below = l.value;
  }
  if (x < 1000 || x >= 4000) return below;
  double g = 1.0;  // U's gain; the lower material gets 1 - g
  if (fadeIn && x < 2000) g = double(x - 1000) / 1000.0;
  if (!fadeIn && x >= 3000) g = double(4000 - x) / 1000.0;
  return g + below * (1.0 - g);
}

TEST_F(PlaylistCalculationTest, LowerMaterialUnderAFadeIsHeardWhereverItLies) {
  struct Case {
    const char* what;
    bool fadeIn;
    std::vector<Lower> lower;
  } cases[] = {
      {"fade-in: lower clip before the fade", true, {{0, 6000}}},
      {"fade-in: lower clip starting with the fade", true, {{1000, 5000}}},
      {"fade-in: lower clip starting a sample into the fade", true, {{1001, 4999}}},
      {"fade-in: lower clip starting mid-fade", true, {{1500, 4500}}},
      {"fade-in: lower clip starting at the fade's end", true, {{2000, 4000}}},
      {"fade-in: nothing below", true, {}},
      {"fade-in: a gap between two lower clips", true, {{0, 1300}, {1600, 4400}}},
      {"fade-in: a lower clip inside the fade", true, {{1200, 500}}},
      {"fade-in: a clip starting mid-fade over one under the whole fade", true, {{0, 6000}, {1500, 4500, 0.5f}}},
      {"fade-out: lower clip after the fade", false, {{0, 6000}}},
      {"fade-out: lower clip ending at the fade's end", false, {{0, 4000}}},
      {"fade-out: lower clip ending a sample before the fade's end", false, {{0, 3999}}},
      {"fade-out: lower clip ending mid-fade", false, {{0, 3500}}},
      {"fade-out: lower clip ending at the fade's start", false, {{0, 3000}}},
      {"fade-out: a gap between two lower clips", false, {{0, 3300}, {3600, 2400}}},
      {"fade-out: a clip ending mid-fade over one under the whole fade", false, {{0, 6000}, {0, 3500, 0.5f}}},
  };
  for (const Case& c : cases) {
    std::string dump;
    const std::vector<float> out = RenderUnderFade(c.lower, c.fadeIn, &dump);
    int wrong = 0;
    for (int64_t x = 0; x < int64_t(out.size()) && wrong < 3; ++x) {
      const double want = Expected(c.lower, c.fadeIn, x);
      if (std::abs(double(out[std::size_t(x)]) - want) > 1e-5) {
        ADD_FAILURE() << c.what << ": sample " << x << " is " << out[std::size_t(x)] << ", expected " << want
                      << "\n  playlist: " << dump;
        ++wrong;
      }
    }
  }
}

// A lower clip that ends inside an upper clip's fade-in, or begins inside its fade-out,
// and is alone beneath it fades over the part of the fade it shares with the upper clip.
// Rendered in one fill and in playback-sized fills, every sample follows the fade shape
// of both sides: the lower clip reaches silence at its own edge, with no step there.
// A constant clip that, like the media of an audio clip, is silent outside its extent.
class BoundedClip : public ConstantClip {
 public:
  explicit BoundedClip(float v) : ConstantClip(v) {}
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool, bool,
                             int32_t) override {
    const int64_t at = Samples(time), start = Samples(GetStart()), end = Samples(GetEnd());
    for (int32_t i = 0; i < count; ++i) {
      static_cast<float*>(buffer)[i] = at + i >= start && at + i < end ? value : 0.0f;
    }
    return bytesPerSample == 4;
  }
};

TEST_F(PlaylistCalculationTest, AShortenedFadeFollowsTheFadeShapeAtEverySample) {
  constexpr int64_t kFadeStart = 1000, kFade = 6000;
  constexpr float kUpper = 1.0f, kLower = 0.25f;
  struct Case {
    bool fadeIn;
    int64_t shared;  // the part of the fade the lower clip plays in
    int32_t level, curve;
  } cases[] = {
      {true, 480, -30, 50},  {true, 1000, -30, 50}, {true, 4800, -30, 50}, {true, 1000, -60, 70},
      {false, 480, -30, 50}, {false, 1000, -30, 50}, {false, 4800, -30, 50}, {false, 1000, -60, 30},
  };
  for (const Case& c : cases) {
    Ptr<EditList> list(new EditList());
    // Fade-in: the lower clip runs from 0 to `shared` into the fade. Fade-out: from
    // `shared` before the fade's end on.
    const int64_t lowerStart = c.fadeIn ? 0 : kFadeStart + kFade - c.shared;
    const int64_t lowerEnd = c.fadeIn ? kFadeStart + c.shared : 3 * kFadeStart + 2 * kFade;
    Ptr<BoundedClip> lower(new BoundedClip(kLower));
    lower->SetName(u"L");
    lower->SetStart(S(lowerStart));
    lower->SetDuration(S(lowerEnd - lowerStart));
    list->AddClipOnTop(Ptr<VClip>(lower));
    const int64_t upperStart = c.fadeIn ? kFadeStart : 0;
    Ptr<ConstantClip> upper = MakeClip("U", upperStart, kFadeStart + kFade - upperStart + (c.fadeIn ? kFade : 0), kUpper);
    FadeRecord shape = c.fadeIn ? *upper->GetFadeIn() : *upper->GetFadeOut();
    shape.length = S(kFade);
    shape.level = c.level;
    shape.curve = c.curve;
    c.fadeIn ? upper->SetFadeIn(shape) : upper->SetFadeOut(shape);
    list->AddClipOnTop(Ptr<VClip>(upper));
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
    const std::string dump = DumpPlaylist(*playlist);

    const double a = std::tan((c.curve / 100.0 - 0.5) * M_PI) * 2.418;
    const double p = c.level / -60.0;
    const auto s = [&](double t) { return a == 0.0 ? t : (std::exp(a * t) - 1.0) / (std::exp(a) - 1.0); };
    // The two gains at x samples into the fade.
    const auto expected = [&](int64_t x) {
      const double whole = double(x) / double(kFade);
      double upperGain, lowerGain;
      if (c.fadeIn) {
        upperGain = std::pow(s(whole), p);
        lowerGain = x < c.shared ? std::pow(1.0 - s(double(x) / double(c.shared)), p) : 0.0;
      } else {
        upperGain = std::pow(1.0 - s(whole), p);
        const int64_t into = x - (kFade - c.shared);
        lowerGain = into > 0 ? std::pow(s(double(into) / double(c.shared)), p) : 0.0;
      }
      return upperGain * kUpper + lowerGain * kLower;
    };
    for (int32_t fill : {int32_t(kFade + 2 * kFadeStart), int32_t(512)}) {
      std::vector<float> out(std::size_t(kFade + 2 * kFadeStart), -9.0f);
      for (int32_t at = 0; at < int32_t(out.size()); at += fill) {
        const int32_t n = std::min(fill, int32_t(out.size()) - at);
        ASSERT_TRUE(playlist->FillBufferWithSamples(out.data() + at, S(at), n, 4, false, true, true));
      }
      int wrong = 0;
      for (int64_t x = 0; x < kFade && wrong < 3; ++x) {
        const float got = out[std::size_t(kFadeStart + x)];
        if (std::abs(double(got) - expected(x)) > 1e-5) {
          ADD_FAILURE() << (c.fadeIn ? "fade-in" : "fade-out") << ", " << c.shared << " shared, fills of " << fill
                        << ": sample " << x << " into the fade is " << got << ", expected " << expected(x)
                        << "\n  playlist: " << dump;
          ++wrong;
        }
      }
      // At the lower clip's own edge the signal moves no further than the curve does.
      const int64_t edge = c.fadeIn ? kFadeStart + c.shared : kFadeStart + kFade - c.shared;
      const double step = std::abs(double(out[std::size_t(edge)]) - double(out[std::size_t(edge - 1)]));
      const double allowed = std::abs(expected(edge - kFadeStart) - expected(edge - 1 - kFadeStart));
      EXPECT_LE(step, allowed + 1e-5) << (c.fadeIn ? "fade-in" : "fade-out") << ", " << c.shared
                                      << " shared, fills of " << fill;
    }
  }
}

}  // namespace

namespace {

Ptr<SimpleClip> Audio(const char16_t* name, int64_t start, int64_t length) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetName(name);
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  return clip;
}

TEST_F(PlaylistCalculationTest, SoftEditCrossfadesAreFoundAndReplacedByTheirTopClip) {
  LogCapture log;
  ScopedAutoFade autoFade(S(100));
  Ptr<EditList> list(new EditList());
  Ptr<SimpleClip> a = Audio(u"A", 0, 1000);
  Ptr<SimpleClip> b = Audio(u"B", 900, 1100);
  list->AddClipOnTop(Ptr<VClip>(a));
  list->AddClipOnTop(Ptr<VClip>(b));
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  ASSERT_EQ(DumpPlaylist(*playlist), "0-100 fade(->A), 100-900 A, 900-1000 fade(A>B), 1000-1900 B, 1900-2000 fade(B>-)");
  // The first entry that plays B is the crossfade whose top clip it is.
  int32_t version = 0;
  Ptr<PlaylistClip> found = playlist->FindEntryForClip(Ptr<VClip>(b), VPlaylist::Position{}, Ptr<PlaylistClip>(),
                                                       &version);
  ASSERT_TRUE(found);
  EXPECT_EQ(Samples(found->GetStart()), 900);
  EXPECT_FALSE(playlist->FindEntryForClip(Ptr<VClip>(Audio(u"X", 0, 5)), VPlaylist::Position{},
                                          Ptr<PlaylistClip>(), &version));
  // B's edge at 900 has only its soft-edit fade: the crossfade gives way to B.
  EXPECT_TRUE(playlist->RemoveSoftEditFadeAtEdge(S(900)));
  EXPECT_EQ(DumpPlaylist(*playlist), "0-100 fade(->A), 100-900 A, 900-1000 B, 1000-1900 B, 1900-2000 fade(B>-)");
  EXPECT_TRUE(log.Contains("Replaced Xfade at"));
  // A fade of the clip's own is kept.
  b->SetFadeInLength(S(100));
  list->CalculatePlaylist(playlist);
  EXPECT_FALSE(playlist->RemoveSoftEditFadeAtEdge(S(900)));
}

}  // namespace
