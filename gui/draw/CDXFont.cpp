#include "gui/draw/CDXFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "gui/draw/GuiFonts.h"
#include "gui/draw/QtPixels.h"
#include "runtime/FontSubstitution.h"

VFont::~VFont() = default;

namespace {

// The painter on a texture's pixels, through its drawing context.
class AtlasPainter {
 public:
  explicit AtlasPainter(DTexture& atlas) : m_atlas(atlas) {
    if (atlas.GetDC() != 0 || !atlas.DC()) return;
    m_view = QImageView(*atlas.DC());
    m_painter.begin(&m_view);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);  // anti-alias grid fit
  }
  ~AtlasPainter() {
    if (m_painter.isActive()) m_painter.end();
    m_atlas.ReleaseDC();
  }
  bool Ok() const { return m_painter.isActive(); }
  QPainter& Painter() { return m_painter; }

 private:
  DTexture& m_atlas;
  QImage m_view;
  QPainter m_painter;
};

}  // namespace

CDXFont::CDXFont(int pointSize, int weight, bool digitsOnly)
    : m_pointSize(pointSize), m_weight(weight), m_digitsOnly(digitsOnly), m_glyphs(65536) {
  ResetGlyphs();
}

CDXFont::~CDXFont() {
  m_atlas.Release();
  m_device = nullptr;
}

void CDXFont::ResetGlyphs() {
  for (Glyph& g : m_glyphs) g.left = -1.f;
  m_cursorX = 0;
  m_cursorY = 0;
}

int CDXFont::GlyphCount() const {
  int n = 0;
  for (size_t c = 1; c < m_glyphs.size(); ++c) n += m_glyphs[c].left >= 0.f;
  return n;
}

QFont CDXFont::PainterFont() const {
  QFont font = MakeFont(m_face, std::abs(m_font ? m_font->height : PointsToPixels(m_pointSize)), m_weight,
                        (m_style & 1) != 0);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

int CDXFont::GlyphWidth(char16_t c) const {
  const Glyph& g = m_glyphs[c];
  return static_cast<int>(std::lround((g.right - g.left) * static_cast<float>(m_atlasWidth)));
}

int CDXFont::GlyphHeight(char16_t c) const {
  const Glyph& g = m_glyphs[c];
  if (g.left < 0.f) return 0;
  return static_cast<int>(std::lround((g.bottom - g.top) * static_cast<float>(m_atlasHeight)));
}

bool CDXFont::Initialise(Ptr<CAccelDrawing> device) {
  m_device = std::move(device);
  m_atlasWidth = m_atlasHeight = m_digitsOnly ? 128 : 256;
  if (!m_atlas.CreateTexture(m_atlasWidth, m_atlasHeight, true, 4)) {
    LogMessage("CDXFont::Initialise - Failed to create texture");
    return false;
  }
  m_atlasWidth = m_atlas.Width();
  m_atlasHeight = m_atlas.Height();
  m_atlas.Fill(0, nullptr);
  ResetGlyphs();
  const DRect block{0, 0, 4, 4};
  m_atlas.Fill(0xFFFFFFFFu, &block);
  const float w = static_cast<float>(m_atlasWidth), h = static_cast<float>(m_atlasHeight);
  m_glyphs[0] = Glyph{1.f / w, 1.f / h, 3.f / w, 3.f / h};
  m_cursorX = 5;
  if (!m_font) m_font = MakeLogicalFont(m_face, -PointsToPixels(m_pointSize), m_weight, (m_style & 1) != 0);
  AtlasPainter atlas(m_atlas);
  if (!atlas.Ok()) {
    LogMessage("CDXFont::Initialise - Failed to created GDI+ Graphics Object. Err = %d", 1);
    return false;
  }
  const QFont font = PainterFont();
  if (m_digitsOnly) {
    if (!AddCharacter(atlas.Painter(), u' ', font)) {
      LogMessage("CDXFont::Initialise - AddCharacter failed");
      return false;
    }
    for (char16_t c = u'0'; c <= u'9'; ++c) {
      if (!AddCharacter(atlas.Painter(), c, font)) {
        LogMessage("CDXFont::Initialise - AddCharacter failed");
        break;
      }
    }
  } else {
    for (char16_t c = 32; c <= 126; ++c) {
      if (!AddCharacter(atlas.Painter(), c, font)) {
        LogMessage("CDXFont::Initialise - AddCharacter failed");
        break;
      }
    }
  }
  return true;
}

bool CDXFont::AddCharacter(QPainter& painter, char16_t c, const QFont& font) {
  const QFontMetricsF metrics(font);
  const QString one(QChar(static_cast<ushort>(c)));
  const int height = static_cast<int>(metrics.height() + 0.5);
  int width = static_cast<int>(metrics.horizontalAdvance(one) + 0.5);
  if (c == u' ') width = height / 3;
  if (m_cursorX + width + 1 > m_atlasWidth) {
    m_cursorY += height;
    m_cursorX = 0;
  }
  if (m_cursorY + height > m_atlasHeight) {
    LogMessage("CDXFont::AddCharacter - There is no more room on the texture");
    return false;
  }
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(0xFEFFFFFFu));
  painter.drawText(QPointF(m_cursorX, m_cursorY + metrics.ascent()), one);
  // The glyph is its coverage in white: the painter's blending leaves the colour a step
  // short of white, which would darken every text colour.
  if (PixelImage* atlas = m_atlas.DC()) {
    for (int y = m_cursorY; y < std::min(m_cursorY + height, atlas->Height()); ++y) {
      uint32_t* line = atlas->Line(y);
      for (int x = m_cursorX; x < std::min(m_cursorX + width + 1, atlas->Width()); ++x)
        if (line[x] >> 24) line[x] |= 0x00FFFFFFu;
    }
  }
  const float w = static_cast<float>(m_atlasWidth), h = static_cast<float>(m_atlasHeight);
  m_glyphs[c] = Glyph{m_cursorX / w, m_cursorY / h, (m_cursorX + width) / w, (m_cursorY + height) / h};
  m_cursorX += width + 1;
  return true;
}

