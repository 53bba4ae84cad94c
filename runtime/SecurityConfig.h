// The "Security" settings section and the video watermark it controls: a still image
// burnt into captured or played-out video, loaded from a bitmap into a 4:2:2 picture
// with an optional key, and placed, moved and blinked frame by frame.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/VideoPixels.h"

struct SecuritySettings {
  char16_t watermarkFilename[256] = {};
  bool watermarkEnabledCapture = false;
  bool watermarkEnabledPlay = false;
  int watermarkX = 0;
  int watermarkY = 0;
  bool moveWatermark = false;
  bool dynamicWatermark = false;
  int watermarkDynamicOnSeconds = 0;
  int watermarkDynamicOffSeconds = 0;
  int watermarkMoveStyle = 0;  // 0 left to right, 1 right to left, 2 top to bottom, 3 bottom to top
  int watermarkTransparency = 0;  // opacity percent
  bool useAlphaIfItExists = false;
  bool invertAlpha = false;
  // Set by LoadWatermarkFile.
  bool imageLoaded = false;
  bool alphaKeyPresent = false;
  bool uniformKeyPresent = false;
};
extern SecuritySettings g_securitySettings;

void LoadSecurityConfig();
void SaveSecurityConfig();

/// The watermark picture: U Y V Y bytes, lines of ((width + 1) / 2) × 4 bytes.
struct WatermarkImage {
  VideoFrameDescription frame;
  std::vector<uint8_t> image;
  std::vector<uint8_t> alphaKey;    // one byte per pixel, 32-bit files only
  std::vector<uint8_t> uniformKey;  // one byte per pixel, opacity below 1 only
};
extern WatermarkImage g_watermark;

/// Loads the watermark: 0 loaded, 1 file missing, 2 file unreadable, 3 unsupported bit
/// depth, 4 loaded but wider or taller than 300 pixels. Failures warn the user.
int LoadWatermarkFile(const char16_t* path, bool invert, double opacity);
/// The opacity that start-up passes: 0 below 0 %, 1 from 100 %, else percent / 100.
double WatermarkOpacity(const SecuritySettings& settings);

/// The key to blend the image with, or null for an opaque watermark.
const uint8_t* GetWatermarkBitmap(const SecuritySettings& settings);
bool HasWatermarkKey(const SecuritySettings& settings);
/// The offset from `low` within low..high for a frame (ten jumps, one per blink cycle).
int GetWatermarkOffsetX(const SecuritySettings& settings, int64_t frame, int low, int high);
int GetWatermarkOffsetY(const SecuritySettings& settings, int64_t frame, int low, int high);
bool IsWatermarkVisible(const SecuritySettings& settings, int64_t frame);
