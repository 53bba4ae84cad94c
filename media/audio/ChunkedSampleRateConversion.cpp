#include "media/audio/ChunkedSampleRateConversion.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

#include "base/Log.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleRateConvertor.h"
#include "media/audio/SampleRateConvertorSettings.h"

namespace {

/// Input frames per Process call (the converter's work buffers are sized for it): the
/// most for rates of up to twice the input's, fewer above, so that a block's outputs
/// stay about as many. Long calls let the kernel walk many cycles of phases with each
/// phase's coefficients at hand; the results do not depend on the call sizes.
constexpr int64_t kLargestBlockFrames = 32768;
constexpr int64_t kSmallestBlockFrames = 8192;

int64_t BlockFramesFor(const ChunkedSampleRateConversion::Format& f) {
  int64_t frames = kLargestBlockFrames;
  while (frames > kSmallestBlockFrames && frames * int64_t(f.outputRate) > 2 * kLargestBlockFrames * int64_t(f.inputRate)) {
    frames /= 2;
  }
  return frames;
}
/// Chunk sizes chosen when the caller gives none: a few chunks per thread, so that a
/// thread slowed by other work leaves its share to the others.
constexpr int64_t kChunksPerThread = 4;
/// Input frames a streaming conversion reads at a time: whole blocks.
constexpr int64_t kStreamPieceFrames = 32 * kSmallestBlockFrames;
constexpr int64_t kSmallestChunk = int64_t(1) << 16;
constexpr int64_t kLargestChunk = int64_t(1) << 21;

using Outcome = ChunkedSampleRateConversion::Outcome;

struct Chunk {
  int64_t start = 0;
  int64_t end = 0;
  bool last = false;  // runs to the end of the input and drains
};

struct Plan {
  int64_t m = 1;      // input frames per step of whole phases
  int64_t l = 1;      // outputs per step
  int64_t reach = 0;  // frames fed before and after a chunk: whole steps, past any filter's wing
  std::vector<Chunk> chunks;
};

/// Output bytes a chunk's worker gathers before it hands them to the sink (at least a
/// block's outputs).
constexpr int64_t kDeliverBytes = int64_t(1) << 20;

/// One worker's converter and output block.
struct Worker {
  MultiChannelSampleRateConvertor src;
  std::vector<uint8_t> out;
  int64_t block = 0;  // input frames per Process call
  std::vector<uint8_t> in;        // a block of input read for the chunk
  std::vector<uint8_t> gathered;  // outputs not yet delivered
};

bool InitWorker(Worker& w, const ChunkedSampleRateConversion::Format& f, const SampleRateConvertorSettings* settings) {
  w.block = BlockFramesFor(f);
  if (!w.src.Init(f.channels, f.inputRate, f.outputRate, w.block, f.sampleType, settings)) return false;
  const size_t frameBytes = size_t(f.channels * f.sampleType);
  // DrainAll is given room for a whole block.
  w.out.resize(size_t(std::max(w.src.GetMaxOutputFrames(), w.block)) * frameBytes);
  return true;
}

/// Converts one chunk, reading its input a block at a time, and hands its outputs to
/// the sink in pieces of about kDeliverBytes; `end` receives the output frame after
/// the chunk's last.
Outcome ConvertChunk(Worker& w, const ChunkedSampleRateConversion::Format& f,
                     const SampleRateConvertorSettings* settings, const ChunkedSampleRateConversion::Read& read,
                     int64_t frames, const Plan& plan, const Chunk& chunk,
                     const ChunkedSampleRateConversion::Sink& sink, const std::atomic<bool>& stop, int64_t* end) {
  if (!InitWorker(w, f, settings)) return Outcome::kCannotConvert;
  const int64_t frameBytes = int64_t(f.channels) * f.sampleType;
  const int64_t room = int64_t(w.out.size()) / frameBytes;
  const int64_t capacity = std::max(room, kDeliverBytes / frameBytes);
  if (int64_t(w.in.size()) < w.block * frameBytes) w.in.resize(size_t(w.block * frameBytes));
  if (int64_t(w.gathered.size()) < capacity * frameBytes) w.gathered.resize(size_t(capacity * frameBytes));
  const int64_t from = std::max<int64_t>(0, chunk.start - plan.reach);
  const int64_t to = chunk.last ? frames : std::min(frames, chunk.end + plan.reach);
  w.src.SetStreamStart(from);
  // The outputs of the frames fed before the chunk are dropped; those of the chunk
  // start at output (start / M) x L.
  int64_t drop = (chunk.start - from) / plan.m * plan.l;
  const int64_t want = chunk.last ? INT64_MAX : (chunk.end - chunk.start) / plan.m * plan.l;
  const int64_t first = chunk.start / plan.m * plan.l;
  int64_t kept = 0;      // outputs of the chunk converted
  int64_t held = 0;      // of which gathered and not yet delivered
  const auto flush = [&] {
    if (held == 0) return true;
    const bool ok = sink(first + kept - held, w.gathered.data(), held);
    held = 0;
    return ok;
  };
  // The outputs of the last call are at `data`, `got` of them.
  const auto gather = [&](const uint8_t* data, int64_t got) {
    const int64_t skip = std::min(drop, got);
    drop -= skip;
    const int64_t n = std::min(got - skip, want - kept);
    if (n <= 0) return true;
    if (held + n > capacity && !flush()) return false;
    std::memcpy(w.gathered.data() + held * frameBytes, data + skip * frameBytes, size_t(n * frameBytes));
    held += n;
    kept += n;
    return true;
  };
  for (int64_t at = from; at < to && kept < want; at += w.block) {
    if (stop.load(std::memory_order_relaxed)) return Outcome::kStopped;
    const int64_t n = std::min(w.block, to - at);
    const auto* input = static_cast<const uint8_t*>(read(at, n, w.in.data()));
    if (input == nullptr) return Outcome::kStopped;
    const int64_t got = w.src.Process(n, input, w.out.data());
    if (w.src.GetLastError() != 0) return Outcome::kCannotConvert;
    if (!gather(w.out.data(), got)) return Outcome::kStopped;
  }
  if (chunk.last) {
    for (int64_t got; (got = w.src.DrainAll(w.out.data(), w.block)) > 0;) {
      if (stop.load(std::memory_order_relaxed)) return Outcome::kStopped;
      if (!gather(w.out.data(), got)) return Outcome::kStopped;
    }
  } else if (kept != want) {
    LogMessage("ChunkedSampleRateConversion - a chunk of %I64d frames gave %I64d of %I64d outputs",
               chunk.end - chunk.start, kept, want);
    return Outcome::kCannotConvert;
  }
  if (!flush()) return Outcome::kStopped;
  *end = first + kept;
  return Outcome::kDone;
}

}  // namespace

