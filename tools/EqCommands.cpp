// orvix-tool eq: the console equaliser's band designs.
//   eq response TYPE [--f0 HZ] [--q Q] [--gain G] [--f1 HZ --g1 G --f2 HZ --g2 G]
//                    [--rate HZ] [--points K] [--low HZ] [--high HZ]
//     builds the display's frequency table (K points from --low to --high, default
//     1000 from 20 to 20000 Hz at 48000 Hz) and prints, one line per point,
//     "frequency h |H|^2 float|H|^2": the band's squared magnitude in double precision
//     from its power polynomial, and the single-precision value the display draws.
//     TYPE is a filter type number or flat, shelves, peaking, lowpass, bandpass,
//     highpass, lowshelf, highshelf.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mixer/EqFilterDesign.h"
#include "tools/ToolCommand.h"

namespace {

bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == 0 && std::isfinite(value);
}

bool ParseType(const std::string& text, int32_t& type) {
  static const char* const kNames[] = {"flat",     "shelves",  "peaking",  "lowpass",
                                       "bandpass", "highpass", "lowshelf", "highshelf"};
  for (int32_t i = 0; i < 8; ++i) {
    if (text == kNames[i]) {
      type = i;
      return true;
    }
  }
  double v = 0.0;
  if (!ParseDouble(text, v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
  type = int32_t(v);
  return true;
}

int RunResponse(const std::vector<std::string>& args) {
  const ToolArgs a = ToolArgs::Parse(args);
  if (a.positional.size() != 1) return ToolUsage("eq");
  EqBandDescription band;
  if (!ParseType(a.positional[0], band.type)) {
    std::fprintf(stderr, "eq response: unknown filter type %s\n", a.positional[0].c_str());
    return 2;
  }
  struct Field {
    const char* name;
    double* value;
    double fallback;
  };
  double rate = 0, low = 0, high = 0, points = 0;
  const Field fields[] = {
      {"f0", &band.f0, 1000.0}, {"q", &band.Q, 1.0},        {"gain", &band.gain, 1.0},
      {"f1", &band.f1, 100.0},  {"g1", &band.g1, 1.0},      {"f2", &band.f2, 5000.0},
      {"g2", &band.g2, 1.0},    {"rate", &rate, 48000.0},   {"low", &low, 20.0},
      {"high", &high, 20000.0}, {"points", &points, 1000.0},
  };
  for (const Field& f : fields) {
    *f.value = f.fallback;
    if (a.Has(f.name) && !ParseDouble(a.Get(f.name), *f.value)) {
      std::fprintf(stderr, "eq response: --%s needs a number\n", f.name);
      return 2;
    }
  }
  if (points != std::floor(points) || points > 1e6 || !(rate > 0)) {
    std::fprintf(stderr, "eq response: --points needs a whole number up to 1000000 and --rate a positive rate\n");
    return 2;
  }
  if (!BuildEqFrequencyTable(int32_t(points), low, high, rate)) {
    std::fprintf(stderr, "eq response: a frequency table needs at least two points and positive ends\n");
    return 1;
  }
  EqPrototype prototype;
  EqPowerPolynomial polynomial;
  DesignEqBand(prototype, band, rate);
  EqBandPowerPolynomial(prototype, polynomial);
  const int32_t count = GetEqFrequencyCount();
  std::vector<float> drawn(std::size_t(count), 0.0f);
  EqBandResponse(drawn.data(), 1, &band, 1u, rate);
  for (int32_t k = 0; k < count; ++k) {
    const double h = GetEqFrequencyH(k);
    std::printf("%.17g %.17g %.17g %.9g\n", GetEqFrequency(k), h, polynomial.Evaluate(h),
                double(drawn[std::size_t(k)]));
  }
  return 0;
}

int RunEq(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("eq");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "response") return RunResponse(rest);
  return ToolUsage("eq");
}

ToolCommand eqCommand("eq",
                      "response TYPE [--f0 HZ] [--q Q] [--gain G] [--f1 HZ --g1 G --f2 HZ --g2 G] [--rate HZ] "
                      "[--points K] [--low HZ] [--high HZ]",
                      "prints a band's squared magnitude at the display's frequency points", RunEq);

}  // namespace
