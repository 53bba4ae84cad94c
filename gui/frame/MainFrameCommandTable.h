// The main window's commands that post an action: each menu item, key or dialog-bar
// button of the table posts one action of the action table with fixed arguments, or
// with arguments worked out from the edit engine (the nudge size, the tracks in view,
// whether the first track is a video track). The dispatch runs the action's handler at
// once, on the GUI thread; its result is not looked at.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/Ptr.h"

class Action;
class CommandRouter;

/// The quick macros Ctrl+F1 to Ctrl+F12 play (0 to 11).
constexpr int kQuickMacroCount = 12;

struct PostedCommand {
  int command;
  int action;
  // The arguments' text forms (null: the parameter keeps its default).
  const char16_t* first = nullptr;
  const char16_t* second = nullptr;
  const char16_t* third = nullptr;
};

/// The commands whose arguments are fixed.
std::span<const PostedCommand> FixedPostedCommands();

/// The action `command` posts now, its arguments set (fixed or worked out from the edit
/// engine), or null when it posts none now (not a posting command, a video-track
/// command without a video track first, a quick macro that does not exist).
Ptr<Action> CommandAction(int command);
/// Posts the action of `command`; false when the command posts no action or nothing
/// handled it.
bool PostCommandAction(int command);
/// "Name(id) p1 p2 p3" of a built action, its parameters in their text forms.
std::string ActionText(const Action& action);
/// What `command` posts, in words ("Play(0) 10000", "ArmTrack(51) 1 (+1 with a video
/// track first) 2 0"); empty for a command that posts none.
std::string PostedCommandText(int command);
/// Every command that posts an action, in id order.
std::vector<int> PostingCommands();
/// Whether `command` is one of the commands that post an action.
bool IsPostingCommand(int command);

/// Binds every posting command to the router.
void BindPostedCommands(CommandRouter& router);
