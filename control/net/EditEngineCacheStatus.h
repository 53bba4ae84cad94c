// EditEngineCacheStatus: the transport-control server's answer to "which frames around
// the play head are in the video cache", read from the first track of the edit engine
// when it is a video track. Called on the server's connection thread: the track list
// is read under the edit engine's lock, the cache protects itself.
#pragma once

#include <cstdint>
#include <functional>

#include "control/net/QuillonTcpTransportServer.h"
#include "runtime/Sample64.h"

class EditEngine;

class EditEngineCacheStatus : public TransportCacheStatusSource {
 public:
  /// The play head: the audio engine's current time unless a test gives its own.
  using Clock = std::function<SAMPLE64()>;

  explicit EditEngineCacheStatus(EditEngine& edit, Clock now = Clock());

  /// n = the cache's frame slots (at most 128) from n/2 frames before the play head
  /// (wrapping within the day); 0 and an all-clear map without a video track first.
  int32_t FillCacheStatus(uint8_t (&map)[128]) override;

 private:
  EditEngine& m_edit;
  Clock m_now;
};
