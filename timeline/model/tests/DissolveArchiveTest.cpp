// Dissolve curves through the project file: what was loaded is what is saved again,
// whether or not the dissolve was drawn or played in between.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace {

struct Segment {
  float startPos, endPos, startValue, endValue;
  bool operator==(const Segment&) const = default;
};

std::vector<Segment> CurveOf(const LinearDissolve& dissolve) {
  std::vector<Segment> curve;
  const Ptr<DissolveSegments> segments = dissolve.GetSegments();
  if (!segments) return curve;
  SortedTreeBase::Position position;
  for (Ptr<VDissolveSegment> s = segments->GetFirst(position); position; s = segments->GetNext(position)) {
    curve.push_back({s->startPos, s->endPos, s->startValue, s->endValue});
  }
  return curve;
}

class DissolveArchiveTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> Save(const std::vector<Ptr<VObject>>& roots) {
    {
      FileArchive out;
      out.Create(true, Path().c_str());
      for (const Ptr<VObject>& root : roots) out.AddObject(root);
      out.StoreAll();
    }
    std::ifstream stream(File(), std::ios::binary);
    return StreamBytes<std::vector<uint8_t>>(stream);
  }
  std::vector<Ptr<VObject>> Open(std::size_t rootCount) {
    FileArchive in;
    in.Create(false, Path().c_str());
    std::vector<Ptr<VObject>> roots;
    for (std::size_t i = 0; i < rootCount; ++i) roots.push_back(in.GetNextObject());
    return roots;
  }
  void Write(const std::vector<uint8_t>& bytes) {
    std::ofstream stream(File(), std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string File() const { return (folder / "dissolves.prj").string(); }
  std::u16string Path() const { return plat::Utf8ToUtf16(File()); }

  ScopedSampleRate rate{48000};
  ScopedTempFolder folder{"orvix-dissolve-archive"};
};

TEST_F(DissolveArchiveTest, ALoadedCurveIsSavedAgainAsItWasStored) {
  Ptr<VideoClip> picture(new VideoClip());
  picture->SetStart(S(0));
  picture->SetDuration(S(96000));
  Ptr<VideoClip> next(new VideoClip());
  next->SetStart(S(48000));
  next->SetDuration(S(96000));

  // A picture clip's fade-out (falling curve) and a dissolve the user shaped in two
  // segments.
  Ptr<LinearDissolve> fadeOut(new LinearDissolve(Ptr<VClip>(picture), Ptr<VClip>(), true));
  Ptr<LinearDissolve> shaped(new LinearDissolve(Ptr<VClip>(picture), Ptr<VClip>(next), false));
  Ptr<DissolveSegments> curve(new DissolveSegments());
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, 0.5f, 0.0f, 1.0f)));
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.5f, 1.0f, 1.0f, 1.0f)));
  shaped->SetSegments(curve);
  const std::vector<Segment> fadeOutCurve = CurveOf(*fadeOut);
  const std::vector<Segment> shapedCurve = CurveOf(*shaped);
  ASSERT_EQ(fadeOutCurve, (std::vector<Segment>{{0.0f, 1.0f, 1.0f, 0.0f}}));
  ASSERT_EQ(shapedCurve.size(), 2u);

  const std::vector<uint8_t> first = Save({Ptr<VObject>(fadeOut), Ptr<VObject>(shaped)});
  // Opened and saved straight away: nothing drew or played the dissolves.
  std::vector<Ptr<VObject>> loaded = Open(2);
  ASSERT_TRUE(PtrCast<LinearDissolve>(loaded[0]) && PtrCast<LinearDissolve>(loaded[1]));
  const std::vector<uint8_t> second = Save(loaded);
  EXPECT_TRUE(second == first) << "the second save differs from the first";

  // Opened once more, both curves and the fade direction are the ones made.
  for (const std::vector<Ptr<VObject>>& generation : {loaded, Open(2)}) {
    Ptr<LinearDissolve> backFadeOut = PtrCast<LinearDissolve>(generation[0]);
    Ptr<LinearDissolve> backShaped = PtrCast<LinearDissolve>(generation[1]);
    ASSERT_TRUE(backFadeOut && backShaped);
    EXPECT_EQ(CurveOf(*backFadeOut), fadeOutCurve);
    EXPECT_TRUE(backFadeOut->IsFadeOut());
    EXPECT_EQ(CurveOf(*backShaped), shapedCurve);
    EXPECT_TRUE(backShaped->IsFadeIn());
  }
}

