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
// The timeline is mixed in spans on several threads at once (one a processor, at most
// eight), each with a mixer and tracks of its own, and each writes what it mixed at its
// place in the file; the file is the same to the bit as one mixer playing the whole
// timeline makes. It is written beside OUT and put in its place once complete: a mix
// that fails leaves OUT as it was.
//
// It prints, per input, the peak level that the track's meter showed while it played,
// and per output the peak of what was written, both in dB ("-inf" for silence).
#include <sched.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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

/// Samples mixed per stretch. Each lane's track caches hold two stretches: a set-up at a
/// stretch's start reads that stretch (half the ring) and the mixer reads it while it is
/// still in the processor's cache. Few tracks take longer stretches, so that the work
/// of each set-up and meter reading is spread over more samples, as long as a lane's
/// rings hold at most kLaneRingSamples; many tracks take the shortest (every lane's
/// rings are new memory the system hands out page by page: with many tracks a longer
/// stretch measured more processor time and no faster).
constexpr int32_t kStretch = 1 << 13;
constexpr int32_t kLongestStretch = 1 << 15;
constexpr int64_t kLaneRingSamples = int64_t(1) << 19;

int32_t StretchFor(size_t tracks) {
  int32_t stretch = kLongestStretch;
  while (stretch > kStretch && int64_t(tracks) * stretch > kLaneRingSamples) stretch /= 2;
  return stretch;
}
/// The longest block the mixer is asked for at a time.
constexpr int32_t kMostBlock = 1 << 15;
/// Samples of the timeline a lane takes at a time (a whole number of stretches, in
/// timeline order), and the most lanes mixing at once.
constexpr int64_t kChunk = int64_t(1) << 17;
constexpr int32_t kMostLanes = 8;

/// How the timeline is cut into the chunks the lanes take in turn, each starting on a
/// whole shortest stretch. Chunks of kChunk samples can leave one lane mixing its last chunk
/// alone while the others wait (a minute at 48 kHz is 22 chunks: 8 for one lane of
/// three, 7 for the others); when every lane takes several, their count is rounded up
/// to a multiple of the lanes and the timeline cut as evenly as whole stretches allow,
/// so that the lanes end together.
struct Chunks {
  int64_t frames = 0;
  int64_t count = 0;
  bool even = false;

  Chunks(int64_t timeline, int64_t lanes) : frames(timeline), count((timeline + kChunk - 1) / kChunk) {
    if (lanes > 1 && count > lanes) {
      count = (count + lanes - 1) / lanes * lanes;
      even = true;
    }
  }
  /// The first sample of chunk `c` (the end of the timeline for c == count).
  int64_t Start(int64_t c) const {
    if (c >= count) return frames;
    if (!even) return c * kChunk;
    const int64_t at = frames / count * c + frames % count * c / count;  // frames * c / count
    return at / kStretch * kStretch;
  }
};

/// Processors this process may run on.
int32_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return int32_t(std::max(std::thread::hardware_concurrency(), 1u));
}

/// `count` samples of `B` bytes each from `left` and `right` into the frames of `out`
/// (left, right): the stereo mix in the file's order, in one walk over both.
template <size_t B>
void InterleavePair(uint8_t* out, const uint8_t* left, const uint8_t* right, size_t count) {
  size_t k = 0;
#if defined(__SSE2__)
  if constexpr (B == 4) {
    // Four frames at a time: the bytes are moved, never read as numbers.
    for (; k + 4 <= count; k += 4) {
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + 4 * k));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + 4 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), _mm_unpacklo_epi32(l, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k + 16), _mm_unpackhi_epi32(l, r));
    }
  }
#endif
  for (; k < count; ++k) {
    std::memcpy(out + 2 * B * k, left + B * k, B);
    std::memcpy(out + 2 * B * k + B, right + B * k, B);
  }
}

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

