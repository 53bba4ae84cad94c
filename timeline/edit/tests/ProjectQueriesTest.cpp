// The engine's project-level questions and slot services: clip counts, the ADR cue at
// a time, clearing every cue with an undo point, the audio cache reach and the slot
// listing.
#include "media/audio/AudioCache.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VEvent.h"
#include "timeline/model/VideoClip.h"

namespace {

using namespace projecttest;

constexpr int64_t kSecond = 48000;
constexpr int64_t kTen = 10 * 3600 * kSecond;  // 10:00:00:00

class ProjectQueriesTest : public ProjectTest {
 protected:
  Ptr<ADRNode> AddCue(int64_t start, int64_t end) {
    Ptr<ADRNode> cue(new ADRNode());
    cue->SetStart(SAMPLE64(start));
    if (end < 0) {
      cue->SetEnd(SAMPLE64::Undefined());
    } else {
      cue->SetEnd(SAMPLE64(end));
    }
    engine->GetADRTree()->Insert(cue);
    return cue;
  }
};

TEST_F(ProjectQueriesTest, NoTracksAnswersNothing) {
  EXPECT_EQ(engine->GetTotalClipCount(), 0);
  EXPECT_FALSE(engine->HasVideoTrack());
  ASSERT_TRUE(engine->NewProject(Ptr<VProjectInfo>(new VProjectInfo())));
  EXPECT_EQ(engine->GetTotalClipCount(), 0);
  EXPECT_FALSE(engine->HasVideoTrack());
  EXPECT_TRUE(engine->RecalculateAllPlaylists());
  SAMPLE64 start(int64_t(5));
  SAMPLE64 end(int64_t(5));
  engine->GetAudioCacheSpan(start, end);
  EXPECT_TRUE(start.IsUndefined());
  EXPECT_TRUE(end.IsUndefined());
}

TEST_F(ProjectQueriesTest, ClipCountSumsEveryTrack) {
  MakeProject(1, 3, 2);
  EXPECT_EQ(engine->GetTotalClipCount(), 6);
  EXPECT_TRUE(engine->HasVideoTrack());
  EXPECT_TRUE(engine->RecalculateAllPlaylists());
}

TEST_F(ProjectQueriesTest, AudioCacheSpanSkipsCachesThatHoldNothing) {
  MakeProject(1, 3, 0);
  SAMPLE64 start;
  SAMPLE64 end;
  engine->GetAudioCacheSpan(start, end);
  EXPECT_TRUE(start.IsUndefined());  // nothing cached yet
  EXPECT_TRUE(end.IsUndefined());
}

TEST_F(ProjectQueriesTest, AdrCueAtTime) {
  MakeProject(0, 1, 0);
  engine->GetADRTree()->RemoveAll();
  const Ptr<ADRNode> first = AddCue(kTen, kTen + 5 * kSecond);
  const Ptr<ADRNode> second = AddCue(kTen + 20 * kSecond, kTen + 25 * kSecond);
  const SAMPLE64 preRoll(2 * kSecond);
  struct Case {
    int64_t time;
    ADRNode* expected;
  } cases[] = {
      {kTen + 19 * kSecond, second.get()},  // inside the second cue's pre-roll
      {kTen + 18 * kSecond, nullptr},       // the pre-roll's own start is outside
      {kTen + 10 * kSecond, nullptr},       // between the cues
      {kTen + 1 * kSecond, first.get()},
      {kTen - 1 * kSecond, first.get()},    // before every cue, inside the first pre-roll
      {kTen - 3600 * kSecond, nullptr},     // 09:00:00:00
      {kTen + 20 * kSecond, second.get()},  // a cue starting exactly there
      {kTen + 24 * kSecond, second.get()},
      {kTen + 25 * kSecond, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine->FindAdrNodeAtTime(SAMPLE64(c.time), preRoll).get(), c.expected) << c.time;
  }
}

TEST_F(ProjectQueriesTest, AdrCueWithoutEndReachesOnwards) {
  MakeProject(0, 1, 0);
  engine->GetADRTree()->RemoveAll();
  EXPECT_FALSE(engine->FindAdrNodeAtTime(SAMPLE64(kTen), SAMPLE64(int64_t(0))));
  const Ptr<ADRNode> open = AddCue(kTen, -1);
  const SAMPLE64 preRoll(2 * kSecond);
  EXPECT_EQ(engine->FindAdrNodeAtTime(SAMPLE64(kTen - kSecond), preRoll), open);
  EXPECT_EQ(engine->FindAdrNodeAtTime(SAMPLE64(kTen + 600 * kSecond), preRoll), open);
  EXPECT_FALSE(engine->FindAdrNodeAtTime(SAMPLE64(kTen - 3 * kSecond), preRoll));
}

TEST_F(ProjectQueriesTest, RemoveAllAdrNodesCanBeUndone) {
  MakeProject(0, 1, 0);
  ASSERT_EQ(engine->GetADRTree()->GetCount(), 1);
  const int32_t before = engine->GetUndoCount();
  engine->RemoveAllADRNodes();
  EXPECT_EQ(engine->GetADRTree()->GetCount(), 0);
  EXPECT_EQ(engine->GetUndoCount(), before + 1);
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(engine->GetADRTree()->GetCount(), 1);
}

TEST_F(ProjectQueriesTest, SlotListing) {
  EXPECT_EQ(engine->DescribeProjectSlot(0), u"Empty");
  EXPECT_EQ(engine->DescribeProjectSlot(10), u"Empty");
  EXPECT_EQ(engine->DescribeProjectSlot(-1), u"Empty");
  EXPECT_EQ(engine->GetNextUsedProjectSlot(), 0);
  MakeProject(0, 1, 0);
  // Only the current slot holds a project: it is found after the nine others.
  EXPECT_EQ(engine->GetNextUsedProjectSlot(), 0);
  EXPECT_EQ(engine->DescribeProjectSlot(0), u"0: >PROJ: Reel<");
  engine->GetEditProject(3)->projectInfo = Ptr<VProjectInfo>(new VProjectInfo());
  engine->GetEditProject(3)->projectInfo->name = u"Library";
  engine->GetEditProject(3)->readOnly = 1;
  EXPECT_EQ(engine->DescribeProjectSlot(3), u"3:  LIB: Library ");
  EXPECT_EQ(engine->GetNextUsedProjectSlot(), 3);
  engine->ClearOtherProjectSlots();
  EXPECT_EQ(engine->DescribeProjectSlot(3), u"Empty");
  EXPECT_EQ(engine->DescribeProjectSlot(0), u"0: >PROJ: Reel<");
  EXPECT_EQ(engine->GetNextUsedProjectSlot(), 0);
}

/// The rate changes rewrite the process's time domain: every case starts at 25 fps,
/// 48000 Hz and leaves it so.
class ProjectRatesTest : public ProjectQueriesTest {
 protected:
  void SetUp() override {
    ProjectQueriesTest::SetUp();
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
  }
  void TearDown() override {
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
    ProjectQueriesTest::TearDown();
  }
  void AddOtherSlot() {
    engine->GetEditProject(4)->projectInfo = Ptr<VProjectInfo>(new VProjectInfo());
  }
  int64_t FirstClipPtu() {
    const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    const Ptr<VClip> clip = track ? track->GetTopLayeredClip(SAMPLE64(int64_t(10))) : Ptr<VClip>();
    return clip ? clip->GetStart().GetPtu() : -1;
  }
};

TEST_F(ProjectRatesTest, FrameRateChanges) {
  struct Case {
    const char* what;
    int clips;
    int32_t code;
    bool accepted;
    FRC after;
    bool modified;
    bool otherSlotKept;
    const char* warning;
  } cases[] = {
      {"no such code", 1, 12, false, kFrc25, false, true, nullptr},
      {"the current rate", 1, kFrc25, true, kFrc25, false, true, nullptr},
      {"same day length, clips stay", 1, kFrc24, true, kFrc24, true, false, nullptr},
      {"longer day, a project in the morning stays", 1, kFrc2997ND, true, kFrc2997ND, true, false, nullptr},
      {"longer day without clips", 0, kFrc2997ND, true, kFrc2997ND, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentTimeDomain().SetFRC(kFrc25);
    engine->ChangeFrameRate(kFrc25);
    MakeProject(0, 1, c.clips);
    engine->GetEditProject(-1)->modified = 0;
    AddOtherSlot();
    const size_t seen = ui.Transcript().size();
    const int64_t before = FirstClipPtu();
    EXPECT_EQ(engine->ChangeFrameRate(c.code), c.accepted);
    EXPECT_EQ(CurrentTimeDomain().GetFRC(), c.after);
    EXPECT_EQ(FirstClipPtu(), before);
    EXPECT_EQ(engine->GetEditProject(-1)->modified != 0, c.modified);
    EXPECT_EQ(bool(engine->GetEditProject(4)->projectInfo), c.otherSlotKept);
    const FrameRate rate(c.after);
    EXPECT_EQ(engine->GetProjectInfo()->frameRateNumerator, rate.GetNumerator());
    EXPECT_EQ(engine->GetProjectInfo()->frameRateDenominator, rate.GetDenominator());
    std::string messages;
    const std::vector<std::u16string> transcript = ui.Transcript();
    for (size_t i = seen; i < transcript.size(); ++i) messages += plat::Utf16ToUtf8(transcript[i]) + "\n";
    if (c.warning != nullptr) {
      EXPECT_NE(messages.find(c.warning), std::string::npos) << messages;
    } else {
      EXPECT_EQ(messages.find("Cannot Change"), std::string::npos) << messages;
    }
  }
}

TEST_F(ProjectRatesTest, SampleRateChanges) {
  MakeProject(0, 1, 1);
  engine->GetEditProject(-1)->modified = 0;
  AddOtherSlot();
  const int64_t before = FirstClipPtu();
  EXPECT_FALSE(engine->ChangeSampleRate(32000));
  EXPECT_TRUE(engine->ChangeSampleRate(48000));  // the current rate: nothing written
  EXPECT_EQ(engine->GetEditProject(-1)->modified, 0);
  EXPECT_TRUE(engine->GetEditProject(4)->projectInfo);
  EXPECT_TRUE(engine->ChangeSampleRate(96000, 1));
  EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 96000);
  EXPECT_EQ(engine->GetProjectInfo()->sampleRateNumerator, 96000);
  EXPECT_EQ(engine->GetEditProject(-1)->modified, 1);
  EXPECT_FALSE(engine->GetEditProject(4)->projectInfo);
  EXPECT_EQ(FirstClipPtu(), before);  // a sample-rate change moves nothing
}

TEST_F(ProjectRatesTest, LongerDayMovesTheProjectByItsPlaceInTheDay) {
  constexpr int64_t kHour = 3600 * kSecond;
  const int64_t shift = TimeDomain(kFrc2997ND, 48000).GetPtuPerDay() - TimeDomain(kFrc25, 48000).GetPtuPerDay();
  struct Case {
    const char* what;
    int64_t firstStart, secondStart;  // each clip half an hour long
    bool firstMoves, secondMoves;
  } cases[] = {
      {"10:00 to 11:00 stays", 10 * kHour, 10 * kHour + kHour / 2, false, false},
      {"13:00 to 23:30 moves whole", 13 * kHour, 23 * kHour, true, true},
      {"23:30 to 00:30 moves up to midnight", 23 * kHour + kHour / 2, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentTimeDomain().SetFRC(kFrc25);
    engine->ChangeFrameRate(kFrc25);
    MakeProject(0, 1, 0);
    ASSERT_TRUE(AddClip(0, c.firstStart, kHour / 2, "first", false));
    ASSERT_TRUE(AddClip(0, c.secondStart, kHour / 2, "second", false));
    const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    const Ptr<VClip> first = track->GetTopLayeredClip(SAMPLE64(c.firstStart + 10));
    const Ptr<VClip> second = track->GetTopLayeredClip(SAMPLE64(c.secondStart + 10));
    ASSERT_TRUE(first && second);
    const int64_t firstBefore = first->GetStart().GetPtu();
    const int64_t secondBefore = second->GetStart().GetPtu();
    ASSERT_TRUE(engine->ChangeFrameRate(kFrc2997ND));
    EXPECT_EQ(first->GetStart().GetPtu(), firstBefore + (c.firstMoves ? shift : 0));
    EXPECT_EQ(second->GetStart().GetPtu(), secondBefore + (c.secondMoves ? shift : 0));
  }
}

TEST_F(ProjectRatesTest, UndoingARateChangeBringsTheRateBackWithTheClips) {
  constexpr int64_t kHour = 3600 * kSecond;
  MakeProject(0, 1, 0);
  ASSERT_TRUE(AddClip(0, 13 * kHour, kHour / 2, "first", false));
  const auto startNear = [this](int64_t samples) {
    const Ptr<VTrack> track = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    const Ptr<VClip> clip = track ? track->GetTopLayeredClip(SAMPLE64(samples)) : Ptr<VClip>();
    return clip ? clip->GetStart().GetPtu() : int64_t(-1);
  };
  const int64_t before = startNear(13 * kHour + 10);
  ASSERT_GE(before, 0);
  ASSERT_TRUE(engine->ChangeFrameRate(kFrc2997ND));
  ASSERT_EQ(CurrentTimeDomain().GetFRC(), kFrc2997ND);
  ASSERT_TRUE(engine->Undo(1));
  // The clip is back where it stood in the 25 fps day, and so is the day.
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc25);
  EXPECT_EQ(startNear(13 * kHour + 10), before);
  ASSERT_TRUE(engine->Redo());
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc2997ND);
}

