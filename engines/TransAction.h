// TransAction: one transport request, a short script of up to ten actions.
//
// Each action is a mode (what the transport should do), a position kind (here, at a
// located time, or when the timebase reaches a time) and a time. The transport
// control server executes a request from its first action on; LOOP and LOOPEND mark a
// part that repeats until another request arrives. The record is a plain value of
// 168 bytes, copied whole between threads.
#pragma once

#include <cstdint>

#include "runtime/Sample64.h"

/// Transport modes. Values are stored and exchanged, so they never change.
enum TransMode : int32_t {
  TM_NONE = 0,
  TM_STOP = 1,
  TM_JOG = 2,
  TM_SHUTTLE = 3,
  TM_FASTFWD = 4,
  TM_REWIND = 5,
  TM_PLAY = 6,
  TM_RECORD = 7,
  TM_REHEARSE = 8,
  TM_JUMP = 1000,
  TM_LOOP = 1001,
  TM_LOOPEND = 1002,
  TM_PAUSE = 1003,
  TM_UNPAUSE = 1004,
};

/// Where an action takes effect.
enum TransPos : int32_t {
  TP_HERE = 0,      // at the current position
  TP_LOCATE = 1,    // at the given time
  TP_SCHEDULE = 2,  // when the timebase reaches the given time
};

/// Velocities are in 1/10000 of the normal play rate and never leave this range.
constexpr int32_t kMaxTransportVelocity = 360000000;
int32_t ClampTransportVelocity(int64_t velocity);

/// "NONE", "Stop", ... "UNPAUSE"; "?" for any other value.
const char* TransModeName(int32_t mode);
/// "Here", "Locate", "Schedule"; "?" for any other value.
const char* TransPosName(int32_t pos);
/// Stop, Play, Record and Rehearse may wait for a scheduled time.
bool IsSchedulableMode(int32_t mode);
/// Play, Record or Rehearse.
bool IsMovingMode(int32_t mode);
/// `to` - `from` in PTU, taken as a signed distance within the day of the current
/// time domain (at most half a day either way).
int64_t SignedPtuDistance(const SAMPLE64& from, const SAMPLE64& to);

struct TransActionEntry {
  int32_t mode = TM_NONE;
  int32_t pos = TP_HERE;
  SAMPLE64 time;  // zero unless pos is Locate or Schedule
};

class TransAction {
 public:
  static constexpr int32_t kMaxActions = 10;

  /// An empty request.
  TransAction() = default;
  /// A request of one action; the time is kept only for pos Locate.
  TransAction(int32_t mode, int32_t pos, SAMPLE64 time = SAMPLE64());

  /// Appends an action; false (logged) when it does not fit the rules of a request.
  bool AddAction(int32_t mode, int32_t pos, SAMPLE64 time = SAMPLE64());
  /// Whether the actions from curAction on are well formed (failures are logged).
  bool Validate() const;
  /// The index of the action after the current one (a LOOPEND leads back to its
  /// LOOP); -1 when the request is finished or malformed.
  int32_t GetNextActionIndex() const;
  /// Inserts (mode, Schedule, time) right after the current action.
  bool InsertScheduledAction(int32_t mode, SAMPLE64 time);
  /// Writes the actions to the log under an optional heading.
  void Dump(const char* heading) const;

  const TransActionEntry& Current() const { return actions[curAction]; }
  TransActionEntry& Current() { return actions[curAction]; }

  int32_t curAction = 0;
  int32_t nAction = 0;
  TransActionEntry actions[kMaxActions];
};

static_assert(sizeof(TransActionEntry) == 16, "a transport action is 16 bytes");
static_assert(sizeof(TransAction) == 168, "a transport request is 168 bytes");
