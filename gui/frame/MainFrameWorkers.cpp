/*
 * Runs the background threads of the main window: up to kMaxCacheThreads cache threads that share
 * out the tracks by index, one thread that builds sound profiles, and one that ticks the display.
 * Cache and profile threads loop over passes; each pass copies the track list, takes its record's
 * pass lock and then works. A pause sets the interrupt events and takes those locks, and its end
 * raises m_generation so that older copies are thrown away. Requests reach the cache threads
 * through atomic flags in their records, followed by a wake. Stop joins the threads before it
 * frees their records.
 */
#include "gui/frame/MainFrameWorkers.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/SyncEvent.h"
#include "base/VException.h"
#include "engines/VAVEngine.h"
#include "media/audio/AudioCache.h"
#include "media/audio/Profiler.h"
#include "media/store/VSound.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/OsThread.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taken from the steady clock, so only differences between two readings mean anything; a change of
// the system time cannot upset them.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

/// What the track caches ask of the transport, answered through the workers' transport.
class WorkerCacheView : public VObject, public AudioCacheEngine {
 public:
  explicit WorkerCacheView(const MainFrameWorkers::Transport& transport) : m_transport(transport) {}
  const char* GetClassName() const override { return "WorkerCacheView"; }
  double GetPlayVelocity() override { return m_transport.playRate ? m_transport.playRate() : 0.0; }
  SAMPLE64 GetPlayPosition() override { return m_transport.position ? m_transport.position() : SAMPLE64(); }
  double GetCacheVelocityLimit() override { return 20000.0; }

 private:
  // A reference, not a copy: a transport set later shows through existing views, and a view must
  // not be asked anything once the workers are gone.
  const MainFrameWorkers::Transport& m_transport;
};

/// The tracks as they stand, copied under the edit engine's lock.
std::vector<Ptr<VTrack>> CopyTracks(EditEngine& edit) {
  std::vector<Ptr<VTrack>> tracks;
  AutoLockCS lock(edit.GetLock());
  const Ptr<TrackList> list = edit.GetTracks();
  if (!list) return tracks;
  TrackList::Position at;
  // The position `at` ends the loop, not the track, so a null entry in the middle of the list is
  // skipped and does not cut the copy short.
  for (Ptr<VTrack> t = list->GetFirst(at); at; t = list->GetNext(at)) {
    if (t) tracks.push_back(t);
  }
  return tracks;
}

// The clips of one edit list, collected under the list's own lock.
thread_local std::vector<Ptr<VClip>>* t_profileClips = nullptr;
// The callback has no parameter for a target vector, so ProfileCycle puts its address in the
// thread-local pointer just for the length of the ForEachClip call.
bool CollectProfileClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  if (t_profileClips != nullptr && clip) t_profileClips->push_back(clip);
  return false;
}

/// The arm, mute and solo values the display thread watches, of the tracks and of the
/// video tracks.
constexpr int32_t kWatchedParameters[] = {studio::ARM, studio::MUTE, studio::SOLO, 152, 480};
constexpr int32_t kWatchedModules[] = {studio::MT_TRACK, 22};
/// The one watched value whose change asks for no redraw.
constexpr int32_t kQuietParameter = 480;

// Hands track state changes to the display thread through one atomic slot. The slot holds the id
// of the latest changed parameter, and 0 stands for no change since the last take.
class TrackStateSubscriber : public StudioModelSubscriber {
 public:
  const char* GetClassName() const override { return "CTrackArmMuteSoloStudioSubscriber"; }
  void IntSubscriber(int32_t, int32_t, int32_t parameter, int32_t, int32_t) override {
    m_changed.store(parameter, std::memory_order_release);
  }
  int32_t TakeChangedParameter() { return m_changed.exchange(0, std::memory_order_acq_rel); }

 private:
  std::atomic<int32_t> m_changed{0};
};

/// With the debug flag "Disk" on, one cache thread loads at a time: the only lock the
/// cache threads share.
std::mutex& SingleThreadLoadLock() {
  // A function-local static: it is built on first use, and the language makes that safe when
  // several cache threads arrive together.
  static std::mutex lock;
  return lock;
}

}  // namespace

// The records ------------------------------------------------------------------------------

