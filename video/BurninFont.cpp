/*
 * Builds a set of equally sized glyphs and copies or blends them into video frames. Create renders
 * the glyphs as text, while LoadFromBitmap cuts them from a picture in which they are stacked
 * vertically. Both go through Allocate, fill the 32-bit store, derive the UYVY and alpha rows from
 * it, let BuildPackedStores make the 10-bit rows, and set m_ready last. Drawing and clearing
 * refuse to work until then, and share the same placement arithmetic. Formats 16, 20 and 32 stand
 * for UYVY, packed 10-bit and 32-bit BGR.
 */
#include "video/BurninFont.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "video/OverlayBlend.h"
#include "video/PixelConversion.h"
#include "video/TextRaster.h"

namespace {
// Together these limits keep the total row count at 262,144 or less (1024 × 256), well within the
// int arithmetic used for rows.
constexpr int kMaxGlyphSide = 1024;
constexpr int kMaxGlyphs = 256;
// The drop shadow: four black copies stepping down and to the right.
constexpr int kShadowOffsets[] = {2, 3, 4, 5};

// Maps a glyph index to its text: the alphabet first, then one blank glyph at kAlphabetLength,
// then "?" for each index beyond it.
std::u16string GlyphText(int index) {
  if (index < BurninFont::kAlphabetLength) return std::u16string(1, BurninFont::kAlphabet[index]);
  if (index == BurninFont::kAlphabetLength) return std::u16string();
  return u"?";
}
}  // namespace

BurninFont::BurninFont() = default;
BurninFont::~BurninFont() = default;

// The 10-bit format packs 6 pixels into 16 bytes, so its rows use the padded width: a 20-pixel
// glyph is padded to 24 pixels and takes 64 bytes. A format other than 20 or 32 is sized as UYVY.
int BurninFont::GetRowBytes(int format) const {
  if (format == 20) return m_paddedWidth / 6 * 16;
  if (format == 32) return m_width * 4;
  return m_width * 2;
}

// In 10-bit, x is rounded down to the start of its 6-pixel group, because a group cannot be split
// by a byte copy: x = 10 gives offset 16, which is pixel 6.
int BurninFont::ColumnOffset(int format, int x) {
  if (format == 20) return x / 6 * 16;
  if (format == 32) return x * 4;
  return x * 2;
}

// Clears m_ready before checking the sizes, so a refused size also retires the glyphs held before.
// In each store, row y of glyph i is at row i × height + y.
bool BurninFont::Allocate(int width, int height, int count) {
  m_ready = false;
  m_hasAlpha = false;
  if (width <= 0 || height <= 0 || width > kMaxGlyphSide || height > kMaxGlyphSide || count <= 0 ||
      count > kMaxGlyphs) {
    LogMessage("BurninFont: unusable glyph size %d x %d, %d glyphs", width, height, count);
    return false;
  }
  m_width = width;
  m_height = height;
  // Must be set before GetRowBytes(20) is called below, which reads it.
  m_paddedWidth = (width + 5) / 6 * 6;
  m_count = count;
  const std::size_t pixels = std::size_t(width) * std::size_t(height) * std::size_t(count);
  m_store32.assign(pixels * 4, 0);
  m_store16.assign(pixels * 2, 0);
  m_alpha.assign(pixels, 0);
  m_store10.assign(std::size_t(GetRowBytes(20)) * std::size_t(height) * std::size_t(count), 0);
  m_alphaPadded.assign(std::size_t(m_paddedWidth) * std::size_t(height) * std::size_t(count), 0);
  return true;
}

bool BurninFont::Create(int width, int height, int count) {
  if (!Allocate(width, height, count)) return false;
  TextRaster raster;
  if (!raster.Create(width, height, 32) || !raster.SetFont(height)) return false;
  // One converted glyph row may need a whole last pair.
  std::vector<uint8_t> line16(std::size_t(width + 1) * 2);
  for (int i = 0; i < count; ++i) {
    raster.Clear();
    const std::u16string text = GlyphText(i);
    // The shadow goes down first so that the white text at 0, 0 covers it where they overlap.
    for (int offset : kShadowOffsets) raster.DrawText(text, offset, offset, 0x000000);
    raster.DrawText(text, 0, 0, 0xFFFFFF);
    for (int y = 0; y < height; ++y) {
      const std::size_t row = std::size_t(i) * std::size_t(height) + std::size_t(y);
      const uint8_t* source = raster.GetLine(y);
      uint8_t* row32 = m_store32.data() + row * std::size_t(width) * 4;
      std::memcpy(row32, source, std::size_t(width) * 4);
      for (int x = 0; x < width; ++x) m_alpha[row * std::size_t(width) + std::size_t(x)] = row32[x * 4 + 3];
      ConvertBGR32ToUYVY(1, width, row32, width * 4, line16.data(), int(line16.size()));
      // Copies just the glyph's own bytes. With a width of 5 the line buffer has 12 bytes but the
      // stored row 10, so converting straight into the store could spill into the next row.
      std::memcpy(m_store16.data() + row * std::size_t(width) * 2, line16.data(), std::size_t(width) * 2);
    }
  }
  BuildPackedStores();
  m_hasAlpha = true;
  m_ready = true;
  return true;
}

