// The program's video export sinks, made once at start-up and closed at the end: the
// AVI sink, the D-10 and long-GOP MXF sinks, the bitmap-sequence sink and the
// native-video sink. The QuickTime sink is made by its export options when needed
// (QTExportDataSource::GetInstance) and ended here too.
#pragma once

#include <string_view>

class VAVExportDataSink;

/// Makes the process-wide sinks (start-up).
void StartVideoExportSinks();
/// Abandons any export still running and closes every sink (shut-down).
void StopVideoExportSinks();
/// A process-wide sink by its name: "avi", "mov", "mxf-d10", "mxf-longgop", "bmp",
/// "vmu" (also "dv"); null for any other ("mov" only while its options made it).
VAVExportDataSink* FindVideoExportSink(std::string_view name);
