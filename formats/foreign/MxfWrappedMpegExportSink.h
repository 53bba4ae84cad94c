// MxfWrappedMpegExportSink: the base of the two MXF export sinks. The export's MPEG-2
// frames and its sound go to two temporary files of the program's own (an elementary
// stream and a WAV in the temporary folder), and Stop wraps both into one OP1a MXF file
// at the output path through MxfWrapper, on the wrapper's thread; the export loop polls
// IsBusy and GetFinishingProgress while it runs (no time limit).
//
// A wrap that fails (it cannot start, or its worker fails) ends the export with the
// warning "Error: Mxf wrap failed. Check log" and HasFailed; the wrapper leaves no
// partial MXF. The temporary files are removed once a wrap has succeeded, or at close.
//
// UsesMpegSink, WrapsAsD10 and GetWrapName steer the two subclasses:
// D10ExportDataSource collects D-10 frames (frames longer than 250,000 bytes lose their
// trailing zero bytes down to 250,000; still longer ones end the export with 7), and
// LongGopMpegExportDataSource copies the essence of a long-GOP MXF clip before the
// export and records only the sound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/foreign/AudioOnlyExporter.h"
#include "formats/foreign/MovieTempFile.h"
#include "formats/foreign/MpegExportDataSource.h"
#include "formats/foreign/MxfWrapper.h"
#include "formats/foreign/VAVExportDataSink.h"

class MxfWrappedMpegExportSink : public VAVExportDataSink {
 public:
  static constexpr int32_t kD10FrameBytes = 250000;

  MxfWrappedMpegExportSink();
  ~MxfWrappedMpegExportSink() override;

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t width, int32_t height) override { m_mpeg.SetFrameSize(width, height); }
  void GetFrameSize(int32_t* width, int32_t* height) override { m_mpeg.GetFrameSize(width, height); }
  int32_t GetFormat() override { return m_mpeg.GetFormat(); }
  bool CapabilityFlag() override { return m_mpeg.CapabilityFlag(); }
  bool ExportsVideo() override { return true; }
  bool SupportsAudio() override { return true; }
  int32_t NextAudio(const int16_t* samples, int32_t values) override;
  int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms) override {
    return m_audio.SetAudioFormat(channels, rate, ms);
  }
  void GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) override {
    m_audio.GetAudioFormat(channels, rate, ms, bytes);
  }
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                    int32_t flag) override;
  void SetRangeKind(int32_t range) override { m_mpeg.SetRangeKind(range); }
  int32_t GetRangeKind() override { return m_mpeg.GetRangeKind(); }
  bool Stop() override;
  void Abort() override;
  bool IsBusy() override;
  void close() override;
  int32_t GetMaxAudioTracks() override { return 8; }
  int32_t GetBusyTimeoutMs() override { return -1; }
  bool HasFinishingProgress() override { return true; }
  double GetFinishingProgress() override;
  const char16_t* GetStatusText() override;
  bool OffersColourConversionChoice() override { return false; }
  bool HasFailed() override;

  virtual bool UsesMpegSink() { return true; }                      // 37
  virtual bool WrapsAsD10() { return true; }                         // 38
  virtual const char16_t* GetWrapName() = 0;                   // 39

  const std::u16string& GetOutputPath() const { return m_outputPath; }
  std::u16string GetTempVideoPath() const { return m_tempVideo ? m_tempVideo->ProgramPath() : std::u16string(); }
  std::u16string GetTempAudioPath() const { return m_tempAudio ? m_tempAudio->ProgramPath() : std::u16string(); }
  MxfWrapper* GetWrapper() { return m_wrapper.get(); }

 protected:
  /// Makes both temporary files when there are none.
  bool MakeTempFiles();
  void ReportWrapFailure();
  void RemoveTempFiles();

  MpegExportDataSource m_mpeg;
  AudioOnlyExporter m_audio;
  std::u16string m_outputPath;
  std::unique_ptr<MovieTempFile> m_tempVideo;
  std::unique_ptr<MovieTempFile> m_tempAudio;
  std::u16string m_statusText;
  std::unique_ptr<MxfWrapper> m_wrapper;
  bool m_audioSeen = false;
  bool m_failed = false;
  bool m_failureReported = false;
  bool m_wrapChecked = false;
};

/// "MXF-D10": D-10 (IMX) frames already coded by the export loop, wrapped as D-10.
class D10ExportDataSource : public MxfWrappedMpegExportSink {
 public:
  const char16_t* GetWrapName() override { return u"MXF-D10"; }
  /// The program's one D-10 export sink.
  static D10ExportDataSource& Instance();
};