struct MainFrameWorkers::CacheRecord {
  int index = 0;
  int start = 0;
  int stride = 1;
  std::thread thread;
  std::atomic<bool> stop{false};
  SyncEvent interrupt{false};  // set by a pause: a running pass ends at its next track
  std::mutex passLock;         // held by the thread for each pass, and by a pause
  std::mutex wakeLock;
  std::condition_variable wake;
  // Remembers a wake that comes while the thread is busy, so that the next WaitForWake returns at
  // once instead of losing it.
  bool woken = false;
  std::atomic<bool> setUpRequested{false};
  std::atomic<bool> abortPass{false};
  std::atomic<bool> reposition{false};
  std::atomic<int32_t> requestAction{0};
  // True while SetupCacheAndScrollers runs; AbortSetUpPasses waits on it.
  std::atomic<bool> busy{false};
  std::atomic<bool> running{false};
  // Counts finished passes, those that ended in a caught exception included; WaitForPasses
  // compares against it.
  std::atomic<uint64_t> passes{0};
  std::atomic<uint64_t> errors{0};

  void Wake() {
    {
      std::lock_guard<std::mutex> lock(wakeLock);
      woken = true;
    }
    wake.notify_all();
  }
  /// Waits up to `ms` for a wake; false when none came.
  bool WaitForWake(int64_t ms) {
    std::unique_lock<std::mutex> lock(wakeLock);
    // A negative time, from a pass that took longer than its interval, counts as zero.
    const bool came = wake.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return woken; });
    woken = false;
    return came;
  }
};

struct MainFrameWorkers::ProfileRecord {
  std::thread thread;
  std::atomic<bool> stop{false};
  SyncEvent interrupt{false};
  std::mutex passLock;
  std::mutex sleepLock;
  std::condition_variable sleep;
  std::atomic<bool> running{false};
  std::atomic<uint64_t> passes{0};
  std::atomic<uint64_t> errors{0};
  // The thread's own state.
  Ptr<Profiler> spare;
  // The one clip whose profile is waiting to be built. It outlives a cycle when a pause breaks off
  // the build.
  Ptr<VClip> pending;
  // The time of the first idle cycle or of the last profile deletion; -1 until the thread is first
  // idle. Busy cycles do not reset it.
  int64_t idleSince = -1;

  // Only `stop` ends this sleep early. Neither Signal nor the end of a pause shortens it.
  void SleepFor(int ms) {
    std::unique_lock<std::mutex> lock(sleepLock);
    sleep.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop.load(); });
  }
};

// Has no pass lock and no interrupt event: a pause does not hold the display thread.
struct MainFrameWorkers::DisplayRecord {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex tickLock;
  std::condition_variable tick;
  std::atomic<bool> running{false};
  std::atomic<uint64_t> passes{0};
  std::atomic<uint64_t> errors{0};
  std::function<void(const SAMPLE64&)> playPosition;
  Ptr<TrackStateSubscriber> subscriber;
};

// Pauses ------------------------------------------------------------------------------------

MainFrameWorkers::Pause& MainFrameWorkers::Pause::operator=(Pause&& other) noexcept {
  if (this != &other) {
    // Gives up the pause held so far before taking over the other. If both belong to the same
    // workers the depth goes from 2 to 1, and the threads stay paused.
    Release();
    m_workers = other.m_workers;
    other.m_workers = nullptr;
  }
  return *this;
}

void MainFrameWorkers::Pause::Release() {
  MainFrameWorkers* workers = m_workers;
  // Cleared before the count goes down, so a second Release finds null and does nothing.
  m_workers = nullptr;
  if (workers != nullptr && --workers->m_pauseDepth == 0) workers->ResumeThreads();
}

MainFrameWorkers::Pause MainFrameWorkers::PauseAll() {
  // Only the outermost pause touches the threads; nested ones just count. With two pauses held the
  // depth is 2, and the threads resume when the second one is released.
  if (m_pauseDepth++ == 0) PauseThreads();
  return Pause(this);
}

void MainFrameWorkers::PauseThreads() {
  // Every record in order, the profile record last; a pass ends at its next track.
  for (auto& record : m_cache) record->interrupt.Set();
  // All interrupts are set before the first lock is waited for, so the passes wind down side by
  // side and not one after another.
  if (m_profile) m_profile->interrupt.Set();
  for (auto& record : m_cache) {
    std::mutex& lock = record->passLock;
    // The pass locks stay locked after this function returns, until ResumeThreads or Stop unlocks
    // them. A std::mutex must be unlocked by the thread that locked it, so a pause has to be
    // released on the thread that took it.
    WaitServingUser([&lock] { return lock.try_lock(); }, -1);
  }
  if (m_profile) {
    std::mutex& lock = m_profile->passLock;
    WaitServingUser([&lock] { return lock.try_lock(); }, -1);
  }
}

