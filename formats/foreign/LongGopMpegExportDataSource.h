// LongGopMpegExportDataSource ("MXF-Long Gop"): the MXF export sink whose picture is the
// long-GOP MPEG essence of an existing MXF clip, copied edit unit by edit unit into the
// temporary stream before the export (DoPreExport); the export loop then sends no
// frames, only the sound, and Stop wraps both as OP1a.
#pragma once

#include <cstdint>
#include <string>

#include "formats/foreign/MxfWrappedMpegExportSink.h"

class LongGopMpegExportDataSource : public MxfWrappedMpegExportSink {
 public:
  bool ExportsVideoFrames() override { return false; }
  bool NeedsPreExport() override { return true; }
  bool DoPreExport(VProgressDisplay* progress) override;
  bool UsesMpegSink() override { return false; }
  bool WrapsAsD10() override { return false; }
  const char16_t* GetWrapName() override { return u"MXF-Long Gop"; }

  /// The clip to export: its MXF file, essence and track (set together).
  void SetSourceEssence(const std::u16string& path, int32_t essence, int32_t track);
  const std::u16string& GetSourcePath() const { return m_sourcePath; }
  int32_t GetEssenceIndex() const { return m_essenceIndex; }
  int32_t GetTrackIndex() const { return m_trackIndex; }

  /// The program's one long-GOP export sink.
  static LongGopMpegExportDataSource& Instance();

 private:
  std::u16string m_sourcePath;
  int32_t m_essenceIndex = -1;
  int32_t m_trackIndex = -1;
};
