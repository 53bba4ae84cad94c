/*
 * Builds and checks a fixed-capacity list of transport actions and works out which one follows the
 * current one. The constructor fills entry 0 unchecked, AddAction appends, and
 * InsertScheduledAction squeezes a timed action in right behind curAction. Validate then judges
 * the entries from curAction on. Nothing here moves curAction: GetNextActionIndex just reports an
 * index, and stepping is left to the caller.
 */
#include "engines/TransAction.h"

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "runtime/TimeDomain.h"

namespace {
constexpr const char* kAddAction = "TransAction::AddAction";
/// A scheduled action must come at least 0.25 s after the one inserted before it.
constexpr int64_t kScheduleGapPtu = kPtuPerSecond / 4;
}  // namespace

// The value is limited while still 64 bits wide, so the narrowing cannot wrap a huge speed into a
// wrong one.
int32_t ClampTransportVelocity(int64_t velocity) {
  if (velocity > kMaxTransportVelocity) return kMaxTransportVelocity;
  if (velocity < -kMaxTransportVelocity) return -kMaxTransportVelocity;
  return int32_t(velocity);
}

const char* TransModeName(int32_t mode) {
  switch (mode) {
    case TM_NONE: return "NONE";
    case TM_STOP: return "Stop";
    case TM_JOG: return "Jog";
    case TM_SHUTTLE: return "Shuttle";
    case TM_FASTFWD: return "FastFwd";
    case TM_REWIND: return "Rewind";
    case TM_PLAY: return "Play";
    case TM_RECORD: return "Record";
    case TM_REHEARSE: return "Rehearse";
    case TM_JUMP: return "JUMP";
    case TM_LOOP: return "LOOP";
    case TM_LOOPEND: return "LOOPEND";
    case TM_PAUSE: return "PAUSE";
    case TM_UNPAUSE: return "UNPAUSE";
    default: return "?";
  }
}

const char* TransPosName(int32_t pos) {
  switch (pos) {
    case TP_HERE: return "Here";
    case TP_LOCATE: return "Locate";
    case TP_SCHEDULE: return "Schedule";
    default: return "?";
  }
}

bool IsSchedulableMode(int32_t mode) {
  return mode == TM_STOP || mode == TM_PLAY || mode == TM_RECORD || mode == TM_REHEARSE;
}

bool IsMovingMode(int32_t mode) { return mode == TM_PLAY || mode == TM_RECORD || mode == TM_REHEARSE; }

// Takes the shorter way round the day, so times on both sides of midnight compare correctly: from
// 23:59:59 to 00:00:01 gives +2 s, and the reverse gives 2 s less than a day, which becomes -2 s.
// Exactly half a day stays positive.
int64_t SignedPtuDistance(const SAMPLE64& from, const SAMPLE64& to) {
  const TimeDomain& d = *g_pTimeDomain;
  int64_t distance = d.WrapPtu(to.GetPtu() - from.GetPtu());
  if (distance > d.GetHalfDay()) distance -= d.GetPtuPerDay();
  return distance;
}

TransAction::TransAction(int32_t mode, int32_t pos, SAMPLE64 time) : curAction(0), nAction(1) {
  actions[0].mode = mode;
  actions[0].pos = pos;
  // A time is kept just for a locate; for other positions the argument is dropped.
  actions[0].time = pos == TP_LOCATE ? time : SAMPLE64();
}

bool TransAction::AddAction(int32_t mode, int32_t pos, SAMPLE64 time) {
  if (nAction < 0 || nAction > kMaxActions - 1) {
    LogMessage("%s overflow", kAddAction);
    return false;
  }
  if (mode == TM_LOOP) pos = TP_HERE;
  if (mode == TM_LOOPEND) {
    pos = TP_HERE;
    // A loop end needs two entries before it, and the last must not be above TM_JUMP. This relies
    // on the numeric order of the mode constants, so renumbering them changes what is accepted.
    if (nAction < 2 || actions[nAction - 1].mode > TM_JUMP) {
      LogMessage("%s loop error", kAddAction);
      return false;
    }
  }
  TransActionEntry entry;
  entry.mode = mode;
  entry.pos = pos;
  switch (pos) {
    case TP_HERE:
      break;
    case TP_LOCATE:
      entry.time = time;
      break;
    case TP_SCHEDULE: {
      if (!IsSchedulableMode(mode)) {
        LogMessage("%s cannot schedule %s", kAddAction, TransModeName(mode));
        return false;
      }
      // A leading LOOP marker does not make the action after it the second one.
      const bool first = nAction == 0 || (nAction == 1 && actions[0].mode == TM_LOOP);
      if (first) {
        LogMessage("%s 1st action cannot be scheduled", kAddAction);
        return false;
      }
      entry.time = time;
      break;
    }
    default:
      LogMessage("%s invalid", kAddAction);
      return false;
  }
  // The entry is stored after every check has passed, so a refused action leaves the list
  // unchanged.
  actions[nAction++] = entry;
  return true;
}

