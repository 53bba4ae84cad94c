// AudioOnlyExporter: the export sink that writes the export's sound into a 16-bit WAV
// file; the sound half of the MXF sinks. It takes no frames (NextFrame answers 6).
#pragma once

#include <cstdint>
#include <string>

#include "formats/foreign/VAVExportDataSink.h"
#include "media/audio/waveFileWriter.h"

class AudioOnlyExporter : public VAVExportDataSink {
 public:
  AudioOnlyExporter();
  ~AudioOnlyExporter() override;

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t, int32_t) override {}
  void GetFrameSize(int32_t*, int32_t*) override {}
  int32_t GetFormat() override { return 5; }
  bool CapabilityFlag() override { return true; }
  bool ExportsVideo() override { return false; }
  bool SupportsAudio() override { return true; }
  int32_t NextAudio(const int16_t* samples, int32_t values) override;
  int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms) override;
  void GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) override;
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  /// Starts the file (kind WAV, 16 bits, the stored channels and rate).
  bool Start();
  int32_t NextFrame(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return kSinkTakesNoFrames;
  }
  void SetRangeKind(int32_t range) override { m_exportRange = range; }
  int32_t GetRangeKind() override { return m_exportRange; }
  bool Stop() override;
  void Abort() override;

  const std::u16string& GetPath() const { return m_path; }
  bool IsOpen() const { return m_writer.IsOpen(); }

 private:
  int32_t m_bytesPerSample = 2;
  int32_t m_exportRange = 0;
  std::u16string m_path;
  int32_t m_channels = 2;
  int32_t m_sampleRate = 48000;
  int32_t m_bufferMs = 100;
  waveFileWriter m_writer;
  bool m_writeFailed = false;
};
