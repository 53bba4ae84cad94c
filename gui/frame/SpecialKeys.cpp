/*
 * Decides from a key-down and the focus state whether the key leaves the normal keyboard path, and
 * packs a taken key into one integer for the queue that lives here. The tests run in order and the
 * first match returns.
 */
#include "gui/frame/SpecialKeys.h"

#include "platform/WinUser.h"

using namespace win;

int SpecialKeyEntry(const KeyFilterInput& key) {
  if (key.textInput) return -1;
  const int vk = key.virtualKey;
  const int entry = vk + (key.ctrl ? kSpecialKeyCtrl : 0) + (key.shift ? kSpecialKeyShift : 0);
  // Ctrl+Shift+F becomes 0x46 + 0x2000 + 0x1000 = 0x3046.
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

SpecialKeyQueue& TheSpecialKeyQueue() {
  static SpecialKeyQueue queue;
  return queue;
}
