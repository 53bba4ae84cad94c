#include "media/audio/ChunkedSampleRateConversion.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/SystemInformation.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleRateConvertorSettings.h"
#include "media/audio/tests/MediaTestSupport.h"

namespace {

using Format = ChunkedSampleRateConversion::Format;
using Outcome = ChunkedSampleRateConversion::Outcome;

/// Interleaved frames of noise over the whole range of the sample type.
std::vector<uint8_t> Noise(const Format& f, int64_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size_t(frames * f.channels * f.sampleType));
  if (f.sampleType == 4) {
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (size_t i = 0; i < bytes.size(); i += 4) {
      const float v = level(random);
      std::memcpy(bytes.data() + i, &v, 4);
    }
  } else {
    for (uint8_t& b : bytes) b = uint8_t(random());
  }
  return bytes;
}

/// One stream over the whole input: Process over blocks of `block` frames, then
/// DrainAll until it gives nothing.
std::vector<uint8_t> OneStream(const Format& f, const std::vector<uint8_t>& input, int64_t block,
                               const SampleRateConvertorSettings* settings) {
  MultiChannelSampleRateConvertor src;
  EXPECT_TRUE(src.Init(f.channels, f.inputRate, f.outputRate, block, f.sampleType, settings));
  const int64_t frameBytes = f.channels * f.sampleType;
  const int64_t frames = int64_t(input.size()) / frameBytes;
  std::vector<uint8_t> out, piece(size_t(std::max(src.GetMaxOutputFrames(), block) * frameBytes));
  for (int64_t at = 0; at < frames; at += block) {
    const int64_t got = src.Process(std::min(block, frames - at), input.data() + at * frameBytes, piece.data());
    out.insert(out.end(), piece.begin(), piece.begin() + got * frameBytes);
  }
  for (int64_t got; (got = src.DrainAll(piece.data(), block)) > 0;) {
    out.insert(out.end(), piece.begin(), piece.begin() + got * frameBytes);
  }
  return out;
}

/// What Run delivers, placed where the sink was told, with a count of deliveries per
/// output frame.
struct Collected {
  Outcome outcome = Outcome::kDone;
  int64_t frames = -1;
  std::vector<uint8_t> bytes;
  std::vector<int> deliveries;
};

Collected RunChunked(const Format& f, const std::vector<uint8_t>& input, int threads, int64_t chunkFrames,
                     const SampleRateConvertorSettings* settings = nullptr) {
  Collected c;
  const int64_t frameBytes = f.channels * f.sampleType;
  std::mutex mutex;
  ChunkedSampleRateConversion::Options options;
  options.threads = threads;
  options.chunkFrames = chunkFrames;
  c.outcome = ChunkedSampleRateConversion::Run(
      f, input.data(), int64_t(input.size()) / frameBytes, options, settings,
      [&](int64_t at, const void* data, int64_t frames) {
        std::lock_guard<std::mutex> lock(mutex);
        if (c.deliveries.size() < size_t(at + frames)) {
          c.deliveries.resize(size_t(at + frames));
          c.bytes.resize(size_t((at + frames) * frameBytes));
        }
        for (int64_t i = at; i < at + frames; ++i) ++c.deliveries[size_t(i)];
        std::memcpy(c.bytes.data() + at * frameBytes, data, size_t(frames * frameBytes));
        return true;
      },
      &c.frames);
  return c;
}

class ChunkedSampleRateConversionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitCPUDetails(); }
};

}  // namespace

