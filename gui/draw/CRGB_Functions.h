// The display's pixel format and the process-wide drawing device, shared by everything
// that touches pixels. No Qt here.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Ptr.h"

class CAccelDrawing;

class CRGB_Functions {
 public:
  virtual ~CRGB_Functions() = default;

  /// Stores the depth and the channel masks of the display surface. False for a depth
  /// that is not 16, 24 or 32 bits.
  static bool StorePixelFormatData(int depth, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
  /// Forgets the pixel format (as at start-up).
  static void ClearPixelFormatData();
  static int GetDisplayDepth();
  static void GetChannelBits(int& red, int& green, int& blue);
  static uint16_t PackRGB16(uint32_t colour);
  static uint32_t PackColour(int blue, int depth, int red, int green);
  /// A pixel value of the stored display format as 0xFFRRGGBB (channels of fewer than 8
  /// bits take the top bits); the value as it is when the format holds 8-bit channels.
  static uint32_t UnpackDisplayPixel(uint32_t pixel);
  /// The display format's value of channel `c` (0 red, 1 green, 2 blue) of a pixel:
  /// (pixel & channel mask) >> channel shift.
  static uint32_t DisplayChannel(uint32_t pixel, int c);

  /// The software display: surfaces can be made while it is set.
  static void SetDirectDraw(bool present);
  static bool HasDirectDraw();
  static void SetAccelDrawing(Ptr<CAccelDrawing> accel);
  static Ptr<CAccelDrawing> GetAccelDrawing();
};
