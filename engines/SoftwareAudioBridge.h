// SoftwareAudioBridge: the bridge that moves audio between the software mixer and the
// real-time effects.
//
// Lower channels (1..inputs) carry a track's insert send to an effect input; upper
// channels (inputs + 1..inputs + outputs) carry an effect output back to a track's
// insert return or input. Every channel has one work buffer of the block size, which
// the effects read and write while a block is processed, and one buffer on the audio
// side: the sends being gathered for the next block (lower), or the returns of the
// last processed block being played (upper).
//
// The engine's audio thread mixes in pieces that never cross a block boundary
// (FramesToBoundary, BeginPiece, EndPiece). At a boundary the gathered sends become the
// effects' work and the processing threads are woken; the first piece of the next block
// takes what the effects returned. Block n is gathered during block n, processed between
// its last piece and the first piece of block n + 1, and heard in block n + 1: the
// bridge adds one block to every chain's latency (GetAddedLatency), in both modes, so
// that a render in simulated time equals what a real-time engine plays.
//
// The effects' time is the gap between the two pieces. An engine whose periods end on
// the boundaries (a callback engine whose period divides the block) leaves them a whole
// period; one that mixes several blocks in one go (a ring filled ahead, a period longer
// than a block) gives the first piece of a block a bounded wait for the returns
// (BeginPiece's `returnWaitNs`). When the returns are not back by then, the block is
// missed: its returns are silent, counted, and dropped when they come in late, so a late
// block is never played against the wrong one. In the waiting mode (simulated time,
// offline renders) the boundary waits for the returns instead, so renders are exact.
//
// The mixer compensates the latency: a track whose insert return comes through the
// bridge is read ahead by its chain's latency (GetInsertDelay, the value the effects
// manager also publishes as the channel's delay compensation), so what comes back
// lines up with the timeline and the other tracks. After a jump of the play position
// (a locate, a new play) the bridge drops what it gathered and what came back before
// the jump: the first blocks after it are silent rather than old material.
//
// Real time: the audio side takes no lock and allocates nothing; the processing
// threads are woken through futex-backed atomics. Buffers are made by Configure and
// Reconfigure only while the bridge is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/AudioBridge.h"
#include "mixer/MixerInterfaces.h"

class StudioModel;

/// The wake-up of one processing thread: a counter bumped once per block (a futex).
class BridgeThreadEvent {
 public:
  /// Waits until the counter moved past `seen` or Stop was called; the counter seen.
  uint32_t Wait(uint32_t seen);
  /// As Wait, but gives up at `untilNs` on the steady clock (the counter as it is then).
  uint32_t WaitUntil(uint32_t seen, int64_t untilNs);
  /// Spins (never sleeps) until the counter moved past `seen`, Stop was called or
  /// `untilNs` passed; the counter seen.
  uint32_t SpinUntil(uint32_t seen, int64_t untilNs);
  void Signal();
  /// Releases the waiter for good (its thread ends).
  void Stop();
  void Restart() { m_stopped.store(false); }
  bool IsStopped() const { return m_stopped.load(std::memory_order_acquire); }
  uint32_t Current() const { return m_counter.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> m_counter{0};
  std::atomic<bool> m_stopped{false};
};

class SoftwareAudioBridge : public AudioBridge, public TrackInsertBridge {
 public:
  /// Processor-input kinds of the software mixer's endpoints that the bridge serves.
  static constexpr int32_t kTrackInsertReturn = 40;
  static constexpr int32_t kTrackInput = 41;
  static constexpr int32_t kMaxBlock = 8192;
  static constexpr int32_t kMaxThreads = 32;
  static constexpr int32_t kMaxTracks = 256;

  explicit SoftwareAudioBridge(Actions* dispatcher = nullptr);
  ~SoftwareAudioBridge() override;

  /// The program's bridge, which the engines drive; none until one is installed.
  static SoftwareAudioBridge* GetCurrent();
  static void SetCurrent(SoftwareAudioBridge* bridge);

  bool IsAvailable() const override { return true; }

