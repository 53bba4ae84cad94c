// DataSourceManager: transfers of audio media into a project's own storage (native
// containers or the project's media folder), the test whether a media needs one, the
// reusable containers' release, and the audio sinks that recordings and transfers
// write through.
//
// The transfers run on a background job's thread. Apart from entering new media into
// the media tree (under the tree lock) they take no lock of their own; the reusable
// container list is read under its leaf lock.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/AlignedDynamicBuffer.h"
#include "base/DFile.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/audio/AudioFile.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SimpleDataSink.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/VDatasink.h"
#include "media/audio/ZabFile.h"
#include "media/store/CopyFileWithProgress.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/DataSourceManager.h"
#include "media/store/BaseWaveSound.h"
#include "media/store/DeviceFolder.h"
#include "media/store/MediaTransferMap.h"
#include "media/store/SegmentedFileSound.h"
#include "media/store/VContext.h"
#include "media/store/VSound.h"
#include "media/store/WindowsDevice.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

/// Samples per block read from a media and written to the destination.
constexpr int32_t kBlockSamples = 192000;
/// Every work buffer starts on this boundary.
constexpr uint32_t kBufferAlignment = 4096;
/// What the context transfer asks of a device when the context names no folder.
constexpr int32_t kContextSinkMinimumBytes = 536870912;

const char* const kZabName = "DataSourceManager::TransferAudioMediaToZabFile";
const char* const kContextName = "DataSourceManager::TransferAudioMediaToContext";

std::string N(const std::u16string& text) { return plat::Utf16ToUtf8(text); }

/// A rate fraction as a number; 0 for a zero denominator.
double RateValue(int32_t numerator, int32_t denominator) {
  return denominator == 0 ? 0.0 : double(numerator) / double(denominator);
}

/// The rate as a whole number of samples per second, halves away from zero.
uint32_t WholeRate(double rate) { return rate <= 0.0 ? 0u : uint32_t(std::llround(rate)); }

/// Whether the file name ends in ".s24" (any case of the 's'): the older container
/// form, whose samples are stored big-endian.
bool EndsWithS24(const std::u16string& path) {
  const std::size_t n = path.size();
  return n >= 4 && path[n - 4] == u'.' && (path[n - 3] == u's' || path[n - 3] == u'S') && path[n - 2] == u'2' &&
         path[n - 1] == u'4';
}

/// The file name of a path without its folder.
std::u16string FileNamePart(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// The media's file path; empty when it has none.
std::u16string MediaFilePath(VMedia& media) {
  char16_t path[DataSourceManager::kPathLength + 1] = {};
  if (!media.GetFilename(path)) return std::u16string();
  path[DataSourceManager::kPathLength] = 0;
  return std::u16string(path);
}

/// The folder path cut to the path length, with a trailing '\'.
std::u16string FolderWithBackslash(std::u16string folder) {
  if (folder.size() > std::size_t(DataSourceManager::kPathLength)) folder.resize(DataSourceManager::kPathLength);
  ForwardToBackSlashes(folder);
  if (!folder.empty() && folder.back() != u'\\') folder.push_back(u'\\');
  return folder;
}

/// Progress of one transfer: a step of the job's display, when there is one.
class TransferProgress {
 public:
  TransferProgress(const Ptr<VProgressDisplay>& display, const char16_t* text) : m_display(display) {
    if (m_display) m_display->SetProgressText(text);
  }
  void Advance(int64_t amount) {
    if (m_display) m_display->AdvanceStepProgress(amount);
  }

 private:
  Ptr<VProgressDisplay> m_display;
};

/// libsamplerate's best converter: offline transfers give what the library's own
/// tools give.
const SampleRateConvertorSettings& TransferConverterSettings() {
  static const SampleRateConvertorSettings settings = [] {
    SampleRateConvertorSettings s;
    s.kind = SampleRateConvertorSettings::kLibSampleRate;
    s.libSampleRateConverter = 0;
    return s;
  }();
  return settings;
}

/// The sound behind a media handle, or a NonFatalException "No source".
VSound* RequireSound(const Ptr<VMedia>& media) {
  if (!media) ORVIX_THROW_NONFATAL(u"No source");
  VSound* sound = dynamic_cast<VSound*>(media.get());
  if (sound == nullptr) ORVIX_THROW_NONFATAL(u"No source");
  return sound;
}

/// The new rate of a transfer: whether to convert, and the rate as a fraction.
struct TransferRate {
  bool resample = false;
  double mediaRate = 0.0;
  double newRate = 0.0;
  int32_t numerator = 0;
  int32_t denominator = 1;
};

TransferRate ChooseRate(VMedia& media, int32_t rateNumerator, int32_t rateDenominator) {
  TransferRate r;
  int32_t mediaNumerator = 0;
  int32_t mediaDenominator = 1;
  media.GetRate(mediaNumerator, mediaDenominator);
  r.mediaRate = RateValue(mediaNumerator, mediaDenominator);
  const double asked = RateValue(rateNumerator, rateDenominator);
  r.resample = rateNumerator != 0 && asked != r.mediaRate;
  if (r.resample) {
    r.newRate = asked;
    r.numerator = rateNumerator;
    r.denominator = rateDenominator;
  } else {
    r.newRate = r.mediaRate;
    r.numerator = mediaNumerator;
    r.denominator = mediaDenominator;
  }
  return r;
}

}  // namespace

