/*
 * Turns console bytes into movements, keys and revision reports, and key codes into key words. Add
 * collects bytes in m_bytes under one of two framings, chosen by the revision passed with each
 * byte, then lets Decode read the full packet; switch packets go on to DecodeSwitch. m_rotate
 * outlives a packet: a button or switch packet sets it, and Add turns the movement of later
 * packets by it. The static functions read constant tables alone and touch no decoder state.
 */
#include "control/console/ConsolePacketDecoder.h"

#include <cstdint>

namespace {

using ConsoleSwitchTable = std::array<uint8_t, 128>;

/// The switch table of revisions 4 and 5 (key code by switch number; 203 = no key).
constexpr ConsoleSwitchTable kSwitchesRevision5 = {
    200, 199, 186, 177, 171, 178, 189, 188, 185, 176, 175, 174, 173, 172, 179, 190,  // 0-15
    198, 197, 184, 183, 182, 181, 180, 191, 203, 203, 203, 196, 195, 194, 193, 192,  // 16-31
    203, 203, 201, 213, 214, 215, 216, 187, 224, 223, 222, 221, 220, 219, 218, 217,  // 32-47
    232, 231, 230, 229, 228, 227, 226, 225, 240, 239, 238, 237, 236, 235, 234, 233,  // 48-63
    212, 211, 210, 209, 208, 207, 205, 205, 203, 203, 203, 203, 48,  49,  52,  55,   // 64-79
    203, 203, 203, 203, 202, 50,  53,  56,  203, 203, 203, 203, 46,  51,  54,  57,   // 80-95
    203, 203, 203, 203, 150, 43,  45,  204, 203, 203, 203, 203, 203, 203, 203, 203,  // 96-111
    203, 203, 203, 203, 203, 203, 203, 203, 203, 203, 203, 203, 203, 203, 203, 203,  // 112-127
};

// Starts from revision 5 and moves the codes of switches 64 to 71 to 104 to 111, putting eight
// other codes in their place. Switch 64 gives 212 on revision 5 but 248 here, where 212 comes from
// switch 104.
constexpr ConsoleSwitchTable SwitchesOfRevision6() {
  ConsoleSwitchTable t = kSwitchesRevision5;
  const uint8_t tracks[8] = {248, 247, 246, 245, 244, 243, 242, 241};
  const uint8_t functions[8] = {212, 211, 210, 209, 208, 207, 205, 205};
  for (int i = 0; i < 8; ++i) {
    t[64 + i] = tracks[i];
    t[104 + i] = functions[i];
  }
  return t;
}

// Builds on revision 6, so switches 104 to 111 keep the codes set there. The codes 232 to 225 move
// from switches 48 to 55 up to 56 to 63, and codes 233 to 248 are left with no switch at all.
constexpr ConsoleSwitchTable SwitchesOfRevision7() {
  ConsoleSwitchTable t = SwitchesOfRevision6();
  const uint8_t tracks[8] = {232, 231, 230, 229, 228, 227, 226, 225};
  for (int i = 0; i < 8; ++i) {
    t[48 + i] = 203;
    t[56 + i] = tracks[i];
    t[64 + i] = 203;
  }
  return t;
}

constexpr ConsoleSwitchTable kSwitchesRevision6 = SwitchesOfRevision6();
constexpr ConsoleSwitchTable kSwitchesRevision7 = SwitchesOfRevision7();

/// Revision 3's key switches (32 entries).
constexpr uint8_t kKeysRevision3[32] = {196, 195, 183, 182, 194, 193, 181, 192, 198, 197, 184,
                                        175, 174, 173, 180, 191, 199, 186, 177, 185, 176, 172,
                                        179, 190, 0,   0,   0,   200, 171, 178, 189, 188};

/// Revision 9's key switch banks (codes of bits 0 to 7).
constexpr uint8_t kKeysRevision9[14][8] = {
    {187, 213, 214, 215, 214, 188, 201, 189}, {178, 171, 150, 196, 190, 179, 191, 180},
    {193, 173, 174, 175, 177, 186, 159, 161}, {195, 181, 182, 183, 166, 128, 150, 159},
    {160, 197, 158, 161, 184, 198, 199, 200}, {217, 218, 219, 220, 221, 222, 223, 224},
    {225, 226, 227, 228, 229, 230, 231, 232}, {233, 234, 235, 236, 237, 238, 239, 240},
    {241, 242, 243, 244, 245, 246, 247, 248}, {0, 0, 0, 0, 212, 205, 206, 207},
    {209, 208, 0, 1, 2, 3, 4, 5},             {192, 249, 250, 163, 251, 164, 252, 211},
    {55, 56, 57, 204, 52, 53, 54, 45},        {49, 50, 51, 43, 48, 202, 46, 150},
};
/// The bits of each bank whose keys are queued without the marker.
constexpr uint8_t kUnmarkedRevision9[14] = {0x00, 0x04, 0xC0, 0xF0, 0x0D, 0x00, 0x00,
                                            0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xDF};

struct ConsoleKeyRemap {
  uint8_t from;
  uint8_t to;
};
// A target of 203 turns the key into no key, which KeyWord then drops.
constexpr ConsoleKeyRemap kRemapRevision9[] = {{141, 140}, {143, 203}, {162, 139}};
constexpr ConsoleKeyRemap kRemapRevision8[] = {{141, 140}, {143, 203}, {162, 139}, {194, 128}};
constexpr ConsoleKeyRemap kRemapRevision4To7[] = {{141, 140}, {143, 203}, {162, 139}, {176, 159},
                                        {185, 160}, {194, 128}, {197, 158}, {198, 161}};

template <std::size_t N>
int RemapInTable(const ConsoleKeyRemap (&table)[N], int code) {
  for (const ConsoleKeyRemap& r : table) {
    if (r.from == code) return r.to;
  }
  return code;
}

int RemapCode(int revision, int code) {
  if (revision == 9) return RemapInTable(kRemapRevision9, code);
  if (revision == 8) return RemapInTable(kRemapRevision8, code);
  if (revision >= 4 && revision <= 7) return RemapInTable(kRemapRevision4To7, code);
  return code;
}

/// A 7-bit value with `high` as its bit 7, read as a signed byte.
int ConsoleSigned8(uint8_t low, bool high) { return int(int8_t(uint8_t((low & 0x7F) | (high ? 0x80 : 0)))); }

}  // namespace

