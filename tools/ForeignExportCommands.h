// The export commands of `orvix-tool foreign` and `orvix-tool mxf` (ForeignExportCommands.cpp).
#pragma once

#include "tools/ToolCommand.h"

/// foreign export SCRIPT OUT --sink ... : a timeline script exported through a sink.
int RunForeignExport(const ToolArgs& a);
/// foreign compressors avi|mov: the encoders the AVI and QuickTime sinks offer.
int RunForeignCompressors(const ToolArgs& a);
/// mxf wrap M2V [WAV] OUT.mxf [--d10]: an elementary stream and a WAV wrapped as MXF.
int RunMxfWrap(const ToolArgs& a);
