/*
 * Writes project audio to files, either the selected clip groups one by one or a range of the time
 * line mixed from its tracks, and can measure a normalising gain instead of writing. For a range,
 * ExportRange collects tracks, stereo groups and a mixer, and ExportFile plans the files, puts
 * private caches on the tracks and mixes block by block. Checks come first, because later steps
 * alter playlists and caches, which scope objects restore on every way out. A finished file's
 * placement can then be handed to PlaceRenderedFiles, which imports it into the project.
 */
#include "jobs/AudioMixdown.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "base/DFile.h"
#include "base/DynamicBuffer.h"
#include "base/FunctionTimer.h"
#include "media/audio/AudioCache.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "mixer/Mixer.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleTrack.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/CheckNotRecording.h"
#include "platform/ReplaceFile.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ImportClips.h"
#include "timeline/model/BufferClip.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "jobs/ExportWavFileJob.h"
#include "jobs/VBackgroundTaskManager.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/SampleProcessing.h"
#include "platform/NativePath.h"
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

// Uses a backslash unless the folder is written with forward slashes alone: "/tmp/out" gains "/",
// while "C:\out" and a bare "out" gain "\". An empty folder stays empty, so that it does not turn
// into the root.
void AddTrailingSeparator(std::u16string& folder) {
  if (folder.empty() || folder.back() == u'\\' || folder.back() == u'/') return;
  folder += folder.find(u'/') != std::u16string::npos && folder.find(u'\\') == std::u16string::npos ? u'/' : u'\\';
}

}  // namespace

// Brings each choice back into the range the rest of the code indexes and switches on. A value out
// of range is replaced by a fixed default rather than clamped to the nearest one, so an output
// mode of 9 becomes 2, not 6. Gain, sample rate and texts are left as they are.
void AudioMixdown::Sanitise(Settings& s) {
  if (s.fileType < kWav || s.fileType > kAif) s.fileType = kWav;
  if (s.outputMode < 0 || s.outputMode >= kOutputModes) s.outputMode = 2;
  if (s.bitDepthIndex < 0 || s.bitDepthIndex > 3) s.bitDepthIndex = 0;
  if (s.naming < 0 || s.naming > 1) s.naming = 0;
  if (s.what < 0 || s.what > 2) s.what = 0;
}

const char16_t* AudioMixdown::GetOutputModeText(int32_t mode) {
  // The order is the mode number ExportFile works with: 0 to 2 give files per track, 3 to 5 mix
  // into one file, 6 gives each selected track its own channel. Moving a line changes what a
  // stored setting means.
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

// The metadata flag matters for kBWave alone. Range exports pass false, so kind 4 comes from clip
// exports only.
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

// Index 0 takes the native width, any other index is itself the number of bytes. Widths outside 1
// to 3 become 3, so index 0 with 4 native bytes writes 24 bit. One byte is refused with a warning,
// whether chosen or native.
bool AudioMixdown::GetBytesPerSample(int32_t bitDepthIndex, int32_t nativeBytes, int32_t& bytes) {
  bytes = bitDepthIndex == 0 ? nativeBytes : bitDepthIndex;
  if (bytes == 1) {
    UserWarning(u"8 bit files cannot be written: choose 16 bit or 24 bit");
    return false;
  }
  if (bytes < 1 || bytes > 3) bytes = 3;
  return true;
}

// Reads a gain in dB into tenths. On failure `tenths` keeps its old value. Spaces after the number
// are accepted but other text is not, so "3 " gives 30 and "3 dB" is refused.
bool AudioMixdown::ParseGainText(const std::u16string& text, int32_t& tenths) {
  const std::string narrow = plat::Utf16ToUtf8(text);
  char* end = nullptr;
  // strtod reports a number out of range through errno but does not clear it on success, so an old
  // error would otherwise reject good input.
  errno = 0;
  const double db = std::strtod(narrow.c_str(), &end);
  if (narrow.empty() || end == narrow.c_str() || errno != 0 || !std::isfinite(db)) return false;
  while (*end == ' ') ++end;
  if (*end != 0) return false;
  // -3.25 dB is -32.5 tenths, which rounds away from zero to -33.
  const double t = std::round(db * 10.0 + (db >= 0 ? 1e-9 : -1e-9));
  // The limit is 99 dB either way, and checking it before the cast keeps the conversion to int32_t
  // in range.
  if (t < -990.0 || t > 990.0) return false;
  tenths = int32_t(t);
  return true;
}

// The reverse of ParseGainText, with two decimals: -33 becomes "-3.30".
std::u16string AudioMixdown::FormatGain(int32_t tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%2.2f", double(tenths) / 10.0);
  return plat::Utf8ToUtf16(text);
}

int32_t AudioMixdown::NormaliseGain(double peak) {
  // Written as a negation so that a NaN peak, like silence, gives no gain instead of a division by
  // zero.
  if (!(peak > 0.0)) return 0;
  // The target lies just under full scale. A peak of 0.5 gives a factor of 1.99998, about 6 dB.
  return GainToTenthsDb(0.99999 / peak);
}

// Number of whole samples that covers the range: 1000.25 samples give 1001, so the last fraction
// is not cut off. A range that is empty, reversed or not a number gives 0, which ExportFile
// refuses.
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

// Sorts the audio tracks into one list per output channel, from which ExportFile later mixes that
// channel. There are three ways to choose the list, tried in order: the track's place in a stereo
// group, round robin, or track number modulo the channel count. It also changes the playlists,
// since the soft edit fades at both range ends are removed from each accepted track.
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
    // A track in a stereo group feeds the side it holds there. One that belongs to no group goes
    // to all lists, entered with -30 instead of 0 so that it is not at full level on each of them.
    if (stereoGroups != nullptr && channels > 1) {
      const int32_t channel = MultiChannelClipGroups::GetStereoChannelOnTrack(*stereoGroups, track->GetTrackNumber());
      if (channel >= 0) {
        if (channel < n) lists[size_t(channel)].push_back(VTrackAndGain{track, 0});
      } else {
        for (auto& list : lists) list.push_back(VTrackAndGain{track, -30});
      }
    } else if (roundRobin) {
      // Counts accepted tracks, not track numbers. With three channels, selected tracks 2, 5 and 7
      // land in lists 0, 1 and 2.
      lists[size_t(accepted % n)].push_back(VTrackAndGain{track, 0});
    } else {
      // With two channels, tracks 0 and 2 go to list 0 and tracks 1 and 3 to list 1. With one
      // channel everything lands in list 0.
      const int32_t list = track->GetTrackNumber() % channels;
      if (list >= 0 && list < n) lists[size_t(list)].push_back(VTrackAndGain{track, 0});
    }
    ++accepted;
  }
  return true;
}

