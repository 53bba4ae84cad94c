// Tracks: clip placement and the stale-playlist rule, selection, groups and their
// flags, duplication, and the archive layout at every version that changes it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/TrackStudioModel.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace {

/// A studio model that keeps every parameter in a table.
class FakeStudioModel : public TrackStudioModel {
 public:
  FakeStudioModel() { Install(this); }
  ~FakeStudioModel() override { Install(nullptr); }
  int32_t GetIntParameter(int32_t component, int32_t channel, int32_t parameter) override {
    const auto it = values.find(Key(component, channel, parameter));
    return it == values.end() ? (parameter == kRangeAllowed ? 1 : 0) : it->second;
  }
  void SetIntParameter(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                       const Ptr<VObject>& originator) override {
    values[Key(component, channel, parameter)] = value;
    lastOriginator = originator;
  }
  bool UpdateParameterValue(int32_t component, int32_t channel, int32_t parameter, int32_t value) override {
    if (!engineHandles) return false;
    values[Key(component, channel, parameter)] = value;
    ++updates;
    return true;
  }
  static int64_t Key(int32_t c, int32_t ch, int32_t p) { return (int64_t(c) << 40) | (int64_t(ch) << 20) | p; }
  std::map<int64_t, int32_t> values;
  int32_t updates = 0;
  Ptr<VObject> lastOriginator;
  bool engineHandles = true;  // the edit engine owns the parameters it updates
};

TEST(SimpleTrack, InsertWithoutRecalculationLeavesThePlaylistStale) {
  Ptr<AudioTrack> track(new AudioTrack());
  const Ptr<SimplePlaylist> before = track->GetPlaylist();
  ASSERT_TRUE(track->InsertClip(Ptr<VClip>(MakeClip("a", 0, 1000)), 0, true, false));
  EXPECT_TRUE(track->IsPlaylistStale());
  EXPECT_EQ(track->GetPlaylist().get(), before.get());
  EXPECT_EQ(track->GetClipCount(), 1);

  // The next recalculating change publishes a new, filled playlist.
  ASSERT_TRUE(track->InsertClip(Ptr<VClip>(MakeClip("b", 2000, 1000)), 0, true, true));
  EXPECT_FALSE(track->IsPlaylistStale());
  EXPECT_NE(track->GetPlaylist().get(), before.get());
  EXPECT_EQ(track->GetPlaylist()->GetCount(), 2);
}

TEST(SimpleTrack, IncompatibleInsertArgumentsAreLoggedAndPlacedOnANewLayer) {
  LogCapture log;
  Ptr<AudioTrack> track(new AudioTrack());
  track->SetTrackNumber(3, 7);
  Ptr<ConstantClip> clip = MakeClip("a", 0, 1000);
  ASSERT_TRUE(track->InsertClip(Ptr<VClip>(clip), 0, false, true));
  EXPECT_TRUE(log.Contains("SimpleTrack::InsertClip: Incompatible combination of parameters")) << log.Text();
  EXPECT_FALSE(track->IsPlaylistStale());
  EXPECT_EQ(clip->GetTrackIndex(), 3);
  EXPECT_TRUE(clip->IsHeardInPlaylist());
}

TEST(SimpleTrack, WrongMediaTypeIsRefusedAndNullClipsRaise) {
  Ptr<VideoTrack> video(new VideoTrack());
  EXPECT_EQ(std::u16string(video->GetName()), u"Video");
  EXPECT_FALSE(video->InsertClip(Ptr<VClip>(MakeClip("a", 0, 1000)), 0, true, true));
  EXPECT_FALSE(video->AddClipOnTop(Ptr<VClip>(MakeClip("a", 0, 1000)), true));
  EXPECT_EQ(video->GetClipCount(), 0);
  Ptr<ConstantClip> picture = MakeClip("p", 0, 1000);
  picture->mediaType = 1;
  EXPECT_TRUE(video->AddClipOnTop(Ptr<VClip>(picture), false));
  EXPECT_THROW(video->InsertClip(Ptr<VClip>(), 0, true, true), NonFatalException);

  Ptr<AudioTrack> audio(new AudioTrack());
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

  EXPECT_TRUE(track->SelectTracksRegion(S(199), S(300), -1, -1, false, false, false));
  EXPECT_EQ(track->GetSelectedClips()->GetCount(), 2);
  EXPECT_TRUE(a->IsSelected());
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
  EXPECT_EQ(copy->GetPlaylist()->GetCount(), 0);
  copy->CalculatePlaylist();
  EXPECT_EQ(copy->GetPlaylist()->GetCount(), 1);
}