bool TransAction::Validate() const {
  if (curAction < 0 || curAction >= nAction || nAction > kMaxActions) return false;
  for (int32_t i = curAction; i < nAction; ++i) {
    const TransActionEntry& a = actions[i];
    bool posOk = false;
    switch (a.mode) {
      case TM_STOP:
      case TM_PLAY:
      case TM_RECORD:
      case TM_REHEARSE:
        posOk = a.pos == TP_HERE || a.pos == TP_LOCATE || (a.pos == TP_SCHEDULE && i != 0);
        break;
      case TM_JOG:
      case TM_SHUTTLE:
      case TM_FASTFWD:
      case TM_REWIND:
        posOk = a.pos == TP_HERE || a.pos == TP_LOCATE;
        break;
      case TM_JUMP:
        posOk = a.pos == TP_LOCATE;
        break;
      case TM_LOOP:
      case TM_LOOPEND:
        posOk = a.pos == TP_HERE;
        break;
      case TM_PAUSE:
      case TM_UNPAUSE:
        // AddAction refuses a scheduled pause, but InsertScheduledAction stores whatever mode it
        // is given, so such an entry can reach this check.
        posOk = a.pos == TP_HERE || a.pos == TP_LOCATE || a.pos == TP_SCHEDULE;
        break;
      default:
        LogMessage("TransAction::Validate action[%d]: invalid mode %d", i, a.mode);
        return false;
    }
    if (!posOk) {
      LogMessage("TransAction::Validate action[%d] %s: invalid TransPos %d (%s)", i, TransModeName(a.mode), a.pos,
                 TransPosName(a.pos));
      return false;
    }
  }
  return true;
}

int32_t TransAction::GetNextActionIndex() const {
  const int32_t next = curAction + 1;
  if (next >= nAction) return -1;
  if (next <= 0 || curAction >= kMaxActions - 1 || actions[next].mode == TM_NONE) {
    LogMessage("TransAction::GetNextActionIndex TransAction malformed");
    return -1;
  }
  // A loop end is never returned itself; control goes back to the nearest LOOP before it, or to
  // entry 0 if none is found. With Play, LOOP, Play, Stop, LOOPEND and curAction 3, the result is
  // 1.
  if (actions[next].mode == TM_LOOPEND) {
    for (int32_t i = next - 1; i >= 1; --i) {
      if (actions[i].mode == TM_LOOP) return i;
    }
    return 0;
  }
  return next;
}

bool TransAction::InsertScheduledAction(int32_t mode, SAMPLE64 time) {
  if (nAction < 1 || nAction > kMaxActions - 1 || curAction > kMaxActions - 2 || nAction < curAction + 1) {
    LogMessage("TransAction::InsertScheduledAction no room at %d of %d", curAction + 1, nAction);
    return false;
  }
  const int32_t at = curAction + 1;
  // The new action goes in front of the waiting one, so it must lie at least 0.25 s earlier. With
  // the waiting one at 10 s, 9.75 s is accepted and 9.8 s refused.
  if (at < nAction && actions[at].pos == TP_SCHEDULE && SignedPtuDistance(time, actions[at].time) < kScheduleGapPtu) {
    LogMessage("TransAction::InsertScheduledAction no time");
    return false;
  }
  // Copying from the end down keeps each entry from being overwritten before it has moved.
  // curAction stays valid because the shift starts behind it.
  for (int32_t i = nAction; i > at; --i) actions[i] = actions[i - 1];
  actions[at].mode = mode;
  actions[at].pos = TP_SCHEDULE;
  actions[at].time = time;
  ++nAction;
  return true;
}

void TransAction::Dump(const char* heading) const {
  if (!debugflags::TcsDebug.IsOn()) return;
  if (heading != nullptr) debugflags::TcsDebug.Debug("%s:", heading);
  // The second bound keeps the reads inside the array even if nAction is too large, since a
  // malformed list may be dumped too.
  for (int32_t i = 0; i < nAction && i < kMaxActions; ++i) {
    const TransActionEntry& a = actions[i];
    debugflags::TcsDebug.Debug("[%d]%c%-8s %-8s %S", i, i == curAction ? '>' : ' ', TransModeName(a.mode),
                               TransPosName(a.pos), a.time.ToString());
  }
}
