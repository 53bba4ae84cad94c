// Recording by timeline track: tape-mode takes over an earlier take's own file (and
// put back when abandoned), the clips of grouped tracks linked as they stop together,
// new takes queued for consolidation in projects that keep their own files, and the
// record space weighed against the project's media folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/store/VContext.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "mixer/Mixer.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/tests/MixerRecordTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ClipMedia.h"
#include "timeline/model/GroupTrack.h"

namespace {

using namespace record_test;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Slice(const Bytes& bytes, int64_t firstSample, int64_t samples) {
  return Bytes(bytes.begin() + firstSample * 3, bytes.begin() + (firstSample + samples) * 3);
}

/// A project context with the limits a test asks for.
class LimitedContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  bool SupportsTapeMode() const override { return true; }
  bool AllowsStudioParameter535() const override { return true; }
  int32_t GetMaxFileCount() const override { return fileLimit; }
  int32_t GetMaxLinkGroupSize() const override { return linkLimit; }
  std::u16string GetMediaFolder() const override { return mediaFolder; }
  int32_t fileLimit = -1;
  int32_t linkLimit = -1;
  std::u16string mediaFolder;
};

/// The background jobs, as the record side queues them.
class QueuedJobs : public ImportJobQueue {
 public:
  int64_t PendingBytes() override { return 0; }
  bool QueueConsolidation(const MediaGuid& guid, int32_t numerator, int32_t denominator, int32_t mode,
                          const char16_t* text, bool, const Ptr<VContext>&) override {
    guids.push_back(guid);
    texts.emplace_back(text);
    EXPECT_EQ(numerator, 0);
    EXPECT_EQ(denominator, 1);
    EXPECT_EQ(mode, 0);
    return true;
  }
  std::vector<MediaGuid> guids;
  std::vector<std::u16string> texts;
};

class MixerTrackRecordTest : public MixerRecordTest {
 protected:
  void SetUp() override {
    MixerRecordTest::SetUp();
    SetRecordDepthQuery([] { return int32_t(1); });  // 24-bit takes
    adapter = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(adapter.get());
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Takes";
    ASSERT_TRUE(engine->NewProject(info));
    context = new LimitedContext();
    engine->GetEditProject(-1)->context = Ptr<VContext>(context);
    mixer->SetEditEngine(engine.get());
  }
  void TearDown() override {
    SetTapeMode(false);
    mixer->SetEditEngine(nullptr);
    mixer->RemoveAllTracks();
    engine.reset();
    EditEngineStudio::Install(nullptr);
    StudioModel::Instance().ShutDown();
    SetRecordDepthQuery(nullptr);
    MixerRecordTest::TearDown();
  }
  static void SetTapeMode(bool on) {
    StudioModel::Instance().SetIntParameter(studio::MT_SYSTEM, 0, studio::TAPE_MODE, on ? 1 : 0, 0);
  }
  static Mixer::TrackSet Set(std::initializer_list<int32_t> numbers) {
    Mixer::TrackSet set;
    for (int32_t n : numbers) set.Set(n, true);
    return set;
  }
  /// Hands `bytes` (24-bit) to track n in blocks of `block` samples.
  bool Hand(int32_t n, const Bytes& bytes, int32_t block) {
    const int32_t samples = int32_t(bytes.size() / 3);
    for (int32_t i = 0; i < samples; i += block) {
      const int32_t count = std::min(block, samples - i);
      if (!mixer->AudioTrackRecordData(n, bytes.data() + size_t(i) * 3, count)) return false;
    }
    return true;
  }
  /// Records `bytes` on track n from `at` and stops: the take's clip.
  Ptr<VClip> Take(int32_t n, const Ptr<VTrack>& track, const Bytes& bytes, int64_t at) {
    EXPECT_TRUE(mixer->DropInRecord(Set({n}), SAMPLE64(at), 0, 3, 3, 48000, 1));
    EXPECT_TRUE(Hand(n, bytes, 4800));
    mixer->DropOutRecord(Set({n}), SAMPLE64::Undefined());
    return track->GetTopLayeredClip(SAMPLE64(at + 1));
  }
  std::unique_ptr<EditEngineStudio> adapter;
  std::unique_ptr<EditEngine> engine;
  LimitedContext* context = nullptr;
};