/// A constant clip that keeps an equaliser bypass flag.
class BypassClip : public ConstantClip {
 public:
  BypassClip() = default;
  BypassClip(const BypassClip&) = default;
  Ptr<VClip> Clone() override { return Ptr<VClip>(new BypassClip(*this)); }
  bool IsEqBypassed() override { return bypassed; }
  void SetEqBypassed(bool on) override { bypassed = on; }
  bool bypassed = false;
};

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
  track->SetEqObserver(Ptr<VTrack>(observer));
  Ptr<ConstantClip> a = MakeBypassClip("a", 0, 1000);
  Ptr<ConstantClip> b = MakeBypassClip("b", 1000, 1000);
  Ptr<ConstantClip> far = MakeBypassClip("far", 5000, 1000);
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
  if (!silenced) silenced = observer->GetTopLayeredClip(S(100));
  ASSERT_TRUE(silenced);
  EXPECT_EQ(silenced->GetGainTenthsDb(), -990);
}

TEST(SimpleTrack, NameIsCutTo63Characters) {
  Ptr<AudioTrack> track(new AudioTrack());
  EXPECT_EQ(std::u16string(track->GetName()), u"Audio");
  const std::u16string longName(100, u'n');
  track->SetName(longName.c_str());
  EXPECT_EQ(std::u16string(track->GetName()).size(), 63u);
}

TEST(GroupTrack, MembersGetHeadAndTailFlags) {
  Ptr<GroupTrack> group(new GroupTrack());
  EXPECT_EQ(group->GetMediaType(), 0);
  EXPECT_EQ(group->GetTrackNumber(), 0);
  Ptr<AudioTrack> t[3] = {Ptr<AudioTrack>(new AudioTrack()), Ptr<AudioTrack>(new AudioTrack()),
                          Ptr<AudioTrack>(new AudioTrack())};
  for (int i = 0; i < 3; ++i) {
    t[i]->SetTrackNumber(i + 1, i + 10);
    group->AddMember(Ptr<VTrack>(t[i]));
  }
  EXPECT_TRUE(t[0]->IsGroupHead());
  EXPECT_FALSE(t[0]->IsGroupTail());
  EXPECT_FALSE(t[1]->IsGroupHead());
  EXPECT_FALSE(t[1]->IsGroupTail());
  EXPECT_TRUE(t[2]->IsGroupTail());
  EXPECT_EQ(group->GetTrackNumber(), 1);
  EXPECT_EQ(group->GetChannel(), 10);
  EXPECT_FALSE(group->CalculatePlaylist());

  // A track already in a group is left alone.
  Ptr<GroupTrack> other(new GroupTrack());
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
  for (int i = 0; i < 9; ++i) {
    members.emplace_back(new AudioTrack());
    members.back()->SetTrackNumber(i, i);
    group->AddMember(Ptr<VTrack>(members.back()));
  }
  members[8]->SetSelected(false, nullptr);
  for (auto& m : members) EXPECT_FALSE(m->IsSelected());
  EXPECT_FALSE(group->IsSelected());
  members[8]->SetSelected(true, nullptr);
  for (auto& m : members) EXPECT_TRUE(m->IsSelected());
  EXPECT_FALSE(group->WasTrackExplicitlySelected(Ptr<VTrack>(members[8])));
  EXPECT_TRUE(log.Contains("This track is not part of the group"));
  members[2]->SetSelected(true, nullptr);
  EXPECT_TRUE(group->WasTrackExplicitlySelected(Ptr<VTrack>(members[2])));
  EXPECT_FALSE(group->WasTrackExplicitlySelected(Ptr<VTrack>(members[1])));

  members[0]->SetSafe(true);
  for (auto& m : members) EXPECT_TRUE(m->IsSafe());
  EXPECT_GT(model.updates, 0);
  group->Ungroup(Ptr<VObject>());
}

