// A command of ours timed beside its peer's (a tool beside sox or ffmpeg), one run of each
// in turn every benchmark iteration: the wall time and the children's processor time of
// each side, so that the two are measured under the same load.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

/// Processor time (user and system) of the finished child processes so far, in ms.
inline double ChildCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
         (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e-3;
}

/// The sums over the iterations, in ms.
struct BesideTimes {
  double oursMs = 0.0, peerMs = 0.0, oursCpuMs = 0.0, peerCpuMs = 0.0;
};

/// Runs the shell commands `ours` and then `peer` once every iteration of `state`, adding
/// their times to `times`. A command that fails skips the benchmark ("NAME failed") and
/// ends the loop: false.
inline bool RunBeside(benchmark::State& state, const std::string& ours, const char* oursName,
                      const std::string& peer, const char* peerName, BesideTimes& times) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const double c0 = ChildCpuMs();
    const Clock::time_point t0 = Clock::now();
    const bool oursOk = std::system(ours.c_str()) == 0;
    const Clock::time_point t1 = Clock::now();
    const double c1 = ChildCpuMs();
    const bool peerOk = oursOk && std::system(peer.c_str()) == 0;
    const Clock::time_point t2 = Clock::now();
    if (!oursOk || !peerOk) {
      state.SkipWithError((std::string(oursOk ? peerName : oursName) + " failed").c_str());
      return false;
    }
    times.oursCpuMs += c1 - c0;
    times.peerCpuMs += ChildCpuMs() - c1;
    times.oursMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    times.peerMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  return true;
}