TEST_F(ProjectRatesTest, AnUndoKeepsTheSampleRateTheProgramWorksAt) {
  MakeProject(0, 1, 0);
  ASSERT_TRUE(AddClip(0, 48000, 4800, "first", true));
  ASSERT_TRUE(engine->ChangeSampleRate(96000));  // no undo point of its own
  ASSERT_TRUE(AddClip(0, 4 * 96000, 9600, "second", true));
  // Back to before the first clip, a state written at 48000 Hz.
  for (const int32_t clips : {1, 0}) {
    ASSERT_TRUE(engine->Undo(1));
    EXPECT_EQ(engine->GetTotalClipCount(), clips);
    EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 96000);
    EXPECT_EQ(engine->GetProjectInfo()->sampleRateNumerator, 96000);
    EXPECT_TRUE(engine->IsSampleRateGlobal());
  }
}

TEST_F(ProjectRatesTest, ShorterDayNeedsAGapLargerThanTheShift) {
  CurrentTimeDomain().SetFRC(kFrc2997ND);
  ASSERT_TRUE(engine->ChangeFrameRate(kFrc2997ND));
  MakeProject(0, 1, 0);
  // From 1 s after midnight to 6 s before the end of the longer day: 7 s of room for a
  // day 86.4 s shorter; the clips fill the day so that the free stretch is that one.
  constexpr int64_t kEight = 8 * 3600 * kSecond;
  ASSERT_TRUE(AddClip(0, kSecond, kEight, "first", false));
  ASSERT_TRUE(AddClip(0, kEight, kEight, "second", false));
  ASSERT_TRUE(AddClip(0, 2 * kEight, int64_t(86486.4 * kSecond) - 6 * kSecond - 2 * kEight, "last", false));
  const int64_t before = FirstClipPtu();
  const size_t seen = ui.Transcript().size();
  EXPECT_FALSE(engine->ChangeFrameRate(kFrc25));
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc2997ND);
  EXPECT_EQ(FirstClipPtu(), before);
  std::string messages;
  const std::vector<std::u16string> transcript = ui.Transcript();
  for (size_t i = seen; i < transcript.size(); ++i) messages += plat::Utf16ToUtf8(transcript[i]);
  EXPECT_TRUE(messages.find("Cannot Change Frame Rate to 25") != std::string::npos ||
              log.Contains("Cannot Change Frame Rate to 25"))
      << messages;
  EXPECT_TRUE(log.Contains("gap in EDL too small"));
}