TEST(GroupTrack, RangesEventsAndDisplayValueActThroughTheMembers) {
  FakeStudioModel model;
  LogCapture log;
  Ptr<GroupTrack> group(new GroupTrack());
  Ptr<AudioTrack> head(new AudioTrack());
  Ptr<AudioTrack> tail(new AudioTrack());
  head->SetTrackNumber(1, 3);
  tail->SetTrackNumber(2, 4);
  Ptr<ConstantClip> headClip = MakeClip("h", 500, 100);  // 500..600
  Ptr<ConstantClip> tailClip = MakeClip("t", 300, 100);  // 300..400
  ASSERT_TRUE(head->AddClipOnTop(Ptr<VClip>(headClip), true));
  ASSERT_TRUE(tail->AddClipOnTop(Ptr<VClip>(tailClip), true));
  group->AddMember(Ptr<VTrack>(head));
  group->AddMember(Ptr<VTrack>(tail));

  // The earliest next event of any member, never the time asked about.
  EXPECT_EQ(Samples(group->GetNextEventTime(S(0), false, nullptr)), 300);
  EXPECT_EQ(Samples(group->GetNextEventTime(S(350), false, nullptr)), 400);
  EXPECT_EQ(Samples(group->GetNextEventTime(S(450), false, nullptr)), 500);

  // Selecting one member with a time range selects every member and the clips of the
  // range on each.
  head->SetSelected(false, nullptr);
  EXPECT_FALSE(tail->IsSelected());
  TrackRange range;
  range.mode = 2;
  range.start = S(350);
  range.end = S(550);
  EXPECT_TRUE(tail->SetSelected(true, &range));
  EXPECT_TRUE(head->IsSelected());
  EXPECT_TRUE(headClip->IsSelected());
  EXPECT_TRUE(tailClip->IsSelected());
  EXPECT_EQ(model.values[FakeStudioModel::Key(0, 3, TrackStudioModel::kModuleIsSelected)], 1);

  // Selecting the group again changes no member, so the clip selection stays.
  TrackRange elsewhere = range;
  elsewhere.start = S(0);
  elsewhere.end = S(10);
  EXPECT_TRUE(head->SetSelected(true, &elsewhere));
  EXPECT_TRUE(headClip->IsSelected());

  // Keeping only what lies wholly inside 450..700 drops the tail's clip.
  bool changed = false;
  TrackRange inside;
  inside.mode = 2;
  inside.start = S(450);
  inside.end = S(700);
  group->DeselectClipsOutsideRange(inside, true, &changed);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(tailClip->IsSelected());
  EXPECT_TRUE(headClip->IsSelected());
  group->ClearSelectedClips();
  EXPECT_FALSE(headClip->IsSelected());
  EXPECT_FALSE(head->HasSelectedClips());

  // A member refusing range selection stops the group's.
  model.values[FakeStudioModel::Key(9, 0, TrackStudioModel::kRangeAllowed)] = 0;
  EXPECT_FALSE(group->SelectTracksRegion(S(0), S(1000), -1, -1, false, false, false));
  EXPECT_TRUE(log.Contains("GroupTrack::SelectTracksRegion - Failed in call to SelectTracksRegion for track 1"))
      << log.Text();

  // The display value is the head's; setting it reaches the head only.
  group->SetDisplayValue(7);
  EXPECT_EQ(head->GetDisplayValue(), 7);
  EXPECT_EQ(tail->GetDisplayValue(), 0);
  EXPECT_EQ(group->GetDisplayValue(), 7);
  EXPECT_EQ(group->GetMediaType(), 0);
  EXPECT_FALSE(group->IsOfMediaType(0));

  // Dissolving the group unlinks each member's channel on behalf of the originator.
  model.values[FakeStudioModel::Key(0, 3, TrackStudioModel::kChannelLink)] = 1;
  model.values[FakeStudioModel::Key(0, 4, TrackStudioModel::kChannelLink)] = 1;
  const Ptr<VObject> originator(new EditList());
  group->Ungroup(originator);
  EXPECT_EQ(model.values[FakeStudioModel::Key(0, 3, TrackStudioModel::kChannelLink)], 0);
  EXPECT_EQ(model.values[FakeStudioModel::Key(0, 4, TrackStudioModel::kChannelLink)], 0);
  EXPECT_EQ(model.lastOriginator.get(), originator.get());
  EXPECT_EQ(group->GetMembers().GetCount(), 0);
  EXPECT_FALSE(group->WasTrackExplicitlySelected(Ptr<VTrack>(tail)));
}

