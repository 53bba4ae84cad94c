#include "jobs/CExportSequentialBitmapsOptions.h"

#include <algorithm>

#include "base/Log.h"
#include "formats/foreign/SequentialBitmapExporter.h"
#include "runtime/ConfigSections.h"

VAVExportDataSink* CExportSequentialBitmapsOptions::GetSink() { return &SequentialBitmapExporter::Instance(); }

void CExportSequentialBitmapsOptions::LoadSettings() {
  const std::vector<std::u16string> f = SplitSettingsFields(SettingsText(g_exportSettings.bmpOptions));
  if (f.empty()) return;
  m_path = f[0];
  const int32_t digits = FieldNumber(f, 1, m_digits);
  if (digits >= 0 && digits < kDigitChoices) m_digits = digits;
  m_resize = FieldNumber(f, 2, 0) != 0;
  // Both size fields are read either way; they count only with Resize.
  const int32_t width = FieldNumber(f, 3, m_newWidth), height = FieldNumber(f, 4, m_newHeight);
  if (m_resize) {
    m_newWidth = width;
    m_newHeight = height;
  }
  m_selection = FieldNumber(f, 5, 0);
  m_interval = std::clamp(FieldNumber(f, 6, 50), 0, 1000);
}

VAVExportDataSink* CExportSequentialBitmapsOptions::GetExporter() {
  m_message.clear();
  if (m_path.empty()) {
    SetMessage(u"No filename specified.");
    return nullptr;
  }
  SequentialBitmapExporter& sink = SequentialBitmapExporter::Instance();
  // A sink that refuses its file name is no sink to export to.
  if (!sink.Initialise(m_path.c_str(), kExportBgra)) {
    LogMessage("CExportSequentialBitmapsOptions::GetExporter - Failed to initialise exporter");
    SetCannotCreateMessage();
    return nullptr;
  }
  sink.SetNumberOfDigits(std::clamp(m_digits, 0, kDigitChoices - 1) + 4);
  if (m_resize) sink.SetFrameSize(m_newWidth, m_newHeight);
  switch (m_selection) {
    case 1:
      sink.SetFrameSelection(1);
      sink.SetFrameInterval(std::max(1, m_interval));
      break;
    case 2:
      sink.SetFrameSelection(2);
      sink.SetFrameInterval(1);
      break;
    default:
      sink.SetFrameSelection(0);
      sink.SetFrameInterval(1);
      break;
  }
  return &sink;
}

std::u16string CExportSequentialBitmapsOptions::MakeSettingsText() const {
  return JoinSettingsFields({m_path.empty() ? u"c:\\" : m_path, Number(m_digits), Number(m_resize ? 1 : 0),
                             Number(m_newWidth), Number(m_newHeight), Number(m_selection), Number(m_interval)});
}

void CExportSequentialBitmapsOptions::OnOK() {
  StoreSettingsText(g_exportSettings.bmpOptions, MakeSettingsText(),
                    "CExportSequentialBitmapsOptions::OnOK() - bmp export string will be to long not storing");
}
