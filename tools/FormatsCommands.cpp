// orvix-tool formats: project and edit-list files as the project formats read them.
//
//   formats mt new --tracks N [--rate R] [--fps F] OUT.MT
//                                   a new, empty MT project (R in Hz, 48000 by default;
//                                   F a frame-rate name, "25", "29.97 DF",
//                                   ..., or its code 0 to 11; 25 by default)
//   formats mt info FILE            header, tables, waves, marks and objects as text
//   formats mt attach FILE AUDIO    adds a WAV file, or every audio entry of a native
//                                   container, as an external file and its waves;
//                                   prints "file N" and one "wave W" a wave
//   formats mt embed FILE NAME PATH copies PATH into the project as object NAME
//   formats mt extract FILE NAME PATH
//                                   copies object NAME out into PATH
//   formats mt wave FILE W          the sound description of wave W
//   formats mt resave FILE          loads every area and writes it back
//   formats mt save-as PROJECT OUT.MT [--kwl3]
//                                   exports a native project as a whole MT project (as
//                                   the Export menu's MT command does); an
//                                   MT PROJECT is opened and saved under the new name
//                                   by its own context
//   formats mt save FILE            imports an MT project and saves it back in place
//   formats cookie FILE             the file's cookie by its type
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/DFile.h"
#include "formats/project/MTFileCookies.h"
#include "formats/project/MTProject.h"
#include "formats/project/MTRecords.h"
#include "media/audio/AudioFile.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/ZabFile.h"
#include "media/store/MediaGuid.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "tools/FormatsImport.h"
#include "tools/ToolCommand.h"

// formats context and formats projinfo (FormatsContextCommands.cpp).
int RunFormatsContext(const std::vector<std::string>& args);
int RunFormatsProjinfo(const std::vector<std::string>& args);
// formats qn4 write and formats tokens --format qn4 (FormatsQn4Commands.cpp).
int RunFormatsQn4(const std::vector<std::string>& args);
int RunFormatsQn4Tokens(const std::string& path);
// formats cmx, formats textline and formats tokens --format qn3 (FormatsCmxCommands.cpp).
int RunFormatsCmx(const std::vector<std::string>& args);
int RunFormatsTextline(const std::vector<std::string>& args);
int RunFormatsQn3Tokens(const std::string& path);
// formats opentl write and formats tokens --format opentl (FormatsOpenTlCommands.cpp).
int RunFormatsOpenTl(const std::vector<std::string>& args);
int RunFormatsOpenTlTokens(const std::string& path);

namespace {

using namespace mt;

std::u16string Wide(const std::string& path) { return plat::Utf8ToUtf16(path); }

std::string Text(const uint8_t* field, size_t size) {
  return std::string(reinterpret_cast<const char*>(field), TextLength(field, size));
}

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "formats: %s %s\n", what, path.c_str());
  return 1;
}

/// A frame-rate code from its number or its name (spaces and case ignored).
int ParseFrameRate(const std::string& text) {
  auto squeeze = [](std::string s) {
    std::string out;
    for (char c : s) {
      if (c != ' ') out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
  };
  for (int code = 0; code < kFrcCount; ++code) {
    if (squeeze(plat::Utf16ToUtf8(GetFRCName(code))) == squeeze(text)) return code;
  }
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    const int code = std::atoi(text.c_str());
    return code >= 0 && code < kFrcCount ? code : -2;
  }
  return -2;
}

int RunNew(const ToolArgs& args) {
  if (args.positional.size() != 1 || !args.Has("tracks")) return ToolUsage("formats");
  const int tracks = std::atoi(args.Get("tracks").c_str());
  const int rate = std::atoi(args.Get("rate", "48000").c_str());
  const int frc = ParseFrameRate(args.Get("fps", "25"));
  if (frc < 0) return Fail("unknown frame rate", args.Get("fps"));
  TimeDomain& domain = CurrentTimeDomain();
  if (!domain.SetSampleRate(rate)) return Fail("unsupported sample rate", args.Get("rate"));
  domain.SetFRC(frc);
  const std::string& out = args.positional[0];
  const std::u16string path = Wide(out);
  if (DFile::Exists(path.c_str())) return Fail("will not overwrite", out);
  DFile file;
  if (!file.Open(path.c_str(), 3)) return Fail("cannot create", out);
  MTProject project(&file);
  const bool ok = project.InitialiseProject(tracks) && project.SaveProject(MTProject::kAll);
  file.Close();
  if (!ok) {
    DFile::Delete(path.c_str());
    return Fail("cannot make a project of", args.Get("tracks") + " tracks");
  }
  std::printf("version: 0x%04x\ntracks: %d\n", project.GetVersion(), project.GetTrackCount());
  return 0;
}

