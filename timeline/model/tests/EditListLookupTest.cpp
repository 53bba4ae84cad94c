// Lookups of the edit list by time and position, its archive forms and quantisation.
#include <gtest/gtest.h>

#include <cstring>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// Small edit lists are built from clips with known sample positions, then queried by time, walked,
// selected from, archived and quantised, and the answers are compared with values worked out by
// hand. The fixture sets a 48 kHz sample rate and an auto-fade setting for the length of each test
// and starts it with a new list. Overlapping clips climb to higher layers, so the order in which a
// test adds them decides what lies on top. Some lookups follow a playlist calculation, and walks
// carry a change count that ties them to one state of the list.
class EditListLookupTest : public ::testing::Test {
 protected:
  Ptr<ConstantClip> Add(const char* name, int64_t start, int64_t length) {
    Ptr<ConstantClip> clip = MakeClip(name, start, length);
    list->AddClipOnTop(Ptr<VClip>(clip));
    return clip;
  }
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
  Ptr<EditList> list{new EditList()};
};

TEST_F(EditListLookupTest, TheTopLayeredClip) {
  Add("A", 0, 1000);
  Ptr<ConstantClip> b = Add("B", 100, 100);
  b->SetTransparent(true);  // does not matter to the layers
  EXPECT_EQ(ClipLabel(list->GetTopLayeredClip(S(150))), "B");
  // B runs from 100 to 200 above A. At 200 it has ended while A still plays, so A is the answer
  // although B's layer is higher.
  EXPECT_EQ(ClipLabel(list->GetTopLayeredClip(S(200))), "A");
  // A clip ending exactly at t counts only when nothing plays there.
  Add("E", 2000, 100);
  EXPECT_EQ(ClipLabel(list->GetTopLayeredClip(S(2100))), "E");
  // F starts at the very sample where E ends, and the clip that starts there wins over the one
  // that ends.
  Add("F", 2100, 50);
  EXPECT_EQ(ClipLabel(list->GetTopLayeredClip(S(2100))), "F");
  EXPECT_FALSE(list->GetTopLayeredClip(S(5000)));
  // Before every clip of a layer: nothing.
  EXPECT_FALSE(list->GetClipAtTime(1, S(50)));
  // The list has no layer 7, and the lookup answers with nothing instead of throwing.
  EXPECT_FALSE(list->GetClipAtTime(7, S(150)));
}

// The day is circular, so the silence after a lone clip runs past midnight back to that clip's
// start. Material from 10:00 to 10:05 leaves 24:00 less 0:05, that is 23:55 of silence beginning
// at 10:05. The end of the silence is the start of the material.
TEST_F(EditListLookupTest, TheLongestSilenceGivesTheStartAndEndOfTheMaterial) {
  SAMPLE64 ten, five;
  ten.SetHMSF(10, 0, 0, 0, 0, 0);
  five.SetHMSF(0, 5, 0, 0, 0, 0);
  Ptr<ConstantClip> clip = MakeClip("A", 0, 1);
  clip->SetStart(ten);
  clip->SetDuration(five);
  list->AddClipOnTop(Ptr<VClip>(clip));
  SAMPLE64 length, start;
  ASSERT_TRUE(list->GetLongestSilence(&length, &start, false));
  SAMPLE64 expected;
  expected.SetHMSF(23, 55, 0, 0, 0, 0);
  EXPECT_EQ(length.GetPtu(), expected.GetPtu());
  EXPECT_EQ(start.GetPtu(), (ten + five).GetPtu());
  EXPECT_EQ(list->GetStartTime().GetPtu(), ten.GetPtu());
  EXPECT_EQ(list->GetEndTime().GetPtu(), (ten + five).GetPtu());
  Ptr<EditList> empty(new EditList());
  EXPECT_FALSE(empty->GetLongestSilence(&length, &start, true));
  EXPECT_TRUE(empty->GetStartTime().IsUndefined());
}

