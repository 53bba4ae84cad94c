// The display-update flags the edit engine asks the user interface for.
#pragma once

#include <cstdint>

/// Every part of the display.
inline constexpr uint32_t kAllDisplay = 0xFFFFFFFFu;
