// Processor time of the child processes a benchmark runs beside its peer (a tool and
// sox, ffmpeg): read before and after each run, so that each side's share is known.
#pragma once

#include <sys/resource.h>

/// Processor time (user and system) of the finished child processes so far, in ms.
inline double ChildCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
         (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e-3;
}
