// orvix-tool audio write / overwrite / join: the audio file writers from the command
// line.
//
//   audio write --kind K --bits B --rate R --channels C --in RAW --out FILE [options]
//       K: wav, aiff, bwf, bwf-ixml or bwf-sav1; B: 8, 16, 24 or 32 (32 = float).
//       RAW holds interleaved samples in the file's width (signed little-endian
//       integers, floats for 32), or with --float 32-bit floats that go through the
//       gain (--gain tenths of a dB), the rate converter (--input-rate) and the width
//       conversion. Options: --block FRAMES, --time-reference SAMPLES, --track N,
//       --project/--scene/--take/--note TEXT, --tc-rate N/D, --drop-frame,
//       --date-now. The file is written beside FILE and renamed over it when done.
//   audio overwrite FILE --at FRAME --in RAW
//       reopens a WAV/BWF file and records RAW (in the file's width) over it from FRAME.
//   audio join --out FILE IN...
//       interleaves the channels of WAV files into one multi-channel WAV file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/DynamicBuffer.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "platform/ProcessInfo.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "tools/ToolCommand.h"

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Fail(const char* format, const std::string& text) {
  std::fprintf(stderr, format, text.c_str());
  std::fputc('\n', stderr);
  return 1;
}

int32_t KindFromName(const std::string& name) {
  if (name == "wav") return AudioWriteStream::kWav;
  if (name == "aiff") return AudioWriteStream::kAiff;
  if (name == "bwf") return AudioWriteStream::kBwf;
  if (name == "bwf-ixml") return AudioWriteStream::kBwfIXml;
  if (name == "bwf-sav1") return AudioWriteStream::kBwfSav1;
  return AudioWriteStream::kClosed;
}

/// Parses "N/D" (or "N") into a fraction.
bool ParseFraction(const std::string& text, int32_t* numerator, int32_t* denominator) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  long d = 1;
  if (*end == '/') {
    const char* start = end + 1;
    d = std::strtol(start, &end, 10);
    if (end == start || d == 0) return false;
  }
  if (*end != '\0') return false;
  *numerator = int32_t(n);
  *denominator = int32_t(d);
  return true;
}

/// Writes the samples through the stream: raw blocks in the file's width, or float
/// frames through the processing path.
bool WriteAll(AudioWriteStream& stream, std::vector<uint8_t>& input, const ToolArgs& a, int32_t bytesPerSample,
              int32_t channels, uint32_t rate) {
  const int64_t block = std::max<int64_t>(1, std::atoll(a.Get("block", "4096").c_str()));
  if (!a.Has("float")) {
    const int64_t frameBytes = int64_t(bytesPerSample) * channels;
    const int64_t frames = int64_t(input.size()) / frameBytes;
    for (int64_t at = 0; at < frames; at += block) {
      const int64_t n = std::min(block, frames - at);
      if (!stream.WriteSamples(input.data() + at * frameBytes, uint64_t(n))) return false;
    }
    return true;
  }
  const int64_t frames = int64_t(input.size()) / (4 * int64_t(channels));
  auto* samples = reinterpret_cast<float*>(input.data());
  const int32_t gain = std::atoi(a.Get("gain", "0").c_str());
  const uint32_t inputRate = uint32_t(std::atol(a.Get("input-rate", std::to_string(rate)).c_str()));
  MultiChannelSampleRateConvertor converter;
  if (inputRate != rate && !converter.Init(channels, inputRate, rate, block, 4, nullptr)) {
    std::fprintf(stderr, "audio write: cannot convert %u Hz to %u Hz for %d channels\n", inputRate, rate, channels);
    return false;
  }
  DynamicBuffer conversion, width;
  for (int64_t at = 0; at < frames; at += block) {
    const int64_t n = std::min(block, frames - at);
    if (!stream.ProcessGainSrcBPSAndWrite(samples + at * channels, n, channels, gain, &converter, bytesPerSample,
                                          &conversion, &width)) {
      return false;
    }
  }
  if (converter.IsActive()) {
    std::vector<float> tail(size_t(block) * 4 * size_t(channels));
    for (int64_t got = 1; got > 0;) {
      if (!stream.DrainSrcBPSAndWrite(&converter, tail.data(), int64_t(tail.size() * sizeof(float)), channels,
                                      bytesPerSample, &width, &got)) {
        return false;
      }
    }
  }
  return true;
}

/// Removes the hidden partial outputs (".NAME.PID.part") that writes killed before
/// their rename left in `folder`; those of a write still running stay.
void RemoveEndedPartialFiles(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string suffix = ".part";
    if (name.size() < 8 || name[0] != '.' || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string digits = stem.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (plat::IsProcessRunning(std::stoi(digits))) continue;
    std::error_code removed;
    std::filesystem::remove(it->path(), removed);
  }
}

