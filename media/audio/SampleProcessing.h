// Level arithmetic and simple operations on sample buffers, shared by clips,
// playlists, caches, the mixer and the exporters.
//
// Levels are int32 tenths of a dB with -990 (-99 dB) as the silence floor; gains are
// linear factors. TenthsDbToGain and GainToTenthsDb are the only conversions between
// them. Sample formats are the bytes-per-sample codes of SampleFormats.h (1, 2, 3 =
// signed integers of that many bytes, 4 = float). None of these functions keeps
// state between calls; all are reentrant.
#pragma once

#include <cstdint>

#include "runtime/Sample64.h"

/// The fade of one clip edge: its length on the timeline, the attenuation at its
/// middle and the bend of its curve, with the cache words of the fade table.
struct FadeRecord {
  SAMPLE64 length;
  int32_t level = -30;  ///< tenths of a dB at the middle (-30 = -3 dB)
  int32_t curve = 50;   ///< 0..100; 50 = no bend
  int32_t cacheKey = -1;
  int32_t cache[3] = {0, 0, 0};
};

/// The silence floor of levels, in tenths of a dB.
constexpr int32_t kSilenceTenthsDb = -990;
/// The longest fade that ClampFadeRecord lets through: half a second, in PTU.
constexpr int64_t kMaxClampedFadePtu = 7056000000000LL;

// Level and gain arithmetic.
double TenthsDbToGain(int32_t level);
int32_t GainToTenthsDb(double gain);
double TenthsToDb(int32_t level);
int32_t RoundToTenths(double x);
int32_t ToThousandths(double x);
double FromThousandths(int32_t n);
double DbToGain(double dB);

// The fade shape.
double FadePower(const FadeRecord& fade);
double FadeCurveShape(const FadeRecord& fade);
/// Gain at position t (0..1) of a fade with bend a and power p.
double FadeGain(double bend, double power, double t, bool fadeOut);
void ClampFadeRecord(FadeRecord& fade);

/// Multiplies count samples by the gain in place. Integer results are rounded to
/// nearest and limited to the sample range; 24-bit buffers are left unchanged (logged).
void ApplyGain(int64_t count, float gain, void* buffer, int bytesPerSample);
/// The largest magnitude of the values; 1.0 for an empty buffer.
float MaxAbsValue(int64_t count, const float* values);
/// Adds src / divisor to dst, sample by sample, for 16-bit and 24-bit buffers of the
/// same format. A sum outside the sample range is stored at full scale and makes the
/// result true. Other formats, a format mismatch or divisor 0: nothing, false.
bool MixSamples(int32_t divisor, void* dst, int dstFormat, const void* src, int srcFormat, int64_t count);
/// The same with divisor 1, as the playlists mix overlapping material.
bool MixSamples(int64_t count, int srcFormat, void* dst, int dstFormat, const void* src);
/// Fits m source samples onto n destination samples (reversed on request). A 16-bit
/// block stretched by less than 1% corrects its drift where the waveform is flat.
/// Reads only the m source samples.
void StretchSamples16(bool reverse, int bytesPerSample, const void* src, void* dst, int64_t n, int64_t m);
/// Inverts float samples in place; other formats are logged and left unchanged.
void GeneralisedInvertPhase(void* values, int64_t count, int bytesPerSample);
/// A frame count of the current time domain as a sample position.
SAMPLE64 FramesToSamplePosition(double frames);

/// Writes a sine of `period` samples into count frames of `channels` channels, with
/// linear fades in and out, at 8, 16 or 32 (float) bits; starts at index `start`.
void GenerateTone(void* buffer, uint32_t period, int bits, uint32_t count, int channels, uint32_t fadeIn,
                  uint32_t fadeOut, float amplitude, uint32_t start);
/// A one-channel sawtooth of period 2000 samples.
void GenerateRamp(void* buffer, int bits, uint32_t count, float amplitude, uint32_t start);
