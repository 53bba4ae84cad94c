// BurninFont: the small glyph set that timecode is burnt into video frames with.
//
// The glyphs "0123456789:;.,-|/" (index 17 is empty, any higher index "?") are rendered
// once, white with a black drop shadow down and to the right, and kept in every pixel
// format a frame can have, so that burning a character is a copy or a blend of a few
// rows:
//   32  BGRA, `width` pixels a row;
//   16  8-bit 4:2:2 (UYVY), `width` × 2 bytes a row;
//   20  packed 10-bit 4:2:2 of the padded width (the width raised to a multiple of 6),
//       16 bytes per group of six pixels, the padding black;
// and an alpha byte per pixel, the glyph's coverage, which keys it over a picture.
//
// Drawing modes: 0 copies the glyph rows; 1 (8-bit 4:2:2) mixes glyph and picture half
// and half; 2 (4:2:2) blends the glyph over the picture by its alpha.
#pragma once

#include <cstdint>
#include <vector>

class BurninFont {
 public:
  static constexpr int kAlphabetLength = 17;
  static constexpr const char16_t* kAlphabet = u"0123456789:;.,-|/";

  BurninFont();
  ~BurninFont();

  /// Renders `count` glyphs of width × height pixels. False for a size that is not
  /// positive or above 1024 × 1024, a count outside 1 … 256, or no usable face.
  bool Create(int width, int height, int count);
  /// Takes glyphs stacked top to bottom in a picture of 24 or 32 bits a pixel (rows
  /// top-down, bytes B, G, R[, A]): the glyph height is the picture height / count. A
  /// 32-bit picture gives the alpha; other depths are opaque.
  bool LoadFromBitmap(const uint8_t* pixels, int width, int height, int pitch, int bitsPerPixel, int count);

  bool IsReady() const { return m_ready; }
  bool HasAlpha() const { return m_hasAlpha; }
  int GetGlyphCount() const { return m_count; }
  int GetWidth() const { return m_width; }
  int GetPaddedWidth() const { return m_paddedWidth; }
  int GetHeight() const { return m_height; }
  /// Bytes of one glyph row: the packed 10-bit row of the padded width for format 20,
  /// width × 4 for 32, else width × 2.
  int GetRowBytes(int format) const;
  /// The advance of one glyph in pixels: the padded width for format 20, else the width.
  int GetAdvance(int format) const { return format == 20 ? m_paddedWidth : m_width; }

  /// Writes glyph `index` into a frame of frameWidth × frameLines pixels with `pitch`
  /// bytes a row, at pixel column x (format 20: the group holding x) and row y. False,
  /// writing nothing, when the font is not ready, the index is not below the count,
  /// the format is not 16, 20 or 32, or the glyph does not lie wholly in the frame.
  bool DrawGlyph(uint8_t* frame, int pitch, int format, int index, int x, int y, int mode, int frameWidth,
                 int frameLines) const;
  /// Fills a glyph-sized area with zero bytes (mode 0 only; modes 1 and 2 do nothing).
  bool ClearGlyph(int mode, int x, uint8_t* frame, int pitch, int format, int y, int frameWidth,
                  int frameLines) const;

  /// A glyph's rows in a store, for tests and diagnostics.
  const uint8_t* GlyphData(int format, int index) const;
  const uint8_t* GlyphAlpha(int index) const;

 private:
  bool Allocate(int width, int height, int count);
  void BuildPackedStores();
  /// The byte offset of pixel column x in a row of `format`.
  static int ColumnOffset(int format, int x);

  std::vector<uint8_t> m_store32;
  std::vector<uint8_t> m_store16;
  std::vector<uint8_t> m_store10;
  std::vector<uint8_t> m_alpha;
  std::vector<uint8_t> m_alphaPadded;  // the alpha over the padded width (10-bit blends)
  bool m_ready = false;
  bool m_hasAlpha = false;
  int m_width = 0;
  int m_paddedWidth = 0;
  int m_height = 0;
  int m_count = 0;
};