TEST_F(ProjectRatesTest, AnOpenedProjectBringsItsRatesAndItsClipsStayWhereTheyWere) {
  struct Case {
    const char* what;
    FRC code;
    int32_t sampleRate;
    double lateSecond;  // a clip this far into the day
  } cases[] = {
      // Past the end of a 25 fps day: read in that day it would wrap to the morning.
      {"29.97 fps, 48000 Hz", kFrc2997ND, 48000, 86450.0},
      {"25 fps, 44100 Hz", kFrc25, 44100, 80000.0},
      {"29.97 DF, 96000 Hz", kFrc2997DF, 96000, 86390.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine = std::make_unique<EditEngine>();
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
    MakeProject(0, 2, 0);
    ASSERT_TRUE(engine->ChangeFrameRate(c.code));
    ASSERT_TRUE(engine->ChangeSampleRate(c.sampleRate));
    ASSERT_TRUE(AddClip(0, 3 * c.sampleRate, c.sampleRate / 2, "early", false));
    ASSERT_TRUE(AddClip(1, int64_t(c.lateSecond * c.sampleRate), c.sampleRate, "late", false));
    const std::string saved = Dump(*engine);
    const int64_t latePtu = engine->GetNthTrackOfType(EditEngine::kAudio, 1)
                                ->GetTopLayeredClip(SAMPLE64(int64_t(c.lateSecond * c.sampleRate) + 10))
                                ->GetStart()
                                .GetPtu();
    const std::u16string path = PathOf(std::string("rates") + std::to_string(int(c.code)) + ".quillon");
    ASSERT_TRUE(engine->Save(path.c_str(), false));

    // A fresh program at its start-up rates opens it.
    engine = std::make_unique<EditEngine>();
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
    ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
    EXPECT_EQ(CurrentTimeDomain().GetFRC(), c.code);
    EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), c.sampleRate);
    EXPECT_EQ(Dump(*engine), saved);
    const Ptr<VClip> late = engine->GetNthTrackOfType(EditEngine::kAudio, 1)->GetTopLayeredClip(
        SAMPLE64(int64_t(c.lateSecond * c.sampleRate) + 10));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->GetStart().GetPtu(), latePtu);
    EXPECT_EQ(engine->GetEditProject(-1)->modified, 0);

    // A file that cannot be read leaves the program's rates alone.
    std::vector<uint8_t> whole = FileBytes(folder / (std::string("rates") + std::to_string(int(c.code)) + ".quillon"));
    whole.resize(whole.size() * 2 / 3);
    WriteBytes(folder / "rates-cut.quillon", whole);
    engine = std::make_unique<EditEngine>();
    CurrentTimeDomain().SetFRC(kFrc25);
    CurrentTimeDomain().SetSampleRate(48000);
    EXPECT_FALSE(engine->LoadProjectFile(PathOf("rates-cut.quillon").c_str(), false, true, false, 0));
    EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc25);
    EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 48000);
  }
}

