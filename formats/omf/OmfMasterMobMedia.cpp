#include "formats/omf/OmfMasterMobMedia.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/VDataPushPull.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"

OmfAudioSource::~OmfAudioSource() = default;
OmfVideoSource::~OmfVideoSource() = default;

int64_t OmfEditUnitsToSamples(int64_t count, int32_t rateNumerator, int32_t rateDenominator,
                              int32_t sampleRateNumerator, int32_t sampleRateDenominator) {
  const TimeDomain& domain = CurrentTimeDomain();
  int64_t n = rateNumerator;
  int64_t d = rateDenominator;
  if (rateNumerator == -1) {
    n = domain.GetRateNumerator();
    d = domain.GetRateDenominator();
  }
  const int64_t sn = sampleRateNumerator != 0 ? sampleRateNumerator : domain.GetSampleRateNumerator();
  const int64_t sd = sampleRateNumerator != 0 ? sampleRateDenominator : domain.GetSampleRateDenominator();
  if (n <= 0 || d <= 0 || sn <= 0 || sd <= 0) return 0;
  const __int128 num = __int128(count) * sn * d;
  const __int128 den = __int128(sd) * n;
  return int64_t(num / den);
}

OmfMasterMobAudioSource::OmfMasterMobAudioSource() = default;
OmfMasterMobAudioSource::~OmfMasterMobAudioSource() = default;

bool OmfMasterMobAudioSource::AddChannel(const Ptr<VMedia>& media, int32_t prefix, uint32_t major, uint32_t minor,
                                         int32_t track, int32_t startOffset, int32_t rateNumerator,
                                         int32_t rateDenominator, int32_t length) {
  OmfChannelEntry entry;
  entry.source.mobPrefix = prefix;
  entry.source.mobMajor = major;
  entry.source.mobMinor = minor;
  entry.source.track = uint16_t(track);
  entry.media = media;
  if (media) static_cast<MobNTrackSource&>(*media) = entry.source;
  entry.startOffset = startOffset;
  entry.rateNumerator = rateNumerator;
  entry.rateDenominator = rateDenominator;
  entry.length = length;
  m_channels.push_back(entry);
  return true;
}

namespace {

// The edit units of a channel count samples of its own media, at the media's rate (a
// 44.1 kHz file in a 48 kHz project is read at 44.1 kHz and converted by the clip).
int64_t OmfChannelSamples(const OmfChannelEntry& c, int64_t count) {
  if (c.rateNumerator != -1 && c.rateDenominator == 0) return 0;
  int32_t numerator = 0;
  int32_t denominator = 1;
  if (auto* sound = dynamic_cast<VSound*>(c.media.get())) sound->GetRate(numerator, denominator);
  if (numerator <= 0 || denominator <= 0) numerator = 0, denominator = 1;
  return OmfEditUnitsToSamples(count, c.rateNumerator, c.rateDenominator, numerator, denominator);
}

}  // namespace

int64_t OmfMasterMobAudioSource::StartOffsetSamples(size_t index) const {
  return OmfChannelSamples(m_channels[index], m_channels[index].startOffset);
}

int64_t OmfMasterMobAudioSource::UsableSamples(size_t index) const {
  const OmfChannelEntry& c = m_channels[index];
  if (!c.media || !c.media->IsAudio()) return 0;
  auto* sound = dynamic_cast<VSound*>(c.media.get());
  if (sound == nullptr) return 0;
  const int64_t available = std::max<int64_t>(0, sound->GetNumSamples() - StartOffsetSamples(index));
  if (c.length == 0) return available;
  const int64_t length = OmfChannelSamples(c, c.length);
  return std::max<int64_t>(0, std::min(length, available));
}

VSound* OmfMasterMobAudioSource::FirstSound() const {
  for (const OmfChannelEntry& c : m_channels) {
    if (auto* sound = dynamic_cast<VSound*>(c.media.get())) return sound;
  }
  return nullptr;
}

bool OmfMasterMobAudioSource::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  if (!m_channels.empty() && m_channels[0].media && m_channels[0].media->GetFilename(path) && path[0] != 0) return true;
  static const char16_t kText[] = u"Omf Master-Mob multiple audio source";
  std::memcpy(path, kText, sizeof(kText));
  return true;
}

void OmfMasterMobAudioSource::GetRate(int32_t& numerator, int32_t& denominator) {
  if (VSound* sound = FirstSound()) {
    sound->GetRate(numerator, denominator);
    return;
  }
  numerator = 48000;
  denominator = 1;
}

int32_t OmfMasterMobAudioSource::GetNumChannels() {
  VSound* sound = FirstSound();
  return sound != nullptr ? sound->GetNumChannels() : 1;
}

