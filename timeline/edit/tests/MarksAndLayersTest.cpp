// Locators and ADR cues with their undo points and searches; layer rotation and pops;
// and that the engine asks its questions (spacing, clip names) with its lock free.
#include <thread>

#include "base/AutoLockCS.h"
#include "media/store/VContext.h"
#include "platform/WinText.h"
#include "timeline/edit/tests/ProjectTestSupport.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/EditList.h"
#include "timeline/model/Locator.h"

namespace {

using namespace projecttest;

Ptr<Locator> MakeLocator(int64_t samples, const char16_t* name, bool video = false) {
  Ptr<Locator> locator(video ? static_cast<Locator*>(new VideoLocator()) : new Locator());
  locator->SetTime(SAMPLE64(samples));
  locator->SetName(name);
  return locator;
}

class MarksTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Marks";
    ASSERT_TRUE(engine->NewProject(info));
    ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
    ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, 0, 1, false));
  }
  int32_t Undos() { return engine->GetUndoCount(); }
  int64_t At(const SAMPLE64& t) { return Samples(t); }
};

TEST_F(MarksTest, LocatorsAreAddedOnceAndRemovedWithAnUndoPointEvenWhenMissing) {
  const int32_t start = Undos();
  engine->AddLocator(MakeLocator(48000, u"A"), true);
  EXPECT_EQ(Undos(), start + 1);
  engine->AddLocator(MakeLocator(48000, u"A"), true);  // same time and name: nothing
  EXPECT_EQ(Undos(), start + 1);
  engine->AddLocator(MakeLocator(48000, u"B"), false);  // another name: added, no undo point
  EXPECT_EQ(Undos(), start + 1);
  EXPECT_EQ(engine->GetLocators()->GetCount(), 2);
  engine->RemoveLocator(MakeLocator(96000, u"A"));  // not there: the undo point still comes
  EXPECT_EQ(Undos(), start + 2);
  EXPECT_EQ(engine->GetLocators()->GetCount(), 2);
  engine->RemoveLocator(MakeLocator(48000, u"B"));
  EXPECT_EQ(engine->GetLocators()->GetCount(), 1);
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(engine->GetLocators()->GetCount(), 2);
  engine->RemoveAllLocators();
  engine->RemoveAllLocators();  // an empty tree still records its point
  EXPECT_EQ(engine->GetLocators()->GetCount(), 0);
  EXPECT_EQ(Undos(), start + 4);
}

TEST_F(MarksTest, AdrCuesAtOneTimeAreKeptApartByTheirIds) {
  const int32_t start = Undos();
  Ptr<ADRNode> first(new ADRNode());
  first->SetStart(SAMPLE64(int64_t(1000)));
  Ptr<ADRNode> second(new ADRNode());
  second->SetStart(SAMPLE64(int64_t(1000)));
  engine->InsertADR(first, true);
  engine->InsertADR(second, false);
  EXPECT_EQ(engine->GetADRTree()->GetCount(), 2);
  EXPECT_EQ(Undos(), start + 1);
  engine->InsertADR(first, true);  // the same cue again: warned, nothing recorded
  EXPECT_TRUE(ui.Transcript().back().find(u"ADR Text already exists at this time") != std::u16string::npos);
  EXPECT_EQ(Undos(), start + 1);
  Ptr<ADRNode> stranger(new ADRNode());
  engine->RemoveADR(stranger);  // not in the tree: nothing recorded
  EXPECT_EQ(Undos(), start + 1);
  engine->RemoveADR(first);
  EXPECT_EQ(engine->GetADRTree()->GetCount(), 1);
  EXPECT_EQ(Undos(), start + 2);
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(engine->GetADRTree()->GetCount(), 2);
}