void PrintList(const char* name, const uint8_t* list, int segments) {
  std::printf("%s:", name);
  for (int i = 0; i < segments && RunLength(list, i) != 0; ++i) std::printf(" %u@%u", RunLength(list, i), RunStart(list, i));
  std::printf("\n");
}

int RunInfo(const std::string& path) {
  DFile file;
  if (!file.Open(Wide(path).c_str(), 1)) return Fail("cannot open", path);
  MTProject p(&file);
  if (!p.LoadProject(MTProject::kAll)) return Fail("cannot load", path);
  const uint8_t* h = p.Header();
  std::printf("version: 0x%04x\n", p.GetVersion());
  std::printf("tracks: %d\n", p.GetTrackCount());
  std::printf("frame rate: %s\n", plat::Utf16ToUtf8(GetFRCName(p.GetFrameRateCode())).c_str());
  std::printf("fps: %u\nframe rate kind: %u\n", h[header::kFps], h[header::kRateKind]);
  std::printf("sample rate: %d\n", p.GetSampleRate());
  std::printf("block size: 0x%08x\nblock base: 0x%08x\n", p.GetBlockSize(), p.GetBlockBase());
  std::printf("next free block: %u\n", p.GetNextFreeBlock());
  std::printf("cookie: 0x%08x\n", p.GetCookie());
  std::printf("sat: 0x%x %u\n", Get32(h, header::kSatOffset), Get32(h, header::kSatSize));
  std::printf("mark area: 0x%x %u tail %u\n", Get32(h, header::kMarkOffset), Get32(h, header::kMarkSize),
              Get16(h, header::kTailMark));
  std::printf("edl base: 0x%08x\nedl records: %d\n", Get32(h, header::kEdlBase), p.GetEdlRecordCount());
  PrintList("edl runs", h + header::kEdlList, kEdlSegments);
  std::printf("waves: %d of %d\n", p.GetWaveCount(), p.GetWaveMaximum());
  PrintList("wave runs", h + header::kWaveList, kWaveTableSegments);
  std::printf("objects: %d\n", p.GetObjectCount());
  PrintList("object runs", p.Aux() + aux::kObjectList, kObjectTableSegments);
  for (int n = 1; n <= int(kExtfileCount); ++n) {
    const uint8_t* e = p.GetExtfile(n);
    if (e == nullptr) continue;
    std::printf("file %d: %s type %u block 0x%x base 0x%x cookie 0x%08x\n", n,
                Text(e + extfile::kName, extfile::kNameField).c_str(), e[extfile::kType],
                Get32(e, extfile::kBlockSize), Get32(e, extfile::kBlockBase), Get32(e, extfile::kCookie));
  }
  for (int t = 0; t < p.GetTrackCount(); ++t) {
    const uint8_t* r = p.Track(t);
    std::printf("track %d: %s\n", int(r[track::kNumber]), Text(r + track::kName, track::kNameField).c_str());
  }
  for (int w = 0; w < p.GetWaveCount(); ++w) {
    const uint8_t* r = p.Wave(w);
    if ((r[wave::kFlags] & wave::kInUse) == 0) continue;
    std::printf("wave %d: file %u local %u size %u birth %u offset %u bits %u format 0x%02x layout %u\n", w,
                r[wave::kFile], Get16(r, wave::kLocal), Get32(r, wave::kSize), Get32(r, wave::kBirth),
                Get32(r, wave::kOffset), r[wave::kBitsPerFrame], r[wave::kFormat], r[wave::kLayout]);
  }
  for (int k = 0; k + 1 < p.GetMarkRecordCount(); ++k) {
    const uint8_t* r = p.Mark(k + 1);
    if (Get16(r, mark::kIndex) & mark::kFree) continue;
    std::printf("mark %d: %u %s\n", k, Get32(r, mark::kTime), Text(r + mark::kName, 20).c_str());
  }
  for (int j = 0; j < p.GetObjectCount(); ++j) {
    const uint8_t* d = p.Object(j);
    if ((d[object::kStatus] & object::kInUse) == 0) continue;
    std::printf("object %d: %s size %u status 0x%02x\n", j, MTProject::ObjectName(d).c_str(), Get32(d, object::kSize),
                d[object::kStatus]);
  }
  return 0;
}

