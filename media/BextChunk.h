// The body of the broadcast-wave extension chunk "bext" and the byte-order helpers of
// the RIFF and AIFF headers.
//
// The body as the program reads and writes it is 612 bytes: NUL-padded texts and
// little-endian numbers at fixed offsets (below). Files from other systems may carry
// a shorter body (602 bytes is common) or a longer one with coding history; readers
// keep the first 612 bytes and treat the rest of a short body as zeros.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kBextBodySize = 612;

/// Offsets and sizes of the fields of the bext body.
namespace bext {
constexpr int kDescription = 0, kDescriptionSize = 256;
constexpr int kOriginator = 256, kOriginatorSize = 32;
constexpr int kOriginatorReference = 288, kOriginatorReferenceSize = 32;
constexpr int kOriginationDate = 320, kOriginationDateSize = 10;
constexpr int kOriginationTime = 330, kOriginationTimeSize = 8;
constexpr int kTimeReferenceLow = 338;
constexpr int kTimeReferenceHigh = 342;
constexpr int kVersion = 346;
constexpr int kUmid = 348, kUmidSize = 64;
constexpr int kCodingHistory = 602;
}  // namespace bext

/// The time reference of a body, in samples since midnight (high word x 2^32 + low word).
uint64_t GetBextTimeReference(const uint8_t* body);
/// Writes the low and high words of the time reference.
void SetBextTimeReference(uint8_t* body, uint64_t samples);
/// The version field.
uint16_t GetBextVersion(const uint8_t* body);
/// A text field of the body up to its first NUL, as the bytes stored.
std::string GetBextText(const uint8_t* body, int offset, int size);

/// Reverses the byte order of a 32- and a 16-bit value.
uint32_t ByteSwap32(uint32_t value);
uint16_t ByteSwap16(uint16_t value);
/// Reverses, in place, the byte order of every field of a 16-byte wave format body:
/// format tag, channels, sample rate, average bytes per second, block align, bits.
void SwapWaveFormatFields(uint8_t* format);