TEST_F(MarksTest, LocatorSearches) {
  struct Case {
    int64_t time;
    int64_t next, prev;
  };
  engine->AddLocator(MakeLocator(10 * 48000, u"Ten"), false);
  engine->AddLocator(MakeLocator(20 * 48000, u"Twenty"), false);
  engine->AddLocator(MakeLocator(20 * 48000, u"Twenty bis"), false);
  engine->AddLocator(MakeLocator(30 * 48000, u"Thirty", true), false);
  const Case cases[] = {
      {5 * 48000, 10 * 48000, 30 * 48000},   // before all: back round to the last
      {10 * 48000, 20 * 48000, 30 * 48000},  // on one: the next, and the one before it round the day
      {20 * 48000, 30 * 48000, 10 * 48000},  // two at the time are both skipped
      {25 * 48000, 30 * 48000, 20 * 48000},
      {30 * 48000, 10 * 48000, 20 * 48000},  // after the last: round to the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(engine->FindNextLocatorTime(SAMPLE64(c.time))), c.next) << c.time;
    EXPECT_EQ(At(engine->FindPrevLocatorTime(SAMPLE64(c.time))), c.prev) << c.time;
  }
  EXPECT_EQ(At(engine->FindNextVideoLocatorTime(SAMPLE64(int64_t(5 * 48000)))), 30 * 48000);
  engine->RemoveAllLocators();
  EXPECT_EQ(At(engine->FindNextLocatorTime(SAMPLE64(int64_t(777)))), 777);
}

TEST_F(MarksTest, FadeBoundariesAndSyncPointsOfTheClipsUnderTheTime) {
  ASSERT_TRUE(AddClip(0, 0, 10000, "faded", false));
  ASSERT_TRUE(AddClip(0, 20000, 10000, "plain", false));
  const Ptr<VTrack> track = engine->GetTrack(0);
  const Ptr<VClip> faded = track->GetTopLayeredClip(SAMPLE64(int64_t(10)));
  faded->SetFadeInLength(SAMPLE64(int64_t(1000)));
  faded->SetFadeOutLength(SAMPLE64(int64_t(2000)));
  faded->SetSyncPointTime(SAMPLE64(int64_t(4000)));
  struct Case {
    int64_t time, nextFade, prevFade;
  };
  const Case cases[] = {
      {500, 1000, 500},    // inside the fade-in: its end next, nothing before
      {1000, 8000, 1000},  // at the fade-in's end: the fade-out's start next
      {9000, 9000, 8000},  // inside the fade-out
      {25000, 25000, 25000},  // a clip with only its soft edits has no boundary
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(engine->FindNextFadeBoundary(SAMPLE64(c.time))), c.nextFade) << c.time;
    EXPECT_EQ(At(engine->FindPrevFadeBoundary(SAMPLE64(c.time))), c.prevFade) << c.time;
  }
  ASSERT_EQ(At(faded->GetSyncPointTime()), 4000);
  EXPECT_EQ(At(engine->FindNextSyncPoint(SAMPLE64(int64_t(100)))), 4000);
  EXPECT_EQ(At(engine->FindPrevSyncPoint(SAMPLE64(int64_t(6000)))), 4000);
  EXPECT_EQ(At(engine->FindNextSyncPoint(SAMPLE64(int64_t(5000)))), 5000);
  EXPECT_EQ(At(engine->FindNextSyncPoint(SAMPLE64(int64_t(21000)))), 21000);  // sync point at its start
  // Unselected tracks have no landmarks.
  ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, 0, 0, false));
  EXPECT_EQ(At(engine->FindNextFadeBoundary(SAMPLE64(int64_t(500)))), 500);
}

class LayerEditTest : public MarksTest {
 protected:
  Ptr<VClip> Stack(const char* name, int64_t start) {
    EXPECT_TRUE(AddClip(0, start, 10000, name, false));
    return engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(start));
  }
  /// The names of the clips at `t` from the bottom layer up.
  std::string Layers(int64_t t) {
    const Ptr<EditList> list = engine->GetTrack(0)->GetEditList();
    std::string out;
    for (int32_t layer = 0; layer < list->GetLayerCount(); ++layer) {
      if (const Ptr<VClip> clip = list->GetClipAtTime(layer, SAMPLE64(t))) {
        out += Narrow(clip->GetName());
      }
    }
    return out;
  }
};

