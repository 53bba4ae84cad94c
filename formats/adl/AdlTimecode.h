// The timecodes of an AES31 audio decision list: "HH?MM?SS?FF" with a frame-rate
// separator at the third character and a frames separator at the ninth, and in the long
// form a sample-rate separator and four digits of samples ("HH?MM?SS?FF?SSSS").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct AdlTimecode {
  int64_t samples = 0;         // the position, in samples of `rateNumerator/rateDenominator`
  int32_t rateNumerator = 0;   // the rate used (0/0 when neither the caller nor the text gave one)
  int32_t rateDenominator = 0;
  double frameRate = 0;        // 29.97 for 30 and 24/1.001 for 24 with pull-down, else the nominal rate
  int32_t nominalFps = 0;
  bool pullDown = false;       // the position was stretched by 1.001
  bool dropFrame = false;
  bool secondField = false;
  bool hasSampleRate = false;  // the text carried a sample-rate separator
};

/// Reads `text`; a caller's rate (numerator and denominator not 0) is used in place of
/// the text's own. False, with the reason in `error`, for a text of another length, a
/// separator in no table, or a field that is not digits. Without any rate the position
/// is counted at 48 kHz.
bool ParseAdlTimecode(std::string_view text, int32_t rateNumerator, int32_t rateDenominator, AdlTimecode& out,
                      std::string& error);
