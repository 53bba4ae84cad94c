// The program's GUI session: the application object and the main window, run until the
// window is closed or the program is asked to end.
#pragma once

#include <string>

/// Shows the main window with `caption` and runs the event loop until the window is
/// closed or `wakeDescriptor` (when not -1) becomes readable. Returns 0. The display
/// must have been checked (DisplayAvailable) first.
int RunGuiSession(int& argc, char** argv, const std::u16string& caption, int wakeDescriptor);
