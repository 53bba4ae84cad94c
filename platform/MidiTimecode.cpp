#include "platform/MidiTimecode.h"

namespace plat {

int MtcRateCode(int fps, bool drop) {
  if (fps == 24) return 0;
  if (fps == 25) return 1;
  return drop ? 2 : 3;
}

void MtcRateOf(int code, int* fps, bool* drop) {
  static const int kFps[4] = {24, 25, 30, 30};
  *fps = kFps[code & 3];
  *drop = (code & 3) == 2;
}

std::array<uint8_t, 16> MtcQuarterFrames(const MtcTime& t) {
  const uint8_t nibbles[8] = {uint8_t(t.frames & 0x0F),  uint8_t((t.frames >> 4) & 0x01),
                              uint8_t(t.seconds & 0x0F), uint8_t((t.seconds >> 4) & 0x03),
                              uint8_t(t.minutes & 0x0F), uint8_t((t.minutes >> 4) & 0x03),
                              uint8_t(t.hours & 0x0F),   uint8_t(((t.hours >> 4) & 0x01) | (t.rateCode & 3) << 1)};
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[size_t(2 * i)] = 0xF1;
    out[size_t(2 * i + 1)] = uint8_t(i << 4 | nibbles[i]);
  }
  return out;
}

std::vector<uint8_t> MtcFullFrame(const MtcTime& t) {
  return {0xF0, 0x7F, 0x7F, 0x01, 0x01, uint8_t((t.rateCode & 3) << 5 | (t.hours & 0x1F)),
          uint8_t(t.minutes & 0x7F), uint8_t(t.seconds & 0x7F), uint8_t(t.frames & 0x7F), 0xF7};
}

std::vector<uint8_t> MmcCommand(uint8_t command, uint8_t device) {
  return {0xF0, 0x7F, uint8_t(device & 0x7F), 0x06, uint8_t(command & 0x7F), 0xF7};
}

std::vector<uint8_t> MmcLocate(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t subframes,
                               uint8_t device) {
  return {0xF0, 0x7F, uint8_t(device & 0x7F), 0x06, 0x44, 0x06, 0x01, uint8_t(hours & 0x1F), uint8_t(minutes & 0x7F),
          uint8_t(seconds & 0x7F), uint8_t(frames & 0x7F), uint8_t(subframes & 0x7F), 0xF7};
}

std::vector<uint8_t> MmcRecordReady(uint64_t tracks, uint8_t device) {
  uint8_t r[5] = {uint8_t(((tracks & 3) << 5) & 0x7F), 0, 0, 0, 0};
  for (int b = 1; b < 5; ++b) r[b] = uint8_t((tracks >> (2 + 7 * (b - 1))) & 0x7F);
  return {0xF0, 0x7F, uint8_t(device & 0x7F), 0x06, 0x40, 0x07, 0x4F, 0x05, r[0], r[1], r[2], r[3], r[4], 0xF7};
}

MidiReceiver::Event MidiReceiver::Take(uint8_t byte) {
  Event none;
  if (byte == 0xFE) {
    ++m_activeSensing;
    return none;
  }
  if (byte >= 0xF8) return none;  // other real-time bytes may come anywhere
  if (m_quarterStatus && byte < 0x80) {
    m_quarterStatus = false;
    const int piece = byte >> 4;
    if (piece > 7) return none;
    m_pieces[size_t(piece)] = byte & 0x0F;
    // A run counts only in order from piece 0; a piece out of order starts again.
    m_nextPiece = piece == m_nextPiece ? piece + 1 : (piece == 0 ? 1 : 0);
    if (m_nextPiece < 8) return none;
    m_nextPiece = 0;
    Event e;
    e.kind = Kind::kQuarterFrameTime;
    e.time.frames = uint8_t(m_pieces[0] | (m_pieces[1] & 1) << 4);
    e.time.seconds = uint8_t(m_pieces[2] | (m_pieces[3] & 3) << 4);
    e.time.minutes = uint8_t(m_pieces[4] | (m_pieces[5] & 3) << 4);
    e.time.hours = uint8_t(m_pieces[6] | (m_pieces[7] & 1) << 4);
    e.time.rateCode = (m_pieces[7] >> 1) & 3;
    return e;
  }
  m_quarterStatus = false;
  if (byte == 0xF1) {
    m_quarterStatus = true;
    return none;
  }
  if (byte == 0xF0) {
    m_inSysEx = true;
    m_overflowed = false;
    m_sysex[0] = byte;
    m_length = 1;
    return none;
  }
  if (!m_inSysEx) return none;
  if (byte != 0xF7 && byte >= 0x80) {  // another status ends the SysEx unfinished
    m_inSysEx = false;
    return none;
  }
  if (m_length >= kSysExLimit) {
    m_inSysEx = false;
    m_length = 0;
    Event e;
    e.kind = Kind::kOverflow;
    return e;
  }
  m_sysex[m_length++] = byte;
  if (byte != 0xF7) return none;
  m_inSysEx = false;
  return SysEx();
}

MidiReceiver::Event MidiReceiver::SysEx() {
  Event e;
  const uint8_t* m = m_sysex.data();
  const std::size_t n = m_length;
  if (n == 10 && m[1] == 0x7F && m[3] == 0x01 && m[4] == 0x01) {
    e.kind = Kind::kFullFrame;
    e.time.hours = m[5] & 0x1F;
    e.time.rateCode = (m[5] >> 5) & 3;
    e.time.minutes = m[6], e.time.seconds = m[7], e.time.frames = m[8];
    return e;
  }
  if (n >= 6 && m[1] == 0x7F && m[3] == 0x06) {
    e.device = m[2];
    if (n == 6) {
      e.kind = Kind::kMmcCommand;
      e.command = m[4];
      return e;
    }
    if (n == 13 && m[4] == 0x44 && m[5] == 0x06 && m[6] == 0x01) {
      e.kind = Kind::kLocate;
      e.time.hours = m[7] & 0x1F;
      e.time.rateCode = (m[7] >> 5) & 3;
      e.time.minutes = m[8], e.time.seconds = m[9], e.time.frames = m[10];
      e.subframes = m[11];
      return e;
    }
    if (n == 14 && m[4] == 0x40) {
      e.kind = Kind::kRecordReady;
      e.tracks = (uint64_t(m[8]) >> 5) & 3;
      for (int b = 1; b < 5; ++b) e.tracks |= uint64_t(m[8 + b] & 0x7F) << (2 + 7 * (b - 1));
      return e;
    }
  }
  e.kind = Kind::kUnknownSysEx;
  return e;
}

}  // namespace plat
