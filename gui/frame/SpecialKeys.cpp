#include "gui/frame/SpecialKeys.h"

#include "base/Log.h"
#include "platform/WinUser.h"

using namespace win;

int SpecialKeyEntry(const KeyFilterInput& key) {
  if (key.textInput) return -1;
  const int vk = key.virtualKey;
  const int entry = vk + (key.ctrl ? kSpecialKeyCtrl : 0) + (key.shift ? kSpecialKeyShift : 0);
  if (key.ctrl && key.shift && vk != VK_SHIFT && vk != VK_CONTROL) return entry;
  if (vk == VK_TAB || vk == VK_SPACE || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) || vk == VK_ADD ||
      vk == VK_SUBTRACT || vk == VK_DECIMAL)
    return entry;
  if (vk == VK_RETURN || vk == VK_LEFT || vk == VK_RIGHT) {
    // While the drawn menu has the focus these keys are its own; with Ctrl they are ours.
    if (key.menuExists && key.menuHasFocus && !key.ctrl) return -1;
    return entry;
  }
  if (key.ctrl) {
    switch (vk) {
      case 'A': case 'E': case 'F': case 'G': case 'I': case 'L': case 'M':
      case 'O': case 'P': case 'Q': case 'R': case 'T': case 'U': case 'W':
        return entry;
      default:
        break;
    }
  }
  return -1;
}

bool SpecialKeyQueue::Push(int entry) {
  std::lock_guard<std::mutex> hold(m_lock);
  const int next = (m_write + 1) % kSlots;
  if (next == m_read) {
    LogMessage("Q overflow with %d", entry);
    return false;
  }
  m_entries[static_cast<std::size_t>(m_write)] = entry;
  m_write = next;
  return true;
}

bool SpecialKeyQueue::Pop(int* entry) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_read == m_write) return false;
  if (entry != nullptr) *entry = m_entries[static_cast<std::size_t>(m_read)];
  m_read = (m_read + 1) % kSlots;
  return true;
}

int SpecialKeyQueue::Count() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return (m_write - m_read + kSlots) % kSlots;
}

void SpecialKeyQueue::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_read = m_write = 0;
}

SpecialKeyQueue& TheSpecialKeyQueue() {
  static SpecialKeyQueue queue;
  return queue;
}
