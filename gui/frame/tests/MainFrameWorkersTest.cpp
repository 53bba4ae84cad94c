// The main frame's worker threads: how many cache threads start and which tracks each
// serves, pauses that nest and always end, a track list emptied under a pause, and the
// waveform profiles the profile thread builds for clips of sox-made sounds on tracks and
// inside groups.
#include "gui/frame/MainFrameWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/DebugFlags.h"

#include "media/audio/Profiler.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/MediaGuid.h"
#include "media/store/WaveSound.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr int kGenerousMs = 60000;

/// An edit engine with `tracks` audio tracks and a stopped transport.
class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    m_edit = std::make_unique<EditEngine>();
    EditEngine::Install(m_edit.get());
    m_edit->NewProject(false, 4);
  }
  void TearDown() override {
    m_workers.reset();
    EditEngine::Install(nullptr);
    m_edit.reset();
    EditEngineStudio::Install(nullptr);
  }
  MainFrameWorkers& Workers() {
    if (!m_workers) {
      m_workers = std::make_unique<MainFrameWorkers>(*m_edit);
      MainFrameWorkers::Transport stopped;
      stopped.position = [] { return SAMPLE64(); };
      stopped.playRate = [] { return 0.0; };
      stopped.shuttling = [] { return false; };
      m_workers->SetTransport(stopped);
    }
    return *m_workers;
  }
  int Passes() {
    int total = 0;
    for (const MainFrameWorkers::Status& s : Workers().GetStatus()) total += int(s.passes);
    return total;
  }

  std::unique_ptr<EditEngineStudio> m_studio;
  std::unique_ptr<EditEngine> m_edit;
  std::unique_ptr<MainFrameWorkers> m_workers;
};

TEST_F(WorkersTest, CacheThreadsShareTheTracksByStrideAndNoMoreThanFortyStart) {
  struct Case {
    int asked;
    int started;
  };
  for (const Case c : {Case{2, 2}, Case{41, 40}, Case{1000, 40}, Case{0, 1}, Case{-3, 1}}) {
    MainFrameWorkers workers(*m_edit);
    EXPECT_EQ(workers.StartCacheAndProfileThreads(c.asked), c.started) << c.asked;
    int index = 0;
    for (const MainFrameWorkers::Status& s : workers.GetStatus()) {
      if (s.kind != "cache") continue;
      EXPECT_EQ(s.start, index) << c.asked;
      EXPECT_EQ(s.stride, c.started) << c.asked;
      EXPECT_TRUE(s.running);
      ++index;
    }
    EXPECT_EQ(index, c.started);
    EXPECT_EQ(workers.GetStatus().back().kind, "profile");
    // A second start leaves the threads as they are.
    EXPECT_EQ(workers.StartCacheAndProfileThreads(7), c.started);
  }
}

TEST_F(WorkersTest, PausesNestAndOnlyTheLastOneLetsTheThreadsOn) {
  MainFrameWorkers& workers = Workers();
  workers.StartCacheAndProfileThreads(2);
  ASSERT_TRUE(workers.WaitForPasses(kGenerousMs));
  {
    MainFrameWorkers::Pause outer = workers.PauseAll();
    const int before = Passes();
    {
      MainFrameWorkers::Pause inner = workers.PauseAll();
      EXPECT_TRUE(inner.IsHeld());
    }
    EXPECT_TRUE(workers.IsPaused());
    // No pass runs while a pause is held, however long one waits.
    workers.Signal();
    EXPECT_FALSE(workers.WaitForPasses(300));
    EXPECT_EQ(Passes(), before);
    // A pause moved on is still one pause.
    MainFrameWorkers::Pause moved = std::move(outer);
    EXPECT_FALSE(outer.IsHeld());
    EXPECT_TRUE(workers.IsPaused());
  }
  EXPECT_FALSE(workers.IsPaused());
  EXPECT_TRUE(workers.WaitForPasses(kGenerousMs));
}

