// orvix-tool video playout: a timeline played out through the simulated output card.
#pragma once

#include "tools/ToolCommand.h"

int RunPlayout(const ToolArgs& args);
/// video barcodes RAW --size WxH: the frame barcode of every raw UYVY frame, one a line
/// ("-" where none can be read).
int RunBarcodes(const ToolArgs& args);
