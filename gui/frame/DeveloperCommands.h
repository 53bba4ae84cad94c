// The developer commands: 22 tests against the open project, the media store, the
// engine and the MXF reader, appended to the end of the "&Help" menu as "%d: %s"
// (index, name) with the ids 34329 + index when the program was started with
// "-PEMRICK". The ids up to 34399 are one range; an index above 21 does nothing.
//
// The test files of "vsync lock ltc chase", "MXF Test" and
// "BuildImportFileTreeOfForeignFiles" are the settings "testMediaFile", "mxfTestFolder"
// and "mxfTestFile" of the "Developer" section.
#pragma once

#include <cstdint>

class EditEngine;
class VideoOutputSync;

class DeveloperCommands {
 public:
  static constexpr int kCount = 22;
  static constexpr int kFirstCommand = 34329, kLastCommand = 34399;

  /// The name of index `index` ("Pemrick" for any other).
  static const char* Name(int index);
  /// Whether the command line holds "-PEMRICK" (anywhere, case counts).
  static bool Wanted();
  /// Runs command `index` on the open project; `video` is the main window's video
  /// output (null when none).
  static void Run(int index, EditEngine* edit, VideoOutputSync* video);
};