// Builds prefix plus clip name or number, then adds _0, _1 and so on until the name is free. With
// "Take" and "Take_0" taken, the result is "Take_1". An empty string means that no name was found,
// and callers have to check for it. With a null `usedNames` nothing is reserved.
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
  // MakeLegalFileName edits a null-terminated buffer in place, so it gets a copy that ends in a
  // zero.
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
    // Checked even when overwriting: two clips of the same name in one export must not replace
    // each other's file, though both may replace files from before.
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
    // Recorded without folder and extension, the same form that is looked up above.
    if (usedNames != nullptr) usedNames->insert(base);
    return path;
  }
  return std::u16string();
}

bool AudioMixdown::ExportSelectedClips(const MultiChannelClipGroups& groups, const Settings& settings, bool write,
                                       ClipExportReport& report) {
  report = ClipExportReport();
  int32_t bytes = 0;
  // Index 1 means 8 bit, for which this call warns and returns false. Asking here stops the run
  // before a file name is reserved.
  if (settings.bitDepthIndex == 1 && !GetBytesPerSample(1, 2, bytes)) return false;
  const Ptr<VBackgroundTaskManager> manager = GetBackgroundTaskManager();
  // Measuring stays in the foreground because its result is needed on return. Without a task
  // manager the clips are written here as well.
  const bool background = write && settings.clipsInBackground && manager;
  std::set<std::u16string> used;
  const std::u16string extension = GetExtension(settings.fileType);
  int32_t counter = 0;
  bool measured = false;
  for (const Ptr<MultiChannelClipGroup>& group : groups) {
    // Advances for skipped groups too, so a number follows the group's place in the selection: if
    // the second of three is offline, the others are still 1 and 3.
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
      // Name for a clip that has none: lowest track index 1 with its start time gives "T02_"
      // followed by the time. PreviewFileName builds the same text, so the two have to change
      // together.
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
    // The start is counted in project samples and has to be restated at the file's rate: 48000
    // samples at 48000 become 44100 at 44100. A start before zero is then stored as 0, since the
    // field is unsigned.
    if (projectRate != 0 && rate != projectRate) since = int64_t(double(since) * rate / projectRate);
    metadata.timing.timestampSamplesSinceMidnight = uint64_t(std::max<int64_t>(since, 0));
    metadata.timing.bitDepth = 8 * (settings.bitDepthIndex == 0 ? 3 : settings.bitDepthIndex);
    // A null pointer stands for no metadata and also decides the writer kind on the next line.
    const ClipMetadata* given = settings.iXML ? &metadata : nullptr;
    const int32_t kind = GetWriterKind(settings.fileType, given != nullptr);
    if (background) {
      // The empty file keeps the name from being given out again before the job runs; a
      // file already there (overwriting) stays until the job replaces it whole.
      const std::string native = plat::ToNativePath(path);
      std::error_code error;
      // symlink_status does not follow links, so a link at this name counts as something other
      // than a regular file and is refused.
      const auto status = std::filesystem::symlink_status(native, error);
      if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        UserWarning(u"Error: %s could not be opened", path.c_str());
        report.failed = true;
        return false;
      }
      if (!std::filesystem::exists(status)) {
        // The "x" makes creation fail if a file has appeared since the check above, so that file
        // is not emptied.
        if (std::FILE* f = std::fopen(native.c_str(), "wbx")) std::fclose(f);
      }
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
      // In the background case the report lists a file that is queued, not one that is finished.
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
      // One gain has to suit all clips, so the smallest wins: 60 and 35 give 35. The `measured`
      // flag lets the first clip set the value, as the report's initial value could otherwise win
      // the minimum.
      report.normaliseGain = measured ? std::min(report.normaliseGain, normalise) : normalise;
      measured = true;
    }
  }
  return !report.failed;
}

namespace {

/// The play position the export's own track caches are filled from.
class RenderPosition : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1.0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  // In samples. RenderCaches::Prepare sets it before each fill.
  int64_t position = 0;
};

// Strips folder and extension and lowers A to Z, so "C:\media\Take_001.WAV" becomes "take_001".
// Both sides of the comparison with the project's media go through it, which means a name counts
// as taken whatever folder or type the media file has.
std::u16string LowerName(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return name;
}

// The filter goes straight to the track's own search: ExportFile uses 0 to ask for clips at all
// and 2 when deciding on a stereo pair. A track that is not a SimpleTrack has no clips here.
bool HasClipInRange(const Ptr<VTrack>& track, int32_t filter, const SAMPLE64& in, const SAMPLE64& out) {
  auto* simple = dynamic_cast<SimpleTrack*>(track.get());
  return simple != nullptr && simple->GetClipsInTimeRange(filter, in, out) > 0;
}