TEST_F(ProjectRatesTest, ProjectRateEntryPoints) {
  MakeProject(0, 1, 0);
  engine->GetEditProject(-1)->modified = 0;
  // Slot 0 without a studio model: the change is made all the same.
  EXPECT_TRUE(engine->SetProjectFrameRate(kFrc24));
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc24);
  EXPECT_TRUE(engine->SetProjectSampleRate(44100));
  EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 44100);
  EXPECT_FALSE(engine->SetProjectFrameRate(12));
  EXPECT_FALSE(engine->SetProjectSampleRate(22050));
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc24);
  // The studio rates apply only in a secondary slot, and never without a studio model.
  EXPECT_TRUE(engine->ApplyImportedProjectRates());
  EXPECT_EQ(CurrentTimeDomain().GetFRC(), kFrc24);
  EXPECT_EQ(CurrentTimeDomain().GetSampleRateNumerator(), 44100);
}

struct ClipState {
  int64_t start, duration, offset;
  ClipRate rate;
};

ClipState StateOf(const Ptr<VClip>& clip) {
  return {clip->GetStart().GetPtu(), clip->GetDuration().GetPtu(), clip->GetSourceOffset().GetPtu(), clip->GetRate()};
}

std::vector<Ptr<VClip>> ClipsOf(const Ptr<VTrack>& track) {
  std::vector<Ptr<VClip>> clips;
  const Ptr<EditList> list = track->GetEditList();
  list->GenerateEventList();
  EditList::EventPosition position;
  for (Ptr<VEvent> e = list->GetEvents().GetHead(position); e; e = list->GetEvents().GetNext(position)) {
    if (e->IsStart()) clips.push_back(e->GetClip());
  }
  return clips;
}

