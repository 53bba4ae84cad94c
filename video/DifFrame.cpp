#include "video/DifFrame.h"

namespace {

/// ID byte 0 has bit 0x10 set and the low four bits of ID byte 1 are 7; the high
/// four bits of ID byte 1 are the sequence number.
bool BlockIds(const uint8_t* block, int32_t sequence, uint8_t low) {
  return (block[0] & 0x10) != 0 && (block[1] & 0x0F) == low && (block[1] >> 4) == (sequence & 0x0F);
}

}  // namespace

bool DIF_FrameBase::SequenceIsValid(int32_t sequence) const {
  const uint8_t* s = m_frame + std::size_t(sequence) * dif::kSequenceSize;
  const uint8_t low = m_difChannel == 0 ? 7 : 0x0F;
  const auto BlockIds = [low](const uint8_t* block, int32_t number) { return ::BlockIds(block, number, low); };
  // Header block: section type 0 and block number 0.
  if ((s[0] & 0xE0) != 0 || s[2] != 0 || !BlockIds(s, sequence)) return false;
  // The two subcode blocks.
  if (!BlockIds(s + 80, sequence) || !BlockIds(s + 160, sequence)) return false;
  for (int32_t g = 0; g < 9; ++g) {
    const uint8_t* group = s + 480 + g * 1280;
    if ((group[0] & 0xE0) != 0x60 || !BlockIds(group, sequence)) return false;
    for (int32_t v = 1; v <= 15; ++v) {
      const uint8_t* video = group + v * dif::kBlockSize;
      if ((video[0] & 0xE0) != 0x80 || !BlockIds(video, sequence)) return false;
    }
  }
  return true;
}

bool DIF_FrameBase::IsValid() const {
  if (m_frame == nullptr) return false;
  const uint8_t mark = IsPal() ? 0xBF : 0x3F;
  if (m_frame[0] != 0x1F || m_frame[1] != (m_difChannel == 0 ? 0x07 : 0x0F) || m_frame[2] != 0x00 || m_frame[3] != mark) return false;
  for (int32_t i = 0; i < GetSequenceCount(); ++i)
    if (!SequenceIsValid(i)) return false;
  return true;
}
