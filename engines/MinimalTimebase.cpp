#include "engines/MinimalTimebase.h"

MinimalTimebase::~MinimalTimebase() {
  // The server deletes it as it goes: there is nothing left to unregister from.
  ShutDownQuietly();
}

bool MinimalTimebase::InitTimebase() {
  ClearResetPending();
  return true;
}