ChunkedSampleRateConversion::Outcome ChunkedSampleRateConversion::RunStreaming(
    const Format& format, const Source& source, int64_t frames, const SampleRateConvertorSettings* settings,
    const Sink& sink, int64_t* outputFrames, const Place& place, int64_t pieceFrames) {
  if (outputFrames != nullptr) *outputFrames = 0;
  if (format.channels < 1 || format.channels > MultiChannelSampleRateConvertor::kMaxChannels ||
      format.sampleType < 1 || format.sampleType > 4 || format.inputRate == 0 || format.outputRate == 0 ||
      frames < 0 || !source || !sink || pieceFrames < 0) {
    return Outcome::kBadFormat;
  }
  if (settings != nullptr && settings->kind == SampleRateConvertorSettings::kLibSampleRate) {
    return Outcome::kCannotConvert;
  }
  Worker w;
  if (!InitWorker(w, format, settings)) return Outcome::kCannotConvert;
  // As Run's one chunk over the whole input: blocks from the start, then the drain (an
  // empty input has no chunk, so nothing to drain).
  const int64_t frameBytes = int64_t(format.channels) * format.sampleType;
  const int64_t readFrames = pieceFrames > 0 ? pieceFrames : GetStreamPieceFrames();
  // Room for a whole block's outputs, or a drain's block.
  const int64_t room = int64_t(w.out.size()) / frameBytes;
  const auto where = [&]() -> void* {
    void* there = place ? place(room) : nullptr;
    return there != nullptr ? there : w.out.data();
  };
  int64_t produced = 0;
  for (int64_t at = 0; at < frames;) {
    const int64_t n = std::min(readFrames, frames - at);
    // A piece of one block can be read where the converter keeps its input.
    void* room = n <= w.block ? w.src.InputPlace(n) : nullptr;
    const auto* input = static_cast<const uint8_t*>(source(at, n, room));
    if (input == nullptr) return Outcome::kStopped;
    for (int64_t k = 0; k < n; k += w.block) {
      const int64_t m = std::min(w.block, n - k);
      void* out = where();
      const int64_t got = w.src.Process(m, input + k * frameBytes, out);
      if (w.src.GetLastError() != 0) return Outcome::kCannotConvert;
      if (got > 0 && !sink(produced, out, got)) return Outcome::kStopped;
      produced += got;
    }
    at += n;
  }
  if (frames > 0) {
    for (;;) {
      void* out = where();
      const int64_t got = w.src.DrainAll(out, w.block);
      if (got <= 0) break;
      if (!sink(produced, out, got)) return Outcome::kStopped;
      produced += got;
    }
  }
  if (outputFrames != nullptr) *outputFrames = produced;
  return Outcome::kDone;
}

int64_t ChunkedSampleRateConversion::GetStreamPieceFrames() { return kStreamPieceFrames; }

int64_t ChunkedSampleRateConversion::GetStreamOutputFrames(const Format& format,
                                                           const SampleRateConvertorSettings* settings) {
  if (format.channels < 1 || format.channels > MultiChannelSampleRateConvertor::kMaxChannels ||
      format.sampleType < 1 || format.sampleType > 4 || format.inputRate == 0 || format.outputRate == 0) {
    return 0;
  }
  Worker w;
  if (!InitWorker(w, format, settings)) return 0;
  return int64_t(w.out.size()) / (int64_t(format.channels) * format.sampleType);
}

