// Qt keys as the virtual-key codes (VK_..., platform/WinUser.h) the program's key tables
// are written in, and back.
#pragma once

#include <cstdint>

/// The virtual key of a Qt key (Qt::Key), or 0 when it has none. Letters map to their
/// capitals and the OEM punctuation keys to VK_OEM_... whatever the shift state.
int VirtualKeyFromQt(int qtKey);
/// The Qt key of a virtual key, or 0 (Qt::Key_unknown has no use here).
int QtKeyFromVirtualKey(int virtualKey);
