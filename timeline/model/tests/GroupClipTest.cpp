// Group clips over their edit list and playlist, their archive layout, and master
// groups.
#include "timeline/model/GroupClip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/VException.h"
#include "base/VList.h"
#include "base/tests/LogCapture.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// Builds group clips from small clips with known names and spans and checks where their contents
// land, either as text dumps of layers and playlists or as samples whose value is the position
// they were read from. The first tests add, render, clone and move contents; the next store groups
// at the archive versions where the layout changes and read them back. The last ones link groups
// through a master group and check how its members clone, measure their extent and follow a move
// across tracks. Times are in samples at 48000 per second.
SAMPLE64 Seconds(double s) { return SAMPLE64(s * 48000.0); }

// Renders each sample as the group position it plays at (floats), and records the
// profile requests it is asked for.
class RampClip : public VClip {
 public:
  RampClip() = default;
  RampClip(const RampClip& other) = default;
  const char* GetClassName() const override { return "RampClip"; }
  int32_t GetClipType() override { return kClipTypeAudio; }
  Ptr<VClip> Clone() override { return Ptr<VClip>(new RampClip(*this)); }
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool, bool,
                             int32_t) override {
    if (bytesPerSample != 4) return false;
    // Requests are recorded before the result is decided, so a test can see what was asked for
    // even when the fill reports failure.
    requests.emplace_back(int64_t(time.GetSamples()), count);
    auto* out = static_cast<float*>(buffer);
    // A sample's value is its own position, which a float holds exactly up to 2^24. A shifted,
    // repeated or skipped sample can thus be read straight from the output.
    for (int32_t i = 0; i < count; ++i) out[i] = float(time.GetSamples() + i);
    // The buffer is filled even when failure is reported, so a caller has to go by the result and
    // not by the data.
    return !fail;
  }
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double step, int32_t*) override {
    profileTime = int64_t(time.GetSamples());
    profileStep = step;
    // A constant profile leaves the gain as the only thing that can change the values, while the
    // position and step are checked through the recorded fields.
    for (int32_t i = 0; i < count; ++i) buffer[i] = 1000;
    return !fail;
  }

  std::vector<std::pair<int64_t, int32_t>> requests;
  int64_t profileTime = -1;
  double profileStep = 0;
  bool fail = false;
};

Ptr<RampClip> Ramp(int64_t start, int64_t length) {
  Ptr<RampClip> clip(new RampClip());
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  return clip;
}

// The clip has no sound behind it; the tests that use it look at names, spans and layers, not at
// sample values.
Ptr<SimpleClip> NamedClip(const char16_t* name, const SAMPLE64& start, const SAMPLE64& length) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetName(name);
  clip->SetStart(start);
  clip->SetDuration(length);
  return clip;
}

// With the automatic fade at zero, the expected playlist dumps hold only the clips themselves and
// no fade entries.
class GroupClipTest : public ::testing::Test {
 protected:
  ScopedAutoFade noAutoFade{SAMPLE64()};
  ScopedSampleRate rate48k{48000};
};

TEST_F(GroupClipTest, AddingMovesClipsIntoGroupTimeAndRefusesAnotherMediaType) {
  Ptr<GroupClip> group(new GroupClip());
  ASSERT_TRUE(group->GetEditList());
  ASSERT_TRUE(group->GetPlaylist());
  // The group's start must be set before clips are added, because adding subtracts it: a clip at
  // 12 s in a group at 10 s ends up at 2 s, which is sample 96000.
  group->SetStart(Seconds(10));
  Ptr<SimpleClip> audio = NamedClip(u"a", Seconds(12), Seconds(2));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(audio), -1));
  EXPECT_EQ(audio->GetStart(), Seconds(2));
  EXPECT_TRUE(group->IsPlaylistValid());
  // The group has taken the media type of its first clip, and that is what the picture clip below
  // is refused against.
  EXPECT_EQ(group->GetMediaType(), 0);
  EXPECT_EQ(DumpPlaylist(*group->GetPlaylist()), "96000-192000 a");

  LogCapture log;
  Ptr<VideoClip> video(new VideoClip());
  video->SetStart(Seconds(11));
  video->SetDuration(Seconds(1));
  EXPECT_FALSE(group->AddClip(Ptr<VClip>(video), 0));
  EXPECT_EQ(group->GetEditList()->GetClipCount(), 1);
  // A refused clip must keep its track time. Were its start left in group time, the caller would
  // find it at 1 s instead of 11 s.
  EXPECT_EQ(video->GetStart(), Seconds(11));
  EXPECT_NE(log.Text().find("Different media types were attempted to be placed inside a group clip"),
            std::string::npos);

  // A clip the edit list refuses (no length) stays where it was.
  Ptr<SimpleClip> empty = NamedClip(u"e", Seconds(15), SAMPLE64());
  EXPECT_FALSE(group->AddClip(Ptr<VClip>(empty), -1));
  EXPECT_EQ(empty->GetStart(), Seconds(15));
  EXPECT_EQ(group->GetEditList()->GetClipCount(), 1);
}

