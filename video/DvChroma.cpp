#include "video/DvChroma.h"

#include <algorithm>

namespace {

inline uint8_t Mix31(int near, int far) { return uint8_t((3 * near + far + 2) >> 2); }

}  // namespace

void DvPlanarToUYVY(DvChroma layout, const DvPlanes& p, int width, int lines, uint8_t* destination, int pitch) {
  const int pairs = width / 2;
  const int chromaLines = layout == DvChroma::k420 ? lines / 2 : lines;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    uint8_t* d = destination + std::ptrdiff_t(line) * pitch;
    if (layout == DvChroma::k420) {
      const int r = line / 2;
      const int other = std::clamp(line % 2 == 0 ? r - 1 : r + 1, 0, chromaLines - 1);
      const uint8_t* u0 = p.u + std::ptrdiff_t(r) * p.cPitch;
      const uint8_t* v0 = p.v + std::ptrdiff_t(r) * p.cPitch;
      const uint8_t* u1 = p.u + std::ptrdiff_t(other) * p.cPitch;
      const uint8_t* v1 = p.v + std::ptrdiff_t(other) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        d[4 * x] = Mix31(u0[x], u1[x]);
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = Mix31(v0[x], v1[x]);
        d[4 * x + 3] = y[2 * x + 1];
      }
    } else if (layout == DvChroma::k411) {
      const uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      const uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      const int samples = (width + 3) / 4;
      for (int x = 0; x < pairs; ++x) {
        const int j = x / 2;
        const int k = std::clamp(x % 2 == 0 ? j - 1 : j + 1, 0, samples - 1);
        d[4 * x] = Mix31(u[j], u[k]);
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = Mix31(v[j], v[k]);
        d[4 * x + 3] = y[2 * x + 1];
      }
    } else {
      const uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      const uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        d[4 * x] = u[x];
        d[4 * x + 1] = y[2 * x];
        d[4 * x + 2] = v[x];
        d[4 * x + 3] = y[2 * x + 1];
      }
    }
  }
}

void UYVYToDvPlanar(DvChroma layout, const uint8_t* source, int pitch, int width, int lines, const DvPlanes& p) {
  const int pairs = width / 2;
  for (int line = 0; line < lines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * pitch;
    uint8_t* y = p.y + std::ptrdiff_t(line) * p.yPitch;
    for (int x = 0; x < pairs; ++x) {
      y[2 * x] = s[4 * x + 1];
      y[2 * x + 1] = s[4 * x + 3];
    }
    if (layout == DvChroma::k422) {
      uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        u[x] = s[4 * x];
        v[x] = s[4 * x + 2];
      }
    } else if (layout == DvChroma::k411) {
      uint8_t* u = p.u + std::ptrdiff_t(line) * p.cPitch;
      uint8_t* v = p.v + std::ptrdiff_t(line) * p.cPitch;
      for (int j = 0; j < (pairs + 1) / 2; ++j) {
        const int a = 2 * j, b = std::min(2 * j + 1, pairs - 1);
        u[j] = uint8_t((s[4 * a] + s[4 * b] + 1) >> 1);
        v[j] = uint8_t((s[4 * a + 2] + s[4 * b + 2] + 1) >> 1);
      }
    } else if (line % 2 == 1) {
      const uint8_t* above = s - pitch;
      uint8_t* u = p.u + std::ptrdiff_t(line / 2) * p.cPitch;
      uint8_t* v = p.v + std::ptrdiff_t(line / 2) * p.cPitch;
      for (int x = 0; x < pairs; ++x) {
        u[x] = uint8_t((above[4 * x] + s[4 * x] + 1) >> 1);
        v[x] = uint8_t((above[4 * x + 2] + s[4 * x + 2] + 1) >> 1);
      }
    }
  }
}
