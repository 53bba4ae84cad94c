// Hand-built WAV and AIFF files for the audio file tests: chunks assembled byte by byte,
// so a test can show exactly the layout it is about (odd chunks, odd format fields,
// truncation). Sample data is a staircase (value = sample index) so offsets show.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/WinText.h"

namespace audio_fixture {

using Bytes = std::vector<uint8_t>;

inline void PutLE(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutBE(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(id[i]));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

/// A RIFF chunk (little-endian size) with its pad byte when the body is odd.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t sizeField = -1) {
  Bytes b;
  PutId(b, id);
  PutLE(b, sizeField < 0 ? body.size() : uint64_t(sizeField), 4);
  Append(b, body);
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}
/// An IFF chunk (big-endian size) with its pad byte.
inline Bytes ChunkBE(const char* id, const Bytes& body, int64_t sizeField = -1) {
  Bytes b;
  PutId(b, id);
  PutBE(b, sizeField < 0 ? body.size() : uint64_t(sizeField), 4);
  Append(b, body);
  if (body.size() % 2 != 0) b.push_back(0);
  return b;
}

/// A 16-byte PCM format body (tag 1 unless told).
inline Bytes FmtBody(int channels, int rate, int bits, int tag = 1, int blockAlign = -1) {
  Bytes b;
  const int align = blockAlign < 0 ? channels * ((bits + 7) / 8) : blockAlign;
  PutLE(b, uint64_t(tag), 2);
  PutLE(b, uint64_t(channels), 2);
  PutLE(b, uint64_t(rate), 4);
  PutLE(b, uint64_t(rate) * uint64_t(align), 4);
  PutLE(b, uint64_t(align), 2);
  PutLE(b, uint64_t(bits), 2);
  return b;
}

/// `count` samples of `bytes` each holding value = index (little-endian).
inline Bytes Staircase(int count, int bytes, bool bigEndian = false) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    if (bigEndian) {
      PutBE(b, uint64_t(i), bytes);
    } else {
      PutLE(b, uint64_t(i), bytes);
    }
  }
  return b;
}

/// RIFF/WAVE around the chunks given (each already built with Chunk).
inline Bytes Wave(const std::vector<Bytes>& chunks) {
  Bytes inner;
  PutId(inner, "WAVE");
  for (const Bytes& c : chunks) Append(inner, c);
  Bytes b;
  PutId(b, "RIFF");
  PutLE(b, inner.size(), 4);
  Append(b, inner);
  return b;
}

/// A 612-byte bext body with a time reference and a description.
inline Bytes BextBody(uint64_t timeReference, const std::string& description = "take", size_t size = 612) {
  Bytes b(size, 0);
  for (size_t i = 0; i < description.size() && i < 256; ++i) b[i] = uint8_t(description[i]);
  for (int i = 0; i < 8; ++i) b[338 + i] = uint8_t(timeReference >> (8 * i));
  return b;
}

/// The 80-bit extended form of a positive integer rate, big-endian.
inline Bytes Extended80(uint32_t rate) {
  Bytes b;
  int exponent = 31;
  while (exponent > 0 && (rate & (1u << exponent)) == 0) --exponent;
  PutBE(b, uint64_t(16383 + exponent), 2);
  PutBE(b, uint64_t(rate) << (63 - exponent), 8);
  return b;
}

/// A COMM body: channels, frames, bits, rate, and for AIFF-C a compression type with
/// an empty name.
inline Bytes CommBody(int channels, uint32_t frames, int bits, uint32_t rate, const char* compression = nullptr) {
  Bytes b;
  PutBE(b, uint64_t(channels), 2);
  PutBE(b, frames, 4);
  PutBE(b, uint64_t(bits), 2);
  Append(b, Extended80(rate));
  if (compression != nullptr) {
    PutId(b, compression);
    b.push_back(0);  // empty Pascal string, padded to even
    b.push_back(0);
  }
  return b;
}

/// An SSND body: offset, block size, then the samples.
inline Bytes SsndBody(const Bytes& samples, uint32_t offset = 0) {
  Bytes b;
  PutBE(b, offset, 4);
  PutBE(b, 0, 4);
  b.insert(b.end(), offset, 0xEE);
  Append(b, samples);
  return b;
}

inline Bytes Form(const char* type, const std::vector<Bytes>& chunks) {
  Bytes inner;
  PutId(inner, type);
  for (const Bytes& c : chunks) Append(inner, c);
  Bytes b;
  PutId(b, "FORM");
  PutBE(b, inner.size(), 4);
  Append(b, inner);
  return b;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::u16string Wide(const std::filesystem::path& path) { return plat::Utf8ToUtf16(path.string()); }

}  // namespace audio_fixture
