// The action trail: the most recent actions that the program performed, as the crash
// report prints them.
//
// The trail itself is kept by the action layer's macro recorder, which sees every
// dispatched action. This layer only knows how to ask for it: the recorder installs a
// source (two plain functions) when it is made and removes it when it dies. Without a
// source the trail is empty.
//
// Threads: any thread may read the trail, including a crashing one; the source copies
// under the recorder's own lock and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

/// One action of the trail.
struct ActionTrailEntry {
  int32_t actionId;
  int32_t reserved;  // always 0
  int64_t time;      // milliseconds of GetMillisecondTime when the action was dispatched
};

/// How many actions the trail keeps.
constexpr int kActionTrailLength = 50;

/// Copies up to kActionTrailLength entries, newest first; returns how many.
using ActionTrailCopier = int (*)(ActionTrailEntry* entries);
/// The name of an action id, or null when the id has none.
using ActionTrailNamer = const char16_t* (*)(int32_t actionId);

/// Installs the source of the trail (null, null removes it).
void SetActionTrailSource(ActionTrailCopier copier, ActionTrailNamer namer);

/// Zeroes the kActionTrailLength entries, then copies the recent actions into them,
/// newest first; returns how many (0 without a source).
int CopyRecentActions(ActionTrailEntry* entries);
/// The action's name, or "Unknown".
const char16_t* GetActionTrailName(int32_t actionId);
/// Writes the entry's time as the log shows it ("HH:MM:SS.mmm") into 32 characters.
void ActionTrailEntryTime(const ActionTrailEntry& entry, char16_t* buffer /* 32 */);

/// The trail as the crash report heads it: one line "[%d] = '%s' at time '%s'" with
/// CR LF per action, newest first from [0], or "No actions occured yet" and CR LF.
/// A line that does not fit in what is left of the buffer is skipped; the text is
/// always terminated (capacity in characters, at least 1).
void FormatActionTrail(char16_t* buffer, std::size_t capacity);
