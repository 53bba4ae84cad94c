// Tracks: clip placement and the stale-playlist rule, selection, groups and their
// flags, duplication, and the archive layout at every version that changes it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/ScopedTempFolder.h"
#include "media/tests/LogCapture.h"
#include "platform/WinText.h"
#include "runtime/FileArchive.h"
#include "timeline/AudioTrack.h"
#include "timeline/GroupTrack.h"
#include "timeline/TrackStudioModel.h"
#include "timeline/VideoTrack.h"
#include "timeline/tests/EditListTestSupport.h"

namespace {

/// A studio model that keeps every parameter in a table.
class FakeStudioModel : public TrackStudioModel {
 public:
  // The model is the installed one for exactly its own lifetime. Keep one alive at a time:
  // destroying either of two would leave none installed.
  FakeStudioModel() { Install(this); }
  ~FakeStudioModel() override { Install(nullptr); }
  int32_t GetIntParameter(int32_t component, int32_t channel, int32_t parameter) override {
    const auto it = values.find(Key(component, channel, parameter));
    // Unset parameters read as 0 except kRangeAllowed, which reads as 1 so that region selection
    // works until a test turns it off.
    return it == values.end() ? (parameter == kRangeAllowed ? 1 : 0) : it->second;
  }
  void SetIntParameter(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                       const Ptr<VObject>&) override {
    values[Key(component, channel, parameter)] = value;
  }
  // Stores like SetIntParameter() but also counts, so updates shows that a change took this path.
  bool UpdateParameterValue(int32_t component, int32_t channel, int32_t parameter, int32_t value) override {
    values[Key(component, channel, parameter)] = value;
    ++updates;
    return true;
  }
  // Packs the parameter into the low 20 bits, the channel from bit 20 and the component from bit
  // 40. Key(0, 5, p) is 5 * 1048576 + p. Keys stay distinct while channel and parameter are not
  // negative and below 1048576.
  static int64_t Key(int32_t c, int32_t ch, int32_t p) { return (int64_t(c) << 40) | (int64_t(ch) << 20) | p; }
  std::map<int64_t, int32_t> values;
  int32_t updates = 0;
};

TEST(SimpleTrack, InsertWithoutRecalculationLeavesThePlaylistStale) {
  Ptr<AudioTrack> track(new AudioTrack());
  // Holding a reference keeps the old playlist alive, so its address cannot be reused and the
  // pointer comparisons below are meaningful.
  const Ptr<SimplePlaylist> before = track->GetPlaylist();
  // The last argument asks for recalculation. With false the clip enters the edit list, but the
  // published playlist object stays as it was.
  ASSERT_TRUE(track->InsertClip(Ptr<VClip>(MakeClip("a", 0, 1000)), 0, true, false));
  EXPECT_TRUE(track->IsPlaylistStale());
  EXPECT_EQ(track->GetPlaylist().get(), before.get());
  EXPECT_EQ(track->GetClipCount(), 1);

  // The next recalculating change publishes a new, filled playlist.
  ASSERT_TRUE(track->InsertClip(Ptr<VClip>(MakeClip("b", 2000, 1000)), 0, true, true));
  EXPECT_FALSE(track->IsPlaylistStale());
  EXPECT_NE(track->GetPlaylist().get(), before.get());
  // Both clips are there: the recalculation also picks up the one inserted while the playlist was
  // stale.
  EXPECT_EQ(track->GetPlaylist()->GetCount(), 2);
}

TEST(SimpleTrack, IncompatibleInsertArgumentsAreLoggedAndPlacedOnANewLayer) {
  LogCapture log;
  Ptr<AudioTrack> track(new AudioTrack());
  // The first argument is the track number, the second the channel. The clip's track index below
  // follows the number, 3.
  track->SetTrackNumber(3, 7);
  Ptr<ConstantClip> clip = MakeClip("a", 0, 1000);
  // False for a new layer does not go with true for recalculation. The call logs this but still
  // succeeds and recalculates.
  ASSERT_TRUE(track->InsertClip(Ptr<VClip>(clip), 0, false, true));
  EXPECT_TRUE(log.Contains("SimpleTrack::InsertClip: Incompatible combination of parameters")) << log.Text();
  EXPECT_FALSE(track->IsPlaylistStale());
  EXPECT_EQ(clip->GetTrackIndex(), 3);
  EXPECT_TRUE(clip->IsHeardInPlaylist());
}

TEST(SimpleTrack, WrongMediaTypeIsRefusedAndNullClipsRaise) {
  Ptr<VideoTrack> video(new VideoTrack());
  EXPECT_EQ(std::u16string(video->GetName()), u"Video");
  // The test clip counts as audio until its mediaType is set to 1, so both ways of adding it
  // return false and leave the track empty.
  EXPECT_FALSE(video->InsertClip(Ptr<VClip>(MakeClip("a", 0, 1000)), 0, true, true));
  EXPECT_FALSE(video->AddClipOnTop(Ptr<VClip>(MakeClip("a", 0, 1000)), true));
  EXPECT_EQ(video->GetClipCount(), 0);
  Ptr<ConstantClip> picture = MakeClip("p", 0, 1000);
  picture->mediaType = 1;
  EXPECT_TRUE(video->AddClipOnTop(Ptr<VClip>(picture), false));
  // A null clip raises, while a clip of the wrong media type just returns false.
  EXPECT_THROW(video->InsertClip(Ptr<VClip>(), 0, true, true), NonFatalException);

  Ptr<AudioTrack> audio(new AudioTrack());
  // Without an edit list even a valid clip of the right type raises.
  audio->SetEditList(Ptr<EditList>());
  EXPECT_THROW(audio->InsertClip(Ptr<VClip>(MakeClip("a", 0, 10)), 0, true, true), NonFatalException);
}

TEST(SimpleTrack, VideoTrackIgnoresMuteAndSolo) {
  FakeStudioModel model;
  Ptr<VideoTrack> video(new VideoTrack());
  video->SetMute(true);
  EXPECT_FALSE(video->IsMuted());
  EXPECT_FALSE(video->CanMute());
  Ptr<AudioTrack> audio(new AudioTrack());
  // The number 1 and the channel 5 differ on purpose: the mute value is found in the model under
  // channel 5.
  audio->SetTrackNumber(1, 5);
  audio->SetMute(true);
  EXPECT_TRUE(audio->IsMuted());
  EXPECT_EQ(model.values[FakeStudioModel::Key(0, 5, TrackStudioModel::kMute)], 1);
}

TEST(SimpleTrack, RangeSelectionFollowsTrackSelectionAndRangeMode) {
  FakeStudioModel model;
  Ptr<AudioTrack> track(new AudioTrack());
  Ptr<ConstantClip> a = MakeClip("a", 100, 100);  // 100..200
  Ptr<ConstantClip> b = MakeClip("b", 250, 100);  // 250..350
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(a), false));
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(b), true));

  // The range 199..300 meets the last sample of a (100..200) and the first 50 samples of b
  // (250..350). Overlap is enough here, so both are selected.
  EXPECT_TRUE(track->SelectTracksRegion(S(199), S(300), -1, -1, false, false, false));
  EXPECT_EQ(track->GetSelectedClips()->GetCount(), 2);
  EXPECT_TRUE(a->IsSelected());
  // With the fifth argument true a clip must lie wholly inside the range. Neither does, so the
  // earlier selection is cleared, yet the call still returns true.
  EXPECT_TRUE(track->SelectTracksRegion(S(200), S(300), -1, -1, true, false, false));
  EXPECT_EQ(track->GetSelectedClips()->GetCount(), 0) << "no clip lies wholly inside 200..300";
  EXPECT_FALSE(a->IsSelected());

  // A track that is not selected clears its selection, selects nothing, yet succeeds.
  ASSERT_TRUE(track->SelectTracksRegion(S(0), S(1000), -1, -1, false, false, false));
  track->SetSelected(false, nullptr);
  EXPECT_FALSE(track->HasSelectedClips());
  EXPECT_TRUE(track->SelectTracksRegion(S(0), S(1000), -1, -1, false, false, false));
  EXPECT_FALSE(track->HasSelectedClips());

  LogCapture log;
  // With range mode off the call returns false, unlike the unselected track above, which returns
  // true with nothing selected.
  model.values[FakeStudioModel::Key(9, 0, TrackStudioModel::kRangeAllowed)] = 0;
  EXPECT_FALSE(track->SelectTracksRegion(S(0), S(1000), -1, -1, false, false, false));
}

