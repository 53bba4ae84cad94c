// The ring engine's drop-in by track, captured from the simulated source in simulated
// time. In tape mode a drop-in over an earlier take writes the captured sound into that
// take's own file from the record-in to the record-out time exactly, the rest of the
// file staying as it was (read back by sox), and an abandoned drop-in puts the file
// back byte for byte. Without tape mode a drop-in makes a new clip from record-in to
// record-out. The program's own machine drops in and out through the same path, and so
// do the Record action over the edit range and Escape, which abandons the drop-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <memory>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "engines/VAudioEngine.h"
#include "engines/tests/CaptureFixture.h"
#include "media/store/VContext.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/EditProject.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ClipMedia.h"
#include "platform/tests/StreamBytes.h"

namespace {

/// A project that records in tape mode.
class DropInTapeContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  bool SupportsTapeMode() const override { return true; }
  bool AllowsStudioParameter535() const override { return true; }
};

class DropInEngineTest : public CaptureFixture {
 protected:
  static void SetUpTestSuite() { MakeSource("orvix-drop-in-engine", 12); }
  static void TearDownTestSuite() { DropSource(); }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make a DV file here";
    if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
    StartStore();
  }
  void TearDown() override {
    if (edit) {
      SetTapeMode(false);
      if (engine && engine->GetMixer()) engine->GetMixer()->SetEditEngine(nullptr);
    }
    CaptureFixture::TearDown();
    edit.reset();
    EditEngineStudio::Install(nullptr);
    StudioModel::Instance().ShutDown();
    SetRecordDepthQuery(nullptr);
  }
  /// The engine with a project behind its mixer: the tape-mode switch lives there.
  void MakeEngineWithProject() {
    MakeEngine(plat::SimCaptureOptions(), false);
    adapter = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(adapter.get());
    edit = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Drop-ins";
    ASSERT_TRUE(edit->NewProject(info));
    edit->GetEditProject(-1)->context = Ptr<VContext>(new DropInTapeContext());
    SetRecordDepthQuery([] { return int32_t(0); });  // 16-bit takes
    engine->GetMixer()->SetEditEngine(edit.get());
  }
  static void SetTapeMode(bool on) {
    StudioModel::Instance().SetIntParameter(studio::MT_SYSTEM, 0, studio::TAPE_MODE, on ? 1 : 0, 0);
  }
  static std::string NativeFile(const Ptr<VClip>& clip) {
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip || !clip->GetMedia() || !clip->GetMedia()->GetFilename(path)) return {};
    return plat::DriveTable::Get().ToNative(std::u16string_view(path));
  }
  static std::vector<char> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return StreamBytes<std::vector<char>>(in);
  }
  /// An earlier take on the armed track (mixer track 0): `seconds` of a ramp from `at`.
  Ptr<VClip> EarlierTake(int64_t at, int32_t seconds, std::vector<int16_t>& ramp) {
    Ptr<Mixer> mixer = engine->GetMixer();
    Mixer::TrackSet set;
    set.Set(0, true);
    ramp.resize(size_t(seconds) * 48000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int32_t(i % 20000) - 10000);
    EXPECT_TRUE(mixer->DropInRecord(set, SAMPLE64(at), 0, 2, 2, 48000, 1));
    for (size_t i = 0; i < ramp.size(); i += 4800) EXPECT_TRUE(mixer->AudioTrackRecordData(0, ramp.data() + i, 4800));
    mixer->DropOutRecord(set, SAMPLE64::Undefined());
    return track->GetTopLayeredClip(SAMPLE64(at + 1));
  }
  /// Plays from 0 until the play head passes `time`.
  void PlayTo(int64_t time) {
    ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(0))));
    ASSERT_TRUE(engine->Play());
    for (int i = 0; i < 20000 && engine->GetCurrentTimeValue().GetSamples() < time; ++i) Run(1);
    ASSERT_GE(engine->GetCurrentTimeValue().GetSamples(), time);
  }
  std::unique_ptr<EditEngineStudio> adapter;
  std::unique_ptr<EditEngine> edit;
  /// Where `part` lies in the source's right channel; -1 when nowhere.
  int64_t SourceOffsetOf(const std::vector<int16_t>& part) const {
    const std::vector<int16_t>& s = sim->Samples();
    const int64_t frames = int64_t(s.size() / 2);
    for (int64_t k = 0; k + int64_t(part.size()) <= frames; ++k) {
      bool same = true;
      for (size_t i = 0; i < part.size() && same; ++i) same = s[size_t(k + int64_t(i)) * 2 + 1] == part[i];
      if (same) return k;
    }
    return -1;
  }
};