TEST_F(ProjectRatesTest, ClipsAfterASampleRateChange) {
  // 48000 Hz to 44100 Hz: clips that stay at their spot keep their times and play their
  // media at its own rate; clips that keep their sample counts move out by 48000/44100
  // and play their media sample for sample.
  for (const bool atSameSpot : {true, false}) {
    SCOPED_TRACE(atSameSpot ? "same spot" : "shifted");
    CurrentTimeDomain().SetSampleRate(48000);
    engine->ChangeSampleRate(48000);
    MakeProject(0, 2, 0);
    ASSERT_TRUE(AddClip(0, 48000, 24000, "one", false));
    ASSERT_TRUE(AddClip(0, 96000, 4800, "two", false));
    ASSERT_TRUE(AddClip(1, 60000, 48000, "three", false));
    const Ptr<VTrack> first = engine->GetNthTrackOfType(EditEngine::kAudio, 0);
    ClipsOf(first)[0]->SetSourceOffset(SAMPLE64(int64_t(4800)));
    std::vector<ClipState> before;
    for (int32_t t = 0; t < 2; ++t) {
      for (const Ptr<VClip>& clip : ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, t))) {
        before.push_back(StateOf(clip));
      }
    }
    ASSERT_TRUE(engine->ChangeSampleRate(44100));
    engine->RescaleClipsForSampleRateChange(atSameSpot, false, ClipRate{48000, 1}, ClipRate{44100, 1});
    std::vector<Ptr<VClip>> after = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0));
    const std::vector<Ptr<VClip>> second = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 1));
    after.insert(after.end(), second.begin(), second.end());
    ASSERT_EQ(after.size(), before.size());
    const int64_t perSample = CurrentTimeDomain().GetPtuPerSample();
    const int64_t oldPerSample = TimeDomain(kFrc25, 48000).GetPtuPerSample();
    for (std::size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(i);
      const ClipState now = StateOf(after[i]);
      if (atSameSpot) {
        EXPECT_EQ(now.start, before[i].start);
        EXPECT_EQ(now.duration, before[i].duration);
        EXPECT_EQ(now.offset, before[i].offset);
        EXPECT_EQ(now.rate, (ClipRate{48000, 1}));  // the media's own rate: converted as it plays
      } else {
        // The same sample counts at the new rate.
        EXPECT_EQ(now.start / perSample, before[i].start / oldPerSample);
        EXPECT_EQ(now.duration / perSample, before[i].duration / oldPerSample);
        EXPECT_EQ(now.offset / perSample, before[i].offset / oldPerSample);
        EXPECT_DOUBLE_EQ(after[i]->GetRateRatio(), 1.0);
      }
    }
    EXPECT_EQ(engine->GetTotalClipCount(), 3);
  }
}

