// The small pieces of EQ mathematics that the clip equaliser shares with the mixer's
// equalisers: the band-type mapping and the frequency warps of the bilinear design.
#pragma once

#include <cstdint>

/// Filter design types of an EQ band.
enum MdrType : int32_t { kMdrFlat = 0, kMdrBell = 2, kMdrLowShelf = 6, kMdrHighShelf = 7 };

/// EQ band type 0, 1, 2, 3 to its design type 0, 2, 6, 7; any other value logs
/// "Unknown EqType %d" and gives 0 (flat).
int32_t EqTypeToMdrType(int32_t eqType);
/// tan(pi x f / rate), in double precision.
double PrewarpTan(double f, double rate);
/// 0.5 x K / (K - tan(pi x F x (1 - 0.5/q) / rate)), the bell's bandwidth term.
double BandwidthWarp(double q, double f, double k, double rate);
