// A sound held in memory (mono floats) for the clip sample path, and the sox helpers
// that make test material at run time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media/audio/tests/SoundTestSupport.h"
#include "timeline/model/tests/ClipTestSupport.h"
#include "platform/tests/StreamBytes.h"

/// Serves its floats as channel 0 in any width; positions outside the data read as
/// zeros. Every request is recorded (position, count).
class MemorySound : public FakeSound {
 public:
  MemorySound(std::vector<float> samples, int32_t rate) : data(std::move(samples)) {
    rateNumerator = rate;
    bytesPerSample = 4;
    lengthSamples = int64_t(data.size());
  }
  const char* GetClassName() const override { return "MemorySound"; }
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t,
                             int32_t destinationBytesPerSample) override {
    const int64_t first = int64_t(std::llround(start.GetSamples()));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      requests.emplace_back(first, count);
    }
    if (fail) return false;
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t k = first + i;
      const float v = (k >= 0 && k < int64_t(data.size())) ? data[size_t(k)] : 0.0f;
      switch (destinationBytesPerSample) {
        case 2: {
          const auto s = int16_t(std::lround(std::fmax(-1.0f, std::fmin(v, 32767.0f / 32768.0f)) * 32768.0f));
          std::memcpy(out + 2 * i, &s, 2);
          break;
        }
        case 3: {
          const auto s = int32_t(std::lround(std::fmax(-1.0f, std::fmin(v, 8388607.0f / 8388608.0f)) * 8388608.0f));
          out[3 * i] = uint8_t(s);
          out[3 * i + 1] = uint8_t(s >> 8);
          out[3 * i + 2] = uint8_t(s >> 16);
          break;
        }
        default:
          std::memcpy(out + 4 * i, &v, 4);
          break;
      }
    }
    return true;
  }
  std::vector<std::pair<int64_t, int32_t>> TakeRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(requests, {});
  }

  std::vector<float> data;
  std::vector<std::pair<int64_t, int32_t>> requests;
  bool fail = false;

 private:
  std::mutex m_mutex;
};

namespace sample_path_test {

/// Runs sox with the arguments; false when it fails.
inline bool Sox(const std::string& arguments) { return sound_test::Run("sox " + arguments); }

/// The floats of a raw little-endian 32-bit float file.
inline std::vector<float> ReadFloats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes = StreamBytes<std::vector<char>>(in);
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

/// The sox options of a mono raw float file at `rate`.
inline std::string RawFloat(int rate) {
  return "-t raw -e floating-point -b 32 -L -c 1 -r " + std::to_string(rate);
}

/// Renders `total` samples of the clip from `start` in blocks of `block` samples.
template <typename Clip>
std::vector<float> Render(Clip& clip, int64_t start, int64_t total, int32_t block, bool applyEq = false) {
  std::vector<float> out(size_t(total), 0.0f);
  for (int64_t at = 0; at < total; at += block) {
    const int32_t n = int32_t(std::min<int64_t>(block, total - at));
    if (!clip.FillBufferWithSamples(out.data() + at, SAMPLE64(start + at), n, 4, true, applyEq, 0)) return {};
  }
  return out;
}

}  // namespace sample_path_test