// Sample position of a project time at the current rate (the times lie on samples).
int64_t SamplesAt(int64_t ptu) { return ptu / CurrentTimeDomain().GetPtuPerSample(); }

TEST_F(ProjectRatesTest, ShiftedClipsKeepTheirSamplesAndStayButtedBetweenEveryPairOfRates) {
  // Three clips butted end to start at odd sample positions, and a fourth alone.
  const std::vector<std::pair<int64_t, int64_t>> layout = {{48001, 4801}, {52802, 3333}, {56135, 1}, {90001, 7}};
  const int32_t rates[] = {44100, 48000, 96000, 192000};
  for (const int32_t from : rates) {
    for (const int32_t to : rates) {
      if (from == to) continue;
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      CurrentTimeDomain().SetSampleRate(from);
      engine->ChangeSampleRate(from);
      MakeProject(0, 1, 0);
      for (const auto& [start, length] : layout) ASSERT_TRUE(AddClip(0, start, length, "c", false));
      ASSERT_TRUE(engine->ChangeSampleRate(to));
      engine->RescaleClipsForSampleRateChange(false, false, ClipRate{from, 1}, ClipRate{to, 1});
      const std::vector<Ptr<VClip>> clips = ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0));
      ASSERT_EQ(clips.size(), layout.size());
      for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(SamplesAt(clips[i]->GetStart().GetPtu()), layout[i].first) << i;
        EXPECT_EQ(SamplesAt(clips[i]->GetDuration().GetPtu()), layout[i].second) << i;
        EXPECT_EQ(clips[i]->GetStart().GetPtu() % CurrentTimeDomain().GetPtuPerSample(), 0) << i;
      }
      EXPECT_EQ(clips[0]->GetEnd().GetPtu(), clips[1]->GetStart().GetPtu());
      EXPECT_EQ(clips[1]->GetEnd().GetPtu(), clips[2]->GetStart().GetPtu());
    }
  }
}

