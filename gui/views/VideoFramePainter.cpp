#include "gui/views/VideoFramePainter.h"

#include <algorithm>
#include <cstring>

#include "video/PixelConversion.h"

bool VideoFramePainter::Paint(const FramePixels& frame, PixelImage& target, const DRect& dest, int field) {
  if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0 || target.IsNull()) return false;
  if (frame.bitsPerPixel != 16 && frame.bitsPerPixel != 32) return false;
  const int bytesPerPixel = frame.bitsPerPixel / 8;
  if (frame.pitch < frame.width * bytesPerPixel) return false;
  const int dw = dest.Width(), dh = dest.Height();
  if (dw <= 0 || dh <= 0) return true;
  const int x0 = std::max(dest.left, 0), x1 = std::min(dest.right, target.Width());
  const int y0 = std::max(dest.top, 0), y1 = std::min(dest.bottom, target.Height());
  if (x0 >= x1 || y0 >= y1) return true;
  // Frame column of every picture column (the nearest pixel centre).
  m_columns.resize(std::size_t(x1 - x0));
  for (int x = x0; x < x1; ++x)
    m_columns[std::size_t(x - x0)] =
        std::min(int((int64_t(x - dest.left) * 2 + 1) * frame.width / (int64_t(dw) * 2)), frame.width - 1);
  // The frame lines of one field, or all of them.
  const bool single = (field == 1 || field == 2) && frame.height >= 2;
  const int lines = single ? frame.height / 2 : frame.height;
  m_line.assign(std::size_t(frame.width) + 1, 0xFF000000u);
  int converted = -1;
  uint32_t* previous = nullptr;
  for (int y = y0; y < y1; ++y) {
    const int row = std::min(int((int64_t(y - dest.top) * 2 + 1) * lines / (int64_t(dh) * 2)), lines - 1);
    const int source = single ? std::min(2 * row + field - 1, frame.height - 1) : row;
    uint32_t* out = target.Line(y) + x0;
    if (source == converted && previous != nullptr) {
      std::memcpy(out, previous, std::size_t(x1 - x0) * sizeof(uint32_t));
      continue;
    }
    const uint8_t* in = frame.data + std::size_t(source) * std::size_t(frame.pitch);
    if (bytesPerPixel == 2) {
      Convert_YUV422_To_BGR32_ByType(0, 1, frame.width, in, frame.pitch, reinterpret_cast<uint8_t*>(m_line.data()),
                                     frame.width * 4);
      // An odd last pixel has no pair of its own: it shows its neighbour.
      if ((frame.width & 1) != 0 && frame.width > 1) m_line[std::size_t(frame.width) - 1] = m_line[std::size_t(frame.width) - 2];
    } else {
      std::memcpy(m_line.data(), in, std::size_t(frame.width) * 4);
    }
    const uint32_t* line = m_line.data();
    const int* columns = m_columns.data();
    for (int i = 0, n = x1 - x0; i < n; ++i) out[i] = line[columns[i]] | 0xFF000000u;
    converted = source;
    previous = out;
  }
  return true;
}