TEST_F(GroupClipTest, ClipsAddedAtTheirLayersStackAsOnTheirTrackAndRebuildSettlesThem) {
  // On the track: a long clip below, a short one on top of it, and a clip on layer
  // 3 over empty layers. They are added top first, as a selection may list them.
  Ptr<GroupClip> group(new GroupClip());
  Ptr<SimpleClip> below = NamedClip(u"below", S(0), S(1000));
  Ptr<SimpleClip> above = NamedClip(u"above", S(200), S(100));
  Ptr<SimpleClip> lone = NamedClip(u"lone", S(2000), S(100));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(above), 1));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(lone), 3));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(below), 0));
  group->Rebuild();
  // Rebuilding drops the lone clip from layer 3 to 0, since nothing lies under it, while the short
  // one stays on layer 1 because it overlaps the long one.
  EXPECT_EQ(DumpLayers(*group->GetEditList()), " below:0 lone:0 | above:1");
  // The highest layer wins, so the long clip is cut into 0-200 and 300-1000 around the short one,
  // and the gap from 1000 to 2000 gets no entry.
  EXPECT_EQ(DumpPlaylist(*group->GetPlaylist()), "0-200 below, 200-300 above, 300-1000 below, 2000-2100 lone");
  EXPECT_EQ(group->OriginalDuration(), S(2100));
}

TEST_F(GroupClipTest, RendersThePlaylistAtTheGroupPositionAndStretchesOtherRates) {
  Ptr<GroupClip> group(new GroupClip());
  Ptr<RampClip> inner = Ramp(0, 100000);
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(inner), -1));
  group->SetStart(S(1000));
  group->SetDuration(S(5000));
  group->SetSourceOffset(S(200));
  std::vector<float> out(100);
  LogCapture log;
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), S(1100), 100, 4, true, true, 1));
  // The position inside the group is 1100 - 1000 + 200 = 300: the time asked for, less the group's
  // start, plus its source offset.
  EXPECT_EQ(inner->requests.back(), (std::pair<int64_t, int32_t>{300, 100}));
  EXPECT_EQ(out[0], 300.0f);
  EXPECT_EQ(out[99], 399.0f);
  // Equalizing and fades are asked for in this call but not carried out by a group clip. It says
  // so in the log, and the fill still succeeds.
  EXPECT_NE(log.Text().find("GroupClip::FillBufferWithSamples: eq not applied"), std::string::npos);
  EXPECT_NE(log.Text().find("GroupClip::FillBufferWithSamples: fades not applied"), std::string::npos);

  // A 96 kHz clip over 48 kHz material: half as many samples, each played twice.
  group->SetRate(ClipRate{96000, 1});
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), S(1100), 100, 4, true, false, 0));
  // Position and count are both scaled by 48000 / 96000: 300 becomes 150, and 100 samples become
  // 50.
  EXPECT_EQ(inner->requests.back(), (std::pair<int64_t, int32_t>{150, 50}));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[size_t(i)], float(150 + i / 2)) << i;
  // A rate equal to the group's (as a quotient) reads straight through.
  group->SetRate(ClipRate{96000, 2});
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), S(1100), 100, 4, true, false, 0));
  EXPECT_EQ(inner->requests.back(), (std::pair<int64_t, int32_t>{300, 100}));

  // The gain applies only when asked for.
  group->SetGainTenthsDb(-60);
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), S(1100), 100, 4, true, false, 0));
  // -60 tenths of a decibel is a factor of 10^(-6/20) = 0.501187, so sample 10, which reads
  // position 310, comes out near 155.4.
  EXPECT_NEAR(out[10], 310.0f * 0.501187f, 0.01f);
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), S(1100), 100, 4, false, false, 0));
  EXPECT_EQ(out[10], 310.0f);

  // Quotients the temporary buffer cannot hold are refused with silence.
  group->SetRate(ClipRate{12000, 1});
  // At 12000 over 48000 each output sample would stand for four source samples, 400 for this
  // request. The old value 310 must be gone from the buffer, not just the failure reported.
  EXPECT_FALSE(group->FillBufferWithSamples(out.data(), S(1100), 100, 4, true, false, 0));
  EXPECT_EQ(out[10], 0.0f);
}

