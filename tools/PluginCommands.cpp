// Plug-in commands:
//
//   plugins scan processor [DIR]
//       loads every processor plug-in library of DIR (the "Effects\Gloam" folder under
//       the base folder) and its sub-folders: "ID<TAB>NAME<TAB>type T<TAB>mode M<TAB>
//       channels C<TAB>editor E<TAB>PATH"; a library whose id its host already holds,
//       one of another interface version and every refused file: "skipped PATH: REASON"
//   plugins scan offline [DIR]
//       loads every offline process library of DIR ("Effects\Offline"): "NAME<TAB>PATH";
//       the protected ones, a second library of a name and refused files are skipped
//   plugins scan ladspa [DIR]...
//   plugins scan lv2
//       lists the LV2 plug-ins that can be hosted ("URI<TAB>NAME<TAB>BINARY"), then the
//       others with the reason ("skipped URI: unavailable: REASON")
//   plugins scan vst [DIR]...
//       asks every VST 2 library of the VST folders and their sub-folders for its effect
//       (in a child process, through the scan cache) and lists its parameters; a library
//       that faults, hangs or refuses: "skipped PATH: unavailable: REASON"
//       lists the plug-ins the LADSPA scan finds ("LABEL<TAB>ID<TAB>NAME<TAB>PATH"), then
//       every file it skipped with the reason ("skipped PATH: REASON")
//   filter apply (--inverse|--flash|--ladspa LABEL|--vst NAME) [--param I=V]... IN.wav OUT.wav
//                [--bits 16|float] [--block N] [--rate R]
//       runs a track filter over every channel of a file (one filter per channel) in
//       blocks of N samples (1024), as the playback engine does: on 16-bit samples or on
//       floats; parameters are on the filter's 0..1 scale. Prints every parameter with
//       the value its port holds, the time the blocks took and the allocations the
//       filters made in the blocks after the first.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "base/Ptr.h"
#include "effects/DMOFilter.h"
#include "effects/OfflineProcessDLL.h"
#include "effects/LadspaPlugins.h"
#include "effects/Lv2Plugins.h"
#include "effects/PluginLibrary.h"
#include "effects/VFilter.h"
#include "effects/VSTAudioPluggin.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/WaveFileParser.h"
#include "media/audio/waveFileWriter.h"
#include "mixer/AudioProcessorPluginLibrary.h"
#include "platform/ReplaceFile.h"
#include "runtime/RegistryProfile.h"
#include "platform/WinText.h"
#include "tools/ToolCommand.h"
#include "tools/ToolGuard.h"

