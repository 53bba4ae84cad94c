// TrackCacheThread: keeps the audio tracks' caches filled ahead of the play head, so
// that the mixer finds the rendered samples of every track when the engine mixes.
//
// The thread walks the tracks its owner hands it (the program: the edit engine's; the
// play tool: its script's): a pass after a set-up request sets every
// cache up around the play position; every other pass extends each cache in the
// direction of play. It waits 500 ms between passes, none after a pass that did work,
// and wakes at once when asked (a locate, a new track list). Set-up and update reach
// the engine in force through the caches' AudioCacheEngine questions (velocity,
// position, velocity limit).
//
// Pause and Resume bracket every change of the track list: Pause returns once the
// running pass has ended, and no pass runs until Resume. SetUpNow runs a set-up pass on
// the calling thread (after a project is opened, so that play can start at once).
//
// A pass walks a copy of the track list, which the owner's track source makes. The
// program's source takes it under the edit engine's lock, which it only tries: while
// another thread holds it (an edit, a new project, a load) the source answers false and
// the pass is tried again 10 ms later.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Ptr.h"

class VAVEngine;
class VTrack;

class TrackCacheThread {
 public:
  /// Copies the tracks a pass walks; false when they cannot be had now (busy).
  using TrackSource = std::function<bool(std::vector<Ptr<VTrack>>& tracks)>;
  /// The engine whose play head and speed the caches follow (null: nothing to fill for).
  using EngineSource = std::function<Ptr<VAVEngine>()>;

  /// `engine` empty: the process's audio engine (TheAudioEngine).
  explicit TrackCacheThread(TrackSource tracks, EngineSource engine = {});
  ~TrackCacheThread();
  TrackCacheThread(const TrackCacheThread&) = delete;
  TrackCacheThread& operator=(const TrackCacheThread&) = delete;

  void Start();
  /// Ends the thread (waits for it).
  void Stop();
  void Pause();
  void Resume();
  /// Asks for a set-up pass and wakes the thread.
  void RequestSetUp();
  /// One set-up pass on the calling thread.
  void SetUpNow();

 private:
  enum class PassResult { Idle, Worked, Busy };
  void Run();
  /// One pass over the tracks: whether any cache was filled, or that the edit engine
  /// was busy and the pass did not run.
  PassResult Pass(bool setUp);

  TrackSource m_tracks;
  EngineSource m_engine;
  std::thread m_thread;
  std::mutex m_passLock;  // held for each pass, and by a pause
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  bool m_woken = false;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_setUpRequested{true};
};