/// Whether something other than a regular file stands at `path` (a folder, a device):
/// no export takes its name.
bool IsNotRegularFile(const std::u16string& path) {
  // This check follows links, so a link to a regular file passes and a link to a folder does not.
  std::error_code error;
  const auto status = std::filesystem::status(plat::ToNativePath(path), error);
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// Null until a service is installed, in which case pausing does nothing.
AudioMixdown::TrackCacheService* g_trackCacheService = nullptr;

/// The program's track caches held still while the export's own caches stand in.
class TrackCachesPaused {
 public:
  // The service is remembered at construction, so Resume reaches the one that was paused even if
  // another is installed meanwhile.
  TrackCachesPaused() : m_service(g_trackCacheService) {
    if (m_service != nullptr) m_service->Pause();
  }
  ~TrackCachesPaused() {
    if (m_service != nullptr) m_service->Resume();
  }
  // A copy would call Resume a second time for a single Pause.
  TrackCachesPaused(const TrackCachesPaused&) = delete;
  TrackCachesPaused& operator=(const TrackCachesPaused&) = delete;

 private:
  AudioMixdown::TrackCacheService* m_service;
};

/// The file of one pass, written beside its target and given the target's name only
/// when it is complete (or, after a cancel, when it takes no file's place): a failed
/// export never leaves a half-written file where a good one stood.
class MixdownFile {
 public:
  // ExportFile leaves its loop by many early returns, and this is what removes the partial file on
  // each of them. After Keep it has nothing left to do.
  ~MixdownFile() { Discard(); }
  bool Open(int32_t kind, int32_t bytes, uint32_t rate, const std::u16string& target, int32_t channels) {
    m_target = target;
    // Hidden and stamped with the process: the partial files of exports killed before
    // are removed here, those of another export still running stay.
    m_temporary = plat::PartialFileFor(target, u".export-part");
    plat::RemoveEndedPartialFiles(std::filesystem::path(plat::ToNativePath(target)).parent_path().string(),
                                  ".export-part");
    if (IsNotRegularFile(m_temporary)) return false;
    // m_open is set only by a successful open, and Keep and Discard do nothing without it.
    m_open = m_stream.Open(kind, bytes, rate, m_temporary.c_str(), channels);
    return m_open;
  }
  AudioWriteStream& Stream() { return m_stream; }
  /// Closes the file and gives it its name; false (and nothing of it kept) when either
  /// fails, or for a partial file whose name is taken.
  bool Keep(bool partial) {
    if (!m_open) return false;
    // Cleared first, so that the destructor does not close the stream again or delete the file
    // whichever way Keep ends.
    m_open = false;
    // The stream is closed before the rename because a failed close means the file is not
    // complete. A partial file gives way to a file that already has the name, even when
    // overwriting was asked for.
    if (!m_stream.Close() || (partial && DFile::Exists(m_target.c_str()))) {
      DFile::Delete(m_temporary.c_str());
      return false;
    }
    if (!plat::ReplaceWithFile(plat::ToNativePath(m_temporary), plat::ToNativePath(m_target))) {
      LogMessageW(u"Error writing to file %s", m_target.c_str());
      return false;
    }
    return true;
  }
  void Discard() {
    if (!m_open) return;
    m_open = false;
    m_stream.Close();
    DFile::Delete(m_temporary.c_str());
  }

 private:
  AudioWriteStream m_stream;
  std::u16string m_target;
  std::u16string m_temporary;
  bool m_open = false;
};

}  // namespace

// Gives each audio track a fresh cache of two blocks and remembers the old one. m_tracks and
// m_saved run in step, entry i of one belonging to entry i of the other. With 1000 frames a block
// and 4 bytes a sample, a cache takes 8000 bytes.
AudioMixdown::RenderCaches::RenderCaches(const std::vector<Ptr<VTrack>>& tracks, int32_t blockFrames)
    : m_engine(new RenderPosition()) {
  const int32_t width = CacheBytesPerSample();
  for (const Ptr<VTrack>& t : tracks) {
    auto* audio = t && t->GetMediaType() == 0 ? dynamic_cast<AudioTrack*>(t.get()) : nullptr;
    if (audio == nullptr) continue;
    m_tracks.push_back(t);
    m_saved.push_back(audio->GetCache());
    audio->SetCache(Ptr<AudioCache>(new AudioCache(int32_t(2 * int64_t(std::max(blockFrames, 1)) * width))));
  }
}

// The old cache goes back first. Then the playlist is calculated anew, since ExportFile took its
// soft edit fades away, and last the old cache is emptied because its contents no longer match.
// The static_cast holds because the constructor kept only tracks that passed the dynamic_cast.
AudioMixdown::RenderCaches::~RenderCaches() {
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    static_cast<AudioTrack*>(m_tracks[i].get())->SetCache(m_saved[i]);
    if (auto* simple = dynamic_cast<SimpleTrack*>(m_tracks[i].get())) simple->CalculatePlaylist();
    // Filled before the playlists changed: the program's cache thread fills them anew.
    if (m_saved[i]) m_saved[i]->Clear();
  }
}

void AudioMixdown::RenderCaches::SetClipRendering(bool clipLevel, bool clipEq) {
  for (const Ptr<VTrack>& t : m_tracks) {
    // Reaches the private caches through the tracks, so it has to be called while they are
    // installed.
    if (const Ptr<AudioCache> own = static_cast<AudioTrack*>(t.get())->GetCache()) own->SetClipRendering(clipLevel, clipEq);
  }
}

// Moves the render position and has every track fill its cache from there. The position must be
// set first, because the caches read it through m_engine.
bool AudioMixdown::RenderCaches::Prepare(const SAMPLE64& at) {
  static_cast<RenderPosition*>(m_engine.get())->position = int64_t(at.GetSamples());
  bool ok = true;
  // SetupCache stands on the left of && so that the remaining tracks are still filled after one
  // has failed.
  for (const Ptr<VTrack>& t : m_tracks) ok = t->SetupCache(m_engine, true, true) == 1 && ok;
  return ok;
}

