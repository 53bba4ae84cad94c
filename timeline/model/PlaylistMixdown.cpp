#include "timeline/model/PlaylistMixdown.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/Log.h"
#include "base/VException.h"
#include "runtime/Sample64.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

/// Threads that run the tasks of one call together with the caller: each task index
/// is claimed once, and Run returns when every task has finished. The call waits only
/// for its tasks, never for the threads that had none: on a busy machine a helper that
/// is not given the processor in time simply takes no part in that call. An index is
/// claimed together with the call's number, so a helper that comes late to a call
/// finds it over and claims nothing.
class PlaylistMixdown::Pool {
 public:
  explicit Pool(int workers) {
    for (int i = 0; i < workers; ++i) {
      try {
        m_threads.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; the caller takes their share
      }
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  int Threads() const { return int(m_threads.size()) + 1; }

  void Run(int count, const std::function<void(int)>& task) {
    if (count <= 0) return;
    uint32_t call = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_task = &task;
      m_count = count;
      m_done = 0;
      call = ++m_call;
      m_next.store(uint64_t(call) << 32);
    }
    m_wake.notify_all();
    Claim(call, task, count);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [&] { return m_done == count; });
    m_task = nullptr;
  }

 private:
  /// Runs the tasks of call `call` that are still unclaimed; the task object lives
  /// until the call's last task is done, and no index is claimed once the call is over.
  void Claim(uint32_t call, const std::function<void(int)>& task, int count) {
    int done = 0;
    uint64_t next = m_next.load();
    while (uint32_t(next >> 32) == call && int(uint32_t(next)) < count) {
      if (!m_next.compare_exchange_weak(next, next + 1)) continue;
      task(int(uint32_t(next)));
      ++done;
      next = m_next.load();
    }
    if (done == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done += done;
    if (m_done == m_count) m_finished.notify_one();
  }
  void Work() {
    uint32_t seen = 0;
    for (;;) {
      const std::function<void(int)>* task = nullptr;
      int count = 0;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_quit || m_call != seen; });
        if (m_quit) return;
        seen = m_call;
        task = m_task;  // null when the call ended before this thread woke
        count = m_count;
      }
      if (task != nullptr) Claim(seen, *task, count);
    }
  }

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;  // leaf
  std::condition_variable m_wake;
  std::condition_variable m_finished;
  const std::function<void(int)>* m_task = nullptr;
  int m_count = 0;
  int m_done = 0;
  // The current call's number (high half) and its next unclaimed index (low half).
  std::atomic<uint64_t> m_next{0};
  uint32_t m_call = 0;
  bool m_quit = false;
};

namespace {

/// Samples of a block summed by one task, and by one pass over the tracks.
constexpr int32_t kSumSlice = 8192;
constexpr int32_t kSumPiece = 1024;

/// sum[i] += one[i]; four lanes at a time where SSE2 is there (each lane's addition is
/// the plain one, so the sums are the same).
void AddInto(float* __restrict sum, const float* __restrict one, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    _mm_store_ps(sum + i, _mm_add_ps(_mm_load_ps(sum + i), _mm_loadu_ps(one + i)));
    _mm_store_ps(sum + i + 4, _mm_add_ps(_mm_load_ps(sum + i + 4), _mm_loadu_ps(one + i + 4)));
    _mm_store_ps(sum + i + 8, _mm_add_ps(_mm_load_ps(sum + i + 8), _mm_loadu_ps(one + i + 8)));
    _mm_store_ps(sum + i + 12, _mm_add_ps(_mm_load_ps(sum + i + 12), _mm_loadu_ps(one + i + 12)));
  }
#endif
  for (; i < n; ++i) sum[i] += one[i];
}

}  // namespace

PlaylistMixdown::PlaylistMixdown(std::vector<Ptr<VPlaylist>> playlists, int32_t blockSamples, int threads,
                                 int32_t blocksPerRender)
    : m_playlists(std::move(playlists)),
      m_blockSamples(std::max<int32_t>(blockSamples, 1)),
      m_maxRender(int32_t(std::min<int64_t>(int64_t(m_blockSamples) * std::max<int32_t>(blocksPerRender, 1),
                                            INT32_MAX / 8))) {
  m_fills[0].assign(m_playlists.size(), std::vector<float>(size_t(m_maxRender)));
  if (threads <= 0) {
    // One per processor this process may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    threads = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? int(CPU_COUNT(&allowed))
                                                                  : int(std::thread::hardware_concurrency());
  }
  threads = std::clamp(threads, 1, kMaxThreads);
  if (threads > 1) m_pool = std::make_unique<Pool>(threads - 1);
}

PlaylistMixdown::~PlaylistMixdown() = default;

int PlaylistMixdown::GetThreads() const { return m_pool ? m_pool->Threads() : 1; }