TEST_F(GroupClipTest, ProfilesComeFromThePlaylistAtTheStoredOffsetScaledByTheRate) {
  Ptr<GroupClip> group(new GroupClip());
  Ptr<RampClip> inner = Ramp(0, 1000000);
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(inner), -1));
  group->SetStart(S(1000));
  group->SetDuration(S(100000));
  group->SetSourceOffset(S(6400));
  std::vector<int16_t> values(10, -1);
  EXPECT_TRUE(group->FillBufferWithProfiles(values.data(), S(1000), 0, 64.0, nullptr));
  EXPECT_EQ(values[0], -1);  // nothing asked, nothing touched
  ASSERT_TRUE(group->FillBufferWithProfiles(values.data(), S(1640), 10, 64.0, nullptr));
  // The offset into the group is 1640 - 1000 = 640, added to the source offset of 6400.
  EXPECT_EQ(inner->profileTime, 6400 + 640);
  EXPECT_EQ(inner->profileStep, 64.0);
  EXPECT_EQ(values[9], 1000);

  // A clip rate of 96 kHz over 48 kHz media: position and step are halved.
  group->SetRate(ClipRate{96000, 1});
  group->SetGainTenthsDb(-60);
  ASSERT_TRUE(group->FillBufferWithProfiles(values.data(), S(1640), 10, 64.0, nullptr));
  // The source offset is scaled together with the position: 7040 / 2 = 3520. Scaling only the 640
  // would give 6720.
  EXPECT_EQ(inner->profileTime, (6400 + 640) / 2);
  EXPECT_EQ(inner->profileStep, 32.0);
  // Profiles take the gain without being asked: 1000 × 0.501187 is stored as 501.
  EXPECT_EQ(values[0], 501);
  inner->fail = true;
  // A failure of a clip inside the group reaches the group's caller.
  EXPECT_FALSE(group->FillBufferWithProfiles(values.data(), S(1640), 10, 64.0, nullptr));
}

TEST_F(GroupClipTest, ACloneSharesTheEditListAndPlaylist) {
  Ptr<GroupClip> group(new GroupClip());
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(NamedClip(u"a", S(0), S(100))), -1));
  Ptr<GroupClip> copy = PtrCast<GroupClip>(group->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetEditList(), group->GetEditList());
  EXPECT_EQ(copy->GetPlaylist(), group->GetPlaylist());
  EXPECT_TRUE(copy->IsPlaylistValid());
  EXPECT_FALSE(copy->GetMasterGroup());
  EXPECT_EQ(copy->GetGainTenthsDb(), 0);
  ASSERT_TRUE(copy->AddClip(Ptr<VClip>(NamedClip(u"b", S(500), S(100))), -1));
  // The clip was added through the copy, yet the original sees it in both the edit list and the
  // playlist. Code that needs independent contents cannot rely on cloning.
  EXPECT_EQ(group->GetEditList()->GetClipCount(), 2);
  EXPECT_EQ(DumpPlaylist(*group->GetPlaylist()), "0-100 a, 500-600 b");
}

TEST_F(GroupClipTest, MovingTheContentsMovesEveryClipAndRecalculates) {
  Ptr<GroupClip> group(new GroupClip());
  Ptr<SimpleClip> a = NamedClip(u"a", S(0), S(1000));
  Ptr<SimpleClip> b = NamedClip(u"b", S(500), S(1000));
  Ptr<SimpleClip> c = NamedClip(u"c", S(5000), S(100));
  // The second clip overlaps the first from 500 to 1000 and, being added later, lies on top of it;
  // the dumps below therefore cut the first clip short where the second starts.
  for (const auto& clip : {a, b, c}) ASSERT_TRUE(group->AddClip(Ptr<VClip>(clip), -1));
  group->MoveContents(S(300));
  EXPECT_EQ(a->GetStart(), S(300));
  EXPECT_EQ(b->GetStart(), S(800));
  EXPECT_EQ(c->GetStart(), S(5300));
  // The edit list's start time has to move with its clips; it must not keep the value from before
  // the shift.
  EXPECT_EQ(group->GetEditList()->GetStartTime(), S(300));
  EXPECT_EQ(DumpPlaylist(*group->GetPlaylist()), "300-800 a, 800-1800 b, 5300-5400 c");
  // Back before zero works too.
  group->MoveContents(S(-300));
  EXPECT_EQ(DumpPlaylist(*group->GetPlaylist()), "0-500 a, 500-1500 b, 5000-5100 c");
}

TEST_F(GroupClipTest, WithoutAnEditListAddingRaisesAndTheDurationIsUndefined) {
  Ptr<GroupClip> group(new GroupClip());
  // The setter accepts an empty pointer. From then on adding raises and the duration is undefined,
  // while the playlist object stays in place and can still be rendered.
  group->SetEditList(Ptr<EditList>());
  EXPECT_THROW(group->AddClip(Ptr<VClip>(NamedClip(u"a", S(0), S(10))), -1), NonFatalException);
  EXPECT_TRUE(group->OriginalDuration().IsUndefined());
  EXPECT_EQ(group->GetClipType(), kClipTypeGroup);
  // The (empty) playlist still plays silence.
  std::vector<float> out(10, 1.0f);
  EXPECT_TRUE(group->FillBufferWithSamples(out.data(), S(0), 10, 4, true, false, 0));
  EXPECT_EQ(out[5], 0.0f);

  // Another edit list is played from the next fill on.
  Ptr<EditList> other(new EditList());
  other->AddClipOnTop(Ptr<VClip>(Ramp(0, 100)));
  group->SetEditList(other);
  // Setting an edit list only marks the playlist as outdated; the recalculation is left to the
  // next fill, after which the playlist is valid again.
  EXPECT_FALSE(group->IsPlaylistValid());
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), S(0), 10, 4, true, false, 0));
  EXPECT_TRUE(group->IsPlaylistValid());
  EXPECT_EQ(out[5], 5.0f);
}