// Widens the range to whole frames: in goes down, out goes up. With 1000 units a frame, 2500 to
// 4100 becomes 2000 to 5000, and an out point already on a boundary stays. An undefined point is
// left alone.
void AudioMixdown::AlignToFrames(SAMPLE64& in, SAMPLE64& out) {
  LogMessage("in and out points moved to frame boundaries");
  const TimeDomain& domain = *g_pTimeDomain;
  const int64_t frame = domain.GetPtuPerFrame();
  if (frame <= 0) return;
  if (in.IsDefined()) {
    SAMPLE64 t;
    t.FromPtu(in.GetPtu() - in.GetPtu() % frame, domain);
    in = t;
  }
  if (out.IsDefined() && out.GetPtu() % frame != 0) {
    SAMPLE64 t;
    t.FromPtu(out.GetPtu() - out.GetPtu() % frame + frame, domain);
    out = t;
  }
}

// Imports the rendered files as clips at their start positions, all under one undo step. A file
// that cannot be placed is logged and the others still follow, so false means that at least one is
// missing.
bool AudioMixdown::PlaceRenderedFiles(EditEngine& engine, const std::vector<Placement>& placements, const SAMPLE64& in,
                                      const SAMPLE64& out) {
  if (placements.empty()) return true;
  // Kept across calls, so clip names go on counting through the session instead of starting again
  // at 000.
  static std::atomic<int32_t> bounced{0};
  constexpr int32_t kRenderAudioToTracks = 56;
  engine.CreateUndo(kRenderAudioToTracks);
  const bool span = in.IsDefined() && out.IsDefined() && out > in;
  bool placed = true;
  for (const Placement& p : placements) {
    // The file's number is the track's own; the import counts audio tracks only.
    int32_t audioIndex = -1, counted = 0;
    for (int32_t i = 0; i < engine.GetTrackCount(); ++i) {
      const Ptr<VTrack> t = engine.GetTrack(i);
      if (!t || t->GetMediaType() != 0) continue;
      if (t->GetTrackNumber() == p.track) {
        audioIndex = counted;
        break;
      }
      ++counted;
    }
    char name[32];
    std::snprintf(name, sizeof name, "bounced clip %03d", int(bounced.fetch_add(1)));
    ImportClipsRequest request;
    request.audioTrack = std::max(audioIndex, 0);
    request.path = p.path;
    request.clipName = plat::Utf8ToUtf16(name);
    request.placement = p.in;
    request.expectedLength = span ? out - in : SAMPLE64(int64_t(0));
    if (audioIndex < 0 || !engine.ImportExternalAudioFileAndMakeClipsUsingContext(request)) {
      LogMessageW(u"CAudioMixdownDlg: %s could not be placed", p.path.c_str());
      placed = false;
    }
  }
  return placed;
}

// The pointer is kept without ownership, so the service must outlive its installation. Passing
// null takes it out.
void AudioMixdown::InstallTrackCacheService(TrackCacheService* service) { g_trackCacheService = service; }

// The automatic fade length, cut to a quarter of a short range so that the fade in and the fade
// out cannot overlap. With a fade of 480, a range of 5000 keeps 480 and a range of 1000 gets 250.
// Zero turns the soft edges off.
int64_t AudioMixdown::SoftFadeLength(bool clipFades, int64_t rangeSamples) {
  if (!clipFades) return 0;
  const double auto_ = g_globalSetupSettings.autoFadeDuration.GetSamples();
  int64_t fade = auto_ > 0.0 ? int64_t(auto_) : 0;
  if (rangeSamples < 4 * fade) fade = rangeSamples / 4;
  return fade;
}

// Fades one channel's block in place. `remaining` counts the samples from the start of this block
// to the end of the range, which gives the block's offset. With a range of 10000, a fade of 480
// and a block of 1808 at offset 8192, the fade out covers 9520 to 10000, which is samples 1328 to
// 1808 of the block.
void AudioMixdown::ApplySoftEdges(float* block, int32_t count, int64_t remaining, int64_t rangeLength,
                                  int64_t fadeLength) {
  if (fadeLength <= 0 || count <= 0 || block == nullptr) return;
  const int64_t offset = rangeLength - remaining;
  // The block as a clip of the range's own time line (the range starts at 0), faded in
  // or out by a cross-fade clip of the fade length over silence.
  const auto fade = [&](int64_t from, int64_t to, bool in) {
    const int32_t n = int32_t(to - from);
    if (n <= 0) return;
    try {
      // The cross-fade reads from the block, so it renders into a separate buffer that is copied
      // back only on success. A failed fade leaves the block as it was and the export goes on.
      std::vector<float> faded(size_t(n), 0.0f);
      Ptr<VClip> piece(new BufferClip(block, count, 4));
      piece->SetStart(SAMPLE64(offset));
      piece->SetDuration(SAMPLE64(int64_t(count)));
      // The missing side of the cross-fade is an empty clip: silence before the piece for a fade
      // in, after it for a fade out.
      Ptr<CrossFadeAudioClip> edge(in ? new CrossFadeAudioClip(Ptr<VClip>(), piece, false)
                                      : new CrossFadeAudioClip(piece, Ptr<VClip>(), true));
      FadeRecord shape;
      shape.cacheKey = -1;
      shape.level = -30;
      shape.curve = 50;
      shape.length = SAMPLE64(fadeLength);
      edge->SetFade(shape);
      edge->SetStart(SAMPLE64(in ? int64_t(0) : rangeLength - fadeLength));
      edge->SetDuration(SAMPLE64(fadeLength));
      if (edge->FillBufferWithSamples(faded.data(), SAMPLE64(from), n, 4, false, false, 0)) {
        std::copy(faded.begin(), faded.end(), block + (from - offset));
      }
    } catch (const VException& e) {
      LogMessageW(u"CAudioMixdownDlg::ExportFile: soft edge failed: %s", e.GetMessage());
    }
  };
  if (offset == 0) {
    LogMessage("soft in");
    fade(0, std::min<int64_t>(fadeLength, count), true);
  }
  const int64_t end = offset + count;
  // When the block ends exactly where the fade begins, the length comes out as 0 and the lambda
  // returns at once.
  if (end >= rangeLength - fadeLength) {
    LogMessage("soft out");
    fade(std::max(rangeLength - fadeLength, offset), end, false);
  }
}

