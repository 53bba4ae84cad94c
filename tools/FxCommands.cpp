// orvix-tool fx: the real-time effects manager over the engine's bridge, outside the
// program.
//
//   fx host --threads N --block B --effects M --blocks K [--plugin pass|gain:DB|latency:L]
//           [--single-thread]
//        loads M effects of the plug-in (default pass) into track 1's insert, in
//        simulated time feeds K blocks of a test tone through the bridge as the engine's
//        audio thread does, and prints the block timing (bridge hand-over to return:
//        p50, p99, max in microseconds), whether every block came back exactly once,
//        the missed returns, the chain latency and the largest difference from the tone
//        delayed by that latency and scaled by the plug-ins' gain.
//   fx host --plugin NAME --in IN.wav --out OUT.wav [--param I=V]... [--block B] [--threads N]
//        the same with the samples of a mono 16-bit or float file in place of the tone,
//        through one effect of any plug-in the factory makes ("LV2:URI",
//        "LADSPA:LABEL"), its parameter I set to V (the plug-in's own value) before the
//        first block; OUT.wav (float) holds what came back, moved earlier by the chain
//        latency, as long as IN.wav.
//   fx STEP [; STEP]...  runs the steps in one manager, in order:
//        load NAME --handle H | patch insert|input TYPE CH HANDLE | unload H | dump
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "media/audio/WaveFileParser.h"
#include "media/audio/waveFileWriter.h"
#include "platform/WinText.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "effects/AudioPlugin.h"
#include "effects/Effect.h"
#include "effects/EffectsRig.h"
#include "tools/ToolCommand.h"
#include "tools/ToolGuard.h"

namespace {

bool ParseInt(const std::string& text, int64_t low, int64_t high, int32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != 0 || v < low || v > high) return false;
  out = int32_t(v);
  return true;
}

/// The gain of the test plug-ins by name (1 for those without one); false when unknown.
bool PluginGain(const std::string& name, double& gain) {
  gain = 1.0;
  if (name == "pass" || name.rfind("latency:", 0) == 0) return true;
  if (name.rfind("gain:", 0) == 0) {
    gain = std::pow(10.0, std::strtod(name.c_str() + 5, nullptr) / 20.0);
    return true;
  }
  return false;
}

/// The samples of a mono 16-bit or float WAV file as floats; false when it is not one.
bool ReadMonoFile(const std::string& path, std::vector<float>& out, int32_t& rate) {
  WaveFileParser parser;
  if (!parser.Open(plat::Utf8ToUtf16(path).c_str()) || !parser.HasFormat() || parser.GetNumChannels() != 1) return false;
  const int32_t bytes = parser.GetBytesPerSample();
  const uint16_t tag = uint16_t(parser.GetFormat()[0] | (parser.GetFormat()[1] << 8));
  const bool isFloat = tag == 3 || (tag == 0xFFFE && bytes == 4);
  if (!((bytes == 2 && !isFloat) || (bytes == 4 && isFloat))) return false;
  const uint64_t frames = parser.GetDataLengthInFrames();
  if (frames == 0 || frames > (uint64_t(1) << 28)) return false;
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(parser.GetDataStart()));
  std::vector<uint8_t> raw(size_t(frames) * size_t(bytes));
  in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
  if (size_t(in.gcount()) != raw.size()) return false;
  out.resize(size_t(frames));
  for (size_t i = 0; i < out.size(); ++i) {
    if (bytes == 2) {
      int16_t v = 0;
      std::memcpy(&v, &raw[i * 2], 2);
      out[i] = float(v) / 32768.0f;
    } else {
      std::memcpy(&out[i], &raw[i * 4], 4);
    }
  }
  rate = parser.GetSampleRate();
  return true;
}

/// One effect of any factory plug-in over a file's samples (fx host --in/--out).
int RunHostFileJob(const ToolArgs& a, const std::vector<std::string>& args);

/// A plug-in of the folders runs in a child of the tool: one that faults or hangs fails
/// the command and writes nothing.
int RunHostFile(const ToolArgs& a, const std::vector<std::string>& args) {
  const std::string plugin = a.Get("plugin");
  if (plugin.rfind("LADSPA:", 0) == 0 || plugin.rfind("LV2:", 0) == 0) {
    return RunGuarded("fx", plugin, [&] { return RunHostFileJob(a, args); });
  }
  return RunHostFileJob(a, args);
}

