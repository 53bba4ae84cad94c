// Small helpers of the audio writer tests: file bytes, little- and big-endian fields,
// staircase samples (value = index) and what the reader makes of a written file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/audio/AudioFile.h"
#include "platform/WinText.h"
#include "platform/tests/StreamBytes.h"

namespace writer_test {

inline std::u16string Wide(const std::filesystem::path& path) { return plat::Utf8ToUtf16(path.string()); }

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

/// The first `count` bytes of a file (fewer when it is shorter).
inline std::vector<uint8_t> ReadHead(const std::filesystem::path& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | uint32_t(b[at + 3]);
}
inline uint16_t Be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
inline std::string Id(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

/// `frames` frames of `channels` samples of `bytes` bytes whose bytes count up from
/// `seed`, so a shifted or swapped byte shows.
inline std::vector<uint8_t> Staircase(int64_t frames, int channels, int bytes, uint8_t seed = 1) {
  std::vector<uint8_t> out(size_t(frames) * size_t(channels) * size_t(bytes));
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(seed + i * 7);
  return out;
}

/// What the reader makes of a file: its format and every sample byte.
struct ReadBack {
  bool ok = false;
  int32_t rate = 0, channels = 0, bits = 0;
  bool isFloat = false;
  int64_t frames = 0;
  uint64_t dataOffset = 0;
  int64_t timeReference = -1;
  int32_t track = -1;
  std::vector<uint8_t> samples;
};

inline ReadBack Read(const std::filesystem::path& path) {
  ReadBack r;
  AudioFile file;
  const std::u16string wide = Wide(path);
  if (!file.OpenFile(wide.c_str()) || !file.LoadHeader()) return r;
  r.ok = true;
  r.rate = file.GetSampleRate();
  r.channels = file.GetNumChannels();
  r.bits = file.GetBitsPerSample();
  r.isFloat = file.IsFloat();
  r.frames = file.GetNumSamples();
  r.dataOffset = file.GetDataOffset();
  r.timeReference = file.GetTimeReference();
  r.track = file.GetTrackNumber();
  r.samples.resize(size_t(r.frames) * size_t(r.channels) * size_t(r.bits / 8));
  if (r.frames > 0) file.ReadSamplesAt(0, r.samples.data(), int32_t(r.frames));
  return r;
}

}  // namespace writer_test