// Chunks of any size, on any number of threads, give the one-stream result to the bit:
// every ratio kind (down, up, integer, reduced by a large gcd), every sample type and
// kernel, chunk sizes that are not multiples of M (rounded up), inputs that end just
// before, at and after a chunk's read-ahead, and the longest filter a setting allows.
TEST_F(ChunkedSampleRateConversionTest, EqualsOneStreamToTheBit) {
  SampleRateConvertorSettings highQuality;
  highQuality.kind = SampleRateConvertorSettings::kHighQuality;
  SampleRateConvertorSettings longest;
  longest.kind = SampleRateConvertorSettings::kCustom;
  longest.taps = 2048;
  struct Case {
    Format format;
    int64_t frames;
    int64_t chunk;
    const SampleRateConvertorSettings* settings;
  };
  const Case cases[] = {
      {{1, 48000, 44100, 4}, 200000, 20000, nullptr},
      {{2, 48000, 44100, 4}, 100000, 7777, nullptr},
      {{1, 44100, 48000, 4}, 150000, 30000, nullptr},
      {{2, 44100, 48000, 2}, 120000, 10000, nullptr},
      {{3, 96000, 48000, 3}, 90000, 9000, nullptr},
      {{1, 48000, 96000, 3}, 50000, 5000, nullptr},
      {{1, 48000, 32000, 1}, 60000, 6000, nullptr},
      {{7, 48000, 44100, 4}, 40000, 8000, nullptr},
      {{1, 48000, 44100, 4}, 100000, 16000, &highQuality},
      {{1, 48000, 44100, 4}, 30000, 8000, &longest},
      // Chunk 4800 and a read-ahead of 2080 frames: the input ends inside, at and just
      // past the second chunk's read-ahead, and a chunk holds a single step of M.
      {{1, 48000, 44100, 4}, 4800 + 4800 + 2080 - 1, 4800, nullptr},
      {{1, 48000, 44100, 4}, 4800 + 4800 + 2080, 4800, nullptr},
      {{1, 48000, 44100, 4}, 4800 + 4800 + 2081, 4800, nullptr},
      {{2, 48000, 44100, 4}, 40000, 160, nullptr},
      {{1, 48000, 44100, 4}, 37, 20000, nullptr},
      {{1, 48000, 44100, 4}, 0, 20000, nullptr},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = Noise(c.format, c.frames, seed++);
    const std::vector<uint8_t> reference = OneStream(c.format, input, 8192, c.settings);
    const int64_t frameBytes = c.format.channels * c.format.sampleType;
    for (int threads : {1, 3, 8}) {
      const std::string what = std::to_string(c.format.channels) + " ch " + std::to_string(c.format.inputRate) + " -> " +
                               std::to_string(c.format.outputRate) + ", type " + std::to_string(c.format.sampleType) +
                               ", " + std::to_string(c.frames) + " frames in chunks of " + std::to_string(c.chunk) +
                               ", " + std::to_string(threads) + " threads";
      const Collected got = RunChunked(c.format, input, threads, c.chunk, c.settings);
      ASSERT_EQ(got.outcome, Outcome::kDone) << what;
      ASSERT_EQ(got.frames * frameBytes, int64_t(reference.size())) << what;
      ASSERT_EQ(got.bytes.size(), reference.size()) << what;
      EXPECT_TRUE(std::all_of(got.deliveries.begin(), got.deliveries.end(), [](int n) { return n == 1; })) << what;
      EXPECT_TRUE(got.bytes == reference) << what;
    }
  }
}

