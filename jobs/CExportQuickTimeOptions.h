// CExportQuickTimeOptions: the QuickTime panel of the video export chooser without its
// window: the QuickTime sink's codec list, the quality list (with "Lossless" only for
// a lossless codec), the key-frame rate, compressed or uncompressed sound, the
// streaming choice and the "QuickTimeOptionsV2" settings text (path, codec name,
// quality index, key-frame rate, audio index, streaming, resize, new width, new height).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/ExportOptionsBaseDialog.h"

class CExportQuickTimeOptions : public ExportOptionsBaseDialog {
 public:
  static constexpr int32_t kLosslessQuality = 5;

  CExportQuickTimeOptions();

  VAVExportDataSink* GetExporter() override;
  VAVExportDataSink* GetSink() override;
  void OnOK() override;
  void LoadSettings() override;

  struct Codec {
    uint32_t type = 0;
    std::u16string name;
    bool lossless = false;
  };
  const std::vector<Codec>& GetCodecs() const { return m_codecs; }
  int32_t GetSelectedCodec() const { return m_codec; }
  /// Chooses a codec: the quality list loses or regains "Lossless".
  void SelectCodec(int32_t index);
  /// The first codec whose name begins with `name` (case-blind), -1 when none.
  int32_t FindCodec(const std::u16string& name) const;
  /// "Minimum", "Low", "Normal", "High", "Maximum" and, for a lossless codec, "Lossless".
  const std::vector<std::u16string>& GetQualityItems() const { return m_qualities; }
  int32_t GetQuality() const { return m_quality; }
  void SetQuality(int32_t index) { m_quality = index; }
  /// The key-frame edit: "0" reads as "1", and an empty text becomes "1" when left.
  const std::u16string& GetKeyFrameText() const { return m_keyFrames; }
  void SetKeyFrameText(const std::u16string& text);
  void LeaveKeyFrameText();
  /// 0 compressed (u-law), 1 uncompressed 16-bit sound.
  int32_t GetAudioIndex() const { return m_audio; }
  void SetAudioIndex(int32_t index) { m_audio = index; }
  bool GetStreaming() const { return m_streaming; }
  void SetStreaming(bool on) { m_streaming = on; }
  /// Clearing Resize brings back the project size.
  void SetResizeChecked(bool on);
  /// The QuickTime codec quality of a list index: 0, 256, 512, 768, 1023, 1024 (else 0).
  static int32_t QualityToCodecQuality(int32_t index);
  std::u16string MakeSettingsText() const;

 private:
  std::vector<Codec> m_codecs;
  std::vector<std::u16string> m_qualities;
  int32_t m_codec = 0;
  int32_t m_quality = 2;
  std::u16string m_keyFrames = u"30";
  int32_t m_audio = 0;
  bool m_streaming = false;
};
