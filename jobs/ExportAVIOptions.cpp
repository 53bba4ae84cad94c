/*
 * Keeps the AVI panel's texts and sizes in step with the one shared AVIEXPFILT sink, which holds
 * the chosen compressor and its limits. A selection goes to the sink first and then reads the
 * limits back as text, so quality and key-frame texts that must survive it have to be put back
 * afterwards. LoadSettings and OnOK carry the state from and to the settings text, and GetExporter
 * readies the sink for writing once a path is set.
 */
#include "jobs/ExportAVIOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/Log.h"
#include "formats/foreign/AVIEXPFILT.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"

namespace {

char16_t LowerAvi(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Succeeds only when strtod consumes the whole text, so "NA" and "12x" are refused. The empty test
// is separate because strtod also ends on the terminator of an empty string.
bool ParseAviNumber(const std::u16string& text, double& value) {
  const std::string narrow = plat::Utf16ToUtf8(text);
  char* end = nullptr;
  value = std::strtod(narrow.c_str(), &end);
  return !narrow.empty() && *end == 0;
}

}  // namespace

ExportAVIOptions::ExportAVIOptions() {
  m_compressors.push_back(plat::Utf8ToUtf16(AVIEXPFILT::kNoCompression));
  AviCompressorEnumerator e;
  AVIEXPFILT::OpenCompressorEnumerator(&e);
  char name[1024];
  while (AVIEXPFILT::NextCompressorName(&e, name)) m_compressors.push_back(plat::Utf8ToUtf16(name));
  // Needs item 0 in the list already, and sets the shared sink to no compression as well.
  SelectCompressor(0);
}

VAVExportDataSink* ExportAVIOptions::GetSink() { return &AVIEXPFILT::Instance(); }

int32_t ExportAVIOptions::FindCompressor(const std::u16string& name) const {
  for (size_t i = 0; i < m_compressors.size(); ++i) {
    const std::u16string& item = m_compressors[i];
    // Only the length of `name` is compared, so a shortened name still finds its item, one longer
    // than the item cannot match, and an empty one matches item 0.
    if (item.size() < name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = LowerAvi(item[k]) == LowerAvi(name[k]);
    if (same) return int32_t(i);
  }
  return -1;
}

bool ExportAVIOptions::SelectCompressor(int32_t index) {
  if (index < 0 || size_t(index) >= m_compressors.size()) return false;
  // Set whatever the sink answers below; the range check above is what lets MakeSettingsText index
  // the list unchecked.
  m_selected = index;
  const std::string name = plat::Utf16ToUtf8(m_compressors[size_t(index)]);
  const bool found = AVIEXPFILT::FindCompressor(index == 0 ? nullptr : name.c_str());
  ShowCompressorLimits();
  return found;
}

void ExportAVIOptions::ShowCompressorLimits() {
  double quality = 0.0;
  int32_t rate = 0;
  char text[64];
  if (AVIEXPFILT::GetCompressorQuality(&quality) == 0) {
    std::snprintf(text, sizeof text, "%.4f", quality);
    m_quality = plat::Utf8ToUtf16(text);
  } else {
    m_quality = u"NA";
  }
  if (AVIEXPFILT::GetCompressorKeyFrameRate(&rate) == 0) {
    std::snprintf(text, sizeof text, "%d", int(rate));
    m_keyFrames = plat::Utf8ToUtf16(text);
  } else {
    m_keyFrames = u"NA";
  }
}

void ExportAVIOptions::ApplyLimits() {
  double value = 0.0;
  if (ParseAviNumber(m_quality, value)) AVIEXPFILT::SetCompressorQuality(value);
  // The cast drops the fraction: "15.9" sets a rate of 15.
  if (ParseAviNumber(m_keyFrames, value)) AVIEXPFILT::SetCompressorKeyFrameRate(int32_t(value));
  // Reads the sink back, so text that was no number gives way to the current limit or "NA".
  ShowCompressorLimits();
}

void ExportAVIOptions::ClampSize() {
  m_newWidth = std::clamp(m_newWidth, 2, 10000);
  m_newHeight = std::clamp(m_newHeight, 2, 10000);
}

void ExportAVIOptions::LoadSettings() {
  const std::vector<std::u16string> f = SplitSettingsFields(SettingsText(g_exportSettings.aviTimeOptions));
  if (!f.empty()) {
    m_path = f[0];
    const int32_t found = f.size() > 1 ? FindCompressor(f[1]) : -1;
    if (found >= 0) {
      SelectCompressor(found);
      // Must follow SelectCompressor, which has just overwritten both texts with the sink's
      // limits. The stored texts reach the sink only through ApplyLimits.
      if (f.size() > 2) m_quality = f[2];
      if (f.size() > 3) m_keyFrames = f[3];
      m_resize = FieldNumber(f, 4, 0) != 0;
      if (m_resize) {
        m_newWidth = FieldNumber(f, 5, m_newWidth);
        m_newHeight = FieldNumber(f, 6, m_newHeight);
        ClampSize();
        GetSink()->SetFrameSize(m_newWidth, m_newHeight);
      }
    }
  }
  ClampSize();
}

VAVExportDataSink* ExportAVIOptions::GetExporter() {
  m_message.clear();
  if (m_path.empty()) {
    SetMessage(u"No filename specified.");
    return nullptr;
  }
  AVIEXPFILT& avi = AVIEXPFILT::Instance();
  if (!avi.Initialise(m_path.c_str(), kExportBgr24)) {
    LogMessage("ExportAVIOptions::GetExporter - Failed to initialise exporter");
    SetCannotCreateMessage();
    return nullptr;
  }
  // The compressor chosen again, with the quality and key-frame rate the panel shows.
  const std::u16string quality = m_quality, keyFrames = m_keyFrames;
  SelectCompressor(m_selected);
  // Undoes what the selection did to the texts, so that ApplyLimits sends the panel's values and
  // not the sink's own.
  m_quality = quality;
  m_keyFrames = keyFrames;
  ApplyLimits();
  ClampSize();
  avi.SetFrameSize(m_newWidth, m_newHeight);
  return &avi;
}

std::u16string ExportAVIOptions::MakeSettingsText() const {
  const auto orDefault = [](const std::u16string& text, const char16_t* fallback) {
    return text.empty() ? std::u16string(fallback) : text;
  };
  return JoinSettingsFields({orDefault(m_path, u"c:\\"), orDefault(m_compressors[size_t(m_selected)], u"NONE"),
                             orDefault(m_quality, u"NA"), orDefault(m_keyFrames, u"1"), Number(m_resize ? 1 : 0),
                             Number(std::clamp(m_newWidth, 2, 10000)), Number(std::clamp(m_newHeight, 2, 10000))});
}

void ExportAVIOptions::OnOK() {
  StoreSettingsText(g_exportSettings.aviTimeOptions, MakeSettingsText(),
                    "ExportAVIOptions::OnOK() - avi export string will be to long not storing");
}
