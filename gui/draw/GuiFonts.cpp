/*
 * Turns a face name into a Qt font or a font file path, passing it through SubstituteFont first so
 * both routes start from the same family. Weights are reduced to two, regular and bold, split at
 * kBoldWeight.
 */
#include "gui/draw/GuiFonts.h"

#include <fontconfig/fontconfig.h>

#include "runtime/FontSubstitution.h"

QFont MakeFont(std::string_view face, int pixelHeight, int weight, bool italic) {
  const FontSubstitute& substitute = SubstituteFont(face);
  QFont font(QString::fromUtf8(substitute.family.data(), static_cast<qsizetype>(substitute.family.size())));
  // Qt rejects pixel sizes of zero or less, so those become 1.
  font.setPixelSize(pixelHeight > 0 ? pixelHeight : 1);
  font.setWeight(weight >= kBoldWeight ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferDefaultHinting);
  font.setKerning(false);  // GDI text advanced glyph by glyph
  return font;
}

QFont MakePointFont(std::string_view face, int points, int weight, bool italic) {
  return MakeFont(face, PointsToPixels(points), weight, italic);
}

std::string ResolveFontFile(std::string_view face, int weight) {
  const FontSubstitute& substitute = SubstituteFont(face);
  const std::string family(substitute.family);
  std::string file;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight >= kBoldWeight ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // Fontconfig requires both substitution calls before FcFontMatch; they fill in the configured
  // rules and the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
      // The path belongs to the match, so it is copied before the match is destroyed. With no
      // match the result stays empty.
      file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

std::string ProjectFontConfigFile() { return ORVIX_FONTS_CONF; }
