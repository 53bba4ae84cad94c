// MpegDecoderWrapper: the MPEG-2 video decoder behind a push interface.
//
// The caller hands in compressed bytes in pieces of any size; the wrapper finds the
// sequence header, describes the stream, sets up a pool of output buffers, decodes
// (through libavcodec, which puts pictures into display order), and hands each
// finished picture to the user's callback in the user's pixel format. Pushing no
// bytes flushes: the pictures still inside the decoder come out.
//
// The wrapper holds no lock; its user serialises the calls.
#pragma once

#include <cstdint>
#include <memory>

/// Results of the wrapper's calls.
constexpr int32_t kMpegOk = 0;
constexpr int32_t kMpegInvalidArgument = int32_t(0x80070057u);
constexpr int32_t kMpegOutOfMemory = int32_t(0x8007000Eu);

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

/// What the wrapper knows about the stream, 48 bytes, flags first.
struct MpegStreamDescription {
  static constexpr uint32_t kSizeKnown = 1u << 0;
  static constexpr uint32_t kBufferKnown = 3u << 2;
  static constexpr uint32_t kPeriodKnown = 1u << 4;
  static constexpr uint32_t kBitRateKnown = 1u << 5;
  static constexpr uint32_t kAspectKnown = 1u << 6;

  uint32_t flags = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t bufferBits = 0;         // vbv_buffer_size_value x 16384
  int32_t bufferBitsRounded = 0;  // rounded up to a multiple of 65536
  int32_t framePeriod = 0;        // in 27 MHz ticks
  int32_t bitRate = 0;            // bits a second, 0 for variable bit rate
  int32_t aspectCode = 0;
  int32_t aspectX = 0;
  int32_t aspectY = 0;
};
static_assert(sizeof(MpegStreamDescription) == 48);

struct MpegOutputRequest;
/// Codes: 1 the stream format is known or changed, 2 a picture is handed over (the
/// picture must be copied during the call). The answer is ignored.
using MpegOutputCallback = int32_t (*)(MpegOutputRequest* request, int32_t code, const uint8_t* picture);

/// Filled by the user (zeroed first) and kept by pointer.
struct MpegOutputRequest {
  static constexpr int32_t kPictureFormatChanged = 1;
  static constexpr int32_t kPictureReady = 2;

  char16_t name[256] = {};
  MpegOutputCallback callback = nullptr;
  uint32_t fourCC = 0;
  int32_t deliverEveryPicture = 0;
  int32_t decodeInPlace = 0;
  int32_t option = 0;
  MpegStreamDescription description;  // copied in by the wrapper
  void* context = nullptr;
  int32_t forcePlanar = 0;
};

/// The values of a sequence header (ISO/IEC 13818-2 6.2.2.1).
struct MpegSequenceHeader {
  int32_t width = 0;
  int32_t height = 0;
  int32_t aspectCode = 0;
  int32_t frameRateCode = 0;
  int32_t bitRateValue = 0;
  int32_t bufferSizeValue = 0;
};

/// Finds the first whole sequence header in `data`; its start code's offset, or -1.
int64_t FindMpegSequenceHeader(const uint8_t* data, int64_t size, MpegSequenceHeader* header);
/// The frame period of a frame_rate_code in 27 MHz ticks; 0 for codes without one.
int32_t MpegFramePeriod(int32_t frameRateCode);
/// The stream description a sequence header gives.
MpegStreamDescription DescribeMpegStream(const MpegSequenceHeader& header);

/// Where a picture of one FourCC lies in a buffer: up to three planes, each with its
/// stride in bytes (negative for pictures stored bottom-up).
struct MpegOutputLayout {
  uint32_t fourCC = 0;
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int32_t strides[3] = {0, 0, 0};
};
MpegOutputLayout ComputeMpegOutputLayout(uint32_t fourCC, bool forcePlanar, uint8_t* buffer, int32_t width,
                                         int32_t height);

class MpegDecoderWrapper {
 public:
  static constexpr int32_t kPoolBuffers = 10;

  MpegDecoderWrapper();
  ~MpegDecoderWrapper();
  MpegDecoderWrapper(const MpegDecoderWrapper&) = delete;
  MpegDecoderWrapper& operator=(const MpegDecoderWrapper&) = delete;

  /// Keeps the request and starts the decoder; invalid argument without one.
  int32_t SetOutput(MpegOutputRequest* request);
  /// Decodes what the bytes complete; size 0 flushes. 0 or an error.
  int32_t Push(const uint8_t* data, int64_t size);
  /// Drains the decoder and closes it, so that the next Push parses a sequence header again.
  void Finish();
  /// Closes the decoder and frees the frame pool; false while a pool buffer is in use.
  bool Release();

  bool IsStarted() const { return m_started; }
  const MpegStreamDescription& GetDescription() const { return m_description; }
  /// Whether an output FourCC is enabled (the per-user flags read at construction).
  bool IsFormatEnabled(uint32_t fourCC) const;
  /// Pool buffers handed out and not yet given back.
  int32_t GetBuffersInUse() const;
  /// Takes (true) or gives back a pool buffer for a caller that keeps a picture.
  bool HoldPoolBuffer(bool hold);

  /// Pictures handed to the callback since construction.
  int64_t GetPicturesDelivered() const { return m_delivered; }

 private:
  struct Codec;
  int32_t StartStream(const uint8_t* data, int64_t size, int64_t* taken);
  int32_t DecodePacket(const uint8_t* data, int32_t size);
  int32_t ReceivePictures();
  int32_t Deliver(const void* frame);
  bool AllocatePool();
  /// A free pool buffer marked in use; -1 when none is free or memory is short.
  int32_t TakePoolBuffer();
  void FreePool();
  void CloseCodec();

  MpegOutputRequest* m_request = nullptr;
  MpegStreamDescription m_description;
  std::unique_ptr<Codec> m_codec;
  bool m_started = false;
  uint8_t* m_pool[kPoolBuffers] = {};
  int32_t m_useCounts[kPoolBuffers] = {};
  int64_t m_poolBytes = 0;
  int32_t m_held = 0;
  int64_t m_delivered = 0;
  uint32_t m_enabled = 0;  // bit i: format i of the table
};

// Per-user settings and file versions -------------------------------------------
/// The DWORD `value` under the current user's `key`, or `fallback` when either is missing.
uint32_t ReadUserDword(const char16_t* key, const char16_t* value, uint32_t fallback);
/// Creates the key under the current user and writes the DWORD; 0 on success.
int32_t WriteUserDword(const char16_t* key, const char16_t* value, uint32_t number);
/// True when a text value was read into `destination` (`length` characters with the
/// terminator), or the default was copied in its place.
bool ReadUserText(const char16_t* key, const char16_t* value, char16_t* destination, int32_t length,
                  const char16_t* fallback);
