#include "video/TextRaster.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/Log.h"
#include "runtime/FontSubstitution.h"
#include "video/FontLibraries.h"

namespace {

constexpr int kMaxSide = 8192;
constexpr int kMaxFontHeight = 199;

std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

// The program's font configuration when it is at hand, else the system's (the font
// libraries are open).
FcConfig* ProgramFontConfig(const FontFunctions& f) {
  static FcConfig* config = [&f] {
    FcConfig* own = nullptr;
#ifdef ORVIX_FONTS_CONF
    if (std::filesystem::exists(ORVIX_FONTS_CONF)) {
      own = f.FcConfigCreate();
      if (own != nullptr &&
          (!f.FcConfigParseAndLoad(own, reinterpret_cast<const FcChar8*>(ORVIX_FONTS_CONF), FcTrue) ||
           !f.FcConfigBuildFonts(own))) {
        f.FcConfigDestroy(own);
        own = nullptr;
      }
    }
#endif
    if (own == nullptr) own = f.FcInitLoadConfigAndFonts();
    return own;
  }();
  return config;
}

// Decodes UTF-16, surrogate pairs included; a lone surrogate reads as U+FFFD.
template <typename F>
void ForEachCodePoint(std::u16string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    f(c);
  }
}

}  // namespace

struct TextRaster::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string file;
  // A face is made only once the font libraries are open.
  ~Face() {
    const FontFunctions* f = Fonts(nullptr);
    if (face != nullptr) f->FT_Done_Face(face);
    if (library != nullptr) f->FT_Done_FreeType(library);
  }
};

TextRaster::TextRaster() = default;
TextRaster::~TextRaster() = default;

std::string TextRaster::ResolveFontFile(std::string_view face, int weight) {
  const FontSubstitute& substitute = SubstituteFont(face);
  const std::string family(substitute.family);
  const bool bold = weight >= kBoldWeight;
  std::lock_guard<std::mutex> hold(FontconfigLock());
  static std::map<std::pair<std::string, bool>, std::string> resolved;
  const auto known = resolved.find({family, bold});
  if (known != resolved.end()) return known->second;
  std::string why;
  const FontFunctions* fonts = Fonts(&why);
  if (fonts == nullptr) {
    LogMessage("TextRaster - no fonts: %s", why.c_str());
    return std::string();
  }
  const FontFunctions& f = *fonts;
  std::string file;
  FcConfig* config = ProgramFontConfig(f);
  FcPattern* pattern = f.FcPatternCreate();
  f.FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  f.FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  f.FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  f.FcConfigSubstitute(config, pattern, FcMatchPattern);
  f.FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = f.FcFontMatch(config, pattern, &result)) {
    FcChar8* path = nullptr;
    if (f.FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
      file = reinterpret_cast<const char*>(path);
    }
    f.FcPatternDestroy(match);
  }
  f.FcPatternDestroy(pattern);
  resolved[{family, bold}] = file;
  return file;
}

bool TextRaster::Create(int width, int height, int bitsPerPixel) {
  if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width <= 0 || height <= 0 || width > kMaxSide ||
      height > kMaxSide) {
    LogMessage("TextRaster::Create - unsupported picture %d x %d x %d", width, height, bitsPerPixel);
    return false;
  }
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  m_pitch = (width * (bitsPerPixel / 8) + 3) & ~3;
  m_pixels.assign(std::size_t(m_pitch) * std::size_t(height), 0);
  return true;
}

void TextRaster::Clear() { std::fill(m_pixels.begin(), m_pixels.end(), uint8_t(0)); }

bool TextRaster::SetFont(int cellHeight, std::string_view face, int weight) {
  cellHeight = std::clamp(cellHeight, 1, 4096);
  const std::string file = ResolveFontFile(face, weight);
  if (file.empty()) {
    LogMessage("TextRaster::SetFont - no font file for the face");
    return false;
  }
  if (!m_face || m_face->file != file) {
    // A file was found: the font libraries are open.
    const FontFunctions& f = *Fonts(nullptr);
    auto made = std::make_unique<Face>();
    if (f.FT_Init_FreeType(&made->library) != 0 || f.FT_New_Face(made->library, file.c_str(), 0, &made->face) != 0) {
      LogMessage("TextRaster::SetFont - FreeType could not open %s", file.c_str());
      return false;
    }
    made->file = file;
    m_face = std::move(made);
  }
  // The cell height is ascent plus descent, as a Windows font's positive height is.
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_CELL;
  request.width = 0;
  request.height = FT_Long(cellHeight) * 64;
  if (Fonts(nullptr)->FT_Request_Size(m_face->face, &request) != 0) return false;
  m_fontHeight = cellHeight;
  return true;
}

