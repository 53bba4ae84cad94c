// VCAPT: the capture engine, behind which live video and audio are captured from the
// system's capture devices (platform/CaptureDevices.h). The video and audio capture
// setup pages choose devices, standard, size, format, input and audio settings
// through it; the capture side of the engine (DSVideoEngine) opens it, starts and
// pauses it, and receives every captured frame and audio buffer in two callbacks, each
// with the sample's time stamps and, for a frame, the deck's timecode that belongs to
// it (optionally burnt into the picture).
//
// The engine also serves the pages as a data provider: it fills the lists of devices,
// standards, sizes, media types, inputs, audio inputs and audio formats, into the
// pages' lists when they are attached, else into lists of its own, so the same
// configuration code runs with and without a page.
//
// One object; the owner's thread and the pages call it, never at the same time. The
// callbacks come on the devices' streaming threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/WinGuid.h"

class VCAPT_LISTBOX;

/// The record handed with each sample (24 bytes).
struct CaptureSampleInfo {
  int32_t timecode = -1;   ///< video: the frame's timecode (four bytes, hours first in memory), -1 none; audio: 0
  uint32_t reserved = 0;
  int64_t mediaStart = 0;  ///< the sample's frame or sample number
  int64_t streamStart = 0; ///< 100-ns units since the engine was started
};
static_assert(sizeof(CaptureSampleInfo) == 24, "the sample record is 24 bytes");

/// (user value, the sample's memory, its length in bytes, its record). The memory is
/// the device's: it is valid until the callback returns.
using VCAPT_CALLBACK = void (*)(void* user, uint8_t* data, int32_t length, const CaptureSampleInfo* info);

/// The bitmap header of the connected video format (40 bytes, the Windows layout).
struct CaptureBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(CaptureBitmapInfoHeader) == 40, "the bitmap header is 40 bytes");

/// The statistics block (48 bytes). GetStatistics copies as many bytes as the first
/// 16-bit word of the caller's block asks for (at most 48), keeping that word.
struct CaptureStatisticsBlock {
  uint16_t size = 0;          ///< the caller's: how many bytes to copy
  uint8_t zero[6] = {};
  double lastSampleTime = 0;  ///< seconds since the start
  int32_t mediaFrame = 0;     ///< low half of the last sample's media start
  int32_t received = 0;
  int32_t notDropped = 0;
  int32_t dropped = 0;
  int32_t notFound = 0;       ///< frames without a timecode
  int32_t oddHits = 0;
  int32_t evenHits = 0;
  int32_t zero2 = 0;
};
static_assert(sizeof(CaptureStatisticsBlock) == 48, "the statistics block is 48 bytes");

/// The one interface version the engine speaks.
constexpr int kVcaptVersion = 1002;
/// The room a device-name buffer given to configaction must have (characters).
constexpr int kVcaptDeviceNameLength = 256;

class VCAPT {
 public:
  /// A new engine, or null (logging "VCAPT version conflict !!") for any version but
  /// 1002. The flags: standard definition only, any bit depth (the 10-bit option), and
  /// release of the shared devices when the engine goes.
  static std::unique_ptr<VCAPT> Create(bool standardDefinitionOnly, bool anyBitDepth, bool releaseSharedSources,
                                       int version);

  virtual ~VCAPT() = default;
  /// Attaches a video setup page's lists (device, standard, media type, size, input);
  /// the engine owns them from then on, until ClearControls. `page` is the page's
  /// window, kept for driver dialogs.
  virtual void SetVideoControls(void* page, VCAPT_LISTBOX* device, VCAPT_LISTBOX* standard,
                                VCAPT_LISTBOX* mediaType, VCAPT_LISTBOX* size, VCAPT_LISTBOX* input) = 0;
  /// Attaches an audio setup page's lists (device, input source, format).
  virtual void SetAudioControls(void* page, VCAPT_LISTBOX* device, VCAPT_LISTBOX* inputSource,
                                VCAPT_LISTBOX* format, void* unused) = 0;
  /// Deletes the attached lists and goes back to the engine's own.
  virtual void ClearControls() = 0;
  /// Runs configuration action `action` (0 to 12) with its parameter record; 1 when
  /// its last result was success, 0 otherwise (an unknown action included).
  /// `deviceName`, when given, has room for kVcaptDeviceNameLength characters and
  /// receives the chosen video device's name (action 0).
  virtual int configaction(int action, bool reenumerate, int* parameters, char16_t* deviceName) = 0;
  /// Whether the device offers driver dialog 7, 8 or 9 (never on this system).
  virtual bool HasVfwDialog(int which) = 0;
  /// 1 and stored for 1 <= fps <= 1000, else 0 and unchanged.
  virtual int SetFrameRate(double fps) = 0;
  virtual void SetVideoCallback(VCAPT_CALLBACK callback, void* user) = 0;
  virtual void SetAudioCallback(VCAPT_CALLBACK callback, void* user) = 0;
  /// Builds the capture graph; 0 on success, else a failure code (and closed).
  virtual int32_t open() = 0;
  /// Starts (true) or pauses (false): E_UNEXPECTED when not open, E_INVALIDARG to
  /// start while running or pause while not running.
  virtual int32_t run(bool start) = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsRunning() = 0;
  /// The program counter's value when the engine was started.
  virtual int64_t GetRunStartTime() = 0;
  /// Enters a timecode read with a field (seen at the counter value `counter`) into the
  /// timecode history; nothing unless open.
  virtual void RecordTimecode(const int32_t* timecode, bool evenField, int64_t counter) = 0;
  /// The burn-in switch and, when on, its colours (red in the low byte), top, left,
  /// digit height, digit width, segment thickness and shadow offset. Returns `on`.
  virtual bool SetBurnIn(bool on, uint32_t colour, uint32_t shadowColour, int32_t top, int32_t left, int32_t height,
                         int32_t width, int32_t thickness, int32_t shadowOffset) = 0;
  virtual bool EnableBurnIn(bool on) = 0;
  /// 0 when not open; else copies the statistics as told on CaptureStatisticsBlock, 1.
  virtual int GetStatistics(void* block) = 0;
  /// 0 when not open; else the connected subtype and bitmap header, 1.
  virtual int GetVideoFormat(GUID* subtype, CaptureBitmapInfoHeader* header) = 0;
  virtual int32_t close() = 0;
  /// The graph's position in 100-ns units; 0 until it runs.
  virtual int64_t GetDirectSoundClock() = 0;
  virtual std::u16string GetAudioInputName() = 0;
  virtual void GetAudioFormat(int* channels, int* rate, int* bits) = 0;
  virtual void SetAudioFormat(int channels, int rate, int bits) = 0;
  virtual void GetCaptureSize(int* width, int* height, int* bits) = 0;
};
