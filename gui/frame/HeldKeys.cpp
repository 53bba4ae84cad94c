/*
 * Keeps one atomic flag per key code, set and cleared by the note functions and read by IsKeyHeld,
 * so threads may share the table without a lock.
 */
#include "gui/frame/HeldKeys.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<bool>, 256>& HeldKeyTable() {
  static std::array<std::atomic<bool>, 256> table{};
  return table;
}

}  // namespace

void NoteKeyDown(int virtualKey) {
  // Codes outside 1 to 255 are ignored, which keeps the index inside the table.
  if (virtualKey > 0 && virtualKey < 256) HeldKeyTable()[std::size_t(virtualKey)] = true;
}

void NoteKeyUp(int virtualKey) {
  if (virtualKey > 0 && virtualKey < 256) HeldKeyTable()[std::size_t(virtualKey)] = false;
}

void ForgetHeldKeys() {
  for (std::atomic<bool>& key : HeldKeyTable()) key = false;
}

bool IsKeyHeld(int virtualKey) {
  return virtualKey > 0 && virtualKey < 256 && HeldKeyTable()[std::size_t(virtualKey)].load();
}
