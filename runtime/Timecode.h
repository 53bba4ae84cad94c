// Timecode and the text forms of positions.
//
// Positions are shown, typed and logged in one of eight display formats, chosen
// globally (the "TimeScale" menu):
//
//   0 "Hours/Min/Sec/Frame"                      01:02:03:04
//   1 "Bars and Beats"                             000002.03.04
//   2 "Feet, Frames - 35 mm"                     000123/04   (16 frames per foot)
//   3 "Feet, Frames - 16 mm"                     000123/04   (40 frames per foot)
//   4 "Hours/Min/Sec/Frame/SubFrame"             01:02:03:04.56
//   5 "Hours/Min/Sec/Frame/SubFrame/Samples"     01:02:03:04.56|12
//   6 "Hours, Feet, Frames - 35 mm"              01:000123/04
//   7 "Hours, Feet, Frames - 16 mm"              01:000123/04
//
// Timecode separators are ';' at drop-frame rates and ':' otherwise. At 50, 59.94
// and 60 fps the text counts timecode frames (pairs of full-rate frames); the odd
// frame of a pair is marked by its last separator: '.' (',' with drop frame).
// Film footage always counts at 24 frames per second, whatever the current rate.
#pragma once

#include <cstdint>

class SAMPLE64;
class FRAME;
class TimeDomain;

void SetTimeDisplayFormat(int32_t format);
int32_t GetTimeDisplayFormat();

/// The drop-frame timecode number (counted at 30, or 60 in pairs) of a real frame
/// count from the start of the day. fps -1: the current domain's rate.
uint32_t DropFrameUp(uint32_t frame, int32_t fps);
/// The real frame count of a drop-frame timecode number; a skipped label gives the
/// next valid frame. Only fps -1 halves (when the current rate is above 30).
uint32_t DropFrameDown(uint32_t timecode, int32_t fps);

/// Hours, minutes, seconds and frames of a frame of `domain`; with `timecode` the
/// rates above 30 count pairs. False (all zero) for the undefined frame.
bool FrameToHMSF(const FRAME& frame, int32_t* h, int32_t* m, int32_t* s, int32_t* f, bool timecode,
                 const TimeDomain& domain);
/// The PTU count (not wrapped) of a full-rate timecode in `domain`.
int64_t HMSFToPtu(int32_t h, int32_t m, int32_t s, int32_t f, int32_t subframes, int64_t extraPtu,
                  const TimeDomain& domain);
/// The frame count of a timecode at an explicit rate.
int32_t HMSFToFrames(int32_t h, int32_t m, int32_t s, int32_t f, int32_t fps, bool dropFrame);

/// Writes the text of `t` in `domain` into `buffer` (32 units are enough; null: a
/// rotating buffer of the calling thread) and returns it. With `timecodeOnly` the
/// text is timecode (format 0) whatever the display format.
char16_t* FormatTimeString(const SAMPLE64& t, char16_t* buffer, const TimeDomain& domain, bool timecodeOnly);
/// Whether a typed text is a valid time in the current display format and domain.
bool ValidateTimeString(const char16_t* text);
