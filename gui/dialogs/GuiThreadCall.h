// Work for the GUI thread from any thread: dialogs are shown on the GUI thread only.
//
// On the GUI thread a call runs at once. From another thread it is queued, the GUI
// thread is woken to run it, and the caller waits until it ran. The GUI thread runs the
// queue from its event loop, from every modal dialog's loop, and while it waits on a
// worker through WaitServingUser (runtime/VUI.h), so a worker's question never deadlocks
// the GUI. Calls still queued when the GUI closes (or with no GUI at all) are refused.
#pragma once

#include <functional>

class QWidget;

/// Whether this is the thread of the application object.
bool IsGuiThread();
/// Runs `work` on the GUI thread and waits for it; false when it could not run (no
/// application object, or the GUI closed while the call waited).
bool CallOnGuiThread(const std::function<void()>& work);
/// Runs every queued call (GUI thread only).
void ServeQueuedGuiCalls();
/// The GUI thread's wait on a worker: serves queued calls until `finished` answers true
/// or `timeoutMs` passed (negative: no limit). Other threads simply wait.
bool WaitServingGuiCalls(const std::function<bool()>& finished, int timeoutMs);
/// Refuses every queued call and every later one until AcceptGuiCalls (the GUI closes).
void RefuseGuiCalls();
void AcceptGuiCalls();
/// How many calls wait in the queue now.
int QueuedGuiCalls();

/// The window the program's dialogs open over (the main window; none in tests).
QWidget* GuiDialogParent();
void SetGuiDialogParent(QWidget* parent);