TEST(GroupTrack, MembersChangeEvenWithoutTheEnginesHandler) {
  const auto countOf = [](const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  const std::string selectedLine =
      "GroupTrack::SelectedTrack - editEngine is NULL meaning either the studio model parameter for "
      "MODULE_IS_SELECTED is NULL or set to a different class";
  const std::string safeLine = "GroupTrack::SetSafe - editEngine is NULL";
  for (const bool withModel : {false, true}) {
    LogCapture log;
    std::unique_ptr<FakeStudioModel> model;
    if (withModel) {
      model = std::make_unique<FakeStudioModel>();
      model->engineHandles = false;
    }
    Ptr<GroupTrack> group(new GroupTrack());
    Ptr<AudioTrack> members[3] = {Ptr<AudioTrack>(new AudioTrack()), Ptr<AudioTrack>(new AudioTrack()),
                                  Ptr<AudioTrack>(new AudioTrack())};
    for (auto& m : members) group->AddMember(Ptr<VTrack>(m));
    members[1]->SetSelected(false, nullptr);
    for (auto& m : members) EXPECT_FALSE(m->IsSelected()) << withModel;
    members[1]->SetSafe(true);
    for (auto& m : members) EXPECT_TRUE(m->IsSafe()) << withModel;
    EXPECT_TRUE(group->IsSafe());
    // One line for each call, however many members there are.
    EXPECT_EQ(countOf(log.Text(), selectedLine), 1u) << log.Text();
    EXPECT_EQ(countOf(log.Text(), safeLine), 1u) << log.Text();
    group->Ungroup(Ptr<VObject>());
  }
}

class TrackArchiveFile {
 protected:
  /// Members and their group hold each other: like a project that closes, the fixture
  /// takes every track it loaded out of its group at the end.
  ~TrackArchiveFile() {
    for (const WeakPtr<VObject>& object : loadedObjects) {
      const Ptr<VObject> held = object.Lock();
      if (VTrack* track = dynamic_cast<VTrack*>(held.get())) track->SetGroupTrack(Ptr<GroupTrack>());
    }
  }
  /// Remembers the objects of a loaded archive for the end of the test.
  void Remember(FileArchive& archive) {
    for (int32_t id = 0; id < archive.GetClassTableEntries(); ++id) {
      loadedObjects.emplace_back(archive.GetObjectById(id));
    }
  }
  /// Stores the roots at `version` and gives back the bytes of the file.
  std::vector<uint8_t> Store(const std::vector<Ptr<VObject>>& roots, int32_t version) {
    {
      FileArchive out;
      out.SetVersionToWrite(version);
      out.Create(true, Path().c_str());
      for (const Ptr<VObject>& root : roots) out.AddObject(root);
      out.StoreAll();
    }
    std::ifstream stream(File(), std::ios::binary);
    return StreamBytes<std::vector<uint8_t>>(stream);
  }
  /// Loads `bytes` as a file; the first `rootCount` roots, and the body of object 1
  /// (the first root).
  std::vector<Ptr<VObject>> Load(const std::vector<uint8_t>& bytes, std::size_t rootCount,
                                 std::vector<uint8_t>* firstBody) {
    {
      std::ofstream stream(File(), std::ios::binary | std::ios::trunc);
      stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    FileArchive in;
    in.Create(false, Path().c_str());
    Remember(in);
    int64_t start = 0, length = 0;
    EXPECT_TRUE(in.GetBodyExtent(1, &start, &length));
    if (firstBody != nullptr) firstBody->assign(bytes.begin() + start, bytes.begin() + start + length);
    firstBodyStart = start;
    std::vector<Ptr<VObject>> loaded;
    for (std::size_t i = 0; i < rootCount; ++i) loaded.push_back(in.GetNextObject());
    return loaded;
  }
  std::vector<Ptr<VObject>> StoreAndLoad(const std::vector<Ptr<VObject>>& roots, int32_t version,
                                         int64_t* firstBodyLength, std::vector<uint8_t>* firstBody = nullptr) {
    std::vector<uint8_t> body;
    std::vector<Ptr<VObject>> loaded = Load(Store(roots, version), roots.size(), &body);
    *firstBodyLength = int64_t(body.size());
    if (firstBody != nullptr) *firstBody = body;
    return loaded;
  }
  std::string File() const { return (folder / "tracks.prj").string(); }
  std::u16string Path() const { return plat::Utf8ToUtf16(File()); }

  ScopedTempFolder folder{"orvix-track-archive"};
  int64_t firstBodyStart = 0;
  std::vector<WeakPtr<VObject>> loadedObjects;
};

class TrackArchiveLinks : public TrackArchiveFile, public ::testing::Test {};

// The archive layout of a track at every version that changes it.
class TrackArchiveVersions : public TrackArchiveFile, public ::testing::TestWithParam<int32_t> {};

/// The bytes of the part every track stores, at version `v`, for a track whose own
/// class stores `displayValue` as the audio and video tracks do.
int64_t SimpleTrackPartBytes(int32_t v, bool storesDisplayValue) {
  const int64_t nameBytes = v >= 76 ? 128 : 64;  // narrow names before the wide-text version
  return 1 + nameBytes + 4 + 4 + (v > 1 ? 4 : 0) + (v > 8 ? 4 : 0) + (v >= 55 ? 1 : 0) + (v > 58 ? 4 : 0) +
         (v > 71 ? 2 : 0) + (v > 74 ? 1 : 0) + (v == 85 || (v > 85 && storesDisplayValue) ? 4 : 0);
}

TEST_P(TrackArchiveVersions, SimpleTrackFieldsFollowTheVersion) {
  const int32_t v = GetParam();
  std::vector<Ptr<VObject>> roots;
  for (int i = 0; i < 3; ++i) {
    Ptr<AudioTrack> track(new AudioTrack());
    track->SetName(u"Foley");
    track->SetTrackNumber(i, i);
    track->SetRouting(6);
    track->SetDisplayValue(11);
    track->SetSafeFlag(true);
    track->SetAttachedObject(Ptr<VObject>(new EditList()));
    roots.push_back(Ptr<VObject>(track));
  }
  Ptr<VideoTrack> video(new VideoTrack());
  video->SetTrackNumber(0, 0);
  video->SetDisplayValue(5);
  Ptr<ConstantClip> picture = MakeClip("p", 0, 1000);
  picture->mediaType = 1;
  ASSERT_TRUE(video->AddClipOnTop(Ptr<VClip>(picture), false));
  roots.push_back(Ptr<VObject>(video));
  int64_t length = 0;
  std::vector<Ptr<VObject>> loaded = StoreAndLoad(roots, v, &length);
  EXPECT_EQ(length, SimpleTrackPartBytes(v, true));
  for (int i = 0; i < 3; ++i) {
    Ptr<AudioTrack> back = PtrCast<AudioTrack>(loaded[std::size_t(i)]);
    ASSERT_TRUE(back) << i;
    EXPECT_EQ(std::u16string(back->GetName()), u"Foley");
    EXPECT_TRUE(back->GetEditList());
    EXPECT_TRUE(back->GetPlaylist());
    EXPECT_EQ(back->GetRouting(), v > 1 ? 6 : -1);
    EXPECT_EQ(back->GetTrackNumber(), v > 8 ? i : 0);
    EXPECT_EQ(back->IsShown(), v < 55 ? (v > 8 ? i < 2 : true) : false) << "no scroller when stored";
    EXPECT_EQ(static_cast<bool>(back->GetAttachedObject()), v > 58);
    EXPECT_EQ(back->IsSafe(), v > 74);
    EXPECT_EQ(back->GetDisplayValue(), v >= 85 ? 11 : 0);
    EXPECT_EQ(back->GetChannel(), -1);
  }
  // A video track comes back as a video track, with its clip and a playlist to fill.
  Ptr<VideoTrack> backVideo = PtrCast<VideoTrack>(loaded[3]);
  ASSERT_TRUE(backVideo);
  EXPECT_EQ(std::u16string(backVideo->GetName()), u"Video");
  EXPECT_EQ(backVideo->GetMediaType(), 1);
  EXPECT_EQ(backVideo->GetClipCount(), v >= 21 ? 1 : 0);  // the edit list's count, stored from 21
  EXPECT_EQ(backVideo->GetDisplayValue(), v >= 85 ? 5 : 0);
  EXPECT_TRUE(backVideo->GetPlaylist());
  EXPECT_EQ(backVideo->GetChannel(), -1);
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
  group->SelectedTrack(true, Ptr<VTrack>(b), nullptr);
  group->ToggleFolded();
  a->SetDisplayValue(9);
  int64_t length = 0;
  std::vector<uint8_t> body;
  std::vector<Ptr<VObject>> loaded =
      StoreAndLoad({Ptr<VObject>(group), Ptr<VObject>(a), Ptr<VObject>(b)}, v, &length, &body);
  // The group's own part: no display value after version 85 (it is the head's), then
  // folded and selected bytes, the member list (count and two references) and, from
  // version 73, the count 8 with eight explicit-selection flags.
  EXPECT_EQ(length, SimpleTrackPartBytes(v, false) + 2 + 4 + 2 * 4 + (v >= 73 ? 4 + 8 : 0));
  if (v >= 73 && body.size() >= 12) {
    const std::vector<uint8_t> tail(body.end() - 12, body.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  }
  Ptr<GroupTrack> back = PtrCast<GroupTrack>(loaded[0]);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsFolded());
  EXPECT_EQ(back->GetDisplayValue(), v >= 85 ? 9 : 0);
  EXPECT_EQ(back->GetMembers().GetCount(), 2);
  EXPECT_EQ(back->WasTrackExplicitlySelected(PtrCast<VTrack>(loaded[2])), v >= 73);
  EXPECT_FALSE(back->WasTrackExplicitlySelected(PtrCast<VTrack>(loaded[1])));
  Ptr<AudioTrack> member = PtrCast<AudioTrack>(loaded[2]);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->GetGroupTrack().get(), back.get());
  EXPECT_EQ(member->IsGroupTail(), v > 71);
  back->Ungroup(Ptr<VObject>());
  group->Ungroup(Ptr<VObject>());
}

INSTANTIATE_TEST_SUITE_P(Versions, TrackArchiveVersions,
                         ::testing::Values(20, 54, 55, 58, 59, 71, 72, 73, 74, 75, 76, 84, 85, 86));

// A project stores its tracks, and reaches each group only through its members: the
// members must keep their group alive once the file (or whoever made the group) lets
// it go.
TEST_F(TrackArchiveLinks, GroupsSurviveASaveAndLoadThroughTheirMembersAlone) {
  FakeStudioModel model;
  std::vector<Ptr<VObject>> project;
  {
    Ptr<GroupTrack> group(new GroupTrack());
    for (int i = 0; i < 4; ++i) {
      Ptr<AudioTrack> track(new AudioTrack());
      track->SetTrackNumber(i, i);
      if (i < 3) group->AddMember(Ptr<VTrack>(track));
      project.push_back(Ptr<VObject>(track));
    }
    group->SelectedTrack(true, PtrCast<VTrack>(project[1]), nullptr);
  }
  // Only the members hold the group now; in memory it must still be there.
  Ptr<AudioTrack> head = PtrCast<AudioTrack>(project[0]);
  ASSERT_TRUE(head->GetGroupTrack());
  WeakPtr<GroupTrack> watchMade(head->GetGroupTrack());

  int64_t length = 0;
  std::vector<Ptr<VObject>> loaded = StoreAndLoad(project, FileArchive::kCurrentVersion, &length);
  for (const Ptr<VObject>& track : project) PtrCast<VTrack>(track)->SetGroupTrack(Ptr<GroupTrack>());
  project.clear();
  head.Release();
  EXPECT_TRUE(watchMade.IsExpired()) << "members that leave let their group go";

  ASSERT_EQ(loaded.size(), 4u);
  std::vector<Ptr<AudioTrack>> tracks;
  for (const Ptr<VObject>& object : loaded) tracks.push_back(PtrCast<AudioTrack>(object));
  Ptr<GroupTrack> group = tracks[0]->GetGroupTrack();
  ASSERT_TRUE(group) << "the loaded head has lost its group";
  WeakPtr<GroupTrack> watchLoaded(group);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tracks[size_t(i)]->GetGroupTrack().get(), group.get());
    EXPECT_TRUE(tracks[size_t(i)]->IsInGroup());
    EXPECT_EQ(tracks[size_t(i)]->IsGroupHead(), i == 0);
    EXPECT_EQ(tracks[size_t(i)]->IsGroupTail(), i == 2);
  }
  EXPECT_FALSE(tracks[3]->IsInGroup());
  EXPECT_EQ(group->GetMembers().GetCount(), 3);
  EXPECT_TRUE(group->WasTrackExplicitlySelected(Ptr<VTrack>(tracks[1])));

  // Selection still spreads from any member to all of them, and no further.
  tracks[1]->SetSelected(false, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(tracks[size_t(i)]->IsSelected()) << i;
  EXPECT_TRUE(tracks[3]->IsSelected());
  tracks[2]->SetSafe(true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tracks[size_t(i)]->IsSafe()) << i;
  EXPECT_FALSE(tracks[3]->IsSafe());

  // Dissolving the group breaks the links both ways: nothing keeps it alive after.
  group->Ungroup(Ptr<VObject>());
  for (const Ptr<AudioTrack>& track : tracks) EXPECT_FALSE(track->IsInGroup());
  EXPECT_FALSE(watchLoaded.IsExpired());
  group.Release();
  EXPECT_TRUE(watchLoaded.IsExpired());
}