TEST_F(WorkersTest, DeletingEveryTrackUnderAPauseLeavesEveryWorkerRunning) {
  MainFrameWorkers& workers = Workers();
  workers.StartCacheAndProfileThreads(3);
  workers.StartDisplayThread();
  {
    const MainFrameWorkers::Pause pause = workers.PauseAll();
    m_edit->RemoveAllTracks();
  }
  ASSERT_EQ(m_edit->GetTrackCount(), 0);
  workers.RequestSetUp();
  EXPECT_TRUE(workers.WaitForPasses(kGenerousMs));
  // Tracks that come back are served again.
  {
    const MainFrameWorkers::Pause pause = workers.PauseAll();
    ASSERT_TRUE(m_edit->AddTrack(Ptr<VTrack>(new AudioTrack())));
  }
  EXPECT_TRUE(workers.WaitForPasses(kGenerousMs));
  for (const MainFrameWorkers::Status& s : workers.GetStatus()) {
    EXPECT_TRUE(s.running) << s.kind << ' ' << s.index;
    EXPECT_EQ(s.errors, 0u) << s.kind << ' ' << s.index;
  }
  const std::string dump = workers.Dump();
  EXPECT_NE(dump.find("cache 0 start 0 stride 3 running"), std::string::npos) << dump;
  EXPECT_NE(dump.find("cache 2 start 2 stride 3 running"), std::string::npos) << dump;
  EXPECT_NE(dump.find("profile 0 running"), std::string::npos) << dump;
  EXPECT_NE(dump.find("display 0 running"), std::string::npos) << dump;
  EXPECT_NE(dump.find("paused 0"), std::string::npos) << dump;
}

/// An audio track that counts the cache work the threads give it, and how many threads
/// were inside that work at once; the work itself is the track's own.
class CountingTrack : public AudioTrack {
 public:
  int32_t SetupCache(const Ptr<VObject>& engine, bool force, bool partial) override {
    if (force && !partial) ++forcedSetUps;
    return AudioTrack::SetupCache(engine, force, partial);
  }
  int32_t UpdateCache(const Ptr<VObject>& engine, const SAMPLE64& position) override {
    const int now = ++s_inside;
    for (int seen = s_mostInside.load(); now > seen && !s_mostInside.compare_exchange_weak(seen, now);) {
    }
    // Long enough for another thread to arrive while this one loads.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    --s_inside;
    ++s_updates;
    return AudioTrack::UpdateCache(engine, position);
  }
  std::atomic<int> forcedSetUps{0};
  static inline std::atomic<int> s_inside{0};
  static inline std::atomic<int> s_mostInside{0};
  static inline std::atomic<int> s_updates{0};
};

// With the debug flag "Disk" on, the cache threads load one at a time.
TEST_F(WorkersTest, TheDiskFlagLetsOneCacheThreadLoadAtATime) {
  {
    const MainFrameWorkers::Pause pause = Workers().PauseAll();
    m_edit->RemoveAllTracks();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(m_edit->AddTrack(Ptr<VTrack>(new CountingTrack())));
  }
  CountingTrack::s_mostInside = 0;
  CountingTrack::s_updates = 0;
  debugflags::DiskSingleThreadLoad.SetLevel(1);
  MainFrameWorkers& workers = Workers();
  workers.StartCacheAndProfileThreads(4);
  const bool enough = WaitServingUser(
      [&workers] {
        workers.Signal();
        return CountingTrack::s_updates.load() >= 64;
      },
      kGenerousMs);
  workers.Stop();
  debugflags::DiskSingleThreadLoad.SetLevel(0);
  ASSERT_TRUE(enough);
  EXPECT_EQ(CountingTrack::s_mostInside.load(), 1);
}

