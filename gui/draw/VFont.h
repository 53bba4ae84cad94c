// The font interface the drawers draw text with (VDrawer::DrawText): text in a
// rectangle or at a point, in any colour and scale, with an optional background box.
#pragma once

#include <cstdint>
#include <string>

#include "gui/draw/DSurface.h"

class VFont {
 public:
  virtual ~VFont();
  /// Text in `rect`, aligned by DrawText flags (DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM).
  virtual bool DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                        bool transparent, double scaleX, double scaleY, uint32_t formatFlags) = 0;
  /// Text with its top left at (x, y).
  virtual bool DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                        bool transparent, double scaleX, double scaleY) = 0;
  /// Width and height in pixels at scale 1; false for no text.
  virtual bool GetTextExtent(const std::u16string* text, int& width, int& height) = 0;
  /// The font the glyphs were made from (null before the font is made).
  virtual FontHandle GetFont() const = 0;
};