void MainFrameWorkers::ResumeThreads() {
  // The copies of the track list taken before the pause are stale now.
  m_generation.fetch_add(1, std::memory_order_acq_rel);
  // The generation is already raised here, before any lock is freed. A thread that gets its lock
  // at once therefore sees that its copy is old and takes a new one.
  for (auto& record : m_cache) {
    // Reset before the unlock; otherwise the next pass could start with the interrupt still set
    // and end at its first track.
    record->interrupt.Reset();
    record->passLock.unlock();
    record->Wake();
  }
  if (m_profile) {
    m_profile->interrupt.Reset();
    m_profile->passLock.unlock();
  }
}

// Life ----------------------------------------------------------------------------------------

MainFrameWorkers::MainFrameWorkers(EditEngine& edit) : m_edit(edit) {
  m_transport.position = [] {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    return engine ? engine->GetCurrentTimeValue() : SAMPLE64();
  };
  m_transport.playRate = [] {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    return engine && engine->IsPlaying() ? double(engine->GetPlaySpeed()) : 0.0;
  };
  m_transport.shuttling = [] {
    const Ptr<VAVEngine> engine = TheAudioEngine();
    if (!engine || !engine->IsPlaying()) return false;
    const int32_t speed = engine->GetPlaySpeed();
    // Stopped (0) and 10000 do not count as shuttling; any other speed does, such as 20000 or
    // -10000.
    return speed != 0 && speed != 10000;
  };
}

MainFrameWorkers::~MainFrameWorkers() { Stop(); }

// The running threads read m_transport without a lock, so it has to be set before they start. An
// empty position or playRate function is allowed and is checked for at each use.
void MainFrameWorkers::SetTransport(Transport transport) { m_transport = std::move(transport); }

int MainFrameWorkers::StartCacheAndProfileThreads(int cacheThreads) {
  // A second call starts nothing and returns the number of existing cache records.
  if (!m_cache.empty() || m_profile) return CacheThreadCount();
  // Clamped to 1..kMaxCacheThreads, so 0 or a negative number still gives one thread.
  const int count = cacheThreads > kMaxCacheThreads ? kMaxCacheThreads : cacheThreads < 1 ? 1 : cacheThreads;
  // A pause taken before the start covers the new threads too.
  const bool paused = m_pauseDepth > 0;
  for (int i = 0; i < count; ++i) {
    auto record = std::make_unique<CacheRecord>();
    record->index = i;
    record->start = i;
    // Thread i takes the tracks i, i + count, i + 2 * count and so on. With three threads, thread
    // 1 has the indexes 1, 4 and 7, and no track belongs to two threads.
    record->stride = count;
    // Makes the first pass of each thread a full set-up.
    record->setUpRequested = true;
    if (paused) {
      record->interrupt.Set();
      record->passLock.lock();
    }
    m_cache.push_back(std::move(record));
  }
  m_profile = std::make_unique<ProfileRecord>();
  if (paused) {
    m_profile->interrupt.Set();
    m_profile->passLock.lock();
  }
  int started = 0;
  for (auto& record : m_cache) {
    // The pointer stays good because the vector holds unique_ptrs and Stop joins the thread before
    // it clears them.
    CacheRecord* r = record.get();
    try {
      // Set before the thread exists: the thread itself writes false when it ends, and a later
      // true here could overwrite that.
      r->running = true;
      r->thread = std::thread([this, r] { RunCacheThread(*r); });
      ++started;
    } catch (...) {
      // The record stays in the list without a thread. Waiters skip it because `running` is false,
      // and Stop skips the join because the thread is not joinable.
      r->running = false;
      LogMessage("StartWorkerThread - Failed to create worker thread");
    }
  }
  try {
    m_profile->running = true;
    m_profile->thread = std::thread([this] { RunProfileThread(); });
  } catch (...) {
    m_profile->running = false;
    LogMessage("StartWorkerThread - Failed to create worker thread");
  }
  LogMessage("%d cache threads and the profile thread started", started);
  return started;
}

