// A label of a strip (track number, clip information): a texture the strip blits at its
// place every frame, written with the stand-in of a Windows face through the FreeType
// text rasteriser. The text's coverage becomes the texture's alpha, so the label lies
// over the strip with only its letters. No Qt here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gui/draw/DTexture.h"

class TextRaster;

class StripLabel {
 public:
  StripLabel();
  ~StripLabel();
  StripLabel(const StripLabel&) = delete;
  StripLabel& operator=(const StripLabel&) = delete;

  /// The width and height of one line of `text` in the stand-in of "Arial" with a cell
  /// of `fontHeight` pixels (0, 0 when no face can be opened).
  static void Measure(std::u16string_view text, int fontHeight, int& width, int& height);

  /// A cleared label of width x height written in the `fontHeight` font. False when the
  /// texture cannot be made.
  bool Create(int width, int height, int fontHeight);
  void Release();
  /// Clears the picture (transparent).
  void Clear();
  /// Writes one line with the top left of its cell at (x, y) in `colour` (ARGB; the
  /// alpha is taken from the letters).
  void Write(std::u16string_view text, int x, int y, uint32_t colour);

  bool IsCreated() const { return m_texture.Surface() != nullptr; }
  const DTexture& Texture() const { return m_texture; }
  int Width() const { return m_texture.Width(); }
  int Height() const { return m_texture.Height(); }
  /// What was written since the last Clear, lines apart by '|' (for the tools and tests).
  const std::u16string& Text() const { return m_text; }

 private:
  DTexture m_texture;
  std::unique_ptr<TextRaster> m_raster;
  std::u16string m_text;
};
