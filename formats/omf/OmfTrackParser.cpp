#include "formats/omf/OmfTrackParser.h"

#include <algorithm>
#include <cinttypes>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "formats/omf/OmfMasterMobEmulator.h"
#include "formats/omf/OmfMasterMobMedia.h"
#include "formats/project/VDataPushPull.h"
#include "timeline/model/VClip.h"
#include "runtime/TimeDomain.h"

namespace {

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text < 128 ? char(*text) : '?';
  return out;
}

int64_t ClampTo64(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return int64_t(v);
}

}  // namespace

MediaGuid OmfForeignGuid(int32_t prefix, uint32_t major, uint32_t minor, int32_t track) {
  return MediaGuid::MakeForeignMediaGuid(uint32_t(prefix), major, minor, uint16_t(track));
}

void OmfFolderMediaView::Take(VDataPush* importer) {
  m_importer = importer;
  m_known = importer != nullptr && importer->GetFolderForeignFiles(m_files, &m_generation);
  if (!m_known) m_files.clear();
}

bool OmfFolderMediaView::MustSearch(const MediaGuid& guid) const {
  if (!m_known || guid.GetKind() != MediaGuid::kKindForeign) return true;
  // A folder changed since the list was taken: it may hold anything now.
  if (m_importer->GetFolderForeignGeneration() != m_generation) return true;
  return std::binary_search(m_files.begin(), m_files.end(), guid.FileIdentity());
}

OmfTrackParser::OmfTrackParser() : track(new OmfTrack()) { Reset(); }

OmfTrackParser::~OmfTrackParser() = default;

void OmfTrackParser::Reset() {
  position = startPosition;
  nestDepth = 0;
  nestSlotsLeft = 0;
  nestLengthLeft = 0;
  baseDepth = 0;
  pendingTransitionLength = 0;
  pendingTransitionTrack = -1;
  state = OTP_START;
  stateWord2 = 0;
  clipCount = 0;
  fillPending = false;
  fillTrack = -1;
  effectDepth = 0;
  effectLength = 0;
  candidate1 = OmfEffectCandidate{};
  candidate2 = OmfEffectCandidate{};
}

bool OmfTrackParser::IsFrameToSampleCase() const {
  const TimeDomain& domain = *g_pTimeDomain;
  return sourceRateNumerator == domain.GetRateNumerator() && sourceRateDenominator == domain.GetRateDenominator() &&
         destinationRateNumerator == domain.GetSampleRateNumerator() &&
         destinationRateDenominator == domain.GetSampleRateDenominator();
}

bool OmfTrackParser::SameRates() const {
  if (sourceRateNumerator == destinationRateNumerator && sourceRateDenominator == destinationRateDenominator) {
    return true;
  }
  // Equal as fractions (cross products in 64 bits cannot overflow from 32-bit parts).
  return sourceRateDenominator != 0 && destinationRateDenominator != 0 &&
         int64_t(sourceRateNumerator) * destinationRateDenominator ==
             int64_t(destinationRateNumerator) * sourceRateDenominator;
}

SAMPLE64 OmfTrackParser::TranslateToDestinationRate(int64_t count) const {
  const TimeDomain& domain = *g_pTimeDomain;
  if (sourceRateNumerator == 0) {
    LogMessage("Err: sourceRate.numerator 0");
    return SAMPLE64(PTU(0));
  }
  if (destinationRateDenominator == 0) {
    LogMessage("Err: destinationRate.denominator 0");
    return SAMPLE64(PTU(0));
  }
  const int64_t k = domain.GetPtuPerSample();
  __int128 ptu = 0;
  if (IsFrameToSampleCase()) {
    ptu = __int128(count) * domain.GetPtuPerFrame();
  } else if (SameRates()) {
    ptu = __int128(count) * k;
  } else {
    const __int128 scaled = __int128(int64_t(sourceRateDenominator) * destinationRateNumerator) * count * (k / 1000);
    ptu = scaled / sourceRateNumerator / destinationRateDenominator * 1000;
  }
  // Into the day: the remainder of a 128-bit value is exact whatever its size.
  const int64_t day = domain.GetPtuPerDay();
  __int128 wrapped = ptu % day;
  if (wrapped < 0) wrapped += day;
  const SAMPLE64 result{PTU{int64_t(wrapped)}};
  if (debugflags::Omf2.IsOn()) {
    LogMessage("%s: %" PRId64 " -> %s - src:%d/%d dst%d/%d", "OmfTrackParser::TranslateToDestinationRate", count,
               Narrow(result.ToString()).c_str(), sourceRateDenominator, sourceRateNumerator,
               destinationRateDenominator, destinationRateNumerator);
  }
  return result;
}