/// The description of a WAV file's samples as one stretch of the file.
bool DescribeWav(const std::u16string& path, SoundFileInfo& map) {
  AudioFile audio;
  if (!audio.OpenFile(path.c_str()) || !audio.LoadHeader()) return false;
  map.bigEndian = audio.IsByteSwapped();
  map.isFloat = audio.IsFloat();
  map.bitsPerSample = audio.GetBitsPerSample();
  map.channels = audio.GetNumChannels();
  map.rateNumerator = audio.GetSampleRate();
  map.length = audio.GetNumSamples();
  if (audio.GetTimeReference() > 0 && map.rateNumerator > 0) {
    map.startTime = SAMPLE64(PTU(audio.GetTimeReference() * (kPtuPerSecond / map.rateNumerator)));
  }
  map.segments.push_back(SoundFileSegment{int64_t(audio.GetDataOffset()), int64_t(audio.GetDataLength())});
  map.segmentCount = 1;
  return true;
}

/// Runs `change` on a copy of the MT file `path` (written beside the file a link names)
/// and puts the copy in its place only when `change` succeeded: a killed or failed
/// change leaves the file as it was, never half changed or longer.
template <typename Change>
int ChangeThroughCopy(const std::string& path, Change change) {
  const std::string native = plat::ToNativePath(std::string_view(path));
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return Fail("cannot open", path);
  if (!S_ISREG(st.st_mode)) return Fail("not a regular file:", path);
  const std::string staged = plat::ReplaceDestination(native) + "." + std::to_string(::getpid()) + ".new";
  std::error_code error;
  if (!std::filesystem::copy_file(native, staged, std::filesystem::copy_options::overwrite_existing, error)) {
    ::unlink(staged.c_str());
    return Fail("cannot copy", path);
  }
  int status = 0;
  {
    DFile file;
    if (!file.Open(Wide(staged).c_str(), 5)) {
      status = Fail("cannot open", staged);
    } else {
      MTProject p(&file);
      status = p.LoadProject(MTProject::kAll) ? change(p) : Fail("cannot load", path);
      if (status == 0 && ::fsync(file.GetHandle()) != 0) status = Fail("cannot save", path);
    }
  }
  std::string why;
  if (status == 0 && !plat::ReplaceWithFile(staged, native, &why)) status = Fail("cannot save", path + ": " + why);
  ::unlink(staged.c_str());
  return status;
}

int Attach(MTProject& p, const std::string& path, const std::string& audio) {
  const std::u16string source = Wide(audio);
  std::vector<std::pair<int, SoundFileInfo>> maps;
  const int type = MTProject::FileTypeOf(source);
  if (type == MTProject::kTypeZAB || type == MTProject::kTypeS24 || type == MTProject::kTypeOMF) {
    ZabFile container;
    if (!container.OpenExisting(source.c_str())) return Fail("cannot open", audio);
    for (int i = 0; i < container.GetEntryCount(); ++i) {
      SoundFileInfo map;
      if (ZabFile::EntryToSoundFileInfo(*container.GetEntry(i), map)) maps.emplace_back(i, map);
    }
  } else {
    SoundFileInfo map;
    if (!DescribeWav(source, map)) return Fail("cannot read", audio);
    maps.emplace_back(0, map);
  }
  const int number = p.AttachFile(source.c_str(), MediaGuid());
  if (number < 0) return Fail("cannot attach", audio);
  std::printf("file %d\n", number);
  for (auto& [local, map] : maps) {
    const int w = p.CreateWave(number, local, map);
    if (w < 0) return Fail("cannot make a wave of", audio);
    std::printf("wave %d\n", w);
  }
  if (!p.SaveProject(MTProject::kAll)) return Fail("cannot save", path);
  return 0;
}

