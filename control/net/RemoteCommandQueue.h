// The remote command queue: the codes the network servers post for the main frame,
// which takes them on its timer and turns them into actions (RemoteCommandAction).
// A ring of 10 slots holds at most 9 codes; a code posted to a full ring is dropped
// with "Q overflow with %d".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/RequestQueue.h"

class RemoteCommandQueue {
 public:
  static constexpr int kSlots = 10;

  /// The program's queue.
  static RemoteCommandQueue& Instance();

  /// False (logged) when the ring was full and the code was dropped.
  bool Post(int32_t code);
  /// The oldest code, or false when empty.
  bool Take(int32_t* code);
  /// Codes dropped for a full ring since the start.
  uint64_t Overflows() const;
  /// Empties the ring (tests).
  void Clear();

 private:
  RequestQueue<int32_t, kSlots> m_ring;
};

/// Puts a code into the program's queue.
inline bool PostRemoteCommand(int32_t code) { return RemoteCommandQueue::Instance().Post(code); }

/// Remote command codes.
enum RemoteCommand : int32_t {
  kRemoteStop = 0,
  kRemotePlay = 1,
  kRemoteExit = 2,
  kRemoteTransportExercise = 4,
  kRemoteRewind = 9,
  kRemoteFastForward = 10,
  kRemoteAddFile = 20,
  kRemoteFirstAdr = 32,
  kRemoteLastAdr = 46,
};

/// What the main frame does with a code: an action and its integer argument (-1 for
/// none), or none (-1) when the code is served otherwise (the add-file request, the
/// transport exercise, the ADR cue list editor).
struct RemoteCommandMapping {
  int32_t action = -1;
  int32_t argument = -1;
  const char* what = "";
};
RemoteCommandMapping RemoteCommandAction(int32_t code);

/// The name of the file a text command asked to add (code 20), as it stands at the
/// last text command; empty when the command was not a valid add.
std::u16string GetRemoteAddFileName();
void SetRemoteAddFileName(const std::u16string& name);

/// Takes every code of the program's queue, as the main frame does on its timer, and
/// posts the actions they stand for through the program's dispatcher; `report` (may
/// be empty) hears each code, its mapping and whether the dispatcher took the action.
/// Codes without an action go to `report` only. Answers the number of codes taken.
int DrainRemoteCommands(const std::function<void(int32_t code, const RemoteCommandMapping& mapping, bool done)>& report);
