// The timeline scripts of `orvix-tool timeline` and `play`, loaded for other commands
// (the card play-out): the tracks' edit lists at the script's sample rate, with the
// sounds they play kept open for the life of the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"

class EditList;

struct LoadedTimeline {
  int32_t rate = 48000;
  std::vector<Ptr<EditList>> tracks;
  /// The picture track (video statements), empty when the script has none.
  Ptr<EditList> picture;
  std::shared_ptr<void> sounds;
};

/// False with `error` ("FILE:LINE: why") when the script cannot be loaded.
bool LoadTimelineScript(const std::string& path, LoadedTimeline& out, std::string& error);
