// orvix-tool mxf: MXF files through the program's own reader.
//
//   mxf info FILE                       operational pattern, packages, tracks and timecode
//   mxf offsets FILE --track E:T [--from N --count K]
//                                       payload offset and size of edit units
//   mxf towav FILE OUTBASE              every sound track into OUTBASE_NN.wav
//   mxf index FILE --track E:T [--fif PATH] [--find POS ...]
//                                       loads the ".fif" (or builds and saves it) and finds
//                                       stream positions in it
//   mxf sound FILE --track E:T --at P --count N --channel C --bytes 2|3|4 --out RAW
//                                       fills samples through the media the factory makes
//   mxf wrap M2V [WAV] OUT.mxf [--d10]  wraps an elementary stream and a WAV (ForeignExportCommands.cpp)
//
// Exit status: 0 done; 1 when the file or the operation fails; 2 for a usage error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfIndexDatabase.h"
#include "formats/foreign/MxfMediaFactory.h"
#include "formats/foreign/MxfToWave.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"
#include "tools/ForeignExportCommands.h"
#include "tools/ToolCommand.h"
#include "tools/ToolOutput.h"

namespace {

std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }

bool ParseTrack(const std::string& text, int32_t* essence, int32_t* track) {
  return std::sscanf(text.c_str(), "%d:%d", essence, track) == 2 && *essence >= 0 && *track >= 0;
}

bool OpenReader(const std::string& path, Ptr<MxfFileReader>& reader) {
  reader = MxfFileReader::Create();
  if (!reader->Open(Wide(path).c_str())) {
    std::fprintf(stderr, "mxf: %s: %s\n", path.c_str(), reader->GetError().c_str());
    return false;
  }
  return true;
}

int Info(const std::string& path) {
  Ptr<MxfFileReader> reader;
  if (!OpenReader(path, reader)) return 1;
  std::printf("pattern %s\n", reader->GetOperationalPattern().c_str());
  const auto& essences = reader->GetEssences();
  for (std::size_t e = 0; e < essences.size(); ++e) {
    std::printf("package %zu umid %s tracks %zu\n", e, essences[e].packageUmid.c_str(), essences[e].tracks.size());
    for (std::size_t t = 0; t < essences[e].tracks.size(); ++t) {
      const MxfTrackRecord& r = essences[e].tracks[t];
      const char* kind = r.mediaKind == 0 ? "sound" : r.mediaKind == 1 ? "picture" : "unknown";
      std::printf("track %zu:%zu kind %s label \"%s\" code %d rate %d/%d origin %" PRId64 " duration %" PRId64, e, t,
                  kind, MxfFileReader::EssenceLabel(r.essenceCode, r.essenceSubKind), r.essenceCode,
                  r.editRate.numerator, r.editRate.denominator, r.origin, r.duration);
      if (r.mediaKind == 0)
        std::printf(" channels %d bits %d samplerate %d samples %" PRId64 " wavedata %d", r.channels,
                    r.bytesPerSample * 8, r.sampleRate, r.totalSamples, r.waveDataOffset);
      if (r.mediaKind == 1)
        std::printf(" mpeg %d dv %d", reader->GetMpegPattern(int32_t(t), int32_t(e)), r.isDv ? 1 : 0);
      std::printf("\n");
    }
  }
  if (reader->HasTimecode()) std::printf("timecode %s\n", reader->GetStartTimecode().ToText().c_str());
  else std::printf("timecode none\n");
  return 0;
}

int Offsets(const std::string& path, const ToolArgs& a) {
  int32_t e = 0, t = 0;
  if (!ParseTrack(a.Get("track"), &e, &t)) return ToolUsage("mxf");
  Ptr<MxfFileReader> reader;
  if (!OpenReader(path, reader)) return 1;
  const int64_t count = reader->GetEditUnitCount(t, e);
  const int64_t from = std::strtoll(a.Get("from", "0").c_str(), nullptr, 10);
  const int64_t k = a.Has("count") ? std::strtoll(a.Get("count").c_str(), nullptr, 10) : count - from;
  for (int64_t u = from; u < from + k; ++u) {
    int64_t offset = 0, size = 0;
    if (!reader->GetOffsetOfEditUnit(t, e, u, &offset, &size)) {
      std::fprintf(stderr, "mxf offsets: no edit unit %" PRId64 "\n", u);
      return 1;
    }
    std::printf("%" PRId64 " %" PRId64 " %" PRId64 "\n", u, offset, size);
  }
  return 0;
}

