#include "runtime/FontSubstitution.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace {

constexpr std::string_view kDejaVuSans = "DejaVu Sans";
constexpr std::string_view kLiberationSans = "Liberation Sans";

// Tahoma is a narrow humanist sans: DejaVu Sans (of the same Verdana-like design
// family) is closest. Arial, MS Sans Serif and MS Shell Dlg (which maps to Microsoft Sans
// Serif) share Arial's metrics, which Liberation Sans keeps. Futura Md BT has no free
// counterpart; DejaVu Sans is the plain geometric-looking sans at hand.
constexpr std::array kTable = {
    FontSubstitute{"Tahoma", kDejaVuSans, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
    FontSubstitute{"Arial", kLiberationSans, "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    FontSubstitute{"MS Shell Dlg", kLiberationSans, "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    FontSubstitute{"MS Sans Serif", kLiberationSans, "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    FontSubstitute{"Futura Md BT", kDejaVuSans, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"},
};
constexpr std::size_t kDefault = 1;  // Arial

bool SameFace(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::span<const FontSubstitute> FontSubstitutes() { return kTable; }

const FontSubstitute& SubstituteFont(std::string_view face) {
  for (const FontSubstitute& entry : kTable) {
    if (SameFace(entry.face, face)) return entry;
  }
  return kTable[kDefault];
}

std::string_view SubstituteFontFile(std::string_view face, int weight) {
  const FontSubstitute& entry = SubstituteFont(face);
  return weight >= kBoldWeight ? entry.boldFile : entry.regularFile;
}

int PointsToPixels(int points) {
  // MulDiv(points, 96, 72): the product fits 64 bits; halves go away from zero.
  const long long product = static_cast<long long>(points) * kScreenDpi;
  const long long half = 72 / 2;
  const long long rounded = product >= 0 ? (product + half) / 72 : -((-product + half) / 72);
  return static_cast<int>(rounded);
}