// Arguments refused by this first check leave an earlier font usable; a size refused later by
// Allocate does not. The pitch must cover a full row, so negative pitches are refused too.
bool BurninFont::LoadFromBitmap(const uint8_t* pixels, int width, int height, int pitch, int bitsPerPixel,
                                int count) {
  if (pixels == nullptr || (bitsPerPixel != 24 && bitsPerPixel != 32) || count <= 0 || height < count ||
      pitch < width * (bitsPerPixel / 8)) {
    LogMessage("BurninFont: unusable glyph picture");
    return false;
  }
  LogMessage("BurninFont: Image is %d %d ", width, height);
  // Rows left over by the division are ignored: 100 rows for 12 glyphs give 8 rows each, and the
  // last 4 are not read.
  const int glyphHeight = height / count;
  if (!Allocate(width, glyphHeight, count)) return false;
  const int bytes = bitsPerPixel / 8;
  std::vector<uint8_t> line16(std::size_t(width + 1) * 2);
  for (int row = 0; row < glyphHeight * count; ++row) {
    const uint8_t* source = pixels + std::ptrdiff_t(row) * pitch;
    uint8_t* row32 = m_store32.data() + std::size_t(row) * std::size_t(width) * 4;
    for (int x = 0; x < width; ++x) {
      row32[x * 4 + 0] = source[x * bytes + 0];
      row32[x * 4 + 1] = source[x * bytes + 1];
      row32[x * 4 + 2] = source[x * bytes + 2];
      row32[x * 4 + 3] = bytes == 4 ? source[x * bytes + 3] : 255;
      m_alpha[std::size_t(row) * std::size_t(width) + std::size_t(x)] = row32[x * 4 + 3];
    }
    ConvertBGR32ToUYVY(1, width, row32, width * 4, line16.data(), int(line16.size()));
    std::memcpy(m_store16.data() + std::size_t(row) * std::size_t(width) * 2, line16.data(), std::size_t(width) * 2);
  }
  BuildPackedStores();
  // A 24-bit picture has no alpha of its own, its stored alpha being 255 throughout, so mode 2
  // draws it as a plain copy.
  m_hasAlpha = bytes == 4;
  m_ready = true;
  return true;
}

// Needs m_store16 and m_alpha complete, as both are read here.
void BurninFont::BuildPackedStores() {
  // Every glyph row widened to the padded width with black, then packed at once.
  const int rows = m_height * m_count;
  const int paddedPitch = m_paddedWidth * 2;
  std::vector<uint8_t> padded(std::size_t(paddedPitch) * std::size_t(rows));
  for (int row = 0; row < rows; ++row) {
    uint8_t* d = padded.data() + std::size_t(row) * std::size_t(paddedPitch);
    std::memcpy(d, m_store16.data() + std::size_t(row) * std::size_t(m_width) * 2, std::size_t(m_width) * 2);
    for (int x = m_width; x < m_paddedWidth; ++x) {
      d[x * 2] = 0x80;  // chroma: U on even pixels, V on odd
      d[x * 2 + 1] = 0x10;
    }
    // The padding columns keep the alpha of 0 that Allocate gave them.
    std::memcpy(m_alphaPadded.data() + std::size_t(row) * std::size_t(m_paddedWidth),
                m_alpha.data() + std::size_t(row) * std::size_t(m_width), std::size_t(m_width));
  }
  ConvertYUV422To10Bit(paddedPitch, m_paddedWidth, rows, padded.data(), m_store10.data(), GetRowBytes(20), 0);
}

// The pointer leads into the font's own store, so it must not be kept across another Create or
// LoadFromBitmap, which refill that store. It is null for an index out of range or a font that is
// not ready.
const uint8_t* BurninFont::GlyphData(int format, int index) const {
  if (!m_ready || index < 0 || index >= m_count) return nullptr;
  const std::size_t rowBytes = std::size_t(GetRowBytes(format));
  const std::size_t offset = std::size_t(index) * std::size_t(m_height) * rowBytes;
  if (format == 20) return m_store10.data() + offset;
  if (format == 32) return m_store32.data() + offset;
  return m_store16.data() + offset;
}