// Attaching the tracks to the engine sets every track's cache up at once, forced, and
// leaves the threads running.
TEST_F(WorkersTest, AttachingTheTracksSetsEveryCacheUpAndLeavesTheThreadsRunning) {
  std::vector<CountingTrack*> tracks;
  {
    const MainFrameWorkers::Pause pause = Workers().PauseAll();
    m_edit->RemoveAllTracks();
    for (int i = 0; i < 5; ++i) {
      auto* track = new CountingTrack();
      tracks.push_back(track);
      ASSERT_TRUE(m_edit->AddTrack(Ptr<VTrack>(track)));
    }
  }
  MainFrameWorkers& workers = Workers();
  workers.StartCacheAndProfileThreads(2);
  EXPECT_EQ(workers.AttachTracksToEngine(), 5);
  for (CountingTrack* track : tracks) EXPECT_EQ(track->forcedSetUps.load(), 1);
  EXPECT_FALSE(workers.IsPaused());
  EXPECT_TRUE(workers.WaitForPasses(kGenerousMs));
}

namespace {

std::u16string ProgramPathOf(const std::filesystem::path& path) {
  std::u16string out = u"Z:";
  for (char c : path.string()) out.push_back(c == '/' ? u'\\' : char16_t(c));
  return out;
}

}  // namespace

// A clip on a track and one inside a group clip, both of sox-made sounds without
// profiles: the profile thread builds both profile files and hands them to the clips.
TEST_F(WorkersTest, TheProfileThreadBuildsProfilesForClipsOnTracksAndInsideGroups) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-profiles");
  SetBaseDirectory(ProgramPathOf(folder.Path()).c_str());
  std::filesystem::create_directories(folder.Path() / "Profiles");
  std::vector<Ptr<SimpleClip>> clips;
  for (int i = 0; i < 2; ++i) {
    const auto path = folder.Path() / ("tone" + std::to_string(i) + ".wav");
    ASSERT_TRUE(sound_test::MakeSoxFile(path, 48000, 1, 16, "0.5"));
    Ptr<WaveSound> sound(new WaveSound());
    ASSERT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
    sound->SetGuid(MediaGuid(0, 0x5100 + uint64_t(i)));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(1000));
    clip->SetDuration(SAMPLE64(20000));
    clips.push_back(clip);
  }
  ASSERT_TRUE(m_edit->GetTrack(0)->GetEditList()->AddClipOnTop(Ptr<VClip>(clips[0])));
  Ptr<EditList> inner(new EditList());
  ASSERT_TRUE(inner->AddClipOnTop(Ptr<VClip>(clips[1])));
  Ptr<GroupClip> group(new GroupClip());
  group->SetEditList(inner);
  group->SetStart(SAMPLE64(0));
  group->SetDuration(SAMPLE64(48000));
  ASSERT_TRUE(m_edit->GetTrack(1)->GetEditList()->AddClipOnTop(Ptr<VClip>(group)));
  EXPECT_FALSE(clips[0]->HasComponent());

  MainFrameWorkers& workers = Workers();
  workers.StartCacheAndProfileThreads(1);
  const auto built = [&clips] {
    for (const Ptr<SimpleClip>& clip : clips) {
      const Ptr<Profiler> profiler = PtrCast<Profiler>(clip->GetSound()->GetComponent(0));
      if (!profiler || !profiler->IsValid()) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitServingUser(built, kGenerousMs));
  workers.Stop();
  for (const MainFrameWorkers::Status& s : workers.GetStatus()) EXPECT_EQ(s.errors, 0u) << s.kind;
  SetBaseDirectory(u"");
}

TEST_F(WorkersTest, StopEndsThreadsEvenWhileAPauseIsHeld) {
  MainFrameWorkers& workers = Workers();
  workers.StartCacheAndProfileThreads(2);
  workers.StartDisplayThread();
  MainFrameWorkers::Pause pause = workers.PauseAll();
  workers.Stop();
  for (const MainFrameWorkers::Status& s : workers.GetStatus()) EXPECT_FALSE(s.running) << s.kind;
  pause.Release();
  EXPECT_FALSE(workers.IsPaused());
}

}  // namespace