TEST(SimpleTrack, DuplicateClonesClipsButNotThePlaylist) {
  Ptr<AudioTrack> track(new AudioTrack());
  track->SetName(u"Dialogue");
  track->SetTrackNumber(4, 9);
  track->SetRouting(2);
  Ptr<ConstantClip> a = MakeClip("a", 0, 1000);
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(a), true));
  // Name, numbers, routing and clips carry over. The copy gets an edit list and clips of its own,
  // so later edits to one track do not reach the other.
  Ptr<VTrack> copy = track->Duplicate();
  ASSERT_TRUE(copy);
  EXPECT_STREQ(copy->GetClassName(), "SimpleTrack");
  EXPECT_EQ(std::u16string(copy->GetName()), u"Dialogue");
  EXPECT_EQ(copy->GetTrackNumber(), 4);
  EXPECT_EQ(copy->GetChannel(), 9);
  EXPECT_EQ(copy->GetRouting(), 2);
  EXPECT_EQ(copy->GetClipCount(), 1);
  EXPECT_NE(copy->GetEditList().get(), track->GetEditList().get());
  EXPECT_NE(copy->GetClipAtTime(S(10), 0).get(), a.get());
  // The copy already has its clip, but its playlist stays empty until CalculatePlaylist() is
  // called. Callers have to do that before they use the playlist.
  EXPECT_EQ(copy->GetPlaylist()->GetCount(), 0);
  copy->CalculatePlaylist();
  EXPECT_EQ(copy->GetPlaylist()->GetCount(), 1);
}

