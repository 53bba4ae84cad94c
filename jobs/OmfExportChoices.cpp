#include "jobs/OmfExportChoices.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "formats/omf/OmfExportContext.h"
#include "platform/WinText.h"

namespace {

constexpr const char* kPresetNames[] = {"Protools", "Akai DD8", "Avid MC", "AMS Audiofile", "23.98 to 24 48kHz",
                                        "SADiE", "JRV"};
constexpr const char* kSchemeNames[] = {"default",   "scene_take", "scene-take", "delimited",
                                        "Ams AudioFile Compatible", "Windows Filename Compatible"};
constexpr std::array<const char*, 11> kRates = {"11025", "16000", "22050", "32000", "44100", "47952",
                                                "48000", "48048", "64000", "88200", "96000"};
constexpr std::array<const char*, 4> kFrameRates = {"24", "25", "30", "96"};
constexpr std::array<const char*, 11> kDelimiters = {":", ";", ",", "-", "!", "@", "/", "\\", "_", "~", ""};
constexpr std::array<const char*, 5> kFields = {"", "Scene", "Take", "Description", "Character"};

bool IsTapeFrameRate(int32_t fps) { return fps == 24 || fps == 25 || fps == 30 || fps == 96; }

std::string SlotText(const char* slot) { return std::string(slot, strnlen(slot, OmfExportChoices::kFieldSlot)); }

void CopySlot(char (&slot)[32], std::string_view text) {
  const std::string fitted = OmfExportChoices::FitSlot(text, sizeof slot);
  std::memset(slot, 0, sizeof slot);
  std::memcpy(slot, fitted.data(), fitted.size());
}

}  // namespace

const char* OmfExportChoices::PresetName(int32_t preset) {
  return preset >= 0 && preset < kPresetCount ? kPresetNames[preset] : "";
}

const char* OmfExportChoices::NamingSchemeName(int32_t scheme) {
  return scheme >= 0 && scheme < kNamingSchemeCount ? kSchemeNames[scheme] : "";
}

const std::array<const char*, 11>& OmfExportChoices::RateChoices() { return kRates; }
const std::array<const char*, 4>& OmfExportChoices::FrameRateChoices() { return kFrameRates; }
const std::array<const char*, 11>& OmfExportChoices::DelimiterChoices() { return kDelimiters; }
const std::array<const char*, 5>& OmfExportChoices::FieldChoices() { return kFields; }

bool OmfExportChoices::ParseNumber(std::string_view text, int32_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end == text.data()) return false;
  value = parsed;
  return true;
}

std::string OmfExportChoices::FitSlot(std::string_view text, std::size_t slot) {
  if (slot == 0) return std::string();
  return std::string(text.substr(0, std::min(text.size(), slot - 1)));
}

OmfExportChoices OmfExportChoices::FromRecord(const OmfExportOptions& r) {
  OmfExportChoices c;
  c.version = r.omf2x != 0 ? 2 : 1;
  c.dataFormat = r.mediaLocation == 0 || r.mediaLocation == 1 ? r.mediaLocation : 0;
  c.wave = r.wave != 0;
  c.virtualFades = r.virtualFades != 0;
  c.editResolution = r.editResolution;
  c.handleFrames = r.handleFrames;
  c.bitDepth = r.bytesPerSample == 2 || r.bytesPerSample == 3 ? r.bytesPerSample : -1;
  c.selectedAudio = false;
  c.exportRange = 0;
  if (r.resampleRate >= kLowestRate && r.resampleRate <= kHighestRate) {
    c.resample = true;
    c.rateText = std::to_string(r.resampleRate);
  } else {
    c.resample = false;
    c.rateText = "44100";
  }
  if (IsTapeFrameRate(r.tapeFrameRateLabel)) {
    c.toFrameRate = true;
    c.frameRateText = std::to_string(r.tapeFrameRateLabel);
  } else {
    c.toFrameRate = false;
    c.frameRateText = "30";
  }
  c.alsoScale = r.alsoScaleEditTimecode != 0;
  c.label48000 = r.sampleRateLabel != 0;
  c.namingScheme = r.namingScheme >= 0 && r.namingScheme < kNamingSchemeCount ? r.namingScheme : 0;
  c.delimiter = SlotText(r.delimiter).substr(0, kDelimiterLength);
  for (std::size_t i = 0; i < c.fields.size(); ++i) c.fields[i] = SlotText(r.fieldNames[i]);
  c.preserveClipGain = r.preserveClipGain != 0;
  c.Normalise();
  return c;
}

