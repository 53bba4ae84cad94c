// DIF frame checks: one DV25 frame in memory, 625/50 (PAL) or 525/60 (NTSC).
//
// A DIF block is 80 bytes; a DIF sequence is 150 blocks (12,000 bytes): a header
// block, two subcode blocks, three VAUX blocks, then nine groups of one audio block
// and fifteen video blocks. A PAL frame has 12 sequences (144,000 bytes), an NTSC
// frame 10 (120,000 bytes). The checks read only the bytes of their own frame size.
#pragma once

#include <cstdint>

namespace dif {
constexpr int32_t kBlockSize = 80;
constexpr int32_t kSequenceSize = 12000;
constexpr int32_t kPalFrameSize = 144000;
constexpr int32_t kNtscFrameSize = 120000;
}  // namespace dif

class DIF_FrameBase {
 public:
  /// `difChannel` 1: the second half of a DV50 frame, whose blocks carry the
  /// second-channel bit (ID byte 1 low four bits 0xF instead of 7).
  explicit DIF_FrameBase(const uint8_t* frame, int32_t difChannel = 0) : m_frame(frame), m_difChannel(difChannel) {}
  virtual ~DIF_FrameBase() = default;

  virtual int32_t GetSequenceCount() const = 0;
  virtual bool IsPal() const = 0;
  /// Audio samples per frame at 48 kHz, least and most.
  virtual int32_t GetMinSamples() const = 0;
  virtual int32_t GetMaxSamples() const = 0;
  /// The frame starts with this kind's header and every sequence has its blocks in
  /// place with its own sequence number.
  virtual bool IsValid() const;

  int32_t GetFrameSize() const { return GetSequenceCount() * dif::kSequenceSize; }
  const uint8_t* GetData() const { return m_frame; }

 protected:
  bool SequenceIsValid(int32_t sequence) const;

  const uint8_t* m_frame;
  int32_t m_difChannel;
};

class DIF_DV25NTSC : public DIF_FrameBase {
 public:
  using DIF_FrameBase::DIF_FrameBase;
  int32_t GetSequenceCount() const override { return 10; }
  bool IsPal() const override { return false; }
  int32_t GetMinSamples() const override { return 1600; }
  int32_t GetMaxSamples() const override { return 1602; }
};

class DIF_DV25PAL : public DIF_FrameBase {
 public:
  using DIF_FrameBase::DIF_FrameBase;
  int32_t GetSequenceCount() const override { return 12; }
  bool IsPal() const override { return true; }
  int32_t GetMinSamples() const override { return 1920; }
  int32_t GetMaxSamples() const override { return 1920; }
};