TEST_F(LayerEditTest, RotateAndPopMoveClipsBetweenLayers) {
  Stack("a", 0);
  Stack("b", 1000);
  Stack("c", 2000);
  ASSERT_EQ(Layers(5000), "abc");
  const int32_t depth = engine->GetEditDepth();
  EXPECT_TRUE(engine->Rotate(SAMPLE64(int64_t(5000)), false));  // the top clip to the bottom
  EXPECT_EQ(Layers(5000), "cab");
  EXPECT_TRUE(engine->Rotate(SAMPLE64(int64_t(5000)), true));  // and back to the top
  EXPECT_EQ(Layers(5000), "abc");
  EXPECT_EQ(engine->GetEditDepth(), depth);
  EXPECT_TRUE(engine->PopClip(0, 0, SAMPLE64(int64_t(5000))));
  EXPECT_EQ(Layers(5000), "bca");
  EXPECT_FALSE(engine->PopClip(0, 7, SAMPLE64(int64_t(5000))));
  EXPECT_TRUE(ui.Transcript().back().find(u"PopClip: Specified clip doesnt exist") != std::u16string::npos);
  EXPECT_FALSE(engine->PopClip(5, 0, SAMPLE64(int64_t(5000))));
}

/// Answers the engine's questions after checking, from another thread, that the
/// engine lock is free while the question is open.
class LockProbeUI : public HeadlessUI {
 public:
  explicit LockProbeUI(EditEngine& e) : engine(e) {}
  void Probe() {
    ++asked;
    std::thread other([this] {
      if (engine.GetLock().TryLock()) {
        engine.GetLock().Unlock();
      } else {
        lockedWhileAsking = true;
      }
    });
    other.join();
  }
  bool GetUserTime(const char16_t*, SAMPLE64* time, bool*, int, int, int, bool*) override {
    Probe();
    *time = SAMPLE64(int64_t(3 * 48000));
    return true;
  }
  bool GetUserString(const char16_t*, char16_t* text, int length, bool, int) override {
    Probe();
    plat::WideCopy(text, static_cast<std::size_t>(length), u"Renamed");
    return true;
  }
  EditEngine& engine;
  int asked = 0;
  bool lockedWhileAsking = false;
};

/// A format that keeps clip names of 24 characters at most (the terminator included).
class ShortNameContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 24; }
};

TEST_F(LayerEditTest, RenamedClipsKeepTheLengthTheProjectFormatAllows) {
  const std::string answer(80, 'n');
  struct Case {
    const char* what;
    Ptr<VContext> context;
    std::size_t kept;
  } cases[] = {
      {"no context", Ptr<VContext>(), 63},
      {"a native context", Ptr<VContext>(new VContext()), 63},
      {"a format of short names", Ptr<VContext>(new ShortNameContext()), 23},
  };
  const Ptr<VTrack> track = engine->GetTrack(0);
  const Ptr<VClip> clip = Stack("x", 0);
  clip->SetSelected(true);
  track->GetSelectedClips()->AddTail(clip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine->GetEditProject(-1)->context = c.context;
    ui.PushAnswer(plat::Utf8ToUtf16(answer));
    EXPECT_TRUE(engine->RenameClip(SAMPLE64(int64_t(0))));
    EXPECT_EQ(Narrow(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(10)))->GetName()), answer.substr(0, c.kept));
  }
}

TEST_F(LayerEditTest, QuestionsAreAskedWithTheEngineLockFree) {
  const Ptr<VTrack> track = engine->GetTrack(0);
  for (int64_t start : {10 * 48000, 20 * 48000}) {
    const Ptr<VClip> clip = Stack("x", start);
    clip->SetSelected(true);
    track->GetSelectedClips()->AddTail(clip);
  }
  LockProbeUI probe(*engine);
  SetGlobalUI(&probe);
  EXPECT_TRUE(engine->SpaceSelectedClips(SAMPLE64(int64_t(0))));
  EXPECT_TRUE(engine->RenameClip(SAMPLE64(int64_t(0))));
  SetGlobalUI(&ui);
  EXPECT_EQ(probe.asked, 2);
  EXPECT_FALSE(probe.lockedWhileAsking);
  EXPECT_EQ(Samples(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(13 * 48000 + 10)))->GetStart()),
            13 * 48000);
  EXPECT_EQ(Narrow(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(10 * 48000 + 10)))->GetName()),
            "Renamed");
}

}  // namespace
