// orvix-tool audio: what the audio file reader makes of a WAV/BWF, AIFF or AIFF-C file.
//
//   audio info FILE   rate, channels, bits, frames, data offset, time reference and
//                     track, then the bext and iXML fields of a WAV file
//   audio dump FILE   the sample bytes as the reader delivers them (interleaved,
//                     little-endian; 8-bit WAV samples unsigned, as stored)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/BextChunk.h"
#include "media/audio/WaveFileParser.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"

namespace {

void PrintText(const char* key, const std::u16string& value) {
  std::printf("%s: %s\n", key, plat::Utf16ToUtf8(value).c_str());
}

int Refuse(const std::string& path) {
  std::fprintf(stderr, "audio: %s is not a readable WAV, AIFF or AIFF-C file\n", path.c_str());
  return 1;
}

int RunInfo(const std::string& path) {
  const std::u16string wide = plat::Utf8ToUtf16(path);
  AudioFile file;
  if (!file.OpenFile(wide.c_str())) {
    std::fprintf(stderr, "audio: cannot open %s\n", path.c_str());
    return 1;
  }
  if (!file.LoadHeader()) return Refuse(path);
  std::printf("rate: %d\n", file.GetSampleRate());
  std::printf("channels: %d\n", file.GetNumChannels());
  std::printf("bits: %d\n", file.GetBitsPerSample());
  std::printf("valid bits: %d\n", file.GetValidBitsPerSample());
  std::printf("float: %d\n", file.IsFloat() ? 1 : 0);
  std::printf("byte order: %s\n", file.IsByteSwapped() ? "big-endian" : "little-endian");
  std::printf("frames: %lld\n", static_cast<long long>(file.GetNumSamples()));
  std::printf("data offset: %llu\n", static_cast<unsigned long long>(file.GetDataOffset()));
  std::printf("data length: %llu\n", static_cast<unsigned long long>(file.GetDataLength()));
  if (file.GetTimeReference() >= 0) {
    std::printf("time reference: %lld\n", static_cast<long long>(file.GetTimeReference()));
  } else {
    std::printf("time reference: none\n");
  }
  if (file.GetTrackNumber() >= 0) {
    std::printf("track: %d\n", file.GetTrackNumber());
  } else {
    std::printf("track: none\n");
  }

  WaveFileParser parser;
  if (!parser.Open(wide.c_str())) return 0;  // not RIFF: no bext or iXML
  if (parser.HasBext()) {
    const uint8_t* body = parser.GetBext();
    auto text = [&](const char* key, int offset, int size) {
      PrintText(key, plat::NarrowToUtf16(GetBextText(body, offset, size)));
    };
    text("bext description", bext::kDescription, bext::kDescriptionSize);
    text("bext originator", bext::kOriginator, bext::kOriginatorSize);
    text("bext originator reference", bext::kOriginatorReference, bext::kOriginatorReferenceSize);
    text("bext origination date", bext::kOriginationDate, bext::kOriginationDateSize);
    text("bext origination time", bext::kOriginationTime, bext::kOriginationTimeSize);
    std::printf("bext time reference: %llu\n", static_cast<unsigned long long>(GetBextTimeReference(body)));
    std::printf("bext version: %u\n", unsigned(GetBextVersion(body)));
  }
  if (parser.HasIXml()) {
    ImportedAudioMetadata metadata;
    if (ReadIXmlClipMetadata(&metadata, parser)) {
      PrintText("ixml project", metadata.project);
      PrintText("ixml tape", metadata.tape);
      PrintText("ixml scene", metadata.scene);
      PrintText("ixml take", metadata.take);
      PrintText("ixml note", metadata.note);
      std::string channels;
      for (int i = metadata.channels.FindNextSet(0); i >= 0; i = metadata.channels.FindNextSetAfter(i)) {
        if (!channels.empty()) channels += ",";
        channels += std::to_string(i + 1);
      }
      std::printf("ixml channels: %s\n", channels.c_str());
    }
  }
  return 0;
}

int RunDump(const std::string& path, const std::string& outPath) {
  const std::u16string wide = plat::Utf8ToUtf16(path);
  AudioFile file;
  if (!file.OpenFile(wide.c_str())) {
    std::fprintf(stderr, "audio: cannot open %s\n", path.c_str());
    return 1;
  }
  if (!file.LoadHeader()) return Refuse(path);
  const int64_t frameBytes = int64_t(file.GetNumChannels()) * int64_t(file.GetBitsPerSample() / 8);
  if (frameBytes <= 0) return Refuse(path);
  // Blocks are bounded in bytes, not frames: a header may claim thousands of channels.
  constexpr int64_t kBlockBytes = int64_t(4) << 20;
  const int64_t blockFrames = std::max<int64_t>(1, std::min<int64_t>(65536, kBlockBytes / frameBytes));
  std::vector<uint8_t> buffer(size_t(blockFrames * frameBytes));
  // A named output is written beside its place and renamed only when whole.
  const std::string temp = outPath.empty() ? std::string() : outPath + ".part";
  std::FILE* out = stdout;
  if (!outPath.empty()) {
    out = std::fopen(temp.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "audio: cannot write %s\n", outPath.c_str());
      return 1;
    }
  }
  const int64_t frames = file.GetNumSamples();
  int status = 0;
  for (int64_t at = 0; at < frames;) {
    const int32_t want = int32_t(std::min<int64_t>(blockFrames, frames - at));
    const int32_t got = file.ReadSamplesAt(at, buffer.data(), want);
    if (got <= 0) {
      std::fprintf(stderr, "audio: read failed at frame %lld\n", static_cast<long long>(at));
      status = 1;
      break;
    }
    if (std::fwrite(buffer.data(), size_t(frameBytes), size_t(got), out) != size_t(got)) {
      std::fprintf(stderr, "audio: cannot write %s\n", outPath.empty() ? "the output" : outPath.c_str());
      status = 1;
      break;
    }
    at += got;
  }
  const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!closed && status == 0) {
    std::fprintf(stderr, "audio: cannot write %s\n", outPath.empty() ? "the output" : outPath.c_str());
    status = 1;
  }
  if (!outPath.empty()) {
    std::error_code ec;
    std::string error;
    if (status == 0 && !plat::ReplaceWithFile(temp, outPath, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      ec = std::make_error_code(std::errc::io_error);
    }
    if (status != 0 || ec) {
      std::remove(temp.c_str());
      if (ec) std::fprintf(stderr, "audio: cannot write %s\n", outPath.c_str());
      status = 1;
    }
  }
  return status;
}

int RunAudio(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return ToolUsage("audio");
  const std::string verb = argv[0];
  const ToolArgs a = ToolArgs::Parse(std::vector<std::string>(argv.begin() + 1, argv.end()));
  if (a.positional.size() != 1) return ToolUsage("audio");
  if (verb == "info") return RunInfo(a.positional[0]);
  if (verb == "dump") return RunDump(a.positional[0], a.Get("out"));
  return ToolUsage("audio");
}

ToolCommand audioCommand("audio", "(info FILE | dump FILE [--out RAW])",
                         "prints the format, data offset, time reference, track and bext/iXML fields of an audio "
                         "file, or dumps its samples as the reader delivers them (little-endian, interleaved)",
                         RunAudio);

}  // namespace
