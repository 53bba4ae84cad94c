/*
 * Drives an EditEngine against an in-memory studio and mixer, and checks both what the engine
 * answers and what it publishes. The fixture has the fake studio installed before an engine is
 * built, gives the engine an empty project, and captures the log, whose messages tell why a
 * request was refused. Tests then add tracks, page, select, insert clips or run macro lines, and
 * read the outcome back from the engine, the studio's maps and the log. Project track indices put
 * video before audio, while numbers within a media type start at 0, so the two differ once a video
 * track exists. Table tests call SetUp again for a fresh engine per case, but the studio and the
 * log carry over.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "media/audio/AudioCache.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

/// A studio model that keeps every value in a table.
class FakeStudio : public EditEngineStudio {
 public:
  // Installing from the constructor makes the fake reachable as soon as it exists, which must be
  // before an engine is built, since the engine attaches and publishes to it. The destructor takes
  // it out again.
  FakeStudio() { Install(this); }
  ~FakeStudio() override { Install(nullptr); }
  // Packs the three numbers into one map key: p in the low 20 bits, c from bit 20, m from bit 40.
  // Key(9, 0, 466) is 9 * 2^40 + 466. Both c and p must lie in 0..2^20 - 1, or different triples
  // could share a key.
  static int64_t Key(int32_t m, int32_t c, int32_t p) { return (int64_t(m) << 40) | (int64_t(c) << 20) | p; }
  int32_t GetInt(int32_t m, int32_t c, int32_t p) override {
    const auto it = ints.find(Key(m, c, p));
    // A value nobody has written reads as 0, except kRangeAllowed, which reads as 1.
    return it == ints.end() ? (p == kRangeAllowed ? 1 : 0) : it->second;
  }
  // The map's operator[] adds a 0 entry for a missing key, so a time that was not set reads as 0.
  int64_t GetPtu(int32_t m, int32_t c, int32_t p) override { return ptus[Key(m, c, p)]; }
  void Publish(int32_t m, int32_t c, int32_t p, int32_t v) override { ints[Key(m, c, p)] = v; }
  void PublishPtu(int32_t m, int32_t c, int32_t p, int64_t v) override { ptus[Key(m, c, p)] = v; }
  // SetInt and Publish write the same table, so a test sees the last value written but not which
  // of the two calls wrote it.
  void SetInt(int32_t m, int32_t c, int32_t p, int32_t v, bool) override { ints[Key(m, c, p)] = v; }
  void SetText(int32_t m, int32_t c, int32_t p, const char16_t* text, bool) override {
    texts[Key(m, c, p)] = text;
  }
  void SetMaximum(int32_t p, int32_t maximum) override { maxima[p] = maximum; }
  // The count check keeps a read from adding an entry to the map, so maxima lists just what was
  // set.
  int32_t GetMaximum(int32_t p) override { return maxima.count(p) != 0 ? maxima[p] : 0; }
  void SetPtu(int32_t m, int32_t c, int32_t p, int64_t v) override { ptus[Key(m, c, p)] = v; }
  int32_t GetChannelCount(int32_t m) override { return m == kVideoComponent ? 4 : 8; }
  void ClearModuleSelection(int32_t m) override {
    // Covers the component's channels as GetChannelCount gives them, 4 for video and 8 for the
    // others. A flag stored for a higher channel would stay.
    for (int32_t c = 0; c < GetChannelCount(m); ++c) ints[Key(m, c, kModuleIsSelected)] = 0;
  }
  void Refresh(int32_t, int32_t, int32_t) override {}
  std::u16string GetText(int32_t m, int32_t c, int32_t p) override { return texts[Key(m, c, p)]; }
  void AttachEngine(EditEngineParameterOwner* o, const int32_t* i, int ni, const int32_t* p, int np) override {
    owner = o;
    // The arrays are copied because the caller owns them; tests compare the lists after the
    // engine's constructor has returned.
    intParameters.assign(i, i + ni);
    ptuParameters.assign(p, p + np);
  }
  void DetachEngine(EditEngineParameterOwner* o) override {
    // Clears the owner only if it is the one detaching, so a late detach from one engine cannot
    // drop another that has attached since. Unsubscribe does the same for the listener.
    if (owner == o) owner = nullptr;
  }
  void Subscribe(EditEngineStudioListener* l) override { listener = l; }
  void Unsubscribe(EditEngineStudioListener* l) override {
    if (listener == l) listener = nullptr;
  }

  int32_t Global(int32_t p) { return GetInt(kGlobalComponent, 0, p); }

  std::map<int64_t, int32_t> ints;
  std::map<int64_t, int64_t> ptus;
  std::map<int64_t, std::u16string> texts;
  std::map<int32_t, int32_t> maxima;
  EditEngineParameterOwner* owner = nullptr;
  std::vector<int32_t> intParameters, ptuParameters;
  EditEngineStudioListener* listener = nullptr;
};

// Answers AddTrack with the running count of tracks taken, or -1 once refuseAfter of them are in;
// a negative refuseAfter sets no limit. With refuseAfter = 1 the first track gets 1 and the second
// is refused. Mute and solo requests are noted per track and leave the track itself unchanged.
class FakeMixer : public EditEngineMixer {
 public:
  int32_t AddTrack(const Ptr<VTrack>& track) override {
    if (refuseAfter >= 0 && added >= refuseAfter) return -1;
    ++added;
    (void)track;
    return added;
  }
  void MuteTrack(const Ptr<VTrack>& track, bool mute) override { muted[track.get()] = mute; }
  void SoloTrack(const Ptr<VTrack>& track, bool solo) override { soloed[track.get()] = solo; }
  void RemoveAllTracks() override { added = 0; }
  int32_t refuseAfter = -1;
  int32_t added = 0;
  std::map<VTrack*, bool> muted, soloed;
};

/// A clip whose media is `mediaLength` samples long.
class RecordedClip : public ConstantClip {
 public:
  // The media length is independent of the clip's own duration, which lets a test choose where the
  // recorded media ends.
  SAMPLE64 OriginalDuration() override { return SAMPLE64(mediaLength); }
  int64_t mediaLength = 48000;
};

// New tracks come selected; the tests start from unselected ones.
Ptr<VTrack> Audio(const char16_t* name = u"A") {
  Ptr<VTrack> track(new AudioTrack());
  track->SetName(name);
  track->SetSelected(false, nullptr);
  return track;
}
Ptr<VTrack> Video() {
  Ptr<VTrack> track(new VideoTrack());
  track->SetSelected(false, nullptr);
  return track;
}

// Holds one engine with an empty project for each test. Tests that need several fresh engines call
// SetUp themselves.
class EditEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.reset();  // one engine at a time: it registers with the dispatcher
    // The old engine must be gone before this line: reset(new EditEngine()) alone would construct
    // the second engine while the first still existed.
    engine.reset(new EditEngine());
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Test";
    ASSERT_TRUE(engine->NewProject(info));
  }
  void TearDown() override { engine.reset(); }

  void AddAudio(int n) {
    // Each track is added at once, so numbers follow the order of the calls. A failed assertion
    // leaves this helper but not the calling test.
    for (int i = 0; i < n; ++i) ASSERT_TRUE(engine->AddTrack(Audio()));
  }
  /// Absolute indices of the displayed tracks.
  std::vector<int32_t> Displayed() {
    std::vector<int32_t> out;
    for (int32_t row = 0; row < engine->GetDisplayedTrackCount(); ++row) {
      out.push_back(engine->GetDisplayedTrack(row)->GetTrackNumber());
    }
    return out;
  }
  // Both ends are included: Range(8, 11) is 8, 9, 10, 11. When to is below from the list is empty.
  std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> out;
    for (int32_t i = from; i <= to; ++i) out.push_back(i);
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the log is capturing and the
  // studio is installed before an engine exists, and the engine goes before either of them.
  LogCapture log;
  FakeStudio studio;
  std::unique_ptr<EditEngine> engine;
};

TEST_F(EditEngineTest, FreshEngineHasNoProjectAndOwnsItsParameters) {
  engine.reset();
  // Built without NewProject, unlike the engine from SetUp, to see the state before a project
  // exists.
  engine.reset(new EditEngine());
  EXPECT_FALSE(engine->GetProjectInfo());
  EXPECT_EQ(engine->GetTrackCount(), 0);
  EXPECT_EQ(engine->GetTrackCountByType(-1), 0);
  EXPECT_EQ(engine->GetCurrentTrackIndex(), -1);
  EXPECT_EQ(studio.Global(EditEngineStudio::kCurrentTrack), -1);
  EXPECT_EQ(studio.Global(EditEngineStudio::kRangeAllowed), 1);
  EXPECT_EQ(studio.maxima[EditEngineStudio::kEditDepth], 2);
  EXPECT_EQ(studio.owner, static_cast<EditEngineParameterOwner*>(engine.get()));
  EXPECT_EQ(studio.intParameters.size(), 14u);
  // The range times, and the track view's zoom the engine keeps for the project.
  EXPECT_EQ(studio.ptuParameters, (std::vector<int32_t>{466, 467, 472}));
  EXPECT_EQ(studio.listener, static_cast<EditEngineStudioListener*>(engine.get()));
  EXPECT_STREQ(engine->GetName(), "Edit Engine");
  // Slots: -2 is slot 0, -1 the current one, 0..9 themselves, anything else none.
  EXPECT_EQ(engine->GetEditProject(-2), engine->GetEditProject(0));
  EXPECT_EQ(engine->GetEditProject(-1), engine->GetEditProject(0));
  EXPECT_NE(engine->GetEditProject(9), nullptr);
  EXPECT_EQ(engine->GetEditProject(10), nullptr);
  EXPECT_EQ(engine->GetEditProject(-3), nullptr);
  EXPECT_FALSE(engine->GetTrackListOfProject(10));
  EditProject* slot = engine->GetEditProject(3);
  // An assertion rather than an expectation, because the next lines index both entries. Their
  // order matters elsewhere too: tracks are attached to entry 0 for video and entry 1 for audio.
  ASSERT_EQ(slot->recordSeedNames->GetCount(), 2);
  EXPECT_EQ(std::u16string((*slot->recordSeedNames)[0]->GetName()), u"Recorded Video");
  EXPECT_EQ(std::u16string((*slot->recordSeedNames)[1]->GetName()), u"Recorded Audio");
  EXPECT_EQ(slot->nextLinkGroup, 1);
  // Audio caches exist for numbers 0..511 only.
  EXPECT_TRUE(engine->GetAudioCache(511));
  EXPECT_FALSE(engine->GetAudioCache(512));
  // Asking twice for one number gives the same cache object, so tracks that use that number share
  // it.
  EXPECT_EQ(engine->GetAudioCache(7).get(), engine->GetAudioCache(7).get());
  engine.reset();
  // Destroying the engine must detach it from the studio in both roles, or the studio would keep
  // pointers to a dead object.
  EXPECT_EQ(studio.owner, nullptr);
  EXPECT_EQ(studio.listener, nullptr);
  EXPECT_EQ(studio.Global(EditEngineStudio::kNumberAudioTracks), 0);
}

TEST_F(EditEngineTest, LinkGroupNumbers) {
  engine->SetNextLinkGroup(0);
  // Group 0 means that a clip is not linked, so it is not handed out even when the counter is set
  // to 0.
  EXPECT_EQ(engine->NewLinkGroupId(), 1);
  EXPECT_EQ(engine->NewLinkGroupId(), 2);
  AddAudio(2);
  // No clip carries a link group: the counter stays.
  engine->RecalculateNextLinkGroup();
  EXPECT_EQ(engine->NewLinkGroupId(), 3);
  Ptr<ConstantClip> clip = MakeClip("a", 0, 100);
  clip->SetLinkGroup(40);
  ASSERT_TRUE(engine->GetTrack(1)->AddClipOnTop(clip, false));
  engine->RecalculateNextLinkGroup();
  // Recalculation sets the counter one past the highest group in use, here 40, so a new group
  // cannot join clips that are already linked.
  EXPECT_EQ(engine->NewLinkGroupId(), 41);
}

TEST_F(EditEngineTest, TrackAddressingTable) {
  ASSERT_TRUE(engine->AddTrack(Video()));
  AddAudio(3);  // V = 1, A = 3
  struct Case {
    int32_t index, type, number;
  };
  // The tracks are V, A, A, A, so index 3 is audio number 2. Outside 0..3 the answer is -1 and the
  // type argument keeps what the caller put there, which the preset 99 makes visible.
  for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 0}, Case{3, 0, 2}, Case{4, 99, -1}, Case{-1, 99, -1}}) {
    int32_t type = 99;
    EXPECT_EQ(engine->TrackIndexToTypeIndex(c.index, type), c.number) << c.index;
    EXPECT_EQ(type, c.type) << c.index;
  }
  // An audio index is the number of video tracks plus the audio number, 1 + 10 = 11. The result
  // can therefore lie past the last track, and callers must check it themselves.
  EXPECT_EQ(engine->TypeIndexToTrackIndex(0, 10), 11);  // beyond the audio count: not tested
  EXPECT_EQ(engine->TypeIndexToTrackIndex(1, 0), 0);
  // Type -1 stands for any type, so the number is already the project index. An unknown type gives
  // -1.
  EXPECT_EQ(engine->TypeIndexToTrackIndex(-1, 2), 2);
  EXPECT_EQ(engine->TypeIndexToTrackIndex(5, 0), -1);
  int32_t index = 0;
  // Unlike TypeIndexToTrackIndex, this form checks that the track exists, and on failure it
  // overwrites the index with -1.
  EXPECT_TRUE(engine->GetNthTrackOfType(0, 2, index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(engine->GetNthTrackOfType(1, 1, index));
  EXPECT_EQ(index, -1);
  int32_t mediaType = -5;
  EXPECT_TRUE(engine->GetMediaTypeOfTrack(0, mediaType));
  EXPECT_EQ(mediaType, 1);
  EXPECT_FALSE(engine->GetMediaTypeOfTrack(4, mediaType));
  EXPECT_FALSE(engine->GetTrack(4));
  EXPECT_FALSE(engine->GetDisplayedTrack(4));
  EXPECT_TRUE(log.Contains("EditEngine::GetDisplayedTrack - There are not that many tracks displayed"));
  // Index 3 is an audio track, yet the answer is the project's one video track. Without a video
  // track the answer is -1.
  EXPECT_EQ(engine->ResolveVideoTrackIndex(3), 0);
  EXPECT_TRUE(engine->HasVideoTrack());
}

TEST_F(EditEngineTest, AddingTracksNumbersThemAndPublishesTheCounts) {
  AddAudio(3);
  Ptr<ConstantClip> clip = MakeClip("c", 0, 100);
  ASSERT_TRUE(engine->GetTrack(2)->AddClipOnTop(clip, false));
  EXPECT_EQ(clip->GetTrackIndex(), 2);
  EXPECT_EQ(engine->ResolveVideoTrackIndex(0), -1);
  EXPECT_TRUE(log.Contains("No video tracks to add video clip"));

  Ptr<VTrack> video = Video();
  ASSERT_TRUE(engine->AddTrack(video));
  // The video track goes in at index 0 although it was added last, which moves every audio track
  // up by one.
  EXPECT_EQ(engine->GetTrack(0).get(), video.get());
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(engine->GetTrack(i)->GetTrackNumber(), i);
    // The channel counts audio tracks alone, so it stays 0, 1, 2 while the project index becomes
    // 1, 2, 3.
    EXPECT_EQ(engine->GetTrack(i)->GetChannel(), i - 1);
  }
  EXPECT_EQ(clip->GetTrackIndex(), 3);  // restamped with the track's new index
  EXPECT_EQ(studio.Global(EditEngineStudio::kNumberAudioTracks), 3);
  EXPECT_EQ(studio.Global(EditEngineStudio::kNumberVideoTracks), 1);
  EXPECT_EQ(video->GetAttachedObject().get(), (*engine->GetEditProject(-1)->recordSeedNames)[0].get());
  EXPECT_EQ(engine->GetDisplayedTrack(0).get(), video.get());
  const std::vector<OrderedMediaTrackSet::Entry> entries = engine->GetDisplaySet().GetEntries();
  ASSERT_EQ(entries.size(), 4u);
  // An entry is {media type, number within the type}: first video 0, then audio 0. It stays valid
  // when project indices shift.
  EXPECT_EQ(entries[0], (OrderedMediaTrackSet::Entry{1, 0}));
  EXPECT_EQ(entries[1], (OrderedMediaTrackSet::Entry{0, 0}));
  // The clipboard keeps one list per track, so it has grown along with the project.
  EXPECT_EQ(engine->GetClipboardCount(), 4);

  // A second video track is refused and changes nothing.
  EXPECT_FALSE(engine->AddTrack(Video()));
  EXPECT_TRUE(log.Contains("Only one video is currently supported."));
  EXPECT_EQ(engine->GetTrackCount(), 4);
  EXPECT_EQ(studio.Global(EditEngineStudio::kNumberVideoTracks), 1);
  // The limit of one video track is a setting of the engine. With it lifted, the same request that
  // was just refused succeeds.
  engine->SetMultipleVideoTracksEnabled(true);
  EXPECT_TRUE(engine->AddTrack(Video()));
  EXPECT_EQ(engine->GetTrackCountByType(1), 2);
}

TEST_F(EditEngineTest, AudioTracksGetTheCacheOfTheirNumber) {
  AddAudio(2);
  auto* second = dynamic_cast<AudioTrack*>(engine->GetTrack(1).get());
  ASSERT_NE(second, nullptr);
  // There is no video track here, so the project index and the audio number are both 1.
  EXPECT_EQ(second->GetCache().get(), engine->GetAudioCache(1).get());
}

TEST_F(EditEngineTest, GroupTrackAddsItsMembersInOrder) {
  AddAudio(1);
  Ptr<GroupTrack> group(new GroupTrack());
  std::vector<Ptr<VTrack>> members = {Audio(u"L"), Audio(u"C"), Audio(u"R")};
  for (const Ptr<VTrack>& m : members) group->AddMember(m);
  ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(group)));
  // The members become project tracks, 1 + 3 = 4, and the group itself takes no index.
  EXPECT_EQ(engine->GetTrackCount(), 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(engine->GetTrack(i + 1).get(), members[i].get());
    EXPECT_EQ(members[i]->GetTrackNumber(), i + 1);
  }
  // The group is attached to the audio seed name, as entry 1 of the slot's list.
  EXPECT_EQ(group->GetAttachedObject().get(), (*engine->GetEditProject(-1)->recordSeedNames)[1].get());
}

TEST_F(EditEngineTest, RefusedAdditions) {
  Ptr<FakeMixer> mixer(new FakeMixer());
  engine->SetMixer(Ptr<EditEngineMixer>(mixer));
  // The first track brings the mixer's count to 1, so the second gets -1 and must not stay in the
  // project.
  mixer->refuseAfter = 1;
  EXPECT_TRUE(engine->AddTrack(Audio()));
  EXPECT_FALSE(engine->AddTrack(Audio()));
  EXPECT_EQ(engine->GetTrackCount(), 1);
  // A group whose third member is refused: the two members taken stay, numbered.
  mixer->refuseAfter = 3;
  // The mixer already holds one track, so a limit of 3 lets in two members and refuses the third.
  // The project then has 1 + 2 = 3 tracks, and the published count and the clipboard must agree
  // with that.
  Ptr<GroupTrack> group(new GroupTrack());
  for (int i = 0; i < 3; ++i) group->AddMember(Audio());
  EXPECT_FALSE(engine->AddTrack(Ptr<VTrack>(group)));
  EXPECT_EQ(engine->GetTrackCount(), 3);
  EXPECT_EQ(engine->GetTrackCountByType(0), 3);
  EXPECT_EQ(studio.Global(EditEngineStudio::kNumberAudioTracks), 3);
  EXPECT_EQ(engine->GetClipboardCount(), 3);
  EXPECT_FALSE(log.Contains("Track count does not match"));
  // The refused member still points to the group, which holds it: the caller lets go.
  {
    // Group and members hold each other through counted pointers, so neither would be freed while
    // the links remain. Clearing the group pointer of each member breaks the cycle.
    TrackList::Position position;
    const TrackList& members = group->GetMembers();
    for (Ptr<VTrack> m = members.GetFirst(position); position; m = members.GetNext(position)) {
      m->SetGroupTrack(Ptr<GroupTrack>());
    }
  }
  // With the mixer's limit lifted, the next refusal can come only from the read-only project.
  mixer->refuseAfter = -1;
  engine->SetProjectReadOnly(true);
  EXPECT_FALSE(engine->AddTrack(Audio()));
  EXPECT_TRUE(log.Contains("Read only project. Cant add track"));
  EXPECT_EQ(engine->GetTrackCount(), 3);
}

TEST_F(EditEngineTest, MuteAndSoloGoThroughTheMixer) {
  AddAudio(2);
  // No mixer is set yet, so the bad index is what throws. With two tracks, 2 is the first index
  // past the end.
  EXPECT_THROW(engine->MuteTrack(-1, 1), NonFatalException);
  EXPECT_THROW(engine->SoloTrack(2, 1), NonFatalException);
  Ptr<FakeMixer> mixer(new FakeMixer());
  engine->SetMixer(Ptr<EditEngineMixer>(mixer));
  engine->MuteTrack(1, 1);
  EXPECT_TRUE(mixer->muted[engine->GetTrack(1).get()]);
  engine->MuteTrack(1, 7);
  // The map held true from the call before, so false shows that a second request reached the
  // mixer.
  EXPECT_FALSE(mixer->muted[engine->GetTrack(1).get()]);
  engine->SoloTrack(0, 2);  // toggles the track's own state (not soloed)
  EXPECT_TRUE(mixer->soloed[engine->GetTrack(0).get()]);
  // EXPECT_THROW cannot look at the message, so the exception is caught here to check that it
  // names the method and the cause.
  try {
    engine->MuteTrack(-1, 1);
  } catch (const NonFatalException& e) {
    EXPECT_NE(plat::Utf16ToUtf8(e.GetMessage()).find("EditEngine::MuteTrack - Track index is invalid"),
              std::string::npos);
  }
}

// Paging: (video tracks, audio tracks, current track, video shown, first, count) -> rows.
TEST_F(EditEngineTest, TrackPagingTable) {
  struct Case {
    const char* name;
    int video, audio, current;
    bool videoShown;
    int first, count;
    std::vector<int32_t> rows;
  };
  // A first of -1 asks for the page that holds the current track: with 8 rows, track 13 lies on
  // 8..15. Track 11 of 12 would give a page of 8..11, pulled back to 4..11 to fill the rows. With
  // video hidden, pages count audio tracks: index 6 is audio 5, on the audio page 4..7, which is
  // indices 5..8.
  const std::vector<Case> cases = {
      {"page of the current track", 0, 20, 13, true, -1, 8, Range(8, 15)},
      {"last page pulled back to fill", 0, 12, 11, true, -1, 8, Range(4, 11)},
      {"no current track", 0, 12, -1, true, -1, 8, Range(0, 7)},
      {"video hidden, current video", 1, 10, 0, false, -1, 4, Range(1, 4)},
      {"video hidden, audio page", 1, 10, 6, false, -1, 4, Range(5, 8)},
      {"video hidden, explicit start 0", 1, 10, -1, false, 0, 4, Range(1, 4)},
      {"more rows than tracks", 0, 3, -1, true, 0, 8, Range(0, 2)},
      {"explicit start", 1, 10, -1, true, 2, 3, Range(2, 4)},
  };
  for (const Case& c : cases) {
    // A fresh engine per case keeps tracks, current track and video display from carrying over to
    // the next one.
    SetUp();
    for (int i = 0; i < c.video; ++i) ASSERT_TRUE(engine->AddTrack(Video()));
    AddAudio(c.audio);
    engine->SetCurrentTrack(c.current);
    if (!c.videoShown) engine->SetIfVideoTrackIsDisplayed(0);
    engine->ShowTrackPage(c.first, c.count, false);
    EXPECT_EQ(Displayed(), c.rows) << c.name;
    // With the top row at 0 the published view value is simply the number of rows shown.
    EXPECT_EQ(studio.Global(EditEngineStudio::kTrackView), static_cast<int32_t>(c.rows.size())) << c.name;
    EXPECT_EQ(engine->GetTopDisplayedTrack(), 0) << c.name;
  }
}

TEST_F(EditEngineTest, PagingDeselectsHiddenTracksAndShowsFoldedGroupsOnce) {
  AddAudio(2);
  Ptr<GroupTrack> group(new GroupTrack());
  for (int i = 0; i < 3; ++i) group->AddMember(Audio());
  ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(group)));
  AddAudio(2);  // tracks 0,1 | group 2,3,4 | 5,6
  group->ToggleFolded();
  ASSERT_TRUE(group->IsFolded());
  ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
  engine->ShowTrackPage(1, 3, true);
  // Track 1, the group (standing for 2..4) and track 5 fill three rows.
  ASSERT_EQ(engine->GetDisplayedTrackCount(), 3);
  // The folded group takes one row as itself, so three rows reach as far as track 5.
  EXPECT_EQ(engine->GetDisplayedTrack(1).get(), static_cast<VTrack*>(group.get()));
  EXPECT_EQ(engine->GetDisplayedTrack(2)->GetTrackNumber(), 5);
  EXPECT_EQ(engine->GetDisplaySet().GetCount(), 3u);
  // Track 3 has no row of its own but is found through its folded group. Track 6 comes after the
  // last row and gives a negative result.
  EXPECT_GE(engine->FindDisplayedRow(3), 0);
  EXPECT_LT(engine->FindDisplayedRow(6), 0);
  EXPECT_FALSE(engine->GetTrack(0)->IsSelected());
  // Selection is kept both on the track and in the engine's state table, so hiding a track has to
  // clear it in both.
  EXPECT_FALSE(engine->GetTrackSelectStates()[0].selected);
  // The group in the last row: its members are shown through it and stay selected.
  ASSERT_TRUE(engine->SelectTrack(0, 4, 1, false));
  engine->ShowTrackPage(1, 2, true);
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 2);
  // Track 4 is judged by the row of its group. Track 5 was current on the longer page but now
  // falls outside the two rows.
  EXPECT_TRUE(engine->GetTrack(4)->IsSelected());
  EXPECT_FALSE(engine->GetTrack(5)->IsSelected());
}

TEST_F(EditEngineTest, RestoreDisplaySetKeepsTheSetsOrderAndTop) {
  ASSERT_TRUE(engine->AddTrack(Video()));
  AddAudio(4);
  // Entries name a media type and a number within it. Audio 3 is index 4 and audio 1 is index 2,
  // because the video track holds index 0; the rows are therefore 4, 0, 2, in the order of adding.
  OrderedMediaTrackSet set;
  set.Add(0, 3);
  set.Add(1, 0);
  set.Add(0, 9);  // no such track: left out
  set.Add(0, 1);
  engine->RestoreDisplaySet(set, false, 2);
  EXPECT_EQ(Displayed(), (std::vector<int32_t>{4, 0, 2}));
  // The view value packs the row count into the low 16 bits and the top row above them: 3 rows
  // with top row 2 give 3 + 2 * 65536 = 131075.
  EXPECT_EQ(studio.Global(EditEngineStudio::kTrackView), 3 + 2 * 65536);
  engine->RestoreDisplaySet(OrderedMediaTrackSet(), false, 0);  // an empty set changes nothing
  EXPECT_EQ(Displayed(), (std::vector<int32_t>{4, 0, 2}));
}

TEST_F(EditEngineTest, ShowingAndHidingVideo) {
  ASSERT_TRUE(engine->AddTrack(Video()));
  AddAudio(4);
  engine->ShowTrackPage(0, 5, false);
  ASSERT_TRUE(engine->SelectTrack(1, 0, 1, false));
  engine->SetIfVideoTrackIsDisplayed(0);
  // Hiding the video track also deselects it, so that an edit on the selected tracks does not
  // touch one the user cannot see.
  EXPECT_FALSE(engine->GetTrack(0)->IsSelected());
  EXPECT_EQ(Displayed(), Range(1, 4));
  EXPECT_TRUE(engine->SelectTrack(1, 0, 1, false));  // refused, yet true
  EXPECT_FALSE(engine->GetTrack(0)->IsSelected());
  EXPECT_TRUE(log.Contains("EditEngine::SelectTrack: cant select video track"));
  engine->SetIfVideoTrackIsDisplayed(1);
  EXPECT_EQ(Displayed(), Range(0, 4));
  // Through the dispatcher: 238 toggles.
  ASSERT_TRUE(Actions::GetInstance().DoAction(238));
  EXPECT_EQ(engine->IsVideoTrackDisplayed(), 0);
  EXPECT_EQ(Displayed(), Range(1, 4));
}

TEST_F(EditEngineTest, SelectionTable) {
  // Mode 1 selects, 0 clears and 2 toggles. After each step the engine is checked for the answer,
  // the current track (-1 for none) and the whole set of selected tracks.
  struct Step {
    int type, number, mode;
    bool result;
    int current;
    std::vector<int32_t> selected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the second case tracks 0, 2 and 1 are selected in that order. Dropping 1 makes 2 current,
  // because it was selected after 0; the lower index does not decide. Clearing a track that is not
  // current leaves the current one alone.
  const std::vector<Case> cases = {
      {"select makes current", {{0, 1, 1, true, 1, {1}}, {0, 3, 1, true, 3, {1, 3}}}},
      {"toggle off current goes to most recent",
       {{0, 0, 1, true, 0, {0}}, {0, 2, 1, true, 2, {0, 2}}, {0, 1, 1, true, 1, {0, 1, 2}},
        {0, 1, 2, true, 2, {0, 2}}}},
      {"toggle off the last one leaves no current", {{0, 0, 2, true, 0, {0}}, {0, 0, 2, true, -1, {}}}},
      {"clearing a track that is not current", {{0, 0, 1, true, 0, {0}}, {0, 1, 1, true, 1, {0, 1}},
                                                 {0, 0, 0, true, 1, {1}}}},
      {"missing track", {{0, 4, 1, false, -1, {}}, {1, 0, 1, false, -1, {}}}},
      {"mode -1 selects", {{0, 2, -1, true, 2, {2}}}},
  };
  for (const Case& c : cases) {
    SetUp();
    AddAudio(4);
    for (const Step& s : c.steps) {
      EXPECT_EQ(engine->SelectTrack(s.type, s.number, s.mode, false), s.result) << c.name;
      EXPECT_EQ(engine->GetCurrentTrackIndex(), s.current) << c.name;
      std::vector<int32_t> selected;
      for (int32_t i = 0; i < engine->GetTrackCount(); ++i) {
        if (engine->GetTrack(i)->IsSelected()) selected.push_back(i);
        // The engine's state table and the track's own flag must agree for each track after each
        // step.
        EXPECT_EQ(engine->GetTrackSelectStates()[i].selected != 0, engine->GetTrack(i)->IsSelected()) << c.name;
      }
      EXPECT_EQ(selected, s.selected) << c.name;
    }
  }
  // The log is a member of the fixture and outlives the engines made by SetUp, so the message of
  // an earlier case is still there after the loop.
  EXPECT_TRUE(log.Contains("Track number 4 of media type 0 does not exist: Cannot select"));
}

TEST_F(EditEngineTest, SelectionPublishesAndSetsTheDestination) {
  AddAudio(3);
  ASSERT_TRUE(engine->SelectTrack(0, 2, 1, false));
  EXPECT_EQ(studio.Global(EditEngineStudio::kCurrentTrack), 2);
  // A lone selected track becomes the destination for pasting.
  EXPECT_EQ(engine->GetDestinationTrackIndex(), 2);
  ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
  EXPECT_EQ(engine->GetDestinationTrackIndex(), 2);  // two selected: the destination stays
  engine->PublishTrackSelectionStates();
  // The flags go out per channel of component 0. Here there are audio tracks only, so channel and
  // project index are the same number.
  EXPECT_EQ(studio.GetInt(0, 0, EditEngineStudio::kModuleIsSelected), 1);
  EXPECT_EQ(studio.GetInt(0, 1, EditEngineStudio::kModuleIsSelected), 0);
  // A video track as current publishes -1.
  SetUp();
  ASSERT_TRUE(engine->AddTrack(Video()));
  AddAudio(1);
  ASSERT_TRUE(engine->SelectTrack(1, 0, 1, false));
  EXPECT_EQ(studio.Global(EditEngineStudio::kCurrentTrack), -1);
  // The engine itself still holds the video track, index 0, as the latest selection; just the
  // published number is -1.
  EXPECT_EQ(engine->MostRecentlySelectedTrack(), 0);
}

TEST_F(EditEngineTest, SingleSelectionKeepsOnlyTheCurrentTrack) {
  AddAudio(4);
  engine->ShowTrackPage(0, 4, false);
  engine->SetAllowMultipleTrackSelection(false);
  ASSERT_TRUE(engine->SelectTrack(0, 1, 1, false));
  ASSERT_TRUE(engine->SelectTrack(0, 3, 1, false));
  // Selecting track 3 must have dropped track 1, although neither call asked to clear anything.
  EXPECT_EQ(engine->CountSelectedTracks(-1), 1);
  EXPECT_TRUE(engine->GetTrack(3)->IsSelected());
}

TEST_F(EditEngineTest, SelectTrackActionThroughTheDispatcher) {
  AddAudio(4);
  // (first track, count, track to make current): the run is the whole selection and
  // its first track the paste destination.
  struct Case {
    const char16_t* line;
    std::vector<int32_t> selected;
    int32_t current, destination;
  } cases[] = {
      {u"SelectTrack 1 2 1", {1, 2}, 1, 1},
      {u"SelectTrack 0 3 0", {0, 1, 2}, 0, 0},
      {u"SelectTrack 0 3 1", {0, 1, 2}, 1, 0},
      {u"SelectTrack 2 1", {2}, 2, 2},
      {u"SelectTrack 1 3 -1", {1, 2, 3}, 3, 1},
      {u"SelectTrack 3 9", {3}, 3, 3},
  };
  // Without a third number, or with -1, the last track of the run becomes current: 1 3 -1 selects
  // 1..3 and makes 3 current. A count past the end stops at the last track, so 3 9 selects track 3
  // alone.
  Ptr<Action> action;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.line));
    // The parser fills in the action and returns its number, 36 for SelectTrack.
    ASSERT_EQ(ActionMacro::ParseMacroLine(c.line, action), 36);
    EXPECT_TRUE(Actions::GetInstance().Dispatch(action));
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < 4; ++i) {
      if (engine->GetTrack(i)->IsSelected()) selected.push_back(i);
    }
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(engine->GetCurrentTrackIndex(), c.current);
    EXPECT_EQ(engine->GetDestinationTrackIndex(), c.destination);
  }
  // While EDIT_AUTOMATION is on, erase and restore of heads and tails are ignored
  // (answered true: the macro goes on) without reaching the clip edits.
  studio.Publish(EditEngineStudio::kEditAutomationComponent, 0, EditEngineStudio::kEditAutomation, 1);
  EXPECT_TRUE(Actions::GetInstance().DoAction(64));
  EXPECT_FALSE(log.Contains("No tracks are selected"));
  EXPECT_FALSE(log.Contains("not built yet"));
  // An editing action whose operation is not there yet answers false.
  ASSERT_EQ(ActionMacro::ParseMacroLine(u"Delete 0", action), 63);
  // The line parses but the edit behind it does nothing, so false tells the macro that the step
  // failed.
  EXPECT_FALSE(Actions::GetInstance().Dispatch(action));
  EXPECT_TRUE(log.Contains("not built yet"));
}

TEST_F(EditEngineTest, EditableChecksAndDisplayLevel) {
  AddAudio(3);
  engine->SetTracksDisplayLevel(30, false);
  EXPECT_TRUE(log.Contains("No tracks are selected"));
  ASSERT_TRUE(engine->SelectTrack(0, 0, 1, false));
  ASSERT_TRUE(engine->SelectTrack(0, 1, 1, false));
  engine->GetTrack(1)->SetSafe(true);
  engine->SetTracksDisplayLevel(30, false);
  EXPECT_TRUE(log.Contains("Some selected tracks are safe"));
  // The second argument makes the value relative: 30 - 5 = 25. That also shows that the call
  // before did reach track 0 while passing over the safe track 1. Track 2 is not selected and
  // stays at 0.
  engine->SetTracksDisplayLevel(-5, true);
  EXPECT_EQ(engine->GetTrack(0)->GetEditListValue(), 25);
  EXPECT_EQ(engine->GetTrack(1)->GetEditListValue(), 0);
  EXPECT_EQ(engine->GetTrack(2)->GetEditListValue(), 0);
  engine->GetTrack(0)->SetSafe(true);
  // One safe track among the selected ones only gives a warning; when all of them are safe the
  // check fails.
  EXPECT_FALSE(engine->CheckSelectedTracksEditable());
  EXPECT_TRUE(log.Contains("All selected tracks are safe"));
}

TEST_F(EditEngineTest, RenameCurrentTrack) {
  AddAudio(3);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  // Answers wait in a queue. The refused call must not take this one, because the rename after it
  // relies on getting it.
  ui.PushAnswer(u"Dialogue");
  engine->RenameCurrentTrack();  // nothing selected: refused before asking
  EXPECT_EQ(std::u16string(engine->GetTrack(1)->GetName()), u"A");
  ASSERT_TRUE(engine->SelectTrack(0, 1, 1, false));
  engine->RenameCurrentTrack();
  EXPECT_EQ(std::u16string(engine->GetTrack(1)->GetName()), u"Dialogue");
  // The new name is also published to the studio, under component 0 and the track's channel 1.
  EXPECT_EQ(studio.texts[FakeStudio::Key(0, 1, EditEngineStudio::kUserName)], u"Dialogue");
  ui.PushAnswer(u"A name much longer than the limit");
  engine->RenameCurrentTrack();
  EXPECT_EQ(std::u16string(engine->GetTrack(1)->GetName()), u"A name much long");  // 16 characters
  ui.PushAnswer(u"cancel");
  engine->RenameCurrentTrack();
  EXPECT_EQ(std::u16string(engine->GetTrack(1)->GetName()), u"A name much long");
  // The UI object lives on this function's stack, so the global pointer has to be cleared before
  // it goes away.
  SetGlobalUI(nullptr);
}

// Colour rule: (track colour index, palette size, video track, marked clip) -> palette entry or default.
TEST_F(EditEngineTest, InsertionPaletteTable) {
  ASSERT_TRUE(engine->AddTrack(Video()));
  AddAudio(1);
  engine->SetTrackColours({0xFF000000u, 0xFF111111u, 0xFF222222u});
  struct Case {
    const char* name;
    int32_t index;
    bool video, marked;
    bool fromPalette;
  };
  // A palette entry is used for indices 1 up to the size less one, here 1 and 2. Index 0, an index
  // of 3 or more and a negative one fall back to the default, and so do marked clips and video
  // tracks whatever the index.
  for (const Case& c : {Case{"index 0 gives the default", 0, false, false, false},
                        Case{"index in the palette", 2, false, false, true},
                        Case{"index equal to the palette size", 3, false, false, false},
                        Case{"negative index", -1, false, false, false},
                        Case{"marked clip", 1, false, true, false},
                        Case{"video track", 1, true, false, false}}) {
    Ptr<VTrack> track = engine->GetTrack(c.video ? 0 : 1);
    track->SetDisplayValue(c.index);
    Ptr<ConstantClip> clip = MakeClip("x", 0, 10);
    if (c.video) clip->mediaType = 1;
    clip->SetMarked(c.marked);
    // A colour outside the palette, so that an insertion which leaves the clip's colour alone
    // shows up as a failure.
    clip->SetColour(0x12345678u);
    // The expected clip gets the same media type and mark before SetDefaultColour runs on it, so
    // the test compares with the default for that kind of clip and fixes no number of its own.
    Ptr<ConstantClip> expected = MakeClip("y", 0, 10);
    if (c.video) expected->mediaType = 1;
    expected->SetMarked(c.marked);
    SetDefaultColour(*expected);
    EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), track, false, false, false, true)) << c.name;
    EXPECT_EQ(clip->GetColour(), c.fromPalette ? 0xFF222222u : expected->GetColour()) << c.name;
  }
  // Without colourFromTrack the colour stays.
  Ptr<ConstantClip> clip = MakeClip("z", 100, 10);
  clip->SetColour(0x12345678u);
  EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(1), false, false, false, false));
  EXPECT_EQ(clip->GetColour(), 0x12345678u);
}

TEST_F(EditEngineTest, InsertionSelectsOnlyWhatWasPlaced) {
  AddAudio(1);
  Ptr<VTrack> track = engine->GetTrack(0);
  Ptr<ConstantClip> video = MakeClip("v", 0, 10);
  video->mediaType = 1;
  // A video clip does not fit an audio track. Selection is asked for, but a clip that was not
  // placed must end up neither flagged nor in the track's selected list.
  EXPECT_FALSE(engine->InsertClipOntoTrack(Ptr<VClip>(video), track, true, true, true, false));
  EXPECT_FALSE(video->IsSelected());
  EXPECT_EQ(track->GetSelectedClips()->GetCount(), 0);
  Ptr<ConstantClip> audio = MakeClip("a", 0, 10);
  EXPECT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(audio), track, false, true, true, false));
  EXPECT_TRUE(audio->IsSelected());
  // Selecting sets the clip's flag and enters it in the track's list; both are needed for the two
  // to agree.
  EXPECT_EQ(track->GetSelectedClips()->GetCount(), 1);
  EXPECT_EQ(audio->GetTrackIndex(), 0);
  EXPECT_FALSE(engine->InsertClipOntoTrack(Ptr<VClip>(MakeClip("b", 0, 1)), Ptr<VTrack>(), false, false, false,
                                           false));
  EXPECT_TRUE(log.Contains("EditEngine::InsertClipOntoTrackInvalid Track passed"));
  // A missing track is logged and answered with false, while a missing clip throws.
  EXPECT_THROW(engine->InsertClipOntoTrack(Ptr<VClip>(), track, false, false, false, false), NonFatalException);
}

TEST_F(EditEngineTest, PlaceRecordedClip) {
  AddAudio(2);
  Ptr<VTrack> track = engine->GetTrack(1);
  Ptr<RecordedClip> clip(new RecordedClip());
  clip->SetStart(S(1000));
  clip->SetDuration(S(100));
  clip->mediaLength = 48000;
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(clip), false));
  // A clip of another track changes nothing.
  EXPECT_FALSE(engine->PlaceRecordedClip(engine->GetTrack(0), Ptr<VClip>(clip), S(100000)));
  EXPECT_EQ(Samples(clip->GetDuration()), 100);
  // The media ends before the stop time: the clip runs to the media's end.
  EXPECT_TRUE(engine->PlaceRecordedClip(track, Ptr<VClip>(clip), S(100000)));
  // The end is the smaller of the stop time and start plus media length: 1000 + 48000 = 49000
  // against 100000.
  EXPECT_EQ(Samples(clip->GetEnd()), 49000);
  // A stop time before the media's end cuts the clip there.
  EXPECT_TRUE(engine->PlaceRecordedClip(track, Ptr<VClip>(clip), S(20000)));
  // The same rule shortens a clip that was lengthened before: 20000 is below 49000.
  EXPECT_EQ(Samples(clip->GetEnd()), 20000);
  // The clip is changed in place, so repeated calls do not leave extra pieces on the track.
  EXPECT_EQ(track->GetClipCount(), 1);
}

TEST_F(EditEngineTest, ClipboardAlignment) {
  AddAudio(3);
  EXPECT_EQ(engine->GetClipboardCount(), 3);
  int32_t first = 0, last = 0;
  // With all lists empty the search answers false and overwrites first with -1.
  EXPECT_FALSE(engine->FindClipboardAudioRange(first, last));
  EXPECT_EQ(first, -1);
  ASSERT_TRUE(engine->GetClipboardList(2)->AddClipOnTop(Ptr<VClip>(MakeClip("a", 0, 10))));
  EXPECT_TRUE(engine->FindClipboardAudioRange(first, last));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 2);
  // Adding the video track puts a list at the head for it.
  ASSERT_TRUE(engine->AddTrack(Video()));
  engine->AdjustClipboardForVideoTrackCount(0);
  // Five lists now, and the clip's list has moved from position 2 to 3, which is also the new
  // index of its track behind the video track.
  EXPECT_EQ(engine->GetClipboardCount(), 5);
  EXPECT_FALSE(engine->GetClipboardList(3)->IsEmpty());
  engine->NormaliseClipboard();  // the audio list lies within the tracks: nothing moves
  EXPECT_EQ(engine->GetClipboardCount(), 5);
  EXPECT_FALSE(engine->GetClipboardList(3)->IsEmpty());
  // One more list at the head pushes the audio list to position 4, past the last track:
  // the empty lists after the video track's list are dropped until it.
  engine->AdjustClipboardForVideoTrackCount(0);
  ASSERT_FALSE(engine->GetClipboardList(4)->IsEmpty());
  engine->NormaliseClipboard();
  // Back to one list per track. The clip's list lands at position 1, the first audio track.
  EXPECT_EQ(engine->GetClipboardCount(), 4);
  EXPECT_FALSE(engine->GetClipboardList(1)->IsEmpty());
  EXPECT_EQ(engine->CountVideoClipboardLists(), 0);
  const int32_t before = engine->GetClipboardChangeCount();
  engine->ResetClipboardRange();
  // Resetting the range counts as a clipboard change, so code that watches this counter notices
  // it.
  EXPECT_EQ(engine->GetClipboardChangeCount(), before + 1);
}

TEST_F(EditEngineTest, MakeCurrentTrackVisibleMovesThePage) {
  AddAudio(12);
  engine->ShowTrackPage(0, 4, false);
  // Setting the current track does not move the page by itself; rows 0..3 stay until the next
  // call.
  engine->SetCurrentTrack(9);
  engine->MakeCurrentTrackVisible();
  // Pages are four rows long, so track 9 lies on the one starting at 8.
  EXPECT_EQ(Displayed(), Range(8, 11));
  EXPECT_TRUE(log.Contains("EditEngine::MakeCurrentTrackVisible Track 9 is current and not visible"));
}

TEST_F(EditEngineTest, EditDepthSetsTheLayerFlags) {
  // Depth 1 turns on all layers, 2 adds the razor, and 0 turns both off.
  for (auto [depth, all, razor] : {std::tuple{1, 1, 0}, std::tuple{2, 1, 1}, std::tuple{0, 0, 0}}) {
    EXPECT_TRUE(engine->SetEditDepth(depth, false));
    EXPECT_EQ(engine->GetEditAllLayers(), all);
    EXPECT_EQ(engine->GetEditRazor(), razor);
    EXPECT_EQ(studio.Global(EditEngineStudio::kEditDepth), depth);
  }
  char16_t text[32];
  EXPECT_EQ(std::u16string(engine->ParameterToText(465, 1, text)), u"Undefined");
  EXPECT_FALSE(engine->ValidatePtuChange(9, 0, 466, 5));
}

TEST_F(EditEngineTest, TaggedClipsBecomeTheSelection) {
  AddAudio(2);
  std::vector<Ptr<ConstantClip>> clips;
  for (int i = 0; i < 4; ++i) {
    clips.push_back(MakeClip("c", 1000 * i, 500));
    // Even clips go to track 0 and odd ones to track 1, so each track has one tagged clip.
    ASSERT_TRUE(engine->GetTrack(i % 2)->AddClipOnTop(Ptr<VClip>(clips.back()), false));
  }
  clips[0]->SetTagged(true);
  clips[3]->SetTagged(true);
  clips[1]->SetSelected(true);  // selected but not tagged: keeps its own mark
  // The clip's flag and the track's list are separate records, so the test has to set both by
  // hand.
  engine->GetTrack(1)->GetSelectedClips()->AddTail(Ptr<VClip>(clips[1]));
  EXPECT_TRUE(engine->SelectTaggedClips());
  // The count goes by each clip's own flag: the two tagged clips and clip 1.
  EXPECT_EQ(engine->GetSelectedClipCount(), 3);
  EXPECT_TRUE(clips[0]->IsSelected());
  EXPECT_TRUE(clips[3]->IsSelected());
  EXPECT_TRUE(clips[1]->IsSelected());
  // Clips 1 and 3 both carry the flag on this track, yet its list holds one clip: the list is
  // rebuilt from the tags, while old flags stay.
  EXPECT_EQ(engine->GetTrack(1)->GetSelectedClips()->GetCount(), 1);
  EXPECT_TRUE(clips[0]->IsTagged());
  // Link groups of the slot's clips; group 0 is left out.
  clips[0]->SetLinkGroup(5);
  clips[1]->SetLinkGroup(5);
  clips[2]->SetLinkGroup(9);
  std::map<int32_t, std::vector<Ptr<VClip>>> groups;
  engine->CollectLinkGroups(groups);
  // Clip 3 was given no link group, so it has number 0 and does not appear. Groups 5 and 9 remain,
  // with two clips and one.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[5].size(), 2u);
  EXPECT_EQ(groups[9].size(), 1u);
}

TEST_F(EditEngineTest, CurrentRangeFromTheStudioValues) {
  EditRange range;
  // Nothing has been published, so the range mode reads as 0 and there is no range to return.
  EXPECT_FALSE(engine->GetCurrentRange(S(100), range));
  EXPECT_EQ(range.on, 0);
  studio.Publish(9, 0, EditEngineStudio::kRangeOn, 2);
  studio.Publish(9, 0, EditEngineStudio::kRangeEntire, 1);
  // The start is deliberately later than the end. The engine must swap the two and log it, giving
  // 2000..5000.
  studio.PublishPtu(9, 0, EditEngineStudio::kRangeFrom, S(5000).GetPtu());
  studio.PublishPtu(9, 0, EditEngineStudio::kRangeTo, S(2000).GetPtu());
  ASSERT_TRUE(engine->GetCurrentRange(S(100), range));
  EXPECT_EQ(Samples(range.start), 2000);
  EXPECT_EQ(Samples(range.end), 5000);
  EXPECT_EQ(range.entire, 1);
  EXPECT_TRUE(log.Contains("Fixed range mal-ordered"));
  // A point range runs from the point to the given time.
  studio.Publish(9, 0, EditEngineStudio::kRangeOn, 1);
  // In mode 1 the stored start time 5000 is the point. The given time 100 lies before it, so the
  // range comes out ordered as 100..5000.
  ASSERT_TRUE(engine->GetRange(range, S(100)));
  EXPECT_EQ(range.on, 1);
  EXPECT_EQ(Samples(range.start), 100);
  EXPECT_EQ(Samples(range.end), 5000);
}

TEST_F(EditEngineTest, SelectingATrackWithARangeSelectsItsClipsInside) {
  AddAudio(1);
  Ptr<ConstantClip> inside = MakeClip("in", 1000, 500);
  Ptr<ConstantClip> outside = MakeClip("out", 9000, 500);
  ASSERT_TRUE(engine->GetTrack(0)->AddClipOnTop(Ptr<VClip>(inside), false));
  ASSERT_TRUE(engine->GetTrack(0)->AddClipOnTop(Ptr<VClip>(outside), true));
  studio.Publish(9, 0, EditEngineStudio::kRangeOn, 2);
  studio.PublishPtu(9, 0, EditEngineStudio::kRangeFrom, S(500).GetPtu());
  studio.PublishPtu(9, 0, EditEngineStudio::kRangeTo, S(2000).GetPtu());
  // The last argument is true here, where the other tests pass false. The range 500..2000 holds
  // the clip at 1000..1500 but not the one at 9000..9500.
  ASSERT_TRUE(engine->SelectTrack(0, 0, 1, true));
  const Ptr<ClipList> selected = engine->GetTrack(0)->GetSelectedClips();
  ASSERT_EQ(selected->GetCount(), 1);
  EXPECT_EQ((*selected)[0].get(), static_cast<VClip*>(inside.get()));
}

TEST_F(EditEngineTest, RecordSeedNamesAreReusedByName) {
  AddAudio(2);
  EditProject& project = *engine->GetEditProject(-1);
  // The name matches an entry the slot already has, so the track is attached to that entry and its
  // next take is set to 7.
  EXPECT_TRUE(engine->SetTrackRecordSeedName(0, u"Recorded Audio", 7));
  EXPECT_EQ(project.recordSeedNames->GetCount(), 2);  // the slot's own entry is taken
  EXPECT_EQ(engine->GetTrack(0)->GetAttachedObject().get(), (*project.recordSeedNames)[1].get());
  EXPECT_EQ((*project.recordSeedNames)[1]->GetNextTake(), 7);
  EXPECT_TRUE(engine->SetTrackRecordSeedName(1, u"Foley", 1));
  // An unknown name adds an entry. The two original entries keep their positions, which the track
  // defaults depend on.
  EXPECT_EQ(project.recordSeedNames->GetCount(), 3);
  EXPECT_FALSE(engine->SetTrackRecordSeedName(2, u"Foley", 1));
  EXPECT_TRUE(log.Contains("EditProject::SetTrackRecordSeedName - Unable to get track number 2"));
}

TEST_F(EditEngineTest, OperationsNotYetThereSayFalse) {
  EXPECT_FALSE(engine->TrimSelectedClips(SAMPLE64(int64_t(10))));
  // The message is counted, not just looked for, so an operation that reported itself twice would
  // be noticed.
  EXPECT_EQ(log.Count("not built yet"), 1);
  // A track number the project does not have is refused without an undo point.
  EXPECT_FALSE(engine->DeleteTrack(0));
  EXPECT_TRUE(log.Contains("The track number (0) is out of range"));
}

}  // namespace
