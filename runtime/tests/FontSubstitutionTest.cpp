#include "runtime/FontSubstitution.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/tests/ShellOutput.h"

namespace {

const std::string kFontsConf =
    (std::filesystem::path(ORVIX_TEST_DATA_DIR) / "../../fonts/fonts.conf").lexically_normal().string();

/// What fontconfig itself, with the project's file, answers for a pattern.
std::string FcMatchFile(const std::string& pattern) {
  return ShellOutput("FONTCONFIG_FILE='" + kFontsConf + "' fc-match -f '%{file}' '" + pattern + "' 2>/dev/null");
}

std::string Basename(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

TEST(FontSubstitution, EveryFaceTheProgramNamesHasAStandIn) {
  struct Case {
    const char* face;
    int weight;
    const char* family;
    const char* file;
  };
  const Case cases[] = {
      {"Tahoma", 400, "DejaVu Sans", "DejaVuSans.ttf"},
      {"Tahoma", 600, "DejaVu Sans", "DejaVuSans-Bold.ttf"},  // the timeline's semibold labels
      {"tahoma", 500, "DejaVu Sans", "DejaVuSans.ttf"},       // medium has no face of its own
      {"Arial", 400, "Liberation Sans", "LiberationSans-Regular.ttf"},
      {"ARIAL", 700, "Liberation Sans", "LiberationSans-Bold.ttf"},
      {"MS Shell Dlg", 400, "Liberation Sans", "LiberationSans-Regular.ttf"},
      {"MS Sans Serif", 400, "Liberation Sans", "LiberationSans-Regular.ttf"},
      {"Futura Md BT", 400, "DejaVu Sans", "DejaVuSans.ttf"},
      {"", 400, "Liberation Sans", "LiberationSans-Regular.ttf"},        // the default face
      {"Wingdings 9", 800, "Liberation Sans", "LiberationSans-Bold.ttf"},  // unknown faces too
      {"Tahoma ", 400, "Liberation Sans", "LiberationSans-Regular.ttf"},   // names match whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.weight));
    EXPECT_EQ(SubstituteFont(c.face).family, c.family);
    EXPECT_EQ(SubstituteFontFile(c.face, c.weight), c.file);
  }
  EXPECT_EQ(FontSubstitutes().size(), 5u);
}

TEST(FontSubstitution, PointsBecomePixelsAt96Dpi) {
  const std::pair<int, int> cases[] = {{8, 11}, {9, 12}, {7, 9}, {6, 8}, {12, 16}, {10, 13}, {0, 0}, {-8, -11},
                                       {72, 96}};
  for (const auto& [points, pixels] : cases) EXPECT_EQ(PointsToPixels(points), pixels) << points;
}

// fontconfig, asked with the project's file, resolves every face, by its own name and by
// its stand-in's family, to the file the table names: the file and the table agree.
TEST(FontSubstitution, TheProjectFontconfigFileResolvesEveryFaceToTheTablesFile) {
  if (ShellOutput("command -v fc-match").empty()) GTEST_SKIP() << "fc-match (fontconfig) is not installed";
  ASSERT_TRUE(std::ifstream(kFontsConf).good()) << kFontsConf;
  for (const FontSubstitute& entry : FontSubstitutes()) {
    SCOPED_TRACE(std::string(entry.face));
    EXPECT_EQ(Basename(FcMatchFile(std::string(entry.face))), entry.regularFile);
    EXPECT_EQ(Basename(FcMatchFile(std::string(entry.face) + ":bold")), entry.boldFile);
    EXPECT_EQ(Basename(FcMatchFile(std::string(entry.family))), entry.regularFile);
  }
  EXPECT_EQ(Basename(FcMatchFile("No Such Face")), SubstituteFontFile("No Such Face", 400));
  // Rendering is pinned whatever the machine's own settings say.
  EXPECT_EQ(ShellOutput("FONTCONFIG_FILE='" + kFontsConf + "' fc-match -f '%{antialias} %{hinting} %{hintstyle} %{rgba}' Tahoma"),
            "True True 1 5");
}