// Native containers ----------------------------------------------------------------------

bool DataSourceManager::TransferAudioMediaToZabFile(const Ptr<VMedia>& media, int32_t rateNumerator,
                                                    int32_t rateDenominator, int32_t bytesPerSample,
                                                    const Ptr<VContext>& context,
                                                    const Ptr<VProgressDisplay>& progress, MediaTransferMap* map) {
  VSound* sound = RequireSound(media);
  const int32_t channels = std::max(sound->GetNumChannels(), 1);
  // Room for every channel, in 64 bits.
  int64_t total = int64_t(sound->GetLengthInSampleTime().GetSamples()) * channels;
  if (rateNumerator != 0) {
    int32_t n = 0;
    int32_t d = 1;
    sound->GetRate(n, d);
    const double mediaRate = RateValue(n, d);
    const double newRate = RateValue(rateNumerator, rateDenominator);
    if (mediaRate > 0.0) total = int64_t(double(total) * newRate / mediaRate + 100.0);
    LogMessage("%s: sample rates was %f now %f", kZabName, mediaRate, newRate);
  }
  int64_t bytes = int64_t(sound->BytesPerSample()) * total;
  if (bytesPerSample != 0) {
    bytes = int64_t(bytesPerSample) * total;
    LogMessage("%s: bytesPerSample was %d now %d", kZabName, sound->BytesPerSample(), bytesPerSample);
  }

  // The container is reserved for this transfer (found or made) until it returns.
  Ptr<ZabFileVObject> container = FindReusableZabFile(bytes);
  if (!container) {
    const std::u16string path = context ? context->NewMediaFileName() : std::u16string();
    if (path.empty()) {
      UserWarning(u"Cant make a new reusable media file");
      return false;
    }
    if (DFile::Exists(path.c_str())) {
      UserWarning(u"File %s already exists", path.c_str());
      return false;
    }
    Ptr<ZabFileVObject> made(new ZabFileVObject());
    if (!made->CreateNew(path.c_str(), EndsWithS24(path))) {
      UserWarning(u"Cant make file : %s", path.c_str());
      return false;
    }
    AppendReusableFile(made, true);
    container = made;
  }
  struct Reservation {
    DataSourceManager& manager;
    const Ptr<ZabFileVObject>& file;
    ~Reservation() { manager.ReleaseReusableZabFile(file); }
  } reservation{*this, container};
  return TransferAudioMediaIntoZabFile(container, media, rateNumerator, rateDenominator, bytesPerSample, progress,
                                       map);
}