bool CDXFont::AddMissingCharacters(size_t index, const std::u16string& text) {
  AtlasPainter atlas(m_atlas);
  if (!atlas.Ok()) return false;
  const QFont font = PainterFont();
  for (size_t i = index; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 32 || HasGlyph(c)) continue;
    if (!AddCharacter(atlas.Painter(), c, font)) {
      LogMessage("CDXFont::DrawText - Unsupported character %s",
                 QString(QChar(static_cast<ushort>(text[index]))).toUtf8().constData());
      return false;
    }
  }
  return true;
}

bool CDXFont::EnsureGlyph(size_t index, const std::u16string& text) {
  if (HasGlyph(text[index])) return true;
  AddMissingCharacters(index, text);
  return HasGlyph(text[index]);
}

bool CDXFont::GetTextExtent(const std::u16string* text, int& width, int& height) {
  if (!text) return false;
  const int line = LineHeight();
  int lineWidth = 0, widest = 0, lines = 1;
  for (size_t i = 0; i < text->size(); ++i) {
    const char16_t c = (*text)[i];
    if (c == u'\n') {
      widest = std::max(widest, lineWidth);
      lineWidth = 0;
      ++lines;
      continue;
    }
    if (c < 32 || !EnsureGlyph(i, *text)) continue;
    lineWidth += GlyphWidth(c);
  }
  width = std::max(widest, lineWidth);
  height = lines * line;
  return true;
}

void CDXFont::QueueBox(CAccelDrawing& device, const DRect& box, uint32_t colour) {
  const Glyph& g = m_glyphs[0];
  device.QueueTextureBlt(m_atlas, box, g.left, g.top, g.right, g.bottom, 2, 0.f, colour);
}

bool CDXFont::DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                       bool transparent, double scaleX, double scaleY) {
  if (!m_device) return false;
  return DrawText(*m_device, text, x, y, background, colour, transparent, scaleX, scaleY);
}

