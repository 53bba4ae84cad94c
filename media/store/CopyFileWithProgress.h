// CopyFileWithProgress: the copy of a media file that transfers make, in 512 KiB
// blocks, with a progress display the user can cancel.
#pragma once

#include <cstdint>

#include "base/Ptr.h"

class VProgressDisplay;

/// Copies `source` to `destination`, advancing `progress` (may be empty) by each
/// block's bytes. When the display reports a cancel request, `cancelQuestion` is asked
/// as a yes/no question; yes sets `*cancelled` to 1 and ends the copy. With
/// `copyFileTimes` the copy takes the source's file times. The copy is written beside
/// the destination and put in its place only when complete, so a failed or cancelled
/// copy leaves no partial file and an existing destination as it was. True when the
/// destination then has the source's length.
bool CopyFileWithProgress(const char16_t* source, const char16_t* destination, const char16_t* cancelQuestion,
                          Ptr<VProgressDisplay> progress, uint8_t* cancelled, bool copyFileTimes);
