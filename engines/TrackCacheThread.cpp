#include "engines/TrackCacheThread.h"

#include <chrono>
#include <vector>

#include "base/Log.h"
#include "base/VException.h"
#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "media/audio/AudioCache.h"
#include "timeline/model/VTrack.h"

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(500);
// How soon a pass that found the edit engine busy is tried again.
constexpr auto kBusyWait = std::chrono::milliseconds(10);

/// What the caches ask of the engine in force.
class EngineCacheView : public VObject, public AudioCacheEngine {
 public:
  explicit EngineCacheView(Ptr<VAVEngine> engine) : m_engine(std::move(engine)) {}
  const char* GetClassName() const override { return "EngineCacheView"; }
  double GetPlayVelocity() override { return m_engine->IsPlaying() ? double(m_engine->GetPlaySpeed()) : 0.0; }
  SAMPLE64 GetPlayPosition() override { return m_engine->GetCurrentTimeValue(); }
  double GetCacheVelocityLimit() override { return 20000.0; }

 private:
  Ptr<VAVEngine> m_engine;
};

}  // namespace

TrackCacheThread::TrackCacheThread(TrackSource tracks, EngineSource engine)
    : m_tracks(std::move(tracks)), m_engine(engine ? std::move(engine) : EngineSource(TheAudioEngine)) {}

TrackCacheThread::~TrackCacheThread() { Stop(); }

void TrackCacheThread::Start() {
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
}

void TrackCacheThread::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_stop = true;
    m_woken = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void TrackCacheThread::Pause() { m_passLock.lock(); }

void TrackCacheThread::Resume() {
  m_passLock.unlock();
  RequestSetUp();
}

void TrackCacheThread::RequestSetUp() {
  m_setUpRequested = true;
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_woken = true;
  }
  m_wake.notify_all();
}

void TrackCacheThread::SetUpNow() {
  {
    std::lock_guard<std::mutex> pass(m_passLock);
    m_setUpRequested = false;
    if (Pass(true) != PassResult::Busy) return;
  }
  // Another thread holds the edit engine: the cache thread sets up once it is free.
  RequestSetUp();
}

TrackCacheThread::PassResult TrackCacheThread::Pass(bool setUp) {
  const Ptr<VAVEngine> engine = m_engine();
  if (!engine) return PassResult::Idle;
  // The tracks are walked on a copy: the program's editing thread replaces the list (a
  // new project, a load, an undo) and adds and removes tracks while a pass runs.
  std::vector<Ptr<VTrack>> tracks;
  if (!m_tracks(tracks)) return PassResult::Busy;
  const Ptr<VObject> view(new EngineCacheView(engine));
  bool didWork = false;
  const int32_t count = int32_t(tracks.size());
  for (int32_t i = 0; i < count && !m_stop; ++i) {
    if (!setUp && m_setUpRequested) break;
    try {
      const Ptr<VTrack>& track = tracks[size_t(i)];
      if (!track || !track->IsOfMediaType(0)) continue;
      if (!setUp && track->IsArmed() && engine->IsRecording()) continue;
      const int32_t r = setUp ? track->SetupCache(view, false, true)
                              : track->UpdateCache(view, engine->GetCurrentTimeValue());
      if (r >= 1) didWork = true;
      if (r == -1) LogMessage("Failed to %s cache for track %d", setUp ? "setup" : "update", i);
    } catch (const VException&) {
      LogMessage("The cache thread caught an exception on track %d.  Moving onto next track", i);
    }
  }
  return didWork ? PassResult::Worked : PassResult::Idle;
}

void TrackCacheThread::Run() {
  while (!m_stop) {
    PassResult result = PassResult::Idle;
    {
      std::lock_guard<std::mutex> pass(m_passLock);
      if (m_stop) break;
      const bool setUp = m_setUpRequested.exchange(false);
      result = Pass(setUp);
      // A set-up that could not see the tracks is still owed.
      if (result == PassResult::Busy && setUp) m_setUpRequested = true;
    }
    std::unique_lock<std::mutex> lock(m_wakeLock);
    if (result == PassResult::Busy) {
      m_wake.wait_for(lock, kBusyWait, [this] { return m_stop.load(); });
    } else if (result == PassResult::Idle) {
      m_wake.wait_for(lock, kIdleWait, [this] { return m_woken; });
    }
    m_woken = false;
  }
}