// A conversion that reads its input piece by piece gives the one-stream result too, in
// order, whatever the length: empty, shorter than a block, and past the pieces it reads
// at a time (not a multiple of them); converted into blocks of its own or straight into
// the caller's memory, and read where the converter keeps its input; a source that
// fails stops it.
TEST_F(ChunkedSampleRateConversionTest, StreamingEqualsOneStreamToTheBit) {
  struct Case {
    Format format;
    int64_t frames;
  };
  const Case cases[] = {
      {{1, 48000, 44100, 4}, 8192 * 32 * 2 + 5000}, {{2, 44100, 48000, 2}, 8192 * 32 + 1},
      {{3, 96000, 48000, 3}, 30000},               {{1, 48000, 32000, 1}, 8192},
      {{1, 48000, 44100, 4}, 37},                  {{1, 48000, 44100, 4}, 0},
  };
  uint32_t seed = 40;
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = Noise(c.format, c.frames, seed++);
    const std::vector<uint8_t> reference = OneStream(c.format, input, 8192, nullptr);
    const int64_t frameBytes = c.format.channels * c.format.sampleType;
    const int64_t room = ChunkedSampleRateConversion::GetStreamOutputFrames(c.format, nullptr);
    ASSERT_GE(room, 8192);
    // Plain; converted into the caller's places; and with pieces of one block (as the
    // tool reads on one processor) read where the converter keeps its input, which it
    // offers for one channel in the kernel's own type.
    for (int mode : {0, 1, 2}) {
      const bool placed = mode >= 1, direct = mode == 2;
      SCOPED_TRACE(std::to_string(c.format.channels) + " ch type " + std::to_string(c.format.sampleType) + ", " +
                   std::to_string(c.frames) + " frames" + (placed ? ", placed" : "") + (direct ? ", direct" : ""));
      std::vector<uint8_t> out, piece, place;
      int64_t read = 0;
      int64_t frames = -1;
      int places = 0;
      int rooms = 0;
      const Outcome outcome = ChunkedSampleRateConversion::RunStreaming(
          c.format,
          [&](int64_t at, int64_t n, void* room) -> const void* {
            EXPECT_EQ(at, read);
            EXPECT_LE(at + n, c.frames);
            EXPECT_LE(n, direct ? 8192 : ChunkedSampleRateConversion::GetStreamPieceFrames());
            read += n;
            if (direct && room != nullptr) {  // otherwise ignored, as a source may
              ++rooms;
              std::memcpy(room, input.data() + at * frameBytes, size_t(n * frameBytes));
              return room;
            }
            // A piece of its own, which the next call replaces.
            piece.assign(input.begin() + at * frameBytes, input.begin() + (at + n) * frameBytes);
            return piece.data();
          },
          c.frames, nullptr,
          [&](int64_t at, const void* data, int64_t n) {
            EXPECT_EQ(at * frameBytes, int64_t(out.size()));
            EXPECT_LE(n, room);
            EXPECT_TRUE(!placed || data == place.data());
            out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n * frameBytes);
            return true;
          },
          &frames,
          placed ? ChunkedSampleRateConversion::Place([&](int64_t n) -> void* {
            EXPECT_EQ(n, room);
            ++places;
            // A new place each time, filled with what must not come out.
            place.assign(size_t(n * frameBytes), uint8_t(0xA5 + places));
            return place.data();
          })
                 : ChunkedSampleRateConversion::Place(),
          direct ? 8192 : 0);
      ASSERT_EQ(outcome, Outcome::kDone);
      const bool own = c.format.channels == 1 && c.format.sampleType != 3;
      EXPECT_EQ(rooms > 0, direct && own && c.frames > 0);
      EXPECT_EQ(read, c.frames);
      EXPECT_EQ(frames * frameBytes, int64_t(reference.size()));
      EXPECT_TRUE(out == reference);
      EXPECT_TRUE(!placed || c.frames == 0 || places > 0);
    }
  }
  const Format f{1, 48000, 44100, 4};
  int64_t frames = -1;
  int64_t delivered = 0;
  int reads = 0;
  const Outcome stopped = ChunkedSampleRateConversion::RunStreaming(
      f,
      [&](int64_t, int64_t n, void*) -> const void* {
        static std::vector<float> silence;
        silence.assign(size_t(n), 0.0f);
        return ++reads == 1 ? silence.data() : nullptr;
      },
      8192 * 32 * 3, nullptr,
      [&](int64_t, const void*, int64_t n) {
        delivered += n;
        return true;
      },
      &frames);
  EXPECT_EQ(stopped, Outcome::kStopped);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(frames, 0);
  EXPECT_LT(delivered, 8192 * 32);
  SampleRateConvertorSettings lib;
  lib.kind = SampleRateConvertorSettings::kLibSampleRate;
  EXPECT_EQ(ChunkedSampleRateConversion::RunStreaming(
                f, [](int64_t, int64_t, void*) -> const void* { return nullptr; }, 100, &lib,
                [](int64_t, const void*, int64_t) { return true; }, &frames),
            Outcome::kCannotConvert);
}

