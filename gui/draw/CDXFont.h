// The texture font: the glyphs of one font are rendered once with the painter into an
// atlas texture (in the face that stands in for the one asked for), and strings are
// drawn as texture blits from it through the drawing device, one per character, in any
// colour and scale. The atlas grows as new characters are met until it is full.
#pragma once

#include <QFont>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/TextRecord.h"
#include "gui/draw/VFont.h"

class QPainter;

class CDXFont : public VFont {
 public:
  CDXFont(int pointSize, int weight, bool digitsOnly);
  ~CDXFont() override;
  CDXFont(const CDXFont&) = delete;
  CDXFont& operator=(const CDXFont&) = delete;

  /// Makes the atlas: a white block for background boxes, then the space and the
  /// digits (digits only) or the printable ASCII characters.
  bool Initialise(Ptr<CAccelDrawing> device);

  bool DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour, bool transparent,
                double scaleX, double scaleY, uint32_t formatFlags) override;
  bool DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour, bool transparent,
                double scaleX, double scaleY) override;
  bool GetTextExtent(const std::u16string* text, int& width, int& height) override;
  FontHandle GetFont() const override { return m_font; }

  /// The drawing operations on a given device (a drawer passes its current one).
  bool DrawText(CAccelDrawing& device, const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                bool transparent, double scaleX, double scaleY);
  bool DrawText(CAccelDrawing& device, const std::u16string& text, const DRect& rect, uint32_t background,
                uint32_t colour, bool transparent, double scaleX, double scaleY, uint32_t formatFlags);

  /// Renders one character into the next free cell; false, logged, when the atlas is full.
  bool AddCharacter(QPainter& painter, char16_t c, const QFont& font);
  /// Adds text[index] and every later code unit of at least 32 not yet in the atlas.
  bool AddMissingCharacters(size_t index, const std::u16string& text);
  /// Forgets every glyph; the cursor returns to the top left.
  void ResetGlyphs();

  bool HasGlyph(char16_t c) const { return m_glyphs[c].left >= 0.f; }
  /// The characters in the atlas (the background block not counted).
  int GlyphCount() const;
  int AtlasWidth() const { return m_atlasWidth; }
  int AtlasHeight() const { return m_atlasHeight; }
  DTexture& Atlas() { return m_atlas; }
  /// The painter's font the glyphs are rendered in.
  QFont PainterFont() const;

 private:
  struct Glyph {
    float left = -1.f, top = 0.f, right = 0.f, bottom = 0.f;  // texture coordinates
  };
  int GlyphWidth(char16_t c) const;
  int GlyphHeight(char16_t c) const;
  int LineHeight() const { return GlyphHeight(u' '); }
  bool EnsureGlyph(size_t index, const std::u16string& text);
  void QueueBox(CAccelDrawing& device, const DRect& box, uint32_t colour);

  std::string m_face = "Tahoma";
  int m_pointSize;
  int m_weight;
  int m_style = 0;  // bit 0 italic
  bool m_digitsOnly;
  Ptr<CAccelDrawing> m_device;
  DTexture m_atlas;
  int m_atlasWidth = 0;
  int m_atlasHeight = 0;
  FontHandle m_font;
  int m_cursorX = 0;
  int m_cursorY = 0;
  std::vector<Glyph> m_glyphs;  // one per UTF-16 code unit; entry 0 is the background block
};
