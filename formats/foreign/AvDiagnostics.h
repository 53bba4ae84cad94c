// Error texts and stream dumps shared by the foreign media readers.
//
// AvErrorText turns a libav error code into its text; LogAvFailure writes the line every
// reader logs for a failed call ("HRESULT %8.8x %.200s"). DumpMovieStreams logs each
// stream of an open file with its kind, codec and format details, one line each.
// InstallAvLogCallback sends libav's own messages (warnings and errors) to the
// program's log instead of standard error.
#pragma once

#include <string>
#include <vector>

struct AVFormatContext;

/// The text of a libav error code ("Invalid data found when processing input").
std::string AvErrorText(int code);
/// Logs "HRESULT %8.8x %.200s" with the code and its text.
void LogAvFailure(int code);
/// The lines DumpMovieStreams logs, for a caller that shows them elsewhere.
std::vector<std::string> DescribeMovieStreams(const AVFormatContext* format);
/// Logs the streams of `format` between two dash lines.
void DumpMovieStreams(const AVFormatContext* format);
/// Routes libav's messages of warning level and above to the program's log (once per
/// process; later calls do nothing).
void InstallAvLogCallback();
