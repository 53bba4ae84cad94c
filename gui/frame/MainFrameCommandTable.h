// The main window's commands that post an action: each menu item, key or dialog-bar
// button of the table posts one action of the action table with fixed arguments, or
// with arguments worked out from the edit engine (the nudge size, the tracks in view,
// whether the first track is a video track). The dispatch runs the action's handler at
// once, on the GUI thread; its result is not looked at.
#pragma once

#include <span>

class CommandRouter;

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

/// Posts the action of `command` (fixed or worked out); false when the command posts no
/// action or nothing handled it.
bool PostCommandAction(int command);
/// Whether `command` is one of the commands that post an action.
bool IsPostingCommand(int command);

/// Binds every posting command to the router.
void BindPostedCommands(CommandRouter& router);
