// MpegDecompressor: decodes one IMX/MPEG-2 frame at a time into 8-bit UYVY through the
// process-wide MPEG decoder wrapper. There is one in the process, shared by every MPEG
// source; all its decodes, and the fills of the direct MPEG sources, are serialised by
// the process-wide MPEG lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/Ptr.h"
#include "video/VCompressor.h"

struct MpegOutputRequest;

/// The lock that serialises every use of the MPEG decoders in the process.
std::recursive_mutex& MpegProcessLock();

class MpegDecompressor : public VDecompressor {
 public:
  /// The process's one decompressor, created on the first call.
  static Ptr<MpegDecompressor> GetShared();

  const char* GetClassName() const override { return "MpegDecompressor"; }
  /// Decodes the frame into `height` lines of `destination`; false (logged) when the
  /// decoder cannot be set up or no picture came out of the bytes.
  bool Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t width,
                  int32_t height) override;
  bool CanStoreRawFrames() override { return false; }

  /// The size of the last picture decoded (0 before any). The decompressor is shared:
  /// a caller that needs the size of its own picture holds MpegProcessLock() over the
  /// decode and these calls.
  int32_t GetDecodedWidth() const { return m_decodedWidth.load(); }
  int32_t GetDecodedHeight() const { return m_decodedHeight.load(); }

  /// The callback given to the decoder wrapper.
  static int32_t DecodeCallback(MpegOutputRequest* request, int32_t code, const uint8_t* picture);

 private:
  uint8_t* m_destination = nullptr;
  int32_t m_pitch = 0;
  int32_t m_lines = 0;
  std::atomic<int32_t> m_decodedWidth{0};
  std::atomic<int32_t> m_decodedHeight{0};
  bool m_delivered = false;
};
