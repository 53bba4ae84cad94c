// AVIEXPFILT: the export sink that writes the timeline to an AVI file through
// libavformat's AVI muxer, with a libavcodec encoder for the picture.
//
// The export loop hands over one frame and one block of sound at a time. The first
// NextFrame (or the first NextAudio, with the size set before or 320 x 240) builds the
// writer: the muxer and its encoders, a frame queue (VIDSRCSTREAM) and a sound queue
// (AUDSRCSTREAM), and one writer thread per queue that encodes what the queue gives and
// hands it to the muxer. Each stream has two buffers that the sink fills in turn; a
// buffer is refilled only once its writer has finished with it, so the sink is never
// more than one buffer ahead. Stop queues the end markers and waits for both writers;
// the last writer to end writes the trailer and puts the file in the place of the
// target, and then IsBusy turns false.
//
// The compressors are the encoders the muxer accepts: none ("**No Compression**", raw
// 32-bit BGRA rows), "mjpeg", "huffyuv" and "dvvideo" (720 x 576 or 720 x 480 only).
// Frames arrive as 32-bit BGRA (format 6) top row first; the file's frames are stored
// top-down. The frame rate stays exact (30000/1001 is written as 30000/1001). Sound is
// 16-bit PCM, channels interleaved.
//
// A writer that fails (an encoder or a write error) makes the next NextFrame or
// NextAudio answer 1, and HasFailed tells it after Stop; a queue that stays full gives
// up after 15 s. Nothing is put in the target's place unless the file was finished:
// Abort and a failure leave any earlier file of that name as it was.
//
// Exactly one AVIEXPFILT exists in the program (Instance); the compressor operations
// work on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/SyncEvent.h"
#include "formats/foreign/AUDSRCSTREAM.h"
#include "formats/foreign/MovieWriter.h"
#include "formats/foreign/VAVExportDataSink.h"
#include "formats/foreign/VIDSRCSTREAM.h"

/// The position of a compressor enumeration.
struct AviCompressorEnumerator {
  int32_t next = 0;
};

class AVIEXPFILT : public VAVExportDataSink {
 public:
  static constexpr int32_t kNotInitialised = 1;
  static constexpr int32_t kAudioTooLarge = 2;
  static constexpr int32_t kBuildFailed = 3;
  static constexpr int32_t kNoMemory = 4;
  static constexpr int32_t kInvalidArgument = int32_t(0x80070057);  // E_INVALIDARG
  static constexpr int32_t kNoInterface = int32_t(0x80004002);      // E_NOINTERFACE
  static constexpr int32_t kNotImplemented = int32_t(0x80004001);   // E_NOTIMPL
  static constexpr const char* kNoCompression = "**No Compression**";

  AVIEXPFILT();
  ~AVIEXPFILT() override;

  /// The program's one AVI export sink.
  static AVIEXPFILT& Instance();

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t width, int32_t height) override;
  void GetFrameSize(int32_t* width, int32_t* height) override;
  int32_t GetFormat() override;
  bool CapabilityFlag() override;
  bool SupportsAudio() override { return true; }
  int32_t NextAudio(const int16_t* samples, int32_t values) override;
  int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms) override;
  void GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) override;
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                    int32_t flag) override;
  void SetRangeKind(int32_t range) override { m_exportRange = range; }
  int32_t GetRangeKind() override { return m_exportRange; }
  bool Stop() override;
  void Abort() override;
  bool IsBusy() override { return m_busy.load(); }
  void close() override;
  bool HasFailed() override { return m_failed.load(); }

  // Compressors, on the one instance -------------------------------------------------
  /// Null chooses none; otherwise a name the enumeration gives. False for any other.
  static bool FindCompressor(const char* name);
  /// Sound is written as PCM: only null (none) is found.
  static bool FindAudioCompressor(const char* name);
  /// The encoders have no dialogs: false.
  static bool ShowCompressorDialog(bool show);
  static bool ShowAudioCompressorDialog(bool show);
  static int32_t GetCompressorQuality(double* quality);
  static int32_t SetCompressorQuality(double quality);
  static int32_t GetCompressorKeyFrameRate(int32_t* rate);
  static int32_t SetCompressorKeyFrameRate(int32_t rate);
  static void OpenCompressorEnumerator(AviCompressorEnumerator* enumerator);
  /// The next compressor's name into `buffer` (1024 bytes); false at the end.
  static bool NextCompressorName(AviCompressorEnumerator* enumerator, char* buffer);

  /// The chosen compressor's name ("" for none).
  const std::string& GetCompressorName() const { return m_compressorName; }
  /// The frame rate the file is written at.
  FrameRate GetFrameRate() const { return m_frameRate; }
  /// The format of the frames as the file describes it.
  const ExportBitmapHeader& GetVideoHeader() const { return m_videoHeader; }
  int32_t GetAudioBufferSize() const { return m_audioBufferSize; }
  /// Buffer bytes the sink copies from each frame: the packed rows of the picture.
  int64_t GetFrameBytes() const { return m_frameBytes; }
  /// How long a queued buffer or a full ring may keep the sink waiting (15 s).
  void SetQueueWaitMs(int32_t ms) { m_queueWaitMs = ms; }

 private:
  bool BuildExportGraph(int32_t defaultWidth, int32_t defaultHeight, int32_t format);
  /// Waits while `status` is exactly kQueued; false after the wait limit or a writer failure.
  bool WaitForBuffer(const std::atomic<uint8_t>& status, const char* message, int32_t index);
  void VideoWriterLoop();
  void AudioWriterLoop();
  void WriterEnded();
  void Fail(const std::string& text);

  int32_t m_exportRange = 0;
  std::u16string m_outputFile;
  std::string m_target;
  bool m_initialised = false;
  std::atomic<bool> m_busy{false};
  bool m_graphRunning = false;
  ExportBitmapHeader m_videoHeader;
  FrameRate m_frameRate{30, 1};
  int32_t m_width = 0;
  int32_t m_height = 0;
  int64_t m_frameBytes = 0;
  int32_t m_bytesPerPixel = 4;

  std::string m_compressorName;
  MovieWriter m_writer;
  std::unique_ptr<VIDSRCSTREAM> m_videoSource;
  std::unique_ptr<AUDSRCSTREAM> m_audioSource;

  int32_t m_videoRing = 0;
  std::vector<uint8_t> m_videoBuffers[2];
  std::atomic<uint8_t> m_srcstats[2];
  int32_t m_channels = 0;
  int32_t m_rate = 0;
  int32_t m_bufferMs = 0;
  int32_t m_audioBufferSize = 0;
  int32_t m_audioRing = 0;
  std::vector<uint8_t> m_audioBuffers[2];
  std::atomic<uint8_t> m_asrcstats[2];

  std::thread m_videoThread;
  std::thread m_audioThread;
  SyncEvent m_bufferFreed{true};  // a writer is done with a buffer
  std::atomic<int32_t> m_activeWriters{0};
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_discard{false};
  std::mutex m_errorLock;
  int32_t m_queueWaitMs = 15000;
};
