// The three rings through which other threads and the message pre-filter hand work to
// the GUI thread, and their consumer. Producers only push a number or a time:
//   - the transport requests of the TCP transport-control server (10 slots),
//   - the special keys the pre-filter took (50 slots, SpecialKeys.h),
//   - the ADR in-points a 9-pin edit controller set (10 slots).
// The main window's timer empties them on every tick, in that order, and turns each
// entry into an action or a main-window operation on the GUI thread.
//
// No Qt here.
#pragma once

#include <cstdint>
#include <string>

#include "engines/MainFrameCommands.h"

class RemoteCommandQueue;
class AdrPointQueue;
class SpecialKeyQueue;

/// The rings, as the program has them.
RemoteCommandQueue& TheTransportRequestQueue();
SpecialKeyQueue& TheFrameSpecialKeyQueue();
AdrPointQueue& TheFrameAdrPointQueue();

/// What the consumer needs of the main window.
class FrameRequestHost {
 public:
  virtual ~FrameRequestHost() = default;
  /// A key of the special-key ring (the code without the flag bits).
  virtual void SpecialFunctionKeys(int key, bool ctrl, bool shift) = 0;
  /// The random transport exercise (request 4 starts it; 0, 1, 2, 9 and 10 end it).
  virtual void SetRandomTransportTest(bool on) = 0;
  /// A frame operation a request stands for (the ADR list's, the add-file request's).
  virtual bool RunRequestCommand(FrameCommand command, const FrameCommandArgs& args) = 0;
  /// An ADR request (32 to 46) served by the ADR list's own operations; false when the
  /// window cannot serve it.
  virtual bool RunAdrRequest(int32_t code) { return (void)code, false; }
  /// Request 3: the cache status window.
  virtual void OpenCacheStatus() {}
  /// Request 20: the media file a remote named, onto the timeline at the play head.
  virtual void AddRemoteFile(const std::u16string& name) = 0;
};

/// The frame operation of an ADR request code (32 to 46); false for a code that needs
/// the ADR list window's own operations.
bool AdrRequestCommand(int32_t code, FrameCommand* command);

/// Empties the rings into `host`; the number of entries taken.
int DrainFrameRequests(FrameRequestHost& host);
/// Serves one transport request code.
void ServeTransportRequest(int32_t code, FrameRequestHost& host);