namespace {

int PluginToolFail(const std::string& why) {
  std::fprintf(stderr, "error: %s\n", why.c_str());
  return 1;
}

int RunPluginsScan(const std::vector<std::string>& args) {
  if (args.size() < 2 || args[0] != "scan") return ToolUsage("plugins");
  const std::string kind = args[1];
  if (kind == "ladspa") {
    std::vector<std::string> folders = args.size() > 2 ? std::vector<std::string>(args.begin() + 2, args.end())
                                                       : pluginlib::LadspaFolders();
    LadspaCatalog catalog(folders);
    catalog.Scan();
    for (const LadspaEntry& e : catalog.GetEntries()) {
      std::printf("%s\t%lu\t%s\t%s\n", e.label.c_str(), e.uniqueId, e.name.c_str(), e.path.c_str());
    }
    for (const pluginlib::Refusal& r : catalog.GetRefusals()) {
      std::printf("skipped %s: %s\n", r.path.c_str(), r.reason.c_str());
    }
    return 0;
  }
  if (kind == "lv2") {
    if (!lv2host::Available()) return PluginToolFail("this build does not host LV2 plug-ins");
    for (const Lv2Entry& e : lv2host::ListPlugins()) {
      const std::string refusal = pluginlib::CheckLibrary(e.binary, pluginlib::Lv2Folders());
      if (refusal.empty()) {
        std::printf("%s\t%s\t%s\n", e.uri.c_str(), e.name.c_str(), e.binary.c_str());
      } else {
        std::printf("skipped %s: %s\n", e.uri.c_str(), refusal.c_str());
      }
    }
    // Those a child process found it cannot host, with the reason.
    for (const pluginlib::Refusal& r : lv2host::ListUnavailable()) {
      std::printf("skipped %s: unavailable: %s\n", r.path.c_str(), r.reason.c_str());
    }
    return 0;
  }
  if (kind == "vst") {
    if (args.size() > 2) VSTAudioPluggin::SetFolders(std::vector<std::string>(args.begin() + 2, args.end()));
    std::vector<pluginlib::Refusal> refused;
    for (const std::string& folder : VSTAudioPluggin::GetFolders()) pluginlib::FindLibraries(folder, true, &refused);
    // What each library answered in its child process; none is loaded here.
    for (const VSTAudioPluggin::Scanned& s : VSTAudioPluggin::ScanFolders()) {
      if (!s.ok) {
        std::printf("skipped %s: unavailable: %s\n", s.path.c_str(), s.reason.c_str());
        continue;
      }
      for (const std::vector<std::string>& r : s.records) {
        if (r.size() >= 2 && r[0] == "vst") std::printf("%s\t%s parameters\n", s.name.c_str(), r[1].c_str());
        if (r.size() >= 4 && r[0] == "param") std::printf("  %s %s = %s\n", r[1].c_str(), r[2].c_str(), r[3].c_str());
      }
    }
    for (const pluginlib::Refusal& r : refused) std::printf("skipped %s: %s\n", r.path.c_str(), r.reason.c_str());
    return 0;
  }
  if (kind == "processor") {
    const std::string folder = args.size() > 2 ? args[2] : pluginlib::EffectsSubFolder("Gloam");
    std::map<std::pair<int32_t, int32_t>, std::string> held;  // (type, id) -> the first library
    std::vector<std::string> skipped;
    for (const ProcessorPluginFound& f : ScanProcessorLibraries(folder)) {
      if (!f.plugin) {
        skipped.push_back("skipped " + f.path + ": " + f.reason);
        continue;
      }
      const auto key = std::make_pair(f.plugin->GetKind(), f.plugin->GetTypeId());
      const auto first = held.find(key);
      if (first != held.end()) {
        skipped.push_back("skipped " + f.path + ": id " + std::to_string(key.second) + " of type " +
                          std::to_string(key.first) + " is held by " + first->second);
        continue;
      }
      held.emplace(key, f.path);
      std::printf("%d\t%s\ttype %d\tmode %d\tchannels %d\teditor %d\t%s\n", f.plugin->GetTypeId(),
                  plat::Utf16ToUtf8(f.plugin->GetName()).c_str(), f.plugin->GetKind(), f.plugin->GetLayout(),
                  f.plugin->GetBandsServed(), f.plugin->HasEditor() ? 1 : 0, f.path.c_str());
    }
    for (const std::string& line : skipped) std::printf("%s\n", line.c_str());
    return 0;
  }
  if (kind == "offline") {
    const std::string folder = args.size() > 2 ? args[2] : pluginlib::EffectsSubFolder("Offline");
    const std::u16string protectedList =
        GetProgramProfile().GetProfileString(u"Effects", u"Protected Offline Plugins", u"");
    std::map<std::u16string, std::string> names;
    std::vector<std::string> skipped;
    for (const OfflineLibraryFound& f : ScanOfflineLibraries(folder, protectedList)) {
      if (f.name.empty()) {
        skipped.push_back("skipped " + f.path + ": " + f.reason);
      } else if (!names.emplace(f.name, f.path).second) {
        skipped.push_back("skipped " + f.path + ": the name \"" + plat::Utf16ToUtf8(f.name) + "\" is held by " +
                          names[f.name]);
      } else {
        std::printf("%s\t%s\n", plat::Utf16ToUtf8(f.name).c_str(), f.path.c_str());
      }
    }
    for (const std::string& line : skipped) std::printf("%s\n", line.c_str());
    return 0;
  }
  return ToolUsage("plugins");
}

ToolCommand pluginsCommand("plugins",
                           "scan processor [DIR] | scan offline [DIR] | scan ladspa [DIR]... | scan lv2 | "
                           "scan vst [DIR]...",
                           "lists the plug-ins a scan finds and why it skipped any file", RunPluginsScan);

struct FilterToolOptions {
  std::string mode;
  std::string label;
  std::vector<std::pair<int32_t, float>> params;
  std::string in;
  std::string out;
  bool floatMode = false;
  int32_t block = 1024;
  double rate = 0.0;
};

bool ParseFilterOptions(const std::vector<std::string>& args, FilterToolOptions& o, std::string& error) {
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--inverse" || a == "--flash") {
      o.mode = a.substr(2);
    } else if (a == "--vst" && hasValue) {
      o.mode = "vst";
      o.label = args[++i];
    } else if (a == "--ladspa" && hasValue) {
      o.mode = "ladspa";
      o.label = args[++i];
    } else if (a == "--param" && hasValue) {
      const std::string p = args[++i];
      const size_t eq = p.find('=');
      char* end = nullptr;
      const long index = std::strtol(p.c_str(), &end, 10);
      if (eq == std::string::npos || end != p.c_str() + eq || index < 0 || index > 0xFFFF) {
        error = "bad --param " + p;
        return false;
      }
      const float value = std::strtof(p.c_str() + eq + 1, &end);
      if (*end != 0 || end == p.c_str() + eq + 1) {
        error = "bad --param " + p;
        return false;
      }
      o.params.emplace_back(int32_t(index), value);
    } else if (a == "--bits" && hasValue) {
      const std::string b = args[++i];
      if (b != "16" && b != "float") {
        error = "--bits takes 16 or float";
        return false;
      }
      o.floatMode = b == "float";
    } else if (a == "--block" && hasValue) {
      o.block = std::atoi(args[++i].c_str());
      if (o.block < 1 || o.block > 1 << 20) {
        error = "bad --block";
        return false;
      }
    } else if (a == "--rate" && hasValue) {
      o.rate = std::atof(args[++i].c_str());
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (o.mode.empty() || positional.size() != 2) {
    error = "usage";
    return false;
  }
  o.in = positional[0];
  o.out = positional[1];
  return true;
}

Ptr<VFilter> MakeToolFilter(const FilterToolOptions& o, double rate, std::string& error) {
  if (o.mode == "inverse") return Ptr<VFilter>(new InverseFilter());
  if (o.mode == "flash") return Ptr<VFilter>(new VFlashFilter());
  if (o.mode == "vst") {
    Ptr<VSTAudioPluggin> vst(new VSTAudioPluggin());
    if (!vst->Load(o.label, rate)) {
      error = "no VST plug-in \"" + o.label + "\" could be loaded";
      return Ptr<VFilter>();
    }
    for (const auto& p : o.params) {
      if (!vst->SetParameter(p.first, p.second)) {
        error = "parameter " + std::to_string(p.first) + " cannot be set";
        return Ptr<VFilter>();
      }
    }
    return vst;
  }
  Ptr<DMOFilter> filter(new DMOFilter());
  filter->SetSampleRate(rate);
  if (!filter->Load(o.label)) {
    error = "no LADSPA plug-in \"" + o.label + "\" could be loaded";
    return Ptr<VFilter>();
  }
  for (const auto& p : o.params) {
    if (!filter->SetParameter(p.first, p.second)) {
      error = "parameter " + std::to_string(p.first) + " cannot be set";
      return Ptr<VFilter>();
    }
  }
  return filter;
}

int RunFilterApplyJob(const FilterToolOptions& o);

int RunFilterApply(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "apply") return ToolUsage("filter");
  const auto options = std::make_shared<FilterToolOptions>();
  std::string error;
  if (!ParseFilterOptions(args, *options, error)) return error == "usage" ? ToolUsage("filter") : PluginToolFail(error);
  // A third-party plug-in runs in a child of the tool: one that faults or hangs fails the
  // command and leaves the output as it was.
  if (options->mode == "ladspa" || options->mode == "vst") {
    return RunGuarded("filter", options->mode + ":" + options->label, [options] { return RunFilterApplyJob(*options); },
                      options->out + ".part");
  }
  return RunFilterApplyJob(*options);
}