TEST_F(DropInEngineTest, ATapeModeDropInWritesOverTheEarlierTakeFromRecordInToRecordOutAndAnAbandonedOneLeavesItWhole) {
  MakeEngineWithProject();
  SetTapeMode(true);
  const int64_t clipStart = 48000;
  std::vector<int16_t> ramp;
  Ptr<VClip> clip = EarlierTake(clipStart, 4, ramp);
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->IsMarked());
  const std::string file = NativeFile(clip);
  ASSERT_EQ(SoundOf(clip), ramp);
  const std::vector<char> before = Bytes(file);

  // Armed ahead of the play head: the take starts when the head crosses record-in.
  const int64_t in = 2 * 48000 + 123;
  const int64_t out = 3 * 48000 + 4567;
  PlayTo(in - 9600);
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64(out)));
  EXPECT_TRUE(engine->IsRecording());
  for (int i = 0; i < 4000 && engine->IsDroppedIn(); ++i) Run(1);
  EXPECT_FALSE(engine->IsDroppedIn()) << "the take closes once the capture reached record-out";
  EXPECT_GT(engine->GetCurrentTimeValue().GetSamples(), out);
  ASSERT_TRUE(engine->Stop());

  EXPECT_EQ(track->GetClipCount(), 1) << "no new clip: the earlier one plays the new samples";
  EXPECT_EQ(NativeFile(track->GetTopLayeredClip(SAMPLE64(in))), file);
  const std::vector<int16_t> punched = SoundOf(clip);
  ASSERT_EQ(punched.size(), ramp.size());
  // The sink crossfades one frame (1,920 samples) into and out of the punch.
  const int64_t fade = 1920;
  const int64_t from = in - clipStart;
  const int64_t to = out - clipStart;
  int64_t differing = 0;
  for (int64_t i = 0; i < int64_t(ramp.size()); ++i) {
    if (i >= from && i < to) continue;
    if (punched[size_t(i)] != ramp[size_t(i)]) ++differing;
  }
  EXPECT_EQ(differing, 0) << "outside the punch the earlier take is untouched";
  const std::vector<int16_t> middle(punched.begin() + from + fade, punched.begin() + to - fade);
  const int64_t at = SourceOffsetOf(middle);
  EXPECT_GE(at, 0) << "the punch is the source's right channel, contiguous";
  EXPECT_NE(punched[size_t(from + fade)], ramp[size_t(from + fade)]);

  // Dropped in after the head crossed record-in (as the rack does): the sound from
  // record-in on comes from what the capture kept; abandoned halfway, the file is put
  // back as it was before this drop-in, byte for byte.
  const std::vector<char> punchedBytes = Bytes(file);
  ASSERT_NE(punchedBytes, before);
  PlayTo(in + 4800);
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64(out)));
  Run(300);
  EXPECT_TRUE(engine->IsDroppedIn());
  engine->AbortDropIn();
  EXPECT_FALSE(engine->IsDroppedIn());
  ASSERT_TRUE(engine->Stop());
  EXPECT_EQ(Bytes(file), punchedBytes);
  EXPECT_EQ(track->GetClipCount(), 1);

  // A record-in older than what the capture keeps is refused.
  PlayTo(4 * 48000);
  EXPECT_FALSE(engine->DropInAt(SAMPLE64(int64_t(48000)), SAMPLE64(int64_t(96000))));
  EXPECT_FALSE(engine->IsDroppedIn());
  ASSERT_TRUE(engine->Stop());
}

