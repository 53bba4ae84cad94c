/*
 * Keeps one table from handles to callbacks and uses it to route decoded events to the client. An
 * entry starts out unsubscribed, is switched on by Subscribed, and loses only that mark in Clear,
 * so a callback keeps its handle across connections. Invoke answers 0 for an event it drops, and
 * counts it in m_ignored if its number is known.
 */
#include "mixerlink/BrokerEventSink.h"

using namespace broker_protocol;

int32_t BrokerEventSink::HandleFor(KelsoParameterCallback callback) {
  for (const auto& [handle, entry] : m_handles) {
    if (entry.callback == callback) return handle;
  }
  const int32_t handle = m_nextHandle++;
  m_handles[handle].callback = callback;
  return handle;
}

void BrokerEventSink::Subscribed(int32_t handle) {
  auto it = m_handles.find(handle);
  if (it != m_handles.end()) it->second.subscribed = true;
}

bool BrokerEventSink::IsSubscribed(int32_t handle) const {
  auto it = m_handles.find(handle);
  return it != m_handles.end() && it->second.subscribed;
}

void BrokerEventSink::Clear() {
  for (auto& [handle, entry] : m_handles) entry.subscribed = false;
}

int32_t BrokerEventSink::Invoke(int32_t event, Reader& arguments) {
  switch (event) {
    case kEventTest: {
      int32_t value = 0;
      if (!arguments.Int(&value) || !arguments.AtEnd()) break;
      if (m_testCallback != nullptr) m_testCallback(value);
      return 0;
    }
    case kEventParameter: {
      int32_t component = 0, channel = 0, parameter = 0, handle = 0;
      double value = 0;
      // The reads run in wire order and stop at the first failure. AtEnd also rejects leftover
      // bytes, so an overlong event is dropped whole.
      if (!arguments.Int(&component) || !arguments.Int(&channel) || !arguments.Int(&parameter) ||
          !arguments.Int(&handle) || !arguments.Double(&value) || !arguments.AtEnd()) {
        break;
      }
      auto it = m_handles.find(handle);
      if (it == m_handles.end() || !it->second.subscribed || it->second.callback == nullptr) break;
      return it->second.callback(component, channel, parameter, value);
    }
    default:
      return 0;
  }
  ++m_ignored;
  return 0;
}
