// orvix-tool mix: mixes audio files through the product's mixer, as an engine plays
// them.
//
//   mix OUT.wav IN.wav [--gain DB] [--pan P] IN.wav [--gain DB] [--pan P] ...
//       [--bits 16|24|32] [--outputs 1|2] [--block N]
//
// Each input (a mono WAV, AIFF or AIFF-C file; all of one rate) becomes an audio track
// of its own: one clip of the file, played through the track's cache. Every track is
// routed to all outputs. --gain (dB) is the track gain and --pan (-1 left .. 1 right,
// default 0: full on both sides) sets the track's two stereo rows; both apply to the
// input they follow. The mixer mixes each output block by block (--block samples,
// default 1024) into OUT: 32-bit float (default), or 24 or 16-bit integers as the
// mixer converts them; two channels (left, right), or one with --outputs 1.
//
// It prints, per input, the peak level that the track's meter showed while it played,
// and per output the peak of what was written, both in dB ("-inf" for silence).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/SystemInformation.h"
#include "base/VException.h"
#include "media/audio/AudioCache.h"
#include "media/audio/waveFileWriter.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "mixer/Mixer.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"
#include "tools/ImportedSound.h"
#include "tools/ToolCommand.h"

namespace {

/// Samples mixed per stretch, and each track's cache: four stretches. While the mixer
/// mixes one stretch, the fill threads read the stretch two ahead into the ring's oldest
/// quarter and meter the stretch mixed before, which the ring still holds: the files are
/// read beside the mixing rather than between its stretches. A stretch stays below the
/// longest span a track meter reads whole, so the meters are read once a stretch.
constexpr int32_t kStretch = 1 << 15;
constexpr int32_t kRingSamples = 4 * kStretch;
/// Threads that fill the tracks' caches beside the mixing.
constexpr int32_t kMostFillThreads = 4;

/// Threads that work through the tracks one round at a time: a round hands out its
/// items one by one to whichever thread is free, the caller's own thread among them
/// once it waits for the round.
class RoundWorkers {
 public:
  explicit RoundWorkers(int32_t threads) {
    for (int32_t t = 0; t < threads; ++t) {
      try {
        m_threads.emplace_back(&RoundWorkers::Loop, this);
      } catch (const std::system_error&) {
        break;  // the threads that did start share the rounds
      }
    }
  }
  ~RoundWorkers() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  RoundWorkers(const RoundWorkers&) = delete;
  RoundWorkers& operator=(const RoundWorkers&) = delete;

  /// Starts work(i) for i in [0, count) on the threads; the previous round has ended.
  void Start(size_t count, std::function<void(size_t)> work) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // A thread that woke for the last round only after it ended is still looking at
      // it (and finds nothing left): the round is changed once it has left.
      m_done.wait(lock, [&] { return m_busy == 0; });
      m_work = std::move(work);
      m_count = count;
      m_next.store(0);
      m_finished = 0;
      ++m_round;
    }
    m_wake.notify_all();
  }
  /// Takes part in the round, then waits until every item is done and every thread
  /// has left it.
  void Finish() {
    Take();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished == m_count && m_busy == 0; });
  }

 private:
  void Take() {
    size_t done = 0;
    for (size_t i; (i = m_next.fetch_add(1)) < m_count;) {
      m_work(i);
      ++done;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished += done;
    if (m_finished == m_count) m_done.notify_all();
  }
  void Loop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_quit || m_round != seen; });
      if (m_quit) return;
      seen = m_round;
      ++m_busy;
      lock.unlock();
      Take();
      lock.lock();
      if (--m_busy == 0) m_done.notify_all();
    }
  }

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::function<void(size_t)> m_work;
  std::atomic<size_t> m_next{0};
  size_t m_count = 0;
  size_t m_finished = 0;
  int32_t m_busy = 0;
  uint64_t m_round = 0;
  bool m_quit = false;
};

