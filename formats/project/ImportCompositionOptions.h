// ImportCompositionOptions: how an interchange composition (an OMF, AES-31, AAF or
// Thomson project) is merged into the open project: "timeoffset" (added to every clip
// position), "trackoffset" (the first destination track, added to every audio track
// number) and "stereoexpand" (multi-channel media spread onto consecutive tracks). The
// import commands fill it, from the options dialogs or from "key=value" text, and give
// it to the seam.
//
// The time offset is signed: a time the circular comparison puts before zero is an
// offset backwards, shown in the dialogs as its magnitude with the field's minus sign.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Sample64.h"

struct ImportCompositionOptions {
  bool stereoExpand = false;
  int32_t trackOffset = 0;
  SAMPLE64 timeOffset = SAMPLE64(int64_t(0));

  /// Sets one option from "key=value" text; the time offset is a timecode
  /// "HH:MM:SS:FF" at the current frame rate or a sample count. False for an unknown
  /// key or a value that does not read.
  bool Set(const std::string& keyValue);

  /// The track offsets the dialogs offer: 0, 16, 32 ... below `trackCount`.
  static std::vector<int32_t> TrackOffsetChoices(int32_t trackCount);
  /// A typed track offset: a decimal number (a leading sign allowed), 0 for text that
  /// is no number.
  static int32_t ParseTrackOffset(std::u16string_view text);
  /// The offset as the time field shows it: its magnitude, and whether it lies before
  /// zero.
  static SAMPLE64 OffsetMagnitude(const SAMPLE64& offset, bool& negative);
  /// The field's time back as an offset (negated, wrapped into the day, when negative).
  static SAMPLE64 OffsetFromField(const SAMPLE64& magnitude, bool negative);
};