TEST_F(MixerTrackRecordTest, ATapeModeTakeRecordsOverTheClipUnderTheRecordTimeInItsOwnFile) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  Ptr<VTrack> track = NewRecordTrack(0);
  mixer->AddTrack(track);
  SetTapeMode(true);
  const int64_t start = 96000;
  const Bytes first = Ramp24(0, 4 * 48000);
  Ptr<VClip> clip = Take(0, track, first, start);
  ASSERT_TRUE(clip);
  EXPECT_TRUE(clip->IsMarked());  // taken in tape mode, so a later take may record over it
  const std::string file = FileOf(clip);
  ASSERT_EQ(ReadAll(Raw(file, "first.raw")), first);

  // Two seconds into the clip, with a head handle of 1,000 samples: the first block of
  // 600 is skipped whole, of the second the first 400, and the file is written from the
  // record time on. The file keeps its own width whatever the drop-in asks.
  const int64_t punch = start + 2 * 48000;
  const Bytes second = Ramp24(3000000, 1000 + 200 + 48000);
  ASSERT_TRUE(mixer->DropInRecord(Set({0}), SAMPLE64(punch), 1000, 3, 2, 48000, 1));
  EXPECT_TRUE(mixer->AudioTrackRecordData(0, second.data(), 600));
  EXPECT_EQ(mixer->GetBytesRecorded(), 0);
  EXPECT_TRUE(mixer->AudioTrackRecordData(0, second.data() + 600 * 3, 600));
  EXPECT_EQ(mixer->GetBytesRecorded(), 200 * 3);
  ASSERT_TRUE(Hand(0, Slice(second, 1200, 48000), 4800));
  mixer->DropOutRecord(Set({0}), SAMPLE64(punch + 48200));

  // No new clip: the old one plays the new samples from its own file.
  EXPECT_EQ(track->GetClipCount(), 1);
  EXPECT_EQ(track->GetTopLayeredClip(SAMPLE64(punch)).get(), clip.get());
  EXPECT_EQ(FileOf(track->GetTopLayeredClip(SAMPLE64(punch))), file);
  const Bytes expected =
      Concat({Slice(first, 0, 2 * 48000), Slice(second, 1000, 48200), Slice(first, 2 * 48000 + 48200, 2 * 48000 - 48200)});
  // The sink crossfades one frame (1,920 samples at 25 fps) into and out of the punch;
  // every other sample is the old take's or the new one's exactly.
  const Bytes punched = ReadAll(Raw(file, "punched.raw"));
  ASSERT_EQ(punched.size(), expected.size());
  const int64_t fade = 1920;
  const int64_t in = 2 * 48000;
  const int64_t out = in + 48200;
  int64_t differing = 0;
  for (int64_t i = 0; i < int64_t(punched.size() / 3); ++i) {
    if ((i >= in && i < in + fade) || (i >= out - fade && i < out)) continue;
    if (std::memcmp(punched.data() + i * 3, expected.data() + i * 3, 3) != 0) ++differing;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_NE(Slice(punched, in, fade), Slice(first, in, fade));  // the punch begins at the record time
  EXPECT_EQ(Shell("soxi -s '" + file + "'"), std::to_string(4 * 48000));
}

TEST_F(MixerTrackRecordTest, AnAbandonedTapeModeTakePutsTheEarlierTakeBack) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  Ptr<VTrack> track = NewRecordTrack(1);
  mixer->AddTrack(track);
  SetTapeMode(true);
  const Bytes first = Ramp24(0, 3 * 48000);
  Ptr<VClip> clip = Take(1, track, first, 48000);
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->IsMarked());
  const std::string file = FileOf(clip);

  ASSERT_TRUE(mixer->DropInRecord(Set({1}), SAMPLE64(int64_t(48000 + 24000)), 0, 3, 3, 48000, 1));
  ASSERT_TRUE(Hand(1, Ramp24(5000000, 48000), 4800));
  mixer->AbortRecording();
  EXPECT_FALSE(mixer->GetRecordingTracks().IsAnySet());
  EXPECT_EQ(ReadAll(Raw(file, "restored.raw")), first);
  EXPECT_EQ(track->GetClipCount(), 1);
  int32_t waves = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.Path())) {
    waves += entry.path().extension() == ".wav" ? 1 : 0;
  }
  EXPECT_EQ(waves, 1);  // the take went into the earlier one's file, not a new one

  // With tape mode off the same drop-in makes a new file and a new clip.
  SetTapeMode(false);
  Ptr<VClip> fresh = Take(1, track, Ramp24(7000000, 4800), 48000 + 24000);
  ASSERT_TRUE(fresh);
  EXPECT_NE(FileOf(fresh), file);
  EXPECT_FALSE(fresh->IsMarked());
  EXPECT_EQ(ReadAll(Raw(file, "untouched.raw")), first);
}

