// Reshaping a dissolve's curve by points, mirroring it, and its presets on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/model/DissolveCurve.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/MediaGuid.h"
#include "media/store/WaveSound.h"
#include "platform/tests/StreamBytes.h"

namespace {

// Checks the shaping of dissolve curves at three levels: edits on the segment tree, presets
// written to disk and read back, and the sound a shaped dissolve renders. Curves are written as
// plain lists of start, end, start level and end level; one helper builds a segment tree from such
// a list and another reads a tree back, so results compare as values. The last test makes two
// tones with sox and compares the rendered mix with a crossfade worked out in the test itself.
struct CurveEditSegment {
  float x0, x1, y0, y1;
  bool operator==(const CurveEditSegment&) const = default;
};
using CurveEditList = std::vector<CurveEditSegment>;

// Lets the test framework print a segment's numbers when a comparison fails. It sits in the same
// namespace as the struct so that argument lookup finds it.
std::ostream& operator<<(std::ostream& out, const CurveEditSegment& s) {
  return out << "(" << s.x0 << ", " << s.x1 << ", " << s.y0 << ", " << s.y1 << ")";
}

CurveEditList CurveEditSegments(const DissolveSegments& curve) {
  CurveEditList list;
  SortedTreeBase::Position position;
  // The position ends the loop, not the returned segment, and GetFirst and GetNext both update it.
  // An empty tree gives an empty list.
  for (Ptr<VDissolveSegment> s = curve.GetFirst(position); position; s = curve.GetNext(position)) {
    list.push_back({s->startPos, s->endPos, s->startValue, s->endValue});
  }
  return list;
}

Ptr<DissolveSegments> CurveEditTree(const CurveEditList& list) {
  // Segments are created anew on each call, so an edit in one table row cannot reach another.
  Ptr<DissolveSegments> tree(new DissolveSegments());
  for (const CurveEditSegment& s : list) {
    tree->Insert(Ptr<VDissolveSegment>(new LinearSegment(s.x0, s.x1, s.y0, s.y1)));
  }
  return tree;
}

// One row of the table: u is the place along the curve from 0 to 1 and level the height there. The
// remove flag chooses RemovePoint over SetLevel, and equal before and after lists mean that the
// call must report no change.
struct CurveEditCase {
  const char* what;
  CurveEditList before;
  bool remove;
  double u, level;
  CurveEditList after;
};

TEST(DissolveCurveEdit, SetAndRemovePointsAsATable) {
  const CurveEditList straight{{0, 1, 0, 1}};
  // This is the straight curve after a click at 0.5 and level 0.8: the shared point lies on both
  // segments, so its level appears twice.
  const CurveEditList split{{0, 0.5f, 0, 0.8f}, {0.5f, 1, 0.8f, 1}};
  // Clicks snap to a nearby point: 0.52 moves the level of the point at 0.5 and leaves its place
  // alone. A remove at the shared point also needs a close level, so 0.79 merges and 0.5 does not.
  // Inside the second segment the level does not matter, as 0.1 merges there too. The first
  // segment has no earlier one to merge with.
  const CurveEditCase cases[] = {
      {"a click on an empty curve", {}, false, 0.5, 0.3, {{0, 1, 0.3f, 1}}},
      {"a click inside splits", straight, false, 0.5, 0.8, split},
      {"a click near a shared point moves it", split, false, 0.52, 0.6, {{0, 0.5f, 0, 0.6f}, {0.5f, 1, 0.6f, 1}}},
      {"a click far beyond the end changes nothing", straight, false, 1.2, 0.5, straight},
      {"near the start only the first segment's start moves", split, false, 0.02, 0.4,
       {{0, 0.5f, 0.4f, 0.8f}, {0.5f, 1, 0.8f, 1}}},
      {"near the end the last segment's end moves", split, false, 0.97, 0.2, {{0, 0.5f, 0, 0.8f}, {0.5f, 1, 0.8f, 0.2f}}},
      {"a remove at a shared point merges", split, true, 0.51, 0.79, {{0, 1, 0, 1}}},
      {"a remove at a shared point at another level keeps it", split, true, 0.5, 0.5, split},
      {"a remove inside a segment merges it", split, true, 0.75, 0.1, {{0, 1, 0, 1}}},
      {"a remove at a segment's end changes nothing", split, true, 0.98, 1.0, split},
      {"the first segment never merges into itself", split, true, 0.2, 0.0, split},
      {"nor at its start", split, true, 0.01, 0.0, split},
  };
  for (const CurveEditCase& c : cases) {
    SCOPED_TRACE(c.what);
    Ptr<DissolveSegments> tree = CurveEditTree(c.before);
    const bool changed =
        c.remove ? dissolve_curve::RemovePoint(*tree, c.u, c.level) : dissolve_curve::SetLevel(*tree, c.u, c.level);
    // The expected result is derived from the row, so a call that changes the curve but returns
    // false fails, and so does the reverse.
    EXPECT_EQ(changed, !(c.after == c.before));
    const CurveEditList got = CurveEditSegments(*tree);
    // Stops the test on a size mismatch, because the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.after.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].x0, c.after[i].x0) << i;
      EXPECT_FLOAT_EQ(got[i].x1, c.after[i].x1) << i;
      EXPECT_FLOAT_EQ(got[i].y0, c.after[i].y0) << i;
      EXPECT_FLOAT_EQ(got[i].y1, c.after[i].y1) << i;
    }
  }
}