bool CDXFont::DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                       bool transparent, double scaleX, double scaleY, uint32_t formatFlags) {
  if (!m_device) return false;
  return DrawText(*m_device, text, rect, background, colour, transparent, scaleX, scaleY, formatFlags);
}

bool CDXFont::DrawText(CAccelDrawing& device, const std::u16string& text, int x, int y, uint32_t background,
                       uint32_t colour, bool transparent, double scaleX, double scaleY) {
  if (!m_atlas.Surface()) {
    LogMessage("CDXFont::DrawText - texture not created yet");
    return false;
  }
  if (!transparent) {
    int width = 0, height = 0;
    GetTextExtent(&text, width, height);
    QueueBox(device, DRect{x, y, x + width, y + height}, background);
  }
  const double line = LineHeight();
  int px = x, py = y;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\n') {
      px = x;
      py = static_cast<int>(py + scaleY * line);
      continue;
    }
    if (c < 32 || !EnsureGlyph(i, text)) continue;
    const int advance = static_cast<int>(GlyphWidth(c) * scaleX);
    if (c != u' ') {
      const Glyph& g = m_glyphs[c];
      const DRect dest{px, py, px + advance, py + static_cast<int>(GlyphHeight(c) * scaleY)};
      device.QueueTextureBlt(m_atlas, dest, g.left, g.top, g.right, g.bottom, 2, 0.f, colour);
    }
    px += advance;
  }
  return true;
}

bool CDXFont::DrawText(CAccelDrawing& device, const std::u16string& text, const DRect& rect, uint32_t background,
                       uint32_t colour, bool transparent, double scaleX, double scaleY, uint32_t formatFlags) {
  if (!m_atlas.Surface()) {
    LogMessage("CDXFont::DrawText - texture not created yet");
    return false;
  }
  int px = rect.left, py = rect.top;
  const bool aligns = (formatFlags & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) != 0;
  int width = 0, height = 0;
  if (aligns || !transparent) {
    GetTextExtent(&text, width, height);
    width = static_cast<int>(width * scaleX);
    height = static_cast<int>(height * scaleY);
    if (formatFlags & DT_CENTER) px += (rect.right - width - rect.left) / 2;
    if (formatFlags & DT_RIGHT) px += rect.right - width - rect.left;
    if (formatFlags & DT_VCENTER) py += (rect.bottom - rect.top - height) / 2;
    if (formatFlags & DT_BOTTOM) py += rect.bottom - rect.top - height;
  }
  if (!transparent) {
    DRect box{rect.left, rect.top, rect.left + width, rect.top + height};
    if (formatFlags & (DT_CENTER | DT_RIGHT)) {
      box.left += px - rect.left;
      box.right += px - rect.left;
    }
    if (formatFlags & (DT_VCENTER | DT_BOTTOM)) {
      box.top += py - rect.top;
      box.bottom += py - rect.top;
    }
    box.right = std::min(box.right, rect.right);
    box.bottom = std::min(box.bottom, rect.bottom);
    QueueBox(device, box, background);
  }
  // A rectangle lower than one line holds no text (pixels compared with pixels).
  const double line = LineHeight();
  if (rect.bottom - rect.top < static_cast<int>(line * scaleY)) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\n') {
      px = rect.left;
      py = static_cast<int>(py + scaleY * line);
      if (py > rect.bottom) break;
      continue;
    }
    if (c < 32 || !EnsureGlyph(i, text)) continue;
    const int advance = static_cast<int>(GlyphWidth(c) * scaleX);
    if (c != u' ') {
      if (px + advance > rect.right) break;
      const Glyph& g = m_glyphs[c];
      const DRect dest{px, py, px + advance, py + static_cast<int>(GlyphHeight(c) * scaleY)};
      device.QueueTextureBlt(m_atlas, dest, g.left, g.top, g.right, g.bottom, 2, 0.f, colour);
    }
    px += advance;
  }
  return true;
}
