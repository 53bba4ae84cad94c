// The card's time arithmetic: frames per day, drop-frame labels against real frame
// counts, the BCD time of 9-pin answers, and the frame counts of 9-pin and MIDI time
// bytes. All integer, as the card computes it; frames are counted from midnight.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace tormac {

/// Receives the card's complaints ("Error - bad frameRate").
using TimeComplaint = std::function<void(const char* text)>;

/// Frames in a day at `rate` frames per second (24, 25, 30, 50, 60; 30 with `drop`
/// is 2,589,408); any other rate complains and gives 2,160,000.
uint32_t FramesPerDay(uint32_t rate, bool drop, const TimeComplaint& complain = {});

/// The real frame count of a drop-frame label counted at 30 frames per second.
uint32_t DropLabelToFrames(uint32_t label);
/// The drop-frame label (counted at 30 frames per second) of a real frame count.
uint32_t FramesToDropLabel(uint32_t frames);

/// Four BCD bytes (frames, seconds, minutes, hours; frames | 0x40 with drop) of a
/// frame count; false, and nothing written, for rate 0 ("Err - Illegal framerate").
bool EncodeBcdTime(uint32_t frames, uint32_t rate, bool drop, std::array<uint8_t, 4>* out,
                   const TimeComplaint& complain = {});

/// The frame count of 9-pin time bytes (BCD frames, seconds, minutes, hours).
uint32_t NinePinTimeToFrames(const uint8_t* bytes, uint32_t rate, bool drop);
/// The frame count of MIDI time bytes (binary frames, seconds, minutes, hours).
uint32_t MidiTimeToFrames(const uint8_t* bytes, uint32_t rate, bool drop);

}  // namespace tormac
