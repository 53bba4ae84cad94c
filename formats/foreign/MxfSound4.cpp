/*
 * Tests whether an AES3 track really starts with a valid block of audio. ProbeAes3 reads the block
 * from edit unit 0, builds its 192 words and passes them to static checks that go from word to
 * pair to block. The remaining methods only report the track record's format.
 */
#include "formats/foreign/MxfSound4.h"

#include <bit>

MxfSound4::MxfSound4(Ptr<MxfFileReader> reader, int32_t essence, int32_t track)
    : m_reader(std::move(reader)), m_essence(essence), m_track(track) {}

MxfSound4::~MxfSound4() = default;

int32_t MxfSound4::BytesPerSample() {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  return r != nullptr ? r->bytesPerSample : 0;
}

void MxfSound4::GetRate(int32_t& numerator, int32_t& denominator) {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  numerator = r != nullptr ? r->sampleRate : 0;
  denominator = 1;
}

int32_t MxfSound4::GetNumChannels() {
  const MxfTrackRecord* r = m_reader ? m_reader->GetTrack(m_essence, m_track) : nullptr;
  return r != nullptr ? r->channels : 0;
}

// The shift drops the low four bits, which parity does not cover. 0x10 leaves one set bit and
// fails; 0x30 leaves two and passes.
bool MxfSound4::IsAes3WordValid(uint32_t word) { return word < 16 || (std::popcount(word >> 4) & 1) == 0; }

bool MxfSound4::IsAes3PairValid(const uint32_t* words) {
  for (int i = 0; i < 2; ++i)
    if ((words[i] & (1u << 28)) != 0 || !IsAes3WordValid(words[i])) return false;
  return true;
}

bool MxfSound4::IsAes3BlockValid(const uint32_t* words) {
  if (words == nullptr) return false;
  for (int i = 0; i < 192; i += 2)
    if (!IsAes3PairValid(words + i)) return false;
  return true;
}

bool MxfSound4::GetAes3ChannelStatusBit(const uint32_t* words, int32_t n) {
  return words != nullptr && n >= 0 && n < 192 && (words[n] & (1u << 30)) != 0;
}

// A null block gives true here, because the bit getter answers false for it. ProbeAes3 therefore
// checks the block first.
bool MxfSound4::IsAes3Audio(const uint32_t* words) { return !GetAes3ChannelStatusBit(words, 1); }

// Bit 7 alone means 48000, bit 6 alone 44100 and both together 32000. With neither set, rate is
// left untouched.
bool MxfSound4::GetAes3SampleRate(const uint32_t* words, int32_t* rate) {
  const bool b6 = GetAes3ChannelStatusBit(words, 6);
  const bool b7 = GetAes3ChannelStatusBit(words, 7);
  if (!b6 && !b7) return false;
  *rate = !b6 && b7 ? 48000 : b6 && !b7 ? 44100 : 32000;
  return true;
}

bool MxfSound4::ProbeAes3() {
  if (!m_reader || !m_reader->IsOpen()) return false;
  const MxfTrackRecord* r = m_reader->GetTrack(m_essence, m_track);
  if (r == nullptr || !r->isAes3) return false;
  int64_t offset = 0, size = 0;
  // A first unit shorter than 768 bytes (192 words x 4) is refused, so the read cannot run on into
  // whatever follows it.
  if (!m_reader->GetOffsetOfEditUnit(m_track, m_essence, 0, &offset, &size) || size < 768) return false;
  uint8_t bytes[768];
  if (!m_reader->ReadAt(offset, bytes, 768)) return false;
  uint32_t words[192];
  // Words are put together byte by byte, so the result does not depend on the host's byte order:
  // 10 00 00 80 becomes 0x80000010.
  for (int i = 0; i < 192; ++i)
    words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
  int32_t rate = 0;
  return IsAes3BlockValid(words) && IsAes3Audio(words) && GetAes3SampleRate(words, &rate);
}
