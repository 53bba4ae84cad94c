// SIGTERM and SIGINT end the program through its normal exit path: the first one only
// marks the request and wakes whoever watches the descriptor (the window's event loop);
// the program then closes its window, stores its settings and closes its logs as on any
// other exit. A second signal while that shutdown hangs ends the process at once.
#pragma once

namespace exit_signals {

/// Installs the handlers; call once, early.
void Install();
/// Whether a signal asked the program to end.
bool Requested();
/// A descriptor that becomes readable when a signal arrives (-1 when none could be made).
int WakeDescriptor();

}  // namespace exit_signals
