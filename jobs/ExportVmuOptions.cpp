#include "jobs/ExportVmuOptions.h"

#include "formats/foreign/VmuExporter.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"

namespace {

char16_t LowerVmu(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

/// The last four characters, lower-cased, when they form an extension (".xyz").
std::u16string LastExtension(const std::u16string& path) {
  if (path.size() < 4 || path[path.size() - 4] != u'.') return {};
  std::u16string e = path.substr(path.size() - 4);
  for (char16_t& c : e) c = LowerVmu(c);
  return e;
}

}  // namespace

ExportVmuOptions::ExportVmuOptions() {
  const FrameRate rate = g_pTimeDomain->GetFrameRate();
  const int64_t hundredths = rate.GetDenominator() == 0 ? 0 : int64_t(rate.GetNumerator()) * 100 / rate.GetDenominator();
  if (hundredths == 2500) {
    m_dvAllowed = true;
    m_dvLabel = u"Dv 25 PAL .dif";
  } else if (hundredths == 2997) {
    m_dvAllowed = true;
    m_dvLabel = u"Dv 25 NTSC .dif";
  }
}

VAVExportDataSink* ExportVmuOptions::GetSink() { return &VmuExporter::Instance(); }

void ExportVmuOptions::UpdateFormatControls() {
  if (m_format == 1) m_resize = false;
}

void ExportVmuOptions::LoadSettings() {
  const std::vector<std::u16string> f = SplitSettingsFields(SettingsText(g_exportSettings.orvixOptions));
  if (f.empty()) return;
  m_path = f[0];
  m_format = FieldNumber(f, 1, 0) == 1 && m_dvAllowed ? 1 : 0;
  m_resize = FieldNumber(f, 2, 0) != 0;
  const int32_t width = FieldNumber(f, 3, m_newWidth), height = FieldNumber(f, 4, m_newHeight);
  if (m_resize) {
    m_newWidth = width;
    m_newHeight = height;
  }
  UpdateFormatControls();
}

void ExportVmuOptions::SetFormat(int32_t format) {
  if (format != 0 && format != 1) return;
  if (format == 1 && !m_dvAllowed) return;
  m_format = format;
  const std::u16string extension = LastExtension(m_path);
  const std::u16string own = format == 0 ? u".vmu" : u".dif";
  if (!extension.empty() && extension != own) m_path = m_path.substr(0, m_path.size() - 4) + own;
  UpdateFormatControls();
}

void ExportVmuOptions::SetChosenPath(const std::u16string& path) {
  SetPath(path);
  if (m_dvAllowed) {
    const std::u16string extension = LastExtension(m_path);
    if (extension == u".vmu") m_format = 0;
    else if (extension == u".dif") m_format = 1;
  } else {
    // Drive, folder and name stay; the extension becomes ".vmu".
    const size_t slash = m_path.find_last_of(u"\\/:");
    const size_t dot = m_path.find_last_of(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) m_path.erase(dot);
    m_path += u".vmu";
    m_format = 0;
  }
  UpdateFormatControls();
}

VAVExportDataSink* ExportVmuOptions::GetExporter() {
  m_message.clear();
  if (m_path.empty()) {
    SetMessage(u"No filename specified.");
    return nullptr;
  }
  int32_t code = kExportUyvy, width = m_newWidth, height = m_newHeight;
  if (m_format == 1) {
    width = 720;
    if (g_pTimeDomain->GetFrameRate().GetRoundedRate() == 25) {
      height = 576;
      code = kExportDv625;
    } else {
      height = 480;
      code = kExportDv525;
    }
  }
  VmuExporter& sink = VmuExporter::Instance();
  sink.SetFrameSize(width, height);
  return sink.Initialise(m_path.c_str(), code) ? &sink : nullptr;
}

std::u16string ExportVmuOptions::MakeSettingsText() const {
  return JoinSettingsFields({m_path.empty() ? u"c:\\" : m_path, Number(m_format), Number(m_resize ? 1 : 0),
                             Number(m_newWidth), Number(m_newHeight)});
}

void ExportVmuOptions::OnOK() {
  StoreSettingsText(g_exportSettings.orvixOptions, MakeSettingsText(),
                    "ExportVmuOptions::OnOK() - orvix native export string will be to long not storing");
}
