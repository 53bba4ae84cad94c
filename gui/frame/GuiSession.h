// The program's GUI session: the application object and the main window, run until the
// window is closed or the program is asked to end.
#pragma once

#include <functional>
#include <string>

/// Shows the main window with `caption` and runs the event loop until the window is
/// closed or `wakeDescriptor` (when not -1) becomes readable. Returns 0. The display
/// must have been checked (DisplayAvailable) first. `uiReady`, when given, runs once the
/// program's questions and messages open dialogs, before the window shows (the engine
/// starts there, so that its start-up can ask and tell the user).
int RunGuiSession(int& argc, char** argv, const std::u16string& caption, int wakeDescriptor,
                  const std::function<void()>& uiReady = {});

class EditEngine;

/// While the GUI session runs: the main window's work area shows `engine`'s track view
/// (drawn by the frame loop, its play head at the audio/video engine's position), and
/// the program's display updates reach it. Call from `uiReady` or later, once.
void ShowTrackView(EditEngine& engine);

/// While the GUI session runs: calls `onReadable` on the GUI thread whenever `descriptor`
/// is readable (a link's events, for instance). Call from `uiReady` or later.
void WatchDescriptorOnGuiLoop(int descriptor, std::function<void()> onReadable);

/// While the GUI session runs: `task` runs on the GUI thread soon. Safe from any thread;
/// false (the task dropped) when no session runs.
bool PostToGuiLoop(std::function<void()> task);