/// A constant clip that keeps an equaliser bypass flag.
class BypassClip : public ConstantClip {
 public:
  BypassClip() = default;
  BypassClip(const BypassClip&) = default;
  // Cloning through this class keeps the bypass flag in the copy. A cleared flag on an observer's
  // clip therefore shows that the track cleared it, not that the clone lost it.
  Ptr<VClip> Clone() override { return Ptr<VClip>(new BypassClip(*this)); }
  bool IsEqBypassed() override { return bypassed; }
  void SetEqBypassed(bool on) override { bypassed = on; }
  bool bypassed = false;
};

// Widens the name one char at a time, which is right for ASCII names only.
Ptr<ConstantClip> MakeBypassClip(const char* name, int64_t start, int64_t length) {
  Ptr<BypassClip> clip(new BypassClip());
  std::u16string wide;
  for (const char* p = name; *p != 0; ++p) wide += char16_t(*p);
  clip->SetName(wide.c_str());
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  return Ptr<ConstantClip>(clip);
}

TEST(SimpleTrack, EqObserverReceivesSilencedCopiesAroundTheBypassedClip) {
  Ptr<AudioTrack> track(new AudioTrack());
  Ptr<AudioTrack> observer(new AudioTrack());
  observer->SetTrackNumber(9, 9);
  // The observer has to be set before the clips are added, because it receives its copies while
  // the track recalculates.
  track->SetEqObserver(Ptr<VTrack>(observer));
  Ptr<ConstantClip> a = MakeBypassClip("a", 0, 1000);
  Ptr<ConstantClip> b = MakeBypassClip("b", 1000, 1000);
  Ptr<ConstantClip> far = MakeBypassClip("far", 5000, 1000);
  // Bypass and link group are set before b is added, so they are in place when the last add, the
  // only recalculating one, passes the copies on.
  b->SetEqBypassed(true);
  b->SetLinkGroup(4);
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(a), false));
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(far), false));
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(b), true));

  // The clips meeting b's span (a ends at b's start, so only b) are copied; the copy
  // of the kept clip keeps its gain, has no link group and no bypass.
  EXPECT_EQ(observer->GetClipCount(), 1);
  Ptr<VClip> copy = observer->GetClipAtTime(S(1500), 0);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), b.get());
  EXPECT_EQ(copy->GetGainTenthsDb(), 0);
  EXPECT_EQ(copy->GetLinkGroup(), 0);
  EXPECT_FALSE(copy->IsEqBypassed());
  EXPECT_EQ(copy->GetTrackIndex(), 9);
  EXPECT_EQ(observer->GetPlaylist()->GetCount(), 1);

  // Widened to a's span too, the other clip is copied silenced.
  observer->CopyClipsFromEditList(track->GetEditList(), Ptr<VClip>(b), S(500), S(1500));
  EXPECT_EQ(observer->GetClipCount(), 2);
  Ptr<VClip> silenced = observer->GetClipAtTime(S(100), 0);
  // The silenced copy may lie on another layer than 0, so the lookup falls back to the topmost
  // clip at that time.
  if (!silenced) silenced = observer->GetTopLayeredClip(S(100));
  ASSERT_TRUE(silenced);
  // In tenths of a decibel -990 is -99 dB: the clip keeps its place on the observer but is
  // practically inaudible.
  EXPECT_EQ(silenced->GetGainTenthsDb(), -990);
}

