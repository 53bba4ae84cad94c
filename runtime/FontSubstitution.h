// The Windows type faces the program asks for and the Debian faces that stand in for
// them. The GUI, the video burn-in and the offscreen text buffers all go through this
// one table, so that a face draws the same everywhere. Sizes are in pixels at 96 dots
// per inch, the screen the program's layouts were made for; nothing is scaled for a
// high-density screen.
//
// fonts/fonts.conf is the fontconfig file that pins these families, hinting and
// antialiasing (the tests and the program run with it), so that text renders the same
// on every machine.
#pragma once

#include <span>
#include <string_view>

struct FontSubstitute {
  std::string_view face;         // the Windows face, as the program names it
  std::string_view family;       // the family that stands in
  std::string_view regularFile;  // its files, as installed by the Debian font packages
  std::string_view boldFile;
};

/// The dots per inch of the screen the program lays out for.
inline constexpr int kScreenDpi = 96;
/// From this weight on a face is drawn bold (the faces have no weights in between).
inline constexpr int kBoldWeight = 600;

/// Every face the program names, in the table's order.
std::span<const FontSubstitute> FontSubstitutes();
/// The stand-in for `face` (compared without regard to case). An empty or unknown face
/// gets the stand-in of the system's default face, that of "Arial".
const FontSubstitute& SubstituteFont(std::string_view face);
/// The file name that draws `face` at `weight` (400 normal, 700 bold).
std::string_view SubstituteFontFile(std::string_view face, int weight);
/// Points to pixels at kScreenDpi, rounded to the nearest pixel, halves away from zero.
int PointsToPixels(int points);