void MainFrameWorkers::StartDisplayThread(std::function<void(const SAMPLE64&)> playPosition) {
  // With a display thread already there the call is ignored, and the callback passed in is
  // dropped.
  if (m_display) return;
  m_display = std::make_unique<DisplayRecord>();
  m_display->playPosition = std::move(playPosition);
  // The subscriptions deliver the current values at once: the first cycle may redraw.
  StudioModel& model = StudioModel::Instance();
  // Without a started model there is no subscriber, and the display thread then only reports the
  // play position.
  if (model.IsStarted()) {
    m_display->subscriber = Ptr<TrackStateSubscriber>(new TrackStateSubscriber());
    for (const int32_t parameter : kWatchedParameters) {
      for (const int32_t module : kWatchedModules) {
        model.SubscribeIntParameter(module, -1, parameter, StudioModel::Subscriber(m_display->subscriber));
      }
    }
  }
  try {
    m_display->running = true;
    m_display->thread = std::thread([this] { RunDisplayThread(); });
  } catch (...) {
    m_display->running = false;
    LogMessage("StartWorkerThread - Failed to create worker thread");
  }
}

void MainFrameWorkers::Stop() {
  for (auto& record : m_cache) {
    record->stop = true;
    record->interrupt.Set();
    record->Wake();
  }
  if (m_profile) {
    {
      // The flag changes under the lock of the sleeper, so the notify cannot fall between its test
      // of `stop` and its wait.
      std::lock_guard<std::mutex> lock(m_profile->sleepLock);
      m_profile->stop = true;
    }
    m_profile->interrupt.Set();
    m_profile->sleep.notify_all();
  }
  if (m_display) {
    {
      std::lock_guard<std::mutex> lock(m_display->tickLock);
      m_display->stop = true;
    }
    m_display->tick.notify_all();
  }
  // A thread blocked on a pass lock that a pause holds ends once it gets it: the
  // threads are joined with the pause let go for the time of the join.
  const bool paused = m_pauseDepth > 0;
  if (paused) {
    for (auto& record : m_cache) record->passLock.unlock();
    if (m_profile) m_profile->passLock.unlock();
  }
  for (auto& record : m_cache) {
    if (record->thread.joinable()) record->thread.join();
  }
  if (m_profile && m_profile->thread.joinable()) m_profile->thread.join();
  if (m_display && m_display->thread.joinable()) m_display->thread.join();
  if (paused) {
    // Taken again because the pause is still held and its release will unlock them; unlocking a
    // mutex that is not locked is undefined.
    for (auto& record : m_cache) record->passLock.lock();
    if (m_profile) m_profile->passLock.lock();
  }
  // Done after the join, when the display thread no longer reads the subscriber. The loops must
  // name the same pairs as the subscription in StartDisplayThread.
  if (m_display && m_display->subscriber) {
    StudioModel& model = StudioModel::Instance();
    if (model.IsStarted()) {
      for (const int32_t parameter : kWatchedParameters) {
        for (const int32_t module : kWatchedModules) {
          model.UnsubscribeIntParameter(module, -1, parameter, StudioModel::Subscriber(m_display->subscriber));
        }
      }
    }
    m_display->subscriber = Ptr<TrackStateSubscriber>();
  }
  // Under a pause the cache and profile records must survive, since ResumeThreads still has to
  // unlock their mutexes.
  if (m_pauseDepth == 0) {
    m_cache.clear();
    m_profile.reset();
  }
  m_display.reset();
}

// Requests ----------------------------------------------------------------------------------

int MainFrameWorkers::AttachTracksToEngine() {
  // Held until the function returns, so no cache pass works on a track while its cache is
  // attached.
  const Pause pause = PauseAll();
  const Ptr<VObject> view(new WorkerCacheView(m_transport));
  int attached = 0;
  for (const Ptr<VTrack>& track : CopyTracks(m_edit)) {
    try {
      // A result of -1 or an exception costs only this track; the return value counts the tracks
      // that succeeded.
      if (track->SetupCache(view, true, false) == -1) {
        LogMessage("Failed to setup cache for track %d", track->GetTrackNumber());
      } else {
        ++attached;
      }
    } catch (...) {
      LogMessage("AttachTracksToEngine - Caught an exception on track %d.  Moving onto next track",
                 track->GetTrackNumber());
    }
  }
  return attached;
}

void MainFrameWorkers::RequestSetUp(int32_t actionId, bool reposition) {
  for (auto& record : m_cache) {
    record->abortPass = false;
    record->reposition = reposition;
    record->requestAction = actionId;
    // Written last: the thread takes this flag as the signal, and by then the action and the
    // reposition flag must be in place.
    record->setUpRequested = true;
  }
  Signal();
}

void MainFrameWorkers::Signal() {
  for (auto& record : m_cache) record->Wake();
}

