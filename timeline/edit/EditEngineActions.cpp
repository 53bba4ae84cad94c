// The engine's face as an action handler: every action the engine registers runs here
// on the dispatching thread, under the engine lock, and asks for its display update
// once the lock has been released.
//
// Order of a call: the audition guard (before the lock), the engine lock, the case
// (an action without the arguments its case reads answers false), the lock released,
// then the display update, posted.
#include <cstdlib>
#include <string>

#include "actions/ActionArguments.h"
#include "actions/ActionMacros.h"
#include "actions/GenericActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "platform/OsThread.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditDisplay.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/GateScan.h"
#include "timeline/model/VClip.h"

namespace {

// Display masks that a case of RunAction leaves in its display out-parameter. Zero means no update
// is posted at all. The others are bits that can be joined, so kTrackLayout is 2 | 8 = 10.
constexpr uint32_t kNoDisplay = 0;
constexpr uint32_t kRedraw = 1;
constexpr uint32_t kTrackLayout = 2 | 8;

// The transport's loop range and last record times (module MT_TCS).
constexpr int32_t kTransportModule = 17;
constexpr int32_t kFromTime = 448;
constexpr int32_t kToTime = 449;
constexpr int32_t kRecInTime = 450;
constexpr int32_t kRecOutTime = 451;
constexpr int32_t kTransportLoop = 302;
// Handed to SetInt in place of 0 or 1 when action 40 carries mode 2.
constexpr int32_t kToggleValue = int32_t(0xCAFE0001u);
constexpr int32_t kChangeMediaOfClips = 258;

/// The arguments of an action; ActionException when it carries none, or fewer than
/// the case reads.
const GenericActionArguments& Arguments(const Action& action, int count) {
  // The callers pass the position of the argument they are about to read as the count, so reading
  // argument 2 needs at least two parameters. The exception never leaves the engine: HandleAction
  // catches it and answers false.
  const GenericActionArguments* args = action.GetArguments();
  if (!action.HasArguments() || args == nullptr || args->GetParamCount() < count) {
    throw ActionException(u"Action has No Arguments");
  }
  return *args;
}

// Positions run from 1 to 3. Any value other than 1 or 2 reads the third text, so callers must
// stay in that range.
const char16_t* ParamText(const GenericActionArguments& args, int which) {
  return which == 1 ? args.GetParam1Text() : which == 2 ? args.GetParam2Text() : args.GetParam3Text();
}

/// An integer argument (a flag reads as 0 or 1).
int32_t ArgInt(const Action& action, int which) {
  const GenericActionArguments& args = Arguments(action, which);
  const char16_t* text = ParamText(args, which);
  if (text == nullptr) throw ActionException(u"Action has No Arguments");
  const std::string narrow = plat::Utf16ToUtf8(text);
  // The flag words are matched exactly, in lower case, before the number is tried. Any other
  // spelling falls through to strtol and throws, as it has no leading digits.
  if (narrow == "true") return 1;
  if (narrow == "false") return 0;
  char* end = nullptr;
  const long value = std::strtol(narrow.c_str(), &end, 10);
  // Only a text with no leading number is refused. "-12" gives -12 and "12 dB" gives 12, since
  // what follows the digits is ignored, while an empty text throws.
  if (end == narrow.c_str()) throw ActionException(u"Action argument is not a number");
  return static_cast<int32_t>(value);
}

/// A time argument as its text form carries it; the undefined time stays undefined.
SAMPLE64 ArgTime(const Action& action, int which) {
  const GenericActionArguments& args = Arguments(action, which);
  const char16_t* text = ParamText(args, which);
  // Too few parameters still throw in Arguments, but a parameter whose text is null gives time
  // zero here, not the undefined time and not an exception as in ArgInt.
  SAMPLE64 time(int64_t(0));
  if (text != nullptr) time.FromString(text);
  return time;
}

/// An action argument time; undefined stands for the play head.
SAMPLE64 OrPlayhead(const SAMPLE64& time, const SAMPLE64& now) { return time.IsUndefined() ? now : time; }

// Writes one edge of the transport loop: end 0 is the start, any other value is the end. The loop
// is kept as studio parameters, not in the engine, so nothing can be stored without a studio. An
// undefined time is refused, leaving the edge as it was.
bool SetLoopTime(int32_t end, const SAMPLE64& time) {
  EditEngineStudio* studio = EditEngineStudio::Get();
  if (studio == nullptr || time.IsUndefined()) return false;
  studio->SetPtu(kTransportModule, 0, end == 0 ? kFromTime : kToTime, time.GetPtu());
  return true;
}

// Reads a transport parameter back as a time. The stored value needs the time domain to be
// converted; without one the result is just a default-constructed SAMPLE64.
SAMPLE64 TransportTime(int32_t parameter) {
  SAMPLE64 time;
  if (g_pTimeDomain != nullptr) {
    time.FromPtu(EditEngineStudio::ReadPtu(kTransportModule, 0, parameter), *g_pTimeDomain);
  }
  return time;
}

}  // namespace

