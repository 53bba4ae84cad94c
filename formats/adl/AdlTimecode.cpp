#include "formats/adl/AdlTimecode.h"

#include <cstdint>
#include <iterator>

namespace {

struct FrameSeparator {
  char c;
  int32_t fps;
  bool pullDown;
};
constexpr FrameSeparator kFrameSeparators[] = {
    {'=', 24, false}, {'-', 24, true}, {'#', 24, false}, {'.', 25, false}, {'/', 25, true},
    {'!', 25, false}, {'|', 30, false}, {':', 30, true},  {'?', 30, false},
};

struct RateSeparator {
  char c;
  int32_t numerator;
  int32_t denominator;
};
constexpr RateSeparator kRateSeparators[] = {
    {'*', 96000, 1},     {'&', 96000000, 1001}, {'#', 96096000, 1000}, {'@', 88200, 1},
    {'?', 88200000, 1001}, {'$', 88288200, 1000}, {'/', 48000, 1},     {'-', 48000000, 1001},
    {'+', 48048000, 1000}, {'|', 44100, 1},     {'~', 44100000, 1001}, {'^', 44144100, 1000},
    {'=', 32000, 1},     {'\'', 32000000, 1001}, {'"', 32032000, 1000}, {'<', 1152000, 25},
    {'>', 1200000, 24},  {'[', 1058400, 25},    {']', 1102500, 24},    {'(', 768000, 25},
    {')', 800000, 24},   {'`', 2116800, 25},    {'{', 2304000, 25},    {'}', 2400000, 24},
    {'!', 2205000, 24},
};

/// The separators by character: index + 1 into the tables above, 0 for none.
struct SeparatorLookup {
  uint8_t frame[256] = {};
  uint8_t rate[256] = {};
  constexpr SeparatorLookup() {
    for (size_t i = 0; i < std::size(kFrameSeparators); ++i) frame[uint8_t(kFrameSeparators[i].c)] = uint8_t(i + 1);
    for (size_t i = 0; i < std::size(kRateSeparators); ++i) rate[uint8_t(kRateSeparators[i].c)] = uint8_t(i + 1);
  }
};
constexpr SeparatorLookup kLookup;

bool Digits(std::string_view text, size_t at, size_t count, int64_t& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::string Quoted(char c) { return std::string("'") + c + "'"; }

}  // namespace

bool ParseAdlTimecode(std::string_view text, int32_t rateNumerator, int32_t rateDenominator, AdlTimecode& out,
                      std::string& error) {
  out = AdlTimecode();
  if (text.size() != 11 && text.size() != 16) {
    error = "timecode \"" + std::string(text.substr(0, 40)) + "\" is neither 11 nor 16 characters long";
    return false;
  }
  const uint8_t frameAt = kLookup.frame[uint8_t(text[2])];
  const FrameSeparator* frame = frameAt != 0 ? &kFrameSeparators[frameAt - 1] : nullptr;
  if (frame == nullptr) {
    error = "timecode \"" + std::string(text) + "\" has the frame-rate separator " + Quoted(text[2]) +
            ", which names no frame rate";
    return false;
  }
  const char fields = text[8];
  if (fields != '.' && fields != ',' && fields != ':' && fields != ';') {
    error = "timecode \"" + std::string(text) + "\" has the frames separator " + Quoted(fields) +
            ", which is none of . , : ;";
    return false;
  }
  int64_t hours = 0, minutes = 0, seconds = 0, frames = 0, samples = 0;
  if (!Digits(text, 0, 2, hours) || !Digits(text, 3, 2, minutes) || !Digits(text, 6, 2, seconds) ||
      !Digits(text, 9, 2, frames) || (text.size() == 16 && !Digits(text, 12, 4, samples))) {
    error = "timecode \"" + std::string(text) + "\" has a field that is not two (or four) digits";
    return false;
  }
  int64_t numerator = 48000, denominator = 1;
  if (text.size() == 16) {
    const uint8_t rateAt = kLookup.rate[uint8_t(text[11])];
    const RateSeparator* rate = rateAt != 0 ? &kRateSeparators[rateAt - 1] : nullptr;
    if (rate == nullptr) {
      error = "timecode \"" + std::string(text) + "\" has the sample-rate separator " + Quoted(text[11]) +
              ", which names no sample rate";
      return false;
    }
    numerator = rate->numerator;
    denominator = rate->denominator;
    out.hasSampleRate = true;
  }
  if (rateNumerator > 0 && rateDenominator > 0) {
    numerator = rateNumerator;
    denominator = rateDenominator;
  }
  out.rateNumerator = int32_t(numerator);
  out.rateDenominator = int32_t(denominator);
  out.nominalFps = frame->fps;
  out.pullDown = frame->pullDown;
  // Pulled-down 24 is 23.976 (24000/1001), the rate a film project reads back at.
  out.frameRate = !frame->pullDown ? double(frame->fps)
                  : frame->fps == 30 ? 29.97
                  : frame->fps == 24 ? 24000.0 / 1001.0
                                     : double(frame->fps);
  out.dropFrame = fields == ',' || fields == ';';
  out.secondField = fields == ':' || fields == ';';

  const int64_t fps = frame->fps;
  int64_t count = fps * (hours * 3600 + minutes * 60 + seconds) + frames;
  if (out.dropFrame) {
    const int64_t totalMinutes = hours * 60 + minutes;
    count -= 2 * totalMinutes - 2 * (totalMinutes / 10);
  }
  // position = ((count + field / 2) x rate / fps + samples) x factor, exactly, rounded
  // to the nearest sample (halves up).
  const __int128 factorNumerator = out.pullDown ? 1001 : 1;
  const __int128 factorDenominator = out.pullDown ? 1000 : 1;
  const __int128 top = (__int128(2 * count + (out.secondField ? 1 : 0)) * numerator +
                        __int128(2 * samples) * fps * denominator) *
                       factorNumerator;
  const __int128 bottom = __int128(2) * fps * denominator * factorDenominator;
  constexpr __int128 kNarrow = __int128(1) << 60;  // every real timecode: done in 64 bits
  if (top < kNarrow && top > -kNarrow && bottom < kNarrow) {
    const int64_t t = int64_t(top), b = int64_t(bottom);
    out.samples = t >= 0 ? (2 * t + b) / (2 * b) : -((-2 * t + b) / (2 * b));
    return true;
  }
  __int128 value = top >= 0 ? (2 * top + bottom) / (2 * bottom) : -((-2 * top + bottom) / (2 * bottom));
  out.samples = int64_t(value);
  return true;
}
