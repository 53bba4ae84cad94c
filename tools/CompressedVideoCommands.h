// The compressed native video files (.vmj, .vmh) in `orvix-tool video`.
#pragma once

#include <string>

#include "tools/ToolCommand.h"

/// Whether the file starts as a compressed native video file does.
bool IsCompressedVideoFile(const std::string& path);
/// video wrap --codec jpeg|huffyuv --size WxH [--rate N/D] [--quality Q] IN OUT
int RunCompressedWrap(const ToolArgs& a);
/// video extract IN OUT [--frame N [--stored]]: every frame (or frame N) decoded to raw
/// UYVY, or frame N's stored bytes as they stand.
int RunCompressedExtract(const ToolArgs& a);
/// video info IN: the header, one "name value" a line, and the raw frames.
int RunCompressedInfo(const ToolArgs& a);
