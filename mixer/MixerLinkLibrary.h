// MixerLinkLibrary: what the main program asks of the mixer-link library, the client
// of a remote mixing console's broker. Results are 0 for done, else an error of the
// library. Remote events reach the callbacks only inside DispatchEvents, on the thread
// that connected; the event loop watches EventFd to know when to call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class MixerLinkLibrary {
 public:
  using ParameterCallback = std::function<void(int32_t module, int32_t channel, int32_t parameter, double value)>;

  virtual ~MixerLinkLibrary() = default;
  /// Connects to the broker on `host` (closing a connection held before).
  virtual int32_t Connect(const char* host) = 0;
  virtual int32_t Disconnect() = 0;
  /// Opens the client link under the client identifier.
  virtual int32_t Open(uint32_t clientId) = 0;
  virtual int32_t Close() = 0;
  virtual int32_t SubscribeParameter(int32_t module, int32_t channel, int32_t parameter, int32_t flags,
                                     ParameterCallback callback) = 0;
  virtual int32_t UnSubscribeParameter(int32_t module, int32_t channel, int32_t parameter) = 0;
  /// Copies the console's open project name, terminated, into `buffer` of `capacity`
  /// bytes; an error (buffer untouched or cut, never overrun) when it does not fit.
  virtual int32_t GetProjectName(char* buffer, size_t capacity) = 0;
  /// A descriptor that is readable while events wait; -1 when there is none.
  virtual int EventFd() { return -1; }
  /// Hands the waiting events to their callbacks.
  virtual int32_t DispatchEvents() { return 0; }
};
