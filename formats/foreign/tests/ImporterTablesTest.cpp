// Table tests of the movie import's rules that need no file: rate snapping, the
// importer an extension goes to.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/foreign/ImporterVideoSource.h"
#include "formats/foreign/QuickTimeFile.h"

// Tables of inputs and expected results are run through the static rules of QuickTimeFile and
// ImporterVideoSource. The rate tables set values that snap beside close neighbours that must come
// back unchanged, and EXPECT lets the remaining rows run after a failure.
TEST(MovieImportRules, QuickTimeRatesSnapInsideTheirOpenBounds) {
  // The bounds themselves do not snap: 29.96 becomes 30 / 1.001, about 29.97, while 29.95 and
  // 29.98 stay. Likewise 24.96 and 25.01 become 25, but 24.95 and 25.05 stay.
  struct Case {
    double rate;
    double expected;
  } cases[] = {
      {29.96, 30.0 / 1.001}, {23.97, 24.0 / 1.001}, {25.01, 25.0},     {24.96, 25.0},
      {29.95, 29.95},        {29.98, 29.98},        {23.96, 23.96},    {23.98, 23.98},
      {24.95, 24.95},        {25.05, 25.05},        {30.0, 30.0},      {50.0, 50.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(QuickTimeFile::SnapFrameRate(c.rate), c.expected) << c.rate;
}

TEST(MovieImportRules, ImporterSourceRatesSnapToTheir1001Values) {
  // Only 29.97, 23.98 and 59.94 snap here, and a hundredth to either side of the first two does
  // not. A zero denominator must come back as it was given.
  struct Case {
    int num, den, expectedNum, expectedDen;
  } cases[] = {
      {2997, 100, 30000, 1001}, {2398, 100, 24000, 1001}, {5994, 100, 60000, 1001},
      {2996, 100, 2996, 100},   {2998, 100, 2998, 100},   {2397, 100, 2397, 100},
      {2399, 100, 2399, 100},   {25, 1, 25, 1},           {30, 0, 30, 0},
  };
  for (const Case& c : cases) {
    const FrameRate r = ImporterVideoSource::SnapFrameRate(FrameRate(c.num, c.den));
    // Comparing both parts also shows that an unsnapped rate is not reduced: 2996/100 must not
    // become 749/25.
    EXPECT_EQ(r.GetNumerator(), c.expectedNum) << c.num << "/" << c.den;
    EXPECT_EQ(r.GetDenominator(), c.expectedDen) << c.num << "/" << c.den;
  }
}

TEST(MovieImportRules, TheExtensionChoosesTheImporter) {
  // Letter case is ignored, a dot in a folder name is not an extension, and a path without one
  // goes to DirectShow.
  struct Case {
    const char16_t* path;
    const char* importer;
  } cases[] = {
      {u"Z:\\pictures\\reel1.MOV", "Quicktime"}, {u"reel.mp4", "Quicktime"},     {u"cut.omf", "OMF"},
      {u"take.mxf", "DirectShow"},               {u"film.avi", "DirectShow"},    {u"film.mpg", "DirectShow"},
      {u"folder.mov\\noextension", "DirectShow"}, {u"", "DirectShow"},
      {u"Z:\\scans\\shot_0042.BMP", "Sequence"}, {u"reel_000100.cin", "Sequence"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ImporterVideoSource::ChooseImporter(c.path), c.importer);
}