int64_t OmfTrackParser::TranslateDestToSourceRate(const SAMPLE64& time) const {
  const TimeDomain& domain = *g_pTimeDomain;
  if (sourceRateDenominator == 0 || destinationRateNumerator == 0) {
    LogMessage("OmfTrackParser::TranslateDestToSourceRate - Err: zero rate");
    return 0;
  }
  int64_t result = 0;
  if (IsFrameToSampleCase()) {
    result = time.GetPtu() / domain.GetPtuPerFrame();
  } else {
    const int64_t samples = time.GetPtu() / domain.GetPtuPerSample();
    if (SameRates()) {
      result = samples;
    } else {
      const __int128 half = __int128(int64_t(destinationRateNumerator) * sourceRateDenominator) / 2;
      result = ClampTo64((__int128(samples) * sourceRateNumerator * destinationRateDenominator + half) /
                         sourceRateDenominator / destinationRateNumerator);
    }
  }
  if (debugflags::Omf2.IsOn()) {
    LogMessage("%s: %s - %" PRId64 "  %d %d %d %d", "OmfTrackParser::TranslateDestToSourceRate",
               Narrow(time.ToString()).c_str(), result, sourceRateDenominator, sourceRateNumerator,
               destinationRateDenominator, destinationRateNumerator);
  }
  return result;
}

int64_t OmfTrackParser::TranslateArbitraryToDestinationRate(int64_t count, int32_t n, int32_t d) const {
  if (n == 0) {
    LogMessage("Err: arbitaryRate.numerator 0");
    return 0;
  }
  if (destinationRateDenominator == 0) {
    LogMessage("Err: destinationRate.denominator 0");
    return 0;
  }
  const __int128 value = __int128(int64_t(destinationRateNumerator) * d) * count +
                         __int128(int64_t(destinationRateDenominator) * n) / 2;
  return ClampTo64(value / n / destinationRateDenominator);
}

int64_t OmfTrackParser::AddSourceClip(OmfFile* file, uint32_t clipObject, int64_t at, int64_t length, int32_t prefix,
                                      uint32_t major, uint32_t minor, int16_t sourceTrack, int64_t sourceOffset,
                                      const char* label, const int32_t* gain, int32_t flag) {
  if (debugflags::Omf1.IsOn() || debugflags::Omf5.IsOn()) {
    LogMessage("AddSourceClip size%" PRId64 " @%d: offset %" PRId64, length, int32_t(at), sourceOffset);
  }
  const int64_t halfDaySamples = int64_t(GetHalfSamplesPerDay());
  if (sourceOffset > halfDaySamples) {
    LogMessage("OmfTrackParser::AddSourceClip - error illegal source offset for omf clip");
    sourceOffset = 0;
  }
  if (pendingTransitionLength != 0) {
    const int64_t n = pendingTransitionLength;
    TrimLastClip(n, pendingTransitionTrack);
    position -= n;
    AddDissolve(position, n, false);
    pendingTransitionLength = 0;
    pendingTransitionTrack = -1;
    AddSourceClip(file, clipObject, position, length, prefix, major, minor, sourceTrack, sourceOffset, label, gain,
                  flag);
    if (lastClip) lastClip->fadeInLength = TranslateToDestinationRate(n).GetPtu();
    if (video && transitionClip && lastClip) {
      LogMessage("just added a video fade and video fx available");
      lastClip->dissolveSource = transitionClip->source;
      lastClip->dissolveSourceOffset = transitionClip->sourceOffset;
      lastClip->dissolveSourceMedia = GetSourceClipMedia(transitionClip->source.mobPrefix, transitionClip->source.mobMajor,
                                                         transitionClip->source.mobMinor, transitionClip->source.track);
    }
    transitionClip = Ptr<OmfImportClip>();
    return length;
  }
  fillPending = false;
  const int32_t trackKey = OmfTrackKey(sourceTrack, video);
  Ptr<OmfImportClip> clip(new OmfImportClip(TranslateToDestinationRate(at), TranslateToDestinationRate(length).GetPtu(),
                                            TranslateToDestinationRate(sourceOffset), prefix, major, minor, trackKey,
                                            video ? 1 : 0));
  if (gain != nullptr) clip->gain = *gain;
  lastClip = clip;
  track->AddClip(clip);
  ++clipCount;
  if (resolveMasterMobs) {
    clip->media = GetSourceClipMedia(prefix, major, minor, trackKey);
    if (masterMobs != nullptr) {
      if (Ptr<OmfMasterMobEmulator> emulator = FindMasterMobEmulator(*masterMobs, prefix, major, minor, trackKey)) {
        clip->SetName(emulator->name);
      }
    }
  }
  return length;
}

