// orvix-tool noise: the noise generator's output as a float WAV file.
//
//   noise --white|--pink --level DB --rate R --seconds S [--block N] [--seed X] OUT.wav
//        plays the system noise generator (enabled, at level DB) block by block for S
//        seconds at rate R, as the processing thread does, and writes what it gives.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/NoiseGenerator.h"
#include "media/audio/waveFileWriter.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

bool NoiseNumber(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != 0 || !(v >= low && v <= high)) return false;
  out = v;
  return true;
}

int RunNoise(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args, {"white", "pink"});
  double level = 0, rate = 48000, seconds = 1, block = 512, seed = -1;
  if (a.positional.size() != 1 || a.Has("white") == a.Has("pink") ||
      (a.Has("level") && !NoiseNumber(a.Get("level"), -140, 20, level)) ||
      (a.Has("rate") && !NoiseNumber(a.Get("rate"), 8000, 384000, rate)) ||
      (a.Has("seconds") && !NoiseNumber(a.Get("seconds"), 0, 3600, seconds)) ||
      (a.Has("block") && !NoiseNumber(a.Get("block"), 1, 65536, block)) ||
      (a.Has("seed") && !NoiseNumber(a.Get("seed"), 0, 4294967295.0, seed))) {
    return ToolUsage("noise");
  }
  NoiseGenerator generator(nullptr);
  const int32_t blockSize = int32_t(block);
  generator.SetBlockSize(blockSize);
  if (seed >= 0) generator.Seed(uint32_t(seed));
  generator.SetPink(a.Has("pink"));
  generator.SetLevel(int32_t(std::lround(level * 10.0)));
  generator.SetSampleRate(int32_t(rate));
  generator.SetEnabled(true);
  if (generator.GetBufferLength() < blockSize) {
    std::fprintf(stderr, "noise: the block is longer than the generator's buffer\n");
    return 1;
  }

  const std::string out = a.positional[0];
  const std::string temp = out + ".part";
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(rate), 4, 1)) {
    std::fprintf(stderr, "noise: cannot write %s\n", temp.c_str());
    return 1;
  }
  int64_t remaining = int64_t(std::llround(seconds * rate));
  std::vector<float> samples(size_t(blockSize), 0.0f);
  float* outputs[1] = {samples.data()};
  bool ok = true;
  while (ok && remaining > 0) {
    generator.Process(nullptr, outputs);
    const int64_t n = std::min<int64_t>(remaining, blockSize);
    ok = writer.WriteSamples(samples.data(), uint64_t(n), 4);
    remaining -= n;
  }
  ok = writer.Close() && ok;
  // Into the place of the output as every writer of the tool does: a link's target, a
  // device or a FIFO with a reader written in place, never replaced by a file.
  std::string why = "the file could not be written";
  if (!ok || !plat::ReplaceWithFile(temp, out, &why)) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    std::fprintf(stderr, "noise: writing %s failed: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  std::printf("noise: %s, gain %.4f, buffer %d samples\n", a.Has("pink") ? "pink" : "white",
              double(NoiseGenerator::GainFor(float(level), a.Has("pink"))), generator.GetBufferLength());
  return 0;
}

const ToolCommand g_noise("noise", "--white|--pink --level DB --rate R --seconds S [--block N] [--seed X] OUT.wav",
                          "renders the system noise generator's output into a float WAV file", RunNoise);

}  // namespace
