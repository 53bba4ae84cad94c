// ScrollerSelection: which tracks show a scroller (the scrolling waveform or picture
// strips above the timeline). A selection is one byte a track, in track-list order
// (non-zero: the track shows a scroller); it may be shorter than the track list, the
// entries past its end counting as zero. The scroller window has 16 slots, which the
// selected tracks take in track order: at most 16 scrollers exist.
#pragma once

#include <cstdint>
#include <vector>

namespace scrollers {

constexpr int kSlots = 16;

/// The tracks that get the slots, slot by slot: the selected tracks below `trackCount`
/// in track order, at most 16.
std::vector<int> AssignSlots(const std::vector<uint8_t>& selection, int trackCount);

/// The selection a new project starts with: none in "User Mode" 3; else the first track
/// alone when it is the video track in "User Mode" 1 with "In Video Mode" on; else the
/// first three when the first is the video track and more than two tracks exist; else
/// the first two when more than one exists; else the first. `video` tells, track by
/// track, which is the video track.
std::vector<uint8_t> DefaultSelection(const std::vector<bool>& video, int userMode, bool inVideoMode);

/// The height the scroller area wants for `count` scrollers (with the video scroller
/// among them when `video`): 200 or 75 pixels, 0 for none, -1 when it does not say.
int WantedAreaHeight(int count, bool video);

}  // namespace scrollers