int32_t OmfMasterMobAudioSource::BytesPerSample() {
  VSound* sound = FirstSound();
  return sound != nullptr ? sound->BytesPerSample() : 2;
}

int64_t OmfMasterMobAudioSource::GetNumSamples() {
  int64_t total = 0;
  for (size_t i = 0; i < m_channels.size(); ++i) total += UsableSamples(i);
  return total;
}

SAMPLE64 OmfMasterMobAudioSource::GetLengthInSampleTime() {
  SAMPLE64 total(int64_t(0));
  for (size_t i = 0; i < m_channels.size(); ++i) total += SAMPLE64(UsableSamples(i));
  return total;
}

bool OmfMasterMobAudioSource::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count,
                                                    int32_t channel, int32_t destinationBytesPerSample) {
  if (destination == nullptr || count < 0) return false;
  int64_t position = start.IsUndefined() ? 0 : CurrentTimeDomain().PtuToWholeSamples(start.GetPtu());
  int64_t remaining = count;
  auto* out = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < m_channels.size() && remaining > 0; ++i) {
    auto* sound = dynamic_cast<VSound*>(m_channels[i].media.get());
    if (sound == nullptr || !sound->IsAudio()) continue;
    const int64_t usable = UsableSamples(i);
    if (usable > 0 && position < usable) {
      const int64_t n = std::min(usable - position, remaining);
      if (!sound->FillBufferWithSamples(out, SAMPLE64(position + StartOffsetSamples(i)), int32_t(n), channel,
                                        destinationBytesPerSample)) {
        return false;
      }
      remaining -= n;
      out += n * destinationBytesPerSample;
      position = 0;
    } else {
      position -= usable;
    }
  }
  return remaining == 0;
}

OmfMasterMobVideoSource::OmfMasterMobVideoSource() = default;
OmfMasterMobVideoSource::~OmfMasterMobVideoSource() = default;

bool OmfMasterMobVideoSource::AddChannel(const Ptr<VMedia>& media, int32_t prefix, uint32_t major, uint32_t minor,
                                         int32_t track, int32_t startOffset, int32_t rateNumerator,
                                         int32_t rateDenominator, int32_t length) {
  OmfChannelEntry entry;
  entry.source.mobPrefix = prefix;
  entry.source.mobMajor = major;
  entry.source.mobMinor = minor;
  entry.source.track = uint16_t(track);
  entry.media = media;
  entry.startOffset = startOffset;
  entry.rateNumerator = rateNumerator;
  entry.rateDenominator = rateDenominator;
  entry.length = length;
  if (auto* video = dynamic_cast<VVideoSource*>(media.get())) {
    m_width = video->GetWidth();
    m_height = video->GetHeight();
    m_bitsPerPixel = video->GetBitsPerPixel();
    m_bytesPerLine = video->GetBytesPerLine();
    m_pixelFormat = video->GetPixelFormat();
    m_formatVariant = video->GetFormatVariant();
    m_frameRate = video->GetFrameRate();
  }
  m_channels.push_back(entry);
  return true;
}

namespace {

// Edit units of a picture piece as frames of its media's own rate.
int64_t OmfPieceFrames(const OmfChannelEntry& c, int64_t count) {
  auto* video = dynamic_cast<VVideoSource*>(c.media.get());
  if (video == nullptr) return 0;
  if (c.rateNumerator == -1) return count;
  const FrameRate& rate = video->GetFrameRate();
  const int64_t n = c.rateNumerator, d = c.rateDenominator, fn = rate.GetNumerator(), fd = rate.GetDenominator();
  if (n <= 0 || d <= 0 || fn <= 0 || fd <= 0) return 0;
  if (n * fd == fn * d) return count;
  return int64_t(__int128(count) * d * fn / (__int128(n) * fd));
}

}  // namespace

int64_t OmfMasterMobVideoSource::StartOffsetFrames(size_t index) const {
  return std::max<int64_t>(0, OmfPieceFrames(m_channels[index], m_channels[index].startOffset));
}

int64_t OmfMasterMobVideoSource::UsableFrames(size_t index) const {
  const OmfChannelEntry& c = m_channels[index];
  auto* video = dynamic_cast<VVideoSource*>(c.media.get());
  if (video == nullptr) return 0;
  const int64_t available = std::max<int64_t>(0, int64_t(video->GetNumFrames().GetValue()) - StartOffsetFrames(index));
  if (c.length <= 0) return available;
  return std::max<int64_t>(0, std::min(OmfPieceFrames(c, c.length), available));
}

bool OmfMasterMobVideoSource::Locate(int64_t frame, VVideoSource** media, int64_t* mediaFrame) const {
  if (frame < 0) return false;
  for (size_t i = 0; i < m_channels.size(); ++i) {
    auto* video = dynamic_cast<VVideoSource*>(m_channels[i].media.get());
    if (video == nullptr) continue;
    const int64_t usable = UsableFrames(i);
    if (frame < usable) {
      *media = video;
      *mediaFrame = frame + StartOffsetFrames(i);
      return true;
    }
    frame -= usable;
  }
  return false;
}

