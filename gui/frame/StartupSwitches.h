// The start-up switches of the program's command line, read through the command line's
// switch parser (whole words: "-SD" inside a path is no switch), and what they set before
// the settings are loaded.
//
//   -ORVIX, -RAVEL   write the view settings of the Orvix or the Ravel mode ("-RAVEL"
//                    wins over "-ORVIX")
//   -QUILLONMODE     the main window's menus and keys are those of resource 129
//   -SD              standard-definition video
//   -BARCODE         capture diagnostics
//   -NetworkTest     no single-instance check
//   -StartOnRightMonitor  with two monitors the program keeps to the right one
//   -HEIGHTn [-WIDTHn]    the main window at 0,0 of n pixels (the width the height when
//                    not given), instead of maximised
//   -dcacheN, -ccacheN    the disk caches of DV and compressed video in MiB (no number or
//                    0: 1024)
//   guixdir = "FOLDER"    the skin folder; the folder keeps its letter case
//
// No Qt here.
#pragma once

#include <string>

struct StartupSwitches {
  bool orvix = false;
  bool ravel = false;
  bool quillonMode = false;
  bool standardDefinition = false;
  bool barcode = false;
  bool networkTest = false;
  bool startOnRightMonitor = false;
  int frameHeight = 0;  // 0: maximised
  int frameWidth = 0;
  int dvCacheMiB = 1024;
  int compressedCacheMiB = 1024;
  bool dvCacheGiven = false;
  bool compressedCacheGiven = false;
  std::u16string guixFolder;  // empty: the default skin folder

  /// Reads the switches of the command line the settings look at (SetConfigCommandLine).
  static StartupSwitches FromCommandLine();
};

/// The folder written as `guixdir = "FOLDER"` in `commandLine` (the words found in any
/// letter case, the folder as written), or empty: none, one at the very start, or one
/// without its closing quote.
std::u16string GuixFolderFromCommandLine(const std::u16string& commandLine);

/// Writes the view settings that -ORVIX and -RAVEL ask for into the profile ("Global
/// Setup" / "User Mode", "In Video Mode", "viewCaptionBar"; "Editor" /
/// "viewEditingToolBar"). Call before the settings are loaded.
void WriteViewModeSwitches(const StartupSwitches& switches);

/// The high-definition video mode: -1 until start-up sets it, 1 high definition, 0
/// standard definition (-SD), 2 the 720-line mode.
int HighDefinitionVideoMode();
void SetHighDefinitionVideoMode(int mode);
