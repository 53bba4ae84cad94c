// What the program's start-up hands the running main window: the track view of the edit
// engine in its work area, and descriptors whose events the GUI loop serves.
#pragma once

#include <functional>

class EditEngine;

/// While the main frame exists: its work area shows `engine`'s track view (drawn by the
/// frame loop, its play head at the audio/video engine's position), and the program's
/// display updates reach it. Call once the frame is made, once.
void ShowTrackView(EditEngine& engine);

/// While the GUI loop runs: calls `onReadable` on the GUI thread whenever `descriptor`
/// is readable (a link's events, for instance).
void WatchDescriptorOnGuiLoop(int descriptor, std::function<void()> onReadable);
