#include "timeline/edit/ExportAudioClipGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/DynamicBuffer.h"
#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "media/audio/AudioWriteStream.h"
#include "media/audio/ClipMetadata.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SampleProcessing.h"
#include "media/store/VSound.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "runtime/VUI.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VClip.h"

namespace {

constexpr int64_t kExportBlock = 192000;
/// The interleaved block of a wide group stays within 32 MiB of floats.
constexpr int64_t kMaxBlockSamples = int64_t(1) << 23;
constexpr size_t kPathChars = 260;

/// The buffer lent by the caller, or one of our own.
class WorkBuffer {
 public:
  explicit WorkBuffer(DynamicBuffer* lent) : m_buffer(lent != nullptr ? lent : &m_own) {}
  DynamicBuffer* Get() { return m_buffer; }
  float* Floats(int64_t count) {
    if (count <= 0 || count * 4 > int64_t(INT32_MAX)) return nullptr;
    return reinterpret_cast<float*>(m_buffer->GetBuffer(int32_t(count * 4)));
  }

 private:
  DynamicBuffer m_own;
  DynamicBuffer* m_buffer;
};

bool RateChanged(const Ptr<VClip>& clip, double systemRate) {
  const ClipRate rate = clip->GetRate();
  if (rate.numerator == -1 || systemRate == 0.0 || rate.denominator == 0) return false;
  return double(rate.numerator) / double(rate.denominator) != systemRate;
}

/// The clip to read: a rate-changed clip becomes a copy that plays the same media at
/// its native rate.
Ptr<VClip> Readable(const Ptr<VClip>& clip, double systemRate) {
  if (!RateChanged(clip, systemRate)) return clip;
  const ClipRate rate = clip->GetRate();
  const double ratio = (double(rate.numerator) / double(rate.denominator)) / systemRate;
  Ptr<VClip> copy = clip->Clone();
  if (!copy) return clip;
  const SAMPLE64 offset = clip->GetSourceOffset();
  const SAMPLE64 duration = clip->GetDuration();
  copy->SetRate(ClipRate{});
  copy->SetDuration(SAMPLE64(duration.GetSamples() * ratio));
  copy->SetSourceOffset(SAMPLE64(offset.GetSamples() * ratio));
  return copy;
}

/// The written file under its temporary name until it is complete.
class PendingFile {
 public:
  explicit PendingFile(const char16_t* path) : m_target(path != nullptr ? path : u"") {
    // Hidden and stamped with the process: the partial files of exports killed before
    // are removed here, those of another export still running stay.
    m_temporary = plat::PartialFileFor(m_target, u".export-part");
    plat::RemoveEndedPartialFiles(std::filesystem::path(plat::ToNativePath(m_target)).parent_path().string(),
                                  ".export-part");
  }
  ~PendingFile() {
    if (m_stream.GetKind() != AudioWriteStream::kClosed) m_stream.Close();
    if (m_opened && !m_kept) DFile::Delete(m_temporary.c_str());
  }
  bool Open(int32_t kind, int32_t bytesPerSample, uint32_t rate, int32_t channels) {
    m_opened = m_stream.Open(kind, bytesPerSample, rate, m_temporary.c_str(), channels);
    return m_opened;
  }
  AudioWriteStream& Stream() { return m_stream; }
  /// Closes the file and gives it the target's name.
  bool Keep() {
    if (!m_stream.Close()) return false;
    if (!plat::ReplaceWithFile(plat::ToNativePath(m_temporary), plat::ToNativePath(m_target))) {
      LogMessageW(u"ExportAudioClipGroup: cannot rename %s", m_temporary.c_str());
      return false;
    }
    m_kept = true;
    return true;
  }

 private:
  std::u16string m_target;
  std::u16string m_temporary;
  AudioWriteStream m_stream;
  bool m_opened = false;
  bool m_kept = false;
};

}  // namespace