TEST_F(GroupClipTest, GeometrySettersStoreWithoutClampingFades) {
  Ptr<GroupClip> group(new GroupClip());
  group->SetDuration(S(1000));
  // The record is copied, changed and set back as a whole, so the new length goes through the
  // setter.
  FadeRecord fade = *group->GetFadeIn();
  fade.length = S(800);
  group->SetFadeIn(fade);
  group->SetDuration(S(100));
  group->SetStart(S(50));
  group->SetEnd(S(120));
  // Setting the end keeps the start and changes the duration: 120 - 50 = 70.
  EXPECT_EQ(group->GetDuration(), S(70));
  // The fade of 800 is now longer than the clip. A group clip keeps it that way, so code reading
  // the fade must not assume that it fits the duration.
  EXPECT_EQ(group->GetFadeIn()->length, S(800));
  group->SetSourceOffset(S(7));
  EXPECT_EQ(group->GetSourceOffset(), S(7));
}

// --- Archive layout ------------------------------------------------------------

struct LoadedPair {
  Ptr<GroupClip> first;
  Ptr<GroupClip> second;
  // The stored image is kept beside the loaded clips, so a test can count the objects in it as
  // well.
  ClipTestArchive::Image image;
  bool clean = false;
};

// Two group clips sharing one edit list and playlist, members of one master group,
// stored at `version` and read back.
LoadedPair StoreAndLoadPair(int32_t version) {
  Ptr<GroupClip> a(new GroupClip());
  a->SetName(u"Group Clip");
  a->SetStart(S(48000));
  EXPECT_TRUE(a->AddClip(Ptr<VClip>(NamedClip(u"inner", S(48000 + 1000), S(2000))), -1));
  // The copy is made before either clip has a master group. Cloned later, it would be collected in
  // that group's clone group instead of staying free to be added here.
  Ptr<GroupClip> b = PtrCast<GroupClip>(a->Clone());
  Ptr<MasterGroup> master(new MasterGroup());
  master->AddClipWithTrackNumber(a.get(), 2);
  master->AddClipWithTrackNumber(b.get(), 3);
  // Membership has two halves: the group lists the clip, and the clip refers to the group. Neither
  // call makes up for the other.
  a->SetMasterGroup(master);
  b->SetMasterGroup(master);

  ClipTestArchive out(version);
  // Both clips go into one archive, so an object they share is stored once and both references
  // lead to the same object after loading.
  out.AddObject(Ptr<VObject>(a));
  out.AddObject(Ptr<VObject>(b));
  out.StoreAll();
  LoadedPair loaded;
  loaded.image = out.GetImage();
  ClipTestArchive in(loaded.image, false);
  in.Load();
  // The image counts as clean only if the reader neither ran past the end nor left bytes over;
  // either one would mean that storing and loading disagree about the layout.
  loaded.clean = !in.Overran() && in.UnreadBytes() == 0;
  loaded.first = PtrCast<GroupClip>(in.GetNextObject());
  loaded.second = PtrCast<GroupClip>(in.GetNextObject());
  return loaded;
}

// The image has one class name for each stored object, so a shared edit list counts once however
// many clips refer to it.
int32_t CountClass(const ClipTestArchive::Image& image, const char* name) {
  int32_t n = 0;
  for (const std::string& c : image.classNames) n += c == name ? 1 : 0;
  return n;
}

