/*
 * Turns LED settings into bytes for a console of a given revision and passes them to a sink. On
 * revisions 4 to 8 setting an LED only records a colour and marks the entry; FlushConsoleLeds
 * later gathers marked neighbours into runs, and SendCommand checks and encodes each run. On
 * revision 9 a set updates a register image and sends its frame at once, and ReadRegister answers
 * from the same images.
 */
#include "control/console/ConsoleLeds.h"

#include "base/Log.h"
#include "control/console/ConsoleRegisterLink.h"

namespace {

/// Revision 8's indicator bits: LED number, indicator byte, bit (in the order of their
/// texts "L1" to "L19").
struct ConsoleIndicatorBit {
  int led;
  int byte;
  int bit;
};
// An entry's position gives the number in the log text, so the order must stay: LED 32 is L1, and
// LED 54 comes between 46 and 47. The byte numbers also index m_indicators and m_leds, so they
// must stay below kLeds.
constexpr ConsoleIndicatorBit kIndicatorBits[] = {
    {32, 35, 1}, {34, 35, 0}, {35, 35, 2}, {36, 35, 3}, {40, 33, 0}, {41, 33, 1}, {42, 33, 2},
    {43, 33, 3}, {44, 34, 0}, {45, 34, 1}, {46, 34, 2}, {54, 34, 3}, {47, 36, 1}, {48, 36, 2},
    {49, 36, 3}, {50, 38, 0}, {51, 38, 1}, {52, 38, 2}, {53, 38, 3},
};

// Keeps the index into m_leds within its 40 entries. Revision 8 ends at 31 here because its higher
// numbers have already gone to SetIndicatorBit.
bool ConsoleLedExists(int revision, int led) {
  switch (revision) {
    case 4:
    case 5:
    case 8: return led >= 0 && led < 32;
    case 6: return led >= 0 && led < 40;
    case 7: return (led >= 0 && led < 16) || (led >= 32 && led < 40);
    default: return false;
  }
}

/// Revision 9's colour code of a colour.
uint8_t ConsoleColourCode(int colour) { return colour == 0 ? 0 : colour <= 2 ? 1 : colour == 4 ? 2 : 3; }

}  // namespace

bool ConsoleLeds::SetConsoleLed(int revision, int led, int colour) {
  if (!IsColour(colour)) {
    LogMessage("E1: led colour :%d", colour);
    return false;
  }
  if (revision < 4 || revision > 9) {
    // Said once every hundred calls: the lights are refreshed after every change.
    if (m_noLedsCalls++ % 100 == 0) LogMessage("no console for leds!");
    return false;
  }
  if (revision == 9) return SetRegisterLed(led, colour);
  if (revision == 8 && led >= 32) return SetIndicatorBit(led, colour);
  if (!ConsoleLedExists(revision, led)) return false;
  // Marked even when the colour is the same as before, so setting an LED again sends it again at
  // the next flush.
  m_leds[std::size_t(led)] = Led{uint8_t(colour), true};
  return true;
}

bool ConsoleLeds::SetIndicatorBit(int led, int colour) {
  for (std::size_t i = 0; i < std::size(kIndicatorBits); ++i) {
    const ConsoleIndicatorBit& b = kIndicatorBits[i];
    if (b.led != led) continue;
    // Several LEDs share one byte, so the previous value is kept and a single bit changed: turning
    // on LED 40 and then 42 takes byte 33 from 0 to 1 to 5.
    uint8_t& value = m_indicators[std::size_t(b.byte)];
    if (colour != 0) {
      value = uint8_t(value | (1 << b.bit));
    } else {
      value = uint8_t(value & ~(1 << b.bit));
    }
    LogMessage("L%d:%d c:%d", int(i) + 1, b.byte, value);
    m_leds[std::size_t(b.byte)] = Led{value, true};
    return true;
  }
  return false;  // 33, 37, 39 and those beyond 54 have no indicator
}

