// ImportCompositionOptions: how an interchange composition (an OMF, AES-31 or Thomson
// project) is merged into the open project: a time offset, the first destination track
// and whether stereo source clips are remapped. The main frame keeps one process-wide
// record of the user's last choices; the options dialogs edit it and the readers take it.
//
// The time offset is signed: a time the circular comparison puts before zero is an
// offset backwards, shown in the dialogs as its magnitude with the field's minus sign.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/Sample64.h"

struct ImportCompositionOptions {
  bool stereoExpand = false;
  int32_t trackOffset = 0;
  SAMPLE64 timeOffset = SAMPLE64(int64_t(0));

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

/// The process-wide record (the user-interface thread alone uses it).
ImportCompositionOptions& ProcessImportCompositionOptions();