// The Record action over the edit range, as a user or a macro posts it: the transport
// rolls from where it stands and the armed track drops in at the in point and out at the
// out point, in tape mode over the earlier take's file; Escape during a second pass
// abandons it and the file is as the first pass left it, byte for byte.
TEST_F(DropInEngineTest, RecordingTheEditRangeDropsInAndEscapeAbandonsTheTake) {
  MakeEngineWithProject();
  SetTapeMode(true);
  HeadlessTrackView view;
  CGenericActionHandler handler;
  SetGlobalUIPointers(engine.get(), edit.get(), nullptr, &view, Ptr<VMachine>());
  struct Unset {
    ~Unset() { SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>()); }
  } unset;
  const int64_t clipStart = 48000;
  std::vector<int16_t> ramp;
  Ptr<VClip> clip = EarlierTake(clipStart, 4, ramp);
  ASSERT_TRUE(clip);
  const std::string file = NativeFile(clip);
  const std::vector<char> before = Bytes(file);
  auto record = [](int32_t how) { return ActionArguments<2>(how, 0).Post(Actions::GetInstance()); };

  // No range: refused with the user's message, nothing rolls.
  EXPECT_FALSE(record(5));
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_FALSE(engine->IsDroppedIn());

  const int64_t in = 2 * 48000 + 500;
  const int64_t out = 3 * 48000 + 700;
  edit->SetInPoint(SAMPLE64(in));
  edit->SetOutPoint(SAMPLE64(out));
  ASSERT_TRUE(engine->StopAt(SAMPLE64(in - 9600)));
  ASSERT_TRUE(record(5));
  EXPECT_TRUE(engine->IsPlaying());
  EXPECT_TRUE(engine->IsDroppedIn());
  for (int i = 0; i < 4000 && engine->IsDroppedIn(); ++i) Run(1);
  ASSERT_FALSE(engine->IsDroppedIn()) << "the take closes at the out point";
  ASSERT_TRUE(Actions::GetInstance().DoAction(1));  // Stop
  EXPECT_FALSE(engine->IsPlaying());
  EXPECT_EQ(track->GetClipCount(), 1) << "recorded over the earlier take";
  const std::vector<char> punched = Bytes(file);
  ASSERT_EQ(punched.size(), before.size());
  ASSERT_NE(punched, before);
  std::vector<int16_t> sound = SoundOf(clip);
  ASSERT_EQ(sound.size(), ramp.size());
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + (in - clipStart), ramp.begin()));
  EXPECT_TRUE(std::equal(sound.begin() + (out - clipStart), sound.end(), ramp.begin() + (out - clipStart)));

  // A second pass, abandoned with Escape while the head is inside the range.
  ASSERT_TRUE(engine->StopAt(SAMPLE64(in - 4800)));
  ASSERT_TRUE(record(5));
  for (int i = 0; i < 4000 && engine->GetCurrentTimeValue().GetSamples() < in + 9600; ++i) Run(1);
  ASSERT_TRUE(engine->IsDroppedIn());
  ASSERT_TRUE(Actions::GetInstance().DoAction(128));  // Escape
  EXPECT_FALSE(engine->IsDroppedIn());
  EXPECT_FALSE(engine->IsRecording());
  Run(200);
  ASSERT_TRUE(Actions::GetInstance().DoAction(1));
  EXPECT_EQ(Bytes(file), punched);
  EXPECT_EQ(track->GetClipCount(), 1);

  // Escape with no drop-in under way leaves the transport and the takes alone.
  ASSERT_TRUE(Actions::GetInstance().DoAction(128));
  EXPECT_EQ(Bytes(file), punched);
}

TEST_F(DropInEngineTest, WithoutTapeModeADropInMakesANewClipFromRecordInToRecordOut) {
  MakeEngine(plat::SimCaptureOptions(), false);
  const int64_t in = 48000 + 777;
  const int64_t out = 2 * 48000 + 1001;
  PlayTo(in + 2400);
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64(out)));
  for (int i = 0; i < 4000 && engine->IsDroppedIn(); ++i) Run(1);
  ASSERT_FALSE(engine->IsDroppedIn());
  ASSERT_TRUE(engine->Stop());
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(in + 1));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(in));
  EXPECT_EQ(clip->GetEnd(), SAMPLE64(out));
  const std::vector<int16_t> take = SoundOf(clip);
  ASSERT_EQ(int64_t(take.size()), out - in);
  EXPECT_GE(SourceOffsetOf(take), 0) << "the take is the source's right channel, contiguous";
}

TEST_F(DropInEngineTest, StoppingTheEngineDropsOutWhereTheCaptureReached) {
  MakeEngine(plat::SimCaptureOptions(), false);
  const int64_t in = 48000;
  PlayTo(in - 4800);
  ASSERT_TRUE(engine->DropInAt(SAMPLE64(in), SAMPLE64::Undefined()));
  Run(500);
  ASSERT_TRUE(engine->IsDroppedIn());
  ASSERT_TRUE(engine->Stop());
  EXPECT_FALSE(engine->IsDroppedIn());
  EXPECT_FALSE(engine->IsRecording());
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(in + 1));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(in));
  const int64_t length = clip->GetEnd().GetSamples() - in;
  EXPECT_GT(length, 48000 * 3 / 10);
  EXPECT_LT(length, 48000 * 6 / 10);
  EXPECT_EQ(int64_t(SoundOf(clip).size()), length);
}

}  // namespace