// LEDs 0 to 34 have a register each; the others share one register per eight LEDs. LED 70 turned
// on has offset 10, so address 111h, bit 2 and data 12h; turned off, the data is 02h. The image
// changes before the frame is offered to the sink, so it holds the new state even when the result
// is false.
bool ConsoleLeds::SetRegisterLed(int led, int colour) {
  uint16_t address = 0;
  uint8_t data = 0;
  uint8_t type = ConsoleRegisterLink::kData;
  if (led >= 0 && led <= 34) {
    address = uint16_t(0x120 + led);
    data = ConsoleColourCode(colour);
    m_colourRegisters[std::size_t(led)].store(data);
  } else if ((led >= 36 && led <= 59) || (led >= 60 && led <= 99)) {
    const bool low = led < 60;
    const int offset = low ? led - 36 : led - 60;
    address = uint16_t((low ? 0x115 : 0x110) + offset / 8);
    const int bit = offset % 8;
    std::atomic<uint8_t>& image = low ? m_bitsLow[std::size_t(offset / 8)] : m_bitsHigh[std::size_t(offset / 8)];
    const uint8_t mask = uint8_t(1 << bit);
    // Load and store are two separate steps, which works only while a single thread sets LEDs; the
    // atomic is for the reader in ReadRegister.
    image.store(colour != 0 ? uint8_t(image.load() | mask) : uint8_t(image.load() & ~mask));
    type = ConsoleRegisterLink::kBitEvents;
    data = uint8_t(bit | (colour != 0 ? 0x10 : 0));
  } else {
    return false;  // LED 35 and those above 99 have no register
  }
  const std::vector<uint8_t> frame = ConsoleRegisterLink::BuildFrame(type, address, &data, 1);
  return !frame.empty() && m_sink(frame.data(), int(frame.size()));
}

// The three address ranges, 110h to 114h, 115h to 117h and 120h to 142h, do not overlap. For other
// addresses the value is left untouched.
bool ConsoleLeds::ReadRegister(uint16_t address, uint8_t* value) const {
  if (address >= 0x120 && address < 0x120 + m_colourRegisters.size()) {
    *value = m_colourRegisters[address - 0x120u].load();
  } else if (address >= 0x115 && address < 0x115 + m_bitsLow.size()) {
    *value = m_bitsLow[address - 0x115u].load();
  } else if (address >= 0x110 && address < 0x110 + m_bitsHigh.size()) {
    *value = m_bitsHigh[address - 0x110u].load();
  } else {
    return false;
  }
  return true;
}

void ConsoleLeds::FlushConsoleLeds(int revision) {
  if (revision < 4 || revision > 8) return;
  const int end = revision >= 6 ? 40 : 32;
  // A run stays within one command's range and, on revision 7, on one side of LED 7.
  auto sameRange = [revision](int a, int b) {
    // LEDs from 32 on use a different base in the command byte, so one run cannot cover both
    // sides.
    if ((a < 32) != (b < 32)) return false;
    // LEDs 7 and 8 are neighbours here but are sent as addresses 7 and 16, so a run across them
    // would light the wrong ones.
    if (revision == 7 && a < 16 && ((a < 8) != (b < 8))) return false;
    return true;
  };
  int i = 0;
  while (i < end) {
    if (revision == 7 && i >= 16 && i < 32) {
      i = 32;
      continue;
    }
    if (!m_leds[std::size_t(i)].changed) {
      ++i;
      continue;
    }
    const uint8_t colour = m_leds[std::size_t(i)].colour;
    int run = 1;
    while (run < 8 && i + run < end && sameRange(i, i + run) && m_leds[std::size_t(i + run)].changed &&
           m_leds[std::size_t(i + run)].colour == colour) {
      ++run;
    }
    SendCommand(revision, i, run, colour);
    for (int k = i; k < i + run; ++k) m_leds[std::size_t(k)].changed = false;
    i += run;
  }
}

// Encodes one run, or logs and sends nothing when a value is out of range. LEDs 4 to 6 in colour 2
// become C4h 22h, since 2 + 16 x 2 is 34. On revision 7, LED 9 is sent as address 17, D1h.
void ConsoleLeds::SendCommand(int revision, int first, int run, int colour) {
  uint8_t command[2];
  if (first < 32) {
    if (!IsColour(colour)) {
      LogMessage("E2: led colour :%d", colour);
      return;
    }
    if (first < 0) {
      LogMessage("E: number :%d", first);
      return;
    }
    // Run - 1 sits above the colour's four bits, so a run of 8 in colour 8 gives 78h. The limit of
    // 32 keeps a run from passing the last main LED, DFh.
    if (run < 1 || run > 8 || first + run > 32) {
      LogMessage("E: max number :%d", run);
      return;
    }
    const int address = revision == 7 && first >= 8 && first < 16 ? first + 8 : first;
    command[0] = uint8_t(0xC0 + address);
  } else {
    if (!IsColour(colour)) {
      LogMessage("E: aux led colour :%d", colour);
      return;
    }
    if (first >= 40) {
      LogMessage("E: aux led number :%d", first);
      return;
    }
    if (run < 1) {
      LogMessage("E: aux number :%d", run);
      return;
    }
    if (first + run > 40) {
      LogMessage("E: aux max number :%d", first + run);
      return;
    }
    command[0] = uint8_t(0xE8 + first - 32);
  }
  command[1] = uint8_t(colour + 16 * (run - 1));
  m_sink(command, 2);
}