  // Set-up (not on the audio thread).
  /// `inputs` lower and `outputs` upper channels, all free, at the current block size.
  void Configure(int32_t inputs, int32_t outputs);
  void Reconfigure(int32_t blockSize, int32_t inputs, int32_t outputs);
  /// Clamped to 16..kMaxBlock; the blocks restart.
  void SetBlockSize(int32_t samples);
  int32_t GetLowerChannels() const { return m_inputs; }
  int32_t GetUpperChannels() const { return m_outputs; }
  int32_t GetBlockSize() const { return m_blockSize.load(std::memory_order_acquire); }
  /// The delay the bridge adds to what passes through it: one block.
  int32_t GetAddedLatency() const { return GetBlockSize(); }
  /// How far ahead of the mix the mixer reads a track whose insert returns through the
  /// bridge: the latency of its chain (0 clears it).
  void SetReturnDelay(int32_t track, int32_t samples);
  int32_t GetReturnDelay(int32_t track) const;
  /// Stopped, the mixer's inserts pass their samples unchanged and nobody is woken.
  void SetRunning(bool running);
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  /// The boundary waits (at most 5 s) for the returns of the block it hands over.
  void SetWaitForReturns(bool wait) { m_waitForReturns.store(wait, std::memory_order_release); }
  bool WaitsForReturns() const { return m_waitForReturns.load(std::memory_order_acquire); }
  /// Registers the software mixer's endpoints with the patch router: for every track
  /// channel its insert send (processor channel = track) and its insert return and
  /// input (kinds kTrackInsertReturn, kTrackInput), unless a processor registered them.
  void RegisterTrackEndpoints(StudioModel& model);

  // Processing threads.
  BridgeThreadEvent* GetThreadEvent(int32_t index);
  /// How many thread events there are; a block signals all of them unless SetThreadMask
  /// narrows it.
  void SetThreadCount(int32_t count);
  /// The events (bit i: GetThreadEvent(i)) a block signals and waits for: the threads
  /// that have effects to run. Read once per block, at the hand-over.
  void SetThreadMask(uint32_t mask);
  /// The events the block with the effects was signalled to.
  uint32_t GetBlockThreadMask() const { return m_blockMask.load(std::memory_order_acquire); }
  /// The work buffer of a channel (null outside 1..channels).
  float* GetChannelBuffer(int32_t channel);
  float* GetSilentBuffer() { return m_silent.get(); }
  float* GetDiscardBuffer() { return m_discard.get(); }
  /// Whether a block is with the effects (handed over, not yet returned).
  bool IsBlockPending() const { return m_pending.load(std::memory_order_acquire); }
  /// Waits (at most 5 s) until the effects returned the block handed to them.
  void WaitForReturn();
  /// Whether the audio side is waiting for the returns of the block handed over (the
  /// first piece of the next block, or the boundary in the waiting mode).
  bool IsAwaitingReturns() const { return m_awaiting.load(std::memory_order_acquire); }
  /// The effects finished the block handed to them.
  void ReturnBuffers();
  /// The timeline sample of the block being processed.
  int64_t GetCurrentPosition() const { return m_blockPosition.load(std::memory_order_acquire); }
  std::atomic<int32_t>* GetBlockCounter() { return &m_blockCounter; }
  /// Periodic upkeep from the effects UI thread: logs missed blocks.
  void Service();

  // Routing of the software mixer's tracks (set-up threads).
  /// The lower channel a track's insert send feeds (0: none).
  void RouteSend(int32_t track, int32_t channel);
  /// The upper channel that replaces a track's samples at its insert return (0: none).
  void RouteReturn(int32_t track, int32_t channel);
  /// The upper channel that feeds a track's input (0: none).
  void RouteInput(int32_t track, int32_t channel);
  /// Drops every route through `channel`.
  void ClearRoutesTo(int32_t channel);
  int32_t GetSendChannel(int32_t track) const;
  int32_t GetReturnChannel(int32_t track) const;

  // Audio thread.
  /// Frames until the next block boundary (the most one piece of the mix may take).
  int32_t FramesToBoundary() const;
  /// Opens a piece of `frames` frames from timeline sample `position`; inserts work
  /// only inside a piece, on the thread that opened it. The first piece of a block takes
  /// the returns of the block before, waiting at most `returnWaitNs` for them (0: none).
  void BeginPiece(int64_t position, int32_t frames, int64_t returnWaitNs = 0);
  /// Closes the piece and moves on by its frames; at a boundary hands the block over.
  void EndPiece();
  /// The insert of a track number: its samples go to the send channel and are replaced
  /// by the return channel's. Outside a piece, or stopped, nothing happens.
  void ProcessTrackInsert(int32_t track, void* samples, int32_t count, int32_t bytesPerSample) override;
  /// The track's return delay while its insert returns through the bridge in this
  /// piece; 0 outside a piece, stopped, or without a return.
  int32_t GetInsertDelay(int32_t track) const override;
  /// Whether some track's insert or input is routed through the bridge.
  bool HasRoutes() const { return m_routes.load(std::memory_order_acquire) > 0; }