// A punch that runs on past the end of the earlier take: the file grows, the clip is
// lengthened to where the take ends, and both the undo of the take and an abandoned
// punch give the earlier file back whole, header included.
TEST_F(MixerTrackRecordTest, APunchPastTheEarlierTakesEndLengthensItsClipAndGoesBackWhole) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  ASSERT_TRUE(engine->AddTrack(NewRecordTrack(0)));
  const auto track = [&] { return mixer->GetTableTrack(0); };
  ASSERT_TRUE(track());
  SetTapeMode(true);
  const int64_t second = 48000;
  const Bytes first = Ramp24(0, 2 * second);
  Ptr<VClip> clip = Take(0, track(), first, 0);
  ASSERT_TRUE(clip);
  const std::string file = FileOf(clip);
  const Bytes before = ReadAll(file);  // the whole file, header and all
  ASSERT_EQ(ReadAll(Raw(file, "first.raw")), first);
  const int64_t fade = 1920;  // the sink's crossfade into the punch: one frame at 25 fps

  struct Case {
    const char* name;
    bool abandon;
  };
  for (const Case& c : {Case{"kept, then undone and redone", false}, Case{"abandoned", true}}) {
    SCOPED_TRACE(c.name);
    const int32_t undos = engine->GetUndoCount();
    const Bytes punch = Ramp24(3000000, 2 * second);
    ASSERT_TRUE(mixer->DropInRecord(Set({0}), SAMPLE64(second), 0, 3, 3, 48000, 1));
    ASSERT_TRUE(Hand(0, punch, 4800));
    if (c.abandon) {
      mixer->AbortRecording();
      EXPECT_EQ(ReadAll(file), before);
      Ptr<VClip> same = track()->GetTopLayeredClip(SAMPLE64(int64_t(1)));
      ASSERT_TRUE(same);
      EXPECT_EQ(same->GetEnd(), SAMPLE64(2 * second));
      EXPECT_EQ(Shell("soxi -s '" + file + "'"), std::to_string(2 * second));
      continue;
    }
    mixer->DropOutRecord(Set({0}), SAMPLE64(3 * second));
    // One clip, the earlier one, now ending where the take ends; it plays its own file
    // from the start, so the old samples before the punch and the new ones after it.
    EXPECT_EQ(track()->GetClipCount(), 1);
    Ptr<VClip> punched = track()->GetTopLayeredClip(SAMPLE64(int64_t(1)));
    ASSERT_TRUE(punched);
    EXPECT_EQ(punched->GetStart(), SAMPLE64(int64_t(0)));
    EXPECT_EQ(punched->GetSourceOffset(), SAMPLE64(int64_t(0)));
    EXPECT_EQ(punched->GetEnd(), SAMPLE64(3 * second));
    EXPECT_EQ(track()->GetTopLayeredClip(SAMPLE64(3 * second - 1)).get(), punched.get());
    EXPECT_EQ(FileOf(punched), file);
    EXPECT_EQ(Shell("soxi -s '" + file + "'"), std::to_string(3 * second));
    const Bytes played = ReadAll(Raw(file, "punched.raw"));
    ASSERT_EQ(played.size(), size_t(3 * second * 3));
    EXPECT_EQ(Slice(played, 0, second), Slice(first, 0, second));
    EXPECT_NE(Slice(played, second, fade), Slice(first, second, fade));  // faded into the punch
    EXPECT_EQ(Slice(played, second + fade, 2 * second - fade), Slice(punch, fade, 2 * second - fade));
    const Bytes punchedFile = ReadAll(file);

    // Undo goes back to before the drop-in: the clip and the file as they were.
    ASSERT_TRUE(engine->UndoAction());
    EXPECT_EQ(engine->GetUndoCount(), undos);
    EXPECT_EQ(ReadAll(file), before);
    Ptr<VClip> undone = track()->GetTopLayeredClip(SAMPLE64(int64_t(1)));
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->GetEnd(), SAMPLE64(2 * second));
    EXPECT_EQ(FileOf(undone), file);
    EXPECT_EQ(undone->OriginalDuration(), SAMPLE64(2 * second));
    // Redo brings the punch back, and a second undo takes it away again.
    ASSERT_TRUE(engine->RedoAction());
    EXPECT_EQ(ReadAll(file), punchedFile);
    ASSERT_TRUE(track()->GetTopLayeredClip(SAMPLE64(int64_t(1))));
    EXPECT_EQ(track()->GetTopLayeredClip(SAMPLE64(int64_t(1)))->GetEnd(), SAMPLE64(3 * second));
    ASSERT_TRUE(engine->UndoAction());
    EXPECT_EQ(ReadAll(file), before);
    // A new edit drops the redo: the file keeps its earlier take for good.
    ASSERT_TRUE(engine->CreateUndo(10003));
    EXPECT_EQ(engine->GetKeptPunchCount(), 0);
    EXPECT_EQ(ReadAll(file), before);
  }
  int32_t sides = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.Path())) {
    sides += entry.path().extension() == ".punch" ? 1 : 0;
  }
  EXPECT_EQ(sides, 0);  // no side file is left behind
  engine->SetMixer(Ptr<EditEngineMixer>());
}

