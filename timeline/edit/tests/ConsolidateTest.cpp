// Consolidation matching: the windows of each sound that the clips use, and the clips
// re-pointed at them.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "media/store/ConsolidatedSound.h"
#include "media/store/DataSourceManager.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

using projecttest::Samples;

// Each test builds its sounds and clips, puts the clips on audio track 0 or 1, consolidates, and
// reads the result through Window. A sound needs its own id, because the GUID made from it is what
// the tests compare to tell sounds apart.
class ConsolidateTest : public projecttest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(0, 2, 0);
  }

  // Sample i holds i / 65536, so a sample's value tells its position in the source. The division
  // is by a power of two, which keeps the values exact in a float for these lengths and lets tests
  // compare them with plain equality.
  Ptr<VSound> Sound(int64_t length, uint64_t id) {
    std::vector<float> ramp(static_cast<size_t>(length));
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 65536.0f;
    Ptr<MemorySound> sound(new MemorySound(std::move(ramp), 48000));
    sound->SetOnline(true);
    sound->SetGuid(MediaGuid(0xC0, id));
    return Ptr<VSound>(sound);
  }
  /// A clip of `sound` at `start` playing its samples from `offset` for `length`.
  Ptr<SimpleClip> Clip(const Ptr<VSound>& sound, int64_t start, int64_t offset, int64_t length, int32_t rate = -1) {
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    // With the default of -1 the clip keeps the rate its constructor gave it.
    if (rate != -1) clip->SetRate(ClipRate{rate, 1});
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetSourceOffset(SAMPLE64(offset));
    return clip;
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
  // test that called it.
  void Put(int track, const Ptr<SimpleClip>& clip) {
    ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetNthTrackOfType(EditEngine::kAudio, track),
                                            false, true, false, false));
  }
  /// The window a clip now plays: {start in its source, length}, and the clip's offset in it.
  static std::vector<int64_t> Window(const Ptr<SimpleClip>& clip) {
    auto* window = dynamic_cast<ConsolidatedSound*>(clip->GetSound().get());
    // A clip that was not re-pointed gives an empty list, which differs from the expected three
    // numbers and so fails the comparison without a null access.
    if (window == nullptr) return {};
    return {Samples(window->GetSourceOffset()), Samples(window->GetLength()), Samples(clip->GetSourceOffset())};
  }
  // head and tail are the handles, in samples, kept before and after the range the clips use.
  bool Consolidate(int64_t head, int64_t tail, std::set<MediaGuid>* guids = nullptr) {
    return engine->ConsolidateClips(Ptr<DataSourceManager>(), false, guids, false, SAMPLE64(head), SAMPLE64(tail));
  }
};

TEST_F(ConsolidateTest, OverlappingRangesShareOneWindowClampedToTheSound) {
  const Ptr<VSound> sound = Sound(3050, 1);
  Ptr<SimpleClip> a = Clip(sound, 10000, 1000, 1000);
  Ptr<SimpleClip> b = Clip(sound, 20000, 1500, 1500);
  Put(0, a);
  Put(1, b);
  std::vector<float> before(1500), after(1500);
  EXPECT_TRUE(b->FillBufferWithSamples(before.data(), SAMPLE64(int64_t(20000)), 1500, 4, false, false, 0));
  std::set<MediaGuid> guids;
  ASSERT_TRUE(Consolidate(100, 100, &guids));
  // Clip a uses 1000..2000 and b uses 1500..3000, together 1000..3000. Handles of 100 widen that
  // to 900..3100, and the sound's end cuts it at 3050, so the length is 2150. The offsets become
  // 1000 - 900 = 100 and 1500 - 900 = 600.
  EXPECT_EQ(Window(a), (std::vector<int64_t>{900, 2150, 100}));
  EXPECT_EQ(Window(b), (std::vector<int64_t>{900, 2150, 600}));
  EXPECT_EQ(a->GetSound().get(), b->GetSound().get());
  // The set receives the GUID of the new shared sound, one entry for both clips, and not the GUID
  // of the source.
  EXPECT_EQ(guids, (std::set<MediaGuid>{a->GetMediaGuid()}));
  EXPECT_NE(a->GetMediaGuid(), sound->GetGuid());
  EXPECT_EQ(engine->GetUndoHistory().back().type, 10002);
  EXPECT_TRUE(engine->IsProjectModified());
  // The clip still plays what it played.
  EXPECT_TRUE(b->FillBufferWithSamples(after.data(), SAMPLE64(int64_t(20000)), 1500, 4, false, false, 0));
  EXPECT_EQ(after, before);
  // Timeline position 20000 is source sample 1500. Checking its value shows that the two equal
  // buffers hold real samples and are not both silent.
  EXPECT_EQ(before[0], 1500.0f / 65536.0f);
}