bool DataSourceManager::TransferAudioMediaIntoZabFile(const Ptr<ZabFileVObject>& container, const Ptr<VMedia>& media,
                                                      int32_t rateNumerator, int32_t rateDenominator,
                                                      int32_t bytesPerSample, const Ptr<VProgressDisplay>& progress,
                                                      MediaTransferMap* map) {
  if (!container) ORVIX_THROW_NONFATAL(u"No Zab");
  VSound* sound = RequireSound(media);
  const int32_t channels = std::max(sound->GetNumChannels(), 1);
  const int32_t mediaSize = sound->ReadableBytesPerSample();
  const int32_t size = bytesPerSample != 0 ? bytesPerSample : mediaSize;
  const int64_t samples = sound->GetNumSamples();
  const std::u16string containerPath = container->GetPath();
  if (size < 1 || size > 4) {
    LogMessage("%s: unusable sample size %d", kZabName, size);
    return false;
  }

  // Every channel goes into this container: count them all.
  if (double(samples) * double(size) * double(channels) > double(container->GetRecordingSpace())) {
    std::u16string volume = u"Unknown";
    if (Ptr<WindowsDevice> device = FindDeviceForPath(containerPath.c_str())) volume = device->GetDeviceName();
    UserWarning(u"Out of disk space on %s. Cannot write to file %s", volume.c_str(), containerPath.c_str());
    return false;
  }

  const TransferRate rate = ChooseRate(*sound, rateNumerator, rateDenominator);
  const uint32_t mediaWholeRate = WholeRate(rate.mediaRate);
  const uint32_t newWholeRate = WholeRate(rate.newRate);
  const bool swap = EndsWithS24(containerPath);

  AlignedDynamicBuffer readBuffer(kBufferAlignment);
  AlignedDynamicBuffer convertBuffer(kBufferAlignment);
  uint8_t* block = readBuffer.GetBuffer(size * kBlockSamples);
  if (block == nullptr) {
    LogMessage("%s: no memory for the transfer", kZabName);
    return false;
  }

  TransferProgress step(progress, u"transferring");
  int32_t transferred = 0;
  for (int32_t ch = 0; ch < channels; ++ch) {
    MultiChannelSampleRateConvertor converter;
    uint8_t* converted = nullptr;
    if (rate.resample) {
      if (!converter.Init(1, mediaWholeRate, newWholeRate, kBlockSamples, size, &TransferConverterSettings())) {
        LogMessage("%s: cannot convert %u to %u", kZabName, mediaWholeRate, newWholeRate);
        return false;
      }
      converted = convertBuffer.GetBuffer(int32_t(converter.GetMaxOutputFrames() * size + 1000));
      if (converted == nullptr) {
        LogMessage("%s: no memory for the transfer", kZabName);
        return false;
      }
    }
    if (!container->OpenNewAudioRecording(!swap, newWholeRate, size, 1, 0)) {
      LogMessage("Could not open recording in zab");
      return false;
    }
    const int32_t index = container->GetEntryCount() - 1;
    LogMessage("Writing to %s, index is %d", N(containerPath).c_str(), index);

    // Writes m samples (byte-swapped for an ".s24" container); false after aborting.
    int64_t written = 0;
    auto writeBlock = [&](uint8_t* data, int64_t m) {
      if (m <= 0) return true;
      if (swap) SwapSampleBytes(size, m * size, data);
      if (!container->WriteAudio(data, m)) {
        LogMessage("error writing to zabfile");
        container->AbortRecording();
        return false;
      }
      written += m;
      return true;
    };

    int64_t remaining = samples;
    int64_t position = 0;
    while (remaining > 0) {
      const int32_t n = int32_t(std::min<int64_t>(remaining, kBlockSamples));
      if (!sound->FillBufferWithSamples(block, SAMPLE64(position), n, ch, size)) {
        // A read that failed must not become a silent hole in the new entry.
        LogMessage("%s: reading channel %d at %I64d failed", kZabName, ch, position);
        container->AbortRecording();
        return false;
      }
      uint8_t* data = block;
      int64_t m = n;
      if (rate.resample) {
        m = converter.Process(n, block, converted);
        data = converted;
      }
      if (!writeBlock(data, m)) return false;
      remaining -= n;
      position += n;
      step.Advance(int64_t(n) * mediaSize);
    }
    if (rate.resample) {
      for (;;) {
        const int64_t m = converter.Drain(kBlockSamples, block);
        if (m <= 0) break;
        if (!writeBlock(block, m)) return false;
      }
    }
    if (!container->CloseRecording()) {
      // The entry's table could not be written: it would not survive a reopen.
      LogMessage("error writing to zabfile");
      return false;
    }

    MediaGuid newGuid = container->GetGuid();
    newGuid.SetChannel(uint32_t(index));
    const ZabEntry* entry = container->GetEntry(index);
    if (index < 0 || index >= container->GetEntryCount() || entry == nullptr) {
      UserWarning(u"ERROR - zab entry not available");
      return false;
    }
    SoundFileInfo info;
    info.bigEndian = swap;
    info.bitsPerSample = size * 8;
    info.isFloat = size == 4;
    info.channels = 1;
    info.rateNumerator = rate.numerator;
    info.rateDenominator = rate.denominator;
    info.length = written;
    info.segmentCount = 1;
    info.segments.push_back(SoundFileSegment{entry->offset, entry->bytes});
    Ptr<SegmentedFileSound> entrySound(new SegmentedFileSound());
    if (!entrySound->OpenSegments(containerPath.c_str(), &info)) {
      UserWarning(u"ERROR - could not open new Zab recording");
      return false;
    }
    entrySound->SetGuid(newGuid);
    entrySound->SetOnline(true);
    EnterIntoMediaTree(newGuid, Ptr<VMedia>(entrySound));
    (void)GetMediaFromGuid(newGuid, nullptr, true);

    if (map != nullptr &&
        !map->Insert(MediaTransferKey{media->GetGuid(), ch},
                     MediaTransferValue{newGuid, 0, rate.numerator, rate.denominator})) {
      LogMessage("%s: Error item already exists", kZabName);
    }
    ++transferred;
  }
  return transferred > 0;
}

