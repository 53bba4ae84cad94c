/*
 * Applies a sample format, a rate pair and an optional settings choice to one converter core, and
 * logs a single line when the core or a sign test refuses a value.
 */
#include "media/audio/SampleRateConvertorSettings.h"

#include "base/Log.h"
#include "media/audio/SampleRateConvertor.h"

void SetUpSampleRateConvertorCore(SampleRateConvertor& core, int sampleType, uint32_t inputRate,
                                  uint32_t outputRate, const SampleRateConvertorSettings* settings) {
  core.SetFormat(sampleType == 3 || sampleType == 4 ? -1 : sampleType, inputRate, outputRate);
  bool ok = true;
  // This count of 10 is replaced when kHighQuality or kCustom sets its own below.
  if (sampleType == 1) ok = core.SetTapsPerSide(10) && ok;
  // Settles the null case before the log call below, which reads through the pointer.
  if (settings == nullptr) return;
  switch (settings->kind) {
    case SampleRateConvertorSettings::kHighQuality:
      ok = core.SetFilter(0, 12.0) && ok;
      ok = core.SetTapsPerSide(100) && ok;
      break;
    case SampleRateConvertorSettings::kCustom:
      // The sign is tested before the cast, which would turn -1 into 4294967295. With "&& ok" at
      // the end, the taps are still set after a refused filter.
      ok = settings->passband >= 0 && core.SetFilter(uint32_t(settings->passband), settings->beta) && ok;
      ok = settings->taps >= 0 && core.SetTapsPerSide(uint32_t(settings->taps)) && ok;
      break;
    default:
      break;
  }
  if (!ok) {
    LogMessage("SetUpSampleRateConvertorCore - settings refused (passband %d, beta %f, taps %d)", settings->passband,
               settings->beta, settings->taps);
  }
}
