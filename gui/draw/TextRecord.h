// Text for the surfaces: the fonts text is drawn with (a face, a size and a weight, held
// by every record that uses them), the DrawText format flags, and one queued string.
// No Qt here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/draw/DSurface.h"

// DrawText format flags.
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;

/// A font as the program asks for it. The face is the Windows face; the GUI draws it
/// with its stand-in (runtime/FontSubstitution.h).
struct LogicalFont {
  std::string face = "Tahoma";
  int height = 13;  // pixels; a negative height is the character height, as a positive one here
  int weight = 400;
  bool italic = false;
  bool underline = false;
};

/// A font handle: shared, so text queued with a font keeps the font alive until drawn.
inline FontHandle MakeLogicalFont(std::string face, int height, int weight = 400, bool italic = false) {
  auto font = std::make_shared<LogicalFont>();
  font->face = std::move(face);
  font->height = height;
  font->weight = weight;
  font->italic = italic;
  return font;
}

/// One string for DSurface::DrawTextArray.
struct TextRecord {
  std::u16string text;
  DRect rect;  // in point mode only left and top count
  uint32_t background = 0;
  uint32_t colour = 0;
  FontHandle font;
  bool useRect = false;
  bool transparent = true;  // no background box
  uint32_t format = 0;      // DT_... flags
};