TEST_F(EditListLookupTest, EditPoints) {
  Add("A", 0, 1000);
  Add("B", 200, 100);  // hidden under C
  Add("C", 150, 300);
  // C covers 150 to 450, so the only edge left after 500 is A's end at 1000.
  EXPECT_EQ(Samples(list->GetNextEventTime(S(500), false, nullptr)), 1000);
  EXPECT_EQ(Samples(list->GetNextEventTime(S(150), false, nullptr)), 200);  // never t itself
  EXPECT_EQ(Samples(list->GetPreviousEventTime(S(500), false, nullptr)), 450);
  list->CalculatePlaylist(Ptr<SimplePlaylist>(new SimplePlaylist()));
  Ptr<VClip> found;
  // B lies at 200 to 300, wholly under C. With the flag set its edges are passed over, and the
  // next edge after 150 is C's end at 450 instead of B's start at 200.
  EXPECT_EQ(Samples(list->GetNextEventTime(S(150), true, &found)), 450);  // B's edges are hidden
  EXPECT_EQ(ClipLabel(found), "C");
  EXPECT_EQ(ClipLabel(list->GetTopClipEndingAt(S(1000))), "A");
  // The end must match exactly: one sample before A's end finds nothing.
  EXPECT_FALSE(list->GetTopClipEndingAt(S(999)));
}

TEST_F(EditListLookupTest, WalkingClipsInStartOrderEndsWhenTheEditListChanges) {
  LogCapture log;
  Add("A", 0, 100);
  Add("B", 200, 100);
  Add("C", 400, 100);
  int32_t changes = 0;
  EditList::EventPosition position;
  // A starts before 150, so the walk begins at B and the position is left ready for the next clip.
  Ptr<VClip> clip = list->GetFirstClipFrom(S(150), &changes, nullptr, &position);
  EXPECT_EQ(ClipLabel(clip), "B");
  EXPECT_EQ(ClipLabel(list->GetClipAtPosition(changes, &position)), "C");
  EXPECT_EQ(ClipLabel(list->GetClipAtPosition(changes, &position)), "A");  // wraps
  // Adding D changes the list's change count. The count held by the walk no longer matches, so the
  // next step ends with nothing and a log line even though the position was good before.
  Add("D", 600, 100);
  EXPECT_FALSE(list->GetClipAtPosition(changes, &position));
  EXPECT_TRUE(log.Contains("Edl Has changed - Goodbye"));
  EXPECT_THROW(list->GetClipAtPosition(-1, &position), NonFatalException);
  EXPECT_EQ(ClipLabel(list->GetVeryFirstClipAtTime(S(250), &changes, nullptr, &position)), "B");
  EditList::SnapshotSet snapshot;
  list->FillStartEventSnapshot(snapshot, &changes);
  // The snapshot holds one start for each of the four clips A to D, and no stops.
  EXPECT_EQ(snapshot.GetCount(), 4);
}

TEST_F(EditListLookupTest, SelectingClipsInARange) {
  Add("A", 0, 100);
  Add("B", 100, 100);
  Add("C", 200, 100);
  list->CalculatePlaylist(Ptr<SimplePlaylist>(new SimplePlaylist()));
  VList<Ptr<VClip>> out;
  ASSERT_TRUE(list->SelectClipsInRange(-1, -1, false, &out, S(100), S(200)));
  EXPECT_EQ(out.GetCount(), 1);  // A and C only touch the range
  EXPECT_EQ(ClipLabel(out[0]), "B");
  // A overlaps the range from 50 to 100 and C from 200 to 250. The list already holds B from the
  // call before, so the count goes from 1 to 3.
  ASSERT_TRUE(list->SelectClipsInRange(-1, -1, false, &out, S(50), S(250)));
  EXPECT_EQ(out.GetCount(), 3);  // B is not appended twice
  VList<Ptr<VClip>> wholly;
  // The selection left by the earlier calls is cleared first, so the strict selection starts from
  // unselected clips. Only B, at 100 to 200, lies wholly within 50 to 250.
  list->ForEachClip([](const Ptr<VClip>& c, int32_t, int32_t) { c->SetSelected(false); return false; }, 0, 0);
  ASSERT_TRUE(list->SelectClipsInRange(-1, -1, true, &wholly, S(50), S(250)));
  EXPECT_EQ(wholly.GetCount(), 1);
}