void MainFrameWorkers::AbortSetUpPasses() {
  for (auto& record : m_cache) {
    record->abortPass = true;
    CacheRecord* r = record.get();
    // The set-up walk tests abortPass at each track, so the wait lasts as long as the track in
    // hand. The test of `running` keeps a thread that has ended from being waited for.
    WaitServingUser([r] { return !r->busy.load() || !r->running.load(); }, -1);
  }
}

std::vector<MainFrameWorkers::Status> MainFrameWorkers::GetStatus() const {
  std::vector<Status> out;
  for (const auto& record : m_cache) {
    out.push_back(Status{"cache", record->index, record->start, record->stride, record->running.load(),
                         record->passes.load(), record->errors.load()});
  }
  if (m_profile) out.push_back(Status{"profile", 0, 0, 0, m_profile->running.load(), m_profile->passes.load(),
                                      m_profile->errors.load()});
  if (m_display) out.push_back(Status{"display", 0, 0, 0, m_display->running.load(), m_display->passes.load(),
                                      m_display->errors.load()});
  return out;
}

int MainFrameWorkers::CacheThreadCount() const { return int(m_cache.size()); }

// A line reads, for example, "cache 1 start 1 stride 3 running"; the error count appears only when
// it is not 0.
std::string MainFrameWorkers::Dump() const {
  std::ostringstream text;
  for (const Status& s : GetStatus()) {
    text << s.kind << ' ' << s.index;
    if (s.kind == "cache") text << " start " << s.start << " stride " << s.stride;
    text << (s.running ? " running" : " ended");
    if (s.errors != 0) text << " errors " << s.errors;
    text << '\n';
  }
  text << "paused " << m_pauseDepth << '\n';
  return text.str();
}

bool MainFrameWorkers::WaitForPasses(int timeoutMs) {
  // Holds pointers to counters inside the records, so the records must not be freed during the
  // wait.
  std::vector<std::pair<const std::atomic<uint64_t>*, uint64_t>> marks;
  for (const auto& record : m_cache) {
    // One more than now, so a pass already under way is enough: at 7 passes the wait is for 8.
    if (record->running) marks.emplace_back(&record->passes, record->passes.load() + 1);
  }
  // The profile thread is not woken and may be in its sleep of 2000 ms, so a shorter timeout can
  // run out although all is well.
  if (m_profile && m_profile->running) marks.emplace_back(&m_profile->passes, m_profile->passes.load() + 1);
  if (m_display && m_display->running) marks.emplace_back(&m_display->passes, m_display->passes.load() + 1);
  for (const auto& record : m_cache) record->Wake();
  return WaitServingUser(
      [&marks] {
        for (const auto& [counter, wanted] : marks) {
          if (counter->load() < wanted) return false;
        }
        return true;
      },
      timeoutMs);
}

// The cache threads -------------------------------------------------------------------------

void MainFrameWorkers::RunCacheThread(CacheRecord& record) {
  char name[32];
  std::snprintf(name, sizeof name, "SetupCache_%d", record.start);
  plat::SetThreadName(0xFFFFFFFFu, name);
  try {
    while (!record.stop) {
      const Clock::time_point t0 = Clock::now();
      bool didWork = false;
      bool lastWasVideo = false;
      {
        // The tracks are copied before the pass lock is taken, so that a thread holding
        // the edit engine's lock while it pauses the workers never waits on this one.
        uint64_t generation = 0;
        std::vector<Ptr<VTrack>> tracks;
        // Declared after `tracks` and so destroyed before it: the pass lock is free again by the
        // time the copied track pointers are let go.
        std::unique_lock<std::mutex> pass(record.passLock, std::defer_lock);
        for (;;) {
          // Read before the copy. If a pause begins and ends after this point, say from 4 to 5,
          // the comparison under the lock fails and the tracks are copied again.
          generation = m_generation.load(std::memory_order_acquire);
          tracks = CopyTracks(m_edit);
          pass.lock();
          if (record.stop || generation == m_generation.load(std::memory_order_acquire)) break;
          pass.unlock();  // a pause came between: the copy is stale
        }
        if (record.stop) break;
        try {
          didWork = CachePass(record, tracks, generation, lastWasVideo);
        } catch (...) {
          ++record.errors;
          LogMessage("UpdatesCaches_Thread - Caught an exception");
        }
        // Counted before the pass lock goes: once a pause holds the lock, the count stands.
        record.passes.fetch_add(1, std::memory_order_acq_rel);
      }
      // A pass that loaded something is followed by another at once; only one without work leads
      // to a wait.
      if (didWork) continue;
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
      // The time of the pass counts towards the interval: after 120 ms with an audio track last,
      // the wait is 380 ms.
      record.WaitForWake((lastWasVideo ? 250 : 500) - spent);
    }
  } catch (...) {
    ++record.errors;
    LogMessage("UpdatesCaches_Thread %d - Caught an exception; the thread ends", record.index);
  }
  record.running = false;
}

