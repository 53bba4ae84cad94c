// Previewer: the system plug-in that plays audio into the mixer while the user auditions
// something: an offline process's output before it is rendered (through a callback) or
// a media object read through clips.
//
// A cache thread ("Previewer Cache") fills two banks of sample buffers ahead of the
// processing thread, so Process only copies memory. The buffers are allocated once, for
// the longest cache length in use (twice the highest rate), and never on the audio
// path. The outputs are routed by setting studio-model parameters of the destination
// for the length of a preview; the values they replaced come back when it stops.
//
// Process runs on an effects processing thread and never waits: it only try-locks, and
// a preview that ends there (the end of a non-looping preview, the end of a callback's
// data) is wound up by the cache thread, which restores the routing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Ptr.h"
#include "effects/AudioPlugin.h"
#include "runtime/Sample64.h"

class VClip;
class VMedia;
class StudioModel;

/// What the previewer asks of a process whose output it plays.
class PreviewerProcessCallback {
 public:
  virtual ~PreviewerProcessCallback() = default;
  /// Told the block length once at the start; the answer is not used.
  virtual int32_t GetBlockLength(int32_t length) = 0;
  /// Fills up to `length` samples of `count` channels (the table has kBankChannels
  /// entries); the samples written.
  virtual int32_t FillPreviewBuffers(float* const* channels, int32_t count, int32_t length) = 0;
};

struct PreviewOptions {
  /// Where the outputs go: 0 the given track (or the current track's clip at the
  /// engine's time), 1 the monitoring input, 2 the current track, other the outputs.
  int32_t context = 0;
  bool loop = false;
  SAMPLE64 start = SAMPLE64(int64_t(0));
  /// Zero: the media's length.
  SAMPLE64 length = SAMPLE64(int64_t(0));
};

class Previewer : public AudioPlugin {
 public:
  static constexpr int32_t kBanks = 2;
  static constexpr int32_t kBankChannels = 8;
  static constexpr int32_t kDefaultCacheLength = 192000;

  /// Buffers for media up to `highestRate` (cache lengths up to twice that).
  explicit Previewer(int32_t highestRate = 192000);
  ~Previewer() override;

  bool Process(float* const* inputs, float* const* outputs) override;
  std::u16string GetName() override { return u"Previewer"; }
  std::u16string GetCategory() override { return u"SYSTEM"; }
  int32_t GetNumInputs() override { return 0; }
  int32_t GetNumOutputs() override { return 2; }
  bool SetBlockSize(int32_t samples) override;
  int32_t GetBlockSize() override { return m_blockSize.load(); }
  bool HasEditor() override { return false; }
  bool IsSystemPlugin() override { return true; }
  std::u16string GetInputName(int32_t) override { return u""; }
  std::u16string GetOutputName(int32_t index) override;

  /// The held previewer (effect 0x20000), none while no previewer runs.
  static Previewer* GetHeld();
  static void SetHeld(Previewer* previewer);
  /// The route ids of the previewer effect's two outputs and the model they are set in.
  void SetRouting(StudioModel* model, int32_t route0, int32_t route1);

  void PreviewWithCallback(PreviewerProcessCallback* callback, int32_t channels, int32_t blockLength,
                           int32_t trackIndex);
  /// A null media stops the preview.
  void PreviewMedia(const Ptr<VMedia>& media, const PreviewOptions& options, int32_t channels);
  void StopPreview();
  /// Previewing a media object.
  bool IsPreviewing();
  /// A callback has no more data: the preview ends once what was filled has played.
  void EndOfPreviewData();

  int32_t GetCacheLength();
  /// The length of the media preview (samples).
  int64_t GetLength() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_length;
  }
  int32_t GetBufferCapacity() const { return m_capacity; }
  int32_t GetChannelCount();
  /// Blocks played with nothing to preview since the last stop.
  int32_t GetSilentBlocks();
  /// Whether a preview (media or callback) is running.
  bool IsActive();
  /// The cache thread has filled the bank that plays next (or nothing more is to be
  /// filled): what a test's audio thread waits for to play without underruns.
  bool IsNextBankReady() const {
    return m_fillBank.load() == m_playBank.load() || m_stopRequested.load() != 0 || m_ended.load();
  }
  /// Bank changes that found the next bank not yet filled (the cache thread fell behind).
  uint64_t GetUnderruns() const { return m_underruns.load(); }
  /// Waits (at most `ms`) until the cache thread has wound up an ended preview.
  bool WaitUntilIdle(int32_t ms);

 private:
  void FillBank();
  void CacheThread();
  void StartCacheThread();
  /// The caller holds m_lock; the thread is stopped and joined with it released.
  void StopCacheThreadLocked(std::unique_lock<std::mutex>& lock);
  void Route(int32_t context, int32_t trackIndex);
  void RestoreRouting();
  /// Ends the running preview; the caller holds m_lock and the cache thread is stopped.
  void EndPreviewLocked();
  void CopyOut(float* const* outputs, int32_t to, int32_t bank, int32_t from, int32_t count);

  std::mutex m_lock;
  std::atomic<int32_t> m_blockSize{512};
  int32_t m_savedA[2] = {-1, -1};
  int32_t m_savedB[2] = {-1, -1};
  int32_t m_firstRouted = -1;
  int32_t m_context = 0;
  std::vector<Ptr<VClip>> m_clips;
  int32_t m_channels = 0;
  int64_t m_length = 0;
  int32_t m_silentBlocks = 0;
  bool m_loop = false;
  int64_t m_start = 0;
  PreviewerProcessCallback* m_callback = nullptr;
  int32_t m_readOffset = 0;
  int32_t m_cacheLength = kDefaultCacheLength;
  int32_t m_capacity;
  std::vector<float> m_cache;  // bank b, channel c at (b * kBankChannels + c) * capacity
  std::atomic<int32_t> m_playBank{0};
  std::atomic<int32_t> m_fillBank{0};
  int64_t m_fillPosition = 0;
  int64_t m_playPosition = 0;
  std::atomic<int32_t> m_stopRequested{0};
  std::atomic<bool> m_ended{false};
  std::atomic<uint64_t> m_underruns{0};

  // The cache thread and its two events (block consumed, stop).
  std::thread m_thread;
  std::mutex m_eventLock;
  std::condition_variable m_event;
  bool m_consumed = false;
  bool m_stop = false;

  StudioModel* m_model = nullptr;
  int32_t m_routes[2] = {0, 0};
};