TEST_F(GroupClipTest, ArchiveLayoutAtTheVersionsThatChangeIt) {
  // The versions stand on both sides of each change: 3 and 4 for the playlist, 6 and 7 for the
  // master group, 11 and 12 for the media type, with 86 as a later one.
  for (int32_t version : {3, 4, 6, 7, 11, 12, 86}) {
    SCOPED_TRACE(version);
    LoadedPair loaded = StoreAndLoadPair(version);
    ASSERT_TRUE(loaded.clean);
    ASSERT_TRUE(loaded.first);
    ASSERT_TRUE(loaded.second);
    EXPECT_EQ(CountClass(loaded.image, "GroupClip"), 2);
    EXPECT_EQ(CountClass(loaded.image, "EditList"), 1);
    // The playlist travels (as a reference; it stores no content) from version 4.
    EXPECT_EQ(CountClass(loaded.image, "SimplePlaylist"), version > 3 ? 1 : 0);
    // The master group travels from version 7.
    EXPECT_EQ(CountClass(loaded.image, "MasterGroup"), version > 6 ? 1 : 0);

    for (const Ptr<GroupClip>& clip : {loaded.first, loaded.second}) {
      // A loaded clip never starts with a valid playlist, whether the playlist object came from
      // the archive or was made while loading.
      EXPECT_FALSE(clip->IsPlaylistValid());
      ASSERT_TRUE(clip->GetEditList());
      ASSERT_TRUE(clip->GetPlaylist());
      EXPECT_EQ(clip->GetMediaType(), 0);
    }
    // Both clips still share one edit list; the playlist is shared when it was stored.
    EXPECT_EQ(loaded.first->GetEditList(), loaded.second->GetEditList());
    // Below version 4 no playlist is stored, so each clip gets its own although they still share
    // the edit list.
    EXPECT_EQ(loaded.first->GetPlaylist() == loaded.second->GetPlaylist(), version > 3);
    EXPECT_EQ(loaded.first->GetEditList()->GetClipCount(), 1);
    // The inner clip was stored in group time: 49000 less the group's start of 48000.
    EXPECT_EQ(loaded.first->GetEditList()->GetStartTime(), S(1000));

    // The loaded clip plays its contents: the playlist is recalculated on first use.
    loaded.first->EnsurePlaylist();
    EXPECT_TRUE(loaded.first->IsPlaylistValid());
    EXPECT_EQ(DumpPlaylist(*loaded.first->GetPlaylist()), "1000-3000 inner");
    EXPECT_EQ(loaded.first->OriginalDuration(), S(2000));

    // Members rejoin their master group, with no track number.
    Ptr<MasterGroup> master = loaded.first->GetMasterGroup();
    if (version > 6) {
      ASSERT_TRUE(master);
      EXPECT_EQ(loaded.second->GetMasterGroup(), master);
      ASSERT_EQ(master->GetClipCount(), 2);
      EXPECT_EQ(master->GetClip(0), loaded.first);
      // The members were added with track numbers 2 and 3, but the numbers are not restored; -1
      // marks a member whose track has to be found from its clip.
      EXPECT_EQ(master->GetTrackNumber(0), -1);
      EXPECT_EQ(master->GetTrackNumber(1), -1);
    } else {
      EXPECT_FALSE(master);
    }
  }
}

TEST_F(GroupClipTest, CopiesReadFromAProjectCalculateTheirSharedPlaylistOnce) {
  LoadedPair loaded = StoreAndLoadPair(86);
  ASSERT_TRUE(loaded.first && loaded.second);
  const Ptr<SimplePlaylist> shared = loaded.first->GetPlaylist();
  ASSERT_EQ(loaded.second->GetPlaylist(), shared);
  loaded.first->EnsurePlaylist();
  // Taken after the first copy has calculated the playlist, so any further calculation by the
  // second copy would show as a different count.
  const int32_t changes = shared->GetChangeCount();
  // The second copy's first fill finds the playlist already calculated: a reader of
  // the first copy is not told that its playlist changed under it.
  std::vector<float> out(100, -1.0f);
  ASSERT_TRUE(loaded.second->FillBufferWithSamples(out.data(), S(48000 + 1000), 100, 4, true, false, 0));
  EXPECT_TRUE(loaded.second->IsPlaylistValid());
  EXPECT_EQ(shared->GetChangeCount(), changes);
  EXPECT_EQ(DumpPlaylist(*shared), "1000-3000 inner");
}

TEST_F(GroupClipTest, TheMediaTypeIsStoredFromVersion12) {
  Ptr<GroupClip> group(new GroupClip());
  Ptr<VideoClip> video(new VideoClip());
  video->SetDuration(Seconds(1));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(video), -1));
  ASSERT_EQ(group->GetMediaType(), 1);
  bool clean = false;
  Ptr<GroupClip> v11 = PtrCast<GroupClip>(RoundTrip(Ptr<VObject>(group), 11, nullptr, &clean));
  ASSERT_TRUE(v11);
  EXPECT_TRUE(clean);
  // The picture type is not stored at version 11, so the group comes back with media type 0 even
  // though its contents are pictures.
  EXPECT_EQ(v11->GetMediaType(), 0);
  Ptr<GroupClip> v12 = PtrCast<GroupClip>(RoundTrip(Ptr<VObject>(group), 12, nullptr, &clean));
  ASSERT_TRUE(v12);
  EXPECT_TRUE(clean);
  EXPECT_EQ(v12->GetMediaType(), 1);
}

