// The entries of the toolbar's Undo and Redo drop-downs. With n done steps (the undo
// position) the Undo list runs from the newest step (record n - 1) down to record 1,
// entry i with command 40000 + i, which undoes i + 1 steps; the Redo list runs over the
// undone steps from record n to the last, entry k with command 45000 + k, which redoes
// k + 1 steps. Each entry shows its step's description.
//
// No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UndoEntry;

constexpr int kUndoDropDownFirst = 40000;
constexpr int kUndoDropDownCount = 30;
constexpr int kRedoDropDownFirst = 45000;
constexpr int kRedoDropDownCount = 11;

struct DropDownEntry {
  int command;
  std::u16string text;
};

/// `position` the undo position (done steps), `top` the number of records kept.
std::vector<DropDownEntry> UndoDropDownEntries(int32_t position, const std::vector<UndoEntry>& history);
std::vector<DropDownEntry> RedoDropDownEntries(int32_t position, int32_t top, const std::vector<UndoEntry>& history);
