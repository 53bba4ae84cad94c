// The main frame's set-up, tool and diagnostics commands that open or switch something
// of the engines, the test automation or the frame itself:
//
//   32796 "&Hardware"        the engine choice, with the transport stopped; after OK the
//                            edit engine and the engine share the engine's mixer again
//                            and the engine reads its jogging set-up again
//   32794 (no menu entry)    the callback devices' set-up; after OK the engine starts
//                            again
//   33864 "&Statistics"      the numbers of tracks and clips, in a message
//   33939 "Load Automation", 33940 "Save Automation"  the test automation's events from
//                            and to its file ("testAutomationFile" of "Debug")
//   1044  (no menu entry)    the test automation's recording on or off
//   33913-33918              the DSP card's diagnostics, while the DSP card engine runs
//   32805 (no menu entry)    a developer test: 16 audio tracks, each with a clip of the
//                            test wave file ("testWaveFile" of "Debug")
//
// Commands whose window or switch this program does not have are bound, greyed, and say
// so in the log when run: the Decklink output's field order (34250), the clip-box mode
// (34270), the quick-import list (33901), the card's profiling, I/O status, input
// check, memory and playback windows (33913-33917), and the smart-undo test (33892).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/frame/ToolWindowCommands.h"

class DecklinkVideoCache;

class CommandRouter;
class EditEngine;
struct MenuResource;
class QWidget;
class VAVEngine;

struct ProjectStatistics {
  int tracks = 0;
  int clips = 0;     ///< every clip of the tracks' whole edit lists
  int selected = 0;  ///< the tracks' selected clips
  int actual = 0;    ///< the tracks' own clip counts
};

ProjectStatistics CountProjectStatistics(EditEngine& edit);
/// "Number of tracks = %d\nNumber of clips = %d\nSelected Clips = %d\nActual number of clips %d".
std::u16string StatisticsText(const ProjectStatistics& statistics);

/// The quick macros in the Macros menu of `bar` (the popup holding "&Add/Remove"): the
/// entries of Ctrl+F1 to Ctrl+F12 are taken out, then each slot that holds a path is put
/// in at position 4 as "TITLE\tCtrl + FN". False when the bar has no Macros menu.
bool RebuildMacroMenu(MenuResource& bar);

/// Adds 16 audio tracks to `edit`, each named by its number and holding one clip of the
/// wave file `path` at (track count mod 60) x 441000 samples. The number of tracks
/// added; none, told, when the file cannot be read as audio.
int AddTestTracks(EditEngine& edit, const std::u16string& path);


/// After a preference sheet's OK that showed a capture page: the engine takes the video
/// capture device and rate the pages chose, lets go of the capture source it holds (the
/// next preview opens the chosen devices in their formats) and previews again what is
/// armed. Nothing while the engine records, or for an engine without capture.
/// True when the chosen video or audio capture device is a Decklink device (its name
/// holds "decklink" in any letter case) and the engine took the choice.
bool ApplyCaptureChoices(VAVEngine* engine);

/// The output card's video cache when the program's video track plays through one.
DecklinkVideoCache* ProgramDecklinkCache();
/// Holds the card's output for a set-up sheet (newer drivers only): the graph comes
/// down and stays down until RestartDecklinkCard. True when it was held.
bool HoldDecklinkCard(DecklinkVideoCache& card);
/// Brings the card up again after the set-up: the stored output channel count
/// corrected to 2, 4 or 8, the card's picture format at the project's frame rate and
/// the ten-bit switch, then the channels, a new graph and the card still on frame 0.
void RestartDecklinkCard(DecklinkVideoCache& card);
/// After a set-up sheet's OK: the card's stretch mode and interlaced resizing; the
/// play advance is read by the card's output at its next start.
void PassDecklinkDisplaySettings(DecklinkVideoCache& card);
/// The engine's mixer told the engine's present numbers of inputs and outputs.
void TellMixerChannelCounts(VAVEngine* engine);

/// What the commands need of the frame.
struct SetupToolHooks {
  /// A full display update.
  std::function<void()> displayUpdate;
  /// The title bar again.
  std::function<void()> titleUpdate;
  /// After another engine was chosen (the frame's VSync source again).
  std::function<void()> engineChanged;
};

void BindSetupToolCommands(QWidget* frame, CommandRouter& router, const FrameCommandBinder& bind,
                           SetupToolHooks hooks);
