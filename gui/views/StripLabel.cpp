#include "gui/views/StripLabel.h"

#include <algorithm>

#include "video/TextRaster.h"

namespace {
constexpr const char* kStripLabelFace = "Arial";
}

StripLabel::StripLabel() = default;
StripLabel::~StripLabel() = default;

void StripLabel::Measure(std::u16string_view text, int fontHeight, int& width, int& height) {
  width = height = 0;
  TextRaster raster;
  if (!raster.Create(8, 8, 32) || !raster.SetFont(fontHeight, kStripLabelFace)) return;
  if (!raster.MeasureText(text, &width, &height)) width = height = 0;
}

bool StripLabel::Create(int width, int height, int fontHeight) {
  Release();
  if (width <= 0 || height <= 0 || !m_texture.CreateTexture(width, height, true, 4)) return false;
  m_texture.Fill(0, nullptr);
  m_raster = std::make_unique<TextRaster>();
  if (!m_raster->Create(width, height, 32) || !m_raster->SetFont(fontHeight, kStripLabelFace)) m_raster.reset();
  return true;
}

void StripLabel::Release() {
  m_texture.Release();
  m_raster.reset();
  m_text.clear();
}

void StripLabel::Clear() {
  m_text.clear();
  if (m_texture.Surface()) m_texture.Fill(0, nullptr);
  if (m_raster) m_raster->Clear();
}

void StripLabel::Write(std::u16string_view text, int x, int y, uint32_t colour) {
  if (!m_text.empty()) m_text += u'|';
  m_text += text;
  PixelImage* pixels = m_texture.Pixels();
  if (!pixels || !m_raster || text.empty()) return;
  // Drawn alone on a black raster: the coverage it leaves is this line's letters.
  m_raster->Clear();
  if (!m_raster->DrawText(text, x, y, 0xFFFFFF)) return;
  const int w = std::min(pixels->Width(), m_raster->GetWidth()), h = std::min(pixels->Height(), m_raster->GetHeight());
  const uint32_t rgb = colour & 0x00FFFFFF;
  for (int row = 0; row < h; ++row) {
    const uint8_t* in = m_raster->GetLine(row);
    uint32_t* out = pixels->Line(row);
    for (int col = 0; col < w; ++col) {
      const uint32_t coverage = in[std::size_t(col) * 4 + 3];
      if (coverage > (out[col] >> 24)) out[col] = coverage << 24 | rgb;
    }
  }
}
