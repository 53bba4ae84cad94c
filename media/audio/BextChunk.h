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

// Filling a body for writing (BextChunkWriting.cpp) ---------------------------------

/// Zeroes the body and writes the defaults: description "Bwf", originator and
/// originator reference the company name (at most 31 bytes), the placeholder date
/// "1999:04:31" and time "10:30:02", time reference 0, version 0. Writers replace the
/// placeholders before a file is closed.
void InitBextChunk(uint8_t* body);
/// Today's local date and time (from the program clock) and a fresh originator
/// reference for the running program's executable name ("ABC" when that is shorter
/// than 3 characters).
void SetBextDateTimeAndReference(uint8_t* body);
/// Copies `text` (UTF-8) into the description, at most 256 bytes; a text of 256 bytes
/// or more has no terminator.
void SetBextDescription(uint8_t* body, const char* text);
/// Originator "Fostex PD6", as field recorders write it.
void SetBextFieldRecorderOriginator(uint8_t* body);
/// The 32-character originator reference: country (2, "00" when unknown), the first
/// three characters of `name`, "TARVEX" padded with "0" to 12, the time as hhmmss and
/// `serial` as nine digits. A name shorter than 3 characters is logged and leaves
/// "000" in its place.
std::string MakeBextOriginatorReference(const std::string& country, const std::string& name, int hours, int minutes,
                                        int seconds, uint32_t serial);

/// Reverses the byte order of a 32- and a 16-bit value.
uint32_t ByteSwap32(uint32_t value);
uint16_t ByteSwap16(uint16_t value);
/// Reverses, in place, the byte order of every field of a 16-byte wave format body:
/// format tag, channels, sample rate, average bytes per second, block align, bits.
void SwapWaveFormatFields(uint8_t* format);
