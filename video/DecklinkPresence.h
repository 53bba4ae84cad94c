// Whether the Decklink card's video renderer is installed, which decides once per run
// whether the program plays video out through the card (the Decklink video cache, the
// longer load-ahead, the watermark page) or on the computer display only.
//
// Renderers are found as the platform's media framework finds its filters: each
// installed filter of a category registers under the machine hive at
//   Software\Classes\CLSID\{category}\Instance\{filter}  with the value "FriendlyName".
// The card's driver package writes its entry there when it installs; nothing here does.
#pragma once

#include <string_view>

/// The category of output (transmit) filters.
inline constexpr std::u16string_view kTransmitCategory = u"{CC7BFB41-F175-11D1-A392-00E0291F3959}";
/// The card's video renderer as its driver names it.
inline constexpr std::u16string_view kDecklinkVideoRenderName = u"Decklink Video Render";

/// Whether a filter of `category` (braced GUID text) has exactly `friendlyName`.
bool FindFilterByFriendlyName(std::u16string_view category, std::u16string_view friendlyName);

/// Looks once for "Decklink Video Render" among the transmit filters; every later call
/// gives the answer of the first, so a renderer installed while the program runs is
/// seen only at the next start.
bool HasDecklinkVideoRender();
/// How many times the renderer has been looked for in this process.
int DecklinkVideoRenderLookups();
