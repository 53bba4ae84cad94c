#include "jobs/AudioMixdown.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/DFile.h"
#include "base/Log.h"
#include "jobs/ExportWavFileJob.h"
#include "jobs/VBackgroundTaskManager.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/SampleProcessing.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/ExportAudioClipGroup.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VTrack.h"

namespace {

std::u16string Number(int64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

void AddTrailingSeparator(std::u16string& folder) {
  if (folder.empty() || folder.back() == u'\\' || folder.back() == u'/') return;
  folder += folder.find(u'/') != std::u16string::npos && folder.find(u'\\') == std::u16string::npos ? u'/' : u'\\';
}

}  // namespace

void AudioMixdown::Sanitise(Settings& s) {
  if (s.fileType < kWav || s.fileType > kAif) s.fileType = kWav;
  if (s.outputMode < 0 || s.outputMode >= kOutputModes) s.outputMode = 2;
  if (s.bitDepthIndex < 0 || s.bitDepthIndex > 3) s.bitDepthIndex = 0;
  if (s.naming < 0 || s.naming > 1) s.naming = 0;
  if (s.what < 0 || s.what > 2) s.what = 0;
}

const char16_t* AudioMixdown::GetOutputModeText(int32_t mode) {
  static const char16_t* const texts[kOutputModes] = {
      u"Mono files, 1 per track",
      u"Stereo files, 1 per track pair",
      u"Mono/Stereo files (automatically choose)",
      u"Mix Tracks to a single Mono File",
      u"Mix Tracks to a single Stereo File",
      u"Mix Tracks to Mono or Stereo (automatically choose)",
      u"Single MultiChannel File (all selected tracks)",
  };
  return mode >= 0 && mode < kOutputModes ? texts[mode] : nullptr;
}

const char16_t* AudioMixdown::GetExtension(int32_t fileType) { return fileType == kAif ? u".aif" : u".wav"; }

int32_t AudioMixdown::GetWriterKind(int32_t fileType, bool withMetadata) {
  switch (fileType) {
    case kBWave: return withMetadata ? 4 : 3;
    case kAif: return 2;
    case kWav: return 1;
    default:
      LogMessage("Error unknown file type %d", int(fileType));
      return 1;
  }
}

bool AudioMixdown::GetBytesPerSample(int32_t bitDepthIndex, int32_t nativeBytes, int32_t& bytes) {
  bytes = bitDepthIndex == 0 ? nativeBytes : bitDepthIndex;
  if (bytes == 1) {
    UserWarning(u"8 bit files cannot be written: choose 16 bit or 24 bit");
    return false;
  }
  if (bytes < 1 || bytes > 3) bytes = 3;
  return true;
}

bool AudioMixdown::ParseGainText(const std::u16string& text, int32_t& tenths) {
  const std::string narrow = plat::Utf16ToUtf8(text);
  char* end = nullptr;
  errno = 0;
  const double db = std::strtod(narrow.c_str(), &end);
  if (narrow.empty() || end == narrow.c_str() || errno != 0 || !std::isfinite(db)) return false;
  while (*end == ' ') ++end;
  if (*end != 0) return false;
  // -3.25 dB is -32.5 tenths, which rounds away from zero to -33.
  const double t = std::round(db * 10.0 + (db >= 0 ? 1e-9 : -1e-9));
  if (t < -990.0 || t > 990.0) return false;
  tenths = int32_t(t);
  return true;
}

std::u16string AudioMixdown::FormatGain(int32_t tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%2.2f", double(tenths) / 10.0);
  return plat::Utf8ToUtf16(text);
}

int32_t AudioMixdown::NormaliseGain(double peak) {
  if (!(peak > 0.0)) return 0;
  return GainToTenthsDb(0.99999 / peak);
}

int64_t AudioMixdown::RangeSamples(const SAMPLE64& in, const SAMPLE64& out) {
  const double length = (out - in).GetSamples();
  if (!(length > 0.0)) return 0;
  const double whole = std::floor(length);
  if (length != whole) {
    LogMessage("CAudioMixdownDlg::ExportFile: fraction sample => +1");
    return int64_t(whole) + 1;
  }
  return int64_t(whole);
}

bool AudioMixdown::BuildOutputLists(const std::vector<Ptr<VTrack>>& tracks, int32_t channels, int32_t listCount,
                                    std::vector<std::vector<VTrackAndGain>>& lists, bool roundRobin,
                                    bool selectedOnly, const MultiChannelClipGroups* stereoGroups,
                                    const SAMPLE64& in, const SAMPLE64& out) {
  lists.clear();
  if (channels <= 0 || listCount <= 0) return false;
  const int32_t n = std::min(channels, listCount);
  lists.resize(size_t(n));
  int32_t accepted = 0;
  for (const Ptr<VTrack>& track : tracks) {
    if (!track || track->GetMediaType() != 0) continue;
    if (selectedOnly && !track->IsSelected()) continue;
    if (const Ptr<SimplePlaylist> playlist = track->GetPlaylist()) {
      playlist->RemoveSoftEditFadeAtEdge(in);
      playlist->RemoveSoftEditFadeAtEdge(out);
    }
    if (stereoGroups != nullptr && channels > 1) {
      const int32_t channel = MultiChannelClipGroups::GetStereoChannelOnTrack(*stereoGroups, track->GetTrackNumber());
      if (channel >= 0) {
        if (channel < n) lists[size_t(channel)].push_back(VTrackAndGain{track, 0});
      } else {
        for (auto& list : lists) list.push_back(VTrackAndGain{track, -30});
      }
    } else if (roundRobin) {
      lists[size_t(accepted % n)].push_back(VTrackAndGain{track, 0});
    } else {
      const int32_t list = track->GetTrackNumber() % channels;
      if (list >= 0 && list < n) lists[size_t(list)].push_back(VTrackAndGain{track, 0});
    }
    ++accepted;
  }
  return true;
}

std::u16string AudioMixdown::GetLegalAndAvailableNameForExportedClip(
    const MultiChannelClipGroup& group, std::u16string folder, const std::u16string& prefix, bool useClipName,
    int32_t number, bool overwrite, std::set<std::u16string>* usedNames, const std::u16string& extension,
    const std::u16string& fallback) {
  AddTrailingSeparator(folder);
  const Ptr<VClip> clip = group.GetClipForChannel(0);
  if (!clip) {
    LogMessage("GetLegalAndAvailableNameForExportedClip: clip for channel 0 not found");
    return std::u16string();
  }
  std::u16string name = clip->GetName() != nullptr ? clip->GetName() : u"";
  if (name.empty()) name = fallback;
  if (name.empty()) name = u"MervaleAudio";
  std::vector<char16_t> legal(name.begin(), name.end());
  legal.push_back(0);
  DFile::MakeLegalFileName(legal.data());
  name = legal.data();
  std::u16string suffix;
  int32_t counter = 0;
  for (int32_t refusals = 0; refusals < 1000;) {
    const std::u16string base = prefix + (useClipName ? name : Number(int64_t(number) + 1)) + suffix;
    const auto refuse = [&] {
      suffix = u"_" + Number(counter++);
      ++refusals;
    };
    if (usedNames != nullptr) {
      if (usedNames->count(base) != 0) {
        if (counter >= 999) return std::u16string();
        refuse();
        continue;
      }
    }
    const std::u16string path = folder + base + extension;
    if (!overwrite && DFile::Exists(path.c_str())) {
      refuse();
      continue;
    }
    if (usedNames != nullptr) usedNames->insert(base);
    return path;
  }
  return std::u16string();
}

bool AudioMixdown::ExportSelectedClips(const MultiChannelClipGroups& groups, const Settings& settings, bool write,
                                       ClipExportReport& report) {
  report = ClipExportReport();
  int32_t bytes = 0;
  if (settings.bitDepthIndex == 1 && !GetBytesPerSample(1, 2, bytes)) return false;
  const Ptr<VBackgroundTaskManager> manager = GetBackgroundTaskManager();
  const bool background = write && settings.clipsInBackground && manager;
  std::set<std::u16string> used;
  const std::u16string extension = GetExtension(settings.fileType);
  int32_t counter = 0;
  bool measured = false;
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    const int32_t number = counter++;
    if (!group) continue;
    const char* where = "CAudioMixdownDlg::ExportSelectedClips";
    if (!group->AllClipsAudio()) {
      LogMessage("%s: ERROR - clip group is not audio", where);
      continue;
    }
    if (group->GetDuration().GetSamples() <= 0) {
      LogMessage("%s: ERROR - clip group is 0 length", where);
      continue;
    }
    if (!group->AllMediaOnline()) {
      LogMessage("%s: ERROR - clip group - not all clips online", where);
      continue;
    }
    if (!group->AllChannelsPresent()) {
      LogMessage("%s: ERROR - clip group - not all channels present", where);
      continue;
    }
    std::u16string path;
    if (write) {
      char16_t time[64] = {};
      FormatTimeString(group->GetStart(), time, *g_pTimeDomain, true);
      char head[16];
      std::snprintf(head, sizeof head, "T%02d_", int(group->GetLowestTrackIndex() + 1));
      const std::u16string fallback = plat::Utf8ToUtf16(head) + time;
      path = GetLegalAndAvailableNameForExportedClip(*group, settings.folder, settings.prefix, settings.naming == 1,
                                                     number, settings.overwrite, &used, extension, fallback);
      if (path.empty()) {
        UserWarning(u"Unable to generate a filename for clip");
        report.failed = true;
        return false;
      }
    }
    ClipMetadata metadata;
    const Ptr<VClip> first = group->GetClipForChannel(0);
    metadata.note = first && first->GetName() ? first->GetName() : u"";
    const int32_t projectRate = g_pTimeDomain->GetSampleRateNumerator();
    const int32_t rate = settings.sampleRate > 0 ? settings.sampleRate : projectRate;
    metadata.timing.fileSampleRateNumerator = rate;
    metadata.timing.digitizerSampleRateNumerator = rate;
    metadata.timing.timestampSampleRateNumerator = rate;
    int64_t since = int64_t(group->GetStart().GetSamples());
    if (projectRate != 0 && rate != projectRate) since = int64_t(double(since) * rate / projectRate);
    metadata.timing.timestampSamplesSinceMidnight = uint64_t(std::max<int64_t>(since, 0));
    metadata.timing.bitDepth = 8 * (settings.bitDepthIndex == 0 ? 3 : settings.bitDepthIndex);
    const ClipMetadata* given = settings.iXML ? &metadata : nullptr;
    const int32_t kind = GetWriterKind(settings.fileType, given != nullptr);
    if (background) {
      // The empty file keeps the name from being given out again before the job runs.
      if (std::FILE* f = std::fopen(plat::Utf16ToUtf8(path).c_str(), "wb")) std::fclose(f);
      ExportWavFileJob::Settings job;
      job.sampleRate = rate;
      job.bitDepthIndex = settings.bitDepthIndex;
      job.clipEq = settings.clipEq;
      job.clipLevel = settings.clipLevel;
      job.fadeMode = settings.clipFades ? 2 : 0;
      job.gain = settings.gain;
      job.announce = true;
      job.writerKind = kind;
      const char16_t* type = settings.fileType == kAif ? u"Aiff" : settings.fileType == kBWave ? u"BWav" : u"Wav";
      manager->AddTask(Ptr<VBackgroundTask>(
          new ExportWavFileJob(group, std::u16string(u"Exporting Clip to ") + type, path, job, given)));
      report.written.push_back(path);
      continue;
    }
    int32_t normalise = 0;
    ExportAudioOptions options;
    options.write = write;
    options.metadata = given;
    options.outputGain = settings.gain;
    options.applyClipGain = settings.clipLevel;
    options.applyClipEq = settings.clipEq;
    options.fadeMode = settings.clipFades ? 2 : 0;
    options.normaliseGain = &normalise;
    options.path = write ? path.c_str() : nullptr;
    options.kind = kind;
    options.outputRate = rate;
    options.bytesPerSample = settings.bitDepthIndex;
    const int32_t result = ExportAudioClipGroup(group, options);
    if (result == kExportCancelled) return false;
    if (result != kExportDone) {
      if (result == kExportCannotCreate) {
        UserWarning(u"Error: %s could not be opened", path.c_str());
      } else if (result == kExportReadFailed) {
        UserWarning(u"Error: File could not be read");
      } else {
        UserWarning(u"Error occured during export");
      }
      report.failed = true;
      return false;
    }
    if (write) report.written.push_back(path);
    if (!write) {
      report.normaliseGain = measured ? std::min(report.normaliseGain, normalise) : normalise;
      measured = true;
    }
  }
  return !report.failed;
}
