#include "timeline/edit/GateScan.h"

#include <cmath>
#include <cstdlib>

#include "base/Log.h"

namespace {

constexpr int32_t kMaxChannels = 16;

SAMPLE64 RegionStart(const GateState& state, const SAMPLE64& rangeStart, const GateSettings& settings) {
  SAMPLE64 start = state.openTime - settings.preHandle;
  // The handle reaches back from the opening; a start before the range is the range's.
  if (start < rangeStart || state.openTime - rangeStart < settings.preHandle) start = rangeStart;
  return start;
}

/// Whether any channel's magnitude at `index` exceeds the threshold.
template <typename T, typename Limit>
bool Above(int32_t channels, const void* const* buffers, int64_t index, Limit limit) {
  for (int32_t c = 0; c < channels; ++c) {
    const T v = static_cast<const T*>(buffers[c])[index];
    if (v > limit || -v > limit) return true;
  }
  return false;
}

template <typename T, typename Limit>
void Scan(int32_t channels, const void* const* buffers, int32_t samplesPerElement, int64_t count, Limit limit,
          GateState& state, std::vector<GateRegion>& regions, const SAMPLE64& time, const SAMPLE64& rangeStart,
          const GateSettings& settings) {
  for (int64_t i = 0; i < count; ++i) {
    const bool above = Above<T>(channels, buffers, i, limit);
    switch (state.state) {
      case GateState::kClosed:
        if (above) {
          state.openTime = time + SAMPLE64(i * samplesPerElement);
          state.state = GateState::kOpen;
        }
        break;
      case GateState::kOpen:
        if (!above) {
          state.belowTime = time + SAMPLE64(i * samplesPerElement);
          state.state = GateState::kClosing;
        }
        break;
      default:
        if (above) {
          state.state = GateState::kOpen;
        } else {
          const SAMPLE64 t = time + SAMPLE64(i * samplesPerElement);
          if (t >= state.belowTime + settings.postHold) {
            state.state = GateState::kClosed;
            GateAddRegion(regions, GateRegion{RegionStart(state, rangeStart, settings), t});
          }
        }
        break;
    }
  }
}

}  // namespace

double GateLinearThreshold(int32_t tenthsDb) {
  if (tenthsDb <= -990) return 0.0;
  return std::pow(10.0, double(tenthsDb) / 200.0);
}

void GateScanBlock(int32_t channels, const void* const* buffers, int32_t samplesPerElement, int64_t count,
                   int32_t bytesPerSample, GateState& state, std::vector<GateRegion>& regions, const SAMPLE64& time,
                   const SAMPLE64& rangeStart, const SAMPLE64& /*rangeEnd*/, const GateSettings& settings) {
  if (channels <= 0 || channels > kMaxChannels || buffers == nullptr || count <= 0) return;
  const double linear = GateLinearThreshold(settings.threshold);
  if (bytesPerSample == 4) {
    Scan<float>(channels, buffers, samplesPerElement, count, float(linear), state, regions, time, rangeStart,
                settings);
  } else if (bytesPerSample == 2) {
    // Widened so that the magnitude of -32768 is representable.
    const int32_t limit = int32_t(float(linear) * 32767.0f);
    Scan<int16_t>(channels, buffers, samplesPerElement, count, limit, state, regions, time, rangeStart, settings);
  } else {
    LogMessage("%s: unsupported bytesPerSample %d", "GateScanBlock", bytesPerSample);
  }
}

void GateFlush(GateState& state, std::vector<GateRegion>& regions, const SAMPLE64& endTime,
               const SAMPLE64& rangeStart, const SAMPLE64& /*rangeEnd*/, const GateSettings& settings) {
  if (state.state != GateState::kOpen && state.state != GateState::kClosing) return;
  state.state = GateState::kClosed;
  GateAddRegion(regions, GateRegion{RegionStart(state, rangeStart, settings), endTime});
}

void GateAddRegion(std::vector<GateRegion>& regions, const GateRegion& region) {
  if (!regions.empty() && region.start <= regions.back().stop) {
    regions.back().stop = region.stop;
    return;
  }
  regions.push_back(region);
}