// The project's media folder -------------------------------------------------------------

bool DataSourceManager::TransferAudioMediaToContext(const Ptr<VMedia>& media, int32_t rateNumerator,
                                                    int32_t rateDenominator, int32_t bytesPerSample,
                                                    const Ptr<VContext>& context,
                                                    const Ptr<VProgressDisplay>& progress, bool alwaysCopy,
                                                    MediaTransferMap* map) {
  VSound* sound = RequireSound(media);
  if (!context) ORVIX_THROW_NONFATAL(u"No context");
  const int32_t channels = std::max(sound->GetNumChannels(), 1);
  const int32_t mediaSize = sound->ReadableBytesPerSample();
  const int32_t size = bytesPerSample != 0 ? bytesPerSample : mediaSize;
  const int64_t samples = sound->GetNumSamples();
  const TransferRate rate = ChooseRate(*sound, rateNumerator, rateDenominator);
  if (size < 1 || size > 4) {
    LogMessage("%s: unusable sample size %d", kContextName, size);
    return false;
  }
  if (channels > SimpleDataSink::kMaxRecordChannels) {
    LogMessage("%s: %d channels are more than one file takes", kContextName, channels);
    return false;
  }

  const std::u16string folderPath = context->GetMediaFolder();
  if (!folderPath.empty() && !DFile::FolderExists(folderPath.c_str())) DFile::CreateFolder(folderPath.c_str());
  Ptr<VDatasink> sink = GetAudioDataSink(1, context, kContextSinkMinimumBytes);
  if (!sink) {
    UserWarning(u"Unable to create a destination file");
    return false;
  }
  // Every channel goes into the new file: count them all, in 64 bits.
  if (double(samples) * double(size) * double(channels) > double(sink->SpaceAvailable())) {
    UserWarning(u"Out of disk space. Cannot write to file %s", FolderWithBackslash(folderPath).c_str());
    return false;
  }

  // A file that needs no conversion is copied under its own (identity) name.
  const std::u16string source = MediaFilePath(*sound);
  if (!source.empty() && DFile::Exists(source.c_str()) && MediaGuid::IsMediaGuidFileName(source.c_str()) &&
      !rate.resample && size == sound->BytesPerSample()) {
    const std::u16string folder = FolderWithBackslash(folderPath);
    if (folder.empty()) {
      LogMessage("DataSourceManager::TransferAudioMediaToContext: error couldn't get destination folder");
      return false;
    }
    const std::u16string destination = folder + FileNamePart(source);
    if (!alwaysCopy && DFile::Exists(destination.c_str()) &&
        DFile::GetFileLength(destination.c_str()) == DFile::GetFileLength(source.c_str())) {
      return true;
    }
    uint8_t cancelled = 0;
    if (!CopyFileWithProgress(source.c_str(), destination.c_str(), u"copying file", progress, &cancelled, true)) {
      UserWarning(u"Copy file %s failed", source.c_str());
      return false;
    }
    return true;
  }

  const uint32_t mediaWholeRate = WholeRate(rate.mediaRate);
  const uint32_t newWholeRate = WholeRate(rate.newRate);
  // 32-bit integer samples that need no conversion go over as they are (the program's
  // own 4-byte samples are floats, which hold only 24 of their bits): read straight
  // from the file and written into a file of 32-bit integers.
  AudioFile* integerFile = nullptr;
  SimpleDataSink* simpleSink = dynamic_cast<SimpleDataSink*>(sink.get());
  if (!rate.resample && size == 4 && mediaSize == 4 && simpleSink != nullptr) {
    SoundFileInfo info;
    auto* wave = dynamic_cast<BaseWaveSound*>(sound);
    if (wave != nullptr && sound->GetSoundFileInfo(info) && !info.isFloat && info.bitsPerSample == 32) {
      integerFile = wave->GetAudioFile();
    }
  }
  MultiChannelSampleRateConvertor converter;
  if (rate.resample &&
      !converter.Init(channels, mediaWholeRate, newWholeRate, kBlockSamples, size, &TransferConverterSettings())) {
    LogMessage("%s: cannot convert %u to %u", kContextName, mediaWholeRate, newWholeRate);
    return false;
  }
  AlignedDynamicBuffer readBuffer(kBufferAlignment);
  AlignedDynamicBuffer interleavedBuffer(kBufferAlignment);
  AlignedDynamicBuffer convertBuffer(kBufferAlignment);
  uint8_t* block = readBuffer.GetBuffer(size * kBlockSamples);
  uint8_t* interleaved = channels > 1 ? interleavedBuffer.GetBuffer(channels * size * kBlockSamples) : block;
  uint8_t* converted = nullptr;
  if (rate.resample) {
    const int64_t frames = std::max<int64_t>(converter.GetMaxOutputFrames(), kBlockSamples);
    converted = convertBuffer.GetBuffer(int32_t(frames * channels * size + 1000));
  }
  if (block == nullptr || interleaved == nullptr || (rate.resample && converted == nullptr)) {
    LogMessage("%s: no memory for the transfer", kContextName);
    return false;
  }

  ClipMetadataTiming timing;
  timing.fileSampleRateNumerator = int32_t(newWholeRate);
  timing.fileSampleRateDenominator = 1;
  timing.digitizerSampleRateNumerator = int32_t(newWholeRate);
  timing.digitizerSampleRateDenominator = 1;
  timing.timestampSampleRateNumerator = int32_t(newWholeRate);
  timing.timestampSampleRateDenominator = 1;
  timing.bitDepth = size == 4 ? 32 : size * 8;
  if (sound->HasStartTime()) {
    // The start time is a position in the day; the stamp counts samples since midnight.
    const SAMPLE64 start = sound->GetStartTime();
    const double domainRate =
        RateValue(g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator());
    if (start.IsDefined() && domainRate > 0.0) {
      const double seconds = start.GetSamples() / domainRate;
      timing.timestampSamplesSinceMidnight = uint64_t(std::llround(seconds * newWholeRate));
    }
  }
  const std::u16string project = MediaGuid::GetHumanReadableFilenameInsert();

  TransferProgress step(progress, u"transferring");
  const MediaGuid newGuid = AllocMediaGuid(MediaGuid::kKindMedia, 1);
  if (integerFile != nullptr) simpleSink->SetInteger32ForNextOpen(true);
  if (!sink->Open(channels, newWholeRate, size, &newGuid, 1, true, -1, nullptr)) {
    UserWarning(u"Could not open media file");
    return false;
  }
  auto writeBlock = [&](const uint8_t* data, int64_t m) {
    if (m <= 0) return true;
    if (!sink->WriteInterleavedSamples(data, m, 20000)) {
      LogMessage("error writing to zabfile");
      sink->Abort();
      return false;
    }
    return true;
  };

  int64_t remaining = samples;
  int64_t position = 0;
  while (remaining > 0) {
    const int32_t n = int32_t(std::min<int64_t>(remaining, kBlockSamples));
    if (integerFile != nullptr) {
      // The file's frames, interleaved as the new file takes them.
      if (integerFile->ReadSamplesAt(position, interleaved, n) != n) {
        LogMessage("%s: reading at %I64d failed", kContextName, position);
        sink->Abort();
        return false;
      }
      if (!writeBlock(interleaved, n)) return false;
      remaining -= n;
      position += n;
      step.Advance(int64_t(n) * channels * mediaSize);
      continue;
    }
    for (int32_t c = 0; c < channels; ++c) {
      if (!sound->FillBufferWithSamples(block, SAMPLE64(position), n, c, size)) {
        LogMessage("%s: reading channel %d at %I64d failed", kContextName, c, position);
        sink->Abort();
        return false;
      }
      if (channels > 1) InterleaveChannel(size, c, n, block, interleaved, channels);
    }
    const uint8_t* data = interleaved;
    int64_t m = n;
    if (rate.resample) {
      m = converter.Process(n, interleaved, converted);
      data = converted;
    }
    if (!writeBlock(data, m)) return false;
    remaining -= n;
    position += n;
    step.Advance(int64_t(n) * channels * mediaSize);
  }
  if (rate.resample) {
    for (;;) {
      const int64_t m = converter.DrainAll(converted, kBlockSamples);
      if (m <= 0) break;
      if (!writeBlock(converted, m)) return false;
    }
  }

  std::u16string insert;
  if (!source.empty() && MediaGuid::IsMediaGuidFileName(source.c_str())) {
    insert = rate.resample ? u"SRC-Processed" : u"Processed";
  } else {
    insert = FileNamePart(source);
    const std::size_t dot = insert.find_last_of(u'.');
    if (dot != std::u16string::npos) insert.resize(dot);
  }
  SinkMetadata metadata;
  metadata.project = project.c_str();
  metadata.tape = insert.c_str();
  metadata.timing = &timing;
  if (!sink->Close(&metadata, insert.empty() ? nullptr : insert.c_str())) {
    // Part of the samples never reached the file: a short copy must not stand in for
    // the media.
    const char16_t* name = sink->GetChannelFilename(0);
    const std::u16string partial = name != nullptr ? name : u"";
    LogMessage("%s: writing %s failed; the file is deleted", kContextName, N(partial).c_str());
    if (!partial.empty()) DFile::Delete(partial.c_str());
    UserWarning(u"Could not write media file %s", partial.c_str());
    return false;
  }

  const MediaGuid written = sink->GetChannelGuid(0);
  if (!GetMediaFromGuid(written, nullptr, true)) {
    UserWarning(u"ERROR - media was not imported");
    return false;
  }
  const int32_t channel = channels > 1 ? -1 : 0;
  if (map != nullptr && !map->Insert(MediaTransferKey{media->GetGuid(), channel},
                                     MediaTransferValue{newGuid, channel, rate.numerator, rate.denominator})) {
    LogMessage("%s: Error item already exists", kContextName);
  }
  return true;
}

