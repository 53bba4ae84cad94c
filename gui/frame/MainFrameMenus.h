// The main window's resources as data: menus 128 (the standard menu) and 129 (the
// alternative menu of -QUILLONMODE), the accelerator tables of the same numbers, and the
// string table whose entry for a command id is its help line and, after a line break,
// its label.
//
// No Qt here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct MenuResource;

constexpr int kStandardMenu = 128;
constexpr int kAlternativeMenu = 129;

// Command ids of the frame's own commands (the others post actions).
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 32799;
/// The first entry of the recent-file list (six entries, ids counting up).
constexpr int ID_FILE_MRU_FILE1 = 57616;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_VIDEO_DIALOG = 33969;
constexpr int ID_FULLSCREEN_VIDEO = 33971;
constexpr int ID_SET_RECORD_SEED_NAME = 34257;
constexpr int ID_ADD_TRACK = 32771;
constexpr int ID_ADD_CLIP = 32772;
// The Import and Export menus' whole MT projects.
constexpr int ID_IMPORT_MT = 34410;
constexpr int ID_EXPORT_MT = 34411;
constexpr int ID_VIEW_RACK = 33844;
// Setup: the project's rates and sample size, the nudge and pre-roll sizes.
constexpr int ID_PROJECT_SETUP = 33839;
constexpr int ID_NUDGE_SIZE = 33860;
constexpr int ID_PREROLL_SIZE = 33872;

/// The menu of resource 128 or 129 (null for another number).
std::shared_ptr<MenuResource> MakeMainFrameMenu(int resource);
/// Registers both menus under their numbers.
void RegisterMainFrameMenus();

/// One accelerator: a virtual key with Ctrl, Shift and Alt as given, or (when
/// `character` is not 0) the character a key types whatever the modifiers that made it.
struct Accelerator {
  int virtualKey;
  bool ctrl, shift, alt;
  char16_t character;
  int command;
};
std::span<const Accelerator> AcceleratorTable(int resource);
/// The command of the first accelerator of table `resource` that the key matches, or 0.
int FindAccelerator(int resource, int virtualKey, bool ctrl, bool shift, bool alt, char16_t character);

/// The string-table entry of a command id ("help line\nlabel"), or null.
const char16_t* CommandString(int id);
/// The help line of a command id (the text before the line break), or empty.
std::u16string CommandHelpLine(int id);
