// BrokerEventSink: turns the broker's events into calls of the callbacks the client
// gave the library. Event 1 calls the test callback; event 2 calls the parameter
// callback its subscription handle names, and only a handle subscribed during this
// connection; event 3 and unknown events change nothing. Callbacks never travel: the
// broker knows a subscription by the 32-bit handle the sink gave it.
#pragma once

#include <cstdint>
#include <map>

#include "mixerlink/BrokerProtocol.h"

using KelsoParameterCallback = int32_t (*)(int32_t component, int32_t channel, int32_t parameter, double value);
using KelsoTestCallback = void (*)(int32_t value);

class BrokerEventSink {
 public:
  /// The handle that stands for `callback` (the same callback always has the same one).
  int32_t HandleFor(KelsoParameterCallback callback);
  /// Marks the handle's callback subscribed (after the broker accepted it).
  void Subscribed(int32_t handle);
  bool IsSubscribed(int32_t handle) const;
  /// Forgets every subscription (the connection ended).
  void Clear();
  void SetTestCallback(KelsoTestCallback callback) { m_testCallback = callback; }

  /// Handles one event payload (after its kind); answers the handler's result, 0 for
  /// an event it passes over.
  int32_t Invoke(int32_t event, broker_protocol::Reader& arguments);

  uint64_t GetIgnoredEvents() const { return m_ignored; }

 private:
  struct Entry {
    KelsoParameterCallback callback = nullptr;
    bool subscribed = false;
  };
  std::map<int32_t, Entry> m_handles;
  int32_t m_nextHandle = 1;
  KelsoTestCallback m_testCallback = nullptr;
  uint64_t m_ignored = 0;
};