int ConsolePacketDecoder::SwitchKeyCode(int revision, int s) {
  if (s < 0 || s >= 128) return kNoKey;
  if (revision == 6) return kSwitchesRevision6[std::size_t(s)];
  if (revision == 7) return kSwitchesRevision7[std::size_t(s)];
  if (revision == 4 || revision == 5) return kSwitchesRevision5[std::size_t(s)];
  if (revision == 3) return s < 32 ? kKeysRevision3[s] : kNoKey;
  return kNoKey;
}

int ConsolePacketDecoder::Revision9KeyCode(int bank, int bit) {
  if (bank < 0 || bank >= 14 || bit < 0 || bit >= 8) return kNoKey;
  return kKeysRevision9[bank][bit];
}

// The table lists the exceptions, so a clear bit means marked. Bank 13 has DFh, where only bit 5
// is clear, so only its code 202 is marked.
bool ConsolePacketDecoder::Revision9KeyMarked(int bank, int bit) {
  if (bank < 0 || bank >= 14 || bit < 0 || bit >= 8) return false;
  return (kUnmarkedRevision9[bank] & (1 << bit)) == 0;
}

// On revision 5, code 200 with the marker gives 6C8h, while code 176 becomes 159 and gives 9Fh
// without it; a release adds bit 31 to either.
uint32_t ConsolePacketDecoder::KeyWord(int revision, const Key& key) {
  if (key.code == kNoKey) return 0;
  const int code = RemapCode(revision, key.code);
  // Checked again because the remap itself can give no key, as it does for 143.
  if (code == kNoKey) return 0;
  const bool marker = key.marker && code == key.code;
  const uint32_t word = uint32_t(code & 0xFF) | (marker ? kMarker : 0u) | (key.release ? kRelease : 0u);
  return word;
}