TEST(DissolveCurveEdit, MirrorAndPointListsRoundTrip) {
  const Ptr<DissolveSegments> curve = CurveEditTree({{0, 0.2f, 0, 0.9f}, {0.2f, 1, 0.9f, 1}});
  // Mirroring reverses the curve in time and keeps its levels: the segment from 0.2 to 1 rising
  // from 0.9 to 1 becomes 0 to 0.8 falling from 1 to 0.9, and the order of the segments turns
  // round.
  const CurveEditList mirrored = CurveEditSegments(*dissolve_curve::Mirrored(*curve));
  ASSERT_EQ(mirrored.size(), 2u);
  EXPECT_EQ(mirrored[0], (CurveEditSegment{0, 0.8f, 1, 0.9f}));
  EXPECT_EQ(mirrored[1].x0, 0.8f);
  EXPECT_EQ(mirrored[1].y1, 0.0f);

  // Points with y downwards; an inner point not to the right of the last is passed over.
  const std::vector<CurvePoint> points{{0, 1}, {0.3f, 0.5f}, {0.3f, 0.2f}, {0.6f, 0.1f}, {1, 0}};
  const CurveEditList rebuilt = CurveEditSegments(*dissolve_curve::FromPoints(points));
  // A level is 1 minus y, so y 0.1 becomes 0.9. The second point at 0.3 is dropped, which leaves
  // four points and three segments.
  EXPECT_EQ(rebuilt, (CurveEditList{{0, 0.3f, 0, 0.5f}, {0.3f, 0.6f, 0.5f, 0.9f}, {0.6f, 1, 0.9f, 1}}));
  const std::vector<CurvePoint> back = dissolve_curve::ToPoints(*dissolve_curve::FromPoints(points));
  ASSERT_EQ(back.size(), 4u);
  EXPECT_FLOAT_EQ(back[1].x, 0.3f);
  EXPECT_FLOAT_EQ(back[1].y, 0.5f);
}

std::vector<char> CurveEditBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<char>>(in);
}

TEST(DissolveCurveEdit, PresetsRoundTripByteForByteAndMirrorIntoAFadeOut) {
  ScopedTempFolder folder{"orvix-dissolve-presets"};
  const std::string first = (folder.Path() / "Shape.dsv").string();
  const std::string second = (folder.Path() / "temp.dsl").string();
  // The curve is uneven, so its mirror differs from it and a load that failed to mirror would
  // show.
  const Ptr<DissolveSegments> curve = CurveEditTree({{0, 0.2f, 0, 0.9f}, {0.2f, 1, 0.9f, 1}});
  ASSERT_TRUE(dissolve_curve::SavePreset(*curve, plat::Utf8ToUtf16(first)));

  Ptr<LinearDissolve> plain(new LinearDissolve(Ptr<VClip>(new SimpleClip()), Ptr<VClip>(new SimpleClip()), false));
  ASSERT_FALSE(plain->IsMirrored());
  ASSERT_TRUE(dissolve_curve::LoadPreset(*plain, plat::Utf8ToUtf16(first)));
  EXPECT_EQ(CurveEditSegments(*plain->GetSegments()), CurveEditSegments(*curve));
  ASSERT_TRUE(dissolve_curve::SavePreset(*plain->GetSegments(), plat::Utf8ToUtf16(second)));
  // Saving what was loaded gives the same bytes, so nothing in the preset may depend on the file
  // name or on the moment of saving.
  EXPECT_EQ(CurveEditBytes(first), CurveEditBytes(second));

  // With a first clip alone and the last argument true, the dissolve is mirrored. The same preset
  // then has to arrive reversed in time.
  Ptr<LinearDissolve> fadeOut(new LinearDissolve(Ptr<VClip>(new SimpleClip()), Ptr<VClip>(), true));
  ASSERT_TRUE(fadeOut->IsMirrored());
  ASSERT_TRUE(dissolve_curve::LoadPreset(*fadeOut, plat::Utf8ToUtf16(first)));
  EXPECT_EQ(CurveEditSegments(*fadeOut->GetSegments()), CurveEditSegments(*dissolve_curve::Mirrored(*curve)));

  // A missing file says so and leaves the curve; a file that is no preset is refused.
  HeadlessUI ui;
  SetGlobalUI(&ui);
  EXPECT_FALSE(dissolve_curve::LoadPreset(*plain, plat::Utf8ToUtf16((folder.Path() / "none.dsv").string())));
  const std::string junk = (folder.Path() / "junk.dsv").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load opens the file.
  std::ofstream(junk) << "not an archive";
  EXPECT_FALSE(dissolve_curve::LoadPreset(*plain, plat::Utf8ToUtf16(junk)));
  // The global pointer refers to a local object and must be cleared before that object goes away.
  // The transcript is read from the object itself, so it is still available afterwards.
  SetGlobalUI(nullptr);
  const std::vector<std::u16string> said = ui.Transcript();
  EXPECT_NE(std::find(said.begin(), said.end(), u"warning: File does not currently exist"), said.end());
  // Neither failed load may disturb the curve taken from the good preset.
  EXPECT_EQ(CurveEditSegments(*plain->GetSegments()), CurveEditSegments(*curve));
}