int RunFilterApplyJob(const FilterToolOptions& o) {
  std::string error;
  WaveFileParser parser;
  if (!parser.Open(plat::Utf8ToUtf16(o.in).c_str()) || !parser.HasFormat()) return PluginToolFail("cannot read " + o.in);
  const int32_t channels = parser.GetNumChannels();
  const int32_t inBytes = parser.GetBytesPerSample();
  const uint16_t formatTag = uint16_t(parser.GetFormat()[0] | (parser.GetFormat()[1] << 8));
  const bool inFloat = formatTag == 3 || (formatTag == 0xFFFE && inBytes == 4);
  if (channels < 1 || channels > 64 || !((inBytes == 2 && !inFloat) || (inBytes == 4 && inFloat))) {
    return PluginToolFail("only 16-bit and float WAV files of 1 to 64 channels are read");
  }
  const double rate = o.rate > 0.0 ? o.rate : double(parser.GetSampleRate());
  std::vector<Ptr<VFilter>> filters;
  for (int32_t c = 0; c < channels; ++c) {
    filters.push_back(MakeToolFilter(o, rate, error));
    if (!filters.back()) return PluginToolFail(error);
  }
  if (auto* dmo = dynamic_cast<DMOFilter*>(filters.front().get())) {
    for (int32_t i = 0; i < dmo->GetNumParameters(); ++i) {
      std::printf("param %d %s = %.9g (port %.9g)\n", i, plat::Utf16ToUtf8(dmo->GetParameterName(i)).c_str(),
                  double(dmo->GetParameterValue(i)), double(dmo->GetPortValue(i)));
    }
  }
  if (o.mode == "vst") {
    VFilter& f = *filters.front();
    for (int32_t i = 0; i < f.GetNumParameters(); ++i) {
      std::printf("param %d %s = %.9g\n", i, plat::Utf16ToUtf8(f.GetParameterName(i)).c_str(),
                  double(f.GetParameterValue(i)));
    }
  }
  if (o.mode == "flash") VFlashFilter::ResetCounter();

  std::ifstream input(o.in, std::ios::binary);
  input.seekg(std::streamoff(parser.GetDataStart()));
  const int32_t outBytes = o.floatMode ? 4 : 2;
  const std::string temp = o.out + ".part";
  waveFileWriter writer;
  if (!writer.Create(waveFileWriter::kPlain, plat::Utf8ToUtf16(temp).c_str(), uint32_t(parser.GetSampleRate()),
                     outBytes, channels)) {
    return PluginToolFail("cannot write " + o.out);
  }
  // The file is read and written in chunks of whole blocks (about 1 MiB), and each
  // chunk goes through the filters block by block as the engine hands them over. One
  // channel is filtered in place in the chunk that is written; more channels go
  // through a lane of the processing format each.
  const size_t block = size_t(o.block);
  const size_t width = size_t(channels);
  const size_t chunkBlocks = std::max<size_t>(1, (size_t(1) << 20) / (block * width * 4));
  const size_t chunk = block * chunkBlocks;
  std::vector<uint8_t> raw(chunk * width * size_t(inBytes));
  std::vector<uint8_t> written(chunk * width * size_t(outBytes));
  std::vector<std::vector<uint8_t>> lanes(width > 1 ? width : 0, std::vector<uint8_t>(block * size_t(outBytes)));
  std::vector<float> scratch(inBytes == 4 && !o.floatMode ? block : 0);
  uint64_t left = parser.GetDataLengthInFrames();
  int64_t position = 0;
  double seconds = 0.0;
  int64_t blocks = 0;
  uint64_t allocations = 0;
  bool truncated = false;
  while (left > 0 && !truncated) {
    const size_t wanted = size_t(std::min<uint64_t>(left, chunk));
    input.read(reinterpret_cast<char*>(raw.data()), std::streamsize(wanted * width * size_t(inBytes)));
    const size_t got = size_t(input.gcount()) / (width * size_t(inBytes));
    size_t done = 0;
    while (done < wanted) {
      const size_t n = std::min(wanted - done, block);
      if (done + n > got) {  // a file shorter than its header says ends at its last whole block
        truncated = true;
        break;
      }
      const uint8_t* from = raw.data() + done * width * size_t(inBytes);
      uint8_t* to = written.data() + done * width * size_t(outBytes);
      // Channel c of the block into `lane`, in the processing format.
      const auto fill = [&](int32_t c, void* lane) {
        const size_t offset = size_t(c);
        if (inBytes == 2) {
          const auto* s = reinterpret_cast<const int16_t*>(from);
          if (o.floatMode) {
            auto* d = static_cast<float*>(lane);
            for (size_t i = 0; i < n; ++i) d[i] = float(s[i * width + offset]) * (1.0f / 32768.0f);
          } else {
            auto* d = static_cast<int16_t*>(lane);
            for (size_t i = 0; i < n; ++i) d[i] = s[i * width + offset];
          }
        } else {
          const auto* s = reinterpret_cast<const float*>(from);
          float* d = o.floatMode ? static_cast<float*>(lane) : scratch.data();
          for (size_t i = 0; i < n; ++i) d[i] = s[i * width + offset];
          if (!o.floatMode) ConvertFloatBufferTo16Bit(static_cast<int16_t*>(lane), d, int64_t(n), nullptr);
        }
      };
      if (width == 1) {
        fill(0, to);
      } else {
        for (int32_t c = 0; c < channels; ++c) fill(c, lanes[size_t(c)].data());
      }
      const auto began = std::chrono::steady_clock::now();
      {
        AllocationCounter counter;
        for (int32_t c = 0; c < channels; ++c) {
          void* lane = width == 1 ? static_cast<void*>(to) : lanes[size_t(c)].data();
          filters[size_t(c)]->Process(lane, lane, SAMPLE64(position), int32_t(n), outBytes);
        }
        // The first block may make the filters' shared work buffers.
        if (blocks > 0) allocations += counter.GetCount();
      }
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      ++blocks;
      if (width > 1) {
        for (int32_t c = 0; c < channels; ++c) {
          const size_t offset = size_t(c);
          if (outBytes == 4) {
            const auto* s = reinterpret_cast<const float*>(lanes[offset].data());
            auto* d = reinterpret_cast<float*>(to);
            for (size_t i = 0; i < n; ++i) d[i * width + offset] = s[i];
          } else {
            const auto* s = reinterpret_cast<const int16_t*>(lanes[offset].data());
            auto* d = reinterpret_cast<int16_t*>(to);
            for (size_t i = 0; i < n; ++i) d[i * width + offset] = s[i];
          }
        }
      }
      done += n;
      position += int64_t(n);
      ToolGuardBeat();
    }
    if (done > 0 && !writer.WriteSamples(written.data(), done, outBytes)) {
      writer.Close();
      std::remove(temp.c_str());
      return PluginToolFail("cannot write " + o.out);
    }
    left -= done;
  }
  // Into the place of the output as every writer of the tool does: a link's target, a
  // device or a FIFO with a reader written in place, never replaced by a file.
  std::string why = "the file could not be written";
  if (!writer.Close() || !plat::ReplaceWithFile(temp, o.out, &why)) {
    std::remove(temp.c_str());
    return PluginToolFail("cannot write " + o.out + ": " + why);
  }
  std::printf("frames %lld blocks %lld process-seconds %.6f\n", static_cast<long long>(position),
              static_cast<long long>(blocks), seconds);
  if (AllocationCounter::IsAvailable()) {
    std::printf("allocations after the first block %llu\n", static_cast<unsigned long long>(allocations));
  }
  return 0;
}

ToolCommand filterCommand("filter",
                          "apply (--inverse|--flash|--ladspa LABEL|--vst NAME) [--param I=V]... IN.wav OUT.wav "
                          "[--bits 16|float] [--block N] [--rate R]",
                          "runs a track filter over a file as the playback engine does", RunFilterApply);

}  // namespace