bool ConsolePacketDecoder::Add(uint8_t byte, int revision, Packet* packet) {
  if (revision >= 3 && revision <= 7) {
    // Data bytes have bit 7 clear here, so a start byte in mid-packet drops the partial packet and
    // the decoder is in step again.
    if (byte & 0x80) {
      m_bytes[0] = byte;
      m_count = 1;
      m_started = true;
      return false;
    }
    if (!m_started) return false;
    m_bytes[std::size_t(m_count++)] = byte;
    const int length = (m_bytes[0] & 0x78) == 0x18 ? 4 : 2;
    if (m_count < length) return false;
  } else {
    // Once started, only a repeat of the start byte restarts the packet; another value from 80h to
    // 87h is taken as data, since data bytes use all eight bits.
    if (!m_started || byte == m_bytes[0]) {
      if (byte < 0x80 || byte > 0x87) return false;
      m_bytes[0] = byte;
      m_count = 1;
      m_started = true;
      return false;
    }
    m_bytes[std::size_t(m_count++)] = byte;
    if (m_count < 5) return false;
  }
  m_started = false;
  m_count = 0;
  *packet = Packet{};
  Decode(revision, packet);
  // Runs after Decode, so a flag changed by this packet already counts. The turn maps (x, y) to
  // (y, -x): (3, 0) becomes (0, -3).
  if (m_rotate) {
    const int x = packet->x;
    packet->x = packet->y;
    packet->y = -x;
  }
  return true;
}

void ConsolePacketDecoder::Decode(int revision, Packet* packet) {
  const uint8_t first = m_bytes[0];
  if (revision < 3 || revision > 7) {
    packet->x = int(int8_t(m_bytes[1]));
    packet->y = revision == 0 ? int(int8_t(m_bytes[2])) : 0;
    return;
  }
  // Data bytes carry seven bits, so each value's bit 7 travels in the first byte: 8Ah 7Bh joins to
  // FBh, a y of -5.
  const bool b0 = first & 1, b1 = first & 2, b2 = first & 4;
  switch (first & 0xF8) {
    case 0x80: packet->x = ConsoleSigned8(m_bytes[1], b0); return;
    case 0x88: packet->y = ConsoleSigned8(m_bytes[1], b1); return;
    case 0x90: return;  // z alone: not used
    case 0x98:
      packet->x = ConsoleSigned8(m_bytes[1], b0);
      packet->y = ConsoleSigned8(m_bytes[2], b1);
      (void)b2;  // z, the fourth byte, is not used
      return;
    default: break;
  }
  if (revision == 3) {
    const int b = (first & 7) * 128 + m_bytes[1];
    if ((first & 0xF8) == 0xA0) {
      // Buttons: bit 4 is the rotate flag; bits 0 and 5, when newly set, press keys.
      m_rotate = (b & 0x10) != 0;
      // Keeps only the bits that went from 0 to 1: after 01h, a value of 21h leaves 20h and
      // presses 201 alone. Revision 3 reports no releases.
      const int newly = b & ~m_revision3Buttons;
      m_revision3Buttons = b;
      if (newly & 0x01) packet->keys[std::size_t(packet->keyCount++)] = Key{187, true, false};
      if (newly & 0x20) packet->keys[std::size_t(packet->keyCount++)] = Key{201, true, false};
    } else if ((first & 0xF8) == 0xA8 && b < 32) {
      packet->keys[std::size_t(packet->keyCount++)] = Key{kKeysRevision3[b], true, false};
    }
    return;
  }
  switch (first & 0xF8) {
    case 0xA8: DecodeSwitch(revision, true, packet); return;
    case 0xB8: DecodeSwitch(revision, false, packet); return;
    case 0xE0:
      switch (m_bytes[1]) {
        case 10: packet->newRevision = 5; return;
        case 11: packet->newRevision = 6; return;
        case 12: packet->newRevision = 7; return;
        default: packet->unknownRevision = true; return;
      }
    default: return;  // A0h-A7h and the rest carry nothing
  }
}

void ConsolePacketDecoder::DecodeSwitch(int revision, bool on, Packet* packet) {
  const int s = (m_bytes[0] & 7) * 128 + m_bytes[1];
  if (s >= 128) return;
  const int code = SwitchKeyCode(revision, s);
  // Rotation lasts as long as the switch is held: on sets it, off clears it. The key is still
  // reported.
  if (code == kRotateKey) m_rotate = on;
  // A switch without a code still takes a slot as 203, and KeyWord turns it into 0. Switches from
  // 40 up carry no marker.
  packet->keys[std::size_t(packet->keyCount++)] = Key{code, s < 40, !on};
}