int RunAttach(const std::string& path, const std::string& audio) {
  return ChangeThroughCopy(path, [&](MTProject& p) { return Attach(p, path, audio); });
}

int RunEmbed(const std::string& path, const std::string& name, const std::string& from) {
  return ChangeThroughCopy(path, [&](MTProject& p) {
    if (!p.EmbedObject(name.c_str(), Wide(from).c_str(), 0)) return Fail("cannot embed", from);
    if (!p.SaveProject(MTProject::kHeader | MTProject::kSat | MTProject::kAux | MTProject::kObject)) {
      return Fail("cannot save", path);
    }
    return 0;
  });
}

int RunExtract(const std::string& path, const std::string& name, const std::string& to) {
  DFile file;
  if (!file.Open(Wide(path).c_str(), 1)) return Fail("cannot open", path);
  MTProject p(&file);
  if (!p.LoadProject(MTProject::kObject)) return Fail("cannot load", path);
  const int j = p.FindObject(name.c_str());
  if (j < 0) return Fail("no object", name);
  if (!p.ExtractObject(j, Wide(to).c_str())) return Fail("cannot extract to", to);
  return 0;
}

int RunWave(const std::string& path, int w) {
  DFile file;
  if (!file.Open(Wide(path).c_str(), 1)) return Fail("cannot open", path);
  MTProject p(&file);
  if (!p.LoadProject(MTProject::kAll)) return Fail("cannot load", path);
  SoundFileInfo map;
  if (!p.WaveToFileMap(map, w)) return Fail("no wave map for", std::to_string(w));
  std::printf("byte order: %s\n", map.bigEndian ? "big-endian" : "little-endian");
  std::printf("bits: %d\nchannels: %d\nrate: %d/%d\nframes: %lld\nstart: %lld\n", map.bitsPerSample, map.channels,
              map.rateNumerator, map.rateDenominator, static_cast<long long>(map.length),
              static_cast<long long>(map.startTime.GetPtu()));
  for (const SoundFileSegment& s : map.segments) {
    std::printf("segment: %lld %lld\n", static_cast<long long>(s.fileOffset), static_cast<long long>(s.byteLength));
  }
  return 0;
}

int RunResave(const std::string& path) {
  return ChangeThroughCopy(path, [&](MTProject& p) {
    return p.SaveProject(MTProject::kAll) ? 0 : Fail("cannot save", path);
  });
}

int RunFormats(const std::vector<std::string>& raw) {
  if (raw.empty()) return ToolUsage("formats");
  if (raw[0] == "context") return RunFormatsContext(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "projinfo") return RunFormatsProjinfo(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "cookie") {
    if (raw.size() != 2) return ToolUsage("formats");
    uint32_t cookie = 0;
    if (!ReadFileCookieByType(Wide(raw[1]).c_str(), cookie)) return Fail("no cookie for", raw[1]);
    std::printf("cookie: 0x%08x\n", cookie);
    return 0;
  }
  if (raw[0] == "qn4") return RunFormatsQn4(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "tokens" && raw.size() == 4 && raw[1] == "--format" && raw[2] == "qn4") return RunFormatsQn4Tokens(raw[3]);
  if (raw[0] == "cmx") return RunFormatsCmx(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "textline") return RunFormatsTextline(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "tokens" && raw.size() == 4 && raw[1] == "--format" && raw[2] == "qn3") return RunFormatsQn3Tokens(raw[3]);
  if (raw[0] == "opentl") return RunFormatsOpenTl(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "tokens" && raw.size() == 4 && raw[1] == "--format" && raw[2] == "opentl") {
    return RunFormatsOpenTlTokens(raw[3]);
  }
  if (raw[0] == "import") return RunFormatsImport(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "pull") return RunFormatsPull(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "adl") return RunFormatsAdl(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "plugins") return RunFormatsPlugins(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] == "tokens") return RunFormatsTokens(std::vector<std::string>(raw.begin() + 1, raw.end()));
  if (raw[0] != "mt" || raw.size() < 2) return ToolUsage("formats");
  const std::string verb = raw[1];
  const ToolArgs args = ToolArgs::Parse(std::vector<std::string>(raw.begin() + 2, raw.end()));
  const std::vector<std::string>& pos = args.positional;
  if (verb == "new") return RunNew(args);
  if (verb == "info" && pos.size() == 1) return RunInfo(pos[0]);
  if (verb == "attach" && pos.size() == 2) return RunAttach(pos[0], pos[1]);
  if (verb == "embed" && pos.size() == 3) return RunEmbed(pos[0], pos[1], pos[2]);
  if (verb == "extract" && pos.size() == 3) return RunExtract(pos[0], pos[1], pos[2]);
  if (verb == "resave" && pos.size() == 1) return RunResave(pos[0]);
  if (verb == "wave" && pos.size() == 2) return RunWave(pos[0], std::atoi(pos[1].c_str()));
  if (verb == "save-as" || verb == "save") return RunFormatsMt(std::vector<std::string>(raw.begin() + 1, raw.end()));
  return ToolUsage("formats");
}