// A damaged file whose track names something other than a group track as its group
// (another track, or the track itself) leaves that track in no group; a group whose
// member list names something other than another track leaves that entry out.
TEST_F(TrackArchiveLinks, GroupLinksToAnotherKindOfObjectAreRefused) {
  Ptr<GroupTrack> group(new GroupTrack());
  Ptr<AudioTrack> a(new AudioTrack());
  Ptr<AudioTrack> b(new AudioTrack());
  group->AddMember(Ptr<VTrack>(a));
  std::vector<uint8_t> file = Store({Ptr<VObject>(a), Ptr<VObject>(b)}, FileArchive::kCurrentVersion);
  group->Ungroup(Ptr<VObject>());
  std::vector<uint8_t> body;
  Load(file, 0, &body);
  // The first root's body: selected, the name, the edit list's id, then its group's id.
  const std::size_t groupAt = std::size_t(firstBodyStart) + 1 + 2 * SimpleTrack::kNameLength + 4;
  int32_t secondTrack = -1;
  {
    FileArchive in;
    in.Create(false, Path().c_str());
    Remember(in);
    for (int32_t id = 2; id < in.GetObjectCount() && secondTrack < 0; ++id) {
      if (std::string(in.GetStoredClassName(id)) == b->GetClassName()) secondTrack = id;
    }
  }
  ASSERT_GT(secondTrack, 1);
  std::memcpy(file.data() + groupAt, &secondTrack, 4);

  LogCapture log;
  std::vector<Ptr<VObject>> loaded = Load(file, 2, nullptr);
  Ptr<AudioTrack> back = PtrCast<AudioTrack>(loaded[0]);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->IsInGroup());
  EXPECT_FALSE(back->IsGroupHead()) << "no head flag without a group behind it";
  EXPECT_FALSE(back->IsGroupTail());
  EXPECT_TRUE(log.Contains("the track's group is not a group track")) << log.Text();
  back->SetSelected(false, nullptr);
  EXPECT_FALSE(back->IsSelected());
  EXPECT_TRUE(PtrCast<AudioTrack>(loaded[1])->IsSelected());

  // A group whose member list names an object that is not a track, or the group itself.
  int32_t groupId = -1, editListId = -1;
  int64_t groupStart = 0, groupLength = 0;
  {
    group->AddMember(Ptr<VTrack>(a));
    file = Store({Ptr<VObject>(a)}, FileArchive::kCurrentVersion);
    group->Ungroup(Ptr<VObject>());
    FileArchive in;
    in.Create(false, Path().c_str());
    Remember(in);
    for (int32_t id = 0; id < in.GetClassTableEntries(); ++id) {
      const std::string name = in.GetStoredClassName(id);
      if (name == "GroupTrack") groupId = id;
      if (name == "EditList" && editListId < 0) editListId = id;
    }
    ASSERT_TRUE(in.GetBodyExtent(groupId, &groupStart, &groupLength));
  }
  ASSERT_GT(editListId, 0);
  // The one member's id comes before the count 8 and the eight flags.
  const std::size_t memberAt = std::size_t(groupStart + groupLength) - 12 - 4;
  for (const int32_t stranger : {editListId, groupId}) {
    std::vector<uint8_t> patched = file;
    std::memcpy(patched.data() + memberAt, &stranger, 4);
    LogCapture memberLog;
    loaded = Load(patched, 1, nullptr);
    Ptr<AudioTrack> member = PtrCast<AudioTrack>(loaded[0]);
    ASSERT_TRUE(member && member->GetGroupTrack()) << stranger;
    EXPECT_EQ(member->GetGroupTrack()->GetMembers().GetCount(), 0) << stranger;
    EXPECT_TRUE(memberLog.Contains("a member of the group is not another track")) << memberLog.Text();
    member->SetSelected(false, nullptr);
  }

  // A group track that names itself as its own group.
  Ptr<GroupTrack> selfish(new GroupTrack());
  selfish->SetGroupTrack(selfish);
  file = Store({Ptr<VObject>(selfish)}, FileArchive::kCurrentVersion);
  selfish->SetGroupTrack(Ptr<GroupTrack>());
  loaded = Load(file, 1, nullptr);
  ASSERT_TRUE(loaded[0]);
  EXPECT_FALSE(PtrCast<GroupTrack>(loaded[0])->IsInGroup());
}