int RunHostFileJob(const ToolArgs& a, const std::vector<std::string>& args) {
  int32_t threads = 1, block = 1024, rate = 0;
  const std::string plugin = a.Get("plugin");
  std::vector<float> input;
  if (plugin.empty() || !a.Has("out") || (a.Has("threads") && !ParseInt(a.Get("threads"), 1, 16, threads)) ||
      (a.Has("block") && !ParseInt(a.Get("block"), 16, SoftwareAudioBridge::kMaxBlock, block))) {
    return ToolUsage("fx");
  }
  if (!ReadMonoFile(a.Get("in"), input, rate)) {
    std::fprintf(stderr, "fx: %s is not a mono 16-bit or float WAV file\n", a.Get("in").c_str());
    return 1;
  }
  EffectsRig rig(block, threads, false, true, 64);
  // The effects run at the file's rate, as they follow the project's in the program.
  rig.effects->SetSampleRate(rate);
  const int32_t handle = 1 << 14;
  if (!rig.Load(plugin, handle) || !rig.PatchInsert(studio::MT_TRACK, 0, handle)) {
    std::fprintf(stderr, "fx: the plug-in %s could not be loaded and patched\n", plugin.c_str());
    return 1;
  }
  std::vector<std::string> params;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--param") params.push_back(args[i + 1]);
  }
  for (const std::string& p : params) {
    const size_t eq = p.find('=');
    int32_t index = 0;
    char* end = nullptr;
    const float value = eq == std::string::npos ? 0.0f : std::strtof(p.c_str() + eq + 1, &end);
    Effect* effect = rig.effects->FindEffect(handle);
    if (eq == std::string::npos || !ParseInt(p.substr(0, eq), 0, 0xFFFF, index) || end == nullptr || *end != 0 ||
        effect == nullptr || effect->GetPlugin() == nullptr || !effect->GetPlugin()->SetParameter(index, value)) {
      std::fprintf(stderr, "fx: bad --param %s\n", p.c_str());
      return 1;
    }
    std::printf("param %d %s = %.9g\n", index, plat::Utf16ToUtf8(effect->GetPlugin()->GetParameterName(index)).c_str(),
                double(effect->GetPlugin()->GetParameter(index)));
  }
  // The parameters may have changed the plug-in's latency (an EQ switched to linear
  // phase): the chain's latency follows it before the first block, as the manager's tick
  // makes it follow in the program.
  rig.effects->FollowInsertLatencies();
  const int32_t latency = StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION);
  const int64_t frames = int64_t(input.size());
  std::vector<float> output(input.size(), 0.0f);
  std::vector<float> samples(static_cast<size_t>(block));
  for (int64_t at = 0; at < frames + latency; at += block) {
    for (int32_t i = 0; i < block; ++i) samples[size_t(i)] = at + i < frames ? input[size_t(at + i)] : 0.0f;
    rig.bridge.BeginPiece(at, block);
    rig.bridge.ProcessTrackInsert(0, samples.data(), block, 4);
    rig.bridge.EndPiece();
    ToolGuardBeat();
    for (int32_t i = 0; i < block; ++i) {
      const int64_t source = at + i - latency;
      if (source >= 0 && source < frames) output[size_t(source)] = samples[size_t(i)];
    }
  }
  waveFileWriter writer;
  const std::string out = a.Get("out");
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(out).c_str(), uint32_t(rate), 4, 1) ||
      !writer.WriteSamples(output.data(), output.size(), 4) || !writer.Close()) {
    std::fprintf(stderr, "fx: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("plugin: %s\nrate: %d\nframes: %lld\nlatency: %d\nmissed blocks: %llu\n", plugin.c_str(),
              rig.effects->GetSampleRate(), static_cast<long long>(frames), latency, static_cast<unsigned long long>(rig.bridge.GetMissedBlocks()));
  return rig.bridge.GetMissedBlocks() == 0 ? 0 : 1;
}

