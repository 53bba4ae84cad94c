// FreeType and fontconfig opened on first use: a library that cannot be opened, or a
// set that lacks a function, is named in the error; the real ones are opened once and
// give the text raster its glyphs.
#include <gtest/gtest.h>

#include <string>

#include "video/FontLibraries.h"
#include "video/TextRaster.h"

TEST(FontLibrariesTest, ALibraryThatCannotBeOpenedOrAFunctionNoneHasIsNamed) {
  struct Case {
    std::string names[2];
    const char* message;
  };
  const Case cases[] = {
      {{"libfreetype.so.6", "libfontconfig-missing.so.99"}, "cannot open libfontconfig-missing.so.99: "},
      {{"libfreetype.so.6", "libm.so.6"}, "the font libraries have no function Fc"}};
  for (const Case& c : cases) {
    FontFunctions functions;
    std::string error;
    EXPECT_FALSE(LoadFontFunctions(c.names, 2, &functions, &error)) << c.names[1];
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_EQ(functions.FT_Load_Char, nullptr);
  }
}

TEST(FontLibrariesTest, TheLibrariesAreOpenedOnceAndDrawText) {
  std::string error;
  const FontFunctions* fonts = Fonts(&error);
  ASSERT_NE(fonts, nullptr) << error;
  EXPECT_EQ(Fonts(nullptr), fonts);
  FT_Library library = nullptr;
  ASSERT_EQ(fonts->FT_Init_FreeType(&library), 0);
  fonts->FT_Done_FreeType(library);

  TextRaster raster;
  ASSERT_TRUE(raster.Create(64, 32, 32));
  ASSERT_TRUE(raster.SetFont(20));
  ASSERT_TRUE(raster.DrawText(u"Ag", 2, 2, 0xFFFFFF));
  int lit = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) lit += raster.GetLine(y)[x * 4 + 3] != 0;
  }
  EXPECT_GT(lit, 20);
}
