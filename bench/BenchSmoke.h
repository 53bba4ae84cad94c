// The test run's smoke pass (the bench.smoke tests) sets ORVIX_BENCH_SMOKE=1. It only shows
// that every benchmark still makes its material and runs, so a benchmark whose material
// takes seconds to make (movies that ffmpeg codes, a frame count decoded or exported per
// iteration, a whole edit rebuilt for every iteration) makes less of it there; a real run
// keeps the sizes its figures are quoted at.
#pragma once

#include <cstdlib>

/// True in the test run's smoke pass.
inline bool BenchSmokeRun() {
  static const bool smoke = [] {
    const char* value = std::getenv("ORVIX_BENCH_SMOKE");
    return value != nullptr && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
  }();
  return smoke;
}

/// REAL in a real run, SMOKE in the smoke pass.
template <typename T>
T BenchSize(T real, T smoke) {
  return BenchSmokeRun() ? smoke : real;
}
