// Shared pieces of the sound tests: files made by sox, a map-backed block cache and
// the file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/audio/SampleBlockCache.h"
#include "platform/tests/StreamBytes.h"

namespace sound_test {

// Lets sound tests make audio files and extract channels by running sox in a shell, and gives them
// an in-memory block cache that can stand in for the real one. HaveTool is meant to be asked
// first, so that a test can skip itself where sox is missing. MapBlockCache guards its map with a
// mutex and counts hits and stores, and ScopedBlockCache makes such a cache the current one until
// the scope ends.
inline bool HaveTool(const char* name) {
  std::string command = "command -v ";
  command += name;
  command += " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Discards the command's output, so a failure shows only as false.
inline bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

/// A sweep of `seconds` made by sox at `bits` and `channels`; every channel differs
/// (each is the sweep delayed by its own amount).
inline bool MakeSoxFile(const std::filesystem::path& path, int rate, int channels, int bits, const std::string& length,
                        const std::string& encoding = "") {
  std::string command = "sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b " +
                        std::to_string(bits) + (encoding.empty() ? "" : " -e " + encoding) + " '" + path.string() +
                        "' synth " + length + " sine 300-3000 gain -3";
  if (channels > 1) {
    command += " delay";
    // Steps of half a millisecond: at 48000 Hz channel 1 starts 24 samples late and channel 2
    // starts 48 late, so swapped channels can be told apart.
    for (int c = 0; c < channels; ++c) command += " " + std::to_string(c * 0.0005);
  }
  return Run(command);
}

/// sox's own extraction of one channel (0-based) as little-endian signed raw samples.
inline std::vector<uint8_t> SoxChannel(const std::filesystem::path& path, int channel, int bits,
                                       const std::filesystem::path& scratch) {
  // Every call with the same scratch folder reuses this name, so such calls must not overlap. The
  // samples are in memory before the function returns.
  const std::filesystem::path out = scratch / "sox-channel.raw";
  // The remix effect counts channels from 1, hence the added one.
  const std::string command = "sox '" + path.string() + "' -t raw -e signed-integer -b " + std::to_string(bits) +
                              " -L '" + out.string() + "' remix " + std::to_string(channel + 1);
  // An empty result means that sox failed.
  if (!Run(command)) return {};
  std::ifstream in(out, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

inline std::u16string Wide(const std::filesystem::path& path) {
  // Widens byte by byte, so the path must be plain ASCII.
  const std::string s = path.string();
  return std::u16string(s.begin(), s.end());
}

/// A block cache kept in a map; counts what it is asked.
class MapBlockCache : public SampleBlockCache {
 public:
  explicit MapBlockCache(int32_t blockSize = 196608) : m_blockSize(blockSize) {}

  bool IsEnabled() const override { return m_enabled; }
  void SetEnabled(bool enabled) override { m_enabled = enabled; }
  int32_t GetBlockSize() const override { return m_blockSize; }
  // A nominal figure: nothing is evicted when the map grows beyond it.
  int64_t GetTotalBytes() const override { return int64_t(m_blockSize) * 64; }
  bool GetItem(void* destination, int32_t bytes, const SampleBlockKey& key) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled || bytes > m_blockSize) return false;
    auto it = m_blocks.find(Key(key));
    if (it == m_blocks.end()) return false;
    // Taking the smaller size keeps the copy within both the stored block and the caller's buffer.
    std::memcpy(destination, it->second.data(), std::min<size_t>(size_t(bytes), it->second.size()));
    ++hits;
    return true;
  }
  bool GrabItem(const void* source, int32_t bytes, const SampleBlockKey& key) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_enabled || bytes > m_blockSize) return false;
    auto [it, added] = m_blocks.emplace(Key(key), std::vector<uint8_t>());
    // The first block stored under a key stays; a second is refused and not counted.
    if (!added) return false;
    it->second.assign(static_cast<const uint8_t*>(source), static_cast<const uint8_t*>(source) + bytes);
    ++stores;
    return true;
  }
  bool SetSize(int64_t, int32_t blockSize) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockSize = blockSize;
    // Blocks of the old size are dropped, while the counters run on.
    m_blocks.clear();
    return true;
  }
  std::vector<int32_t> Offsets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int32_t> offsets;
    // Offsets come out ascending within one GUID, and repeat when several GUIDs hold the same
    // offset.
    for (const auto& entry : m_blocks) offsets.push_back(entry.first.second);
    return offsets;
  }

  int hits = 0;
  int stores = 0;

 private:
  using MapKey = std::pair<std::pair<uint64_t, uint64_t>, int32_t>;
  // The length is not part of the key, so requests of different sizes at one offset find the same
  // block.
  static MapKey Key(const SampleBlockKey& key) { return {{key.guid.GetFirst(), key.guid.GetSecond()}, key.offset}; }

  std::mutex m_mutex;
  int32_t m_blockSize;
  bool m_enabled = true;
  std::map<MapKey, std::vector<uint8_t>> m_blocks;
};

/// Installs a cache for one scope.
class ScopedBlockCache {
 public:
  explicit ScopedBlockCache(SampleBlockCache* cache) { SetSampleBlockCache(cache); }
  // Clears the current cache without restoring an earlier one, so scopes must not be nested. The
  // cache is not owned and must outlive this object.
  ~ScopedBlockCache() { SetSampleBlockCache(nullptr); }
};

}  // namespace sound_test