TEST(SimpleTrack, NameIsCutTo63Characters) {
  Ptr<AudioTrack> track(new AudioTrack());
  EXPECT_EQ(std::u16string(track->GetName()), u"Audio");
  // 100 characters are cut to 63. With a terminator that makes 64 units of two bytes, which agrees
  // with the 128 name bytes in the archive test below.
  const std::u16string longName(100, u'n');
  track->SetName(longName.c_str());
  EXPECT_EQ(std::u16string(track->GetName()).size(), 63u);
}

TEST(GroupTrack, MembersGetHeadAndTailFlags) {
  Ptr<GroupTrack> group(new GroupTrack());
  // An empty group answers 0 for media type and track number. Once it has members, number and
  // channel come from the first one, here 1 and 10.
  EXPECT_EQ(group->GetMediaType(), 0);
  EXPECT_EQ(group->GetTrackNumber(), 0);
  Ptr<AudioTrack> t[3] = {Ptr<AudioTrack>(new AudioTrack()), Ptr<AudioTrack>(new AudioTrack()),
                          Ptr<AudioTrack>(new AudioTrack())};
  for (int i = 0; i < 3; ++i) {
    // Numbers and channels are set before joining and differ from the loop index, so the group's
    // later answers can be traced to member 0.
    t[i]->SetTrackNumber(i + 1, i + 10);
    group->AddMember(Ptr<VTrack>(t[i]));
  }
  EXPECT_TRUE(t[0]->IsGroupHead());
  EXPECT_FALSE(t[0]->IsGroupTail());
  EXPECT_FALSE(t[1]->IsGroupHead());
  EXPECT_FALSE(t[1]->IsGroupTail());
  // The tail flag belongs to the last member added, and the middle one has neither flag.
  EXPECT_TRUE(t[2]->IsGroupTail());
  EXPECT_EQ(group->GetTrackNumber(), 1);
  EXPECT_EQ(group->GetChannel(), 10);
  EXPECT_FALSE(group->CalculatePlaylist());

  // A track already in a group is left alone.
  Ptr<GroupTrack> other(new GroupTrack());
  // The refusal is silent: nothing is raised, the second group stays empty and the track keeps its
  // first group.
  other->AddMember(Ptr<VTrack>(t[1]));
  EXPECT_EQ(other->GetMembers().GetCount(), 0);
  EXPECT_EQ(t[1]->GetGroupTrack().get(), group.get());

  group->Ungroup(Ptr<VObject>());
  for (auto& track : t) {
    EXPECT_FALSE(track->IsInGroup());
    EXPECT_FALSE(track->IsGroupHead());
    EXPECT_FALSE(track->IsGroupTail());
  }
}

