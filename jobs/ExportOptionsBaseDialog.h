// ExportOptionsBaseDialog: the rules of one format panel of the video export chooser,
// without its window: the output file, the resize, the sink the panel configures
// (GetExporter) and the settings text the panel keeps in the "Export" settings.
//
// A settings text is the panel's fields joined by "~", at most 512 characters. Fields
// are written escaped ("^~" for a "~" inside a field, "^^" for "^"), so a path holding
// "~" (a short name such as PROGRA~1) or an empty field keeps every later field in its
// place; texts written before the escape read as they always did, since their fields
// hold neither.
//
// GetExporter answers null with the reason in GetMessage when the sink cannot be
// configured; the chooser then stays open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VAVExportDataSink;

class ExportOptionsBaseDialog {
 public:
  static constexpr size_t kMaxSettingsText = 512;

  ExportOptionsBaseDialog() = default;
  virtual ~ExportOptionsBaseDialog();
  ExportOptionsBaseDialog(const ExportOptionsBaseDialog&) = delete;
  ExportOptionsBaseDialog& operator=(const ExportOptionsBaseDialog&) = delete;

  /// The chooser's frame size: without Resize it becomes the new size and the sink's.
  virtual void SetProjectFrameSize(int32_t width, int32_t height);
  /// The configured sink, or null (GetMessage tells why).
  virtual VAVExportDataSink* GetExporter() = 0;
  /// The panel's own sink (configured or not).
  virtual VAVExportDataSink* GetSink() = 0;
  /// Whether range kind `kind` (0 project, 1 current clip, 2 in to out) may be exported.
  virtual bool IsRangeAllowed(int32_t kind) {
    (void)kind;
    return true;
  }
  /// 2 without a sink; the sink's GetMaxAudioTracks when it takes audio, else 0.
  virtual int32_t GetAudioTrackLimit();
  virtual bool OffersColourConversionChoice();
  /// The panel's OK: its settings text is stored (when it fits).
  virtual void OnOK() = 0;
  /// Reads the stored settings text into the panel's values.
  virtual void LoadSettings() = 0;

  // The values every panel has.
  const std::u16string& GetPath() const { return m_path; }
  void SetPath(const std::u16string& path);
  bool GetResize() const { return m_resize; }
  /// Clearing Resize brings the chooser's frame size back as the new size, so a size
  /// typed and then given up is not exported.
  void SetResize(bool resize);
  int32_t GetNewWidth() const { return m_newWidth; }
  int32_t GetNewHeight() const { return m_newHeight; }
  void SetNewSize(int32_t width, int32_t height) {
    m_newWidth = width;
    m_newHeight = height;
  }
  /// The reason the last GetExporter gave, empty when none.
  const std::u16string& GetMessage() const { return m_message; }

  // The settings-text codec.
  /// The fields escaped and joined by "~".
  static std::u16string JoinSettingsFields(const std::vector<std::u16string>& fields);
  /// The fields of a text, in order and unescaped; an empty text has none.
  static std::vector<std::u16string> SplitSettingsFields(const std::u16string& text);
  /// `text` into `buffer` when it has at most 512 characters; otherwise `tooLong` is
  /// logged and the buffer keeps what it held. True when stored.
  static bool StoreSettingsText(char16_t (&buffer)[kMaxSettingsText], const std::u16string& text, const char* tooLong);
  /// The text a 512-character settings buffer holds.
  static std::u16string SettingsText(const char16_t (&buffer)[kMaxSettingsText]);
  /// A field read as a decimal number; `fallback` when it is none.
  static int32_t FieldNumber(const std::vector<std::u16string>& fields, size_t index, int32_t fallback);
  static std::u16string Number(int64_t value);

 protected:
  void SetMessage(const std::u16string& text) { m_message = text; }
  /// "Could not create file '%s'." with the path.
  void SetCannotCreateMessage();

  std::u16string m_path;
  bool m_resize = false;
  int32_t m_newWidth = 0;
  int32_t m_newHeight = 0;
  int32_t m_projectWidth = 0;  // the chooser's frame size, once told
  int32_t m_projectHeight = 0;
  std::u16string m_message;
};