int32_t ExportAudioClipGroup(const Ptr<MultiChannelClipGroup>& groupPtr, const ExportAudioOptions& o) {
  if (o.failedPath != nullptr) o.failedPath[0] = 0;
  if (o.normaliseGain != nullptr) *o.normaliseGain = 0;
  if (!groupPtr || groupPtr->empty()) {
    UserWarning(u"No clips included in group for export");
    return kExportEmptyGroup;
  }
  const MultiChannelClipGroup& group = *groupPtr;
  const Ptr<VClip> first = group.front();
  if (!group.AllMediaOnline()) {
    UserWarning(u"Clip @ %s for export is offline", first->GetStart().ToString());
    return kExportOffline;
  }
  if (!group.AllClipsAudio()) {
    UserWarning(u"Clip @ %s for export is not audio", first->GetStart().ToString());
    return kExportNotAudio;
  }
  const int32_t channels = int32_t(group.size());
  if (channels > 1 && !group.AllChannelsPresent()) {
    UserWarning(u"Clip @ %s not all channels present", first->GetStart().ToString());
    return kExportChannelMissing;
  }
  int32_t bytesPerSample = o.bytesPerSample;
  double mediaRate = 48000.0;
  for (const Ptr<VClip>& clip : group) {
    const auto* simple = dynamic_cast<const SimpleClip*>(clip.get());
    const Ptr<VSound> sound = simple != nullptr ? simple->GetSound() : Ptr<VSound>();
    if (!sound) {
      UserWarning(u"Clip @ %s has no media", clip->GetStart().ToString());
      return kExportNoMedia;
    }
    if (bytesPerSample <= 0) bytesPerSample = sound->BytesPerSample();
    int32_t numerator = 0, denominator = 1;
    sound->GetRate(numerator, denominator);
    mediaRate = denominator != 0 ? double(numerator) / double(denominator) : 0.0;
  }
  if (bytesPerSample < 1 || bytesPerSample > 3) bytesPerSample = 3;
  if (o.write && bytesPerSample < 2) {
    // The write stream has no 8-bit path: refused before anything is created.
    LogMessage("ExportAudioClipGroup: 8-bit output is not supported");
    return kExportWriteFailed;
  }

  const double systemRate = SystemSampleRate();
  double ratio = 1.0;
  if (RateChanged(first, systemRate)) {
    const ClipRate rate = first->GetRate();
    ratio = (double(rate.numerator) / double(rate.denominator)) / systemRate;
  }
  const int32_t roundedMediaRate = int32_t(std::lround(mediaRate));
  const int32_t outputRate = o.outputRate == -1 ? roundedMediaRate : o.outputRate;
  if (o.write && outputRate <= 0) {
    LogMessage("ExportAudioClipGroup: illegal output rate %d", outputRate);
    return kExportWriteFailed;
  }
  const int64_t blockFrames = std::max<int64_t>(1, std::min<int64_t>(kExportBlock, kMaxBlockSamples / channels));
  MultiChannelSampleRateConvertor converter;
  if (outputRate != roundedMediaRate && mediaRate != 0.0) {
    // Beyond the converter's own channel limit the block runs through libsamplerate.
    SampleRateConvertorSettings library;
    library.kind = SampleRateConvertorSettings::kLibSampleRate;
    const SampleRateConvertorSettings* settings =
        channels > MultiChannelSampleRateConvertor::kMaxChannels ? &library : nullptr;
    if (!converter.Init(channels, uint32_t(roundedMediaRate), uint32_t(outputRate), blockFrames, 4, settings)) {
      LogMessage("ExportAudioClipGroup: cannot convert %d channels from %d to %d", channels, roundedMediaRate,
                 outputRate);
      return kExportWriteFailed;
    }
  }

  PendingFile file(o.path);
  if (o.write) {
    int32_t kind = o.kind;
    if (kind == AudioWriteStream::kBwf && o.metadata != nullptr) kind = AudioWriteStream::kBwfIXml;
    if (o.path == nullptr || !file.Open(kind, bytesPerSample, uint32_t(outputRate), channels)) {
      if (o.failedPath != nullptr && o.path != nullptr) {
        const std::u16string path(o.path);
        const size_t n = std::min(path.size(), kPathChars - 1);
        std::copy_n(path.begin(), n, o.failedPath);
        o.failedPath[n] = 0;
      }
      UserWarning(u"Failed to create file %s", o.path != nullptr ? o.path : u"");
      return kExportCannotCreate;
    }
    if (kind >= AudioWriteStream::kBwf) {
      file.Stream().SetTimeReference(uint64_t(std::llround(std::max(0.0, group.GetStart().GetSamples()))));
      file.Stream().SetDateTimeNow();
    }
  }

  int64_t total = int64_t(group.GetDuration().GetSamples());
  if (ratio != 1.0) total = std::llround(double(total) * ratio);
  const Ptr<VProgressDisplay>& progress = o.progress;
  if (progress) progress->Start(total, first->GetName());

  std::vector<Ptr<VClip>> readers(static_cast<size_t>(channels));
  for (int32_t i = 0; i < channels; ++i) {
    const Ptr<VClip> clip = channels > 1 ? group.GetClipForChannel(i) : first;
    if (!clip) {
      UserWarning(u"Cant find clip channel %d", i);
      return kExportChannelMissing;
    }
    readers[size_t(i)] = Readable(clip, systemRate);
  }
  WorkBuffer sampleBuffer(o.samples), interleaveBuffer(o.interleaved), conversionBuffer(o.conversion),
      widthBuffer(o.width);
  // One block of every channel side by side, then interleaved tile by tile.
  float* block = sampleBuffer.Floats(blockFrames * channels);
  float* interleaved = channels > 1 ? interleaveBuffer.Floats(blockFrames * channels) : nullptr;
  if (block == nullptr || (channels > 1 && interleaved == nullptr)) {
    LogMessage("ExportAudioClipGroup: no work buffer for %d channels", channels);
    return kExportWriteFailed;
  }
  float peak = 0.0f;
  SAMPLE64 position = group.GetStart();
  for (int64_t done = 0; done < total;) {
    if (progress && progress->IsCancelRequested()) {
      if (!o.write || UserYesNo(u"Cancel Export")) return kExportCancelled;
    }
    const int32_t n = int32_t(std::min(total - done, blockFrames));
    for (int32_t i = 0; i < channels; ++i) {
      const Ptr<VClip>& clip = readers[size_t(i)];
      float* planar = block + int64_t(i) * blockFrames;
      if (!clip->FillBufferWithSamples(planar, position, n, 4, o.applyClipGain, o.applyClipEq, o.fadeMode)) {
        UserWarning(u"Error reading clip @ %s", clip->GetStart().ToString());
        return kExportReadFailed;
      }
      if (o.normaliseGain != nullptr) {
        float channelPeak = peak;
        for (int32_t k = 0; k < n; ++k) channelPeak = std::max(channelPeak, std::fabs(planar[k]));
        peak = channelPeak;
      }
    }
    if (channels > 1) {
      constexpr int32_t kTile = 2048;
      for (int32_t first = 0; first < n; first += kTile) {
        const int32_t last = std::min(n, first + kTile);
        for (int32_t i = 0; i < channels; ++i) {
          const float* planar = block + int64_t(i) * blockFrames;
          float* out = interleaved + i;
          for (int32_t k = first; k < last; ++k) out[int64_t(k) * channels] = planar[k];
        }
      }
    }
    if (o.write) {
      float* out = channels > 1 ? interleaved : block;
      if (!file.Stream().ProcessGainSrcBPSAndWrite(out, n, channels, o.outputGain,
                                                   converter.IsActive() ? &converter : nullptr, bytesPerSample,
                                                   conversionBuffer.Get(), widthBuffer.Get())) {
        LogMessageW(u"Error writing to file %s", o.path);
        return kExportWriteFailed;
      }
    }
    position = position + SAMPLE64(int64_t(n));
    done += n;
    if (progress) progress->SetProgressPosition(done);
  }
  if (o.write && converter.IsActive()) {
    const int64_t room = std::max<int64_t>(converter.GetMaxOutputFrames(), 4096);
    float* drain = interleaveBuffer.Floats(room * channels);
    for (int64_t frames = 1; frames > 0;) {
      if (drain == nullptr || !file.Stream().DrainSrcBPSAndWrite(&converter, drain, room * channels * 4, channels,
                                                                  bytesPerSample, widthBuffer.Get(), &frames)) {
        LogMessageW(u"Error writing to file %s", o.path);
        return kExportWriteFailed;
      }
    }
  }
  if (o.write) {
    if (o.metadata != nullptr) {
      const ClipMetadata& m = *o.metadata;
      ClipMetadataTiming timing = m.timing;
      timing.fileSampleRateNumerator = outputRate;
      timing.fileSampleRateDenominator = 1;
      timing.bitDepth = bytesPerSample * 8;
      timing.timestampSamplesSinceMidnight = uint64_t(std::llround(std::max(0.0, group.GetStart().GetSamples())));
      file.Stream().SetBroadcastMetadata(m.project.c_str(), m.scene.c_str(), m.take.c_str(), m.note.c_str(), &timing,
                                         m.tape.c_str());
    }
    if (!file.Keep()) {
      LogMessageW(u"Error writing to file %s", o.path);
      return kExportWriteFailed;
    }
  }
  if (progress) progress->AdvanceStepProgress(1);
  if (o.normaliseGain != nullptr) *o.normaliseGain = peak == 0.0f ? 0 : GainToTenthsDb(0.99999 / double(peak));
  return kExportDone;
}

int32_t ExportMediaToAudioFile(const Ptr<VMedia>& media, int32_t channel, const char16_t* name,
                               const ExportAudioOptions& options) {
  const Ptr<VSound> sound = CheckedPtrCast<VSound>(media);
  Ptr<MultiChannelClipGroup> group(new MultiChannelClipGroup());
  if (sound) {
    const int32_t count = sound->GetNumChannels();
    const bool every = count > 1 && channel == -1;
    for (int32_t i = 0; i < (every ? count : 1); ++i) {
      Ptr<SimpleClip> clip(new SimpleClip(sound));
      if (name != nullptr) clip->SetName(name);
      clip->SetMediaChannel(int16_t(every ? i : std::max(channel, 0)));
      if (every) {
        clip->SetChannel(int16_t(i), int16_t(count));
        clip->SetLinkGroup(1);
      }
      clip->SetDuration(clip->OriginalDuration());
      group->push_back(Ptr<VClip>(clip));
    }
  }
  return ExportAudioClipGroup(group, options);
}
