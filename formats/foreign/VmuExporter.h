// VmuExporter: the export sink that writes the native uncompressed video file (".vmu",
// through ConstantStreamDatasink, destination code 0) or a DV file (".dif", through the
// "DVDatasink" class, destination 9 for 625 lines or 10 for 525).
//
// A DV destination takes DV frames of its own code, or UYVY frames (code 0) of the
// frame size, which the DV sink encodes; the UYVY destination takes UYVY frames.
// 10-bit destinations are refused at Initialise. The sink takes no sound.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "formats/foreign/VAVExportDataSink.h"

class VVideoDatasink;

class VmuExporter : public VAVExportDataSink {
 public:
  VmuExporter();
  ~VmuExporter() override;

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t width, int32_t height) override;
  void GetFrameSize(int32_t* width, int32_t* height) override;
  int32_t GetFormat() override { return m_destination; }
  bool CapabilityFlag() override { return true; }
  bool ExportsVideo() override { return true; }
  bool SupportsAudio() override { return false; }
  int32_t NextAudio(const int16_t* samples, int32_t values) override;
  int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms) override;
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                    int32_t flag) override;
  void SetRangeKind(int32_t range) override { m_exportRange = range; }
  int32_t GetRangeKind() override { return m_exportRange; }
  bool Stop() override;
  void Abort() override;
  int32_t GetMaxAudioTracks() override { return 0; }
  bool OffersColourConversionChoice() override { return false; }
  bool HasFailed() override { return m_failed; }

  /// The program's one native-video export sink.
  static VmuExporter& Instance();

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_exportRange = 0;
  std::u16string m_path;
  int32_t m_channels = 2;
  int32_t m_sampleRate = 48000;
  int32_t m_bufferMs = 100;
  int32_t m_destination = 0;
  bool m_failed = false;
};
