/*
 * Holds the watermark settings, turns a bitmap file into the picture and keys of g_watermark, and
 * works out for a frame whether and where the watermark shows. Reading the settings does not load
 * the picture: LoadWatermarkFile does that in a separate call, and the flags it sets decide which
 * key GetWatermarkBitmap can hand out. The offset and visibility functions need no picture, only
 * the settings passed in and the frame rate of the current time domain.
 */
#include "runtime/SecurityConfig.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/BitMap.h"
#include "runtime/ConfigSection.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

SecuritySettings g_securitySettings;
WatermarkImage g_watermark;

void LoadSecurityConfig() {
  ConfigSection s(u"Security");
  SecuritySettings& w = g_securitySettings;
  w.watermarkEnabledCapture = s.Flag(u"watermarkEnabledCapture", false);
  w.watermarkEnabledPlay = s.Flag(u"watermarkEnabledPlay", false);
  // The stored key has a small "e" in "exists", unlike the field. SaveSecurityConfig uses the same
  // spelling; changing one side alone would lose the setting.
  w.useAlphaIfItExists = s.Flag(u"useAlphaIfItexists", false);
  w.invertAlpha = s.Flag(u"invertAlpha", false);
  w.moveWatermark = s.Flag(u"moveWatermark", false);
  w.dynamicWatermark = s.Flag(u"dynamicWatermark", false);
  w.watermarkDynamicOnSeconds = s.Int(u"watermarkDynamicOnSeconds", 10);
  w.watermarkDynamicOffSeconds = s.Int(u"watermarkDynamicOffSeconds", 50);
  w.watermarkMoveStyle = std::clamp(s.Int(u"watermarkMoveStyle", 0), 0, 3);
  w.watermarkX = s.Int(u"watermarkX", 0);
  w.watermarkY = s.Int(u"watermarkY", 0);
  s.Text(u"watermarkFilename", u"", w.watermarkFilename);
  w.watermarkTransparency = s.Int(u"watermarkTransparency", 50);
}

void SaveSecurityConfig() {
  ConfigSection s(u"Security");
  const SecuritySettings& w = g_securitySettings;
  s.WriteFlag(u"watermarkEnabledCapture", w.watermarkEnabledCapture);
  s.WriteFlag(u"watermarkEnabledPlay", w.watermarkEnabledPlay);
  s.WriteFlag(u"useAlphaIfItexists", w.useAlphaIfItExists);
  s.WriteFlag(u"invertAlpha", w.invertAlpha);
  s.WriteFlag(u"moveWatermark", w.moveWatermark);
  s.WriteFlag(u"dynamicWatermark", w.dynamicWatermark);
  s.WriteInt(u"watermarkDynamicOnSeconds", w.watermarkDynamicOnSeconds);
  s.WriteInt(u"watermarkDynamicOffSeconds", w.watermarkDynamicOffSeconds);
  s.WriteInt(u"watermarkMoveStyle", w.watermarkMoveStyle);
  s.WriteInt(u"watermarkX", w.watermarkX);
  s.WriteInt(u"watermarkY", w.watermarkY);
  s.WriteString(u"watermarkFilename", w.watermarkFilename);
  s.WriteInt(u"watermarkTransparency", w.watermarkTransparency);
}

double WatermarkOpacity(const SecuritySettings& settings) {
  if (settings.watermarkTransparency < 0) return 0.0;
  if (settings.watermarkTransparency >= 100) return 1.0;
  return settings.watermarkTransparency / 100.0;
}

