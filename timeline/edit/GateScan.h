// GateScan: the level detector of the edit gate.
//
// A scan walks the samples of one or more channels over a time range and collects the
// regions in which any channel's level rises above a threshold. Each region begins a
// pre-handle before the gate opened (never before the range start) and ends once the
// level has stayed at or below the threshold for the post-hold. Regions whose widened
// extents touch or overlap are merged.
//
// The level is the magnitude of a sample: a swing below zero opens the gate as much as
// the same swing above zero.
//
//   GateState state;
//   std::vector<GateRegion> regions;
//   for each block: GateScanBlock(channels, buffers, 1, n, 4, state, regions, time, start, end, settings);
//   GateFlush(state, regions, endTime, start, end, settings);
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/ConfigSections.h"
#include "runtime/Sample64.h"

struct GateRegion {
  SAMPLE64 start;
  SAMPLE64 stop;
};

struct GateState {
  enum : int32_t { kClosed = 0, kOpen = 1, kClosing = 2 };
  int32_t state = kClosed;
  SAMPLE64 openTime = SAMPLE64::Undefined();   // when the gate last opened
  SAMPLE64 belowTime = SAMPLE64::Undefined();  // when the level last fell to the threshold
};

/// The linear threshold of a level in tenths of a dB: 0 at -990 or lower.
double GateLinearThreshold(int32_t tenthsDb);

/// Advances the gate over `count` elements of `channels` buffers (at most 16), each
/// element `samplesPerElement` samples after the one before, the first at `time`.
/// Samples are 32-bit floats (4) or 16-bit integers (2); other widths are logged and
/// the block is skipped.
void GateScanBlock(int32_t channels, const void* const* buffers, int32_t samplesPerElement, int64_t count,
                   int32_t bytesPerSample, GateState& state, std::vector<GateRegion>& regions, const SAMPLE64& time,
                   const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, const GateSettings& settings);

/// Closes a region still open at `endTime`.
void GateFlush(GateState& state, std::vector<GateRegion>& regions, const SAMPLE64& endTime,
               const SAMPLE64& rangeStart, const SAMPLE64& rangeEnd, const GateSettings& settings);

/// Appends `region`, or extends the last region when it starts at or before its stop.
void GateAddRegion(std::vector<GateRegion>& regions, const GateRegion& region);