TEST_F(EditListLookupTest, TheArchiveFormsOfEveryVersion) {
  Ptr<EditList> source(new EditList());
  Ptr<SimpleClip> a(new SimpleClip());
  a->SetStart(S(0));
  a->SetDuration(S(1000));
  Ptr<SimpleClip> b(new SimpleClip());
  b->SetStart(S(500));
  b->SetDuration(S(1000));
  source->AddClipOnTop(Ptr<VClip>(a));
  source->AddClipOnTop(Ptr<VClip>(b));
  source->SetUserValue(42);
  // Versions 77 and 78 stand on either side of the change that added the user value: 77 reads back
  // 0 and 78 reads back 42. Layers and events must come back the same in all the versions tried.
  for (int32_t version : {1, 20, 21, 77, 78, 86}) {
    bool clean = false;
    Ptr<EditList> back = PtrCast<EditList>(RoundTrip(Ptr<VObject>(source), version, nullptr, &clean));
    ASSERT_TRUE(back) << version;
    EXPECT_TRUE(clean) << version;
    EXPECT_EQ(back->GetLayerCount(), 2) << version;
    EXPECT_EQ(back->GetEvents().GetCount(), 4) << version;
    EXPECT_EQ(back->GetUserValue(), version >= 78 ? 42 : 0) << version;
    EXPECT_EQ(back->GetClipCount(), 2) << version;
    EXPECT_NE(back->GetChangeCount(), 0);
  }
}

TEST_F(EditListLookupTest, SavedLayersForOldFormatsAreInTimeOfDayOrder) {
  // Zero less one sample wraps to the last sample of the day. Adding 1 gives the day's length, and
  // the extra half guards the cast against truncating a value just below it: 4147200000 samples at
  // 48 kHz.
  const int64_t day = static_cast<int64_t>((SAMPLE64() - S(1)).GetSamples() + 1.5);
  Ptr<SimpleClip> late(new SimpleClip());
  late->SetStart(S(day - 100));
  late->SetDuration(S(50));
  Ptr<SimpleClip> early(new SimpleClip());
  early->SetStart(S(100));
  early->SetDuration(S(50));
  list->AddClipOnTop(Ptr<VClip>(late));
  list->AddClipOnTop(Ptr<VClip>(early));
  // The saved layers must exist while the list is archived and are released afterwards, when the
  // clip order must no longer be circular.
  list->MakeSavedLayers();
  ClipTestArchive::Image image;
  RoundTrip(Ptr<VObject>(list), 60, &image);
  list->ReleaseSavedLayers();
  EXPECT_FALSE(IsCircularClipOrder());
  // The stored layer lists the clip of the previous day's end first.
  Ptr<EditList::Layer> live = list->GetLayer(0);
  SortedTreeBase::Position position;
  EXPECT_EQ(live->GetFirst(position).get(), early.get());  // the live layer is unchanged
  bool foundTree = false;
  for (std::size_t i = 0; i < image.classNames.size(); ++i) {
    if (image.classNames[i] != "Sorted Tree") continue;
    foundTree = true;
    const std::vector<uint8_t>& body = image.bodies[i];
    ASSERT_GE(body.size(), 12u);
    int32_t firstId = 0;
    // The four bytes at offset 4 of the tree's body are the index of its first clip's record in
    // the image.
    std::memcpy(&firstId, body.data() + 4, 4);
    ASSERT_EQ(image.classNames[std::size_t(firstId)], "SimpleClip");
    // A clip's body begins with its duration, source offset and start.
    int64_t firstStart = 0;
    // Two values of eight bytes each, the duration and the source offset, come before the start,
    // hence offset 16.
    std::memcpy(&firstStart, image.bodies[std::size_t(firstId)].data() + 16, 8);
    EXPECT_EQ(firstStart, late->GetStart().GetPtu());
  }
  // Without this check an image with no tree record would pass with nothing compared.
  EXPECT_TRUE(foundTree);
}