/// One mixer with a track of its own for every input, as an engine sets them up: the
/// lanes mix disjoint spans of the timeline at once. Each sample of the mix depends on
/// the tracks' samples at that time alone (a plain clip, a gain, a pan), so a lane mixes
/// its span to the bit as one mixer playing the whole timeline does.
struct Lane {
  Ptr<PlayPosition> engine;
  Ptr<Mixer> mixer;
  Ptr<Mixer> outputMeters;
  std::vector<Ptr<AudioTrack>> tracks;
  std::vector<float> peaks;  // per input, the loudest its meter showed (dB)
  std::vector<float> outputPeaks;  // per output, the peak its meter held (dB)
  std::vector<std::vector<uint8_t>> outputs;  // one stretch of each output
  std::vector<uint8_t> frames;  // one stretch of frames as the file takes them (two outputs)
  int32_t stretch = kStretch;
};

/// Keeps what the lane's meters showed and lets go of its mixer and tracks (on the
/// lane's own thread, beside the others).
void EndLane(Lane& lane) {
  if (lane.outputMeters) {
    for (size_t o = 0; o < lane.outputs.size(); ++o) {
      lane.outputPeaks.push_back(lane.outputMeters->GetHeldPeak(int32_t(o)));
    }
  }
  lane.tracks.clear();
  lane.mixer = Ptr<Mixer>();
  lane.outputMeters = Ptr<Mixer>();
  lane.engine = Ptr<PlayPosition>();
  lane.outputs.clear();
  lane.frames = std::vector<uint8_t>();
}

bool MakeLane(Lane& lane, const std::vector<Input>& inputs, int32_t outputs, int32_t bytes, std::string& error) {
  lane.engine = Ptr<PlayPosition>(new PlayPosition());
  lane.mixer = Ptr<Mixer>(new Mixer());
  lane.outputMeters = Ptr<Mixer>(new Mixer());
  lane.mixer->SetSoftwareMuteAndSolo(true);
  lane.mixer->PhysicalOutputsChanged(0, outputs);
  const int32_t width = Mixer::GetTrackSampleWidth();
  lane.stretch = StretchFor(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(2 * lane.stretch * width))));
    Ptr<SimpleClip> clip(new SimpleClip(input.sound));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(input.sound->GetNumSamples()));
    if (!track->InsertClip(Ptr<VClip>(clip), 0, true, true)) {
      error = input.path + " has no samples";
      return false;
    }
    track->SetTrackNumber(int32_t(i), int32_t(i));
    track->SetRouting(-2);
    lane.mixer->AddTrack(Ptr<VTrack>(track.get()));
    lane.mixer->SetTrackGain(int32_t(i), float(std::pow(10.0, input.gainDb / 20.0)));
    lane.mixer->SetTrackPan(int32_t(i), float(input.pan));
    lane.tracks.push_back(track);
  }
  lane.peaks.assign(inputs.size(), -HUGE_VALF);
  lane.outputs.assign(size_t(outputs), std::vector<uint8_t>(size_t(lane.stretch) * size_t(bytes)));
  if (outputs > 1) lane.frames.resize(size_t(lane.stretch) * size_t(outputs) * size_t(bytes));
  return true;
}

/// Whether the track's cache holds [from, to).
bool Holds(AudioTrack& track, int64_t from, int64_t to) {
  const Ptr<AudioCache> cache = track.GetCache();
  SAMPLE64 start, end;
  cache->GetRange(start, end);
  return start.IsDefined() && end.IsDefined() && start <= SAMPLE64(from) && end >= SAMPLE64(to);
}

