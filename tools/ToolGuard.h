// ToolGuard: runs a command that drives a third-party plug-in in a child process of the
// tool (a fork), so that a plug-in that faults or hangs ends the child alone: the command
// fails with a message naming the plug-in and why, and its output file is as it was (the
// commands write their output only once the plug-in is done, or beside it first).
//
// The child calls ToolGuardBeat() as it goes (a block at a time); a child that goes
// longer than the time limit without one (ORVIX_PLUGIN_HOST_LIMIT_MS, else 30 s) is ended.
#pragma once

#include <functional>
#include <string>

/// `job`'s exit code, run in the child; 1 with the message when the child faulted or hung.
/// `leftover` is removed when the child did not end by itself (a part-written file).
int RunGuarded(const char* command, const std::string& plugin, const std::function<int()>& job,
               const std::string& leftover = std::string());
/// In the child: it is still going. Nothing outside RunGuarded.
void ToolGuardBeat();