// Renaming while a selected track records names the take to come, on both record
// paths (by track and by input); the clip under the play head keeps its name, a
// selected track that does not record gets nothing, and the name serves one take.
TEST_F(MixerTrackRecordTest, ANameGivenWhileATrackRecordsNamesItsTakeNotTheClipUnderThePlayHead) {
  HeadlessUI ui;
  VUI* const previous = GetGlobalUI();
  SetGlobalUI(&ui);
  engine->SetMixer(Ptr<EditEngineMixer>(mixer.get()));
  ASSERT_TRUE(engine->AddTrack(NewRecordTrack(0)));
  ASSERT_TRUE(engine->AddTrack(NewRecordTrack(1)));
  const Ptr<VTrack> taking = mixer->GetTableTrack(0);
  const Ptr<VTrack> idle = mixer->GetTableTrack(1);
  ASSERT_TRUE(taking && idle);
  taking->SetSelected(true, nullptr);
  idle->SetSelected(true, nullptr);
  const int64_t second = 48000;
  // An earlier take lies under the play head.
  Ptr<VClip> earlier = Take(0, taking, Ramp24(0, 2 * second), 0);
  ASSERT_TRUE(earlier);
  const std::u16string earlierName = earlier->GetName();

  enum class Path { kByTrack, kByInput };
  struct Case {
    const char* name;
    Path path;
    int64_t at;
    const char16_t* given;
  };
  const Case cases[] = {
      {"by track", Path::kByTrack, 3 * second, u"Dialogue 12"},
      {"by input", Path::kByInput, 6 * second, u"Wild line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path == Path::kByTrack) {
      ASSERT_TRUE(mixer->DropInRecord(Set({0}), SAMPLE64(c.at), 0, 3, 3, 48000, 1));
    } else {
      ASSERT_TRUE(mixer->ArmTrack(0, taking));
      mixer->StartRecording(SAMPLE64(c.at), 48000, 1, 3);
    }
    EXPECT_TRUE(taking->IsRecording());
    EXPECT_FALSE(idle->IsRecording());
    ui.PushAnswer(c.given);
    ASSERT_TRUE(engine->RenameClip(SAMPLE64(second)));  // the play head over the earlier take
    EXPECT_EQ(std::u16string(earlier->GetName()), earlierName);
    EXPECT_EQ(idle->GetNextClipName(), u"");
    const Bytes samples = Ramp24(0, second);
    if (c.path == Path::kByTrack) {
      ASSERT_TRUE(Hand(0, samples, 4800));
      mixer->DropOutRecord(Set({0}), SAMPLE64::Undefined());
    } else {
      ASSERT_TRUE(Feed(0, samples, c.at, 4800));
      mixer->StopRecordingOnInput(0, false, nullptr);
      mixer->EndRecording();
      ASSERT_TRUE(mixer->DisarmInput(0));
    }
    EXPECT_FALSE(taking->IsRecording());
    Ptr<VClip> take = taking->GetTopLayeredClip(SAMPLE64(c.at + 10));
    ASSERT_TRUE(take);
    EXPECT_EQ(std::u16string(take->GetName()), c.given);
    EXPECT_EQ(taking->GetNextClipName(), u"");
    EXPECT_EQ(std::u16string(earlier->GetName()), earlierName);
  }
  // The next take is named as usual again, from the track's seed; the named takes did
  // not count.
  ASSERT_EQ(earlierName, u"Recorded Audio 1");
  Ptr<VClip> later = Take(0, taking, Ramp24(0, second), 9 * second);
  ASSERT_TRUE(later);
  EXPECT_EQ(std::u16string(later->GetName()), u"Recorded Audio 2");
  // Without a recording track the same action renames the clip under the play head.
  ui.PushAnswer(u"Renamed");
  ASSERT_TRUE(engine->RenameClip(SAMPLE64(second)));
  EXPECT_EQ(std::u16string(earlier->GetName()), u"Renamed");
  engine->SetMixer(Ptr<EditEngineMixer>());
  SetGlobalUI(previous);
}