TEST_F(EditListLookupTest, QuantisingSnapsClipsToTheGrid) {
  LogCapture log;
  const SAMPLE64 frame = S(1920);  // 25 fps at 48 kHz
  // Start and end are rounded separately. The start, 960, is 0.5 frame and becomes 1920; the end,
  // 3960, is 2.06 frames and becomes 3840, so the clip shrinks from 3000 to 1920 samples.
  Ptr<ConstantClip> a = MakeClip("A", 960, 3000);     // half a frame: rounds up
  a->SetSourceOffset(S(5000));
  Ptr<ConstantClip> b = MakeClip("B", 9600, 3840);    // already on the grid
  // The start at 10.5 frames and the end at 10.73 both round to frame 11, which leaves no length,
  // so the clip is dropped.
  Ptr<ConstantClip> tiny = MakeClip("T", 20160, 440);  // rounds to nothing
  list->AddClipOnTop(Ptr<VClip>(a));
  list->AddClipOnTop(Ptr<VClip>(b));
  list->AddClipOnTop(Ptr<VClip>(tiny));
  int32_t changed = -1;
  EXPECT_FALSE(list->Quantise(SAMPLE64(), &changed));
  EXPECT_EQ(changed, 0);
  ASSERT_TRUE(list->Quantise(frame, &changed));
  // A moved and the tiny clip was dropped; a dropped clip counts as changed too.
  EXPECT_EQ(changed, 2);  // B did not move
  Ptr<VClip> qa = list->GetClipAtTime(0, S(2000));
  ASSERT_TRUE(qa);
  EXPECT_EQ(Samples(qa->GetStart()), 1920);
  EXPECT_EQ(Samples(qa->GetEnd()), 3840);
  // The start moved by 960, so the offset becomes 5960, or 3.1 frames, and rounds to 3 frames,
  // 5760.
  EXPECT_EQ(Samples(qa->GetSourceOffset()), 5760);  // moved with the start, then rounded
  EXPECT_EQ(list->GetEvents().GetCount(), 4);
  EXPECT_TRUE(log.Contains("EditList::Quantise: zero clip"));
}

TEST_F(EditListLookupTest, QuantisingKeepsTheFadeShapes) {
  const SAMPLE64 frame = S(1920);
  Ptr<ConstantClip> a = MakeClip("A", 1000, 20000);
  FadeRecord in;
  in.length = S(3000);
  in.level = -60;
  in.curve = 80;
  FadeRecord out;
  out.length = S(5000);
  out.level = -20;
  out.curve = 25;
  a->SetFades(in, out);
  Ptr<ConstantClip> b = MakeClip("B", 40000, 9600);  // no fades: its default shapes stay
  list->AddClipOnTop(Ptr<VClip>(a));
  list->AddClipOnTop(Ptr<VClip>(b));
  ASSERT_TRUE(list->Quantise(frame, nullptr));
  Ptr<VClip> qa = list->GetClipAtTime(0, S(10000));
  ASSERT_TRUE(qa);
  // Fade lengths are rounded to the grid as well: 3000 is 1.56 frames and becomes 2, 5000 is 2.6
  // frames and becomes 3. Level and curve are not lengths and must stay as they were.
  EXPECT_EQ(Samples(qa->GetFadeIn()->length), 3840);
  EXPECT_EQ(qa->GetFadeIn()->level, -60);
  EXPECT_EQ(qa->GetFadeIn()->curve, 80);
  EXPECT_EQ(Samples(qa->GetFadeOut()->length), 5760);
  EXPECT_EQ(qa->GetFadeOut()->level, -20);
  EXPECT_EQ(qa->GetFadeOut()->curve, 25);
  Ptr<VClip> qb = list->GetClipAtTime(0, S(45000));
  ASSERT_TRUE(qb);
  EXPECT_EQ(qb->GetFadeIn()->level, -30);
  EXPECT_EQ(qb->GetFadeOut()->curve, 50);
}

}  // namespace
