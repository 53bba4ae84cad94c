// Splits and head and tail edits of the edit engine on a project of the studio model:
// fades across the split point, linked pairs, and the range form of a head edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/Locator.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

/// A test clip whose media is `media` samples long.
class MediaClip : public ConstantClip {
 public:
  SAMPLE64 OriginalDuration() override { return SAMPLE64(media); }
  int64_t media = 0;
};

class EditEngineSplit : public EditEngineFixture {
 protected:
  void SetUp() override {
    EditEngineFixture::SetUp();
    engine->SetUndoEnabled(false);
  }
  Ptr<ConstantClip> Put(int32_t track, const char* name, int64_t start, int64_t length) {
    Ptr<ConstantClip> clip = MakeClip(name, start, length);
    EXPECT_TRUE(engine->GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
    clip->SetTrackIndex(track);
    return clip;
  }
  /// "start+length/offset fadein fadeout link" of every clip of a track, in time order.
  std::string Clips(int32_t track) { return ListClips(engine->GetTrack(track)->GetEditList()); }
  /// The same for a clipboard edit list.
  std::string Board(int32_t position) { return ListClips(engine->GetClipboardList(position)); }
  std::string ListClips(const Ptr<EditList>& list) {
    std::vector<Ptr<VClip>> clips;
    if (!list) return "-";
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      const Ptr<EditList::Layer> row = list->GetLayer(layer);
      EditList::Layer::Position at;
      for (Ptr<VClip> clip = row->GetFirst(at); at; clip = row->GetNext(at)) clips.push_back(clip);
    }
    std::sort(clips.begin(), clips.end(),
              [](const Ptr<VClip>& a, const Ptr<VClip>& b) { return a->GetStart().GetPtu() < b->GetStart().GetPtu(); });
    std::string out;
    auto n = [](const SAMPLE64& t) { return std::to_string(static_cast<int64_t>(t.GetSamples())); };
    for (const Ptr<VClip>& clip : clips) {
      if (!out.empty()) out += ' ';
      out += n(clip->GetStart()) + "+" + n(clip->GetDuration()) + "/" + n(clip->GetSourceOffset()) + " " +
             n(clip->GetFadeInLength()) + " " + n(clip->GetFadeOutLength()) + " " + std::to_string(clip->GetLinkGroup());
    }
    return out;
  }
};

TEST_F(EditEngineSplit, FadesFollowTheSplitPoint) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  const Ptr<ConstantClip> clip = Put(0, "a", 0, 4000);
  clip->SetFadeInLength(S(2000));
  clip->SetFadeOutLength(S(500));
  // The head loses the fade-in it cannot hold; the tail keeps the part after the split.
  ASSERT_TRUE(engine->SplitSelectedClips(S(1000), 0, false, nullptr, nullptr, false));
  EXPECT_EQ(Clips(0), "0+1000/0 0 0 0 1000+3000/1000 1000 500 0");
  // A split at an edge leaves the clips alone and reports the time.
  SAMPLE64 point;
  ASSERT_TRUE(engine->SplitSelectedClips(S(1000), 0, false, &point, nullptr, false));
  EXPECT_EQ(point, S(1000));
  EXPECT_EQ(Clips(0), "0+1000/0 0 0 0 1000+3000/1000 1000 500 0");
}

TEST_F(EditEngineSplit, LinkedPairTailsShareANewGroup) {
  Build(0, 2);
  engine->SelectTrackRange(0, 2, 0);
  Put(0, "l", 0, 4000)->SetLinkGroup(7);
  Put(1, "r", 0, 4000)->SetLinkGroup(7);
  ASSERT_TRUE(engine->SplitSelectedClips(S(1500), 0, false, nullptr, nullptr, false));
  const std::string left = Clips(0);
  const std::string right = Clips(1);
  ASSERT_EQ(left.substr(0, 14), "0+1500/0 0 0 7");
  EXPECT_EQ(left, right);  // both tails carry the same new group
  EXPECT_NE(left.substr(left.rfind(' ') + 1), "7");
}