// Files older than version 10 no longer open, but the oldest gates of the track part
// still decide what such a body holds.
TEST(SimpleTrackArchive, TheOldestVersionsStoreRoutingAndNumberByTheirGates) {
  for (const int32_t v : {1, 2, 8, 9}) {
    Ptr<AudioTrack> track(new AudioTrack());
    track->SetName(u"Boom");
    track->SetTrackNumber(3, 3);
    track->SetRouting(6);
    ClipTestArchive::Image image;
    Ptr<AudioTrack> back = PtrCast<AudioTrack>(RoundTrip(Ptr<VObject>(track), v, &image));
    ASSERT_TRUE(back) << v;
    // selected, name, edit list and group references, then routing and number.
    EXPECT_EQ(image.bodies.at(1).size(), 1u + 128u + 4u + 4u + (v > 1 ? 4u : 0u) + (v > 8 ? 4u : 0u)) << v;
    EXPECT_EQ(std::u16string(back->GetName()), u"Boom") << v;
    EXPECT_EQ(back->GetRouting(), v > 1 ? 6 : -1) << v;
    EXPECT_EQ(back->GetTrackNumber(), v > 8 ? 3 : 0) << v;
    EXPECT_EQ(back->IsShown(), v <= 8) << "shown exactly when the number is below 2";
  }
}

