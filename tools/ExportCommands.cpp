// orvix-tool export-group: a multichannel clip group exported to one audio file, as the
// export job and the mixdown dialog export one.
//
//   export-group [--kind wav|aiff|bwf] [--ixml] [--rate R] [--bits 16|24] [--gain TENTHS]
//                [--start SAMPLES] [--project-rate R] [--scene S] [--take T] [--note N]
//                [--measure] --out FILE IN...
//
// Every channel of every input file (WAV, AIFF or AIFF-C) becomes one mono clip of the
// group, in order, placed at --start (timeline samples; the broadcast time reference)
// and playing the whole file. --ixml gives the export a metadata record (scene, take,
// note), which makes a broadcast-wave export carry an iXML chunk. --rate converts the
// sample rate (default: the media's), --bits sets the word size (default: the media's).
// --measure writes nothing and prints "normalise N", the gain in tenths of a dB that
// brings the group's peak to full scale.
//
// Prints "code N" with the export's answer; the exit status is 0 for code 0, 1 for any
// other code, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/VException.h"
#include "media/audio/AudioFile.h"
#include "media/audio/ClipMetadata.h"
#include "media/store/BaseWaveSound.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/ExportAudioClipGroup.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/SimpleClip.h"
#include "tools/ImportedSound.h"
#include "tools/ToolCommand.h"

namespace {

bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

int RunExportGroup(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"ixml", "measure"});
  const bool measure = a.Has("measure");
  if (a.positional.empty() || (!measure && !a.Has("out"))) return ToolUsage("export-group");
  int64_t rate = -1, bits = 0, gain = 0, start = 0, projectRate = 48000;
  const std::string kindName = a.Get("kind", "wav");
  int32_t kind = kindName == "wav" ? 1 : kindName == "aiff" ? 2 : kindName == "bwf" ? 3 : 0;
  if (kind == 0 || (a.Has("rate") && !ParseInt(a.Get("rate"), 1000, 768000, rate)) ||
      (a.Has("bits") && !ParseInt(a.Get("bits"), 16, 24, bits)) || (bits != 0 && bits != 16 && bits != 24) ||
      (a.Has("gain") && !ParseInt(a.Get("gain"), -990, 990, gain)) ||
      (a.Has("start") && !ParseInt(a.Get("start"), 0, int64_t(48000) * 86400, start)) ||
      (a.Has("project-rate") && !ParseInt(a.Get("project-rate"), 8000, 192000, projectRate))) {
    return ToolUsage("export-group");
  }
  SetSystemSampleRate(int32_t(projectRate), 1);
  try {
    SetWorkstationMachineNumber(ChooseWorkstationMachineNumber());
    LoadMediaGuidCounter();
  } catch (const NonFatalException& e) {
    std::fprintf(stderr, "export-group: %s\n", plat::Utf16ToUtf8(e.GetMessage()).c_str());
    return 1;
  }

  std::vector<std::pair<Ptr<VSound>, int32_t>> channels;
  for (const std::string& path : a.positional) {
    std::string error;
    const Ptr<VSound> sound = OpenImportedSound(path, error);
    if (!sound) {
      std::fprintf(stderr, "export-group: %s\n", error.c_str());
      return 1;
    }
    // An export reads its files from end to end: through the system's cache, as a
    // render does, rather than unbuffered as playback reads them.
    if (auto* wave = dynamic_cast<BaseWaveSound*>(sound.get()); wave != nullptr && wave->GetAudioFile() != nullptr) {
      wave->GetAudioFile()->UseSystemCache();
    }
    for (int32_t c = 0; c < sound->GetNumChannels(); ++c) channels.emplace_back(sound, c);
  }
  Ptr<MultiChannelClipGroup> group(new MultiChannelClipGroup());
  const int16_t count = int16_t(channels.size());
  for (int16_t i = 0; i < count; ++i) {
    Ptr<SimpleClip> clip(new SimpleClip(channels[size_t(i)].first));
    clip->SetName(u"Export");
    clip->SetMediaChannel(int16_t(channels[size_t(i)].second));
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(clip->OriginalDuration());
    if (count > 1) {
      clip->SetChannel(i, count);
      clip->SetLinkGroup(1);
    }
    group->push_back(Ptr<VClip>(clip));
  }

  ClipMetadata metadata;
  metadata.project = u"Export";
  metadata.scene = plat::Utf8ToUtf16(a.Get("scene", "1"));
  metadata.take = plat::Utf8ToUtf16(a.Get("take", "1"));
  metadata.note = plat::Utf8ToUtf16(a.Get("note", ""));
  const std::u16string out = plat::Utf8ToUtf16(a.Get("out"));
  int32_t normalise = 0;
  ExportAudioOptions options;
  options.write = !measure;
  options.metadata = a.Has("ixml") ? &metadata : nullptr;
  options.outputGain = int32_t(gain);
  options.normaliseGain = &normalise;
  options.path = measure ? nullptr : out.c_str();
  options.kind = kind;
  options.outputRate = int32_t(rate);
  options.bytesPerSample = int32_t(bits / 8);
  const int32_t code = ExportAudioClipGroup(group, options);
  std::printf("code %d\n", code);
  if (measure) std::printf("normalise %d\n", normalise);
  return code == 0 ? 0 : 1;
}

ToolCommand exportGroupCommand(
    "export-group",
    "[--kind wav|aiff|bwf] [--ixml] [--rate R] [--bits 16|24] [--gain TENTHS] [--start SAMPLES] "
    "[--project-rate R] [--scene S] [--take T] [--note N] [--measure] --out FILE IN...",
    "exports every channel of the input files, as one clip group, to one interleaved audio file", RunExportGroup);

}  // namespace