TEST_F(MixerTrackRecordTest, ADropInBesideARecordingTrackStartsOnlyTheNewOneWithoutAnUndoPoint) {
  Ptr<VTrack> three = NewRecordTrack(3);
  Ptr<VTrack> five = NewRecordTrack(5);
  mixer->AddTrack(three);
  mixer->AddTrack(five);
  const int32_t undos = engine->GetUndoCount();
  ASSERT_TRUE(mixer->DropInRecord(Set({3}), SAMPLE64(int64_t(48000)), 0, 3, 3, 48000, 1));
  EXPECT_EQ(engine->GetUndoCount(), undos + 1);
  ASSERT_TRUE(Hand(3, Ramp24(0, 9600), 4800));
  ASSERT_TRUE(mixer->DropInRecord(Set({3, 5}), SAMPLE64(int64_t(96000)), 0, 3, 3, 48000, 1));
  EXPECT_EQ(engine->GetUndoCount(), undos + 1);
  EXPECT_TRUE(mixer->GetRecordingTracks().Get(5));
  EXPECT_EQ(mixer->GetBytesRecorded(), 9600 * 3);  // track 3's take went on, 5's is new
  ASSERT_TRUE(Hand(5, Ramp24(0, 4800), 4800));
  // A stop before track 5's record time leaves it no length: no clip is placed.
  mixer->DropOutRecord(Set({5}), SAMPLE64(int64_t(60000)));
  EXPECT_EQ(five->GetClipCount(), 0);
  EXPECT_TRUE(mixer->GetRecordingTracks().Get(3));
  mixer->DropOutRecord(Set({3}), SAMPLE64::Undefined());
  Ptr<VClip> clip = three->GetTopLayeredClip(SAMPLE64(int64_t(48001)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(9600)));
}

TEST_F(MixerTrackRecordTest, GroupedTracksStoppedTogetherHaveTheirClipsLinked) {
  struct Case {
    const char* name;
    int32_t limit;             // the project's link-group limit
    std::vector<int32_t> stop;  // the tracks dropped out together
    std::vector<int32_t> positions;  // channel position of each member's clip, -1 unlinked
    std::vector<int32_t> counts;
    int32_t groups;            // distinct link groups given
  };
  const std::vector<Case> cases = {
      {"all together", -1, {0, 1, 2}, {0, 1, 2}, {3, 3, 3}, 1},
      {"the project links two at most", 2, {0, 1, 2}, {0, 1, -1}, {2, 2, 1}, 1},
      {"a limit of nothing", 0, {0, 1, 2}, {-1, -1, -1}, {1, 1, 1}, 0},
      {"the last alone", -1, {2}, {-1, -1, -1}, {1, 1, 1}, 0},
  };
  int64_t at = 48000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context->linkLimit = c.limit;
    mixer->RemoveAllTracks();
    Ptr<GroupTrack> group(new GroupTrack());
    std::vector<Ptr<VTrack>> members;
    for (int32_t n = 0; n < 3; ++n) {
      members.push_back(NewRecordTrack(n));
      group->AddMember(members.back());
      mixer->AddTrack(members.back());
    }
    ASSERT_TRUE(members[2]->IsGroupTail());
    ASSERT_TRUE(mixer->DropInRecord(Set({0, 1, 2}), SAMPLE64(at), 0, 3, 3, 48000, 1));
    for (int32_t n = 0; n < 3; ++n) ASSERT_TRUE(Hand(n, Ramp24(n * 100000, 9600), 4800));
    Mixer::TrackSet stop;
    for (int32_t n : c.stop) stop.Set(n, true);
    mixer->DropOutRecord(stop, SAMPLE64::Undefined());
    mixer->DropOutRecord(Set({0, 1, 2}), SAMPLE64::Undefined());  // the rest
    std::set<int32_t> groups;
    for (int32_t n = 0; n < 3; ++n) {
      Ptr<VClip> clip = members[size_t(n)]->GetTopLayeredClip(SAMPLE64(at + 1));
      ASSERT_TRUE(clip) << n;
      EXPECT_EQ(clip->GetLinkGroup() != 0 ? clip->GetChannelIndex() : -1, c.positions[size_t(n)]) << n;
      EXPECT_EQ(clip->GetChannelCount(), c.counts[size_t(n)]) << n;
      if (clip->GetLinkGroup() != 0) groups.insert(clip->GetLinkGroup());
    }
    EXPECT_EQ(int32_t(groups.size()), c.groups);
    group->Ungroup(Ptr<VObject>());  // the group and its members hold each other
    at += 48000;
  }
}