// Files whose explicit-selection count is not 8: a short count reads only that many
// flags, a longer one passes over the flags a group cannot keep, and a count longer
// than the file is reported rather than read out of step.
class GroupTrackFlagCount : public TrackArchiveFile, public ::testing::Test {
 protected:
  void SetUp() override {
    group = new GroupTrack();
    for (int i = 0; i < 2; ++i) {
      members[i] = new AudioTrack();
      members[i]->SetTrackNumber(i + 1, i + 1);
      group->AddMember(Ptr<VTrack>(members[i]));
    }
    group->SelectedTrack(true, Ptr<VTrack>(members[1]), nullptr);
    file = Store({Ptr<VObject>(group), Ptr<VObject>(members[0]), Ptr<VObject>(members[1])}, 86);
    std::vector<uint8_t> body;
    Load(file, 0, &body);
    countAt = std::size_t(firstBodyStart) + body.size() - 12;
  }
  void TearDown() override { group->Ungroup(Ptr<VObject>()); }

  /// The file with the stored count and flags replaced.
  std::vector<uint8_t> WithFlags(int32_t count, const std::vector<uint8_t>& flags) const {
    std::vector<uint8_t> patched(file.begin(), file.begin() + std::ptrdiff_t(countAt));
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&count);
    patched.insert(patched.end(), c, c + 4);
    patched.insert(patched.end(), flags.begin(), flags.end());
    patched.insert(patched.end(), file.begin() + std::ptrdiff_t(countAt + 12), file.end());
    return patched;
  }

  Ptr<GroupTrack> group;
  Ptr<AudioTrack> members[2];
  std::vector<uint8_t> file;
  std::size_t countAt = 0;
};

