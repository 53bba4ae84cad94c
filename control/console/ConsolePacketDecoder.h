// ConsolePacketDecoder: the packets of the legacy edit console's serial revisions 0 to
// 8 (and any above 9), byte by byte, into wheel movements, switch keys and revision
// reports. Revision 9 speaks framed registers instead (ConsoleRegisterLink).
//
// Packet forms:
// - revisions 3 to 7: a byte with bit 7 set starts a packet; it is complete at 4 bytes
//   when the first byte is 98h to 9Fh, else at 2. Bits 0 to 2 of the first byte are the
//   high bits of the values that follow.
// - revisions 0 to 2, 8 and above 9: a byte from 80h to 87h starts a packet (the same
//   byte again starts it over); it is complete at 5 bytes.
//
// Switches become console key codes through the revision's switch table; keys from
// the console's own switches carry the marker 600h, releases bit 31. The key remap of
// the revision replaces some codes (and drops their marker). Code 203 is no key.
//
// Threads: the console link's reader thread only.
#pragma once

#include <array>
#include <cstdint>

class ConsolePacketDecoder {
 public:
  static constexpr uint32_t kMarker = 0x600;
  static constexpr uint32_t kRelease = 0x80000000u;
  static constexpr int kNoKey = 203;
  static constexpr int kRotateKey = 213;

  struct Key {
    int code = 0;
    bool marker = false;
    bool release = false;
  };
  /// What one complete packet gave.
  struct Packet {
    int x = 0;
    int y = 0;
    std::array<Key, 2> keys{};
    int keyCount = 0;
    int newRevision = -1;  // a revision report (4 to 7 consoles)
    bool unknownRevision = false;
  };

  /// Adds one byte of a console of `revision` (not 9); true when it completed a
  /// packet, which `packet` then holds (the rotate flag already applied to the movement).
  bool Add(uint8_t byte, int revision, Packet* packet);
  bool GetRotate() const { return m_rotate; }
  void SetRotate(bool on) { m_rotate = on; }

  /// The key code of switch `s` on `revision` (3 to 7), kNoKey outside the table.
  static int SwitchKeyCode(int revision, int s);
  /// The key word of a key: the code after the remap of `revision` in the low byte,
  /// the marker unless the code was remapped, bit 31 for a release. 0 for no key.
  static uint32_t KeyWord(int revision, const Key& key);
  /// Revision 9: the key code of bit `bit` (0 to 7) of key switch bank `bank` (0 to
  /// 13), and whether it carries the marker; kNoKey outside the banks.
  static int Revision9KeyCode(int bank, int bit);
  static bool Revision9KeyMarked(int bank, int bit);

 private:
  void Decode(int revision, Packet* packet);
  void DecodeSwitch(int revision, bool on, Packet* packet);

  std::array<uint8_t, 5> m_bytes{};
  int m_count = 0;
  bool m_started = false;
  bool m_rotate = false;
  int m_revision3Buttons = 0;
};
