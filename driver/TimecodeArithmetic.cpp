/*
 * Integer conversions between frame counts since midnight, drop-frame labels, BCD digits and the
 * time bytes of two serial formats. Both byte decoders build a label at the nominal rate first and
 * pass it through DropLabelToFrames only for drop; EncodeBcdTime goes the other way through
 * FramesToDropLabel.
 */
#include "driver/TimecodeArithmetic.h"

namespace tormac {

namespace {

uint8_t ToBcd(uint32_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }
uint32_t FromBcd(uint8_t b) { return uint32_t(b >> 4) * 10 + (b & 0x0F); }

}  // namespace

uint32_t FramesPerDay(uint32_t rate, bool drop, const TimeComplaint& complain) {
  switch (rate) {
    case 24: return 2073600;
    case 25: return 2160000;
    case 30: return drop ? 2589408 : 2592000;
    case 50: return 4320000;
    case 60: return 5184000;
    default:
      if (complain) complain("Error - bad frameRate");
      return 2160000;
  }
}

// Each minute takes away two labels and each tenth minute gives them back: 1802 becomes 1802 - 2 -
// 2 + 1 + 1 = 1800. The skipped labels 1800 and 1801 also give 1800.
uint32_t DropLabelToFrames(uint32_t a) {
  return a - (a + 1799) / 1800 - (a + 1798) / 1800 + (a + 17999) / 18000 + (a + 17998) / 18000;
}

// A ten-minute block has 17980 or so real frames, and k corrects the drift of the divisions: 1800
// gives 1800 + 4 - 2 = 1802.
uint32_t FramesToDropLabel(uint32_t a) {
  const uint32_t k = 2 * (a / 17980) + 2;
  return a + 2 * ((a + 1798 - k) / 1798) - 2 * ((a + 17980 - k) / 17980);
}

bool EncodeBcdTime(uint32_t frames, uint32_t rate, bool drop, std::array<uint8_t, 4>* out,
                   const TimeComplaint& complain) {
  if (rate == 0) {
    if (complain) complain("Err - Illegal framerate");
    return false;
  }
  uint32_t v = drop ? FramesToDropLabel(frames) : frames;
  const uint32_t hours = v / (rate * 3600);
  v %= rate * 3600;
  const uint32_t minutes = v / (rate * 60);
  v %= rate * 60;
  const uint32_t seconds = v / rate;
  const uint32_t f = v % rate;
  (*out)[0] = uint8_t(ToBcd(f) | (drop ? 0x40 : 0));
  (*out)[1] = ToBcd(seconds);
  (*out)[2] = ToBcd(minutes);
  (*out)[3] = ToBcd(hours);
  return true;
}

uint32_t NinePinTimeToFrames(const uint8_t* b, uint32_t rate, bool drop) {
  // The masks strip flag bits above the BCD digits.
  const uint32_t seconds = FromBcd(b[3] & 0x3F) * 3600 + FromBcd(b[2] & 0x7F) * 60 + FromBcd(b[1] & 0x7F);
  const uint32_t label = rate * seconds + FromBcd(b[0] & 0x3F);
  return drop ? DropLabelToFrames(label) : label;
}

uint32_t MidiTimeToFrames(const uint8_t* b, uint32_t rate, bool drop) {
  const uint32_t seconds = uint32_t(b[3] & 0x1F) * 3600 + uint32_t(b[2] & 0x3F) * 60 + uint32_t(b[1] & 0x3F);
  const uint32_t label = rate * seconds + (b[0] & 0x1F);
  return drop ? DropLabelToFrames(label) : label;
}

}  // namespace tormac