bool MainFrameWorkers::CachePass(CacheRecord& record, const std::vector<Ptr<VTrack>>& tracks, uint64_t generation,
                                 bool& lastWasVideo) {
  if (record.setUpRequested) {
    debugflags::CacheDebug.Debug("%d: About to call SetupCacheAndScrollers", record.start);
    record.busy = true;
    SetupCacheAndScrollers(record, tracks, generation);
    record.busy = false;
    // A request came in after the walk's last check. Its wake is still remembered, so the wait
    // after this pass ends at once and the next pass serves it.
    if (record.setUpRequested) return false;
  }
  // With fewer tracks than threads the higher threads have nothing to do.
  if (record.start < 0 || record.start >= int(tracks.size())) return false;
  const Ptr<VObject> view(new WorkerCacheView(m_transport));
  const bool shuttling = m_transport.shuttling && m_transport.shuttling();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  const bool engineRecording = engine && engine->IsRecording();
  bool didWork = false;
  for (size_t i = size_t(record.start); i < tracks.size(); i += size_t(record.stride)) {
    const Ptr<VTrack>& track = tracks[i];
    const bool video = track->IsOfMediaType(1);
    lastWasVideo = video;
    // Tested before each track and again after its cache call, which may take long. While
    // shuttling, the first track that is not video ends the walk.
    const auto ended = [&] {
      return record.interrupt.IsSet() || record.setUpRequested || record.stop ||
             m_generation.load(std::memory_order_acquire) != generation || (shuttling && !video);
    };
    if (ended()) break;
    try {
      if (track->IsRecording() && engineRecording) continue;
      debugflags::CacheLoad.Debug("Thread %d, start %d stride %d this track %d video %d ", record.index,
                                  record.start, record.stride, track->GetTrackNumber(), video ? 1 : 0);
      const SAMPLE64 position = m_transport.position ? m_transport.position() : SAMPLE64();
      std::unique_lock<std::mutex> single(SingleThreadLoadLock(), std::defer_lock);
      // Taken per track and not per pass, so the threads can take turns; the unique_lock also
      // frees it if the cache call throws.
      if (debugflags::DiskSingleThreadLoad.IsOn()) single.lock();
      const int32_t r = shuttling ? track->SetupCache(view, false, true) : track->UpdateCache(view, position);
      if (single.owns_lock()) single.unlock();
      // 1 or more counts as work and brings the next pass forward; 0 and -1 do not.
      if (r >= 1) didWork = true;
      if (r == -1) LogMessage("Failed to %s cache for track %d", shuttling ? "setup" : "update", track->GetTrackNumber());
      const bool changed = track->TakeCacheReloaded();
      if (ended()) break;
      if (changed && track->HasScroller()) {
        track->SetupScroller(position, m_transport.playRate && m_transport.playRate() < 0 ? -1 : 1);
      }
    } catch (...) {
      ++record.errors;
      LogMessage("UpatesCaches_Thread - Caught an exception on track %d.  Moving onto next track", int(i));
    }
    // Without this a stride of 0 would visit the same track for ever.
    if (record.stride == 0) break;
  }
  return didWork;
}

