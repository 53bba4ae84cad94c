/*
 * Gives sinks without sound their default audio answers, and offers stateless pixel-depth and
 * frame-rate helpers.
 */
#include "formats/foreign/VAVExportDataSink.h"

#include <cmath>

VAVExportDataSink::~VAVExportDataSink() = default;

// Non-zero ends the export, so a sink that is sent sound must override this.
int32_t VAVExportDataSink::NextAudio(const int16_t*, int32_t) { return 5; }

int32_t VAVExportDataSink::SetAudioFormat(int32_t, int32_t, double) { return 0; }

// Leaves the caller's variables untouched.
void VAVExportDataSink::GetAudioFormat(int32_t*, int32_t*, double*, int32_t*) {}

int32_t VAVExportDataSink::GetFormatBitsPerPixel(int32_t code) {
  switch (code) {
    case 1:
      return 20;
    case 2:
    case 4:
    case 6:
      return 32;
    case 3:
      return 24;
    case 5:
      return 12;
    case 7:
      return 48;
    case 8:
      return 64;
    default:
      return 16;
  }
}

FrameRate VAVExportDataSink::ExactRate(double rate) {
  FrameRate exact(25, 1);
  // NaN would slip past both comparisons, hence isfinite; 0 or 1200 gives 25/1.
  if (!std::isfinite(rate) || rate <= 0.0 || rate > 1000.0) return exact;
  exact.FromDouble(rate);
  if (exact.GetNumerator() <= 0 || exact.GetDenominator() <= 0) exact = FrameRate(25, 1);
  return exact;
}