bool DataSourceManager::IsAudioMediaInContextPreferredFormat(const Ptr<VMedia>& media, int32_t rateNumerator,
                                                             int32_t rateDenominator, int32_t bytesPerSample) {
  VSound* sound = RequireSound(media);
  Ptr<VContext> context = GetContext();
  if (!context) ORVIX_THROW_NONFATAL(u"No context");
  if (bytesPerSample != 0 && bytesPerSample != sound->BytesPerSample()) return false;
  if (rateNumerator != 0) {
    int32_t n = 0;
    int32_t d = 1;
    sound->GetRate(n, d);
    if (RateValue(rateNumerator, rateDenominator) != RateValue(n, d)) return false;
  }
  if (context->StoresAudioInZabFiles()) return IsGuidInReusableFiles(media->GetGuid());

  const std::u16string source = MediaFilePath(*sound);
  if (source.empty() || !DFile::Exists(source.c_str()) || !MediaGuid::IsMediaGuidFileName(source.c_str())) {
    return false;
  }
  const std::u16string folder = FolderWithBackslash(context->GetMediaFolder());
  if (folder.empty()) {
    LogMessage("DataSourceManager::IsAudioMediaInContextPreferredFormat: error couldn't get destination folder");
    return false;
  }
  const std::u16string copy = folder + FileNamePart(source);
  if (!DFile::Exists(copy.c_str())) return false;
  if (DFile::GetFileLength(copy.c_str()) != DFile::GetFileLength(source.c_str())) {
    // A copy of another length is damaged or a different file: it must be
    // transferred again, not taken as the project's own.
    LogMessage("DataSourceManager::IsAudioMediaInContextPreferredFormat - Somehow these two files are different "
               "sizes %s and %s",
               N(source).c_str(), N(copy).c_str());
    return false;
  }
  return true;
}

bool DataSourceManager::ClearReusableFileList() {
  VList<Ptr<ZabFileVObject>> files;
  {
    std::lock_guard<std::mutex> lock(m_reusableLock);
    VList<Ptr<ZabFileVObject>>::Position position;
    for (Ptr<ZabFileVObject> file = m_reusableFiles.GetFirst(position); position;
         file = m_reusableFiles.GetNext(position)) {
      // A container that a transfer still writes is closed when the transfer gives it
      // back; closing it now would cut its entry short.
      if (!IsReservedLocked(file.get())) files.AddTail(file);
    }
    m_reusableFiles.RemoveAll();
  }
  // The files are closed outside the list lock.
  VList<Ptr<ZabFileVObject>>::Position position;
  for (Ptr<ZabFileVObject> file = files.GetFirst(position); position; file = files.GetNext(position)) {
    if (file->IsOpen()) file->Close();
  }
  return true;
}