TEST_F(EditEngineSplit, HeadAndTailEdits) {
  struct Case {
    const char* name;
    bool head;
    bool slip;
    int64_t time;
    int64_t fadeIn, fadeOut;
    const char* expected;
  };
  const Case cases[] = {
      {"erase head inside the fade-in", true, false, 1500, 1000, 0, "1500+1500/500 500 0 0"},
      {"erase head past the fade-in", true, false, 2500, 1000, 0, "2500+500/1500 0 0 0"},
      {"erase head into the fade-out", true, false, 2500, 0, 1000, "2500+500/1500 0 0 0"},
      {"erase tail inside the fade-out", false, false, 2500, 0, 1000, "1000+1500/0 0 500 0"},
      {"erase tail into the fade-in", false, false, 1500, 1000, 0, "1000+500/0 0 0 0"},
      {"erase head at the clip's start", true, false, 1000, 0, 0, "1000+2000/0 0 0 0"},
      {"slip head", true, true, 1500, 0, 0, "1500+1500/0 0 0 0"},
      {"slip tail", false, true, 2500, 0, 0, "1000+1500/500 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(0, 1);
    engine->SelectTrackRange(0, 1, 0);
    const Ptr<ConstantClip> clip = Put(0, "a", 1000, 2000);
    if (c.fadeIn) clip->SetFadeInLength(S(c.fadeIn));
    if (c.fadeOut) clip->SetFadeOutLength(S(c.fadeOut));
    engine->SetCurrentTime(S(c.time));
    ASSERT_TRUE(c.head ? engine->HeadSelectedClips(S(c.time), c.slip) : engine->TailSelectedClips(S(c.time), c.slip));
    EXPECT_EQ(Clips(0), c.expected);
  }
}

TEST_F(EditEngineSplit, HeadWithARangeCutsFromTheRangeStart) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  Put(0, "a", 1000, 2000);
  ASSERT_TRUE(engine->SetRange(true, S(1200), S(1800)));
  engine->SetCurrentTime(S(1500));
  ASSERT_TRUE(engine->HeadSelectedClips(S(1500), false));
  EXPECT_EQ(Clips(0), "1000+200/0 0 0 0 1500+1500/500 0 0 0");
  // Outside the range the edit is refused and nothing moves.
  engine->SetCurrentTime(S(2000));
  EXPECT_FALSE(engine->HeadSelectedClips(S(2000), false));
  EXPECT_EQ(Clips(0), "1000+200/0 0 0 0 1500+1500/500 0 0 0");
}

