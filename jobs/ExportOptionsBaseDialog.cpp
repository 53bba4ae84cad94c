/*
 * Holds the state the format panels share, which is the path, the size and the last refusal, and
 * converts panel fields to and from one line of settings text. The frame size has two sources: the
 * chooser's size is remembered in any case, and becomes the new size unless Resize is on.
 * JoinSettingsFields and SplitSettingsFields are inverses for any list but a single empty field,
 * which reads back as no fields; FieldNumber's fallback covers missing fields.
 */
#include "jobs/ExportOptionsBaseDialog.h"

#include <cstdlib>
#include <cstring>

#include "base/Log.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "platform/WinText.h"

ExportOptionsBaseDialog::~ExportOptionsBaseDialog() = default;

void ExportOptionsBaseDialog::SetProjectFrameSize(int32_t width, int32_t height) {
  // Stored even with Resize on, so that SetResize(false) can restore it later.
  m_projectWidth = width;
  m_projectHeight = height;
  if (m_resize) return;
  m_newWidth = width;
  m_newHeight = height;
  if (VAVExportDataSink* sink = GetSink()) sink->SetFrameSize(width, height);
}

int32_t ExportOptionsBaseDialog::GetAudioTrackLimit() {
  VAVExportDataSink* sink = GetSink();
  if (sink == nullptr) return 2;
  return sink->SupportsAudio() ? sink->GetMaxAudioTracks() : 0;
}

bool ExportOptionsBaseDialog::OffersColourConversionChoice() {
  VAVExportDataSink* sink = GetSink();
  return sink != nullptr && sink->OffersColourConversionChoice();
}

void ExportOptionsBaseDialog::SetResize(bool resize) {
  m_resize = resize;
  // A size not yet told is 0 and is not restored. Turning Resize on changes no size.
  if (!resize && m_projectWidth > 0 && m_projectHeight > 0) {
    m_newWidth = m_projectWidth;
    m_newHeight = m_projectHeight;
    if (VAVExportDataSink* sink = GetSink()) sink->SetFrameSize(m_newWidth, m_newHeight);
  }
}

void ExportOptionsBaseDialog::SetPath(const std::u16string& path) {
  // 259 characters and a terminator fill a 260-character path buffer. The old message goes because
  // it spoke of the former path.
  m_path = path.substr(0, 259);
  m_message.clear();
}

void ExportOptionsBaseDialog::SetCannotCreateMessage() {
  m_message = u"Could not create file '" + m_path + u"'.";
}

std::u16string ExportOptionsBaseDialog::JoinSettingsFields(const std::vector<std::u16string>& fields) {
  std::u16string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The separator depends on position, not content, so empty fields survive: "a~b", "", "c^"
    // become "a^~b~~c^^".
    if (i != 0) text += u'~';
    for (char16_t c : fields[i]) {
      if (c == u'~' || c == u'^') text += u'^';
      text += c;
    }
  }
  return text;
}

std::vector<std::u16string> ExportOptionsBaseDialog::SplitSettingsFields(const std::u16string& text) {
  std::vector<std::u16string> fields;
  if (text.empty()) return fields;
  std::u16string field;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // An escape counts just before "~" or "^"; any other "^" is literal, so "x^y" reads back
    // unchanged. The ++i skips the escaped character, which would otherwise end the field.
    if (c == u'^' && i + 1 < text.size() && (text[i + 1] == u'~' || text[i + 1] == u'^')) {
      field += text[++i];
    } else if (c == u'~') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field has no separator after it, so "a~" gives two fields, "a" and "".
  fields.push_back(field);
  return fields;
}

bool ExportOptionsBaseDialog::StoreSettingsText(char16_t (&buffer)[kMaxSettingsText], const std::u16string& text,
                                                const char* tooLong) {
  // The buffer keeps its terminator: 511 characters of text at most fit beside it.
  if (text.size() >= kMaxSettingsText) {
    LogMessage("%s", tooLong);
    return false;
  }
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return true;
}

std::u16string ExportOptionsBaseDialog::SettingsText(const char16_t (&buffer)[kMaxSettingsText]) {
  // The bound stops the scan in a buffer that holds no terminator.
  size_t n = 0;
  while (n < kMaxSettingsText && buffer[n] != 0) ++n;
  return std::u16string(buffer, n);
}

int32_t ExportOptionsBaseDialog::FieldNumber(const std::vector<std::u16string>& fields, size_t index,
                                             int32_t fallback) {
  if (index >= fields.size() || fields[index].empty()) return fallback;
  const std::string text = plat::Utf16ToUtf8(fields[index]);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole field must be a number: "12x" and "x" give the fallback, "-5" gives -5.
  if (end == text.c_str() || *end != 0 || value < INT32_MIN || value > INT32_MAX) return fallback;
  return int32_t(value);
}

std::u16string ExportOptionsBaseDialog::Number(int64_t value) {
  const std::string text = std::to_string(value);
  // Digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
  return std::u16string(text.begin(), text.end());
}
