/*
 * Turns a menu or key command id into an action and dispatches it. CommandAction looks in the
 * fixed table first and otherwise works the arguments out from the edit engine, whose state is
 * read anew on each call, so one id can post different arguments or nothing from one press to the
 * next. PostCommandAction dispatches the result and logs the outcome, and BindPostedCommands
 * routes the ids to it. The text functions describe the same commands without building an action,
 * so BuildWorkedOut, IsWorkedOut, WorkedOutText and the id ranges in the binding and listing loops
 * must change together.
 */
#include "gui/frame/MainFrameCommandTable.h"

#include <algorithm>
#include <string>

#include "actions/Action.h"
#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Log.h"
#include "gui/draw/CommandRouter.h"
#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"

namespace {

// Each row holds a command id, an action id and up to three parameter texts. Command ids must be
// unique, since the lookup stops at the first match, while an action id may repeat: 33861 to 33863
// all post action 120 with a different first parameter.
constexpr PostedCommand kFixed[] = {
    // Transport.
    {32773, 0, u"10000"},
    {32775, 0, u"-10000"},
    {32774, 1},
    {32780, 3},
    {32781, 4},
    {32813, 2, u"0", u"0"},
    {33988, 6},
    {33989, 0, u"20000"},
    {33994, 0, u"40000"},
    {33992, 0, u"5000"},
    {33991, 0, u"-10000"},
    {33993, 0, u"-5000"},
    {33990, 0, u"-20000"},
    {33996, 0, u"-40000"},
    {33995, 2, u"0", u"0"},
    {33997, 7},
    {33998, 110, u"0"},
    {1005, 26, u"0", u"0"},
    {1006, 83, u"0"},
    {1007, 84, u"0"},
    {1029, 91, u"0"},
    {1010, 92, u"0"},
    {1039, 101},
    {1040, 102},
    {34070, 128},
    // Edit.
    {57635, 60},
    {57634, 57},
    {57637, 72},
    {32815, 63, u"0"},
    {32784, 64},
    {32785, 66},
    {32786, 65, u"0"},
    {32787, 67, u"0"},
    {32818, 99, u"0"},
    {32791, 75},
    {32819, 62},
    {32817, 98, u""},
    {33897, 164, u"0"},
    {33902, 132},
    {34258, 188},
    {34269, 195},
    {34264, 126},
    {34281, 204},
    {34291, 82},
    {34292, 257},
    {57643, 96},
    {57644, 97},
    {33861, 120, u"0"},
    {33862, 120, u"1"},
    {33863, 120, u"2"},
    {34288, 214, u"1"},
    {34289, 214, u"0"},
    {32814, 78, u"0"},
    {32788, 95, u"0", u"0", u"0"},
    {33909, 95, u"1", u"0", u"0"},
    {33911, 95, u"2", u"0", u"0"},
    {33865, 73, u"0"},
    {32789, 121},
    {32807, 122},
    {32804, 124},
    {33932, 111, u"0", u"0"},
    // View, tracks and machines.
    {33974, 157},
    {33968, 156},
    {286, 163},
    {34286, 114},
    {34234, 179},
    {284, 22},
    {287, 50},
    {32821, 48},
    {295, 52},
    {32820, 103},
    {32806, 160},
    {33895, 130},
    {33896, 131},
    {33848, 42, u"0", u"2"},
    {33849, 42, u"0", u"4"},
    {33850, 42, u"0", u"8"},
    {33851, 42, u"0", u"16"},
    {33852, 42, u"0", u"24"},
    {33853, 42, u"0", u"32"},
    {33855, 42, u"0", u"64"},
    {33854, 42, u"0", u"20000"},
    {34242, 176, u"0", u"0"},
    // Process, file and macros.
    {251, 159, u"1"},
    {252, 159, u"0"},
    {33941, 28},
    {33985, 27},
    {33977, 193},
    {34249, 186},
    {34254, 187},
    {34275, 197},
    {34271, 194},
    {34272, 196},
    {33905, 219, u""},
    {34327, 221, u""},
    {33908, 221, u""},
    {34285, 225, u""},
    {34255, 222, u""},
    {33904, 223, u""},
    {33936, 220, u""},
    {34326, 226, u""},
    {34328, 227, u""},
    {33986, 29},
    {32822, 105},
    {32823, 106},
    {32825, 108, u""},
};

// The video commands of the Process menu act only when the first track is a video track.
constexpr int kVideoOnly[] = {34249, 34254, 34275, 34271, 34272};

// The result points into the static table, so it stays valid; null means the id has no fixed row.
const PostedCommand* FindFixed(int command) {
  for (const PostedCommand& c : kFixed)
    if (c.command == command) return &c;
  return nullptr;
}

// No edit engine counts as no video track, so video-only commands post nothing then.
bool FirstTrackIsVideo() {
  EditEngine* edit = EditEngine::Get();
  return edit != nullptr && edit->HasVideoTrack();
}

// Null when the action cannot be created. A null text is skipped and leaves that parameter
// untouched.
Ptr<Action> Build(int action, const char16_t* first, const char16_t* second, const char16_t* third) {
  Ptr<Action> a = CreateAction(action);
  if (!a) return a;
  if (GenericActionArguments* args = a->HasArguments() ? a->GetArguments() : nullptr) {
    // The action's own parameter count decides what is set: a second text given to a one-parameter
    // action is dropped.
    const int count = args->GetParamCount();
    if (first != nullptr && count >= 1) args->SetParam1(first);
    if (second != nullptr && count >= 2) args->SetParam2(second);
    if (third != nullptr && count >= 3) args->SetParam3(third);
  }
  return a;
}

/// An action with int parameters, in order.
Ptr<Action> BuildInts(int action, std::initializer_list<int> values) {
  Ptr<Action> a = CreateAction(action);
  if (!a) return a;
  if (GenericActionArguments* args = a->HasArguments() ? a->GetArguments() : nullptr) {
    int i = 0;
    for (const int v : values) {
      // Values beyond the action's parameter count are ignored, so {0, 2, 0} sets just two on a
      // two-parameter action.
      if (i >= args->GetParamCount()) break;
      if (i == 0) args->SetParam1(v);
      if (i == 1) args->SetParam2(v);
      if (i == 2) args->SetParam3(v);
      ++i;
    }
  }
  return a;
}

/// The nudge commands: a move back is the wrapped time of a day less the nudge size.
Ptr<Action> BuildNudge(int action, bool back) {
  EditEngine* edit = EditEngine::Get();
  if (edit == nullptr) return Ptr<Action>();
  SAMPLE64 amount = edit->GetNudgeSize();
  // With a day of 1000 samples and a nudge of 10 this gives 990: going 990 forward wraps round to
  // 10 back, so the amount need not be negative.
  if (back) amount = SAMPLE64(GetSamplesPerDay()) - amount;
  Ptr<Action> a = CreateAction(action);
  GenericActionArguments* args = a && a->HasArguments() ? a->GetArguments() : nullptr;
  // Stricter than Build, which hands back an action that takes no arguments: a nudge without its
  // amount has no meaning, so nothing is posted.
  if (args == nullptr) return Ptr<Action>();
  args->SetParam1(amount);
  if (args->GetParamCount() >= 2) args->SetParam2(0);
  if (args->GetParamCount() >= 3) args->SetParam3(0);
  return a;
}

/// A track key: `track` counted from the first audio track when `videoAdjust` and the
/// first track is a video track.
int TrackOfKey(int track, bool videoAdjust) { return videoAdjust && FirstTrackIsVideo() ? track + 1 : track; }

// Shift+1..8 and Alt+Shift+1..8 name tracks 8 to 15 in the order of their ids.
constexpr int kShiftTracks[] = {34011, 34012, 34013, 34014, 34015, 34016, 34017, 34018};
// Paired by index with kShiftTracks: 34011 is track 9 and 34014 is track 8. The order is
// irregular, so the track cannot be had by subtracting from the id.
constexpr int kShiftTrackNumbers[] = {9, 14, 15, 8, 10, 11, 12, 13};
// Paired by index with kCtrlShiftNumbers: 34045 is track 11 and 34047 is track 10. The loops that
// search these pairs use literal lengths (8 and 6), which must grow with the arrays.
constexpr int kCtrlShiftTracks[] = {34045, 34046, 34047, 34048, 34049, 34050};
constexpr int kCtrlShiftNumbers[] = {11, 12, 10, 13, 14, 15};

// Null covers both an id that has no rule here and a rule that cannot apply now, such as a video
// command without a video track first.
Ptr<Action> BuildWorkedOut(int command) {
  switch (command) {
    case 33999: return BuildNudge(125, true);
    case 34000: return BuildNudge(125, false);
    case 34001: return BuildNudge(79, true);
    case 34002: return BuildNudge(79, false);
    case 34273: {
      EditEngine* edit = EditEngine::Get();
      if (edit == nullptr || edit->GetDisplayedTrackCount() <= 0) return Ptr<Action>();
      const int first = edit->DisplayedTrackToTrackIndex(0);
      const int last = edit->DisplayedTrackToTrackIndex(edit->GetDisplayedTrackCount() - 1);
      // The count spans track indexes, not displayed tracks: a first index of 2 and a last of 6
      // give 2, 5, -1, even if some index between them is not displayed.
      return BuildInts(36, {first, last - first + 1, -1});
    }
    // These three act on track 0 itself, which must be the video track; the numbered keys below
    // step over it.
    case 34069: return FirstTrackIsVideo() ? BuildInts(40, {0, 2}) : Ptr<Action>();
    case 34248: return FirstTrackIsVideo() ? BuildInts(51, {0, 2, 0}) : Ptr<Action>();
    case 34068: return FirstTrackIsVideo() ? BuildInts(115, {0, -1}) : Ptr<Action>();
    case 34043: return BuildInts(115, {TrackOfKey(8, true), -1});
    case 34044: return BuildInts(115, {TrackOfKey(9, true), -1});
    default: break;
  }
  // 34005 gives track 2, or track 3 when a video track comes first, so the key keeps naming the
  // third audio track.
  if (command >= 34003 && command <= 34010) return BuildInts(40, {TrackOfKey(command - 34003, true), 2});
  if (command >= 34019 && command <= 34026) return BuildInts(51, {TrackOfKey(command - 34019, true), 2, 0});
  // Tracks 8 to 15 are taken as they are, with no shift for a video track: 34030 is track 11
  // either way.
  if (command >= 34027 && command <= 34034) return BuildInts(51, {command - 34027 + 8, 2, 0});
  if (command >= 34035 && command <= 34042) return BuildInts(115, {TrackOfKey(command - 34035, true), -1});
  for (int i = 0; i < 8; ++i)
    if (kShiftTracks[i] == command) return BuildInts(40, {kShiftTrackNumbers[i], 2});
  for (int i = 0; i < 6; ++i)
    if (kCtrlShiftTracks[i] == command) return BuildInts(115, {kCtrlShiftNumbers[i], -1});
  // The range holds thirteen ids for twelve macros: 32838 plays macro 11, while 32839 would be
  // macro 12 and is turned down below.
  if (command >= 32827 && command <= 32839) {
    // Twelve quick macros (0 to 11): the command past Ctrl+F12 names none.
    if (command - 32827 >= kQuickMacroCount) {
      LogMessage("Quick macro %d does not exist (0 to %d)", command - 32827, kQuickMacroCount - 1);
      return Ptr<Action>();
    }
    return BuildInts(107, {command - 32827});
  }
  return Ptr<Action>();
}

// Tells whether an id has a rule, not whether it posts anything now: 32839 passes here although
// BuildWorkedOut returns null for it. 34003 to 34050 is one unbroken run of track keys.
bool IsWorkedOut(int command) {
  return (command >= 33999 && command <= 34002) || command == 34273 || (command >= 34003 && command <= 34050) ||
         command == 34068 || command == 34069 || command == 34248 || (command >= 32827 && command <= 32839);
}

/// What a worked-out command posts, in words.
std::string WorkedOutText(int command) {
  // The text does not look at the edit engine, so the possible shift is spelled out instead of
  // being added to the number.
  const auto track = [](int base, bool adjust) {
    return std::to_string(base) + (adjust ? " (+1 with a video track first)" : "");
  };
  switch (command) {
    case 33999: return "MoveHead(125) day-nudge 0 0";
    case 34000: return "MoveHead(125) nudge 0 0";
    case 34001: return "Nudge(79) day-nudge";
    case 34002: return "Nudge(79) nudge";
    case 34273: return "SelectTrack(36) first-shown shown-count -1";
    case 34069: return "SetTrackSelection(40) 0 2 (only with a video track first)";
    case 34248: return "ArmTrack(51) 0 2 0 (only with a video track first)";
    case 34068: return "ScrollerToggle(115) 0 -1 (only with a video track first)";
    case 34043: return "ScrollerToggle(115) " + track(8, true) + " -1";
    case 34044: return "ScrollerToggle(115) " + track(9, true) + " -1";
    default: break;
  }
  // The ranges from here on repeat those of BuildWorkedOut; a change in one place alone makes the
  // text differ from what is posted.
  if (command >= 34003 && command <= 34010) return "SetTrackSelection(40) " + track(command - 34003, true) + " 2";
  if (command >= 34019 && command <= 34026) return "ArmTrack(51) " + track(command - 34019, true) + " 2 0";
  if (command >= 34027 && command <= 34034) return "ArmTrack(51) " + track(command - 34027 + 8, false) + " 2 0";
  if (command >= 34035 && command <= 34042) return "ScrollerToggle(115) " + track(command - 34035, true) + " -1";
  for (int i = 0; i < 8; ++i)
    if (kShiftTracks[i] == command) return "SetTrackSelection(40) " + track(kShiftTrackNumbers[i], false) + " 2";
  for (int i = 0; i < 6; ++i)
    if (kCtrlShiftTracks[i] == command) return "ScrollerToggle(115) " + track(kCtrlShiftNumbers[i], false) + " -1";
  if (command >= 32827 && command <= 32839) {
    if (command - 32827 >= kQuickMacroCount) return "nothing (no quick macro " + std::to_string(command - 32827) + ")";
    return "MacroPlay(107) " + std::to_string(command - 32827);
  }
  return std::string();
}

// Gives "?" when the action table has no row or no name for the id, so callers can join the result
// without a check.
std::string ActionName(int action) {
  const ActionTableEntry* row = GetMacroFromAction(action);
  return row != nullptr && row->name != nullptr ? plat::Utf16ToUtf8(plat::WideView(row->name)) : "?";
}

}  // namespace

