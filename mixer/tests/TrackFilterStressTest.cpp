// A track's filter slot under threads: the audio thread mixes block after block while
// the GUI thread puts filter after filter into the slot and takes them out. The audio
// side reads the slot without a lock; a filter is never freed while a block runs it,
// nor by the audio thread, and every filter replaced is freed in the end.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mixer/tests/MixerTestSupport.h"
#include "timeline/model/TrackFilter.h"

namespace {

constexpr int kMostFilters = 4096;

/// What became of each filter made by a test: 0 never made, 1 alive, 2 freed.
struct FilterLedger {
  std::array<std::atomic<int>, kMostFilters> state{};
  std::atomic<int> made{0};
  std::atomic<int> freed{0};
  std::atomic<bool> ranWhileFreed{false};
  std::atomic<bool> freedOnAudioThread{false};
  std::atomic<std::thread::id> audioThread{};
};

/// Turns the phase over; notes in the ledger when it runs and when it is freed.
class LedgerFilter : public VObject, public TrackFilter {
 public:
  explicit LedgerFilter(FilterLedger& ledger) : m_ledger(ledger), m_id(ledger.made.fetch_add(1)) {
    m_ledger.state[size_t(m_id)].store(1);
  }
  ~LedgerFilter() override {
    if (std::this_thread::get_id() == m_ledger.audioThread.load()) m_ledger.freedOnAudioThread = true;
    m_ledger.state[size_t(m_id)].store(2);
    m_ledger.freed.fetch_add(1);
  }
  bool Process(void* input, void* output, const SAMPLE64&, int32_t count, int32_t bytesPerSample) override {
    if (m_ledger.state[size_t(m_id)].load() != 1) m_ledger.ranWhileFreed = true;
    if (bytesPerSample != 4) return false;
    for (int32_t i = 0; i < count; ++i) static_cast<float*>(output)[i] = -static_cast<float*>(input)[i];
    calls.fetch_add(1);
    return true;
  }
  std::atomic<int> calls{0};

 private:
  FilterLedger& m_ledger;
  const int m_id;
};

/// Blocks inside Process until let go, so that a test can replace it mid-block.
class HeldFilter : public VObject, public TrackFilter {
 public:
  explicit HeldFilter(std::atomic<bool>* freed) : m_freed(freed) {}
  ~HeldFilter() override { m_freed->store(true); }
  bool Process(void*, void*, const SAMPLE64&, int32_t, int32_t) override {
    std::unique_lock<std::mutex> lock(m_lock);
    m_inside = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_letGo; });
    return true;
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_inside; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_letGo = true;
    m_changed.notify_all();
  }

 private:
  std::atomic<bool>* m_freed;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_inside = false;
  bool m_letGo = false;
};

/// Waits until the audio thread has mixed `target` blocks or has stopped; false after a
/// minute.
bool WaitForBlocks(const std::atomic<int64_t>& blocks, int64_t target, const std::atomic<bool>& ended) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (blocks.load() < target && !ended.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return !ended.load();
}

TEST(TrackFilterStress, FiltersChangedWhileTheMixerPlaysAreFreedOnlyOffTheAudioThread) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(0, 2);
  std::vector<Ptr<AudioTrack>> tracks;
  for (int32_t n = 0; n < 4; ++n) {
    tracks.push_back(PatternTrack(n, n, 0.1f));
    tracks.back()->SetRouting(-2);  // both outputs
    mixer->AddTrack(AsTrack(tracks.back()));
  }
  FilterLedger ledger;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::atomic<bool> tooLoud{false};
  std::atomic<bool> ended{false};
  std::thread audio([&] {
    ledger.audioThread = std::this_thread::get_id();
    std::vector<float> left(256), right(256);
    void* const buffers[2] = {left.data(), right.data()};
    int64_t at = 0;
    while (!stop.load()) {
      // The one walk over both outputs, then each output by itself.
      mixer->MixOutputs(0, 2, buffers, SAMPLE64(at), 256, 4, false);
      mixer->MixOutput(0, left.data(), SAMPLE64(at), 256, 4, false, nullptr, nullptr);
      // Four tracks of level 0.1, each as it is or turned over.
      for (float v : left) tooLoud = tooLoud || std::fabs(v) > 0.41f;
      at = (at + 256) % (kCachedSamples - 256);
      blocks.fetch_add(1);
    }
    ended = true;
  });
  // The GUI thread: a new filter on a track, the slot emptied, a non-filter refused.
  for (int round = 0; round < 3000 && ledger.made.load() < kMostFilters - 1; ++round) {
    VTrack& track = *tracks[size_t(round % 4)];
    switch (round % 5) {
      case 3:
        track.RemoveFilter();
        break;
      case 4:
        track.SetFilter(Ptr<VObject>(new VObject()));
        break;
      default:
        track.SetFilter(Ptr<VObject>(new LedgerFilter(ledger)));
        break;
    }
    // Let the audio thread run a block now and then, even on a loaded machine.
    if (round % 100 == 0 && !WaitForBlocks(blocks, blocks.load() + 1, ended)) break;  // checked below
  }
  // The last filter of track 0 is the one heard.
  Ptr<LedgerFilter> last(new LedgerFilter(ledger));
  tracks[0]->SetFilter(Ptr<VObject>(last.get()));
  const bool played = WaitForBlocks(blocks, blocks.load() + 3, ended);
  stop = true;
  audio.join();
  ASSERT_TRUE(played);
  EXPECT_FALSE(tooLoud.load());
  EXPECT_GT(last->calls.load(), 0);
  EXPECT_FALSE(ledger.ranWhileFreed.load());
  last.Release();
  for (const Ptr<AudioTrack>& t : tracks) t->RemoveFilter();
  EXPECT_FALSE(ledger.freedOnAudioThread.load());
  EXPECT_EQ(ledger.freed.load(), ledger.made.load());  // every filter replaced is freed
  mixer->RemoveAllTracks();
}

TEST(TrackFilterStress, AFilterReplacedInTheMiddleOfABlockLivesUntilTheBlockIsDone) {
  Ptr<AudioTrack> track = PatternTrack(0, 0, 0.1f, false);
  std::atomic<bool> heldFreed{false};
  HeldFilter* held = new HeldFilter(&heldFreed);
  track->SetFilter(Ptr<VObject>(held));
  std::thread audio([&] {
    std::vector<float> block(64);
    track->ProcessFilter(block.data(), SAMPLE64(int64_t(0)), 64, 4);
  });
  ASSERT_TRUE(held->WaitInside());
  // Replaced while its block runs: the slot moves on at once, the filter stays alive.
  FilterLedger ledger;
  track->SetFilter(Ptr<VObject>(new LedgerFilter(ledger)));
  EXPECT_TRUE(track->HasFilter());
  EXPECT_NE(track->GetFilter().get(), static_cast<VObject*>(held));
  EXPECT_FALSE(heldFreed.load());
  track->RemoveFilter();
  EXPECT_FALSE(track->HasFilter());
  EXPECT_FALSE(heldFreed.load());
  held->LetGo();
  audio.join();
  EXPECT_FALSE(heldFreed.load());  // the audio side never frees it
  // The next change of the slot, off the audio side, frees both.
  track->RemoveFilter();
  EXPECT_TRUE(heldFreed.load());
  EXPECT_EQ(ledger.freed.load(), 1);
}

}  // namespace