  /// When (steady clock, ns) the last block was handed to the effects.
  int64_t GetLastHandOverNs() const { return m_wakeNs.load(std::memory_order_acquire); }
  /// Nanoseconds from the last hand-over's wake-up to the effects' return.
  int64_t GetLastRoundTripNs() const { return m_roundTripNs.load(std::memory_order_acquire); }
  uint64_t GetMissedBlocks() const { return m_missed.load(std::memory_order_relaxed); }
  /// The timeline starts of the last blocks (at most kSilentBlocksKept, oldest first)
  /// whose returns played as silence: the first block after a start or a jump, while
  /// the bridge fills, and every block the effects' lateness left without its returns.
  std::vector<int64_t> GetSilentBlocks() const;
  static constexpr uint32_t kSilentBlocksKept = 256;
  uint64_t GetBlocksHandedOver() const { return m_handedOver.load(std::memory_order_relaxed); }
  /// Jumps of the play position the bridge started again after.
  uint64_t GetRestarts() const { return m_restarts.load(std::memory_order_relaxed); }

 private:
  void Allocate(int32_t inputs, int32_t outputs);
  void HandOver();
  /// On the audio thread, at the first piece of a block: the returns of the block handed
  /// over at the boundary become playable, or silence when they are not back in time.
  void CollectReturns(int64_t waitNs);
  /// Spins and sleeps until the effects return or `ns` passed; whether they returned.
  bool AwaitReturn(int64_t ns);
  void WaitUntilIdle();
  void CountRoutes();
  /// Empties every work and audio buffer (the audio thread kept out), once the effects
  /// are done with them.
  void ClearPipeline();
  /// On the audio thread: forgets what was gathered and what came back (a jump).
  void Restart();

  std::atomic<int32_t> m_blockSize{1024};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_waitForReturns{false};
  int32_t m_inputs = 0;
  int32_t m_outputs = 0;
  std::unique_ptr<float[]> m_work;   // channel c at (c - 1) * kMaxBlock
  std::unique_ptr<float[]> m_audio;  // the same layout
  std::unique_ptr<float[]> m_silent;
  std::unique_ptr<float[]> m_discard;
  std::unique_ptr<BridgeThreadEvent[]> m_events;
  std::atomic<int32_t> m_threadCount{0};
  std::atomic<uint32_t> m_threadMask{0};
  std::atomic<uint32_t> m_blockMask{0};

  std::unique_ptr<std::atomic<int32_t>[]> m_send;    // per track
  std::unique_ptr<std::atomic<int32_t>[]> m_return;  // per track
  std::unique_ptr<std::atomic<int32_t>[]> m_input;   // per track
  std::unique_ptr<std::atomic<int32_t>[]> m_delay;   // per track
  std::atomic<int32_t> m_routes{0};

  // Audio side.
  std::atomic<int32_t> m_audioInside{0};
  std::atomic<int32_t> m_offset{0};  // frames of the block gathered so far
  int32_t m_pieceFrames = 0;
  int64_t m_piecePosition = 0;
  int64_t m_blockStart = 0;
  std::atomic<bool> m_pending{false};  // a block is with the effects
  std::atomic<bool> m_awaiting{false};
  std::atomic<bool> m_haveNext{false};  // m_nextPosition holds where the last piece ended
  int64_t m_nextPosition = 0;
  // The block handed over at the last boundary is to be collected at the next piece.
  bool m_collect = false;
  // The block with the effects was given up (missed, or from before a jump): its returns,
  // whenever they come, are never played.
  bool m_dropReturns = false;
  std::atomic<uint64_t> m_restarts{0};
  std::atomic<int64_t> m_blockPosition{0};
  std::atomic<int32_t> m_blockCounter{0};
  std::atomic<uint64_t> m_missed{0};
  std::atomic<uint64_t> m_handedOver{0};
  std::atomic<int64_t> m_wakeNs{0};
  std::atomic<int64_t> m_roundTripNs{0};
  uint64_t m_missedLogged = 0;
  // Written by the audio thread only: slot n % kSilentBlocksKept holds silent block n.
  std::unique_ptr<std::atomic<int64_t>[]> m_silentAt;
  std::atomic<uint32_t> m_silentCount{0};
};
