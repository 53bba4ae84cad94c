// The composition import options dialog over plain values, for callers that also see the
// data push/pull seam's own options record (whose name is the dialog's record's).
#pragma once

#include <cstdint>

#include "runtime/Sample64.h"

class QWidget;

/// Runs "Import Composition Options" on the three values; true after OK (they then hold
/// the choices), false when cancelled (they are as they were).
bool RunImportCompositionOffsets(QWidget* parent, bool& stereoExpand, int32_t& trackOffset, SAMPLE64& timeOffset,
                                 bool allowStereoRemap = true);