/// sox's samples of a 16-bit file as floats.
std::vector<float> CurveEditSoxFloats(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  // Both calls in the render test write to this same scratch file, so its bytes are read out in
  // full before returning.
  const std::filesystem::path raw = scratch / "curve.raw";
  EXPECT_TRUE(sound_test::Run("sox '" + file.string() + "' -t raw -e signed-integer -b 16 -L '" + raw.string() + "'"));
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes = StreamBytes<std::vector<char>>(in);
  std::vector<float> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // Going through uint8_t keeps a negative char from spreading its sign into the other byte. The
    // bytes 0x00 and 0xC0 make 0xC000, which is -16384 as a signed value and -0.5 as a float.
    const int16_t v = int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
    out[i] = float(v) / 32768.0f;
  }
  return out;
}

// A dissolve of two sox tones along a shaped curve is A x (1 - l) + B x l sample for
// sample, l the curve's level at the sample.
TEST(DissolveCurveEdit, ADissolveOfTwoSoxTonesFollowsItsCurve) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  // Matches the rate of the tones made below, so one file sample falls on one timeline sample.
  ScopedSampleRate rate{48000};
  ScopedTempFolder folder{"orvix-dissolve-render"};
  const std::filesystem::path a = folder.Path() / "a.wav", b = folder.Path() / "b.wav";
  // The s suffix makes the length 96000 samples, not seconds, and -D switches off dither, whose
  // noise would blur the comparison with the files.
  ASSERT_TRUE(sound_test::Run("sox -D -n -r 48000 -b 16 -c 1 '" + a.string() + "' synth 96000s sine 440 gain -3"));
  ASSERT_TRUE(sound_test::Run("sox -D -n -r 48000 -b 16 -c 1 '" + b.string() + "' synth 96000s sine 1000 gain -3"));
  auto clipOf = [](const std::filesystem::path& file, int64_t start) {
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(file).c_str()));
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(int64_t(96000)));
    return clip;
  };
  // The first clip covers 0 to 96000 and the second 48000 to 144000, so they overlap for exactly
  // the 48000 samples that the dissolve is given.
  Ptr<SimpleClip> from = clipOf(a, 0), to = clipOf(b, 48000);
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(from), Ptr<VClip>(to), false));
  dissolve->SetStart(SAMPLE64(int64_t(48000)));
  dissolve->SetDuration(SAMPLE64(int64_t(48000)));
  dissolve->SetSegments(CurveEditTree({{0, 0.5f, 0, 0.8f}, {0.5f, 1, 0.8f, 1}}));
  std::vector<float> out(48000, 0.0f);
  ASSERT_TRUE(dissolve->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(48000)), 48000, 4, false, false, 0));
  const std::vector<float> sa = CurveEditSoxFloats(a, folder.Path()), sb = CurveEditSoxFloats(b, folder.Path());
  // The loop reads this list up to index 95999, so a shorter one must stop the test here.
  ASSERT_EQ(sa.size(), 96000u);
  double worst = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double u = double(i) / 48000.0;
    // The same two segments as a formula; both halves give 0.8 at the joint. Sample 12000 has u
    // 0.25 and level 0.4, sample 36000 has u 0.75 and level 0.9.
    const double l = u < 0.5 ? 0.8 * u / 0.5 : 0.8 + 0.2 * (u - 0.5) / 0.5;
    // The dissolve begins 48000 samples into the first clip but at the very start of the second,
    // hence the offset on one side only.
    const double want = double(sa[48000 + i]) * (1.0 - l) + double(sb[i]) * l;
    worst = std::max(worst, std::fabs(double(out[i]) - want));
  }
  // The largest error is scaled to 16-bit steps, and one step is allowed.
  EXPECT_LE(worst * 32768.0, 1.0);
}

}  // namespace
