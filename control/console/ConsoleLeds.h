// ConsoleLeds: the track and status LEDs of the legacy edit console and the commands
// that set them.
//
// Colours are 0 (off), 1, 2, 4 and 8. Which LEDs exist depends on the revision:
// 4 and 5 have LEDs 0 to 31, 6 has 0 to 39, 7 has 0 to 15 and 32 to 39, 8 has 0 to 31
// and the indicator bits 32 to 54 (sent as the colours of auxiliary LEDs 33 to 38);
// 9 has LEDs 0 to 34 and 36 to 99 as registers.
//
// On revisions 4 to 8 a set LED is marked and FlushConsoleLeds sends every run of up
// to 8 consecutive marked LEDs of one colour as one 2-byte command: C0h + first LED
// (auxiliary LEDs 32 to 39: E8h + first - 32), then colour + 16 x (run - 1). Revision 7
// addresses LEDs 8 to 15 as 16 to 23 and never runs across LED 7. On revision 9 each
// set sends a frame at once: a data frame with the colour code of registers 120h + LED
// (0 off, 1 for colours 1 and 2, 2 for 4, 3 for 8), or a bit event for the bit
// registers 115h (LEDs 36 to 59) and 110h (LEDs 60 to 99).
//
// Threads: the GUI thread sets and flushes; the link's reader thread may read the
// register images (for the console's read requests).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

class ConsoleLeds {
 public:
  /// Queues one whole command or frame for the console; false when it did not fit.
  using Sink = std::function<bool(const uint8_t* bytes, int count)>;
  static constexpr int kLeds = 40;

  explicit ConsoleLeds(Sink sink) : m_sink(std::move(sink)) {}

  /// Records `colour` for `led` on a console of `revision` (see above); false for a
  /// colour outside 0, 1, 2, 4, 8 ("E1: led colour :%d") or an LED the console lacks.
  bool SetConsoleLed(int revision, int led, int colour);
  /// Sends the marked LEDs (revisions 4 to 8).
  void FlushConsoleLeds(int revision);
  /// A revision 9 LED register as the console would read it; false for another register.
  bool ReadRegister(uint16_t address, uint8_t* value) const;

  static bool IsColour(int colour) { return colour == 0 || colour == 1 || colour == 2 || colour == 4 || colour == 8; }

 private:
  struct Led {
    uint8_t colour = 0;
    bool changed = false;
  };
  bool SetIndicatorBit(int led, int colour);
  bool SetRegisterLed(int led, int colour);
  void SendCommand(int revision, int first, int run, int colour);

  Sink m_sink;
  std::array<Led, kLeds> m_leds{};
  std::array<uint8_t, kLeds> m_indicators{};  // revision 8: the indicator bytes by number
  std::array<std::atomic<uint8_t>, 35> m_colourRegisters{};
  std::array<std::atomic<uint8_t>, 3> m_bitsLow{};   // 115h-117h
  std::array<std::atomic<uint8_t>, 5> m_bitsHigh{};  // 110h-114h
  int m_noLedsCalls = 0;
};
