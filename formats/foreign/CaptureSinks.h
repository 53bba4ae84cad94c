// The ends of the capture engine's two paths: the video sink takes the video device's
// frames, the audio sink the audio device's buffers. On every sample a sink updates
// the engine's statistics and time stamps; the video sink looks up the timecode that
// belongs to the frame in the timecode history, optionally burns it into the frame, and
// each hands the sample's own memory to the owner's callback, synchronously, on the
// device's streaming thread, holding the engine's video or audio lock for the whole
// delivery.
//
// The timecode history holds what the deck's timecode reader entered: two circular
// lists of 10,000 entries (even and odd fields), each a time (seconds since the
// engine started) and a timecode, with one read position for both. A frame's
// timecode is found by mode: 0 the next even entry, 1 the next odd entry, 2 (the
// default) the entry whose time lies within 10 ms of the frame's capture time, or,
// for a frame more than 5 ms late, the next entry of the list that matched before.
//
// The burn-in draws the timecode as seven-segment digits (hours, minutes, seconds,
// frames, each of the four bytes as two decimal digits) into RGB555 and RGB24 frames
// (rows bottom first) and UYVY frames (rows top first), clipped to the frame.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/foreign/CaptureResults.h"
#include "platform/CaptureDevices.h"

class VCAPT_IMPL;

struct CaptureBurnIn {
  bool on = false;
  uint32_t colour = 0;        ///< red in the low byte
  uint32_t shadowColour = 0;
  int32_t top = 0;
  int32_t left = 0;
  int32_t height = 0;         ///< of a digit
  int32_t width = 0;
  int32_t thickness = 0;      ///< of a segment
  int32_t shadowOffset = 0;   ///< 0: no shadow
};

/// The segment masks of the digits 0-9 (bit 0 top, 1 upper left, 2 upper right, 3
/// middle, 4 lower left, 5 lower right, 6 bottom).
inline constexpr uint8_t kSevenSegmentDigits[10] = {0x77, 0x24, 0x5D, 0x6D, 0x2E, 0x6B, 0x7A, 0x25, 0x7F, 0x2F};

/// Bytes from one row to the next of a frame of this subtype ("RGB5": 2 x the width
/// made even; "RGB3": width x 3 up to a multiple of 4; "UYVY": width x 2 up to a
/// multiple of 4); 0 for any other.
int32_t BurnInLinePitch(uint32_t subtype, int32_t width);

/// Draws `timecode` into the frame of `length` bytes in place as told above; nothing
/// for another subtype or a frame shorter than its rows.
void BurnInTimecode(uint8_t* frame, size_t length, uint32_t subtype, int32_t width, int32_t height,
                    const CaptureBurnIn& burnIn, int32_t timecode);

class CaptureTimecodeHistory {
 public:
  static constexpr int32_t kEntries = 10000;

  struct Counts {
    int32_t evenHits = 0;
    int32_t oddHits = 0;
    int32_t notFound = 0;
  };

  CaptureTimecodeHistory();
  /// Enters a timecode (the one writer; the entry is written before its count moves).
  void Record(bool even, float time, int32_t timecode);
  /// The reading starts at the older of the two lists' ends (the engine's start).
  void StartReading();
  /// The timecode of a frame captured at `sampleTime` (seconds since the start) that
  /// came `offset` seconds after (negative: behind) the clock, in `mode`; -1 when none.
  /// `counts` is where hits and misses are counted; `interpolated` gets the index of a
  /// late frame's entry, -1 when the frame was not late.
  int32_t Lookup(int32_t mode, double offset, double sampleTime, Counts& counts, int32_t& interpolated,
                 bool& interpolatedEven);

  int32_t Written(bool even) const { return (even ? m_evenCount : m_oddCount).load(std::memory_order_acquire); }
  int32_t ReadPosition() const { return m_readPosition; }
  bool MatchedEven() const { return m_matchedEven; }
  bool MatchedOdd() const { return m_matchedOdd; }

 private:
  struct Entry {
    std::atomic<float> time{0.0f};
    std::atomic<int32_t> timecode{-1};
  };
  /// The first position of a list still held (a reader left behind by more than the
  /// list's length starts at its oldest entry).
  int32_t FirstHeld(int32_t count) const;

  std::array<Entry, kEntries> m_even;
  std::array<Entry, kEntries> m_odd;
  std::atomic<int32_t> m_evenCount{0};
  std::atomic<int32_t> m_oddCount{0};
  int32_t m_readPosition = 0;  // under the engine's video lock
  bool m_matchedEven = false;
  bool m_matchedOdd = false;
};

/// The video sink: its one input pin "Input" takes the video device's frames.
class VCSINKFILTER {
 public:
  /// Joins the engine's graph under `name`; `result` gets S_OK.
  VCSINKFILTER(VCAPT_IMPL& engine, dshr::HRESULT* result, const char* name);
  ~VCSINKFILTER();
  const std::string& Name() const { return m_name; }

  /// S_OK when the type has the wanted subtype (0: any) and the wanted width, height
  /// and bit count (each 0: any); S_FALSE otherwise.
  dshr::HRESULT CheckMediaType(const plat::CaptureVideoCapability& type) const;
  void Receive(const plat::CaptureDeviceSample& sample);

  uint32_t wantedSubtype = 0;
  int32_t wantedWidth = 0;
  int32_t wantedHeight = 0;
  int32_t wantedBitCount = 0;
  bool connected = false;

 private:
  VCAPT_IMPL& m_engine;
  std::string m_name;
};

/// The audio sink: its one input pin "Input" takes the audio device's buffers.
class VCASINKFILTER {
 public:
  VCASINKFILTER(VCAPT_IMPL& engine, dshr::HRESULT* result, const char* name);
  ~VCASINKFILTER();
  const std::string& Name() const { return m_name; }

  /// S_OK when the format has the wanted channels, rate and bits (each 0: any).
  dshr::HRESULT CheckMediaType(const plat::CaptureAudioCapability& type) const;
  void Receive(const plat::CaptureDeviceSample& sample);

  int32_t wantedRate = 0;
  int32_t wantedChannels = 0;
  int32_t wantedBits = 0;
  bool connected = false;

 private:
  VCAPT_IMPL& m_engine;
  std::string m_name;
};
