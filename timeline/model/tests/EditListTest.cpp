// Layers, clip placement and the event list of the edit list.
#include "timeline/model/EditList.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// Clips are placed, inserted, removed and cloned, and the resulting layers are compared as text
// dumps, along with clip counts and start and stop events. A placed clip falls from the top until
// a clip below overlaps it, which is the rule most expected dumps follow. Events are kept beside
// the layers, two per placed clip, so many tests check both to show they stay in step. The fixture
// fixes the sample rate at 48 kHz and the auto-fade setting so that positions in samples can be
// compared exactly.
class EditListTest : public ::testing::Test {
 protected:
  ScopedSampleRate rate{48000};
  ScopedAutoFade noAutoFade{SAMPLE64()};
  Ptr<EditList> list{new EditList()};
};

/// Every clip's layer number equals the index of the layer that holds it.
void ExpectLayerNumbersMatch(EditList& list) {
  for (int32_t l = 0; l < list.GetLayerCount(); ++l) {
    Ptr<EditList::Layer> layer = list.GetLayer(l);
    SortedTreeBase::Position position;
    // The loop is ended by the position, which becomes null after the last clip, not by the clip
    // returned.
    for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
      EXPECT_EQ(clip->GetLayer(), l) << Narrow(clip->GetName());
    }
  }
}

// A falling clip stops at the first overlap. D, at 120 to 180, would be free on layer 0, where A
// ends at 100, but B at 50 to 150 blocks it on layer 1, so it stays on layer 2. Touching is no
// overlap: E starts at 350, where C ends, and still reaches layer 0.
TEST_F(EditListTest, ClipsFallAsFarAsTheLayersBelowAreFree) {
  struct Step {
    const char* name;
    int64_t start, length;
    const char* layers;
  } steps[] = {
      {"A", 0, 100, " A:0"},
      {"B", 50, 100, " A:0 | B:1"},               // overlaps A
      {"C", 300, 50, " A:0 C:0 | B:1"},           // overlaps nothing: layer 0
      {"D", 120, 60, " A:0 C:0 | B:1 | D:2"},     // over B, never passes layer 1
      {"E", 350, 10, " A:0 C:0 E:0 | B:1 | D:2"},  // only touches C
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(MakeClip(step.name, step.start, step.length))));
    EXPECT_EQ(DumpLayers(*list), step.layers) << step.name;
    ExpectLayerNumbersMatch(*list);
  }
  EXPECT_EQ(list->GetClipCount(), 5);
  EXPECT_EQ(list->GetEvents().GetCount(), 10);
}

