/*
 * Initialising only clears a pending reset and then reports success.
 */
#include "engines/MinimalTimebase.h"

MinimalTimebase::~MinimalTimebase() = default;

bool MinimalTimebase::InitTimebase() {
  ClearResetPending();
  return true;
}
