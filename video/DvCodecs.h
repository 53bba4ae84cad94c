// The DV codec wrappers: DVDEC3, the decoder interface, with its two decoders, and the
// encoder DVENC4, all over libavcodec's DV codec.
//
// DVDEC7 decodes every DV flavour (DV25, DV50, DVCPRO HD) into a top-down UYVY (or
// YUY2) picture of the coded width (960, 1280 or 1440 pixels for DVCPRO HD, 720 for
// the others) at a pitch of the frame width x 2. DVDEC3_IMPL is the standard-definition
// decoder with the interface of the system's older decoder: pictures 720 pixels wide
// (divided by 1, 2, 4 or 8), stored last line first, in one of its output subtypes,
// each delivered into one of two samples that the caller gives back. DVENC4 encodes
// UYVY pictures into DV25 frames (720 x 576 with PAL timing, else 720 x 480) or
// DVCPRO HD frames (960, 1280, 1440 or 1920 pixels wide). The chroma filters between
// DV's planar pictures and UYVY are those of DvChroma.h.
//
// Unlike the system's older wrappers, a decode or encode that produces nothing says
// so: Decode answers an error code without a picture, Encode an error with a size of 0.
// One thread uses a decoder or encoder at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "base/AlignedDynamicBuffer.h"
#include "base/DynamicBuffer.h"

/// A 40-byte bitmap information header.
struct DvBitmapHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
static_assert(sizeof(DvBitmapHeader) == 40);

/// Media subtypes, as four 32-bit words (the first word is the FourCC or code).
namespace dvsubtype {
constexpr uint32_t kUYVY[4] = {0x59565955u, 0x00100000u, 0xAA000080u, 0x719B3800u};
constexpr uint32_t kYUY2[4] = {0x32595559u, 0x00100000u, 0xAA000080u, 0x719B3800u};
constexpr uint32_t kRGB8[4] = {0xE436EB7Au, 0x11CE524Fu, 0x20005F9Fu, 0x70A70BAFu};
constexpr uint32_t kRGB565[4] = {0xE436EB7Bu, 0x11CE524Fu, 0x20005F9Fu, 0x70A70BAFu};
constexpr uint32_t kRGB555[4] = {0xE436EB7Cu, 0x11CE524Fu, 0x20005F9Fu, 0x70A70BAFu};
constexpr uint32_t kRGB24[4] = {0xE436EB7Du, 0x11CE524Fu, 0x20005F9Fu, 0x70A70BAFu};
constexpr uint32_t kRGB32[4] = {0xE436EB7Eu, 0x11CE524Fu, 0x20005F9Fu, 0x70A70BAFu};
constexpr uint32_t kARGB32[4] = {0x773C9AC0u, 0x4A943317u, 0x41AE0CA0u, 0x9B6B4A03u};
}  // namespace dvsubtype

/// True for the frame-buffer compression codes of DV: 1 (DV25), 5 (DV50), 6 (DV100).
bool IsDvCompression(int32_t code);

/// What the first frame of a DV stream says of the stream.
struct DvFrameInfo {
  int32_t width = 0;        // coded width of the decoded pictures
  int32_t height = 0;
  int32_t frameSize = 0;    // bytes of one frame
  int32_t rateNumerator = 0;
  int32_t rateDenominator = 0;
  int32_t chroma = 0;       // 420, 411 or 422
};
/// Describes the DV frame at `data` (at least `size` bytes of it); false when it does
/// not start with a DIF header block or describes no DV system.
bool ProbeDvFrame(const uint8_t* data, int32_t size, DvFrameInfo* info);

class DvAvDecoder;
class DvAvEncoder;

class DVDEC3 {
 public:
  virtual ~DVDEC3() = default;
  /// Level 0-3: full, half, quarter or eighth size; 0, or 4 for a level above 3.
  virtual int32_t SetResolution(int32_t level) = 0;
  virtual bool SetOutputSubtype(const uint32_t subtype[4]) = 0;
  virtual void SetFrameSize(int32_t width, int32_t height, int32_t wide, int32_t flag) = 0;
  virtual int32_t Open() = 0;
  virtual bool GetOutputFormat(DvBitmapHeader* header) = 0;
  /// Decodes one frame: 0 with the picture, its byte count and a handle to give back;
  /// otherwise an error code and no picture.
  virtual int32_t Decode(const uint8_t* frame, int32_t length, const uint8_t** picture, int32_t* size,
                         void** handle) = 0;
  virtual void ReleaseOutput(void** handle) = 0;
  virtual int32_t Close() = 0;
  virtual bool IsOutputBottomUp() = 0;
  virtual int32_t GetCodedWidth() = 0;
  virtual void SetCodedWidth(int32_t width) = 0;

  /// DecodeInto's answer for a decoder or a destination it does not serve.
  static constexpr int32_t kNotThisWay = -1;
  /// The zero bytes a `padded` frame is followed by.
  static constexpr int32_t kInputPadding = 64;
  /// Decodes one frame straight into `destination`: the whole picture, `width` x `lines`
  /// (the decoder's own shown size), as top-down UYVY lines `pitch` bytes apart, a
  /// narrower coded line stretched to the shown width in the same pass. The bytes equal
  /// those of Decode's picture turned top-down and stretched 3:4 by
  /// CheapResizeUYVY422_3To4. 0 when done; kNotThisWay (before anything is decoded or
  /// written) when this decoder does not decode that way, Decode then does; any other
  /// answer is an error as Decode's, with the destination's contents undefined.
  /// A frame `padded` is followed by kInputPadding zero bytes, and it and they stay as
  /// they are until the call returns: the codec then reads the frame where it lies
  /// instead of a copy.
  virtual int32_t DecodeInto(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t, bool) {
    return kNotThisWay;
  }
};

