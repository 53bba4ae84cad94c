// ExportCompositionOptions: what part of the project an export through a file-format
// plug-in takes: the whole project, the selected tracks or the selected clips, and
// whether only the span of the project's range goes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/Sample64.h"

struct ExportCompositionOptions {
  enum Mode : int32_t { kEntireProject = 0, kSelectedTracks = 1, kSelectedClips = 2 };

  int32_t exportMode = kEntireProject;
  int32_t betweenRange = 0;  // used as a bool
  SAMPLE64 rangeStart;
  SAMPLE64 rangeEnd;

  /// A stored mode kept to the three choices.
  static int32_t ClampMode(int32_t mode) { return std::clamp<int32_t>(mode, kEntireProject, kSelectedClips); }
};
