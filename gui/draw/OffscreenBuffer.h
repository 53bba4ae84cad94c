// An offscreen text buffer: a bottom-up picture (24 or 32 bits, laid out as a Windows
// device-independent bitmap) that text is rendered into for the video outputs and read
// back from its pixels. It stands on the video text raster (video/TextRaster), the one
// text rasteriser of burn-in, the ADR guide and these buffers, with the "Arial" stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/draw/DSurface.h"

class TextRaster;

class OffscreenBuffer {
 public:
  OffscreenBuffer();
  ~OffscreenBuffer();
  OffscreenBuffer(const OffscreenBuffer&) = delete;
  OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;

  /// A black buffer of width x height; false for a depth other than 24 or 32 or a size
  /// the raster cannot hold.
  bool Create(int width, int height, int bitsPerPixel);
  /// Lets the buffer and its font go; Create makes it again.
  bool Destroy();
  /// Fills the drawing rectangle with black.
  void Clear();
  /// The "Arial" font of a cell height: weight 500 for kind 1, 600 for 2, 700 for 3,
  /// 400 for any other.
  void CreateFont(int weightKind, int height);
  /// The largest normal-weight font (cell heights 1 to 199) at which `text` fits within
  /// `fraction` of the width and within the height of the drawing rectangle.
  void FitFont(const std::u16string& text, double fraction);
  /// Centred text over the drawing rectangle.
  bool DrawText(const std::u16string& text);
  /// One line centred in the rectangle, light grey (0xEBEBEB) on a dark box (0x101010).
  bool DrawCentredText(int x, int y, int width, int height, const std::u16string& text);
  /// Text centred in `rect` (the drawing rectangle when null) in an ARGB colour; alpha
  /// 0xFF draws as 0xFE, as the other text operations do.
  bool DrawTextGDI(const std::u16string& text, const DRect* rect, uint32_t colour);

  int FontHeight() const { return m_fontHeight; }
  int FontWeight() const { return m_fontWeight; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bitsPerPixel; }
  const DRect& DrawingRect() const { return m_rect; }
  /// The raster behind the buffer (null before Create and after Destroy).
  TextRaster* Raster() { return m_raster.get(); }

 private:
  std::unique_ptr<TextRaster> m_raster;
  DRect m_rect;
  int m_fontHeight = -1;
  int m_fontWeight = 400;
  int m_width = 0;
  int m_height = 0;
  int m_bitsPerPixel = 0;
};