TEST(GroupTrack, SelectionReachesEveryMemberButFlagsOnlyTheFirstEight) {
  FakeStudioModel model;
  LogCapture log;
  Ptr<GroupTrack> group(new GroupTrack());
  std::vector<Ptr<AudioTrack>> members;
  // Nine members give indices 0 to 8, so the last is the first one beyond the eight explicit
  // flags.
  for (int i = 0; i < 9; ++i) {
    members.emplace_back(new AudioTrack());
    members.back()->SetTrackNumber(i, i);
    group->AddMember(Ptr<VTrack>(members.back()));
  }
  // Selecting or deselecting one member changes the whole group, the group track included.
  members[8]->SetSelected(false, nullptr);
  for (auto& m : members) EXPECT_FALSE(m->IsSelected());
  EXPECT_FALSE(group->IsSelected());
  members[8]->SetSelected(true, nullptr);
  for (auto& m : members) EXPECT_TRUE(m->IsSelected());
  // Member 8 has no flag of its own, so the query returns false and logs the message, although the
  // track is a member and is selected.
  EXPECT_FALSE(group->WasTrackExplicitlySelected(Ptr<VTrack>(members[8])));
  EXPECT_TRUE(log.Contains("This track is not part of the group"));
  members[2]->SetSelected(true, nullptr);
  EXPECT_TRUE(group->WasTrackExplicitlySelected(Ptr<VTrack>(members[2])));
  // Member 1 is selected only because the group is. The explicit flag stays with the member that
  // was selected directly, here member 2.
  EXPECT_FALSE(group->WasTrackExplicitlySelected(Ptr<VTrack>(members[1])));

  // The safe state spreads to all members like the selection does, and it reaches the studio model
  // through UpdateParameterValue().
  members[0]->SetSafe(true);
  for (auto& m : members) EXPECT_TRUE(m->IsSafe());
  EXPECT_GT(model.updates, 0);
  group->Ungroup(Ptr<VObject>());
}

// The archive layout of a track at every version that changes it.
class TrackArchiveVersions : public ::testing::TestWithParam<int32_t> {
 protected:
  // Writes the roots at the given version, reads them back in the same order and reports the body
  // length of object 1, the first root.
  std::vector<Ptr<VObject>> StoreAndLoad(const std::vector<Ptr<VObject>>& roots, int32_t version,
                                         int64_t* firstBodyLength) {
    const std::string file = (folder / "tracks.prj").string();
    const std::u16string path = plat::Utf8ToUtf16(file);
    {
      // The block destroys the writing archive before the same file is opened for reading.
      FileArchive out;
      out.SetVersionToWrite(version);
      out.Create(true, path.c_str());
      for (const Ptr<VObject>& root : roots) out.AddObject(root);
      out.StoreAll();
    }
    FileArchive in;
    in.Create(false, path.c_str());
    int64_t start = 0;
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(in.GetBodyExtent(1, &start, firstBodyLength));
    std::vector<Ptr<VObject>> loaded;
    for (std::size_t i = 0; i < roots.size(); ++i) loaded.push_back(in.GetNextObject());
    return loaded;
  }
  ScopedTempFolder folder{"orvix-track-archive"};
};