TEST_F(ConsolidateTest, RangesApartAndHandlesBeforeTheStart) {
  const Ptr<VSound> sound = Sound(10000, 2);
  Ptr<SimpleClip> a = Clip(sound, 10000, 0, 1000);
  Ptr<SimpleClip> b = Clip(sound, 20000, 5000, 1000);
  Put(0, a);
  Put(0, b);
  ASSERT_TRUE(Consolidate(0, 0));
  // Without handles the used ranges 0..1000 and 5000..6000 do not meet, so each clip gets a window
  // of exactly its own samples and plays it from offset 0.
  EXPECT_EQ(Window(a), (std::vector<int64_t>{0, 1000, 0}));
  EXPECT_EQ(Window(b), (std::vector<int64_t>{5000, 1000, 0}));
  EXPECT_NE(a->GetMediaGuid(), b->GetMediaGuid());

  const Ptr<VSound> other = Sound(10000, 3);
  Ptr<SimpleClip> c = Clip(other, 40000, 50, 500);
  Put(1, c);
  ASSERT_TRUE(Consolidate(200, 0));
  // A head of 200 before offset 50 would start at -150, so the window starts at 0 instead. It ends
  // at 50 + 500 = 550, and the clip's offset stays 50.
  EXPECT_EQ(Window(c), (std::vector<int64_t>{0, 550, 50}));
}

TEST_F(ConsolidateTest, WindowsOfDifferentRatesNeverMerge) {
  const Ptr<VSound> sound = Sound(20000, 4);
  // 48 kHz clips at 0..1000 and 900..1500 of the sound; a 96 kHz clip at 1200..2000,
  // which a merge across rates would swallow.
  Ptr<SimpleClip> a = Clip(sound, 10000, 0, 1000);
  Ptr<SimpleClip> b = Clip(sound, 30000, 1200, 800, 96000);
  Ptr<SimpleClip> c = Clip(sound, 50000, 900, 600);
  Put(0, a);
  Put(1, b);
  Put(0, c);
  ASSERT_TRUE(Consolidate(0, 0));
  EXPECT_EQ(a->GetSound().get(), c->GetSound().get());
  EXPECT_NE(a->GetSound().get(), b->GetSound().get());
  // Clips a and c join into 0..1500 although b lies between them in the timeline and overlaps c in
  // the sound. Clip c then starts 900 into the window.
  EXPECT_EQ(Window(a), (std::vector<int64_t>{0, 1500, 0}));
  EXPECT_EQ(Window(c), (std::vector<int64_t>{0, 1500, 900}));
  EXPECT_EQ(Window(b)[2], 0);
  EXPECT_EQ(Samples(b->GetSourceOffset()), 0);
}

TEST_F(ConsolidateTest, TheProjectWalkReachesIntoGroupClips) {
  const Ptr<VSound> sound = Sound(10000, 5);
  Ptr<SimpleClip> inner = Clip(sound, 0, 3000, 1000);
  Ptr<EditList> list(new EditList());
  ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(inner)));
  Ptr<GroupClip> group(new GroupClip());
  group->SetEditList(list);
  group->SetStart(SAMPLE64(int64_t(5000)));
  group->SetDuration(SAMPLE64(int64_t(1000)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(group), engine->GetNthTrackOfType(EditEngine::kAudio, 0), false,
                                          true, false, false));
  std::vector<const VClip*> walked;
  // GetNextProjectClip takes no position, so the walk's place is kept behind the calls and a
  // second walk must not be started inside this loop.
  for (Ptr<VClip> clip = engine->GetFirstProjectClip(); clip; clip = engine->GetNextProjectClip()) {
    walked.push_back(clip.get());
  }
  // The group comes first and its content after it. Consolidation has to find the inner clip too,
  // or it would still play the source sound.
  EXPECT_EQ(walked, (std::vector<const VClip*>{group.get(), inner.get()}));
  ASSERT_TRUE(Consolidate(0, 0));
  EXPECT_EQ(Window(inner), (std::vector<int64_t>{3000, 1000, 0}));
}

}  // namespace
