// A whole file's bytes, read in one call: the tests read pictures and sound of many
// megabytes that ffmpeg and sox wrote, which a character-by-character stream iterator
// takes most of a sanitized test's time over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testing_support {

/// The bytes of the file at `path`; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  std::vector<uint8_t> bytes(size > 0 ? std::size_t(size) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(std::size_t(in.gcount()));
  return bytes;
}

}  // namespace testing_support