ToolCommand formatsCommand("formats",
                           "(mt new --tracks N [--rate R] [--fps F] OUT.MT | mt info FILE | mt attach FILE AUDIO | "
                           "mt embed FILE NAME PATH | mt extract FILE NAME PATH | mt wave FILE W | mt resave FILE | cookie FILE | "
                           "import FILE [--format calls|adl|qn4|opentl|thomson] [--fades-on-clips] [--search-media] [--project P | --new AUDIO VIDEO] [--open] [--option K=V]... "
                           "[--answer TEXT]... [--media L=/FOLDER]... [--base FOLDER] [--calls] [--render TRACK OUT.wav] "
                           "[--clip-samples TRACK:N OUT.wav] [--save OUT] [--dump] | pull P [--media L=/FOLDER] [--base FOLDER] | "
                           "context KIND [--project-path P] | projinfo FILE [--media] | projinfo write OUT --version N "
                           "[--name T] [--notes T] [--sample-rate R] [--frame-rate NUM/DEN] [--drop] [--number-a N] "
                           "[--number-b N] | adl timecode TEXT [--rate N/D] | tokens --format adl|qn4|opentl FILE | "
                           "adl write CALLS OUT.adl | adl export PROJECT OUT.adl [--copy-media] [--convert-rate] [--snap] [--answer yes|no] [--media L=/FOLDER] [--base FOLDER] | "
                           "qn4 write CALLS OUT.qn | mt save-as PROJECT OUT.MT [--kwl3] | mt save FILE | "
                           "cmx read FILE [--fps N] [--numbered-reels] [--write OUT] [--sort record|source] "
                           "[--joins CHANNELS,IN,OUT] [--pieces] | textline LINE OP... | tokens --format qn3 FILE | opentl write CALLS OUT.tl | "
                           "plugins scan DIR | plugins import NAME FILE (--project P | --new AUDIO VIDEO) [import options] | "
                           "plugins export NAME PROJECT [--base FOLDER] [--media L=/FOLDER])",
                           "MT project files: makes a new one, prints its header, tables, waves, marks and objects, "
                           "attaches audio files as waves, embeds and extracts objects, prints a wave's sound "
                           "description, loads and saves every area; prints a media file's cookie by its type; imports "
                           "a file (a calls file, an AES31 decision list, a QN4 edit list, an OpenTL project or a Thomson XML project) through the push/pull seam, or prints what a "
                           "writer reads of a project; prints a project context's answers and a native project's "
                           "header; reads a decision list's timecode and lists its tokens; writes decision lists from calls "
                           "and exports projects as decision lists with their audio; writes a QN4 edit list call by call; "
                           "reads, sorts, searches and writes CMX-style edit decision lists; runs the text line "
                           "tokenizer's readers on a line; lists a QN3 edit list's tokens; writes an OpenTL project call by call; "
                           "loads the file-format plug-ins of a folder, imports and exports through a plug-in of the base folder's "
                           "plug-in folder",
                           RunFormats);

}  // namespace