/// Mixes [begin, end) stretch by stretch and writes each stretch at its place in
/// `writer` (interleaved, as the file takes them): each track's cache is set up at the
/// stretch's start and its meter reads the stretch at once, while the samples just
/// set up are still in the processor's cache (the same samples the mixer then plays);
/// the mixer mixes every output in one walk over the tracks (--block samples at a
/// time), and the output meters read what was mixed.
bool MixChunk(Lane& lane, const std::vector<Input>& inputs, int64_t begin, int64_t end, int32_t block, int32_t bytes,
              const waveFileWriter& writer, const std::string& out, std::string& why) {
  const int32_t outputs = int32_t(lane.outputs.size());
  Mixer& mixer = *lane.mixer;
  // The meters count from the chunk's start, as after a jump.
  mixer.ResetMeters();
  void* buffers[2] = {};
  for (int64_t from = begin; from < end; from += lane.stretch) {
    const int64_t to = std::min(end, from + lane.stretch);
    lane.engine->position = from;
    for (size_t i = 0; i < lane.tracks.size(); ++i) {
      AudioTrack& track = *lane.tracks[i];
      if (track.SetupCache(Ptr<VObject>(lane.engine.get()), true, true) != 1 || !Holds(track, from, to)) {
        why = "the cache of " + inputs[i].path + " could not be filled";
        return false;
      }
      if (from == begin) mixer.GetTrackVUData(Ptr<VTrack>(&track), SAMPLE64(from));
      const float held = mixer.GetTrackVUData(Ptr<VTrack>(&track), SAMPLE64(to));
      if (held > -60.0f) lane.peaks[i] = std::max(lane.peaks[i], held);
    }
    for (int64_t at = from; at < to;) {
      const int32_t n = int32_t(std::min<int64_t>(block, to - at));
      for (int32_t o = 0; o < outputs; ++o) buffers[o] = &lane.outputs[size_t(o)][size_t(at - from) * size_t(bytes)];
      // Every output in one walk over the tracks: each track is read once, where it
      // lies in its cache, for all of them.
      if (!mixer.MixOutputs(0, outputs, buffers, SAMPLE64(at), n, bytes, false)) {
        why = "a track could not deliver its samples";
        return false;
      }
      for (int32_t o = 0; o < outputs; ++o) {
        Mixer::AddSamplesToVUMeterData(o, *lane.outputMeters, buffers[o], n, bytes);
      }
      at += n;
    }
    const size_t count = size_t(to - from);
    const uint8_t* written = lane.outputs[0].data();
    if (outputs > 1) {
      written = lane.frames.data();
      const uint8_t* left = lane.outputs[0].data();
      const uint8_t* right = lane.outputs[1].data();
      if (bytes == 4) {
        InterleavePair<4>(lane.frames.data(), left, right, count);
      } else if (bytes == 3) {
        InterleavePair<3>(lane.frames.data(), left, right, count);
      } else {
        InterleavePair<2>(lane.frames.data(), left, right, count);
      }
    }
    if (!writer.WriteSamplesAt(uint64_t(from), written, count)) {
      why = "cannot write " + out;
      return false;
    }
  }
  return true;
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
      if (!ParseNumber(value, 1, kMostBlock, v) || v != std::floor(v)) return Fail("bad block " + value);
      block = int32_t(v);
    } else {
      return ToolUsage("mix");
    }
  }
  if (inputs.empty()) return ToolUsage("mix");
  if (inputs.size() > size_t(Mixer::kMaxTracks)) return Fail("at most " + std::to_string(Mixer::kMaxTracks) + " inputs");

  InitCPUDetails();
  LoadImportConfig();
  try {
    SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
    // The sounds' identities never leave the mix: none is reserved in the shared store.
    KeepMediaGuidsInThisRun();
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

  const int32_t bytes = bits / 8;
  const int64_t fullChunks = (frames + kChunk - 1) / kChunk;
  const int32_t laneCount = int32_t(
      std::clamp<int64_t>(UsableProcessors(), 1, std::max<int64_t>(1, std::min<int64_t>(kMostLanes, fullChunks))));
  const Chunks chunks(frames, laneCount);
  // Each lane is set up on its own thread (its rings are cleared there, beside the others).
  std::vector<Lane> lanes(static_cast<size_t>(laneCount));
  const auto makeLane = [&](Lane& lane, std::string& error) {
    try {
      return MakeLane(lane, inputs, outputs, bytes, error);
    } catch (const NonFatalException& e) {
      error = plat::Utf16ToUtf8(e.GetMessage());
    } catch (const std::bad_alloc&) {
      error = "not enough memory for " + std::to_string(inputs.size()) + " tracks";
    }
    return false;
  };

  const std::string temp = out + ".part";
  const auto failed = [&](const std::string& why) {
    std::remove(temp.c_str());
    return Fail(why);
  };
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(rate), bytes, outputs)) {
    return failed("cannot write " + out);
  }
  if (!writer.BeginWritingAt(uint64_t(frames))) {
    writer.Close();
    return failed("cannot write " + out);
  }

  // The lanes take chunks in timeline order, mix them and write them where they belong.
  std::mutex mutex;
  int64_t nextChunk = 0;
  bool stop = false;
  std::string failure;
  const auto mixChunks = [&](Lane& lane) {
    for (;;) {
      int64_t c = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop || nextChunk >= chunks.count) return;
        c = nextChunk++;
      }
      std::string why;
      bool ok = true;
      try {
        ok = MixChunk(lane, inputs, chunks.Start(c), std::min(frames, chunks.Start(c + 1)), block, bytes, writer, out,
                      why);
      } catch (const std::bad_alloc&) {
        ok = false;
        why = "not enough memory to mix";
      } catch (const VException& e) {
        ok = false;
        why = plat::Utf16ToUtf8(e.GetMessage());
      }
      if (!ok) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure.empty()) failure = why;
        stop = true;
        return;
      }
    }
  };
  const auto laneLoop = [&](Lane& lane) {
    std::string error;
    if (!makeLane(lane, error)) {
      std::lock_guard<std::mutex> lock(mutex);
      if (failure.empty()) failure = error;
      stop = true;
    } else {
      mixChunks(lane);
    }
    EndLane(lane);
  };
  // One lane (one processor) mixes on this thread: a thread of its own would only add
  // its start and the memory the system sets up for it.
  std::vector<std::thread> threads;
  for (size_t l = 0; l < lanes.size() && lanes.size() > 1; ++l) {
    try {
      threads.emplace_back(laneLoop, std::ref(lanes[l]));
    } catch (const std::system_error&) {
      break;  // the lanes that did start share the chunks
    }
  }
  // One lane, or no thread could be started: this one mixes every chunk.
  if (threads.empty()) laneLoop(lanes[0]);
  for (std::thread& t : threads) t.join();
  if (!failure.empty()) {
    writer.Close();
    return failed(failure);
  }
  if (!writer.CountFramesWrittenAt(uint64_t(frames))) {
    writer.Close();
    return failed("cannot write " + out);
  }
  if (!writer.Close()) return failed("cannot write " + out);
  if (!plat::ReplaceWithFile(temp, out)) return failed("cannot write " + out);
  std::printf("frames: %lld\n", static_cast<long long>(frames));
  for (size_t i = 0; i < inputs.size(); ++i) {
    float peak = -HUGE_VALF;
    for (const Lane& lane : lanes) {
      if (lane.peaks.size() == inputs.size()) peak = std::max(peak, lane.peaks[i]);
    }
    std::printf("input %zu peak dB: %s\n", i + 1, Db(peak).c_str());
  }
  for (int32_t o = 0; o < outputs; ++o) {
    float held = -HUGE_VALF;
    for (const Lane& lane : lanes) {
      if (size_t(o) < lane.outputPeaks.size()) held = std::max(held, lane.outputPeaks[size_t(o)]);
    }
    std::printf("output %d peak dB: %s\n", o + 1, Db(held > -60.0f ? held : -HUGE_VALF).c_str());
  }
  return 0;
}

const ToolCommand g_mix("mix", "OUT.wav IN.wav [--gain DB] [--pan P] ... [--bits 16|24|32] [--outputs 1|2] [--block N]",
                        "mix audio files through the mixer's gains, pans and outputs", Run);

}  // namespace