TEST_F(GroupTrackFlagCount, ShortAndLongCountsKeepTheArchiveInStep) {
  ASSERT_EQ(std::vector<uint8_t>(file.begin() + std::ptrdiff_t(countAt), file.begin() + std::ptrdiff_t(countAt + 5)),
            (std::vector<uint8_t>{8, 0, 0, 0, 0}));
  struct Case {
    int32_t count;
    std::vector<uint8_t> flags;
    bool secondExplicit;
  };
  const Case cases[] = {
      {0, {}, false},
      {1, {0}, false},
      {2, {0, 1}, true},
      {10, {0, 1, 0, 0, 0, 0, 0, 0, 1, 1}, true},
  };
  for (const Case& c : cases) {
    std::vector<Ptr<VObject>> loaded = Load(WithFlags(c.count, c.flags), 3, nullptr);
    Ptr<GroupTrack> back = PtrCast<GroupTrack>(loaded[0]);
    Ptr<AudioTrack> first = PtrCast<AudioTrack>(loaded[1]);
    Ptr<AudioTrack> second = PtrCast<AudioTrack>(loaded[2]);
    ASSERT_TRUE(back && first && second) << c.count;
    EXPECT_EQ(back->WasTrackExplicitlySelected(Ptr<VTrack>(second)), c.secondExplicit) << c.count;
    EXPECT_FALSE(back->WasTrackExplicitlySelected(Ptr<VTrack>(first))) << c.count;
    // The objects after the group were read in step.
    EXPECT_EQ(second->GetTrackNumber(), 2) << c.count;
    EXPECT_EQ(second->GetGroupTrack().get(), back.get()) << c.count;
    back->Ungroup(Ptr<VObject>());
  }
}

TEST_F(GroupTrackFlagCount, ACountBeyondTheFileIsReported) {
  const std::vector<uint8_t> patched = WithFlags(0x7FFFFFFF, {0, 1, 0, 0, 0, 0, 0, 0});
  {
    std::ofstream stream(File(), std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(patched.data()), std::streamsize(patched.size()));
  }
  FileArchive in;
  EXPECT_THROW(in.Create(false, Path().c_str()), NonFatalException);
}

}  // namespace