class DVDEC7 : public DVDEC3 {
 public:
  /// A picture that does not come out of the codec, or not of the decoder's height.
  static constexpr int32_t kDecodeFailed = 2;

  DVDEC7();
  ~DVDEC7() override;
  int32_t SetResolution(int32_t) override { return 0; }
  bool SetOutputSubtype(const uint32_t subtype[4]) override;
  void SetFrameSize(int32_t width, int32_t height, int32_t wide, int32_t flag) override;
  int32_t Open() override { return 0; }
  bool GetOutputFormat(DvBitmapHeader* header) override;
  int32_t Decode(const uint8_t* frame, int32_t length, const uint8_t** picture, int32_t* size, void** handle) override;
  int32_t DecodeInto(const uint8_t* frame, int32_t length, uint8_t* destination, int32_t pitch, int32_t width,
                     int32_t lines, bool padded) override;
  void ReleaseOutput(void**) override {}
  int32_t Close() override { return 0; }
  bool IsOutputBottomUp() override { return false; }
  int32_t GetCodedWidth() override { return m_codedWidth != 0 ? m_codedWidth : m_width; }
  void SetCodedWidth(int32_t width) override { m_codedWidth = width; }
  const uint32_t* GetOutputSubtype() const { return m_subtype; }

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_codedWidth = 0;
  uint32_t m_subtype[4] = {0, 0, 0, 0};
  std::unique_ptr<DvAvDecoder> m_codec;
  DynamicBuffer m_picture;
};

class DVDEC3_IMPL : public DVDEC3 {
 public:
  // Decode results.
  static constexpr int32_t kNoSample = 1;
  static constexpr int32_t kNoPicture = 2;
  static constexpr int32_t kNotOpen = 3;
  static constexpr int32_t kDeliveryRefused = 5;
  static constexpr int32_t kSampleSize = 144000;

  DVDEC3_IMPL();
  ~DVDEC3_IMPL() override;
  int32_t SetResolution(int32_t level) override;
  bool SetOutputSubtype(const uint32_t subtype[4]) override;
  void SetFrameSize(int32_t width, int32_t height, int32_t wide, int32_t flag) override;
  /// 0 when the decoder is ready, else an error code.
  int32_t Open() override;
  /// The picture format while open; 40 zero bytes and false otherwise.
  bool GetOutputFormat(DvBitmapHeader* header) override;
  int32_t Decode(const uint8_t* frame, int32_t length, const uint8_t** picture, int32_t* size, void** handle) override;
  int32_t DecodeInto(const uint8_t* frame, int32_t length, uint8_t* destination, int32_t pitch, int32_t width,
                     int32_t lines, bool padded) override;
  void ReleaseOutput(void** handle) override;
  int32_t Close() override;
  bool IsOutputBottomUp() override { return true; }
  int32_t GetCodedWidth() override { return 0; }
  void SetCodedWidth(int32_t) override {}

  bool IsOpen() const { return m_open; }
  bool IsPal() const { return m_pal; }
  int32_t GetDivisor() const { return m_divisor; }
  int32_t GetOutputBits() const { return m_outputBits; }

 private:
  DvBitmapHeader MakeHeader() const;
  /// The frame, as one whole sample, through the codec; false when no picture comes.
  bool DecodeSample(const uint8_t* frame, int32_t length, bool padded);

  bool m_open = false;
  int32_t m_divisor = 1;
  int32_t m_outputBits = 16;
  uint32_t m_subtype[4];
  bool m_pal = true;
  bool m_wide = false;
  bool m_fourth = true;
  std::unique_ptr<DvAvDecoder> m_codec;
  DynamicBuffer m_samples[2];
  bool m_held[2] = {false, false};
  DynamicBuffer m_packed;  // a UYVY picture on its way to an RGB subtype
};

class DVENC4 {
 public:
  static constexpr int32_t kHdCapacity = 600000;

  DVENC4();
  ~DVENC4();
  bool Init(const uint32_t subtype[4], int32_t width, int32_t height);
  const uint32_t* GetInputSubtype() const { return m_subtype; }
  int32_t SetPal(int32_t flag) { return m_pal = flag; }
  /// 0 when the codec takes pictures of this size, else -1 (logged).
  int32_t Open();
  /// Encodes one picture of width x height x 2 bytes: 0 with the frame (4096-aligned,
  /// valid until the next call), else -1 with a size of 0. The frame's subcode carries
  /// its time code, counted from 00:00:00:00 at Open, as a recorder writes it.
  int32_t Encode(const uint8_t* pixels, int32_t bytes, const uint8_t** data, int32_t* size, void** handle);
  void ReleaseOutput(void**) {}
  int32_t Close();
  /// The most bytes one encoded frame may take.
  int32_t GetCapacity() const;
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_pal = 0;
  int64_t m_frames = 0;  // encoded since Open
  uint32_t m_subtype[4] = {0, 0, 0, 0};
  AlignedDynamicBuffer m_output{4096};
  std::unique_ptr<DvAvEncoder> m_codec;
};

/// New codec objects; null when memory runs out.
DVDEC7* NewDVDEC7();
DVDEC3_IMPL* NewDVDEC3_IMPL();
DVENC4* NewDVENC4();