TEST_F(ProjectRatesTest, AChainOfShiftedRateChangesComesBackExactly) {
  CurrentTimeDomain().SetSampleRate(48000);
  engine->ChangeSampleRate(48000);
  MakeProject(0, 2, 0);
  ASSERT_TRUE(AddClip(0, 48001, 4801, "a", false));
  ASSERT_TRUE(AddClip(0, 52802, 2399, "b", false));
  ASSERT_TRUE(AddClip(1, 1, 47999, "c", false));
  ASSERT_TRUE(AddClip(1, 123457, 11, "d", false));
  ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0))[0]->SetSourceOffset(SAMPLE64(int64_t(4801)));
  auto all = [this] {
    std::vector<std::vector<int64_t>> out;
    for (int32_t t = 0; t < 2; ++t) {
      for (const Ptr<VClip>& clip : ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, t))) {
        out.push_back({clip->GetStart().GetPtu(), clip->GetDuration().GetPtu(), clip->GetSourceOffset().GetPtu()});
      }
    }
    return out;
  };
  const std::vector<std::vector<int64_t>> before = all();
  int32_t rate = 48000;
  for (const int32_t next : {44100, 96000, 192000, 48000}) {
    ASSERT_TRUE(engine->ChangeSampleRate(next));
    engine->RescaleClipsForSampleRateChange(false, false, ClipRate{rate, 1}, ClipRate{next, 1});
    rate = next;
  }
  EXPECT_EQ(all(), before);
}