/// The engine the caches ask while the tool plays, at the stretch it mixes.
class PlayPosition : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1.0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  int64_t position = 0;
};

struct Input {
  std::string path;
  double gainDb = 0.0;
  double pan = 0.0;
  Ptr<VSound> sound;
  Ptr<AudioTrack> track;
  float peakDb = -HUGE_VALF;
};

bool ParseNumber(const std::string& text, double low, double high, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == 0 && std::isfinite(value) && value >= low && value <= high;
}

std::string Db(float db) {
  if (!std::isfinite(db) || db <= -200.0f) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", double(db));
  return text;
}

Ptr<VSound> OpenSound(const std::string& path, std::string& error) {
  Ptr<VSound> sound = OpenImportedSound(path, error);
  if (!sound) return sound;
  if (sound->GetNumChannels() != 1) {
    error = path + " is not mono";
    return Ptr<VSound>();
  }
  return sound;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "mix: %s\n", why.c_str());
  return 1;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) return ToolUsage("mix");
  const std::string out = args[0];
  std::vector<Input> inputs;
  int32_t bits = 32;
  int32_t outputs = 2;
  int32_t block = 1024;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      Input input;
      input.path = a;
      inputs.push_back(input);
      continue;
    }
    if (i + 1 >= args.size()) return ToolUsage("mix");
    const std::string& value = args[++i];
    double v = 0;
    if (a == "--gain" || a == "--pan") {
      if (inputs.empty()) return Fail(a + " comes after the input it applies to");
      if (a == "--gain" && !ParseNumber(value, -120.0, 60.0, v)) return Fail("bad gain " + value);
      if (a == "--pan" && !ParseNumber(value, -1.0, 1.0, v)) return Fail("bad pan " + value);
      (a == "--gain" ? inputs.back().gainDb : inputs.back().pan) = v;
    } else if (a == "--bits") {
      if (value != "16" && value != "24" && value != "32") return Fail("bits are 16, 24 or 32");
      bits = std::atoi(value.c_str());
    } else if (a == "--outputs") {
      if (value != "1" && value != "2") return Fail("outputs are 1 or 2");
      outputs = std::atoi(value.c_str());
    } else if (a == "--block") {
      if (!ParseNumber(value, 1, kStretch, v) || v != std::floor(v)) return Fail("bad block " + value);
      block = int32_t(v);
    } else {
      return ToolUsage("mix");
    }
  }
  if (inputs.empty()) return ToolUsage("mix");
  if (inputs.size() > size_t(Mixer::kMaxTracks)) return Fail("at most 256 inputs");

  InitCPUDetails();
  LoadImportConfig();
  try {
    SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
    LoadMediaGuidCounter();
  } catch (const NonFatalException& e) {
    return Fail(plat::Utf16ToUtf8(e.GetMessage()));
  }
  int32_t rate = 0;
  int64_t frames = 0;
  for (Input& input : inputs) {
    std::string error;
    input.sound = OpenSound(input.path, error);
    if (!input.sound) return Fail(error);
    int32_t numerator = 0;
    int32_t denominator = 1;
    input.sound->GetRate(numerator, denominator);
    if (denominator != 1 || numerator <= 0) return Fail(input.path + ": unsupported rate");
    if (rate == 0) {
      rate = numerator;
      if (!SetSystemSampleRate(rate, 1)) return Fail("unsupported rate " + std::to_string(rate));
    } else if (numerator != rate) {
      return Fail(input.path + ": rate " + std::to_string(numerator) + ", not " + std::to_string(rate));
    }
    frames = std::max(frames, input.sound->GetNumSamples());
  }

  // The mixer as an engine sets it up: outputs, then the tracks, each on every output.
  Ptr<Mixer> mixer(new Mixer());
  mixer->SetSoftwareMuteAndSolo(true);
  mixer->PhysicalOutputsChanged(0, outputs);
  const int32_t width = Mixer::GetTrackSampleWidth();
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& input = inputs[i];
    input.track = Ptr<AudioTrack>(new AudioTrack(Ptr<AudioCache>(new AudioCache(kRingSamples * width))));
    Ptr<SimpleClip> clip(new SimpleClip(input.sound));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(input.sound->GetNumSamples()));
    if (!input.track->InsertClip(Ptr<VClip>(clip), 0, true, true)) return Fail(input.path + " has no samples");
    input.track->SetTrackNumber(int32_t(i), int32_t(i));
    input.track->SetRouting(-2);
    mixer->AddTrack(Ptr<VTrack>(input.track.get()));
    mixer->SetTrackGain(int32_t(i), float(std::pow(10.0, input.gainDb / 20.0)));
    mixer->SetTrackPan(int32_t(i), float(input.pan));
  }

  const int32_t bytes = bits / 8;
  const std::string temp = out + ".part";
  const auto failed = [&](const std::string& why) {
    std::remove(temp.c_str());
    return Fail(why);
  };
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(rate), bytes, outputs)) {
    return failed("cannot write " + out);
  }
  Ptr<PlayPosition> engine(new PlayPosition());
  Ptr<Mixer> outputMeters(new Mixer());
  // A stretch's mix, output by output, in two sets: while the mixer mixes a stretch into
  // one, the stretch before in the other is metered and written beside it.
  struct StretchMix {
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<uint8_t> frames;  // interleaved, as written
    int64_t from = 0;
    int64_t to = 0;
  };
  StretchMix stretches[2];
  for (StretchMix& m : stretches) {
    m.outputs.assign(size_t(outputs), std::vector<uint8_t>(size_t(kStretch) * size_t(bytes)));
    m.frames.resize(size_t(kStretch) * size_t(bytes) * size_t(outputs));
  }
  std::atomic<bool> written{true};
  // The output meters in the order of the blocks, then the stretch interleaved and written.
  const auto writeStretch = [&](StretchMix& m) {
    if (!written.load()) return;
    for (int64_t at = m.from; at < m.to; at += block) {
      const int32_t n = int32_t(std::min<int64_t>(block, m.to - at));
      const size_t first = size_t(at - m.from);
      for (int32_t o = 0; o < outputs; ++o) {
        Mixer::AddSamplesToVUMeterData(o, *outputMeters, &m.outputs[size_t(o)][first * size_t(bytes)], n, bytes);
      }
    }
    const size_t count = size_t(m.to - m.from);
    for (int32_t o = 0; o < outputs; ++o) {
      const uint8_t* in = m.outputs[size_t(o)].data();
      uint8_t* frame = m.frames.data() + size_t(o) * size_t(bytes);
      const size_t step = size_t(outputs) * size_t(bytes);
      for (size_t k = 0; k < count; ++k) std::memcpy(frame + k * step, in + k * size_t(bytes), size_t(bytes));
    }
    if (!writer.WriteSamples(m.frames.data(), uint64_t(count), bytes)) written = false;
  };
  const int32_t fillThreads =
      int32_t(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, unsigned(kMostFillThreads)));
  RoundWorkers workers(fillThreads);
  std::atomic<size_t> unfilled{inputs.size()};
  const auto markUnfilled = [&](size_t i) {
    size_t none = inputs.size();
    unfilled.compare_exchange_strong(none, i);
  };
  // Whether track i's cache holds [from, to).
  const auto holds = [&](size_t i, int64_t from, int64_t to) {
    const Ptr<AudioCache> cache = inputs[i].track->GetCache();
    SAMPLE64 start, end;
    cache->GetRange(start, end);
    return start.IsDefined() && end.IsDefined() && start <= SAMPLE64(from) && end >= SAMPLE64(to);
  };
  // The first two stretches, read as the cache threads start a play; the meters start
  // counting at the start.
  engine->position = 0;
  workers.Start(inputs.size(), [&](size_t i) {
    if (inputs[i].track->SetupCache(Ptr<VObject>(engine.get()), true, true) != 1) markUnfilled(i);
    mixer->GetTrackVUData(Ptr<VTrack>(inputs[i].track.get()), SAMPLE64(int64_t(0)));
  });
  workers.Finish();
  const auto meterInto = [&](size_t i, int64_t at) {
    const float held = mixer->GetTrackVUData(Ptr<VTrack>(inputs[i].track.get()), SAMPLE64(at));
    if (held > -60.0f) inputs[i].peakDb = std::max(inputs[i].peakDb, held);
  };
  for (int64_t from = 0; from < frames && unfilled.load() == inputs.size(); from += kStretch) {
    const int64_t to = std::min(frames, from + kStretch);
    // A track that lost its place (a reload that failed, a clear) is read again here,
    // before its stretch is mixed.
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (holds(i, from, to)) continue;
      engine->position = from;
      if (inputs[i].track->SetupCache(Ptr<VObject>(engine.get()), true, true) != 1 || !holds(i, from, to)) {
        markUnfilled(i);
        break;
      }
    }
    if (unfilled.load() < inputs.size()) break;
    // Beside the mixing: the meters of the stretch before, then the stretch two ahead
    // into the ring's oldest quarter (the ring then holds the stretch before to the
    // stretch three ahead); and the mix of the stretch before is written.
    StretchMix& mix = stretches[size_t(from / kStretch) % 2];
    StretchMix& before = stretches[size_t(from / kStretch + 1) % 2];
    workers.Start(inputs.size() + (from > 0 ? 1 : 0), [&](size_t i) {
      if (i == inputs.size()) return writeStretch(before);
      if (from > 0) meterInto(i, from);
      inputs[i].track->UpdateCache(Ptr<VObject>(engine.get()), SAMPLE64(from));
    });
    mix.from = from;
    mix.to = to;
    bool mixed = true;
    void* buffers[2] = {};
    for (int64_t at = from; at < to && mixed; at += block) {
      const int32_t n = int32_t(std::min<int64_t>(block, to - at));
      for (int32_t o = 0; o < outputs; ++o) buffers[o] = &mix.outputs[size_t(o)][size_t(at - from) * size_t(bytes)];
      // Every output in one walk over the tracks: each track is read once, where it
      // lies in its cache, for all of them.
      mixed = mixer->MixOutputs(0, outputs, buffers, SAMPLE64(at), n, bytes, false);
    }
    workers.Finish();
    if (mixed && to == frames) writeStretch(mix);
    if (!mixed || !written.load()) {
      writer.Close();
      return failed(mixed ? "cannot write " + out : "a track could not deliver its samples");
    }
    // The track meters show the last stretch once it is played.
    if (to == frames) {
      workers.Start(inputs.size(), [&](size_t i) { meterInto(i, to); });
      workers.Finish();
    }
  }
  if (unfilled.load() < inputs.size()) {
    writer.Close();
    return failed("the cache of " + inputs[unfilled.load()].path + " could not be filled");
  }
  if (!writer.Close()) return failed("cannot write " + out);
  if (!plat::ReplaceWithFile(temp, out)) return failed("cannot write " + out);
  std::printf("frames: %lld\n", static_cast<long long>(frames));
  for (size_t i = 0; i < inputs.size(); ++i) std::printf("input %zu peak dB: %s\n", i + 1, Db(inputs[i].peakDb).c_str());
  for (int32_t o = 0; o < outputs; ++o) {
    const float held = outputMeters->GetHeldPeak(o);
    std::printf("output %d peak dB: %s\n", o + 1, Db(held > -60.0f ? held : -HUGE_VALF).c_str());
  }
  return 0;
}

const ToolCommand g_mix("mix", "OUT.wav IN.wav [--gain DB] [--pan P] ... [--bits 16|24|32] [--outputs 1|2] [--block N]",
                        "mix audio files through the mixer's gains, pans and outputs", Run);

}  // namespace