int ChunkedSampleRateConversion::ThreadsFor(const Options& options) {
  if (options.threads > 0) return std::min(options.threads, kMaxThreads);
  // The processors this process may run on (taskset, a container's share), not all
  // the machine has: more threads than those only take turns.
  int usable = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) usable = CPU_COUNT(&set);
  if (usable <= 0) usable = int(std::thread::hardware_concurrency());
  return std::clamp(usable, 1, kMaxThreads);
}

ChunkedSampleRateConversion::Outcome ChunkedSampleRateConversion::Run(const Format& format, const void* input,
                                                                      int64_t frames, const Options& options,
                                                                      const SampleRateConvertorSettings* settings,
                                                                      const Sink& sink, int64_t* outputFrames) {
  if (outputFrames != nullptr) *outputFrames = 0;
  if (frames > 0 && input == nullptr) return Outcome::kBadFormat;
  const auto* samples = static_cast<const uint8_t*>(input);
  const int64_t frameBytes = int64_t(format.channels) * format.sampleType;
  return RunReading(
      format, [samples, frameBytes](int64_t at, int64_t, void*) -> const void* { return samples + at * frameBytes; },
      frames, options, settings, sink, outputFrames);
}

ChunkedSampleRateConversion::Outcome ChunkedSampleRateConversion::RunReading(
    const Format& format, const Read& read, int64_t frames, const Options& options,
    const SampleRateConvertorSettings* settings, const Sink& sink, int64_t* outputFrames) {
  if (outputFrames != nullptr) *outputFrames = 0;
  if (format.channels < 1 || format.channels > MultiChannelSampleRateConvertor::kMaxChannels ||
      format.sampleType < 1 || format.sampleType > 4 || format.inputRate == 0 || format.outputRate == 0 ||
      frames < 0 || !read || !sink) {
    return Outcome::kBadFormat;
  }
  if (settings != nullptr && settings->kind == SampleRateConvertorSettings::kLibSampleRate) {
    return Outcome::kCannotConvert;
  }
  const uint32_t g = std::gcd(format.inputRate, format.outputRate);
  Plan plan;
  plan.m = format.inputRate / g;
  plan.l = format.outputRate / g;
  plan.reach = (int64_t(SampleRateConvertor::kMaxTaps) + 1 + plan.m - 1) / plan.m * plan.m;

  // The converter is tried on the first block before any thread starts, so that a
  // ratio it refuses delivers nothing.
  {
    Worker probe;
    if (!InitWorker(probe, format, settings)) return Outcome::kCannotConvert;
    if (frames > 0) {
      const int64_t n = std::min(frames, probe.block);
      probe.in.resize(size_t(n * format.channels * format.sampleType));
      const void* first = read(0, n, probe.in.data());
      if (first == nullptr) return Outcome::kStopped;
      probe.src.Process(n, first, probe.out.data());
      if (probe.src.GetLastError() != 0) return Outcome::kCannotConvert;
    }
  }

  const int threads = ThreadsFor(options);
  int64_t chunkFrames = options.chunkFrames;
  if (chunkFrames <= 0) {
    chunkFrames = threads == 1 ? frames
                               : std::clamp(frames / (threads * kChunksPerThread), kSmallestChunk, kLargestChunk);
  }
  chunkFrames = std::max<int64_t>(1, (chunkFrames + plan.m - 1) / plan.m) * plan.m;
  for (int64_t start = 0; start < frames;) {
    const int64_t end = start + chunkFrames;
    // A chunk whose read-ahead reaches the end of the input runs on to the end.
    if (end + plan.reach >= frames) {
      plan.chunks.push_back({start, frames, true});
      break;
    }
    plan.chunks.push_back({start, end, false});
    start = end;
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<int> outcome{int(Outcome::kDone)};
  std::atomic<int64_t> total{0};
  const auto work = [&] {
    try {
      Worker worker;
      for (size_t i; !stop.load() && (i = next.fetch_add(1)) < plan.chunks.size();) {
        int64_t end = 0;
        const Outcome o = ConvertChunk(worker, format, settings, read, frames, plan, plan.chunks[i], sink, stop, &end);
        if (o != Outcome::kDone) {
          int expected = int(Outcome::kDone);
          outcome.compare_exchange_strong(expected, int(o));
          stop.store(true);
          return;
        }
        if (plan.chunks[i].last) total.store(end);
      }
    } catch (const std::exception& e) {
      LogMessage("ChunkedSampleRateConversion - %s", e.what());
      int expected = int(Outcome::kDone);
      outcome.compare_exchange_strong(expected, int(Outcome::kStopped));
      stop.store(true);
    }
  };
  const int workers = int(std::min<size_t>(size_t(threads), plan.chunks.size()));
  if (workers <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(size_t(workers - 1));
    for (int i = 1; i < workers; ++i) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the threads that did start share the chunks
      }
    }
    work();
    for (std::thread& t : pool) t.join();
  }
  if (outcome.load() == int(Outcome::kDone) && outputFrames != nullptr) *outputFrames = total.load();
  return Outcome(outcome.load());
}