TEST_F(GroupClipTest, ADamagedReferenceLeavesAnEmptyEditList) {
  Ptr<GroupClip> group(new GroupClip());
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(NamedClip(u"a", S(0), S(100))), -1));
  ClipTestArchive::Image image;
  // Only the image is wanted here; the clip that was read back is dropped.
  RoundTrip(Ptr<VObject>(group), 86, &image);
  // The edit list's place holds an object of another class.
  for (std::string& name : image.classNames) {
    // With the name changed, the reader creates a playlist where the group expects its edit list,
    // so the reference leads to an object of the wrong type.
    if (name == "EditList") name = "SimplePlaylist";
  }
  LogCapture log;
  ClipTestArchive in(image, false);
  in.Load();
  Ptr<GroupClip> back = PtrCast<GroupClip>(in.GetNextObject());
  ASSERT_TRUE(back);
  // The group must replace the unusable reference with a new, empty edit list, since adding to a
  // group without one raises.
  ASSERT_TRUE(back->GetEditList());
  EXPECT_TRUE(back->GetEditList()->IsEmpty());
  EXPECT_NE(log.Text().find("GroupClip::Serialize: group clip without an edit list"), std::string::npos);
}

// --- Master groups ---------------------------------------------------------------

TEST_F(GroupClipTest, CloningMembersCollectsTheCopiesInACloneGroup) {
  Ptr<GroupClip> a(new GroupClip());
  Ptr<GroupClip> b(new GroupClip());
  Ptr<MasterGroup> master(new MasterGroup());
  master->AddClipWithTrackNumber(a.get(), 3);
  master->AddClipWithTrackNumber(b.get(), 5);
  a->SetMasterGroup(master);
  b->SetMasterGroup(master);

  // The second member is cloned first on purpose: the clone group lists copies in the order they
  // are made, each with its original's track number, so track 5 comes before 3.
  Ptr<GroupClip> copyOfB = PtrCast<GroupClip>(b->Clone());
  Ptr<GroupClip> copyOfA = PtrCast<GroupClip>(a->Clone());
  Ptr<MasterGroup> clones = master->TakeCloneGroup();
  ASSERT_TRUE(clones);
  // Taking the clone group also detaches it from the master, so the next round of cloning starts
  // with a new one.
  EXPECT_FALSE(master->TakeCloneGroup());
  EXPECT_EQ(copyOfB->GetMasterGroup(), clones);
  EXPECT_EQ(copyOfA->GetMasterGroup(), clones);
  ASSERT_EQ(clones->GetClipCount(), 2);
  EXPECT_EQ(clones->GetClip(0), copyOfB);
  EXPECT_EQ(clones->GetTrackNumber(0), 5);
  EXPECT_EQ(clones->GetTrackNumber(1), 3);
  EXPECT_EQ(master->GetClipCount(), 2);

  // A clip the group does not know cannot be cloned through it.
  Ptr<GroupClip> stranger(new GroupClip());
  // This sets only the clip's half of the membership; the group does not list the clip and so has
  // no track number to give to a copy.
  stranger->SetMasterGroup(master);
  EXPECT_THROW(stranger->Clone(), NonFatalException);
  stranger->SetMasterGroup(Ptr<MasterGroup>());
}

TEST_F(GroupClipTest, VisitedWalkEndsOnceAndStartsAgain) {
  Ptr<MasterGroup> master(new MasterGroup());
  std::vector<Ptr<GroupClip>> clips;
  for (int i = 0; i < 3; ++i) {
    clips.push_back(Ptr<GroupClip>(new GroupClip()));
    clips.back()->SetTrackIndex(10 + i);
    master->AddClipWithTrackNumber(clips.back().get(), i);
  }
  Ptr<GroupClip> out;
  // Until a member has been marked, the walk has nothing to report, even though the group has
  // three members.
  EXPECT_EQ(master->NextUnvisited(out), -1);
  master->MarkVisited(clips[1].get());
  // Marking the middle member starts the walk, which returns the track index of each other member
  // in list order: 10, then 12.
  EXPECT_EQ(master->NextUnvisited(out), 10);
  EXPECT_EQ(out, clips[0]);
  EXPECT_EQ(master->NextUnvisited(out), 12);
  EXPECT_EQ(master->NextUnvisited(out), -1);
  EXPECT_FALSE(out);
  // The first -1 ended the walk and cleared its marks. Asking again must not start a new round;
  // only another mark does, as the lines below show.
  EXPECT_EQ(master->NextUnvisited(out), -1);
  master->MarkVisited(clips[0].get());
  EXPECT_EQ(master->NextUnvisited(out), 11);
}

TEST_F(GroupClipTest, ExtentSpansAllMembersEditLists) {
  Ptr<GroupClip> a(new GroupClip());
  Ptr<GroupClip> b(new GroupClip());
  Ptr<GroupClip> empty(new GroupClip());
  ASSERT_TRUE(a->AddClip(Ptr<VClip>(NamedClip(u"a", Seconds(10), Seconds(10))), -1));
  ASSERT_TRUE(b->AddClip(Ptr<VClip>(NamedClip(u"b", Seconds(15), Seconds(15))), -1));
  // Without a master group the clip measures its own edit list, here 10 s.
  EXPECT_EQ(a->OriginalDuration(), Seconds(10));
  Ptr<MasterGroup> master(new MasterGroup());
  for (const auto& clip : {a, empty, b}) master->AddClipWithTrackNumber(clip.get(), 0);
  a->SetMasterGroup(master);
  // The members cover 10-20 s and 15-30 s, so the extent is 30 - 10 = 20 s. The empty member
  // between them must not pull the start down.
  EXPECT_EQ(master->GetExtent(), Seconds(20));
  EXPECT_EQ(a->OriginalDuration(), Seconds(20));
}