bool TextRaster::MeasureText(std::u16string_view text, int* width, int* height) {
  if (!m_face) return false;
  const FontFunctions& f = *Fonts(nullptr);  // open, as there is a face
  FT_Face face = m_face->face;
  FT_Pos advance = 0;
  ForEachCodePoint(text, [&](uint32_t c) {
    if (f.FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0) advance += face->glyph->advance.x;
  });
  if (width != nullptr) *width = int((advance + 32) >> 6);
  if (height != nullptr) *height = m_fontHeight;
  return true;
}

int TextRaster::FitFont(std::u16string_view text, double fraction) {
  const int targetWidth = int(m_width * fraction);
  int chosen = 1;
  for (int h = 1; h <= kMaxFontHeight; ++h) {
    if (!SetFont(h)) break;
    int w = 0;
    int ht = 0;
    MeasureText(text, &w, &ht);
    if (w > targetWidth || ht > m_height) break;
    chosen = h;
  }
  SetFont(chosen);
  return chosen;
}

bool TextRaster::DrawText(std::u16string_view text, int x, int y, uint32_t rgb) {
  return DrawGlyphs(text, x, y, rgb, 255, 0, 0, m_width, m_height);
}

bool TextRaster::DrawTextInBox(std::u16string_view text, int left, int top, int right, int bottom, uint32_t rgb,
                               unsigned alpha, const uint32_t* background) {
  if (!m_face || m_pixels.empty()) return false;
  int w = 0;
  int h = 0;
  MeasureText(text, &w, &h);
  const int x = left + (right - left - w) / 2;
  const int y = top + (bottom - top - h) / 2;
  const int clipLeft = std::max(left, 0), clipTop = std::max(top, 0);
  const int clipRight = std::min(right, m_width), clipBottom = std::min(bottom, m_height);
  if (background != nullptr) {
    const int bytes = m_bitsPerPixel / 8;
    for (int py = std::max(y, clipTop); py < std::min(y + h, clipBottom); ++py) {
      uint8_t* line = GetLine(py);
      for (int px = std::max(x, clipLeft); px < std::min(x + w, clipRight); ++px) {
        uint8_t* p = line + std::size_t(px) * std::size_t(bytes);
        p[0] = uint8_t(*background);
        p[1] = uint8_t(*background >> 8);
        p[2] = uint8_t(*background >> 16);
        if (bytes == 4) p[3] = 255;
      }
    }
  }
  return DrawGlyphs(text, x, y, rgb, std::min(alpha, 255u), clipLeft, clipTop, clipRight, clipBottom);
}

bool TextRaster::DrawGlyphs(std::u16string_view text, int x, int y, uint32_t rgb, unsigned alpha, int clipLeft,
                            int clipTop, int clipRight, int clipBottom) {
  if (!m_face || m_pixels.empty()) return false;
  const FontFunctions& f = *Fonts(nullptr);  // open, as there is a face
  FT_Face face = m_face->face;
  const int bytes = m_bitsPerPixel / 8;
  const uint8_t colour[3] = {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};  // B, G, R
  const int baseline = y + int((face->size->metrics.ascender + 32) >> 6);
  FT_Pos pen = FT_Pos(x) * 64;
  ForEachCodePoint(text, [&](uint32_t c) {
    if (f.FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& b = g->bitmap;
    const int left = int((pen + 32) >> 6) + g->bitmap_left;
    const int top = baseline - g->bitmap_top;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
      for (unsigned row = 0; row < b.rows; ++row) {
        const int py = top + int(row);
        if (py < clipTop || py >= clipBottom) continue;
        uint8_t* line = GetLine(py);
        const uint8_t* src = b.buffer + std::ptrdiff_t(row) * b.pitch;
        for (unsigned col = 0; col < b.width; ++col) {
          const int px = left + int(col);
          const unsigned a = alpha == 255 ? src[col] : (src[col] * alpha + 127) / 255;
          if (px < clipLeft || px >= clipRight || a == 0) continue;
          uint8_t* p = line + std::size_t(px) * std::size_t(bytes);
          for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * (255 - a) + colour[k] * a + 127) / 255);
          if (bytes == 4) p[3] = std::max<uint8_t>(p[3], uint8_t(a));
        }
      }
    }
    pen += g->advance.x;
  });
  return true;
}

bool TextRaster::DrawCentredText(std::u16string_view text, uint32_t rgb, uint32_t background) {
  if (m_pixels.empty()) return false;
  const int bytes = m_bitsPerPixel / 8;
  for (int y = 0; y < m_height; ++y) {
    uint8_t* line = GetLine(y);
    for (int x = 0; x < m_width; ++x) {
      uint8_t* p = line + std::size_t(x) * std::size_t(bytes);
      p[0] = uint8_t(background);
      p[1] = uint8_t(background >> 8);
      p[2] = uint8_t(background >> 16);
      if (bytes == 4) p[3] = 255;
    }
  }
  int w = 0;
  int h = 0;
  if (!MeasureText(text, &w, &h)) return false;
  return DrawText(text, (m_width - w) / 2, (m_height - h) / 2, rgb);
}