// Placing clips in one go lands each where placing them one after another would: the
// same layers, clip numbers, events, playlist and change count, from an empty list, from
// one with clips, and from one whose top layer a removal without settling left empty.
TEST_F(EditListTest, ClipsPlacedInOneGoLandAsWhenPlacedOneByOne) {
  struct Piece {
    const char* name;
    int64_t start, length;
  };
  // In the last case B at 0 to 100 fits before A on layer 0. C overlaps A and D overlaps B, so
  // both rest on layer 1, where D is listed first because layers are ordered by time and not by
  // placing. In the case with an empty top layer, C falls through that layer to layer 0, while D
  // is stopped by A and reuses it.
  struct Case {
    const char* what;
    std::vector<Piece> before;
    bool emptyTop;  // the top clip of `before` is removed without settling
    std::vector<Piece> placed;
    const char* layers;
  } cases[] = {
      {"end to end", {}, false, {{"A", 0, 100}, {"B", 100, 100}, {"C", 200, 50}}, " A:0 B:0 C:0"},
      {"stacked", {}, false, {{"A", 0, 100}, {"B", 50, 100}, {"C", 60, 10}, {"D", 300, 10}},
       " A:0 D:0 | B:1 | C:2"},
      {"blocked half way", {{"A", 0, 100}, {"B", 50, 100}}, false, {{"C", 300, 50}, {"D", 120, 60}, {"E", 350, 10}},
       " A:0 C:0 E:0 | B:1 | D:2"},
      {"no length first and between", {}, false, {{"Z", 5, 0}, {"A", 0, 100}, {"Y", 10, 0}, {"B", 50, 10}},
       " A:0 | B:1"},
      {"only no length", {{"A", 0, 100}}, false, {{"Z", 5, 0}}, " A:0"},
      {"over an empty top layer", {{"A", 0, 100}, {"B", 10, 20}}, true, {{"C", 200, 10}, {"D", 50, 10}},
       " A:0 C:0 | D:1"},
      {"before the first", {{"A", 500, 100}}, false, {{"B", 0, 100}, {"C", 550, 10}, {"D", 90, 20}},
       " B:0 A:0 | D:1 C:1"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Ptr<EditList> one(new EditList());
    Ptr<EditList> batch(new EditList());
    for (EditList* l : {one.get(), batch.get()}) {
      for (const Piece& p : c.before) l->AddClipOnTop(Ptr<VClip>(MakeClip(p.name, p.start, p.length)));
      if (c.emptyTop) {
        // The removed clip has to lie on the top layer, since removal looks there for its start. B
        // at 10 to 30 overlaps A and so meets this, leaving layer 1 empty.
        const Piece& top = c.before.back();
        ASSERT_TRUE(l->RemoveClip(S(top.start), l->GetLayerCount() - 1, false)) << c.what;
      }
    }
    // Only the growth of the change count from here on is compared, so changes made by the setup
    // do not matter.
    const int32_t oneBefore = one->GetChangeCount();
    const int32_t batchBefore = batch->GetChangeCount();
    std::vector<Ptr<VClip>> ones, batched;
    for (const Piece& p : c.placed) {
      // Each list gets clips of its own, because placing a clip writes its layer number into it
      // and those numbers are compared at the end.
      ones.push_back(Ptr<VClip>(MakeClip(p.name, p.start, p.length)));
      batched.push_back(Ptr<VClip>(MakeClip(p.name, p.start, p.length)));
    }
    int32_t placedOne = 0;
    for (const Ptr<VClip>& clip : ones) placedOne += one->AddClipOnTop(clip) ? 1 : 0;
    std::vector<size_t> failed;
    // The result is the number of clips placed. Clips of no length are neither placed nor reported
    // as failed: four pieces with two of no length give 2 and an empty failure list.
    EXPECT_EQ(batch->AddClipsOnTop(batched, &failed), placedOne) << c.what;
    EXPECT_TRUE(failed.empty()) << c.what;
    EXPECT_EQ(DumpLayers(*one), c.layers) << c.what;
    EXPECT_EQ(DumpLayers(*batch), c.layers) << c.what;
    ExpectLayerNumbersMatch(*batch);
    EXPECT_EQ(batch->GetLayerCount(), one->GetLayerCount()) << c.what;
    EXPECT_EQ(batch->GetClipCount(), one->GetClipCount()) << c.what;
    EXPECT_EQ(batch->GetEvents().GetCount(), one->GetEvents().GetCount()) << c.what;
    EXPECT_EQ(batch->GetChangeCount() - batchBefore, one->GetChangeCount() - oneBefore) << c.what;
    EXPECT_EQ(Calculate(*batch), Calculate(*one)) << c.what;
    // The two vectors run in parallel, so refused clips are compared as well and must have been
    // left with the same layer number.
    for (size_t i = 0; i < ones.size(); ++i) EXPECT_EQ(batched[i]->GetLayer(), ones[i]->GetLayer()) << c.what;
  }
}

TEST_F(EditListTest, ZeroLengthClipsAreRefused) {
  LogCapture log;
  EXPECT_FALSE(list->AddClipOnTop(Ptr<VClip>(MakeClip("Z", 10, 0))));
  // Both ways in refuse the clip, each with its own log text, so the two messages are checked
  // separately.
  EXPECT_FALSE(list->InsertClipAtLayer(Ptr<VClip>(MakeClip("Z", 10, 0)), 0, true, false));
  EXPECT_TRUE(list->IsEmpty());
  EXPECT_EQ(list->GetClipCount(), 0);
  EXPECT_TRUE(log.Contains("Zero length clip given to editList, not adding."));
  EXPECT_TRUE(log.Contains("Zero length clip added to editList"));
}

TEST_F(EditListTest, RemovingTheOnlyTopClipRemovesItsLayerOnlyWhenSettling) {
  for (bool settle : {true, false}) {
    Ptr<EditList> l(new EditList());
    l->AddClipOnTop(Ptr<VClip>(MakeClip("A", 0, 100)));
    l->AddClipOnTop(Ptr<VClip>(MakeClip("B", 10, 20)));
    ASSERT_EQ(l->GetLayerCount(), 2);
    // Removal goes by the exact start: 11 lies inside B, which starts at 10, yet finds nothing.
    EXPECT_FALSE(l->RemoveClip(S(11), 1, settle));  // no clip starts there
    EXPECT_TRUE(l->RemoveClip(S(10), 1, settle));
    // Without settling the emptied layer stays, so layer indexes held by a caller do not shift
    // until it settles the list itself.
    EXPECT_EQ(l->GetLayerCount(), settle ? 1 : 2);
    EXPECT_EQ(l->GetClipCount(), 1);
    EXPECT_EQ(l->GetEvents().GetCount(), 2);
  }
  LogCapture log;
  // A layer that does not exist gives false and a log line here, not an exception.
  EXPECT_FALSE(list->RemoveClip(S(0), 3, true));
  EXPECT_TRUE(log.Contains("EditList::RemoveClip: -------------------------"));
}

TEST_F(EditListTest, SettleLayersChecksItsLayer) {
  list->AddClipOnTop(Ptr<VClip>(MakeClip("A", 0, 100)));
  list->AddClipOnTop(Ptr<VClip>(MakeClip("B", 10, 20)));
  const std::string before = DumpLayers(*list);
  // The index may run from 0 up to and including the layer count. With two layers, 2 is accepted
  // and does nothing, while -1 and 3 throw.
  EXPECT_TRUE(list->SettleLayers(2));  // the layer count: nothing to settle
  EXPECT_EQ(DumpLayers(*list), before);
  EXPECT_THROW(list->SettleLayers(-1), NonFatalException);
  EXPECT_THROW(list->SettleLayers(3), NonFatalException);
  EXPECT_THROW(list->InsertClipAtLayer(Ptr<VClip>(MakeClip("X", 0, 5)), -1, true, false), NonFatalException);
}

TEST_F(EditListTest, InsertClipAtLayerBeyondTheTop) {
  // Without intoExistingLayer: exactly AddClipOnTop.
  list->AddClipOnTop(Ptr<VClip>(MakeClip("A", 0, 100)));
  // B overlaps nothing, so the requested index 5 is ignored and it falls to layer 0 beside A.
  ASSERT_TRUE(list->InsertClipAtLayer(Ptr<VClip>(MakeClip("B", 200, 50)), 5, false, false));
  EXPECT_EQ(DumpLayers(*list), " A:0 B:0");
  // With it: empty layers up to the index, and the clip placed there.
  ASSERT_TRUE(list->InsertClipAtLayer(Ptr<VClip>(MakeClip("C", 400, 50)), 3, false, true));
  EXPECT_EQ(list->GetLayerCount(), 4);
  EXPECT_EQ(list->GetLayer(3)->GetCount(), 1);
  // As a new layer: the clip settles down where it fits.
  ASSERT_TRUE(list->InsertClipAtLayer(Ptr<VClip>(MakeClip("D", 20, 10)), 1, true, false));
  EXPECT_EQ(list->GetLayer(1)->GetCount(), 1);
  ExpectLayerNumbersMatch(*list);
}

// None of these clips overlap, so they share layer 0 of the source, and the single target layer
// then shows what the cut kept.
Ptr<EditList> SourceList() {
  Ptr<EditList> source(new EditList());
  Ptr<ConstantClip> head = MakeClip("H", 100, 200);  // straddles the range start (150)
  head->SetFadeInLength(S(20));
  head->SetSourceOffset(S(1000));
  Ptr<ConstantClip> tail = MakeClip("T", 600, 300);  // straddles the range end
  tail->SetFadeOutLength(S(30));
  Ptr<ConstantClip> exact = MakeClip("E", 400, 100);  // ends at the range end - offset
  exact->SetFadeOutLength(S(10));
  source->AddClipOnTop(Ptr<VClip>(head));
  source->AddClipOnTop(Ptr<VClip>(tail));
  source->AddClipOnTop(Ptr<VClip>(exact));
  source->AddClipOnTop(Ptr<VClip>(MakeClip("early", 0, 50)));  // ends before the range
  return source;
}

TEST_F(EditListTest, InsertEditListCutsToTheRangeAndMoves) {
  SAMPLE64 rangeStart = S(150), rangeEnd = S(1500), applied;
  VList<Ptr<VClip>> inserted;
  // The range start is held against source times and the range end against moved times. The head
  // is cut at 150 before the move by 1000. The clip E ends at 500 + 1000 = 1500, just at the range
  // end, and T would start at 1600, past it.
  ASSERT_TRUE(list->InsertEditList(SourceList(), &inserted, 0, &applied, &rangeStart, &rangeEnd, false, nullptr, 7,
                                   true, S(1000)));
  // The returned list holds four clips, one for each source clip, though only two remain on the
  // layer.
  EXPECT_EQ(inserted.GetCount(), 4);
  EXPECT_EQ(Samples(applied), 1000);
  Ptr<EditList::Layer> layer = list->GetLayer(0);
  ASSERT_EQ(layer->GetCount(), 2);
  SortedTreeBase::Position position;
  Ptr<VClip> h = layer->GetFirst(position);
  EXPECT_EQ(Samples(h->GetStart()), 1150);  // head cut at the range start, then moved
  EXPECT_EQ(Samples(h->GetEnd()), 1300);
  // Cutting 50 samples off the front moves the source offset on by the same 50, so the clip still
  // plays the same material at the same moments. The fade-in goes with the part cut away.
  EXPECT_EQ(Samples(h->GetSourceOffset()), 1050);
  EXPECT_EQ(Samples(h->GetFadeInLength()), 0);
  EXPECT_EQ(h->GetTrackIndex(), 7);
  Ptr<VClip> e = layer->GetNext(position);
  EXPECT_EQ(Samples(e->GetStart()), 1400);
  EXPECT_EQ(Samples(e->GetDuration()), 100);  // keeps its length, loses its fade-out
  EXPECT_EQ(Samples(e->GetFadeOutLength()), 0);
  Ptr<VClip> t = layer->GetNext(position);
  EXPECT_FALSE(t);  // the tail starts past the range end once moved
  EXPECT_EQ(list->GetEvents().GetCount(), 4);
}

TEST_F(EditListTest, InsertEditListAtLayerZeroOrOneGivesTheSameLayers) {
  std::string dumps[2];
  for (int32_t layer : {0, 1}) {
    Ptr<EditList> target(new EditList());
    target->AddClipOnTop(Ptr<VClip>(MakeClip("A", 0, 1000)));
    target->AddClipOnTop(Ptr<VClip>(MakeClip("B", 100, 100)));
    Ptr<EditList> source(new EditList());
    source->AddClipOnTop(Ptr<VClip>(MakeClip("S", 150, 100)));
    // S at 150 to 250 overlaps both A and B. Asked for layer 0 or layer 1, it lands on layer 1
    // either way and pushes B up to layer 2. The null arguments show that the clip list, the
    // applied offset and the range may be left out.
    target->InsertEditList(source, nullptr, layer, nullptr, nullptr, nullptr, false, nullptr, -1, true, SAMPLE64());
    dumps[layer] = DumpLayers(*target);
    ExpectLayerNumbersMatch(*target);
  }
  EXPECT_EQ(dumps[0], dumps[1]);
  EXPECT_EQ(dumps[0], " A:0 | S:1 | B:2");  // directly above layer 0
}

TEST_F(EditListTest, EventsOrderStopsBeforeStartsAndLowerLayersFirst) {
  list->AddClipOnTop(Ptr<VClip>(MakeClip("A", 0, 100)));
  list->AddClipOnTop(Ptr<VClip>(MakeClip("B", 100, 50)));
  list->AddClipOnTop(Ptr<VClip>(MakeClip("C", 100, 20)));
  std::string order;
  EditList::EventPosition position;
  for (Ptr<VEvent> e = list->GetEvents().GetHead(position); e; e = list->GetEvents().GetNext(position)) {
    order += std::string(e->IsStart() ? "+" : "-") + Narrow(e->GetClip()->GetName()) + " ";
  }
  // At 100 A stops before B and C start, and B on layer 0 starts before C on layer 1. Then C stops
  // at 120 and B at 150.
  EXPECT_EQ(order, "+A -A +B +C -C -B ");
  // Removing a clip's events finds them even after its layer number changed.
  Ptr<VClip> c = list->GetClipAtTime(1, S(105));
  ASSERT_TRUE(c);
  list->RemoveClipEvents(c);
  EXPECT_EQ(list->GetEvents().GetCount(), 4);
  // The clip's events are already gone, and asking for their removal again is an error, not a
  // silent no-op.
  EXPECT_THROW(list->RemoveClipEvents(c), NonFatalException);
}

TEST_F(EditListTest, CorruptDurationsAreRepairedToOneSecond) {
  LogCapture log;
  Ptr<ConstantClip> clip = MakeClip("A", 0, 100);
  list->AddClipOnTop(Ptr<VClip>(clip));
  // The clip is changed behind the list's back, so the bad length is noticed only when the events
  // are generated again.
  clip->SetDuration(SAMPLE64() - S(10));  // a negative length wrapped into the day
  list->GenerateEventList();
  // One second is 48000 samples at the fixture's rate.
  EXPECT_EQ(Samples(clip->GetDuration()), 48000);
  EXPECT_TRUE(log.Contains("EditList::GenerateEventListCorrupt clip"));
}

TEST_F(EditListTest, CloneCopiesEveryClipAndRemoveUntaggedKeepsTagged) {
  list->AddClipOnTop(Ptr<VClip>(MakeClip("A", 0, 100)));
  list->AddClipOnTop(Ptr<VClip>(MakeClip("B", 50, 100)));
  Ptr<EditList> copy = list->Clone();
  EXPECT_EQ(DumpLayers(*copy), DumpLayers(*list));
  // The clone must hold clip objects of its own; sharing them would let an edit of one list change
  // the other.
  EXPECT_NE(copy->GetLayer(0)->GetFirstPosition()->item.get(), list->GetLayer(0)->GetFirstPosition()->item.get());
  // Emptiness is judged by the events and not by the layers, so a clone with the same clips still
  // counts as empty.
  EXPECT_TRUE(copy->IsEmpty());  // no events until generated
  list->GetClipAtTime(1, S(60))->SetTagged(true);
  list->RemoveUntaggedClips();
  // A is removed and its layer is left empty; B is not settled down into it.
  EXPECT_EQ(DumpLayers(*list), " | B:1");
  EXPECT_EQ(list->GetEvents().GetCount(), 2);
  list->RemoveAll();
  EXPECT_TRUE(list->IsEmpty());
  EXPECT_EQ(list->GetClipCount(), 0);
}

}  // namespace