std::span<const PostedCommand> FixedPostedCommands() { return kFixed; }

// Does not depend on the edit engine: a video command counts even when there is no video track.
bool IsPostingCommand(int command) { return FindFixed(command) != nullptr || IsWorkedOut(command); }

Ptr<Action> CommandAction(int command) {
  if (const PostedCommand* c = FindFixed(command)) {
    // Tested on each call, so the command starts or stops posting as soon as the first track
    // changes.
    if (std::find(std::begin(kVideoOnly), std::end(kVideoOnly), command) != std::end(kVideoOnly) &&
        !FirstTrackIsVideo())
      return Ptr<Action>();
    return Build(c->action, c->first, c->second, c->third);
  }
  if (IsWorkedOut(command)) return BuildWorkedOut(command);
  return Ptr<Action>();
}

bool PostCommandAction(int command) {
  const Ptr<Action> action = CommandAction(command);
  if (!action) {
    LogMessage("Command %d posts no action here", command);
    return false;
  }
  Actions& actions = Actions::GetInstance();
  // Looked up apart from the dispatch because a false result alone cannot tell a handler that
  // refused from one that is absent; the log line needs the difference.
  const bool handler = actions.GetHandler(action->GetActionId()) != nullptr;
  const bool done = actions.Dispatch(action);
  LogMessage("Command %d: %s %s", command, ActionText(*action).c_str(),
             done ? "done" : handler ? "refused" : "has no handler");
  return done;
}

