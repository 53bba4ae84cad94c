// The DV stream files (.dif) in `orvix-tool video`.
#pragma once

#include <string>

#include "tools/ToolCommand.h"

/// Whether the file's first frame is a DV frame.
bool IsDvVideoFile(const std::string& path);
/// video info IN: raster, rate, flavour code, frames, frame size and audio.
int RunDvInfo(const ToolArgs& a);
/// video extract IN OUT [--frame N [--stored]]: decoded UYVY frames, or frame N as stored.
int RunDvExtract(const ToolArgs& a);
/// video audio IN OUT [--pair P]: the DV audio of every frame as interleaved 16-bit
/// little-endian stereo.
int RunDvAudio(const ToolArgs& a);
/// video wrap --codec dv --size WxH [--rate N/D] IN OUT: raw UYVY frames encoded into
/// a .dif; video wrap --codec dv IN.dif OUT: the frames of a .dif passed through.
int RunDvWrap(const ToolArgs& a);