int LoadWatermarkFile(const char16_t* path, bool invert, double opacity) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  WatermarkImage& w = g_watermark;
  // The reset comes before the first check, so a failed load leaves imageLoaded false instead of
  // still announcing the previous picture. The fills keep the vectors' sizes, so a non-empty
  // vector alone does not prove that a key is present.
  std::fill(w.image.begin(), w.image.end(), 0);
  std::fill(w.alphaKey.begin(), w.alphaKey.end(), 0);
  std::fill(w.uniformKey.begin(), w.uniformKey.end(), 0);
  g_securitySettings.imageLoaded = false;
  g_securitySettings.alphaKeyPresent = false;

  const std::u16string shown(plat::WideView(path));
  const std::string native = plat::ToNativePath(shown);
  std::error_code ec;
  if (native.empty() || !std::filesystem::is_regular_file(native, ec)) {
    UserWarning(u"Watermark file: %s does not exist", shown.c_str());
    return 1;
  }
  BitMap::Info info;
  if (!BitMap::ReadInfo(native, info)) {
    UserWarning(u"Watermark file: %s : Error reading file", shown.c_str());
    return 2;
  }
  if (info.bitsPerPixel != 24 && info.bitsPerPixel != 32) {
    UserWarning(u"Watermark file: %s : Invalid bits %d", shown.c_str(), info.bitsPerPixel);
    return 3;
  }
  const int width = info.width, height = info.height;
  // Two pixels share four bytes, so an odd width is rounded up: 5 pixels take 3 × 4 = 12 bytes.
  const int lineSize = (width + 1) / 2 * 4;
  const std::size_t line = static_cast<std::size_t>((info.bytesPerLine + 1) & ~1);
  std::vector<uint8_t> pixels(line * static_cast<std::size_t>(height));
  if (!BitMap::Load(native, pixels.data(), pixels.size())) {
    UserWarning(u"Watermark file: %s : Error reading file", shown.c_str());
    return 2;
  }
  w.frame = VideoFrameDescription{width, height, lineSize, info.bitsPerPixel, 1, 3};
  w.image.assign(static_cast<std::size_t>(lineSize) * static_cast<std::size_t>(height), 0);
  const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (info.bitsPerPixel == 24) {
    ConvertRGBToYUV422(height, width, w.image.data(), static_cast<int>(line), pixels.data(), lineSize);
    w.alphaKey.clear();
  } else {
    SwapRedBlue32(pixels.data(), pixels.size());
    ConvertRGBA32ToYUV422(height, width, pixels.data(), static_cast<int>(line), w.image.data(), lineSize);
    // The key takes each line's alpha bytes (file lines of 32-bit pixels have no padding).
    w.alphaKey.assign(pixelCount, 0);
    ExtractAlpha32(w.alphaKey.data(), height, width, pixels.data());
    // Inverting has to come before scaling. At opacity 0.5 an alpha of 200 becomes 55 and then
    // about 27; scaled first, it would end at 155.
    if (invert) InvertBuffer8(w.alphaKey.data(), w.alphaKey.size());
    if (opacity < 1.0) ScaleBuffer8(w.alphaKey.data(), w.alphaKey.size(), opacity);
    g_securitySettings.alphaKeyPresent = true;
  }
  g_securitySettings.uniformKeyPresent = false;
  // Below full opacity one value fills the whole key, cut to a whole number: 0.5 gives 127.
  if (opacity < 1.0) {
    w.uniformKey.assign(pixelCount, static_cast<uint8_t>(opacity * 255));
    g_securitySettings.uniformKeyPresent = true;
  } else {
    w.uniformKey.clear();
  }
  g_securitySettings.imageLoaded = true;
  LogMessage("Loaded watermark %s %d x %d, %d bits", plat::Utf16ToUtf8(shown).c_str(), width, height,
             info.bitsPerPixel);
  // With 4 the picture is in place and usable all the same. A picture of 300 by 300 still gives 0.
  return width > 300 || height > 300 ? 4 : 0;
}

// The per-pixel key goes first when it is wanted and present; it already carries the opacity given
// at load time. The pointer leads into g_watermark, so a later LoadWatermarkFile can invalidate
// it.
const uint8_t* GetWatermarkBitmap(const SecuritySettings& settings) {
  if (settings.useAlphaIfItExists && g_securitySettings.alphaKeyPresent && !g_watermark.alphaKey.empty())
    return g_watermark.alphaKey.data();
  if (settings.watermarkTransparency == 100 || !g_securitySettings.uniformKeyPresent) return nullptr;
  return g_watermark.uniformKey.empty() ? nullptr : g_watermark.uniformKey.data();
}

bool HasWatermarkKey(const SecuritySettings& settings) { return GetWatermarkBitmap(settings) != nullptr; }

namespace {

// 30000/1001 becomes 30. A zero denominator gives 0, which makes the blink cycle 0, and the
// callers then fall back to the fixed offset and to a visible watermark.
int64_t RoundedFps() {
  const TimeDomain& d = CurrentTimeDomain();
  if (d.GetRateDenominator() == 0) return 0;
  return static_cast<int64_t>(static_cast<double>(d.GetRateNumerator()) / d.GetRateDenominator() + 0.5);
}

// Moves a tenth of the range per blink cycle. With 30 fps, 10 seconds on, 50 off and low..high of
// 0..600, a cycle is 1800 frames; frame 5400 gives step 3 and offset 180, or step 7 and 420 in
// reverse. The reverse run begins at step 10, where the final remainder turns 600 into 0.
int Offset(const SecuritySettings& s, int64_t frame, int low, int high, int forward, int reverse, int fixed) {
  if (!s.moveWatermark || high == 0 || low == high) return fixed;
  if (s.watermarkMoveStyle != forward && s.watermarkMoveStyle != reverse) return fixed;
  const int64_t cycle =
      RoundedFps() * (static_cast<int64_t>(s.watermarkDynamicOnSeconds) + s.watermarkDynamicOffSeconds);
  if (cycle <= 0) return fixed;
  int64_t step = (frame / cycle) % 10;
  if (s.watermarkMoveStyle == reverse) step = 10 - step;
  const int64_t range = static_cast<int64_t>(high) - low;
  return static_cast<int>((range * step / 10) % range);
}

}  // namespace

int GetWatermarkOffsetX(const SecuritySettings& s, int64_t frame, int low, int high) {
  return Offset(s, frame, low, high, 0, 1, s.watermarkX);
}

int GetWatermarkOffsetY(const SecuritySettings& s, int64_t frame, int low, int high) {
  return Offset(s, frame, low, high, 2, 3, s.watermarkY);
}

// The watermark shows in the first part of each cycle. At 30 fps with 10 seconds on and 50 off,
// frame 2000 is 200 frames into its cycle and visible; frame 2200 is 400 in and hidden.
bool IsWatermarkVisible(const SecuritySettings& s, int64_t frame) {
  if (!s.dynamicWatermark) return true;
  const int64_t f = RoundedFps();
  const int64_t on = f * s.watermarkDynamicOnSeconds;
  const int64_t cycle = on + f * s.watermarkDynamicOffSeconds;
  if (cycle == 0) return true;
  int64_t m = frame % cycle;
  // A remainder takes the sign of the frame, so negative frames are moved into the cycle: -100
  // becomes 1700 of 1800.
  if (m < 0) m += cycle;
  return m < on;
}