// Renders the range in four stages: check the request, plan the files, prepare playlists and
// caches, then mix each file block by block. With `write` false the same mixing runs, but only the
// peak is kept. False covers refusal, failure and cancel alike. Files finished before that point
// remain on disk and in the report.
bool AudioMixdown::ExportFile(Mixer& mixer, const RangeRequest& r, bool write, RangeReport& report) {
  FunctionTimer timer("CAudioMixdownDlg::ExportFile");
  report = RangeReport();
  const Settings& s = r.settings;
  Ptr<VProgressDisplay> progress = r.progress;
  if (!progress) CreateProgressDisplay(progress, false);
  if (r.tracks.empty()) {
    LogMessage("Error no tracks");
    return false;
  }
  const int32_t mode = s.outputMode;
  if (mode < 0 || mode >= kOutputModes) {
    UserWarning(u"Unknown channel output");
    return false;
  }
  int32_t bytes = 0;
  // A measuring pass writes no samples, so it needs neither a sample width nor the target folder
  // checked below.
  if (write && !GetBytesPerSample(s.bitDepthIndex, r.nativeBytes, bytes)) return false;
  // The folder of the target must exist: no file is named from an empty path.
  std::u16string folder = r.targetPath;
  const std::size_t slash = folder.find_last_of(u"\\/");
  folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
  if (write && (folder.empty() || !DFile::FolderExists(folder.c_str()))) {
    UserWarning(u"%s does not exist", folder.c_str());
    return false;
  }
  const SAMPLE64 in = r.in, out = r.out;
  const int64_t samples = RangeSamples(in, out);
  if (samples <= 0) {
    UserWarning(u"Nothing to export between the in and out points");
    return false;
  }
  // CountExportTracks applies the same conditions, so a change here belongs there as well.
  const auto qualifies = [&](const Ptr<VTrack>& t) {
    return t && t->GetMediaType() == 0 && (!s.selectedTracksOnly || t->IsSelected()) &&
           (s.emptyTracks || HasClipInRange(t, 0, in, out));
  };

  // The files: the tracks each renders alone (modes 0-2) or the output lists (3-6).
  struct File {
    std::vector<Ptr<VTrack>> alone;
    std::vector<std::vector<VTrackAndGain>> lists;
    int32_t number = 0;
    int32_t channels = 1;
  };
  std::vector<File> files;
  if (mode <= 2) {
    for (size_t i = 0; i < r.tracks.size(); ++i) {
      if (!qualifies(r.tracks[i])) continue;
      File f;
      f.alone.push_back(r.tracks[i]);
      f.number = r.tracks[i]->GetTrackNumber();
      // Mode 1 pairs a track with the next audio track even if that one is empty or not selected.
      // Mode 2 pairs only when the partner qualifies too and filter 2 finds a clip on either
      // track. The extra ++i keeps the partner from getting a file of its own: tracks 0, 1 and 2
      // in mode 1 give files for 0+1 and 2.
      if (mode >= 1 && i + 1 < r.tracks.size()) {
        const Ptr<VTrack>& partner = r.tracks[i + 1];
        bool pair = mode == 1 ? (partner && partner->GetMediaType() == 0) : qualifies(partner);
        if (pair && mode == 2) pair = HasClipInRange(r.tracks[i], 2, in, out) || HasClipInRange(partner, 2, in, out);
        if (pair) {
          f.alone.push_back(partner);
          ++i;
        }
      }
      f.channels = int32_t(f.alone.size());
      files.push_back(std::move(f));
    }
  } else {
    File f;
    if (mode == 6) {
      int32_t selected = 0;
      // The channel count is the number of selected audio tracks, whatever selectedTracksOnly
      // says. The round robin below then gives each of them exactly one channel.
      for (const Ptr<VTrack>& t : r.tracks) selected += t && t->GetMediaType() == 0 && t->IsSelected();
      if (selected == 0) {
        UserWarning(u"Export Multiple Channel file: No tracks selected");
        return false;
      }
      if (selected > kMaxOutputChannels) {
        UserWarning(u"Export Multiple Channel file: Too many tracks selected");
        return false;
      }
      f.channels = selected;
    } else {
      bool anyStereo = false;
      if (r.stereoGroups != nullptr) {
        for (const auto& g : *r.stereoGroups) anyStereo |= g && g->size() == 2;
      }
      // Mode 5 chooses stereo as soon as one selected group has two channels, and mono otherwise.
      f.channels = mode == 3 ? 1 : mode == 4 ? 2 : (anyStereo ? 2 : 1);
    }
    files.push_back(std::move(f));
  }
  // The transport stops before anything is touched; a recording is never mixed down.
  if (!CheckNotRecording(u"export file")) return false;
  std::set<std::u16string> foreign;
  {
    std::set<std::u16string> paths(r.foreignFiles.begin(), r.foreignFiles.end());
    if (r.engine != nullptr && !r.engine->GetForeignFileList(paths)) {
      UserWarning(u"Could not build foreign file list");
      return false;
    }
    for (const std::u16string& f : paths) foreign.insert(LowerName(f));
  }

  // From here on the playlists lose their soft edit fades at the range ends and the
  // tracks render into the export's own caches; both are given back at the end, when
  // the program's cache thread (paused meanwhile) fills its caches anew.
  TrackCachesPaused paused;
  if (mode <= 2) {
    for (const File& f : files) {
      for (const Ptr<VTrack>& t : f.alone) {
        if (const Ptr<SimplePlaylist> p = t->GetPlaylist()) {
          p->RemoveSoftEditFadeAtEdge(in);
          p->RemoveSoftEditFadeAtEdge(out);
        }
      }
    }
  } else if (mode == 6) {
    BuildOutputLists(r.tracks, files[0].channels, kMaxOutputChannels, files[0].lists, true, true, nullptr, in, out);
  } else {
    BuildOutputLists(r.tracks, files[0].channels, kMaxOutputChannels, files[0].lists, false, s.selectedTracksOnly,
                     files[0].channels > 1 ? r.stereoGroups : nullptr, in, out);
  }
  // The export's own caches: half a ring is filled ahead of each block, with the clip
  // gain and EQ as asked (the program's caches and other exports keep theirs).
  RenderCaches caches(r.tracks, kBlockFrames);
  caches.SetClipRendering(s.clipLevel, s.clipEq);

  int64_t summaryTracks = 0;
  for (const Ptr<VTrack>& t : r.tracks) summaryTracks += qualifies(t) ? 1 : 0;
  if (progress) {
    // The total assumes one pass per exported track. At least one pass is counted, so it is not
    // zero when no track qualifies.
    progress->Start(samples * std::max<int64_t>(summaryTracks, 1), write ? u"Exporting file" : u"Calculating normal gain");
  }
  const int64_t fadeLength = SoftFadeLength(s.clipFades, samples);

  // `mix` takes one channel of a block. `interleaved` takes all channels of it, side by side, and
  // is sized for each file.
  std::vector<float> mix(static_cast<size_t>(kBlockFrames));
  std::vector<float> interleaved;
  DynamicBuffer conversion, widthBuffer;
  double peak = 0.0;
  bool cancelled = false;
  const std::u16string extensionOf = [&] {
    const std::size_t dot = r.targetPath.find_last_of(u'.');
    // The dot has to come after the last separator, so "/out.v2/mix" has no extension and the
    // whole path is the stem.
    return dot != std::u16string::npos && dot > slash ? r.targetPath.substr(dot) : std::u16string();
  }();
  const std::u16string stem = r.targetPath.substr(0, r.targetPath.size() - extensionOf.size());
  for (const File& f : files) {
    const int32_t channels = f.channels;
    interleaved.assign(size_t(kBlockFrames) * size_t(channels), 0.0f);
    MixdownFile file;
    std::u16string path;
    MultiChannelSampleRateConvertor converter;
    char number[16];
    // Track files carry their track number from 1, mixes carry 1: "/out/mix.wav" becomes
    // "/out/mix_005.wav" for track number 4.
    std::snprintf(number, sizeof number, "_%03d", int((mode <= 2 ? f.number : 0) + 1));
    const std::u16string base = stem + plat::Utf8ToUtf16(number);
    if (write) {
      // A name of a media file the project plays is never taken, nor one that is no
      // regular file; an existing file only when overwriting.
      for (int32_t k = -1; k <= 3998 && path.empty(); ++k) {
        const std::u16string candidate = base + (k < 0 ? std::u16string() : u"_" + Number(k)) + extensionOf;
        if (foreign.count(LowerName(candidate)) != 0 || IsNotRegularFile(candidate)) continue;
        if (s.overwrite || !DFile::Exists(candidate.c_str())) path = candidate;
      }
      if (path.empty()) {
        UserWarning(u"Unable to make a filename for track: %d", int(f.number + 1));
        return false;
      }
      const int32_t kind = GetWriterKind(s.fileType, false);
      if (!file.Open(kind, bytes, uint32_t(s.sampleRate), path, channels)) {
        UserWarning(u"Failed to create file %s", path.c_str());
        return false;
      }
      // The time reference counts samples of the file's own rate, not the engine's.
      const int64_t inAtEngine = std::max<int64_t>(0, int64_t(in.GetSamples()));
      // An in point of 480000 samples at 48000 becomes 441000 for a file at 44100.
      const int64_t inAtFile =
          r.engineRate > 0 && s.sampleRate > 0 && s.sampleRate != r.engineRate
              ? int64_t(std::llround(static_cast<long double>(inAtEngine) * s.sampleRate / r.engineRate))
              : inAtEngine;
      file.Stream().SetTimeReference(uint64_t(inAtFile));
      // With equal rates the converter is never initialised, and the IsActive checks below then
      // skip conversion and draining.
      if (s.sampleRate != r.engineRate) {
        SampleRateConvertorSettings library;
        library.kind = SampleRateConvertorSettings::kLibSampleRate;
        if (!converter.Init(channels, uint32_t(r.engineRate), uint32_t(s.sampleRate), kBlockFrames, 4,
                            channels > MultiChannelSampleRateConvertor::kMaxChannels ? &library : nullptr)) {
          UserWarning(u"Error exporting audio");
          return false;
        }
      }
    }
    if (progress) {
      char text[32];
      if (mode > 2) {
        std::snprintf(text, sizeof text, "Track");
      } else if (f.alone.size() == 2) {
        std::snprintf(text, sizeof text, "Tracks %d+%d", int(f.alone[0]->GetTrackNumber() + 1),
                      int(f.alone[1]->GetTrackNumber() + 1));
      } else {
        std::snprintf(text, sizeof text, "Track %d", int(f.number + 1));
      }
      progress->BeginStep(plat::Utf8ToUtf16(text).c_str(), samples);
    }
    for (int64_t done = 0; done < samples;) {
      const int32_t n = int32_t(std::min<int64_t>(kBlockFrames, samples - done));
      const SAMPLE64 at = in + SAMPLE64(done);
      bool ok = false;
      // A block that cannot be filled or mixed is tried up to five times. Each try starts with the
      // caches and writes all channels again, so nothing of a failed try reaches the file.
      for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        ok = caches.Prepare(at);
        for (int32_t c = 0; c < channels && ok; ++c) {
          if (mode <= 2) {
            ok = mixer.MixTrack(f.alone[size_t(c)], mix.data(), at, n, 4, nullptr, nullptr);
          } else if (size_t(c) < f.lists.size()) {
            const auto& list = f.lists[size_t(c)];
            ok = mixer.MixTracks(-1, mix.data(), at, n, 4, list.data(), int32_t(list.size()), nullptr, nullptr,
                                 nullptr);
          } else {
            // A channel without a list is written as silence, which also clears the previous
            // channel's samples out of `mix`.
            LogMessage("No router for channel %d, it must be empty", int(c));
            std::fill(mix.begin(), mix.begin() + n, 0.0f);
          }
          ApplySoftEdges(mix.data(), n, samples - done, samples, fadeLength);
          // Sample k of channel c goes to k * channels + c: in a stereo file, frame 3 of the right
          // channel is element 7.
          for (int32_t k = 0; k < n; ++k) interleaved[size_t(k) * size_t(channels) + size_t(c)] = mix[size_t(k)];
        }
      }
      if (!ok) {
        UserWarning(u"Error exporting audio");
        return false;
      }
      if (!write) {
        // The peak is taken before the output gain, so the normalising gain is meant to be used in
        // place of s.gain, not on top of it. It runs over all files, giving them one common gain.
        for (size_t k = 0; k < size_t(n) * size_t(channels); ++k) peak = std::max(peak, double(std::fabs(interleaved[k])));
      } else if (!file.Stream().ProcessGainSrcBPSAndWrite(interleaved.data(), n, channels, s.gain,
                                                          converter.IsActive() ? &converter : nullptr, bytes,
                                                          &conversion, &widthBuffer)) {
        LogMessageW(u"Error writing to file %s", path.c_str());
        return false;
      }
      done += n;
      if (progress) {
        progress->AdvanceStepProgress(n);
        if (progress->IsCancelRequested()) {
          // The gain pass stops at once; a write asks first, and a cancelled write keeps
          // what it wrote (unless it would take an existing file's place).
          if (!write) return false;
          if (UserYesNo(u"Cancel Export")) {
            cancelled = true;
            break;
          }
        }
      }
    }
    if (write) {
      // The converter still holds frames after the last block. It is drained until it returns
      // none, or the file would end too early. `interleaved` is free by now and serves as the work
      // buffer.
      if (converter.IsActive()) {
        for (int64_t frames = 1; frames > 0;) {
          if (!file.Stream().DrainSrcBPSAndWrite(&converter, interleaved.data(), int64_t(interleaved.size()) * 4,
                                                 channels, bytes, &widthBuffer, &frames)) {
            LogMessageW(u"Error writing to file %s", path.c_str());
            return false;
          }
        }
      }
      // After a cancel, false means that the name belongs to an existing file, which is no write
      // error and is not logged as one.
      if (!file.Keep(cancelled)) {
        if (cancelled) return false;
        LogMessageW(u"Error writing to file %s", path.c_str());
        return false;
      }
      // A partial file kept after a cancel is listed too, although the function then returns
      // false.
      report.written.push_back(path);
      // A mix has no track of its own and is placed on track number 0.
      if (r.place) report.placements.push_back(Placement{path, mode <= 2 ? f.number : 0, in});
    }
    if (progress) progress->EndStep();
    if (cancelled) return false;
  }
  if (!write) report.normaliseGain = NormaliseGain(peak);
  return true;
}

