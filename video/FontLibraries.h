// FreeType and fontconfig, opened on first use instead of at program start: linked
// directly, they and the libraries they bring in (expat, libpng, brotli) were loaded by
// every run of the tools and every test process, drawing text or not.
//
// Fonts() opens them once (thread-safe) and answers the table of the functions the
// text raster calls, each with the type its header gives it; a caller writes
// fonts->FT_Load_Char(...) where it would call FT_Load_Char(...).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fontconfig/fontconfig.h>

#include <string>

// Every FreeType and fontconfig function the program calls: one line each.
#define ORVIX_FONT_FUNCTIONS(X) \
  X(FT_Done_Face)               \
  X(FT_Done_FreeType)           \
  X(FT_Init_FreeType)           \
  X(FT_Load_Char)               \
  X(FT_New_Face)                \
  X(FT_Request_Size)            \
  X(FcConfigBuildFonts)         \
  X(FcConfigCreate)             \
  X(FcConfigDestroy)            \
  X(FcConfigParseAndLoad)       \
  X(FcConfigSubstitute)         \
  X(FcDefaultSubstitute)        \
  X(FcFontMatch)                \
  X(FcInitLoadConfigAndFonts)   \
  X(FcPatternAddInteger)        \
  X(FcPatternAddString)         \
  X(FcPatternCreate)            \
  X(FcPatternDestroy)           \
  X(FcPatternGetString)

struct FontFunctions {
#define ORVIX_FONT_POINTER(name) decltype(&::name) name = nullptr;
  ORVIX_FONT_FUNCTIONS(ORVIX_FONT_POINTER)
#undef ORVIX_FONT_POINTER
};

/// Opens the shared libraries `names` (they stay open for the life of the process) and
/// finds every function in them. False, with `error` naming the library that cannot be
/// opened or the function none of them has, when it cannot.
bool LoadFontFunctions(const std::string* names, int count, FontFunctions* functions, std::string* error);

/// The functions of libfreetype.so.6 and libfontconfig.so.1, opened once for the
/// process (thread-safe); null, with `error` when it is not null, when they cannot be
/// (a broken installation).
const FontFunctions* Fonts(std::string* error);
