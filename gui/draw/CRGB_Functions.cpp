#include "gui/draw/CRGB_Functions.h"

#include <atomic>
#include <mutex>

#include "base/Log.h"
#include "gui/draw/CAccelDrawing.h"

namespace {
struct PixelFormat {
  int depth = 0;
  int shift[3] = {0, 0, 0};
  int bits[3] = {0, 0, 0};
};
PixelFormat g_format;
std::atomic<bool> g_directDraw{false};
std::mutex g_accelLock;
Ptr<CAccelDrawing> g_accel;

void StoreMask(uint32_t mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  if (mask == 0) return;
  int low = 0;
  while (!(mask & (1u << low))) ++low;
  int high = 31;
  while (!(mask & (1u << high))) --high;
  shift = low;
  bits = high - low + 1;
}
}  // namespace

bool CRGB_Functions::StorePixelFormatData(int depth, uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
  if (depth != 16 && depth != 24 && depth != 32) return false;
  g_format.depth = depth;
  StoreMask(redMask, g_format.shift[0], g_format.bits[0]);
  StoreMask(greenMask, g_format.shift[1], g_format.bits[1]);
  StoreMask(blueMask, g_format.shift[2], g_format.bits[2]);
  return true;
}

void CRGB_Functions::ClearPixelFormatData() { g_format = PixelFormat{}; }

int CRGB_Functions::GetDisplayDepth() {
  if (g_format.depth == 0)
    LogMessage("CRGB_Functions::GetDisplayDepth() - StorePixelFormatData must be called first.");
  return g_format.depth;
}

void CRGB_Functions::GetChannelBits(int& red, int& green, int& blue) {
  red = g_format.bits[0];
  green = g_format.bits[1];
  blue = g_format.bits[2];
}

uint16_t CRGB_Functions::PackRGB16(uint32_t colour) {
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  auto d = [](int bits) { return bits == 5 ? 8u : 4u; };
  const int rb = g_format.bits[0], gb = g_format.bits[1], bb = g_format.bits[2];
  return static_cast<uint16_t>(((r / d(rb)) << (gb + bb)) | ((g / d(gb)) << bb) | (b / d(bb)));
}

uint32_t CRGB_Functions::PackColour(int blue, int depth, int red, int green) {
  if (g_format.depth == 0) return 0;
  const int values[3] = {red, green, blue};
  uint32_t result = 0;
  if (depth == 16) {
    for (int c = 0; c < 3; ++c) {
      const double step = 256.0 / static_cast<double>(1u << g_format.bits[c]);
      result |= static_cast<uint32_t>(static_cast<double>(values[c]) / step) << g_format.shift[c];
    }
    return result;
  }
  if (depth == 24 || depth == 32) {
    for (int c = 0; c < 3; ++c) result |= static_cast<uint32_t>(values[c]) << g_format.shift[c];
    return result;
  }
  return 0;
}

uint32_t CRGB_Functions::DisplayChannel(uint32_t pixel, int c) {
  const int bits = g_format.bits[c];
  if (bits <= 0) return 0;
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  return (pixel >> g_format.shift[c]) & mask;
}

uint32_t CRGB_Functions::UnpackDisplayPixel(uint32_t pixel) {
  if (g_format.depth != 16) return pixel;
  uint32_t argb = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const int bits = g_format.bits[c];
    const uint32_t v = bits > 0 && bits < 8 ? DisplayChannel(pixel, c) << (8 - bits) : DisplayChannel(pixel, c);
    argb |= (v & 0xFF) << (16 - 8 * c);
  }
  return argb;
}

void CRGB_Functions::SetDirectDraw(bool present) { g_directDraw = present; }
bool CRGB_Functions::HasDirectDraw() { return g_directDraw; }

void CRGB_Functions::SetAccelDrawing(Ptr<CAccelDrawing> accel) {
  std::lock_guard<std::mutex> hold(g_accelLock);
  g_accel = std::move(accel);
}

Ptr<CAccelDrawing> CRGB_Functions::GetAccelDrawing() {
  std::lock_guard<std::mutex> hold(g_accelLock);
  return g_accel;
}