int ToWav(const std::string& path, const std::string& base) {
  const MxfToWaveResult result = MxfToWave(Wide(path).c_str(), Wide(base));
  for (const auto& p : result.paths) std::printf("%s\n", plat::Utf16ToUtf8(p).c_str());
  if (!result.ok) {
    std::fprintf(stderr, "mxf towav: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}

int Index(const std::string& path, const ToolArgs& a, const std::vector<int64_t>& finds) {
  int32_t e = 0, t = 0;
  if (!ParseTrack(a.Get("track"), &e, &t)) return ToolUsage("mxf");
  const std::u16string media = Wide(path);
  const std::u16string fif = a.Has("fif") ? Wide(a.Get("fif")) : MxfIndexDatabase::GetIndexFileName(media);
  MxfIndexDatabase db;
  if (db.Load(fif.c_str(), media.c_str())) {
    std::printf("loaded %d entries, length %" PRId64 "\n", db.GetCount(), db.GetTotalLength());
  } else {
    Ptr<MxfFileReader> reader;
    if (!OpenReader(path, reader)) return 1;
    MpegIndexDatabase built;
    bool stopped = false;
    if (!reader->GenerateIndexDatabase(t, e, built, &stopped)) {
      std::fprintf(stderr, "mxf index: Error: Couldnt generate index database\n");
      return 1;
    }
    db.SetDatabase(built);
    if (!db.Save(fif.c_str(), media.c_str())) {
      std::fprintf(stderr, "mxf index: Error: Couldnt save %s\n", plat::Utf16ToUtf8(fif).c_str());
      return 1;
    }
    std::printf("built %d entries, length %" PRId64 "\n", db.GetCount(), db.GetTotalLength());
  }
  for (int64_t p : finds) std::printf("find %" PRId64 " %d\n", p, db.FindEntry(p));
  return 0;
}

int Sound(const std::string& path, const ToolArgs& a) {
  int32_t e = 0, t = 0;
  if (!ParseTrack(a.Get("track"), &e, &t) || !a.Has("out")) return ToolUsage("mxf");
  const int64_t at = std::strtoll(a.Get("at", "0").c_str(), nullptr, 10);
  const int32_t count = std::atoi(a.Get("count", "0").c_str());
  const int32_t channel = std::atoi(a.Get("channel", "0").c_str());
  const int32_t bytes = std::atoi(a.Get("bytes", "2").c_str());
  if (count < 0 || count > (1 << 26) || bytes < 2 || bytes > 4) return ToolUsage("mxf");
  Ptr<MxfFileReader> reader;
  Ptr<VMedia> media = CreateMediaFromMxfFile(reader, Wide(path), e, t, MediaGuid());
  Ptr<VSound> sound = media ? CheckedPtrCast<VSound>(media) : Ptr<VSound>();
  if (!sound) {
    std::fprintf(stderr, "mxf sound: track %d:%d gives no sound\n", e, t);
    return 1;
  }
  std::vector<uint8_t> out(std::size_t(count) * std::size_t(bytes), 0xA5);
  const bool ok = sound->FillBufferWithSamples(out.data(), SAMPLE64(at), count, channel, bytes);
  std::printf("class %s filled %s samples %" PRId64 "\n", sound->GetClassName(), ok ? "true" : "false",
              sound->GetNumSamples());
  if (!ok) return 1;
  ToolOutputFile file(a.Get("out"));
  if (!file.Write(out.data(), out.size()) || !file.Commit()) {
    std::fprintf(stderr, "mxf sound: %s\n", file.Error().c_str());
    return 1;
  }
  return 0;
}

int RunMxf(const std::vector<std::string>& args) {
  if (args.size() < 2) return ToolUsage("mxf");
  if (args[0] == "wrap") return RunMxfWrap(ToolArgs::Parse(args, {"d10"}));
  const std::string& verb = args[0];
  const std::string& path = args[1];
  std::vector<std::string> rest(args.begin() + 2, args.end());
  std::vector<int64_t> finds;
  // "--find" takes every number after it.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != "--find") continue;
    std::size_t j = i + 1;
    while (j < rest.size() && rest[j].rfind("--", 0) != 0) finds.push_back(std::strtoll(rest[j++].c_str(), nullptr, 10));
    rest.erase(rest.begin() + std::ptrdiff_t(i), rest.begin() + std::ptrdiff_t(j));
    --i;
  }
  if (verb == "towav") return rest.size() == 1 ? ToWav(path, rest[0]) : ToolUsage("mxf");
  const ToolArgs a = ToolArgs::Parse(rest);
  if (verb == "info") return Info(path);
  if (verb == "offsets") return Offsets(path, a);
  if (verb == "index") return Index(path, a, finds);
  if (verb == "sound") return Sound(path, a);
  return ToolUsage("mxf");
}

const ToolCommand g_mxf("mxf", "info|offsets|towav|index|sound FILE ... | wrap M2V [WAV] OUT.mxf [--d10]",
                        "MXF files through the program's reader: tracks, edit-unit offsets, WAV unpacking, the "
                        "\".fif\" index and sound fills",
                        RunMxf);

}  // namespace
