#include "jobs/CExportQuickTimeOptions.h"

#include <cstdlib>

#include "base/Log.h"
#include "formats/foreign/QTExportDataSource.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"

namespace {

char16_t LowerQt(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

const char16_t* const kQtQualities[] = {u"Minimum", u"Low", u"Normal", u"High", u"Maximum", u"Lossless"};

}  // namespace

CExportQuickTimeOptions::CExportQuickTimeOptions() {
  // The panel makes the program's QuickTime sink, which then stays.
  QTExportDataSource::GetInstance(true);
  QuickTimeCompressorEntry table[QuickTimeFileWriter::kMaxCompressors];
  const int32_t last = QTExportDataSource::GetCompressorList(table);
  for (int32_t i = 0; i <= last && i < QuickTimeFileWriter::kMaxCompressors; ++i)
    m_codecs.push_back({table[i].codecType, plat::Utf8ToUtf16(table[i].name), table[i].lossless != 0});
  for (int i = 0; i < 5; ++i) m_qualities.push_back(kQtQualities[i]);
  SelectCodec(0);
}

VAVExportDataSink* CExportQuickTimeOptions::GetSink() { return QTExportDataSource::GetInstance(true); }

int32_t CExportQuickTimeOptions::FindCodec(const std::u16string& name) const {
  for (size_t i = 0; i < m_codecs.size(); ++i) {
    const std::u16string& item = m_codecs[i].name;
    if (item.size() < name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = LowerQt(item[k]) == LowerQt(name[k]);
    if (same) return int32_t(i);
  }
  return -1;
}

void CExportQuickTimeOptions::SelectCodec(int32_t index) {
  if (index < 0 || size_t(index) >= m_codecs.size()) return;
  m_codec = index;
  if (!m_codecs[size_t(index)].lossless) {
    if (m_qualities.size() > size_t(kLosslessQuality)) m_qualities.resize(kLosslessQuality);
    if (m_quality >= kLosslessQuality) m_quality = kLosslessQuality - 1;
  } else if (m_qualities.size() == size_t(kLosslessQuality)) {
    m_qualities.push_back(kQtQualities[kLosslessQuality]);
  }
}

void CExportQuickTimeOptions::SetKeyFrameText(const std::u16string& text) { m_keyFrames = text == u"0" ? u"1" : text; }

void CExportQuickTimeOptions::LeaveKeyFrameText() {
  if (m_keyFrames.empty()) m_keyFrames = u"1";
}

void CExportQuickTimeOptions::SetResizeChecked(bool on) {
  m_resize = on;
  if (!on) {
    m_newWidth = m_projectWidth;
    m_newHeight = m_projectHeight;
  }
}

int32_t CExportQuickTimeOptions::QualityToCodecQuality(int32_t index) {
  static const int32_t values[] = {0, 256, 512, 768, 1023, 1024};
  return index >= 0 && index <= 5 ? values[index] : 0;
}

void CExportQuickTimeOptions::LoadSettings() {
  const std::vector<std::u16string> f = SplitSettingsFields(SettingsText(g_exportSettings.quickTimeOptions));
  if (f.empty()) return;
  m_path = f[0];
  const int32_t found = f.size() > 1 ? FindCodec(f[1]) : -1;
  if (found < 0) return;
  SelectCodec(found);
  const int32_t quality = FieldNumber(f, 2, m_quality);
  if (quality >= 0 && size_t(quality) < m_qualities.size()) m_quality = quality;
  if (f.size() > 3) SetKeyFrameText(f[3]);
  const int32_t audio = FieldNumber(f, 4, m_audio);
  if (audio == 0 || audio == 1) m_audio = audio;
  m_streaming = FieldNumber(f, 5, 0) != 0;
  m_resize = FieldNumber(f, 6, 0) != 0;
  if (m_resize) {
    m_newWidth = FieldNumber(f, 7, m_newWidth);
    m_newHeight = FieldNumber(f, 8, m_newHeight);
    GetSink()->SetFrameSize(m_newWidth, m_newHeight);
  }
}

VAVExportDataSink* CExportQuickTimeOptions::GetExporter() {
  m_message.clear();
  const std::string first = plat::Utf16ToUtf8(m_keyFrames.substr(0, 9));
  const int32_t k = int32_t(std::strtol(first.c_str(), nullptr, 10));
  if (m_path.empty()) {
    SetMessage(u"No filename specified.");
    return nullptr;
  }
  QTExportDataSource* sink = QTExportDataSource::GetInstance(true);
  if (!sink->Initialise(m_path.c_str(), kExportBgra)) {
    LogMessage("CExportQuickTimeOptions::GetExporter - Failed to initialise exporter");
    SetCannotCreateMessage();
    return nullptr;
  }
  sink->SetFrameSize(m_newWidth, m_newHeight);
  const uint32_t type = m_codecs.empty() ? 0 : m_codecs[size_t(m_codec)].type;
  sink->SetVideoCompression(type, QualityToCodecQuality(m_quality), k > 0 ? k : 1);
  sink->SetCompressAudio(m_audio == 0);
  sink->SetStreamingCompatible(m_streaming);
  return sink;
}

std::u16string CExportQuickTimeOptions::MakeSettingsText() const {
  const std::u16string codec = m_codecs.empty() || m_codecs[size_t(m_codec)].name.empty() ? u"NONE"
                                                                                          : m_codecs[size_t(m_codec)].name;
  return JoinSettingsFields({m_path.empty() ? u"c:\\" : m_path, codec, Number(m_quality), m_keyFrames,
                             Number(m_audio), Number(m_streaming ? 1 : 0), Number(m_resize ? 1 : 0),
                             Number(m_newWidth), Number(m_newHeight)});
}

void CExportQuickTimeOptions::OnOK() {
  StoreSettingsText(g_exportSettings.quickTimeOptions, MakeSettingsText(),
                    "CExportQuickTimeOptions::OnOK() - quicktime export string will be to long not storing");
}