int RunHost(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args, {"single-thread"});
  if (a.Has("in")) return RunHostFile(a, args);
  int32_t threads = 1, block = 1024, count = 1, blocks = 100;
  const std::string plugin = a.Get("plugin", "pass");
  double gain = 1.0;
  if (!a.positional.empty() || (a.Has("threads") && !ParseInt(a.Get("threads"), 1, 16, threads)) ||
      (a.Has("block") && !ParseInt(a.Get("block"), 16, SoftwareAudioBridge::kMaxBlock, block)) ||
      (a.Has("effects") && !ParseInt(a.Get("effects"), 1, 256, count)) ||
      (a.Has("blocks") && !ParseInt(a.Get("blocks"), 1, 10000000, blocks)) || !PluginGain(plugin, gain)) {
    return ToolUsage("fx");
  }
  const bool single = a.Has("single-thread");
  EffectsRig rig(block, single ? 1 : threads, single, true, std::max(64, count + 1));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t handle = (k + 1) << 14;
    if (!rig.Load(plugin, handle) || !rig.PatchInsert(studio::MT_TRACK, 0, handle)) {
      std::fprintf(stderr, "fx: the plug-in %s could not be loaded and patched\n", plugin.c_str());
      return 1;
    }
  }
  const int32_t latency = StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION);
  const double factor = std::pow(gain, double(count));
  // A 997 Hz tone at -6 dBFS, as floats that 24-bit samples hold exactly.
  const auto tone = [](int64_t i) {
    return float(std::lround(0.5 * std::sin(2.0 * M_PI * 997.0 * double(i) / 48000.0) * 8388608.0) / 8388608.0);
  };
  std::vector<float> samples(static_cast<size_t>(block));
  std::vector<int64_t> micros(static_cast<size_t>(blocks));
  double worst = 0.0;
  uint64_t allocations = 0;
  {
    AllocationCounter counter;
    for (int32_t b = 0; b < blocks; ++b) {
      const int64_t at = int64_t(b) * block;
      for (int32_t i = 0; i < block; ++i) samples[size_t(i)] = tone(at + i);
      rig.bridge.BeginPiece(at, block);
      rig.bridge.ProcessTrackInsert(0, samples.data(), block, 4);
      const auto t0 = std::chrono::steady_clock::now();
      rig.bridge.EndPiece();
      micros[size_t(b)] =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
      for (int32_t i = 0; i < block; ++i) {
        const int64_t source = at + i - latency;
        const double want = source < 0 ? 0.0 : double(tone(source)) * factor;
        worst = std::max(worst, std::fabs(double(samples[size_t(i)]) - want));
      }
    }
    allocations = counter.GetCount();
  }
  std::vector<int64_t> sorted(micros);
  std::sort(sorted.begin(), sorted.end());
  const auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))]; };
  const uint64_t handed = rig.bridge.GetBlocksHandedOver();
  const uint64_t completed = rig.effects->GetBlocksCompleted();
  std::printf("threads: %d\nblock: %d\neffects: %d\nplugin: %s\nblocks: %d\nhanded over: %llu\nreturned: %llu\n",
              int(rig.effects->GetThreads().size()), block, count, plugin.c_str(), blocks,
              static_cast<unsigned long long>(handed), static_cast<unsigned long long>(completed));
  std::printf("missed returns: %llu\nmissed blocks: %llu\nlatency: %d\nmax difference: %.9g (%.3f LSB at 24 bits)\n",
              static_cast<unsigned long long>(rig.effects->GetMissedReturns()),
              static_cast<unsigned long long>(rig.bridge.GetMissedBlocks()), latency, worst, worst * 8388608.0);
  std::printf("block us p50: %lld\nblock us p99: %lld\nblock us max: %lld\n", static_cast<long long>(pct(0.5)),
              static_cast<long long>(pct(0.99)), static_cast<long long>(sorted.back()));
  if (AllocationCounter::IsAvailable()) {
    std::printf("allocations: %llu\n", static_cast<unsigned long long>(allocations));
  }
  return handed == completed && rig.bridge.GetMissedBlocks() == 0 ? 0 : 1;
}

int RunSteps(const std::vector<std::string>& args) {
  std::vector<std::vector<std::string>> steps(1);
  for (const std::string& s : args) {
    if (s == ";") {
      steps.emplace_back();
    } else {
      steps.back().push_back(s);
    }
  }
  EffectsRig rig(1024, 0, false, true);
  for (const auto& step : steps) {
    if (step.empty()) continue;
    const std::string& op = step[0];
    const ToolArgs a = ToolArgs::Parse(std::vector<std::string>(step.begin() + 1, step.end()));
    int32_t handle = 0, type = 0, channel = 0;
    bool ok = false;
    if (op == "load" && a.positional.size() == 1 && ParseInt(a.Get("handle"), -1, INT32_MAX, handle)) {
      ok = rig.Load(a.positional[0], handle);
    } else if (op == "unload" && a.positional.size() == 1 && ParseInt(a.positional[0], -1, INT32_MAX, handle)) {
      ok = rig.Unload(handle);
    } else if (op == "patch" && a.positional.size() == 4 && ParseInt(a.positional[1], 0, 255, type) &&
               ParseInt(a.positional[2], 0, 1023, channel) && ParseInt(a.positional[3], -1, INT32_MAX, handle) &&
               (a.positional[0] == "insert" || a.positional[0] == "input")) {
      ok = a.positional[0] == "insert" ? rig.PatchInsert(type, channel, handle) : rig.PatchInput(type, channel, handle);
    } else if (op == "dump" && a.positional.empty()) {
      std::fputs(rig.Dump().c_str(), stdout);
      ok = true;
    } else {
      return ToolUsage("fx");
    }
    std::printf("%s: %s\n", op.c_str(), ok ? "ok" : "failed");
  }
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("fx");
  if (args[0] == "host") return RunHost(std::vector<std::string>(args.begin() + 1, args.end()));
  return RunSteps(args);
}

const ToolCommand g_fx("fx",
                       "host --threads N --block B --effects M --blocks K [--plugin pass|gain:DB|latency:L] "
                       "[--single-thread] | host --plugin NAME --in IN.wav --out OUT.wav [--param I=V]... [--block B] | STEP [; STEP]... (load NAME --handle H | patch insert|input TYPE CH "
                       "HANDLE | unload H | dump)",
                       "runs the real-time effects manager over the bridge in simulated time", Run);

}  // namespace
