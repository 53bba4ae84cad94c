#include "gui/draw/OffscreenBuffer.h"

#include "base/Log.h"
#include "video/TextRaster.h"

OffscreenBuffer::OffscreenBuffer() = default;
OffscreenBuffer::~OffscreenBuffer() = default;

bool OffscreenBuffer::Create(int width, int height, int bitsPerPixel) {
  auto raster = std::make_unique<TextRaster>();
  if (!raster->Create(width, height, bitsPerPixel)) return false;
  m_raster = std::move(raster);
  m_rect = DRect{0, 0, width, height};
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  if (m_fontHeight > 0) m_raster->SetFont(m_fontHeight, "Arial", m_fontWeight);
  return true;
}

bool OffscreenBuffer::Destroy() {
  m_raster.reset();
  return true;
}

void OffscreenBuffer::Clear() {
  // The drawing rectangle is the whole buffer.
  if (m_raster) m_raster->Clear();
}

void OffscreenBuffer::CreateFont(int weightKind, int height) {
  m_fontWeight = weightKind == 1 ? 500 : weightKind == 2 ? 600 : weightKind == 3 ? 700 : 400;
  m_fontHeight = height;
  if (m_raster) m_raster->SetFont(height, "Arial", m_fontWeight);
}

void OffscreenBuffer::FitFont(const std::u16string& text, double fraction) {
  if (!m_raster) {
    LogMessage("ERROR no hdc");
    return;
  }
  // The raster keeps the largest height that fits, trying sizes on its one face.
  m_fontHeight = m_raster->FitFont(text, fraction);
  m_fontWeight = 400;
}

bool OffscreenBuffer::DrawText(const std::u16string& text) {
  return DrawCentredText(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), text);
}

bool OffscreenBuffer::DrawCentredText(int x, int y, int width, int height, const std::u16string& text) {
  if (!m_raster) return false;
  // The rectangle is the caller's own: nothing here is shared between buffers or threads.
  const uint32_t background = 0x101010;
  m_raster->DrawTextInBox(text, x, y, x + width, y + height, 0xEBEBEB, 255, &background);
  return true;
}

bool OffscreenBuffer::DrawTextGDI(const std::u16string& text, const DRect* rect, uint32_t colour) {
  if (!m_raster) {
    LogMessage("OffscreenBuffer::DrawTextGDI - Fell over getting DC to texture.");
    return false;
  }
  const DRect box = rect ? *rect : m_rect;
  unsigned alpha = colour >> 24;
  if (alpha == 0xFF) alpha = 0xFE;
  return m_raster->DrawTextInBox(text, box.left, box.top, box.right, box.bottom, colour & 0xFFFFFF, alpha, nullptr);
}
