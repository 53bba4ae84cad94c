// Built-in self-tests of the time model, run by name from the program's command
// line by the self-test runner:
//
//   "-time"           "Tests TimeDomain"                          TestTimeDomain
//   "-sample64"       "SAMPLE64<->FRAME arithmetic"               TestSample64
//   "-sample64multi"  "SAMPLE64<->FRAME arithmetic at all rates"  TestSample64AtDifferentRates
//   "-tempomap"       "TempoMap"                                  TestTempoMap
//
// Each logs what it checks and returns true when everything held. They change the
// current time domain while they run and put it back to 25 fps, 48000 Hz.
#pragma once

#include <cstdint>

class TimeDomain;

bool TestTimeDomain();
bool TestSample64();
bool TestSample64AtDifferentRates();
bool TestTempoMap();

namespace timeselftest {
/// The checks of one frame rate and one sample rate on the current domain: the
/// FRAME -> SAMPLE64 -> FRAME round trip and the SAMPLE64 -> samples -> SAMPLE64
/// round trip of every `step`th frame start of the day (every one by default),
/// FRAME and SAMPLE64 sums and differences, and the timecode split of frame starts.
bool CheckCurrentRates(int32_t step = 1);
/// The combinations of sample rate and frame rate of TestSample64AtDifferentRates;
/// each case sets the current domain to its rates and runs CheckCurrentRates.
int MultiRateCaseCount();
bool CheckMultiRateCase(int index, int32_t step = 1);
/// The domain checks of one frame-rate code, applied to the current domain.
bool CheckFrameRateCode(int code);
/// The checks of one sample rate, applied to the current domain.
bool CheckSampleRate(int rate);
}  // namespace timeselftest