TEST_P(TrackArchiveVersions, SimpleTrackFieldsFollowTheVersion) {
  const int32_t v = GetParam();
  std::vector<Ptr<VObject>> roots;
  // Three tracks are needed: the numbers 0, 1 and 2 fall on both sides of the i < 2 check below.
  for (int i = 0; i < 3; ++i) {
    Ptr<AudioTrack> track(new AudioTrack());
    track->SetName(u"Foley");
    track->SetTrackNumber(i, i);
    track->SetRouting(6);
    track->SetDisplayValue(11);
    track->SetSafeFlag(true);
    // An edit list serves as the attached object simply because it is a VObject that can be
    // archived.
    track->SetAttachedObject(Ptr<VObject>(new EditList()));
    roots.push_back(Ptr<VObject>(track));
  }
  int64_t length = 0;
  std::vector<Ptr<VObject>> loaded = StoreAndLoad(roots, v, &length);
  const int64_t nameBytes = v >= 76 ? 128 : 64;  // narrow names before the wide-text version
  // Each bracket is a field that came with a version. Version 20 gives 1 + 64 + 4 + 4 + 4 + 4 = 81
  // bytes, version 86 gives 157. A new field needs a term here and its two border versions in the
  // list at the end.
  const int64_t expected = 1 + nameBytes + 4 + 4 + (v > 1 ? 4 : 0) + (v > 8 ? 4 : 0) + (v >= 55 ? 1 : 0) +
                           (v > 58 ? 4 : 0) + (v > 71 ? 2 : 0) + (v > 74 ? 1 : 0) + (v >= 85 ? 4 : 0);
  EXPECT_EQ(length, expected);
  for (int i = 0; i < 3; ++i) {
    Ptr<AudioTrack> back = PtrCast<AudioTrack>(loaded[std::size_t(i)]);
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(std::u16string(back->GetName()), u"Foley");
    EXPECT_TRUE(back->GetEditList());
    EXPECT_TRUE(back->GetPlaylist());
    // A field the version does not store comes back as its default: -1 for routing, 0 for the
    // display value, null for the attached object.
    EXPECT_EQ(back->GetRouting(), v > 1 ? 6 : -1);
    EXPECT_EQ(back->GetTrackNumber(), v > 8 ? i : 0);
    // Below 55 the flag is not stored, and loading shows tracks 0 and 1 but hides track 2. From 55
    // on the stored flag counts, and it is false here.
    EXPECT_EQ(back->IsShown(), v < 55 ? (v > 8 ? i < 2 : true) : false) << "no scroller when stored";
    EXPECT_EQ(static_cast<bool>(back->GetAttachedObject()), v > 58);
    EXPECT_EQ(back->IsSafe(), v > 74);
    EXPECT_EQ(back->GetDisplayValue(), v >= 85 ? 11 : 0);
    // The channel is not restored at any tested version: it was set to i and comes back as -1.
    EXPECT_EQ(back->GetChannel(), -1);
  }
}

TEST_P(TrackArchiveVersions, GroupTrackKeepsMembersAndExplicitFlags) {
  const int32_t v = GetParam();
  Ptr<GroupTrack> group(new GroupTrack());
  Ptr<AudioTrack> a(new AudioTrack());
  Ptr<AudioTrack> b(new AudioTrack());
  a->SetTrackNumber(1, 1);
  b->SetTrackNumber(2, 2);
  group->AddMember(Ptr<VTrack>(a));
  group->AddMember(Ptr<VTrack>(b));
  // Marks b as explicitly selected through the group, so that the flags of a and b differ after
  // loading.
  group->SelectedTrack(true, Ptr<VTrack>(b), nullptr);
  group->ToggleFolded();
  int64_t length = 0;
  // The members are stored as roots next to their group, so loaded[1] is a and loaded[2] is b.
  std::vector<Ptr<VObject>> loaded = StoreAndLoad({Ptr<VObject>(group), Ptr<VObject>(a), Ptr<VObject>(b)}, v, &length);
  Ptr<GroupTrack> back = PtrCast<GroupTrack>(loaded[0]);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsFolded());
  EXPECT_EQ(back->GetMembers().GetCount(), 2);
  // Explicit flags survive from version 73. Before that b comes back as a member without its flag.
  EXPECT_EQ(back->WasTrackExplicitlySelected(PtrCast<VTrack>(loaded[2])), v >= 73);
  EXPECT_FALSE(back->WasTrackExplicitlySelected(PtrCast<VTrack>(loaded[1])));
  Ptr<AudioTrack> member = PtrCast<AudioTrack>(loaded[2]);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->GetGroupTrack().get(), back.get());
  // The tail flag is restored above version 71, the same border at which the expected track length
  // grows by two bytes.
  EXPECT_EQ(member->IsGroupTail(), v > 71);
  back->Ungroup(Ptr<VObject>());
  group->Ungroup(Ptr<VObject>());
}

// Nearly all values are pairs around a border, such as 54 and 55 or 84 and 85. The lowest is 20,
// so the v > 1 and v > 8 conditions hold in each run.
INSTANTIATE_TEST_SUITE_P(Versions, TrackArchiveVersions, ::testing::Values(20, 54, 55, 58, 59, 71, 72, 73, 74, 75, 76, 84, 85, 86));

}  // namespace