// Takes the dialog's choices from the stored settings. The sample rate is not stored: it comes
// from the project's time domain, or is 48000 without one.
AudioMixdown::Settings AudioMixdown::LoadSettings() {
  const ExportSettings& e = g_exportSettings;
  Settings s;
  s.what = e.what;
  s.alignToFrames = e.audioAlignedToFrameBoundary;
  s.iXML = e.iXml;
  s.clipsInBackground = e.exportClipsInBackground;
  s.overwrite = e.overwriteExistingFiles;
  s.emptyTracks = e.exportEmptyTracks;
  s.fileType = e.exportAudioFileType;
  s.clipEq = e.useClipEq;
  s.clipLevel = e.useClipGain;
  s.clipFades = e.useClipFade != 0;
  s.selectedTracksOnly = e.selectedTracksOnly;
  s.outputMode = e.preferredExportChannels;
  s.gain = e.exportAudioGain;
  s.bitDepthIndex = e.exportAudioBytesPerSample;
  // The stored text is a fixed array. The search stops at the first zero or at the array's end, so
  // a completely filled array is read without running past it.
  s.folder = std::u16string(e.exportWaveFolder, std::find(std::begin(e.exportWaveFolder), std::end(e.exportWaveFolder), u'\0'));
  s.naming = e.exportFileNaming;
  s.prefix = std::u16string(e.userChosenName, std::find(std::begin(e.userChosenName), std::end(e.userChosenName), u'\0'));
  s.sampleRate = g_pTimeDomain != nullptr ? g_pTimeDomain->GetSampleRateNumerator() : 48000;
  // Last, because the stored values may lie outside the ranges the export code expects.
  Sanitise(s);
  return s;
}

