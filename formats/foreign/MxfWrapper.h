// MxfWrapper: an MPEG-2 video elementary stream and an optional WAV file wrapped into
// one OP1a MXF file (with index tables), or into its D-10 (XDCAM IMX) flavour, through
// libavformat's MXF muxers. The essence is copied, never coded again.
//
// WrapMpegAndWaveToMxf checks its inputs and the output, then starts a worker thread
// and returns; the worker reads both inputs in time order and writes the MXF beside the
// output under a name of its own, then puts it in the output's place. IsFinished turns
// true when the worker has ended; HasFailed then tells whether it failed (a refused
// input, a write error, a cancel): a failed wrap leaves no MXF behind, and nothing in
// the output's place. GetProgress is the share of the two inputs' bytes read so far.
// Cancel asks the worker to stop; WaitTermination waits for it and answers whether the
// MXF was written. Close cancels a running wrap, waits and clears the record for another
// wrap (also done by destruction).
//
// D-10 takes constant-size frames of 30, 40 or 50 Mb/s (at 25 frames a second the
// 50 Mb/s frame is 250,000 bytes) and 16- or 24-bit sound at 48 kHz, which it carries as
// AES3; a frame larger than the stream's edit unit fails the wrap.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class MxfWrapper {
 public:
  MxfWrapper();
  ~MxfWrapper();
  MxfWrapper(const MxfWrapper&) = delete;
  MxfWrapper& operator=(const MxfWrapper&) = delete;

  /// Paths of the program's form; `wavPath` null or empty wraps the picture alone.
  bool WrapMpegAndWaveToMxf(const char16_t* outputPath, const char16_t* mpegPath, const char16_t* wavPath, bool d10);
  bool IsFinished();
  /// After IsFinished: the wrap did not put a finished MXF in place.
  bool HasFailed();
  double GetProgress();
  void Cancel();
  bool WaitTermination();
  void Close();
  /// Why the wrap failed ("" when it did not).
  std::string GetError();
  /// Edit units (frames) written by the last wrap.
  int64_t GetFramesWritten() const { return m_frames.load(); }

 private:
  void Run(std::string output, std::string mpeg, std::string wav, bool d10);
  bool Wrap(const std::string& output, const std::string& temp, const std::string& mpeg, const std::string& wav,
            bool d10);
  void SetError(const std::string& text);

  std::thread m_worker;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<int64_t> m_bytesRead{0};
  std::atomic<int64_t> m_frames{0};
  int64_t m_bytesTotal = 0;
  std::mutex m_lock;
  std::string m_error;
};