void MainFrameWorkers::SetupCacheAndScrollers(CacheRecord& record, const std::vector<Ptr<VTrack>>& tracks,
                                              uint64_t generation) {
  const Ptr<VObject> view(new WorkerCacheView(m_transport));
restart:
  // Cleared before the action is read. A request that arrives during the walk sets it again, and
  // the walk starts over from the first track with the new action.
  record.setUpRequested = false;
  debugflags::CacheDebug.Debug("%d: setupCacheAndScrollers = false", record.start);
  const int32_t action = record.requestAction.load();
  if (record.start >= 0) {
    for (size_t i = size_t(record.start); i < tracks.size(); i += size_t(record.stride)) {
      if (record.stop || record.abortPass || record.interrupt.IsSet() ||
          m_generation.load(std::memory_order_acquire) != generation) {
        record.abortPass = false;
        return;
      }
      if (record.setUpRequested) goto restart;
      const Ptr<VTrack>& track = tracks[i];
      try {
        const bool video = track->IsOfMediaType(1);
        // After a zoom the video tracks are left as they are; only the others are set up again.
        if (video && (action == kZoomInAction || action == kZoomOutAction)) {
          if (record.stride == 0) break;
          continue;
        }
        const SAMPLE64 position = m_transport.position ? m_transport.position() : SAMPLE64();
        const int32_t direction = m_transport.playRate && m_transport.playRate() < 0 ? -1 : 1;
        if (video || track->IsOfMediaType(0)) {
          track->SetupCache(view, false, !track->HasScroller());
          if (track->HasScroller()) {
            if (record.reposition) {
              // A false result is only logged, and the walk goes on with the next track.
              if (!track->SetupScroller(position, direction)) {
                LogMessage("SetupScroller failed, restarting SetupCacheAndScrollers");
              }
            } else if (!video) {
              // Without a reposition, an audio track's scroller buffer is filled from the play
              // position in the direction of play.
              track->ScrollerBufFill(position, 2, direction, true);
            }
          }
        }
      } catch (...) {
        ++record.errors;
        LogMessage("SetupCacheAndScrollers - Caught an exception for track %d.  Moving onto next track.", int(i));
      }
      if (record.stride == 0) break;
    }
  }
  // Only a walk that reaches its end clears this; one that is broken off leaves it set.
  record.reposition = false;
}

// The profile thread ------------------------------------------------------------------------

void MainFrameWorkers::RunProfileThread() {
  ProfileRecord& record = *m_profile;
  plat::SetThreadName(0xFFFFFFFFu, "CreateProfiles");
  plat::SetCurrentThreadPriority(-15);
  bool redrawOwed = false;
  int64_t lastRedraw = 0;
  try {
    while (!record.stop) {
      bool idle = true;
      {
        uint64_t generation = 0;
        std::vector<Ptr<VTrack>> tracks;
        std::unique_lock<std::mutex> pass(record.passLock, std::defer_lock);
        // The same copy, lock and compare steps as in RunCacheThread, for the same reasons.
        for (;;) {
          generation = m_generation.load(std::memory_order_acquire);
          tracks = CopyTracks(m_edit);
          pass.lock();
          if (record.stop || generation == m_generation.load(std::memory_order_acquire)) break;
          pass.unlock();
        }
        if (record.stop) break;
        idle = ProfileCycle(tracks, generation, redrawOwed, lastRedraw);
        record.passes.fetch_add(1, std::memory_order_acq_rel);  // before the pass lock goes
      }
      // Not idle means that a profile was handled or the cycle was interrupted. Going straight on
      // makes the thread wait at the pass lock during a pause instead of sleeping.
      if (!idle) continue;
      const int64_t now = NowMs();
      if (record.idleSince < 0) record.idleSince = now;
      // Looked at only in idle cycles, so deletions are passed on at most once in 10 seconds and
      // not while profiles are being built.
      if (now - record.idleSince > 10000) {
        profiles::PropogateProfileDeletion();
        record.idleSince = now;
      }
      record.SleepFor(2000);
    }
  } catch (...) {
    ++record.errors;
    LogMessage("CreateProfiles_Thread - caught an exception; the thread ends");
  }
  LogMessage("***** CreateProfiles_Thread ended *****");
  record.spare = Ptr<Profiler>();
  record.pending = Ptr<VClip>();
  record.running = false;
}

