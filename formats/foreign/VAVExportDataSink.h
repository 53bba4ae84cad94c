// VAVExportDataSink: the interface of every video export sink. The export loop renders
// the timeline frame by frame and hands each frame, and the mixed sound of that frame,
// to one sink.
//
// The loop's order: Initialise (path, pixel-format code), SetFrameSize; Start (rate,
// integer rate, first frame, drop flag); SetAudioFormat with the export's channels,
// sample rate and 1000 / rate ms, GetAudioFormat, SetAudioFormat again with 2000 / rate
// ms; DoPreExport when NeedsPreExport; then for every frame NextFrame (when
// ExportsVideoFrames) and NextAudio (when the export-audio flag is set); Stop (or Abort
// after a cancel or a failure); IsBusy polled every 100 ms for at most GetBusyTimeoutMs
// ms; close last. Any non-zero answer of NextFrame or NextAudio ends the export.
//
// Pixel-format codes: 0 8-bit UYVY 4:2:2, 1 10-bit 4:2:2, 5 24-bit BGR, 6 32-bit BGRA,
// 9 and 10 DV frames of 625 and 525 lines, 11 and 12 D-10 MPEG frames of 720 x 576 and
// 720 x 480; 13 is given only to Initialise of the long-GOP sink (1920 x 1080), which
// then reports 11. Frames arrive rows packed (width x bytes per pixel), top row first,
// except 24-bit BGR from the export's display path, which comes bottom row first.
//
// The frame selection (0 every frame, 1 one every GetFrameInterval frames, 2 the frames
// at video locators), the export-audio flag and the colour conversion (0 the display's,
// 1 Rec. 601, 2 Rec. 709, 3 by width) are set by the export chooser and its panels.
//
// NextFrame answers: 0 written, 1 write failure, 3 format or size mismatch, 6 the sink
// takes no frames, 7 frame too large.
//
// HasFailed and GetLastError are this program's own: a sink that could not finish its
// file after Stop (a wrap or a trailer that failed) says so there, so that a failed
// export is never reported as done.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"

class VProgressDisplay;

/// The export pixel-format codes.
enum ExportPixelFormat : int32_t {
  kExportUyvy = 0,
  kExport10Bit = 1,
  kExportBgr24 = 5,
  kExportBgra = 6,
  kExportDv625 = 9,
  kExportDv525 = 10,
  kExportD10_625 = 11,
  kExportD10_525 = 12,
};

/// NextFrame answers.
enum ExportFrameResult : int32_t {
  kSinkDone = 0,
  kSinkWriteFailed = 1,
  kSinkMismatch = 3,
  kSinkTakesNoFrames = 6,
  kSinkFrameTooLarge = 7,
};

class VAVExportDataSink {
 public:
  VAVExportDataSink() = default;
  virtual ~VAVExportDataSink();
  VAVExportDataSink(const VAVExportDataSink&) = delete;
  VAVExportDataSink& operator=(const VAVExportDataSink&) = delete;

  virtual bool Initialise(const char16_t* path, int32_t pixelFormat) = 0;         // 1
  virtual void SetFrameSize(int32_t width, int32_t height) = 0;                    // 2
  virtual void GetFrameSize(int32_t* width, int32_t* height) = 0;                  // 3
  virtual int32_t GetFormat() = 0;                                            // 4
  virtual bool CapabilityFlag() = 0;                                                      // 5 (nothing reads it)
  virtual int32_t GetFrameSelection() { return m_stepMode; }                             // 6
  virtual void SetFrameSelection(int32_t mode) { m_stepMode = mode; }                    // 7
  virtual int32_t GetFrameInterval() { return m_frameStep; }                           // 8
  virtual void SetFrameInterval(int32_t step) { m_frameStep = step; }                  // 9
  virtual bool GetExportAudio() { return m_exportAudio != 0; }                     // 10
  virtual void SetExportAudio(bool on) { m_exportAudio = on ? 1 : 0; }             // 11
  virtual bool ExportsVideo() { return true; }                                    // 12
  virtual bool SupportsAudio() { return false; }                                   // 13
  /// `values`: 16-bit samples over all channels, interleaved.
  virtual int32_t NextAudio(const int16_t* samples, int32_t values);               // 14
  virtual int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms);       // 15
  /// Each pointer may be null.
  virtual void GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes);  // 16
  virtual bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) = 0;  // 17
  virtual int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width,
                            int32_t height, int32_t flag) = 0;                     // 18
  virtual void SetRangeKind(int32_t range) = 0;                                  // 19
  virtual int32_t GetRangeKind() = 0;                                            // 20
  virtual bool Stop() = 0;                                                         // 21
  virtual void SetStreamingCompatible(bool) {}                                                  // 22
  virtual void Abort() = 0;                                                        // 23
  virtual bool IsBusy() { return false; }                                          // 24
  virtual void close() {}                                                          // 25
  virtual void SetColourConversion(int32_t choice) { m_colourConversion = choice; }  // 26
  virtual int32_t GetColourConversion() { return m_colourConversion; }             // 27
  virtual int32_t GetMaxAudioTracks() { return 2; }                                // 28
  /// Milliseconds; -1 no limit.
  virtual int32_t GetBusyTimeoutMs() { return 2000; }                                // 29
  virtual bool HasFinishingProgress() { return false; }                                 // 30
  virtual double GetFinishingProgress() { return 0.0; }                                 // 31
  virtual const char16_t* GetStatusText() { return nullptr; }                      // 32
  virtual bool ExportsVideoFrames() { return true; }                                 // 33
  virtual bool NeedsPreExport() { return false; }                                  // 34
  virtual bool DoPreExport(VProgressDisplay* progress) {                           // 35
    (void)progress;
    return true;
  }
  virtual bool OffersColourConversionChoice() { return true; }                         // 36

  /// The export's file could not be finished (after Stop, once IsBusy is false).
  virtual bool HasFailed() { return false; }
  /// The last failure in words ("" when none).
  const std::string& GetLastError() const { return m_lastError; }

  /// Bits per pixel of a pixel-format code as the native sinks count them: 1 gives 20;
  /// 2, 4, 6 give 32; 3 gives 24; 5 gives 12; 7 gives 48; 8 gives 64; any other 16.
  static int32_t GetFormatBitsPerPixel(int32_t code);
  static bool IsYuvFormat(int32_t code) { return code < 5 || code > 8; }
  static bool IsDvFormat(int32_t code) { return code == kExportDv625 || code == kExportDv525; }
  /// The rate of Start as an exact fraction: 29.97... gives 30000/1001, 25.0 gives 25/1.
  static FrameRate ExactRate(double rate);

 protected:
  void SetLastError(const std::string& text) { m_lastError = text; }

  uint8_t m_exportAudio = 0;
  int32_t m_stepMode = 0;
  int32_t m_frameStep = 1;
  int32_t m_colourConversion = 0;

 private:
  std::string m_lastError;
};