FRAME OmfMasterMobVideoSource::GetNumFrames() {
  int64_t total = 0;
  for (size_t i = 0; i < m_channels.size(); ++i) total += UsableFrames(i);
  return FRAME(int32_t(std::min<int64_t>(total, INT32_MAX)));
}

bool OmfMasterMobVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) {
  VVideoSource* media = nullptr;
  int64_t mediaFrame = 0;
  if (headerOnly) {
    for (const OmfChannelEntry& c : m_channels)
      if (auto* video = dynamic_cast<VVideoSource*>(c.media.get())) return video->FillVideoFrameBuffer(buffer, frame, true);
    return false;
  }
  if (!Locate(frame.GetValue(), &media, &mediaFrame)) return false;
  return media->FillVideoFrameBuffer(buffer, FRAME(int32_t(mediaFrame)), false);
}

bool OmfMasterMobVideoSource::ReadFrameData(FRAME frame, void* destination) {
  VVideoSource* media = nullptr;
  int64_t mediaFrame = 0;
  return Locate(frame.GetValue(), &media, &mediaFrame) && media->ReadFrameData(FRAME(int32_t(mediaFrame)), destination);
}

bool OmfMasterMobVideoSource::GetFilename(char16_t* path) {
  if (path == nullptr) return false;
  if (!m_channels.empty() && m_channels[0].media && m_channels[0].media->GetFilename(path) && path[0] != 0) return true;
  static const char16_t kText[] = u"Omf Master-Mob multiple video source";
  std::memcpy(path, kText, sizeof(kText));
  return true;
}

Ptr<VMedia> CreateMasterMobMedia(const OmfMasterMobEmulator& emulator, VDataPush* importer) {
  if (importer == nullptr) return Ptr<VMedia>();
  return CreateMasterMobMedia(emulator,
                              [importer](const MediaGuid& guid) { return importer->GetMediaFromGuid(guid, nullptr); });
}

Ptr<VMedia> CreateMasterMobMedia(const OmfMasterMobEmulator& emulator,
                                 const std::function<Ptr<VMedia>(const MediaGuid&)>& lookup) {
  if (emulator.kind == 1) {
    Ptr<OmfMasterMobVideoSource> video(new OmfMasterMobVideoSource());
    for (const OmfChannelEntry& c : emulator.channels) {
      const MobNTrack& s = c.source;
      Ptr<VMedia> media = lookup(OmfForeignGuid(s.mobPrefix, s.mobMajor, s.mobMinor, s.track));
      if (!media) media = lookup(OmfForeignGuid(s.mobPrefix, s.mobMajor, s.mobMinor, -1));
      if (!media || dynamic_cast<VVideoSource*>(media.get()) == nullptr) {
        LogMessage("CreateMasterMobMedia: no pictures for %d.%u.%u #%d of master mob \"%s\"", s.mobPrefix, s.mobMajor,
                   s.mobMinor, int32_t(s.track), emulator.name);
        return Ptr<VMedia>();
      }
      video->AddChannel(media, s.mobPrefix, s.mobMajor, s.mobMinor, s.track, c.startOffset, c.rateNumerator,
                        c.rateDenominator, c.length);
    }
    if (video->ChannelCount() == 0) return Ptr<VMedia>();
    static_cast<MobNTrackSource&>(*video) = emulator.key;
    video->SetOnline(true);
    return video;
  }
  Ptr<OmfMasterMobAudioSource> sound(new OmfMasterMobAudioSource());
  for (const OmfChannelEntry& c : emulator.channels) {
    const MobNTrack& s = c.source;
    Ptr<VMedia> media = lookup(OmfForeignGuid(s.mobPrefix, s.mobMajor, s.mobMinor, s.track));
    if (!media) media = lookup(OmfForeignGuid(s.mobPrefix, s.mobMajor, s.mobMinor, -1));
    if (!media || !media->IsAudio()) {
      LogMessage("CreateMasterMobMedia: no media for %d.%u.%u #%d of master mob \"%s\"", s.mobPrefix, s.mobMajor,
                 s.mobMinor, int32_t(s.track), emulator.name);
      return Ptr<VMedia>();
    }
    sound->AddChannel(media, s.mobPrefix, s.mobMajor, s.mobMinor, s.track, c.startOffset, c.rateNumerator,
                      c.rateDenominator, c.length);
  }
  if (sound->ChannelCount() == 0) return Ptr<VMedia>();
  static_cast<MobNTrackSource&>(*sound) = emulator.key;
  sound->SetOnline(true);
  return sound;
}