int RunWrite(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"float", "drop-frame", "date-now"});
  const int32_t kind = KindFromName(a.Get("kind"));
  const int32_t bits = std::atoi(a.Get("bits").c_str());
  const uint32_t rate = uint32_t(std::atol(a.Get("rate", "48000").c_str()));
  const int32_t channels = std::atoi(a.Get("channels", "1").c_str());
  const std::string inPath = a.Get("in"), outPath = a.Get("out");
  if (kind == AudioWriteStream::kClosed || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || rate == 0 ||
      channels < 1 || inPath.empty() || outPath.empty() || !a.positional.empty()) {
    return ToolUsage("audio write");
  }
  const int32_t bytesPerSample = bits / 8;
  SetCompanyName();  // the bext originator, as the program sets it at start-up
  std::vector<uint8_t> input;
  if (!ReadWhole(inPath, &input)) return Fail("audio write: cannot read %s", inPath);

  // Written beside the target and renamed over it once complete.
  const std::filesystem::path target(outPath);
  RemoveEndedPartialFiles(target.parent_path());
  const std::filesystem::path temporary =
      target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".part");
  const std::u16string widePath = plat::Utf8ToUtf16(temporary.string());
  AudioWriteStream stream;
  if (!stream.Open(kind, bytesPerSample, rate, widePath.c_str(), channels)) {
    return Fail("audio write: cannot create %s", outPath);
  }
  if (a.Has("track")) stream.SetTrackNumber(std::atoi(a.Get("track").c_str()));
  const uint64_t timeReference = std::strtoull(a.Get("time-reference", "0").c_str(), nullptr, 10);
  stream.SetTimeReference(timeReference);
  if (a.Has("date-now")) stream.SetDateTimeNow();
  ClipMetadataTiming timing;
  if (a.Has("tc-rate") &&
      !ParseFraction(a.Get("tc-rate"), &timing.timecodeRateNumerator, &timing.timecodeRateDenominator)) {
    return ToolUsage("audio write");
  }
  timing.nonDropFrame = a.Has("drop-frame") ? 0 : 1;
  timing.fileSampleRateNumerator = timing.digitizerSampleRateNumerator = timing.timestampSampleRateNumerator =
      int32_t(rate);
  timing.timestampSamplesSinceMidnight = timeReference;
  timing.bitDepth = bits;
  const std::u16string project = plat::Utf8ToUtf16(a.Get("project")), scene = plat::Utf8ToUtf16(a.Get("scene")),
                       take = plat::Utf8ToUtf16(a.Get("take")), note = plat::Utf8ToUtf16(a.Get("note"));
  stream.SetBroadcastMetadata(project.c_str(), scene.c_str(), take.c_str(), note.c_str(), &timing);

  const bool written = WriteAll(stream, input, a, bytesPerSample, channels, rate);
  const bool closed = stream.Close();
  std::error_code ec;
  if (!written || !closed) {
    std::filesystem::remove(temporary, ec);
    return Fail("audio write: writing %s failed", outPath);
  }
  std::string error;
  if (!plat::ReplaceWithFile(std::filesystem::path(temporary).string(), std::filesystem::path(target).string(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::filesystem::remove(temporary, ec);
    return Fail("audio write: cannot rename the new file to %s", outPath);
  }
  return 0;
}

int RunOverwrite(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.size() != 1 || !a.Has("at") || !a.Has("in")) return ToolUsage("audio overwrite");
  std::vector<uint8_t> input;
  if (!ReadWhole(a.Get("in"), &input)) return Fail("audio overwrite: cannot read %s", a.Get("in"));
  const std::u16string path = plat::Utf8ToUtf16(a.positional[0]);
  AudioWriteStream stream;
  if (!stream.OpenExistingDestructive(path.c_str())) {
    return Fail("audio overwrite: %s cannot be recorded over", a.positional[0]);
  }
  AudioFileWriterBase& writer = stream.GetWriter();
  const int64_t frameBytes = int64_t(writer.GetBytesPerSample()) * writer.GetNumChannels();
  bool ok = stream.SeekExistingInSamples(std::strtoull(a.Get("at").c_str(), nullptr, 10));
  if (ok) ok = stream.WriteSamples(input.data(), uint64_t(int64_t(input.size()) / frameBytes));
  if (!stream.Close()) ok = false;
  if (!ok) return Fail("audio overwrite: writing %s failed", a.positional[0]);
  return 0;
}

int RunJoin(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (a.positional.empty() || !a.Has("out")) return ToolUsage("audio join");
  std::unique_ptr<char16_t[][260]> inputs(new char16_t[a.positional.size()][260]);
  for (size_t i = 0; i < a.positional.size(); ++i) {
    const std::u16string wide = plat::Utf8ToUtf16(a.positional[i]);
    if (wide.size() >= 260) return Fail("audio join: path too long: %s", a.positional[i]);
    std::copy(wide.begin(), wide.end(), inputs[i]);
    inputs[i][wide.size()] = 0;
  }
  // Made beside the target under a hidden name and put in its place once complete, as
  // every writer of the tool does: a FIFO, a device or a link keeps what it is.
  const std::filesystem::path target(a.Get("out"));
  RemoveEndedPartialFiles(target.parent_path());
  const std::filesystem::path temporary =
      target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".part");
  const std::u16string out = plat::Utf8ToUtf16(temporary.string());
  std::string error;
  if (!CreateMultiChannelWaveFromWaves(out.c_str(), inputs.get(), int32_t(a.positional.size()), nullptr) ||
      !plat::ReplaceWithFile(temporary.string(), target.string(), &error)) {
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return Fail("audio join: cannot make %s", a.Get("out") + (error.empty() ? "" : ": " + error));
  }
  return 0;
}

ToolCommand writeCommand(
    "audio write",
    "--kind (wav|aiff|bwf|bwf-ixml|bwf-sav1) --bits (8|16|24|32) --rate R --channels C --in RAW --out FILE "
    "[--float [--gain TENTHS_DB] [--input-rate R]] [--block FRAMES] [--time-reference SAMPLES] [--track N] "
    "[--project P] [--scene S] [--take T] [--note N] [--tc-rate N/D] [--drop-frame] [--date-now]",
    "writes raw samples (the file's width, or floats with --float) as a WAV, AIFF or BWF file with its metadata",
    RunWrite);
ToolCommand overwriteCommand("audio overwrite", "FILE --at FRAME --in RAW",
                             "records raw samples (the file's width) over a WAV/BWF file from a frame on",
                             RunOverwrite);
ToolCommand joinCommand("audio join", "--out FILE IN...",
                        "interleaves the channels of WAV files into one multi-channel WAV file", RunJoin);

}  // namespace
