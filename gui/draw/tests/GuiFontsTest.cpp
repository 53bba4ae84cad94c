#include "gui/draw/GuiFonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <filesystem>

#include "runtime/FontSubstitution.h"

// Every face the program names draws with its stand-in: fontconfig (through the project's
// file, which the test main installs) hands out the table's file, and Qt picks the family.
TEST(GuiFonts, EveryFaceResolvesToItsStandInFile) {
  for (const FontSubstitute& entry : FontSubstitutes()) {
    for (const int weight : {400, 600, 700}) {
      SCOPED_TRACE(std::string(entry.face) + " " + std::to_string(weight));
      const std::string file = ResolveFontFile(entry.face, weight);
      ASSERT_FALSE(file.empty());
      EXPECT_TRUE(std::filesystem::exists(file));
      EXPECT_EQ(std::filesystem::path(file).filename().string(), SubstituteFontFile(entry.face, weight));

      const QFont font = MakeFont(entry.face, 14, weight);
      const QFontInfo info(font);
      EXPECT_EQ(info.family().toStdString(), entry.family);
      EXPECT_EQ(info.pixelSize(), 14);
      EXPECT_EQ(info.bold(), weight >= 600);
    }
  }
}

TEST(GuiFonts, SizesAreScreenPixelsAt96DotsPerInch) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_DOUBLE_EQ(screen->logicalDotsPerInch(), 96.0);
  EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), 1.0);
  EXPECT_EQ(QFontInfo(MakePointFont("Tahoma", 8)).pixelSize(), 11);
  EXPECT_EQ(QFontInfo(MakePointFont("Tahoma", 9, 600)).pixelSize(), 12);
  EXPECT_EQ(QFontInfo(MakeFont("Arial", 0)).pixelSize(), 1);  // never a size of 0
  // The application's default font is the dialogs' Tahoma 8.
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).family().toStdString(), SubstituteFont("Tahoma").family);
  EXPECT_EQ(QFontInfo(QGuiApplication::font()).pixelSize(), 11);
}