TEST_F(GroupClipTest, MembersFollowTheMovedOneOnTheirOwnTracks) {
  VList<Ptr<VTrack>> tracks;
  std::vector<Ptr<AudioTrack>> audio;
  for (int32_t i = 0; i < 5; ++i) {
    audio.push_back(Ptr<AudioTrack>(new AudioTrack()));
    audio.back()->SetTrackNumber(i, i);
    tracks.AddTail(Ptr<VTrack>(audio.back()));
  }
  Ptr<MasterGroup> master(new MasterGroup());
  std::vector<Ptr<GroupClip>> members;
  for (int32_t t : {1, 3, 4}) {
    Ptr<GroupClip> g(new GroupClip());
    ASSERT_TRUE(g->AddClip(Ptr<VClip>(NamedClip(u"x", S(0), S(1000))), -1));
    g->SetStart(S(1000 * t));
    g->SetDuration(S(1000));
    ASSERT_TRUE(audio[size_t(t)]->AddClipOnTop(Ptr<VClip>(g), true));
    // The last member is one read from a project: no number, but its clip names its track.
    if (t == 4) {
      // Added without a track, the member gets number -1, and the follow has to find its track
      // through the clip.
      master->AddClip(g.get());
    } else {
      master->AddClip(g.get(), Ptr<VTrack>(audio[size_t(t)]));
    }
    g->SetMasterGroup(master);
    members.push_back(g);
  }
  EXPECT_EQ(master->GetTrackNumber(1), 3);
  EXPECT_EQ(master->GetTrackNumber(2), -1);
  // The members were put on their tracks before they joined the group, so no move is pending and
  // nothing is to be followed.
  EXPECT_FALSE(master->FollowMove(tracks));

  // The edit engine moves member 0 on its track; the others follow.
  audio[1]->RemoveClip(Ptr<VClip>(members[0]), false);
  members[0]->SetStart(S(20000));
  members[0]->SetDuration(S(500));
  members[0]->SetSourceOffset(S(100));
  ASSERT_TRUE(audio[1]->AddClipOnTop(Ptr<VClip>(members[0]), true));
  ASSERT_TRUE(master->FollowMove(tracks));
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(i);
    // Start, end and source offset are all taken over from the moved member, including by the one
    // without a track number.
    EXPECT_EQ(members[i]->GetStart(), S(20000));
    EXPECT_EQ(members[i]->GetEnd(), S(20500));
    EXPECT_EQ(members[i]->GetSourceOffset(), S(100));
  }
  for (int32_t t : {1, 3, 4}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(audio[size_t(t)]->GetClipCount(), 1);
    // The members have no names, so the entry ends with the space that separates the span from the
    // name.
    EXPECT_EQ(DumpPlaylist(*audio[size_t(t)]->GetPlaylist()), "20000-20500 ");
  }
  // The first follow used up the pending move, so a second call does nothing.
  EXPECT_FALSE(master->FollowMove(tracks));

  // A member numbered past the track list raises the list's exception.
  Ptr<GroupClip> far(new GroupClip());
  master->AddClipWithTrackNumber(far.get(), 9);
  far->SetMasterGroup(master);
  // Setting the track index marks the member as moved again; without that the follow would return
  // before it reached the member numbered 9 in a list of five tracks.
  members[0]->SetTrackIndex(1);
  EXPECT_THROW(master->FollowMove(tracks), VException);
}

// The clips a track holds, as "start-end name" in start order.
std::string ClipsOn(VTrack& track) {
  std::string text;
  const Ptr<EditList> editList = track.GetEditList();
  for (int32_t l = 0; l < editList->GetLayerCount(); ++l) {
    const Ptr<EditList::Layer> layer = editList->GetLayer(l);
    EditList::Layer::Position position;
    // The loop ends when the position runs out, so the clip is not used after the last step.
    for (Ptr<VClip> clip = layer->GetFirst(position); position; clip = layer->GetNext(position)) {
      if (!text.empty()) text += ", ";
      text += std::to_string(int64_t(clip->GetStart().GetSamples())) + "-" +
              std::to_string(int64_t(clip->GetEnd().GetSamples())) + " " + Narrow(clip->GetName());
    }
  }
  return text;
}

