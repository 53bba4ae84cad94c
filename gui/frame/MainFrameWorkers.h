// MainFrameWorkers: the main frame's worker threads, which keep the views fed without
// the GUI thread waiting on disk.
//
// - Cache threads (2 unless set, at most 40): thread i of n serves tracks i, i + n,
//   i + 2n ... of the track list. A set-up pass (asked for by RequestSetUp: new
//   scrollers, a zoom, a pre-roll) sets every served cache up afresh and prepares the
//   scrollers; an update pass, every 500 ms (250 ms when the last track served was the
//   video track), at once after a pass that loaded data, or when woken (Signal), keeps
//   the caches filled around the moving position and sets a scroller up again when its
//   track's cache was reloaded. A pass gives way to a pause, to a set-up request and,
//   for audio tracks, to a shuttle.
// - The profile thread, at idle priority: walks every track and, through group clips,
//   every nested edit list, hands each audio clip the profiler of its channel, builds at
//   most one missing waveform profile per cycle, asks for a redraw (flag 0x01) at most
//   every 2 s while it builds, and every 10 s of idleness lets the profile store delete
//   profiles no longer used.
// - The display thread: turns changes of the tracks' arm, mute and solo values into one
//   redraw request (flag 0x08) per 50 ms cycle, and hands the transport position to
//   whoever asked for it.
//
// The threads only post: display updates through RequestDisplayUpdate, wakes and flags
// between themselves. A pause (PauseAll) is an object: while one exists, no cache or
// profile pass runs, and the last one to go lets the threads on with the edit engine's
// track list as it is then. Pauses nest (the busy count of the file commands); a resume
// without a pause cannot be written. The wait for a running pass to end goes through
// WaitServingUser, so a worker that asks the user a question meanwhile is answered.
//
// Every pass works on a copy of the track list taken under the edit engine's lock, so
// tracks added or deleted meanwhile are never walked half-changed; a copy taken before a
// pause is dropped after it. An exception in a track's step is logged and the next track
// served; one anywhere else in a thread is caught at its entry and logged.
//
// Pause, resume, start and stop are called from one thread (the GUI thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class VTrack;
class EditEngine;

class MainFrameWorkers {
 public:
  static constexpr int kMaxCacheThreads = 40;
  static constexpr int kDefaultCacheThreads = 2;
  /// The zoom actions of the audio scrollers: their set-up leaves the video track alone.
  static constexpr int32_t kZoomInAction = 150;
  static constexpr int32_t kZoomOutAction = 151;

  /// What the threads read of the transport; each answers for the engine in force.
  struct Transport {
    std::function<SAMPLE64()> position;
    /// The play rate (0 stopped); the profile thread builds slowly while it is not 0.
    std::function<double()> playRate;
    std::function<bool()> shuttling;
  };

  explicit MainFrameWorkers(EditEngine& edit);
  ~MainFrameWorkers();
  MainFrameWorkers(const MainFrameWorkers&) = delete;
  MainFrameWorkers& operator=(const MainFrameWorkers&) = delete;

  /// The transport the threads read (the audio/video engine's unless set; before Start).
  void SetTransport(Transport transport);

  /// Starts `cacheThreads` cache threads (at most 40, at least 1) and the profile thread;
  /// the number of cache threads started. Threads already running stay.
  int StartCacheAndProfileThreads(int cacheThreads = kDefaultCacheThreads);
  /// Starts the display thread; `playPosition` (may be empty) gets the transport
  /// position every cycle, on the display thread.
  void StartDisplayThread(std::function<void(const SAMPLE64&)> playPosition = {});
  /// Ends every thread (waits for each); a pause still held stays valid and harmless.
  void Stop();

  class Pause {
   public:
    Pause() = default;
    ~Pause() { Release(); }
    Pause(Pause&& other) noexcept : m_workers(other.m_workers) { other.m_workers = nullptr; }
    Pause& operator=(Pause&& other) noexcept;
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
    /// Lets the threads on now (when this was the last pause).
    void Release();
    bool IsHeld() const { return m_workers != nullptr; }

   private:
    friend class MainFrameWorkers;
    explicit Pause(MainFrameWorkers* workers) : m_workers(workers) {}
    MainFrameWorkers* m_workers = nullptr;
  };
  /// Returns once no cache or profile pass runs; none starts until the pause goes.
  [[nodiscard]] Pause PauseAll();
  bool IsPaused() const { return m_pauseDepth > 0; }

  /// Asks every cache thread for a set-up pass (`actionId`: the action that asked, 0 for
  /// none; `reposition`: the scrollers are set up at the position afresh) and wakes them.
  void RequestSetUp(int32_t actionId = 0, bool reposition = false);
  /// Sets every track's cache up for the engine at once, at the transport position (a
  /// new project, new project rates), with the threads paused meanwhile; the number of
  /// tracks whose set-up did not fail.
  int AttachTracksToEngine();
  /// Wakes the cache threads (a locate, a shuttle).
  void Signal();
  /// Makes running set-up passes stop and returns once none is busy (the scrollers are
  /// about to change).
  void AbortSetUpPasses();

  struct Status {
    std::string kind;  // "cache", "profile", "display"
    int index = 0;
    int start = 0;
    int stride = 0;
    bool running = false;
    uint64_t passes = 0;
    uint64_t errors = 0;  // exceptions caught
  };
  std::vector<Status> GetStatus() const;
  /// One line a thread: "cache 0 start 0 stride 2 running passes 12", then "paused N".
  std::string Dump() const;
  int CacheThreadCount() const;
  /// Waits (serving the user) until every running worker has finished a pass begun after
  /// this call, or `timeoutMs` passed; true when they did.
  bool WaitForPasses(int timeoutMs);

 private:
  struct CacheRecord;
  struct ProfileRecord;
  struct DisplayRecord;

  void PauseThreads();
  void ResumeThreads();
  void RunCacheThread(CacheRecord& record);
  /// One pass of a cache thread over `tracks` (copied under `generation`) with its pass
  /// lock held; true when data was loaded.
  bool CachePass(CacheRecord& record, const std::vector<Ptr<VTrack>>& tracks, uint64_t generation,
                 bool& lastWasVideo);
  void SetupCacheAndScrollers(CacheRecord& record, const std::vector<Ptr<VTrack>>& tracks, uint64_t generation);
  void RunProfileThread();
  /// One cycle of the profile thread with its pass lock held; true when idle.
  bool ProfileCycle(const std::vector<Ptr<VTrack>>& tracks, uint64_t generation, bool& redrawOwed,
                    int64_t& lastRedraw);
  void RunDisplayThread();

  EditEngine& m_edit;
  Transport m_transport;
  std::vector<std::unique_ptr<CacheRecord>> m_cache;
  std::unique_ptr<ProfileRecord> m_profile;
  std::unique_ptr<DisplayRecord> m_display;
  int m_pauseDepth = 0;
  /// Counts the resumes: a track copy taken under an older value is stale.
  std::atomic<uint64_t> m_generation{0};
};
