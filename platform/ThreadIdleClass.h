// The idle scheduling class for the calling thread.
#pragma once

namespace plat {

/// Puts the calling thread into the idle scheduling class, so that it runs only on
/// processor time nothing else wants. False when the system refused it.
bool SetCurrentThreadIdleClass();

}  // namespace plat
