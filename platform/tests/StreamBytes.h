// The rest of a stream as one container of bytes (std::string, std::vector<char> or
// std::vector<uint8_t>), read in blocks. Building the container from
// istreambuf_iterators costs several calls a byte in the unoptimised sanitizer build:
// the files of the format tests took seconds each.
#pragma once

#include <cstddef>
#include <istream>

template <typename Container>
Container StreamBytes(std::istream& in) {
  static_assert(sizeof(typename Container::value_type) == 1, "a container of bytes");
  constexpr std::size_t kBlock = std::size_t(1) << 16;
  Container bytes;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kBlock);
    in.read(reinterpret_cast<char*>(&bytes[0]) + at, std::streamsize(kBlock));
    const std::size_t got = in.gcount() > 0 ? std::size_t(in.gcount()) : 0;
    bytes.resize(at + got);
    if (got < kBlock) break;
  }
  return bytes;
}