int64_t OmfTrackParser::AddFill(int64_t length) {
  if (pendingTransitionLength == 0) {
    fillPending = true;
    fillTrack = TrackKey();
    return length;
  }
  const int64_t n = pendingTransitionLength;
  TrimLastClip(n, pendingTransitionTrack);
  position -= n;
  AddDissolve(position, n, true);
  position += n;
  pendingTransitionLength = 0;
  pendingTransitionTrack = -1;
  return AddFill(length - n);
}

void OmfTrackParser::AddDissolve(int64_t at, int64_t length, bool fadeOut) {
  const bool fillBefore = fillPending;
  fillPending = false;
  if (debugflags::Omf5.IsOn()) LogMessage("AddDissolve size%" PRId64 " @%d", length, int32_t(at));
  if (fillBefore || !lastClip) return;
  const int64_t ptu = TranslateToDestinationRate(length).GetPtu();
  if (fadeOut) lastClip->fadeOutLength = ptu;
  lastClip->length += ptu;
}

void OmfTrackParser::TrimLastClip(int64_t length, int32_t transitionTrack) {
  if ((fillPending && fillTrack == transitionTrack) || !lastClip) return;
  lastClip->length = TranslateToDestinationRate(TranslateDestToSourceRate(SAMPLE64(PTU(lastClip->length))) - length)
                         .GetPtu();
}

void OmfTrackParser::SetLastClipGain(int32_t tenthsDb) {
  if (lastClip) lastClip->gain = tenthsDb;
}

Ptr<VMedia> OmfTrackParser::GetSourceClipMedia(int32_t prefix, uint32_t major, uint32_t minor, int32_t trackKey) const {
  if (importer == nullptr || trackKey == kOmfRefusedTrackKey) return Ptr<VMedia>();
  // The media folders are searched only for identities they may hold.
  const auto lookup = [this](const MediaGuid& guid) {
    if (folderView == nullptr) return importer->GetMediaFromGuid(guid, nullptr);
    return importer->GetMediaFromGuidSearching(guid, folderView->MustSearch(guid));
  };
  const MediaGuid trackGuid = OmfForeignGuid(prefix, major, minor, trackKey);
  Ptr<VMedia> media;
  if (trackKey != -1 && folderView != nullptr) {
    // The track's media, or else the whole mob's, asked for at once.
    const MediaGuid mobGuid = OmfForeignGuid(prefix, major, minor, -1);
    media = importer->GetMediaFromEitherGuid(trackGuid, folderView->MustSearch(trackGuid), mobGuid,
                                             folderView->MustSearch(mobGuid));
  } else {
    media = lookup(trackGuid);
    if (!media && trackKey != -1) media = lookup(OmfForeignGuid(prefix, major, minor, -1));
  }
  if (!media && masterMobs != nullptr) {
    // A master mob's track: the media that plays its pieces, built once and kept by
    // the importer under the master mob's identity.
    if (Ptr<OmfMasterMobEmulator> emulator = FindMasterMobEmulator(*masterMobs, prefix, major, minor, trackKey)) {
      media = CreateMasterMobMedia(*emulator, importer);
      if (media) {
        const MediaGuid guid = OmfForeignGuid(prefix, major, minor, trackKey);
        media->SetGuid(guid);
        importer->AddMediaPtr(media, guid);
      }
    }
  }
  return media;
}
