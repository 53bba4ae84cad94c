// What the program's start-up hands the running main window: the track view of the edit
// engine in its work area, descriptors whose events the GUI loop serves, and tasks that
// other threads hand the GUI thread.
#pragma once

#include <functional>

class CTrackView;
class EditEngine;
class QCoreApplication;
class TrackViewArea;

/// While the main frame exists: its work area shows `engine`'s track view (drawn by the
/// frame loop, its play head at the audio/video engine's position), and the program's
/// display updates reach it. Call once the frame is made, once. The area shown (null
/// without a frame or when its display window was refused).
TrackViewArea* ShowTrackView(EditEngine& engine);

/// While the GUI loop runs: calls `onReadable` on the GUI thread whenever `descriptor`
/// is readable (a link's events, for instance).
void WatchDescriptorOnGuiLoop(int descriptor, std::function<void()> onReadable);

/// While the application session runs: `task` runs on the GUI thread soon. Safe from
/// any thread; false (the task dropped) when no session runs.
bool PostToGuiLoop(std::function<void()> task);
/// The loop PostToGuiLoop posts to (null: none, from then on tasks are refused). The
/// application session sets it when it starts and clears it when it ends. GUI thread.
void SetGuiLoop(QCoreApplication* loop);