void OmfExportChoices::Normalise() {
  if (version != 1 && version != 2) version = 2;
  if (version == 1) preserveClipGain = false;
  if (namingScheme < 0 || namingScheme >= kNamingSchemeCount) namingScheme = 0;
  if (!selectedAudioEnabled) selectedAudio = false;
}

void OmfExportChoices::ApplyPreset(int32_t preset, OmfExportOptions& record) {
  const auto common = [&](int32_t v, int32_t resolution, int32_t scheme) {
    dataFormat = 0;
    virtualFades = false;
    wave = false;
    preserveClipGain = false;
    version = v;
    editResolution = resolution;
    namingScheme = scheme;
    record.namingScheme = scheme;
  };
  switch (preset) {
    case kProtools: common(2, 0, 0); break;
    case kAkaiDD8: common(1, 0, 0); break;
    case kAvidMC: common(2, 1, 0); break;
    case kAmsAudiofile: common(1, 0, 4); break;
    case kPullDown:
      common(2, 1, 0);
      namingScheme = record.namingScheme = 1;
      resample = true;
      rateText = "47952";
      record.resampleRate = 47952;
      toFrameRate = true;
      frameRateText = "30";
      record.tapeFrameRateLabel = 30;
      label48000 = true;
      record.sampleRateLabel = 48000;
      alsoScale = false;
      record.alsoScaleEditTimecode = 0;
      break;
    case kSadie:
    case kJrv: {
      const bool sadie = preset == kSadie;
      version = sadie ? 2 : 1;
      dataFormat = sadie ? 1 : 0;
      wave = sadie;
      virtualFades = sadie;
      editResolution = 1;
      bitDepth = -1;
      selectedAudio = false;
      resample = false;
      toFrameRate = false;
      preserveClipGain = false;
      break;
    }
    default: return;
  }
  Normalise();
}

OmfExportChoices::Enables OmfExportChoices::GetEnables() const {
  Enables e;
  e.handleFrames = selectedAudio;
  e.selectedAudio = selectedAudioEnabled;
  e.rate = resample;
  e.frameRate = toFrameRate;
  e.preserveClipGain = version == 2;
  e.namingFields = namingScheme == 3;
  e.exportRange = exportRangeEnabled;
  return e;
}

bool OmfExportChoices::Store(OmfExportOptions& r, std::u16string* refusal) const {
  int32_t rate = -1, fps = -1;
  if (resample) {
    if (!ParseNumber(rateText, rate) || rate < kLowestRate || rate > kHighestRate) {
      if (refusal != nullptr) {
        *refusal = u"\"" + plat::Utf8ToUtf16(rateText) + u"\" is an invalid sample rate. Please choose a value between " +
                   plat::Utf8ToUtf16(std::to_string(kLowestRate)) + u" and " +
                   plat::Utf8ToUtf16(std::to_string(kHighestRate));
      }
      return false;
    }
  }
  if (toFrameRate) {
    if (!ParseNumber(frameRateText, fps) || !IsTapeFrameRate(fps)) {
      if (refusal != nullptr) {
        *refusal = u"\"" + plat::Utf8ToUtf16(frameRateText) +
                   u"\" is an invalid frame rate. Please choose 24, 25, 30 or 96";
      }
      return false;
    }
  }
  r.omf2x = version == 2 ? 1 : 0;
  r.mediaLocation = std::clamp(dataFormat, 0, 2);
  r.editResolution = std::clamp(editResolution, 0, 2);
  r.wave = wave ? 1 : 0;
  r.virtualFades = virtualFades ? 1 : 0;
  r.selectedAudioOnly = selectedAudio ? 1 : 0;
  r.preserveClipGain = preserveClipGain && version == 2 ? 1 : 0;
  r.exportRange = exportRange != 0 ? 1 : 0;
  r.handleFrames = handleFrames;
  r.bytesPerSample = bitDepth == 2 || bitDepth == 3 ? bitDepth : -1;
  r.namingScheme = namingScheme >= 0 && namingScheme < kNamingSchemeCount ? namingScheme : 0;
  r.alsoScaleEditTimecode = resample && alsoScale ? 1 : 0;
  r.resampleRate = resample ? rate : -1;
  // The label flag is kept as the label it asks for (48000), or 0.
  r.sampleRateLabel = resample && label48000 ? 48000 : 0;
  r.tapeFrameRateLabel = toFrameRate ? fps : -1;
  CopySlot(r.delimiter, std::string_view(delimiter).substr(0, kDelimiterLength));
  for (std::size_t i = 0; i < fields.size(); ++i) CopySlot(r.fieldNames[i], fields[i]);
  return true;
}