TEST_F(ProjectRatesTest, VideoClipsAfterAFrameRateChange) {
  struct Case {
    const char* what;
    bool sync;
    FrameRate expected;
  } cases[] = {
      {"ensure video sync: snapped only", true, FrameRate(25, 1)},
      {"without: the clip's rate scales by 30/25", false, FrameRate(300000, 10000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentTimeDomain().SetFRC(kFrc25);
    engine->ChangeFrameRate(kFrc25);
    MakeProject(1, 1, 0);
    Ptr<VideoClip> clip(new VideoClip());
    clip->SetFrameRate(FrameRate(25, 1));
    clip->SetStart(SAMPLE64(int64_t(48000)));
    clip->SetDuration(SAMPLE64(int64_t(48000)));
    ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(0), false, true, false, false));
    ASSERT_TRUE(engine->ChangeFrameRate(kFrc30ND));
    engine->RescaleVideoForFrameRateChange(FrameRate(kFrc25), FrameRate(kFrc30ND), c.sync);
    const std::vector<Ptr<VClip>> clips = ClipsOf(engine->GetTrack(0));
    ASSERT_EQ(clips.size(), 1u);
    VideoClip& video = static_cast<VideoClip&>(*clips[0]);
    EXPECT_EQ(video.GetFrameRate().GetNumerator(), c.expected.GetNumerator());
    EXPECT_EQ(video.GetFrameRate().GetDenominator(), c.expected.GetDenominator());
    EXPECT_EQ(video.GetStart().GetPtu() % CurrentTimeDomain().GetPtuPerFrame(), 0);
    EXPECT_EQ(video.GetStart().GetPtu(), SAMPLE64(int64_t(48000)).GetPtu());
  }
  // An empty video track and rates that are none leave everything alone.
  MakeProject(1, 1, 1);
  const ClipState audio = StateOf(ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0))[0]);
  engine->RescaleVideoForFrameRateChange(FrameRate(kFrc25), FrameRate(kFrc30ND), false);
  engine->RescaleVideoForFrameRateChange(FrameRate(25, 0), FrameRate(kFrc30ND), false);
  engine->RescaleClipsForSampleRateChange(true, false, ClipRate{48000, 0}, ClipRate{44100, 1});
  engine->RescaleClipsForSampleRateChange(false, false, ClipRate{0, 1}, ClipRate{44100, 1});
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 0);
  const ClipState now = StateOf(ClipsOf(engine->GetNthTrackOfType(EditEngine::kAudio, 0))[0]);
  EXPECT_EQ(now.start, audio.start);
  EXPECT_EQ(now.duration, audio.duration);
  EXPECT_EQ(now.rate, audio.rate);
}

TEST_F(ProjectQueriesTest, NewProjectWithTracks) {
  engine->NewProject(true, 4);
  ASSERT_EQ(engine->GetTrackCount(), 5);
  const char* names[] = {"Video", "Track 1", "Track 2", "Track 3", "Track 4"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Narrow(engine->GetTrack(i)->GetName()), names[i]) << i;
  EXPECT_TRUE(engine->HasVideoTrack());
  const EditProject& project = *engine->GetEditProject(-1);
  ASSERT_EQ(project.undoInfo.size(), 1u);
  EXPECT_EQ(project.undoInfo[0].type, 10);
  EXPECT_EQ(project.modified, 0);
  ASSERT_EQ(project.recordSeedNames->GetCount(), 2);
  EXPECT_EQ(engine->GetProjectInfo()->frameRateNumerator, 25);
  EXPECT_EQ(engine->GetProjectInfo()->sampleRateNumerator, 48000);
  EXPECT_EQ(engine->GetNudgeSize().GetPtu(), SAMPLE64(int64_t(48000 / 25)).GetPtu());  // one frame

  engine->NewProject(false, 0);
  EXPECT_EQ(engine->GetTrackCount(), 0);
  EXPECT_FALSE(engine->HasVideoTrack());
  EXPECT_TRUE(engine->GetProjectInfo());
}

}  // namespace