// Rows here are m_width apart, without padding; 10-bit drawing needs m_alphaPadded instead.
const uint8_t* BurninFont::GlyphAlpha(int index) const {
  if (!m_ready || index < 0 || index >= m_count) return nullptr;
  return m_alpha.data() + std::size_t(index) * std::size_t(m_height) * std::size_t(m_width);
}

namespace {
// Whether a glyph of `pixels` × `lines` at (x, y) in `format` lies wholly in the frame.
bool GlyphFits(int format, int x, int y, int pixels, int lines, int rowBytes, int columnOffset, int pitch,
               int frameWidth, int frameLines) {
  if (x < 0 || y < 0 || pitch <= 0 || y + lines > frameLines) return false;
  if (columnOffset + rowBytes > pitch) return false;
  // Checks the pixels really covered after rounding to groups. A frame 1280 wide counts as 1284 in
  // 10-bit, so a glyph padded to 24 at x = 1262 starts at 1260 and still fits.
  const int firstPixel = format == 20 ? x / 6 * 6 : x;
  const int widthLimit = format == 20 ? (frameWidth + 5) / 6 * 6 : frameWidth;
  return firstPixel + pixels <= widthLimit;
}
}  // namespace

// Draws the whole glyph or nothing: each check is made before the first byte is written, and there
// is no clipping at the frame edge.
bool BurninFont::DrawGlyph(uint8_t* frame, int pitch, int format, int index, int x, int y, int mode,
                           int frameWidth, int frameLines) const {
  if (!m_ready || index < 0 || index >= m_count || frame == nullptr) return false;
  if (format != 16 && format != 20 && format != 32) return false;
  const int rowBytes = GetRowBytes(format);
  const int column = ColumnOffset(format, x);
  const int pixels = format == 20 ? m_paddedWidth : m_width;
  if (!GlyphFits(format, x, y, pixels, m_height, rowBytes, column, pitch, frameWidth, frameLines)) return false;
  const uint8_t* glyph = GlyphData(format, index);
  // The alpha rows must be as wide as `pixels`, since the loop below steps through them by that
  // amount.
  const uint8_t* alpha = format == 20 ? m_alphaPadded.data() + std::size_t(index) * std::size_t(m_height) *
                                                                    std::size_t(m_paddedWidth)
                                      : GlyphAlpha(index);
  for (int row = 0; row < m_height; ++row) {
    uint8_t* d = frame + std::ptrdiff_t(y + row) * pitch + column;
    const uint8_t* s = glyph + std::size_t(row) * std::size_t(rowBytes);
    const uint8_t* key = alpha + std::size_t(row) * std::size_t(pixels);
    // Mode 2 blends by alpha in formats 16 and 20, and mode 1 mixes evenly in format 16 only.
    // Other combinations, including any mode at 32 bits, fall through to the opaque copy.
    if (format != 32 && mode == 2 && m_hasAlpha) {
      if (format == 16) {
        BlendUYVY(s, d, key, std::size_t(rowBytes));
      } else {
        BlendYUV10OntoYUV10(s, d, key, pixels);
      }
    } else if (format == 16 && mode == 1) {
      // Luma and chroma bytes are averaged alike, with halves rounded up: 235 over 16 gives 125.5,
      // stored as 126.
      for (int b = 0; b < rowBytes; ++b) d[b] = uint8_t(std::lround(s[b] * 0.5f + d[b] * 0.5f));
    } else {
      std::memcpy(d, s, std::size_t(rowBytes));
    }
  }
  return true;
}

// The arguments are ordered differently from DrawGlyph's, and most are plain ints, so a mix-up
// would still compile.
bool BurninFont::ClearGlyph(int mode, int x, uint8_t* frame, int pitch, int format, int y, int frameWidth,
                            int frameLines) const {
  // Succeeds without touching the frame, even if the frame is null or the font not ready, because
  // this test comes first.
  if (mode == 1 || mode == 2) return true;
  if (!m_ready || frame == nullptr || (format != 16 && format != 20 && format != 32)) return false;
  const int rowBytes = GetRowBytes(format);
  const int column = ColumnOffset(format, x);
  const int pixels = format == 20 ? m_paddedWidth : m_width;
  if (!GlyphFits(format, x, y, pixels, m_height, rowBytes, column, pitch, frameWidth, frameLines)) return false;
  for (int row = 0; row < m_height; ++row) {
    // For the same format and position this covers exactly the bytes DrawGlyph wrote, 10-bit
    // padding columns included.
    std::memset(frame + std::ptrdiff_t(y + row) * pitch + column, 0, std::size_t(rowBytes));
  }
  return true;
}