TEST_F(EditEngineSplit, TrimByAmountSlidesEachWindowWithinItsMedia) {
  struct Case {
    int64_t amount;
    const char* first;   // 2000 samples at 1000, offset 500, media 4000 (1500 left after it)
    const char* second;  // 1000 samples at 5000, offset 2000, media 10000 (7000 left after it)
  };
  const Case cases[] = {
      {300, "1300+2000/800 0 0 0", "5300+1000/2300 0 0 0"},
      {2000, "2500+2000/2000 0 0 0", "7000+1000/4000 0 0 0"},   // the first clip alone is limited
      {-200, "800+2000/300 0 0 0", "4800+1000/1800 0 0 0"},
      {-900, "500+2000/0 0 0 0", "4100+1000/1100 0 0 0"},       // likewise backwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    Build(0, 2);
    engine->SelectTrackRange(0, 2, 0);
    auto put = [&](int32_t track, int64_t start, int64_t length, int64_t offset, int64_t media) {
      Ptr<MediaClip> clip(new MediaClip());
      clip->media = media;
      clip->SetStart(S(start));
      clip->SetDuration(S(length));
      clip->SetSourceOffset(S(offset));
      ASSERT_TRUE(engine->GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
      clip->SetTrackIndex(track);
      clip->SetSelected(true);
      engine->GetTrack(track)->GetSelectedClips()->AddTail(Ptr<VClip>(clip));
    };
    put(0, 1000, 2000, 500, 4000);
    put(1, 5000, 1000, 2000, 10000);
    ASSERT_TRUE(engine->TrimSelectedClipsBy(S(c.amount)));
    EXPECT_EQ(Clips(0), c.first);
    EXPECT_EQ(Clips(1), c.second);
  }
}

TEST_F(EditEngineSplit, HeadsAndTailsToTheClipboardKeepTheirFades) {
  struct Case {
    const char* name;
    int32_t mode;
    const char* track;  // the track after the edit
    const char* board;  // its clipboard list, relative to the anchor
    int64_t offset;     // the time's distance from the anchor
  };
  // A clip 0..4000 with a 1000 fade-in and a 1500 fade-out, cut or copied at 3000: a
  // head is anchored at the clip's start, a tail at the frame before the time (1920).
  // A fade longer than its part goes; one reaching over the cut is shortened.
  const Case cases[] = {
      {"cut head", 1, "3000+1000/3000 0 0 0", "0+3000/0 1000 500 0", 3000},
      {"cut tail", 2, "0+3000/0 1000 500 0", "1080+1000/3000 0 0 0", 1080},
      {"copy head", 3, "0+4000/0 1000 1500 0", "0+3000/0 1000 500 0", 3000},
      {"copy tail", 4, "0+4000/0 1000 1500 0", "1080+1000/3000 0 0 0", 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(0, 1);
    engine->SelectTrackRange(0, 1, 0);
    const Ptr<ConstantClip> clip = Put(0, "a", 0, 4000);
    clip->SetFadeInLength(S(1000));
    clip->SetFadeOutLength(S(1500));
    ASSERT_TRUE(engine->SplitSelectedClips(S(3000), c.mode, false, nullptr, nullptr, false));
    EXPECT_EQ(Clips(0), c.track);
    EXPECT_EQ(Board(0), c.board);
    EXPECT_EQ(engine->GetClipboardOffset(), S(c.offset));
    EXPECT_EQ(engine->GetDestinationTrackIndex(), 0);
  }
}

TEST_F(EditEngineSplit, CutTailOfALinkedPairKeepsBothPartsLinkedApart) {
  Build(0, 2);
  engine->SelectTrackRange(0, 2, 0);
  Put(0, "l", 0, 4000)->SetLinkGroup(7);
  Put(1, "r", 0, 4000)->SetLinkGroup(7);
  ASSERT_TRUE(engine->SplitSelectedClips(S(2000), 2, false, nullptr, nullptr, false));
  EXPECT_EQ(Clips(0), "0+2000/0 0 0 7");
  EXPECT_EQ(Clips(1), "0+2000/0 0 0 7");
  const std::string left = Board(0);
  ASSERT_NE(left.substr(left.size() - 2), " 7");
  EXPECT_EQ(left, Board(1));  // both tails carry the same new group
}

TEST_F(EditEngineSplit, ClipboardStartAndEndShowOnlyInRazorMode) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  Put(0, "a", 4000, 4000);
  ASSERT_TRUE(engine->SetRange(true, S(5000), S(7000)));
  ASSERT_TRUE(engine->CopySelectedClips(S(6000)));
  EXPECT_EQ(Board(0), "1160+2000/1000 0 0 0");  // the range start's frame (3840) is the anchor
  EXPECT_EQ(engine->GetClipboardStart(), S(0));
  EXPECT_EQ(engine->GetClipboardEnd(), S(0));
  ASSERT_TRUE(engine->SetEditDepth(2, false));
  EXPECT_EQ(engine->GetClipboardStart(), S(1000));
  EXPECT_EQ(engine->GetClipboardEnd(), S(2000));
}

TEST_F(EditEngineSplit, MovingPartOfALinkedSetUnlinksIt) {
  Build(0, 3);
  engine->SelectTrackRange(0, 2, 0);  // tracks 0 and 1 selected, 2 not
  Put(0, "l", 3000, 1000)->SetLinkGroup(4);
  Put(2, "r", 3000, 1000)->SetLinkGroup(4);
  Put(1, "m", 3000, 1000)->SetLinkGroup(5);
  Put(0, "n", 3000 + 2000, 1000)->SetLinkGroup(5);
  ASSERT_TRUE(engine->OffsetTracks(S(2000), S(500)));
  EXPECT_EQ(Clips(0), "3500+1000/0 0 0 0 5500+1000/0 0 0 5");
  EXPECT_EQ(Clips(1), "3500+1000/0 0 0 5");
  EXPECT_EQ(Clips(2), "3000+1000/0 0 0 0");  // its partner moved without it
  EXPECT_TRUE(Warned(u"Multi-channel clips straddling selected and unselected tracks have been unlinked"));
  // A negative move into a clip that stays lifts the moved clip onto a layer of its own.
  ASSERT_TRUE(engine->OffsetTracks(S(5500), S(-1500)));
  EXPECT_EQ(Clips(0), "3500+1000/0 0 0 0 4000+1000/0 0 0 5");
  EXPECT_EQ(engine->GetTrack(0)->GetEditList()->GetLayerCount(), 2);
}

/// Places a selected clip with media of its own on a track.
Ptr<MediaClip> PutMedia(EditEngine& engine, int32_t track, int64_t start, int64_t length, int64_t offset,
                        int64_t media) {
  Ptr<MediaClip> clip(new MediaClip());
  clip->media = media;
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  clip->SetSourceOffset(S(offset));
  EXPECT_TRUE(engine.GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
  clip->SetTrackIndex(track);
  clip->SetSelected(true);
  engine.GetTrack(track)->GetSelectedClips()->AddTail(Ptr<VClip>(clip));
  return clip;
}

TEST_F(EditEngineSplit, MediaMovesWithinEachClipsMedia) {
  struct Case {
    const char* name;
    bool sync;  // a nudge of the sync (with `limit`), else a media offset
    bool limit;
    int64_t amount;
    int64_t first, second;  // the source offsets after it
  };
  // Offsets 500 and 2000; the media left after the ends is 1500 and 7000.
  const Case cases[] = {
      {"offset later media", false, false, 300, 800, 2300},
      {"offset limited per clip by the media left", false, false, 2000, 2000, 4000},
      {"offset limited per clip by the media's start", false, false, -900, 0, 1100},
      {"sync later amount shows earlier media", true, false, 300, 200, 1700},
      {"sync each clip as far as it goes", true, false, 900, 0, 1100},
      {"sync with the limit moves all alike", true, true, 900, 0, 1500},
      {"sync earlier, limited by the least media left", true, true, -3000, 2000, 3500},
      {"almost a day acts as a small step back", true, false, 4147200000LL - 100, 600, 2100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(0, 2);
    engine->SelectTrackRange(0, 2, 0);
    const Ptr<MediaClip> first = PutMedia(*engine, 0, 1000, 2000, 500, 4000);
    const Ptr<MediaClip> second = PutMedia(*engine, 1, 5000, 1000, 2000, 10000);
    engine->SetCurrentTime(S(1500));
    ASSERT_TRUE(c.sync ? engine->NudgeSyncSelectedClips(S(0), S(c.amount), c.limit, false)
                       : engine->OffsetMediaInSelectedClips(SAMPLE64::Undefined(), S(c.amount)));
    EXPECT_EQ(first->GetSourceOffset(), S(c.first));
    EXPECT_EQ(second->GetSourceOffset(), S(c.second));
    EXPECT_EQ(first->GetStart(), S(1000));  // the clips stay where they are
    EXPECT_EQ(second->GetStart(), S(5000));
  }
}

TEST_F(EditEngineSplit, SyncOfAudioIsNotCutToFrames) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  const Ptr<MediaClip> clip = PutMedia(*engine, 0, 1000, 2000, 5000, 40000);
  ASSERT_TRUE(engine->NudgeSyncSelectedClips(S(0), S(100), false, true));
  EXPECT_EQ(clip->GetSourceOffset(), S(4900));
  // With the limit, a clip at its media's start cannot move earlier media into view.
  clip->SetSourceOffset(S(0));
  EXPECT_FALSE(engine->NudgeSyncSelectedClips(S(0), S(100), true, false));
  EXPECT_TRUE(Warned(u"Cannot Nudge Sync beyond start of media"));
  EXPECT_EQ(clip->GetSourceOffset(), S(0));
}

TEST_F(EditEngineSplit, NudgeMovesAPointRangeWithItsClips) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  Put(0, "a", 1000, 1000);
  ASSERT_TRUE(engine->SetRange(false, S(500), S(500)));
  engine->SetCurrentTime(S(3000));
  // The open range 500..3000 holds the clip: it and the point move on together.
  ASSERT_TRUE(engine->NudgeSelectedClips(S(3000), S(250)));
  EXPECT_EQ(Clips(0), "1250+1000/0 0 0 0");
  EXPECT_EQ(Range(), "1 750-750");
}

TEST_F(EditEngineSplit, GroupClipKeepsItsClipsInPlaceWhateverTheSelectionOrder) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  const Ptr<ConstantClip> late = Put(0, "late", 5000, 1000);
  const Ptr<ConstantClip> early = Put(0, "early", 1000, 1000);
  // Selected late first: the group's start is only known after the second clip.
  for (const Ptr<ConstantClip>& clip : {late, early}) {
    clip->SetSelected(true);
    engine->GetTrack(0)->GetSelectedClips()->AddTail(Ptr<VClip>(clip));
  }
  const Ptr<GroupClip> group = engine->MakeGroupClipOnTrack(engine->GetTrack(0), S(0));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetStart(), S(1000));
  EXPECT_EQ(group->GetEnd(), S(6000));
  EXPECT_EQ(ListClips(group->GetEditList()), "0+1000/0 0 0 0 4000+1000/0 0 0 0");
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 1);
}

