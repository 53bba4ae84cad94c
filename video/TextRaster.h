// TextRaster: a memory picture that text is drawn into for the video outputs (the
// burn-in glyphs, the ADR guide text). There is no window and no GUI toolkit here:
// glyphs are rendered with FreeType from the face that stands in for the Windows face
// asked for (runtime/FontSubstitution.h), found through fontconfig with the program's
// own font configuration, and blended straight into the pixels.
//
// The picture is laid out like a Windows device-independent bitmap: 24 or 32 bits a
// pixel (bytes B, G, R and, at 32 bits, A), rows padded to 4 bytes and stored
// bottom-up (the first row in memory is the picture's last line). Text sets the alpha
// byte of a 32-bit picture to its coverage, so the picture can serve as its own key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TextRaster {
 public:
  TextRaster();
  ~TextRaster();
  TextRaster(const TextRaster&) = delete;
  TextRaster& operator=(const TextRaster&) = delete;

  /// A black picture of width x height at 24 or 32 bits a pixel. False for another
  /// depth or a size that is not positive or over 8192 a side.
  bool Create(int width, int height, int bitsPerPixel);
  /// Fills the picture with black (alpha 0).
  void Clear();

  /// Selects the face standing in for `face` with a cell (ascent plus descent) of
  /// `cellHeight` pixels, bold from weight 600. False when no face file can be opened.
  bool SetFont(int cellHeight, std::string_view face = "Arial", int weight = 400);
  int GetFontHeight() const { return m_fontHeight; }
  /// The width and height of one line of `text` in the current font.
  bool MeasureText(std::u16string_view text, int* width, int* height);
  /// Chooses the largest cell height from 1 to 199 at which `text` fits within
  /// `fraction` of the picture's width and within its height (1 when none fits).
  int FitFont(std::u16string_view text, double fraction);

  /// Draws one line of text with the top left of its cell at (x, y), in colour
  /// 0xRRGGBB, antialiased over what is there. Parts outside the picture are left out.
  bool DrawText(std::u16string_view text, int x, int y, uint32_t rgb);
  /// Fills the picture with `background` and draws the text centred in it.
  bool DrawCentredText(std::u16string_view text, uint32_t rgb, uint32_t background);
  /// Draws one line of text centred in the box {left, top, right, bottom}, cut at the
  /// box, with its coverage times `alpha` (255 opaque). With a background colour the
  /// part of the box the text's cell covers is filled with it first.
  bool DrawTextInBox(std::u16string_view text, int left, int top, int right, int bottom, uint32_t rgb,
                     unsigned alpha = 255, const uint32_t* background = nullptr);

  uint8_t* GetPixels() { return m_pixels.data(); }
  const uint8_t* GetPixels() const { return m_pixels.data(); }
  /// The bytes of picture line `y` (0 is the top line).
  uint8_t* GetLine(int y) { return m_pixels.data() + std::size_t(m_height - 1 - y) * std::size_t(m_pitch); }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetPitch() const { return m_pitch; }
  int GetBitsPerPixel() const { return m_bitsPerPixel; }

  /// The font file that stands in for `face` at `weight`, as fontconfig finds it with
  /// the program's font configuration (empty when none is found).
  static std::string ResolveFontFile(std::string_view face, int weight);

 private:
  struct Face;
  bool DrawGlyphs(std::u16string_view text, int x, int y, uint32_t rgb, unsigned alpha, int clipLeft, int clipTop,
                  int clipRight, int clipBottom);

  int m_width = 0;
  int m_height = 0;
  int m_bitsPerPixel = 0;
  int m_pitch = 0;
  int m_fontHeight = -1;
  std::vector<uint8_t> m_pixels;
  std::unique_ptr<Face> m_face;
};
