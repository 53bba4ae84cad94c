/*
 * Turns track selection flags into slots, builds the default flags and gives an area height from a
 * count.
 */
#include "gui/frame/ScrollerSelection.h"

#include <algorithm>

namespace scrollers {

std::vector<int> AssignSlots(const std::vector<uint8_t>& selection, int trackCount) {
  std::vector<int> taken;
  // The smaller bound keeps the loop inside the selection when it is shorter than the track count.
  const int n = std::min<int>(trackCount, int(selection.size()));
  for (int i = 0; i < n && int(taken.size()) < kSlots; ++i) {
    if (selection[size_t(i)] != 0) taken.push_back(i);
  }
  return taken;
}

std::vector<uint8_t> DefaultSelection(const std::vector<bool>& video, int userMode, bool inVideoMode) {
  const int tracks = int(video.size());
  std::vector<uint8_t> selection(video.size(), 0);
  // The empty check must come before video[0] is read.
  if (userMode == 3 || tracks == 0) return selection;
  const bool firstIsVideo = video[0];
  int length = 1;
  if (firstIsVideo && userMode == 1 && inVideoMode) {
    length = 1;
  } else if (firstIsVideo && tracks > 2) {
    // With exactly two tracks the next branch selects both instead.
    length = 3;
  } else if (tracks > 1) {
    length = 2;
  }
  for (int i = 0; i < length && i < tracks; ++i) selection[size_t(i)] = 1;
  return selection;
}

int WantedAreaHeight(int count, bool video) {
  if (video) {
    if (count > 1) return 200;
    if (count == 1) return 75;
    return -1;
  }
  // An empty non-video area gets 0, whereas an empty video area gets -1.
  if (count == 0) return 0;
  return count > 0 ? 200 : -1;
}

}  // namespace scrollers