TEST_F(EditEngineSplit, JumpPointsFromClipsLayersAndLocators) {
  Build(0, 2);
  Put(0, "low", 1000, 4000);
  Put(0, "high", 2000, 1000);  // on top of "low" from 2000 to 3000
  Put(1, "other", 6000, 1000);
  Ptr<Locator> locator(new Locator());
  locator->SetTime(S(9000));
  engine->GetLocators()->Insert(locator);
  const uint32_t clipsOnly = 8;
  const uint32_t none = 0;
  // No track selected: only the locator counts, and a search with nothing after the
  // time goes round the day to it.
  EXPECT_EQ(engine->FindNextEventTime(S(0)), S(9000));
  EXPECT_EQ(engine->FindNextEventTime(S(9500)), S(9000));
  EXPECT_EQ(engine->FindNextEventTime(S(9500), &clipsOnly), S(9500));
  EXPECT_EQ(engine->FindNextEventTime(S(100), &none), S(100));
  EXPECT_TRUE(Warned(u"No jump point types are set."));
  engine->SelectTrackRange(0, 2, 0);
  // Hidden under "high", "low" has no edge of its own at 2000..3000 while layers are not shown.
  EXPECT_EQ(engine->FindNextEventTime(S(1000), &clipsOnly), S(2000));
  EXPECT_EQ(engine->FindNextEventTime(S(3000), &clipsOnly), S(5000));
  EXPECT_EQ(engine->FindPrevEventTime(S(5000), &clipsOnly), S(3000));
  // From exactly an edge, a jump back goes to the edge before it.
  EXPECT_EQ(engine->FindPrevEventTime(S(2000), &clipsOnly), S(1000));
  EXPECT_EQ(engine->FindNextEventTime(S(5000)), S(6000));
  EXPECT_EQ(engine->FindPrevEventTime(S(1000)), S(9000));  // round the day backwards
}

TEST_F(EditEngineSplit, VideoClipsNudgeByWholeFrames) {
  Build(1, 0);
  engine->SelectTrackRange(0, 1, 0);
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetStart(S(3840));  // frame 2
  clip->SetDuration(S(1920 * 5));
  ASSERT_TRUE(engine->GetTrack(0)->AddClipOnTop(Ptr<VClip>(clip), true));
  engine->SetCurrentTime(S(5000));
  ASSERT_TRUE(engine->NudgeSelectedClips(S(5000), S(900)));  // less than half a frame
  EXPECT_EQ(clip->GetStart(), S(3840));
  ASSERT_TRUE(engine->NudgeSelectedClips(S(5000), S(1000)));  // more than half a frame
  EXPECT_EQ(clip->GetStart(), S(5760));
}

}  // namespace
