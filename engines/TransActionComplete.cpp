/*
 * Latches the first outcome of a request and only then sets the event, so a woken waiter finds the
 * result.
 */
#include "engines/TransActionComplete.h"

#include "base/Log.h"

TransActionComplete::~TransActionComplete() = default;

void TransActionComplete::Signal(bool ok) {
  int32_t expected = 0;
  if (!m_result.compare_exchange_strong(expected, ok ? 1 : -1, std::memory_order_acq_rel)) {
    LogMessage("Extraneous %s(%d)", "TransActionComplete::Signal", ok ? 1 : 0);
    return;
  }
  m_event.Set();
}