bool MainFrameWorkers::ProfileCycle(const std::vector<Ptr<VTrack>>& tracks, uint64_t generation, bool& redrawOwed,
                                    int64_t& lastRedraw) {
  ProfileRecord& record = *m_profile;
  const auto interrupted = [&] {
    return record.interrupt.IsSet() || record.stop || m_generation.load(std::memory_order_acquire) != generation;
  };
  // A clip left pending from another project is dropped.
  bool anyWork = false;
  std::vector<Ptr<EditList>> work;
  for (const Ptr<VTrack>& track : tracks) {
    if (interrupted()) break;
    try {
      if (const Ptr<EditList> list = track->GetEditList()) work.push_back(list);
    } catch (...) {
      ++record.errors;
    }
  }
  // By index and with the size read anew each time, because group clips append their inner lists
  // during the walk. Groups inside groups are reached the same way.
  for (size_t w = 0; w < work.size() && !interrupted(); ++w) {
    std::vector<Ptr<VClip>> clips;
    t_profileClips = &clips;
    try {
      work[w]->ForEachClip(&CollectProfileClip, 0, 0);
    } catch (...) {
      ++record.errors;
    }
    t_profileClips = nullptr;
    for (const Ptr<VClip>& clip : clips) {
      if (interrupted()) break;
      // Every clip is handled on its own: one that throws is logged and the walk goes on.
      try {
        if (auto* group = dynamic_cast<GroupClip*>(clip.get())) {
          if (const Ptr<EditList> inner = group->GetEditList()) work.push_back(inner);
          continue;
        }
        auto* simple = dynamic_cast<SimpleClip*>(clip.get());
        if (simple == nullptr || clip->GetMediaType() != 0) continue;
        const Ptr<VSound> sound = simple->GetSound();
        // A clip that already has a component is passed over, so each clip gets its profiler once.
        if (!sound || simple->HasComponent()) continue;
        // A spare that no clip took is kept and pointed at the next sound, which saves making a
        // new one for each clip.
        if (!record.spare) record.spare = Ptr<Profiler>(new Profiler());
        record.spare->SetSound(sound, clip->GetChannel());
        // A profile that is already valid goes to the clip at once, with no build.
        if (record.spare->IsValid()) {
          simple->SetComponent(Ptr<VObject>(record.spare));
          record.spare = Ptr<Profiler>();
        } else if (!record.pending) {
          // Only one build is taken on per cycle. Of three clips that need one, the first becomes
          // pending; the other two stay without a component and are found again in later cycles.
          record.pending = clip;
          simple->SetComponent(Ptr<VObject>(record.spare));
          record.spare = Ptr<Profiler>();
          anyWork = true;
        }
      } catch (...) {
        ++record.errors;
        LogMessage("CreateProfiles_Thread - caught an exception for a clip; the walk goes on");
      }
    }
  }
  if (interrupted()) return false;
  if (record.pending) {
    bool keep = false;
    try {
      auto* simple = dynamic_cast<SimpleClip*>(record.pending.get());
      const Ptr<VSound> sound = simple != nullptr ? simple->GetSound() : Ptr<VSound>();
      // Looked up through the sound and channel, not through the clip's own component.
      const Ptr<Profiler> profiler =
          sound ? PtrCast<Profiler>(sound->GetComponent(record.pending->GetChannel())) : Ptr<Profiler>();
      if (profiler && !profiler->IsValid()) {
        // Without a playRate function the transport counts as moving.
        const auto moving = [this] { return !m_transport.playRate || m_transport.playRate() != 0.0; };
        const bool built = profiler->GenerateProfileFile(&record.interrupt, moving);
        // A build broken off by the interrupt keeps its clip for the next cycle; one that failed
        // for another reason is given up.
        keep = !built && record.interrupt.IsSet();
      }
    } catch (...) {
      ++record.errors;
      LogMessage("CreateProfiles_Thread - caught an exception while building a profile; the clip is skipped");
    }
    if (!keep) record.pending = Ptr<VClip>();
    // Redraws after builds are at least 2 seconds apart. One that comes too early is marked as
    // owed and is made after a later build or in the first cycle with nothing pending.
    if (NowMs() - lastRedraw > 2000 && !record.interrupt.IsSet()) {
      RequestDisplayUpdate(0x01, false);
      lastRedraw = NowMs();
      redrawOwed = false;
    } else {
      redrawOwed = true;
    }
    return false;
  }
  if (anyWork || redrawOwed) {
    RequestDisplayUpdate(0x01, false);
    lastRedraw = NowMs();
    redrawOwed = false;
  }
  return !anyWork;
}

// The display thread ------------------------------------------------------------------------

void MainFrameWorkers::RunDisplayThread() {
  DisplayRecord& record = *m_display;
  plat::SetThreadName(0xFFFFFFFFu, "UpdatesDisplay");
  while (!record.stop) {
    try {
      // The callback runs on this thread, also while the other workers are paused.
      if (record.playPosition && m_transport.position) record.playPosition(m_transport.position());
      const int32_t changed = record.subscriber ? record.subscriber->TakeChangedParameter() : 0;
      if (changed != 0 && changed != kQuietParameter) RequestDisplayUpdate(0x08, false);
    } catch (...) {
      // An exception costs one tick only; the loop goes on.
      ++record.errors;
      LogMessage("UpdatesDisplay_Thread - Caught an exception");
    }
    record.passes.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock<std::mutex> lock(record.tickLock);
    // About 20 ticks a second at most; Stop ends the wait early.
    record.tick.wait_for(lock, std::chrono::milliseconds(50), [&record] { return record.stop.load(); });
  }
  record.running = false;
}