// Without a chunk size, the conversion picks its own: one chunk for one thread, several
// per thread otherwise; the result is the same either way.
TEST_F(ChunkedSampleRateConversionTest, ChosenChunksGiveTheSameResult) {
  const Format f{2, 48000, 44100, 4};
  const std::vector<uint8_t> input = Noise(f, 48000 * 12, 99);
  const std::vector<uint8_t> reference = OneStream(f, input, 4096, nullptr);
  for (int threads : {1, 4}) {
    const Collected got = RunChunked(f, input, threads, 0);
    ASSERT_EQ(got.outcome, Outcome::kDone) << threads;
    EXPECT_TRUE(got.bytes == reference) << threads;
  }
}

// A ratio whose filter table is too large (48000 and 44099 share no factor), and
// libsamplerate settings, are refused before anything reaches the sink; formats out of
// range are refused as such.
TEST_F(ChunkedSampleRateConversionTest, RefusalsDeliverNothing) {
  media_test::LogCapture log;
  SampleRateConvertorSettings lib;
  lib.kind = SampleRateConvertorSettings::kLibSampleRate;
  struct Case {
    Format format;
    const SampleRateConvertorSettings* settings;
    Outcome expected;
  };
  const Case cases[] = {
      {{1, 48000, 44099, 4}, nullptr, Outcome::kCannotConvert},
      {{2, 48000, 44099, 3}, nullptr, Outcome::kCannotConvert},
      {{1, 48000, 44100, 4}, &lib, Outcome::kCannotConvert},
      {{8, 48000, 44100, 4}, nullptr, Outcome::kBadFormat},
      {{0, 48000, 44100, 4}, nullptr, Outcome::kBadFormat},
      {{1, 0, 44100, 4}, nullptr, Outcome::kBadFormat},
      {{1, 48000, 44100, 5}, nullptr, Outcome::kBadFormat},
  };
  for (const Case& c : cases) {
    const Format sized{std::max(c.format.channels, 1), c.format.inputRate, c.format.outputRate,
                       std::clamp(c.format.sampleType, 1, 4)};
    const std::vector<uint8_t> input = Noise(sized, 100000, 7);
    std::atomic<int> calls{0};
    int64_t frames = -1;
    ChunkedSampleRateConversion::Options options;
    options.threads = 4;
    options.chunkFrames = 10000;
    const Outcome o = ChunkedSampleRateConversion::Run(
        c.format, input.data(), 100000, options, c.settings,
        [&](int64_t, const void*, int64_t) {
          ++calls;
          return true;
        },
        &frames);
    EXPECT_EQ(o, c.expected) << c.format.channels << " ch " << c.format.outputRate << " type " << c.format.sampleType;
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(frames, 0);
  }
}

// A sink that says no stops every thread: the conversion ends early and reports it.
TEST_F(ChunkedSampleRateConversionTest, ASinkThatRefusesStopsTheConversion) {
  const Format f{1, 48000, 44100, 4};
  // Long enough that the chunks a worker may finish (each delivered whole) are a small
  // part of the output.
  const int64_t frames = 48000 * 60;
  const std::vector<uint8_t> input = Noise(f, frames, 3);
  std::atomic<int64_t> delivered{0};
  std::atomic<int> calls{0};
  int64_t total = -1;
  ChunkedSampleRateConversion::Options options;
  options.threads = 4;
  options.chunkFrames = 48000;
  const Outcome o = ChunkedSampleRateConversion::Run(
      f, input.data(), frames, options, nullptr,
      [&](int64_t, const void*, int64_t n) {
        delivered += n;
        return ++calls < 3;
      },
      &total);
  EXPECT_EQ(o, Outcome::kStopped);
  EXPECT_EQ(total, 0);
  // Each thread may finish the chunk it was on; nothing like the whole output comes.
  EXPECT_LT(delivered.load(), frames * 441 / 480 / 4);
}

