// Sample formats and the conversions between them.
//
// Every audio buffer of the program holds samples in one of four in-memory formats,
// named everywhere by their "bytes per sample" code:
//
//   1  signed 8-bit integer                       -128 .. 127
//   2  signed 16-bit integer, little-endian       -32768 .. 32767
//   3  signed 24-bit integer in 3 bytes, LE       -8388608 .. 8388607 (also 20-bit material)
//   4  32-bit IEEE float                          -1.0 .. +1.0
//
// Several channels are interleaved frame by frame; channel indices are 0-based. A
// "count" given to the converters counts single samples (frames x channels) unless
// the operation says frames.
//
// All operations are free functions over caller-owned buffers: they do not allocate,
// do not lock, never throw, and are reentrant over distinct buffers.
//
// Float to 16-bit and 24-bit conversion has a scalar and a vector form; both give the
// same samples for every input, so results never depend on the alignment or length
// of the caller's buffers. The rules per sample x:
//   16-bit: x >= 0.99999 (or NaN) gives 32767, clipped; x < -1 gives -32768, clipped;
//           otherwise 32768x rounded half away from zero, at most 32767.
//   24-bit: x >= 0.9999999 (or NaN) gives 8388607, clipped; x < -1 gives -8388608,
//           clipped; otherwise 8388608x rounded half to even.
#pragma once

#include <cstddef>
#include <cstdint>

/// General conversion between integer (kind 0) and floating-point (kind 1) samples of
/// the given significant bits and container bits. A source or destination that is not
/// little-endian is byte-swapped in place (the source before, the destination after).
/// A double source is scaled in place before its integer conversion. Returns false,
/// with a log line and the destination unconverted, for a combination it cannot do.
[[nodiscard]] bool ConvertDataType(void* src, int srcKind, bool srcLittleEndian, int srcBits, int srcContainerBits,
                                   void* dst, int dstKind, bool dstLittleEndian, int dstBits, int dstContainerBits,
                                   int64_t numSamples, bool* clipped);

/// Float to code 2; `clipped` (may be null) tells whether any sample was out of range.
void ConvertFloatBufferTo16Bit(int16_t* dst, const float* src, int64_t count, bool* clipped);
/// Float to code 3 (3 bytes per sample, little-endian).
void ConvertFloatBufferTo24Bit(const float* src, uint8_t* dst, int64_t count, bool* clipped);

/// Vector kernels behind the two converters. The source must be 16-byte aligned and
/// hold at least 8 samples, else they log and convert nothing (0). They convert whole
/// groups of four, leaving at least 4 (16-bit) or 2 (24-bit) samples to the caller, and
/// return the number converted. The destination must hold `count` samples.
int64_t ConvertFloatBufferTo16BitAndNormalise_SSE3(int64_t count, const float* src, int16_t* dst, bool* clipped);
int64_t ConvertFloatBufferTo24BitAndNormalise_SSE3(int64_t count, const float* src, uint8_t* dst, bool* clipped);

/// Code 3 to code 4: value x 2^-23.
void Convert24BitToFloat(const uint8_t* src, float* dst, int64_t count);
/// Code 3 to floats holding the integer values (no scaling); returns the end of the
/// source read.
const uint8_t* Convert24BitToFloatUnscaled(const uint8_t* src, float* dst, int64_t count);
/// The reverse: each float is first limited to -8388608 .. 8388607 in the source
/// itself (NaN becomes 0), then truncated toward zero and written as 3 bytes.
void ConvertFloatTo24BitClamped(int64_t count, uint8_t* dst, float* src);

void ConvertFloatToDouble(const float* src, double* dst, int64_t count);
void ConvertDoubleToFloat(const double* src, float* dst, int64_t count);

/// Integer width change between 1..4-byte samples: a narrower destination keeps the
/// most significant bytes, a wider one puts the source in its top bytes over zeros.
void ConvertSampleWidth(int dstBytes, void* dst, int srcBytes, const void* src, int64_t count);

/// Reverses the byte order of each 2, 3 or 4-byte sample in place.
void SwapSampleBytes(int bytesPerSample, int64_t byteCount, void* buffer);
/// Subtracts 128 from every byte (unsigned 8-bit file samples to signed and back).
void FlipSign8BitSamples(void* buffer, int64_t byteCount);
/// Clears count x bytesPerSample bytes.
void ZeroSamples(int64_t count, void* buffer, int bytesPerSample);

/// Copies one channel of `count` interleaved frames into a mono buffer, changing the
/// width as ConvertSampleWidth does. Bad arguments log "E:bps", "E:NC" or "E:Nc".
void DeinterleaveChannel(int srcBytesPerSample, int dstBytesPerSample, const void* src, void* dst, int64_t count,
                         int channel, int numChannels);
void DeinterleaveChannelSameWidth(int bytesPerSample, const void* src, void* dst, int64_t count, int channel,
                                  int numChannels);
/// Copies a mono buffer of `count` frames into one channel of an interleaved buffer;
/// the other channels are left as they are.
void InterleaveChannel(int bytesPerSample, int channel, int64_t count, const void* src, void* dst, int numChannels);

/// base raised to an integer power by repeated squaring; a negative exponent gives
/// the reciprocal.
float IntPower(int exponent, float base);

namespace samplefmt {
/// Whether the float converters may use their vector kernels: the processor record
/// (InitCPUDetails, at start-up) reports SSE3. Before the record is filled every
/// conversion takes the scalar form, with the same results.
bool VectorKernelsAvailable();
/// Switches the vector kernels off or back on (benchmarks and tests compare forms).
void SetVectorKernelsEnabled(bool enabled);
/// Whether the float-to-integer kernels may take eight samples a step (AVX2, where the
/// processor has it) or stay at four (SSE); the results are the same.
bool WideKernelsAvailable();
void SetWideKernelsEnabled(bool enabled);
}  // namespace samplefmt