bool EditEngine::HandleAction(Ptr<Action> action) {
  if (!action) return false;
  const int32_t id = action->GetActionId();
  // The play head is read once, before the lock, and handed down, so every step of one action
  // works from the same position even while the transport is running.
  const SAMPLE64 now = GetCurrentTime();
  // Refused before the engine is touched (IsActionAllowedDuringAudition warns).
  if (IsInAuditionMode() && !IsActionAllowedDuringAudition(id)) return false;
  // This action leaves before the lock and the try block below, so it needs its own handler for a
  // missing or unreadable argument.
  if (id == kChangeMediaOfClips) {
    // The file dialog is modal: the operation takes the engine lock once it has a file.
    try {
      return ChangeMediaOfClips(ArgInt(*action, 1) != 0);
    } catch (const ActionException&) {
      return false;
    }
  }
  bool result = false;
  uint32_t display = kNoDisplay;
  {
    // The inner braces end the lock's life before the display update is requested. Moving that
    // request inside them would post it with the engine still locked.
    AutoLockCS lock(m_lock);
    try {
      result = RunAction(id, *action, now, display);
    } catch (const ActionException&) {
      result = false;
      // Many cases set their mask before reading their arguments. Action 65, for example, asks for
      // kAllDisplay and may then throw in ArgInt, so the mask has to be cleared here or a refused
      // action would still redraw.
      display = kNoDisplay;
    }
  }
  // The mask alone decides, not the result: a case that set its mask and then returned false still
  // gets its update.
  if (display != kNoDisplay) RequestDisplayUpdate(display, false);
  return result;
}

// Turns a symbolic point into a time for one edge, where end 0 is the start. Point -1 is the play
// head, -2 the edge of a run of clips and -3 the edge of the stored project extent. The answer is
// false when the point cannot be resolved, and time must then not be used. The loop variant
// ignores the edit range altogether and never sets restart.
bool EditEngine::ResolveRangePoint(int32_t end, int32_t point, bool forLoop, const SAMPLE64& now, SAMPLE64& time,
                                   bool& restart) {
  restart = false;
  time = now;
  if (point == -1) return true;
  if (point == -2) {
    EditRange range;
    // For the edit range, an existing range is passed along to the edge search. For the loop, or
    // when there is no range, the search gets null.
    const bool haveRange = !forLoop && GetRange(range, now);
    SAMPLE64 edge = now;
    if (!FindClipRunEdge(end, edge, haveRange ? &range : nullptr)) return false;
    time = edge;
  } else if (point == -3) {
    SAMPLE64 start, finish;
    if (!GetStoredProjectExtent(start, finish)) return false;
    time = end == 0 ? start : finish;
  } else {
    return false;  // locator numbers are not points of a range
  }
  if (time.IsUndefined()) return false;
  if (!forLoop) {
    EditRange range;
    // Restart is set only in range state 1, when the play head lies exactly on the opposite edge.
    // With a range of 100 to 200 and the play head at 200, setting the start gives true, while
    // setting the end does not. Point -1 has returned earlier and so never restarts.
    if (GetRange(range, now) && GetRangeState() == 1) restart = end == 0 ? now == range.end : now == range.start;
  }
  return true;
}