// Workers that read their chunks' input as they go give Run's result to the bit, on any
// number of threads, whether the reader fills the room it is given or hands out a place
// of its own; it is asked for no more than a block at a time and never past the end;
// a reader that fails stops the conversion.
TEST_F(ChunkedSampleRateConversionTest, ReadingWorkersEqualOneStreamToTheBit) {
  struct Case {
    Format format;
    int64_t frames;
    int64_t chunk;
  };
  const Case cases[] = {
      {{1, 44100, 48000, 4}, 300000, 0},      {{2, 48000, 44100, 2}, 150000, 20000},
      {{1, 48000, 8000, 1}, 100000, 9000},     {{3, 8000, 48000, 3}, 30000, 3000},
      {{1, 48000, 44100, 4}, 37, 0},
  };
  uint32_t seed = 70;
  for (const Case& c : cases) {
    const std::vector<uint8_t> input = Noise(c.format, c.frames, seed++);
    const std::vector<uint8_t> reference = OneStream(c.format, input, 8192, nullptr);
    const int64_t frameBytes = c.format.channels * c.format.sampleType;
    for (int threads : {1, 4}) {
      for (bool own : {false, true}) {
        SCOPED_TRACE(std::to_string(c.format.inputRate) + " -> " + std::to_string(c.format.outputRate) + ", " +
                     std::to_string(threads) + " threads" + (own ? ", reader's own place" : ""));
        std::mutex mutex;
        std::vector<uint8_t> out(reference.size());
        std::atomic<int64_t> largest{0};
        std::atomic<bool> pastEnd{false};
        int64_t frames = -1;
        ChunkedSampleRateConversion::Options options;
        options.threads = threads;
        options.chunkFrames = c.chunk;
        const Outcome outcome = ChunkedSampleRateConversion::RunReading(
            c.format,
            [&](int64_t at, int64_t n, void* room) -> const void* {
              if (at < 0 || n <= 0 || at + n > c.frames) pastEnd = true;
              int64_t seen = largest.load();
              while (n > seen && !largest.compare_exchange_weak(seen, n)) {
              }
              if (own) return input.data() + at * frameBytes;
              // Garbage first, so that a caller reading the room before it is filled shows.
              std::memset(room, 0x5A, size_t(n * frameBytes));
              std::memcpy(room, input.data() + at * frameBytes, size_t(n * frameBytes));
              return room;
            },
            c.frames, options, nullptr,
            [&](int64_t at, const void* data, int64_t n) {
              std::lock_guard<std::mutex> lock(mutex);
              EXPECT_LE((at + n) * frameBytes, int64_t(out.size()));
              if ((at + n) * frameBytes <= int64_t(out.size())) {
                std::memcpy(out.data() + at * frameBytes, data, size_t(n * frameBytes));
              }
              return true;
            },
            &frames);
        ASSERT_EQ(outcome, Outcome::kDone);
        EXPECT_FALSE(pastEnd.load());
        EXPECT_LE(largest.load(), 32768);
        EXPECT_EQ(frames * frameBytes, int64_t(reference.size()));
        EXPECT_TRUE(out == reference);
      }
    }
  }
  const Format f{1, 48000, 44100, 4};
  const std::vector<uint8_t> input = Noise(f, 48000 * 10, 5);
  std::atomic<int> reads{0};
  int64_t frames = -1;
  ChunkedSampleRateConversion::Options options;
  options.threads = 3;
  options.chunkFrames = 48000;
  EXPECT_EQ(ChunkedSampleRateConversion::RunReading(
                f,
                [&](int64_t at, int64_t, void*) -> const void* {
                  return ++reads > 4 ? nullptr : input.data() + at * 4;
                },
                48000 * 10, options, nullptr, [](int64_t, const void*, int64_t) { return true; }, &frames),
            Outcome::kStopped);
  EXPECT_EQ(frames, 0);
}

// Without a thread count the conversion uses the processors the process may run on:
// one when the calling thread is held to one.
TEST_F(ChunkedSampleRateConversionTest, ThreadsFollowTheAllowedProcessors) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int held = ChunkedSampleRateConversion::ThreadsFor({});
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(held, 1);
  EXPECT_EQ(ChunkedSampleRateConversion::ThreadsFor({}),
            std::min(CPU_COUNT(&saved), ChunkedSampleRateConversion::kMaxThreads));
  ChunkedSampleRateConversion::Options five;
  five.threads = 5;
  EXPECT_EQ(ChunkedSampleRateConversion::ThreadsFor(five), 5);
}
