/*
 * Builds the drop-down lists by walking the undo records away from the current position, backwards
 * for Undo and forwards for Redo.
 */
#include "gui/frame/UndoDropDown.h"

#include <algorithm>

#include "timeline/edit/EditProject.h"

namespace {

// The search stops at kTextLength, so a text that fills its array without a terminator is still
// read within bounds.
std::u16string EntryText(const std::vector<UndoEntry>& history, int32_t record) {
  if (record < 0 || std::size_t(record) >= history.size()) return u"Unknown";
  const UndoEntry& e = history[std::size_t(record)];
  const char16_t* end = std::find(e.text, e.text + UndoEntry::kTextLength, u'\0');
  return end == e.text ? std::u16string(u"Unknown") : std::u16string(e.text, end);
}

}  // namespace

std::vector<DropDownEntry> UndoDropDownEntries(int32_t position, const std::vector<UndoEntry>& history) {
  std::vector<DropDownEntry> entries;
  // Position 5 lists records 4, 3, 2, 1 as commands 40000 to 40003. Record 0 is never offered.
  for (int32_t record = position - 1, i = 0; record >= 1 && i < kUndoDropDownCount; --record, ++i)
    entries.push_back({kUndoDropDownFirst + i, EntryText(history, record)});
  return entries;
}

std::vector<DropDownEntry> RedoDropDownEntries(int32_t position, int32_t top, const std::vector<UndoEntry>& history) {
  std::vector<DropDownEntry> entries;
  for (int32_t record = std::max(position, 0), k = 0; record < top && k < kRedoDropDownCount; ++record, ++k)
    entries.push_back({kRedoDropDownFirst + k, EntryText(history, record)});
  return entries;
}