namespace {

// Cuts the text to N - 1 characters and fills the rest with zeros: ten characters into an array of
// 8 leave seven and a terminator. The fill also removes what remained of a longer text.
template <std::size_t N>
void CopyMixdownText(char16_t (&to)[N], const std::u16string& from) {
  const std::size_t n = std::min(from.size(), N - 1);
  std::copy_n(from.begin(), n, to);
  std::fill(to + n, to + N, u'\0');
}

}  // namespace

// The counterpart of LoadSettings, and a setting added to one belongs in the other. The sample
// rate is left out because loading takes it from the project.
void AudioMixdown::StoreSettings(const Settings& s) {
  ExportSettings& e = g_exportSettings;
  e.what = s.what;
  e.audioAlignedToFrameBoundary = s.alignToFrames;
  e.iXml = s.iXML;
  e.exportClipsInBackground = s.clipsInBackground;
  e.overwriteExistingFiles = s.overwrite;
  e.exportEmptyTracks = s.emptyTracks;
  e.exportAudioFileType = s.fileType;
  e.useClipEq = s.clipEq;
  e.useClipGain = s.clipLevel;
  e.useClipFade = s.clipFades ? 1 : 0;
  e.selectedTracksOnly = s.selectedTracksOnly;
  e.preferredExportChannels = s.outputMode;
  e.exportAudioGain = s.gain;
  e.exportAudioBytesPerSample = s.bitDepthIndex;
  CopyMixdownText(e.exportWaveFolder, s.folder);
  e.exportFileNaming = s.naming;
  CopyMixdownText(e.userChosenName, s.prefix);
}