// A damaged file whose curve names an object of another class, or holds one among
// its segments, loads with what can be used of the curve and never treats the
// stranger as a curve.
TEST_F(DissolveArchiveTest, ACurveThatIsNotMadeOfSegmentsIsNotUsedAsOne) {
  Ptr<VideoClip> picture(new VideoClip());
  picture->SetStart(S(0));
  picture->SetDuration(S(96000));
  Ptr<LinearDissolve> shaped(new LinearDissolve(Ptr<VClip>(picture), Ptr<VClip>(), true));
  Ptr<DissolveSegments> curve(new DissolveSegments());
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, 0.5f, 1.0f, 0.5f)));
  curve->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.5f, 1.0f, 0.5f, 0.0f)));
  shaped->SetSegments(curve);
  const std::vector<uint8_t> file = Save({Ptr<VObject>(shaped)});

  int32_t clipId = -1, treeId = -1;
  int64_t dissolveStart = 0, dissolveLength = 0, treeStart = 0, treeLength = 0;
  {
    FileArchive in;
    in.Create(false, Path().c_str());
    for (int32_t id = 0; id < in.GetClassTableEntries(); ++id) {
      const std::string name = in.GetStoredClassName(id);
      if (name == "VideoClip") clipId = id;
      if (name == "Sorted Tree") treeId = id;
    }
    ASSERT_TRUE(in.GetBodyExtent(1, &dissolveStart, &dissolveLength));
    ASSERT_TRUE(in.GetBodyExtent(treeId, &treeStart, &treeLength));
  }
  ASSERT_GT(clipId, 0);
  ASSERT_GT(treeId, 0);

  struct Case {
    const char* what;
    std::size_t at;  // where the reference to replace lies
    std::vector<Segment> curve;
    const char* line;
  } cases[] = {
      // The curve's reference comes before the fade-in byte at the end of the body.
      {"the curve", std::size_t(dissolveStart + dissolveLength - 1 - 4), {{0.0f, 1.0f, 0.0f, 1.0f}},
       "the curve is not a tree of segments"},
      // The tree's first element follows its count.
      {"a segment", std::size_t(treeStart + 4), {{0.5f, 1.0f, 0.5f, 0.0f}}, "a piece of the curve is not a segment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> patched = file;
    std::memcpy(patched.data() + c.at, &clipId, 4);
    Write(patched);
    LogCapture log;
    std::vector<Ptr<VObject>> loaded = Open(1);
    Ptr<LinearDissolve> back = PtrCast<LinearDissolve>(loaded[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(CurveOf(*back), c.curve);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    std::vector<float> out(10, -1.0f);
    EXPECT_TRUE(back->FillBufferWithSamples(out.data(), S(0), 10, 4, false, false, 0));
  }
}

}  // namespace

namespace {

// A dissolve made with neither clip is an empty default one at zero, not a crash.
TEST(DissolveWithoutClips, IsADefaultDissolveAtZero) {
  Ptr<LinearDissolve> dissolve(new LinearDissolve(Ptr<VClip>(), Ptr<VClip>(), false));
  EXPECT_EQ(dissolve->GetStart(), SAMPLE64(int64_t(0)));
  EXPECT_GT(dissolve->GetEnd(), dissolve->GetStart());
  EXPECT_TRUE(dissolve->IsFadeIn());
}

}  // namespace