// Lists each parameter the built action has, including defaults that the command table never set.
std::string ActionText(const Action& action) {
  std::string text = ActionName(action.GetActionId()) + "(" + std::to_string(action.GetActionId()) + ")";
  if (const GenericActionArguments* args = action.HasArguments() ? action.GetArguments() : nullptr) {
    const int count = args->GetParamCount();
    for (int i = 1; i <= count; ++i) {
      const char16_t* p = i == 1 ? args->GetParam1Text() : i == 2 ? args->GetParam2Text() : args->GetParam3Text();
      const std::string value = p != nullptr ? plat::Utf16ToUtf8(p) : std::string();
      // An empty value prints as a pair of quotes, so the values after it keep their visible
      // position.
      text += " " + (value.empty() ? std::string("\"\"") : value);
    }
  }
  return text;
}

std::string PostedCommandText(int command) {
  if (const PostedCommand* c = FindFixed(command)) {
    std::string text = ActionName(c->action) + "(" + std::to_string(c->action) + ")";
    for (const char16_t* p : {c->first, c->second, c->third}) {
      // Stops at the first missing text, so parameters left at their defaults are not shown: the
      // row {32774, 1} prints just the name and "(1)".
      if (p == nullptr) break;
      const std::string value = plat::Utf16ToUtf8(p);
      text += " " + (value.empty() ? std::string("\"\"") : value);
    }
    if (std::find(std::begin(kVideoOnly), std::end(kVideoOnly), command) != std::end(kVideoOnly))
      text += " (only with a video track first)";
    return text;
  }
  return WorkedOutText(command);
}

void BindPostedCommands(CommandRouter& router) {
  for (const PostedCommand& c : kFixed) {
    // The id is captured by value, since the handler runs long after this loop has ended. The
    // result of the post is dropped.
    const int id = c.command;
    router.OnCommand(id, [id] { PostCommandAction(id); });
  }
  for (int id = 32827; id <= 32839; ++id) router.OnCommand(id, [id] { PostCommandAction(id); });
  for (int id = 33999; id <= 34050; ++id) {
    if (IsWorkedOut(id)) router.OnCommand(id, [id] { PostCommandAction(id); });
  }
  // These four ids lie outside the two ranges above and need their own binding.
  for (const int id : {34273, 34068, 34069, 34248}) router.OnCommand(id, [id] { PostCommandAction(id); });
}

std::vector<int> PostingCommands() {
  std::vector<int> ids;
  for (const PostedCommand& c : kFixed) ids.push_back(c.command);
  // The scan must enclose every id IsWorkedOut accepts, now 32827 to 34273; one added outside
  // these bounds would be missing from the list.
  for (int id = 32000; id <= 34400; ++id)
    if (IsWorkedOut(id)) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  // Removing duplicates this way relies on the sort just before, as unique drops only neighbours.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}