bool PlaylistMixdown::FillTrack(int set, int t, const SAMPLE64& from, int32_t count) {
  float* one = m_fills[set][size_t(t)].data();
  bool all = true;
  for (int32_t at = 0; at < count; at += m_blockSamples) {
    const int32_t n = std::min(m_blockSamples, count - at);
    bool ok = false;
    try {
      ok = m_playlists[size_t(t)]->FillBufferWithSamples(one + at, from + at, n, 4, false, true, true);
    } catch (const VException& e) {
      LogMessageW(u"PlaylistMixdown::Render - track %d: %s", t + 1, e.GetMessage());
      std::fill_n(one + at, n, 0.0f);
    } catch (const std::exception& e) {
      LogMessage("PlaylistMixdown::Render - track %d: %s", t + 1, e.what());
      std::fill_n(one + at, n, 0.0f);
    }
    if (!ok) all = false;
  }
  return all;
}

void PlaylistMixdown::SumSlice(int set, int s, int32_t count, float* mix) {
  const int32_t begin = s * kSumSlice;
  const int32_t end = std::min(count, begin + kSumSlice);
  // Each piece is summed over every track in a buffer that stays in the processor's
  // nearest cache, in track order, then stored once.
  alignas(32) float acc[kSumPiece];
  for (int32_t at = begin; at < end; at += kSumPiece) {
    const int32_t n = std::min(kSumPiece, end - at);
    std::fill_n(acc, n, 0.0f);
    for (const std::vector<float>& track : m_fills[set]) AddInto(acc, track.data() + at, n);
    std::copy_n(acc, n, mix + at);
  }
}

bool PlaylistMixdown::Render(const SAMPLE64& from, int32_t count, float* mix) {
  count = std::clamp(count, 0, m_maxRender);
  if (count == 0) return true;
  std::atomic<bool> failed{false};
  // A track's fills of one request, block after block, by one thread.
  const std::function<void(int)> fill = [&](int t) {
    if (!FillTrack(0, t, from, count)) failed = true;
  };
  const int32_t slices = (count + kSumSlice - 1) / kSumSlice;
  const std::function<void(int)> sum = [&](int s) { SumSlice(0, s, count, mix); };
  if (m_pool) {
    m_pool->Run(int(m_playlists.size()), fill);
    m_pool->Run(int(slices), sum);
  } else {
    for (int t = 0; t < int(m_playlists.size()); ++t) fill(t);
    for (int s = 0; s < slices; ++s) sum(s);
  }
  return !failed;
}

bool PlaylistMixdown::RenderAll(const SAMPLE64& from, int64_t count, const Deliver& deliver, bool* refused) {
  if (refused != nullptr) *refused = false;
  if (count <= 0) return true;
  if (m_fills[1].size() != m_playlists.size()) {
    m_fills[1].assign(m_playlists.size(), std::vector<float>(size_t(m_maxRender)));
  }
  std::vector<float> mixes[2] = {std::vector<float>(size_t(m_maxRender)), std::vector<float>(size_t(m_maxRender))};
  const int64_t requests = (count + m_maxRender - 1) / m_maxRender;
  const auto length = [&](int64_t k) { return int32_t(std::min<int64_t>(m_maxRender, count - k * m_maxRender)); };
  const int tracks = int(m_playlists.size());
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};
  // Step s fills request s, sums request s - 1 and hands on request s - 2: the three
  // touch different buffers, so they run together and meet once at the step's end.
  for (int64_t s = 0; s < requests + 2; ++s) {
    const int64_t filled = s;
    const int64_t summed = s - 1;
    const int64_t handed = s - 2;
    const int fills = filled < requests ? tracks : 0;
    const int hands = handed >= 0 ? 1 : 0;
    const int slices = summed >= 0 && summed < requests ? (length(summed) + kSumSlice - 1) / kSumSlice : 0;
    const std::function<void(int)> task = [&](int i) {
      if (i < fills) {
        if (!FillTrack(int(filled % 2), i, from + filled * m_maxRender, length(filled))) failed = true;
      } else if (i < fills + hands) {
        bool taken = false;
        try {
          taken = deliver(mixes[handed % 2].data(), length(handed));
        } catch (const std::exception& e) {
          LogMessage("PlaylistMixdown::RenderAll - %s", e.what());
        }
        if (!taken) stopped = true;
      } else {
        SumSlice(int(summed % 2), i - fills - hands, length(summed), mixes[summed % 2].data());
      }
    };
    const int total = fills + hands + slices;
    if (m_pool) {
      m_pool->Run(total, task);
    } else {
      for (int i = 0; i < total; ++i) task(i);
    }
    if (stopped) {
      if (refused != nullptr) *refused = true;
      return false;
    }
    // A request with a track that failed is not handed on, nor is any after it.
    if (failed) return false;
  }
  return true;
}