TEST_F(GroupClipTest, AMemberMovedToAnotherTrackFollowsFromThereAndDeletesNothing) {
  VList<Ptr<VTrack>> tracks;
  std::vector<Ptr<AudioTrack>> audio;
  for (int32_t i = 0; i < 4; ++i) {
    audio.push_back(Ptr<AudioTrack>(new AudioTrack()));
    audio.back()->SetTrackNumber(i, i);
    tracks.AddTail(Ptr<VTrack>(audio.back()));
  }
  Ptr<MasterGroup> master(new MasterGroup());
  Ptr<GroupClip> members[2];
  const int32_t memberTracks[2] = {1, 3};
  for (int32_t i = 0; i < 2; ++i) {
    members[i] = new GroupClip();
    members[i]->SetName(i == 0 ? u"moved" : u"follower");
    members[i]->SetStart(S(1000));
    members[i]->SetDuration(S(1000));
    ASSERT_TRUE(audio[size_t(memberTracks[i])]->AddClipOnTop(Ptr<VClip>(members[i]), true));
    master->AddClip(members[i].get(), Ptr<VTrack>(audio[size_t(memberTracks[i])]));
    members[i]->SetMasterGroup(master);
  }
  // A member that lies on no track (taken off by the user) is not put back on one.
  Ptr<GroupClip> loose(new GroupClip());
  loose->SetName(u"loose");
  // Track number 0 is only what the group was told; no edit list holds this clip. The follow must
  // go by where the clip lies, or it would put it on track 0.
  master->AddClipWithTrackNumber(loose.get(), 0);
  loose->SetMasterGroup(master);
  // The edit engine moves the first member to track 2, at 5000; meanwhile the old
  // track holds another clip exactly where the member now starts, on its layer.
  audio[1]->RemoveClip(Ptr<VClip>(members[0]), true);
  members[0]->SetStart(S(5000));
  ASSERT_TRUE(audio[2]->AddClipOnTop(Ptr<VClip>(members[0]), true));
  ASSERT_TRUE(audio[1]->AddClipOnTop(Ptr<VClip>(NamedClip(u"bystander", S(5000), S(700))), true));
  // Makes sure the trap is set: the moved member and the bystander now share start 5000 and layer
  // 0, so a removal on the old track that went by place alone would take out the bystander.
  ASSERT_EQ(members[0]->GetLayer(), 0);

  LogCapture log;
  ASSERT_TRUE(master->FollowMove(tracks));
  EXPECT_TRUE(log.Contains("MasterGroup::FollowMove - group clip loose is on no track")) << log.Text();
  EXPECT_EQ(ClipsOn(*audio[1]), "5000-5700 bystander") << "the old track keeps its own clip, and only it";
  EXPECT_EQ(ClipsOn(*audio[2]), "5000-6000 moved") << "the moved member lies on one track";
  EXPECT_EQ(ClipsOn(*audio[3]), "5000-6000 follower");
  EXPECT_EQ(ClipsOn(*audio[0]), "");
  // A member on no track is skipped entirely, so its start does not change either.
  EXPECT_EQ(loose->GetStart(), S(0));
  EXPECT_EQ(DumpPlaylist(*audio[1]->GetPlaylist()), "5000-5700 bystander");
  // The group knows where its member lies now.
  EXPECT_EQ(master->GetTrackNumber(0), 2);
  EXPECT_EQ(master->GetTrackNumber(1), 3);

  // A track asked to remove a clip it does not hold leaves the clip in that place.
  audio[1]->RemoveClip(Ptr<VClip>(members[1]), true);
  EXPECT_EQ(ClipsOn(*audio[1]), "5000-5700 bystander");
  EXPECT_TRUE(log.Contains("SimpleTrack::RemoveClip - failed to remove clip follower")) << log.Text();
}

TEST_F(GroupClipTest, AGoneMemberLeavesNoTraceAndMembersKeepTheirGroupAlive) {
  VList<Ptr<VTrack>> tracks;
  for (int32_t i = 0; i < 5; ++i) tracks.AddTail(Ptr<VTrack>(new AudioTrack()));
  Ptr<MasterGroup> master(new MasterGroup());
  WeakPtr<MasterGroup> watch(master);
  Ptr<GroupClip> a(new GroupClip());
  Ptr<GroupClip> b(new GroupClip());
  // The pairs hold references of their own to the clips, but they go away with the loop, so the
  // release below destroys the second clip.
  for (auto& [clip, track] : {std::pair{a, 2}, std::pair{b, 4}}) {
    master->AddClipWithTrackNumber(clip.get(), track);
    clip->SetMasterGroup(master);
  }
  // The pending member is destroyed before the follow: nothing moves, nothing dangles.
  b->SetTrackIndex(9);
  b.Release();
  // The group does not own its members; a clip that goes away takes itself off the list, so the
  // follow below cannot reach it.
  EXPECT_EQ(master->GetClipCount(), 1);
  EXPECT_FALSE(master->FollowMove(tracks));

  master.Release();
  // Ownership runs from member to group: the remaining clip alone keeps the group alive, and
  // releasing that clip ends both.
  EXPECT_FALSE(watch.IsExpired());
  a.Release();
  EXPECT_TRUE(watch.IsExpired());
}

}  // namespace