TEST_F(MixerTrackRecordTest, TakesOfAProjectThatKeepsItsOwnFilesAreQueuedForConsolidation) {
  QueuedJobs jobs;
  ImportJobQueue::Install(&jobs);
  Ptr<VTrack> track = NewRecordTrack(3);
  mixer->AddTrack(track);
  Ptr<VClip> unlimited = Take(3, track, Ramp24(0, 4800), 48000);
  ASSERT_TRUE(unlimited);
  EXPECT_TRUE(jobs.guids.empty());
  context->fileLimit = 500;
  Ptr<VClip> limited = Take(3, track, Ramp24(0, 4800), 96000);
  ASSERT_TRUE(limited);
  ASSERT_EQ(jobs.guids.size(), 1u);
  EXPECT_EQ(jobs.guids[0], limited->GetMediaGuid());
  EXPECT_EQ(jobs.texts[0], u"Consolidate Recording");
  ImportJobQueue::Install(nullptr);
}

TEST_F(MixerTrackRecordTest, TheRecordSpaceIsWeighedAgainstTheProjectsMediaFolder) {
  Ptr<VTrack> track = NewRecordTrack(0);
  mixer->AddTrack(track);
  char16_t location[260] = {u'x'};
  // Without a media folder the sink's drive answers alone.
  EXPECT_GT(mixer->GetDiskAudioRecordingBytesAvailableUsingContext(location), 0);
  EXPECT_EQ(std::u16string(location), u"");

  // A media folder on another drive: the drive with less room limits the take and is
  // named. The other drive lies on another file system (shared memory) when there is one.
  std::filesystem::path other = second.Path();
  if (std::filesystem::is_directory("/dev/shm")) {
    other = std::filesystem::path("/dev/shm") / ("orvix-record-" + std::to_string(::getpid()));
    std::filesystem::create_directories(other);
  }
  plat::DriveTable::Get().SetMapping('N', other.string());
  context->mediaFolder = u"N:\\";
  ASSERT_TRUE(mixer->DropInRecord(Set({0}), SAMPLE64(int64_t(48000)), 0, 3, 3, 48000, 1));
  ASSERT_TRUE(Hand(0, Ramp24(0, 48000), 4800));
  const int64_t room = mixer->GetDiskAudioRecordingBytesAvailableUsingContext(location);
  EXPECT_GT(room, 0);
  const int64_t recordDrive = int64_t(std::filesystem::space(drive.Path()).available);
  const int64_t mediaDrive = int64_t(std::filesystem::space(other).available);
  if (std::llabs(recordDrive - mediaDrive) > (int64_t(1) << 30)) {
    EXPECT_EQ(std::u16string(location), recordDrive < mediaDrive ? u"M:" : u"N:");
  }
  // On the record drive itself the record drive is named, less what the take holds.
  // Other programs write and free space on the drive meanwhile: the answer lies below the
  // larger of the free space read before it and after it.
  context->mediaFolder = u"M:\\";
  const int64_t onRecordDrive = mixer->GetDiskAudioRecordingBytesAvailableUsingContext(location);
  const int64_t recordDriveAfter = int64_t(std::filesystem::space(drive.Path()).available);
  EXPECT_LE(onRecordDrive, std::max(recordDrive, recordDriveAfter));
  EXPECT_EQ(std::u16string(location), u"M:");
  mixer->DropOutRecord(Set({0}), SAMPLE64::Undefined());
  context->mediaFolder.clear();
  if (other != second.Path()) std::filesystem::remove_all(other);
}

}  // namespace