bool EditEngine::RunAction(int32_t id, const Action& a, const SAMPLE64& now, uint32_t& display) {
  // Clipboard and head/tail edits are left alone while automation is being edited.
  const bool automation =
      EditEngineStudio::ReadInt(EditEngineStudio::kEditAutomationComponent, 0, EditEngineStudio::kEditAutomation) != 0;
  // These actions are swallowed and reported as done, with no display update. Action 63 is left
  // out of the two ranges because its case tests automation itself.
  if (automation && ((id >= 57 && id <= 62) || (id >= 64 && id <= 67))) return true;
  switch (id) {
    // Track selection.
    case 36: {
      // (first track, count, track to make current); the first becomes the destination.
      const int32_t first = ArgInt(a, 1);
      const int32_t count = ArgInt(a, 2);
      const int32_t current = ArgInt(a, 3);
      const bool ghost = IsClipboardGhostOn();
      const bool audition = IsInAuditionMode();
      if (ghost && !audition) SetClipboardGhost(false);
      // Uses the ghost state read before it was switched off. Asking again here would miss that
      // the ghost has just gone and that more than the track layout needs drawing.
      display = ghost ? kAllDisplay : kTrackLayout;
      // A negative count is treated as zero: first 3 with count 2 passes 3 and 5, with count -1 it
      // passes 3 and 3.
      SelectTrackRange(first, first + (count > 0 ? count : 0), current);
      // During audition the auditioned clips follow the selection instead.
      if (audition) {
        MoveAuditionClipsTrack();
      } else {
        SetDestinationTrackIndex(first);
      }
      return true;
    }
    case 37:
      SelectTracksFromTrackSet(GetActionArguments<37>(const_cast<Action&>(a)).GetParam1(), true, true);
      display = kTrackLayout;
      return true;
    case 38:
      SelectAllTracks();
      display = kTrackLayout;
      return true;
    case 39: {
      const int32_t current = ArgInt(a, 1);
      // With the clipboard ghost on, the action counts as handled but leaves the selection alone.
      if (IsClipboardGhostOn()) return true;
      SelectArmedTracks(current);
      display = kTrackLayout;
      return true;
    }
    case 40: {
      const int32_t number = ArgInt(a, 1);
      const int32_t mode = ArgInt(a, 2);
      int32_t type = kAudio;
      // Translates the track number into a channel within its media type and sets type on the way,
      // which then picks the video or audio component. A negative channel means there is nothing
      // to set, and the action still answers true.
      const int32_t channel = TrackIndexToTypeIndex(number, type);
      EditEngineStudio* studio = EditEngineStudio::Get();
      if (channel >= 0 && studio != nullptr) {
        studio->SetInt(type == kVideo ? EditEngineStudio::kVideoComponent : EditEngineStudio::kAudioComponent,
                       channel, EditEngineStudio::kModuleIsSelected, mode == 2 ? kToggleValue : mode, true);
      }
      return true;
    }
    case 41:
      ToggleSelectionSelectedTracks();
      display = kTrackLayout;
      return true;

    // Clipboard and clip edits.
    case 57: display = kRedraw; return CopySelectedClips(now);
    case 58: display = kRedraw; return SplitSelectedClips(now, 3, true, nullptr, nullptr, false);
    case 59: display = kRedraw; return SplitSelectedClips(now, 4, true, nullptr, nullptr, false);
    case 60: display = kAllDisplay; return SelectedClipsToClipboard(now, true, 1, true);
    case 61: display = kAllDisplay; return SplitSelectedClips(now, 1, true, nullptr, nullptr, false);
    case 62: display = kAllDisplay; return SplitSelectedClips(now, 2, true, nullptr, nullptr, false);
    case 63: {
      const bool fades = ArgInt(a, 1) != 0;
      if (automation) return NotBuilt("DeleteAutomation");
      display = kAllDisplay;
      return DeleteClips(now, fades);
    }
    case 64: display = kAllDisplay; return HeadSelectedClips(now, false);
    case 65: display = kAllDisplay; return RestoreHeadSelectedClips(now, ArgInt(a, 1) != 0, false);
    case 66: display = kAllDisplay; return TailSelectedClips(now, false);
    case 67: display = kAllDisplay; return RestoreTailSelectedClips(now, ArgInt(a, 1) != 0, false);
    case 68: {
      const int32_t mode = ArgInt(a, 1);
      display = kAllDisplay;
      switch (mode) {
        case 1: return RestoreHeadSelectedClips(now, false, true);
        case 2: return RestoreTailSelectedClips(now, false, true);
        // Only mode 3 reads a second argument, so modes 1 and 2 work with a single one.
        case 3: return TrimSelectedClipsBy(ArgTime(a, 2));
        default: return false;
      }
    }
    case 69: display = kAllDisplay; return HeadSelectedClips(now, true);
    case 70: display = kAllDisplay; return TailSelectedClips(now, true);
    case 71: {
      const bool selectedOnly = ArgInt(a, 1) != 0;
      const SAMPLE64 amount = ArgTime(a, 2);
      display = kAllDisplay;
      // The undefined time stands for "selected clips only" here; otherwise the play head is
      // passed.
      return OffsetMediaInSelectedClips(selectedOnly ? SAMPLE64::Undefined() : now, amount);
    }
    case 73:
    case 74: {
      const int32_t overlap = ArgInt(a, 1);
      display = kAllDisplay;
      return FillRegionWithClipboard(overlap, id == 74);
    }
    case 75:
    case 76: {
      // Splits always take the clips that cross the range; the range type comes back.
      display = kRedraw;
      int32_t oldType = 0;
      // The range type is switched to 0 for the split and the old one kept in oldType. Both
      // branches below must run on to the restoring call, so do not return early between the two,
      // or the user's range type stays changed.
      SetRangeType(0, true, &oldType);
      bool done = false;
      if (id == 75) {
        EditRange range;
        // Both edges count as inside. With a range of 100 to 200 and range.on at 2, a play head at
        // 200 splits, while 201 only warns and answers false.
        if (GetRange(range, now) && range.on == 2 && (now < range.start || range.end < now)) {
          UserWarning(u"Not in Range");
        } else {
          done = SplitSelectedClips(now, 0, true, nullptr, &range, false);
        }
      } else {
        done = SplitRange(nullptr, true, true);
      }
      SetRangeType(oldType, true);
      return done;
    }
    case 77: display = kRedraw; return InsertSpace(now, true);
    case 78: {
      const int32_t mode = ArgInt(a, 1);
      display = kAllDisplay;
      return MuteSelectedClips(now, mode);
    }
    case 79: {
      const SAMPLE64 amount = ArgTime(a, 1);
      display = kAllDisplay;
      return NudgeSelectedClips(now, amount);
    }
    case 80: {
      const SAMPLE64 amount = ArgTime(a, 1);
      const bool first = ArgInt(a, 2) != 0;
      const bool second = ArgInt(a, 3) != 0;
      display = kAllDisplay;
      return NudgeSyncSelectedClips(now, amount, first, second);
    }
    case 81: display = kAllDisplay; ReverseSelectedClips(now); return true;
    case 82:
      display = kRedraw;
      return CleaveClips(now);
    case 99: {
      const bool backwards = ArgInt(a, 1) != 0;
      display = kAllDisplay;
      return Rotate(now, backwards);
    }
    // The flag is inverted on the way: argument 0 passes true.
    case 159: display = kRedraw; return RegenerateProfiles(now, ArgInt(a, 1) == 0);
    case 165:
    case 166: {
      const int32_t gain = ArgInt(a, 1);
      const bool trim = id == 166;
      ForEachSelectedAudioClip(
          [gain, trim](const Ptr<VClip>& clip) {
            // Action 165 sets the gain, 166 adds to it, both in tenths of a dB. For a clip at -30
            // and an argument of 15, action 165 gives 15 and 166 gives -15. A clip already at its
            // target is not written and reports false.
            const int32_t target = trim ? clip->GetGainTenthsDb() + gain : gain;
            if (target == clip->GetGainTenthsDb()) return false;
            clip->SetGainTenthsDb(target);
            return true;
          },
          false, false, 3, false);
      display = kRedraw;
      return true;
    }
    case 169: {
      const int32_t level = ArgInt(a, 1);
      const bool trim = ArgInt(a, 2) != 0;
      SetTracksDisplayLevel(level, trim);
      display = kRedraw;
      return true;
    }

    // The edit range and the transport loop.
    case 211: {
      // The range and loop cases from here to 218 leave the display mask at zero, so HandleAction
      // posts no update for them.
      const int32_t end = ArgInt(a, 1);
      const SAMPLE64 time = OrPlayhead(GetActionArguments<211>(const_cast<Action&>(a)).GetParam2(), now);
      LogMessage("Action::SetRangeTime. Thread %d", int(plat::CurrentThreadId()));
      return end == 0 ? SetRangeFrom(time, false) : SetRangeTo(time, false);
    }
    case 212: {
      const int32_t end = ArgInt(a, 1);
      const int32_t point = ArgInt(a, 2);
      LogMessage("Action::SetRangePoint. Thread %d", int(plat::CurrentThreadId()));
      SAMPLE64 time;
      bool restart = false;
      if (!ResolveRangePoint(end, point, false, now, time, restart)) {
        LogMessage("Action::SetRangePoint unsupported or invalid point %d", point);
        return false;
      }
      return end == 0 ? SetRangeFrom(time, restart) : SetRangeTo(time, restart);
    }
    case 213: return SetRangeOn(ArgInt(a, 1), true);
    case 214: return SetRangeType(ArgInt(a, 1), true);
    case 215: {
      const int32_t end = ArgInt(a, 1);
      return SetLoopTime(end, OrPlayhead(GetActionArguments<215>(const_cast<Action&>(a)).GetParam2(), now));
    }
    case 216: {
      const int32_t end = ArgInt(a, 1);
      const int32_t point = ArgInt(a, 2);
      SAMPLE64 time;
      bool restart = false;
      if (!ResolveRangePoint(end, point, true, now, time, restart)) {
        LogMessage("Action::SetLoopRangePoint unsupported or invalid point %d", point);
        return false;
      }
      return SetLoopTime(end, time);
    }
    case 217: {
      const int32_t source = ArgInt(a, 1);
      const int32_t loopNow = ArgInt(a, 2);
      SAMPLE64 start, end;
      // Source 0 takes the edit range, 1 the last record times and 2 the clip under the play head
      // on the current track. Only a missing range is reported to the user; the other failures
      // just answer false.
      if (source == 0) {
        if (!GetRangeTimes(now, start, end)) {
          UserMessage(u"No Range");
          return false;
        }
      } else if (source == 1) {
        start = TransportTime(kRecInTime);
        end = TransportTime(kRecOutTime);
      } else if (source == 2) {
        const Ptr<VClip> clip = GetClipOnCurrentTrack(now);
        if (!clip) return false;
        start = clip->GetStart();
        end = clip->GetEnd();
      } else {
        return false;
      }
      if (!SetLoopTime(0, start) || !SetLoopTime(1, end)) return false;
      // Runs only after both edges have been accepted, so looping is not triggered on a half-set
      // range.
      if (loopNow != 0) Actions::GetInstance().DoAction(kTransportLoop);
      return true;
    }
    case 218: return SetEditDepth(ArgInt(a, 1), true);

    // The video track's display.
    case 237: SetIfVideoTrackIsDisplayed(ArgInt(a, 1)); return true;
    case 238: SetIfVideoTrackIsDisplayed(m_videoTrackDisplayed ? 0 : 1); return true;

    // Clip processing.
    case 251: {
      // The gate runs with the stored settings, their handles at the project's rates.
      GateSettings stored = g_editorSettings.gate;
      // Works on a local copy, so the stored editor settings keep their own values. The order
      // matters: the times are updated first, the result is handed to the engine, and the handles
      // are then clamped on m_gateSettings, which is what the gate runs with.
      GateSettings::UpdateTimes(stored);
      SetGateSettings(stored);
      GateSettings::ClampHandles(m_gateSettings);
      return ProcessGate(m_gateSettings);
    }
    case 252: return PhaseInvertSelectedAudioClips();
    case 253: return LRSwitchSelectedAudioClips();
    case 254: return MakeSelectedClipsOverwriteable();
    case 257: return RemoveHiddenClips();
    case 310: return JoinSplit(now);
    default: break;
  }
  // Not one of the engine's actions: nothing was done, and the caller is told so.
  LogMessage("EditEngine - unknown action %d. Thread %d", id, int(plat::CurrentThreadId()));
  return false;
}