int32_t AudioMixdown::CountExportTracks(const std::vector<Ptr<VTrack>>& tracks, const Settings& s, const SAMPLE64& in,
                                        const SAMPLE64& out) {
  int32_t count = 0;
  for (const Ptr<VTrack>& t : tracks) {
    if (!t || t->GetMediaType() != 0 || (s.selectedTracksOnly && !t->IsSelected())) continue;
    if (s.emptyTracks || HasClipInRange(t, 0, in, out)) ++count;
  }
  return count;
}

std::u16string AudioMixdown::HeardStateText(const std::vector<Ptr<VTrack>>& tracks) {
  bool anySolo = false;
  // Whether anything is soloed must be known before counting, since a solo further down the list
  // silences tracks above it.
  for (const Ptr<VTrack>& t : tracks) anySolo = anySolo || (t && t->GetMediaType() == 0 && t->IsSoloed());
  int32_t muted = 0, unsoloed = 0;
  for (const Ptr<VTrack>& t : tracks) {
    if (!t || t->GetMediaType() != 0) continue;
    // Mute is tested first, so a track that is both muted and not soloed is counted once. With one
    // soloed, one muted and one plain track the text reads "1 muted, 1 out by solo".
    if (t->IsMuted()) {
      ++muted;
    } else if (anySolo && !t->IsSoloed()) {
      ++unsoloed;
    }
  }
  if (muted == 0 && unsoloed == 0) return u"Mixed as heard (track gains, mute, solo)";
  char text[80];
  std::snprintf(text, sizeof text, "Mixed as heard: %d muted, %d out by solo", int(muted), int(unsoloed));
  return plat::Utf8ToUtf16(text);
}

// Shows the name an export would use. For a single selected clip it goes through the exporter's
// own naming, including the search for a free name, but reserves nothing. In the other cases a
// placeholder stands for the part that differs from file to file.
std::u16string AudioMixdown::PreviewFileName(const Settings& s, const MultiChannelClipGroups& selected) {
  std::u16string folder = s.folder;
  AddTrailingSeparator(folder);
  if (folder.empty() || !DFile::FolderExists(folder.c_str())) return u"Folder does not exist";
  const std::u16string extension = GetExtension(s.fileType);
  if (s.what == 1 && selected.size() == 1 && selected[0]) {
    const MultiChannelClipGroup& group = *selected[0];
    char16_t time[64] = {};
    FormatTimeString(group.GetStart(), time, *g_pTimeDomain, true);
    char head[16];
    std::snprintf(head, sizeof head, "T%02d_", int(group.GetLowestTrackIndex() + 1));
    return GetLegalAndAvailableNameForExportedClip(group, folder, s.prefix, s.naming == 1, 0, s.overwrite, nullptr,
                                                   extension, plat::Utf8ToUtf16(head) + time);
  }
  if (s.what == 1) return folder + s.prefix + (s.naming == 1 ? u"<clipname>" : u"<number>") + extension;
  return folder + s.prefix + u"<track number>" + extension;
}

bool AudioMixdown::ExportRange(EditEngine& engine, const Settings& settings, const SAMPLE64& in,
                               const SAMPLE64& out, const std::u16string& targetPath, int32_t nativeBytes, bool place,
                               bool write, RangeReport& report) {
  RangeRequest request;
  if (const Ptr<TrackList> list = engine.GetTracks()) {
    TrackList::Position position;
    // The position ends the walk, not the track, so a null entry would be passed on. ExportFile
    // tests each track for null.
    for (Ptr<VTrack> t = list->GetFirst(position); position; t = list->GetNext(position)) request.tracks.push_back(t);
  }
  request.settings = settings;
  request.in = in;
  request.out = out;
  request.targetPath = targetPath;
  request.nativeBytes = nativeBytes;
  // ExportFile compares this with the rate in the settings to decide whether to convert.
  request.engineRate = g_pTimeDomain->GetSampleRateNumerator();
  MultiChannelClipGroups groups;
  engine.GetSelectedClipGroups(groups, false);
  // The request only points at the local list, which lives until ExportFile has returned.
  request.stereoGroups = &groups;
  request.engine = &engine;
  request.place = place;
  // The mix is the one the user hears: the program's mixer lends its track gains, and
  // mute and solo apply whether the engine leaves the tracks out in the mixer or not.
  Ptr<Mixer> mixer = Mixer::MakeBounceMixer(dynamic_cast<Mixer*>(engine.GetMixer().get()), request.tracks);
  return ExportFile(*mixer, request, write, report);
}