void EditEngine::SelectAllTracks() {
  // HandleAction already holds this lock when it gets here through RunAction, so the lock has to
  // allow the same thread to enter again.
  AutoLockCS lock(m_lock);
  const int32_t count = GetTrackCount();
  for (int32_t i = 0; i < count; ++i) {
    // The first pass clears the selection over every track, displayed or not. The second selects
    // only through the displayed rows, so a track that is not displayed ends up unselected. The
    // selection is synchronised once, after both passes.
    if (const Ptr<VTrack> track = GetTrack(i); track && track->IsSelected()) SelectTrack(kAllMedia, i, 0, false);
  }
  const int32_t rows = GetDisplayedTrackCount();
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t index = DisplayedTrackToTrackIndex(row);
    if (index >= 0) SelectTrack(kAllMedia, index, 1, false);
  }
  SyncTrackSelection(true);
}

void EditEngine::ToggleSelectionSelectedTracks() {
  AutoLockCS lock(m_lock);
  const int32_t rows = GetDisplayedTrackCount();
  int32_t selected = 0;
  for (int32_t n = 0; n < rows; ++n) selected += IsTrackSelected(n) ? 1 : 0;
  // The majority decides for all tracks together; they are not flipped one by one. With 2 of 5
  // selected, 2 < 3 selects all. With 2 of 4, 2 < 2 fails, so a tie clears them all.
  const bool select = selected < rows - selected;
  for (int32_t n = 0; n < rows; ++n) SelectTrack(kAllMedia, n, select ? 1 : 0, false);
  SyncTrackSelection(true);
}
