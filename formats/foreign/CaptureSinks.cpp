/*
 * Turns incoming device samples into callbacks to the owner, updating the engine's time stamps and
 * statistics on the way. For video, the arrival time becomes a lateness and a capture time, the
 * history is asked for the timecode that fits them, and the digits are drawn before the owner sees
 * the picture. The sinks keep no stream state: statistics, locks, callbacks and the history belong
 * to the engine they refer to. Entering a timecode takes no lock; writer and reader meet through
 * the history's atomic counts, so the order of stores there matters.
 */
#include "formats/foreign/CaptureSinks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Clock.h"
#include "base/Log.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "platform/CaptureSource.h"

// ---------------------------------------------------------------------------------
// The burn-in

namespace {

/// Where and how one frame is drawn into.
struct BurnTarget {
  uint8_t* frame;
  size_t length;
  int32_t width;
  int32_t height;
  int32_t pitch;
  int kind;  // 0 RGB555, 1 RGB24, 2 UYVY
  uint8_t bytes[3];  // RGB555: low, high; RGB24: B, G, R; UYVY: Y, U, V
  bool bottomUp;
};

/// Fills row `y` from `left` to before `right`, clipped to the frame.
void BurnSpan(const BurnTarget& t, int32_t y, int32_t left, int32_t right) {
  // Shapes may lie partly or wholly outside the frame; this clipping and the size check in
  // MakeBurnTarget keep the writes inside the buffer.
  if (y < 0 || y >= t.height) return;
  left = std::max(left, 0);
  right = std::min(right, t.width);
  if (left >= right) return;
  const int32_t row = t.bottomUp ? t.height - 1 - y : y;
  const size_t start = size_t(row) * size_t(t.pitch);
  uint8_t* line = t.frame + start;
  switch (t.kind) {
    case 0:
      for (int32_t x = left; x < right; ++x) {
        line[2 * x] = t.bytes[0];
        line[2 * x + 1] = t.bytes[1];
      }
      break;
    case 1:
      for (int32_t x = left; x < right; ++x) {
        line[3 * x] = t.bytes[0];
        line[3 * x + 1] = t.bytes[1];
        line[3 * x + 2] = t.bytes[2];
      }
      break;
    default:
      for (int32_t x = left; x < right; ++x) {
        // Two pixels share one U and one V: the even column writes U, the odd one V, so a span
        // ending inside a pair changes half its chroma.
        line[2 * x] = (x & 1) == 0 ? t.bytes[1] : t.bytes[2];
        line[2 * x + 1] = t.bytes[0];
      }
      break;
  }
}

/// A horizontal segment of length w at row r from column x: a hexagon t rows above
/// and below r, pointed at both ends.
void HorizontalSegment(const BurnTarget& t, int32_t x, int32_t r, int32_t w, int32_t thickness) {
  // With x 10, w 20 and thickness 3, row r covers columns 10 to 29 and row r - 3 covers 13 to 26.
  for (int32_t y = r - thickness; y < r + thickness; ++y) {
    const int32_t inset = std::abs(y - r);
    BurnSpan(t, y, x + inset, x + w - inset);
  }
}

/// A vertical segment of length h2 from row r at column c: pointed at both ends,
/// thickness t on each side of c between.
void VerticalSegment(const BurnTarget& t, int32_t c, int32_t r, int32_t h2, int32_t thickness) {
  for (int32_t y = r; y < r + h2; ++y) {
    // For h2 10 and thickness 3 the half widths run 0, 1, 2, 3, 3, 3, 3, 3, 2, 1; the 0 gives an
    // empty span that BurnSpan drops.
    const int32_t half = std::min({y - r, r + h2 - y, thickness});
    BurnSpan(t, y, c - half, c + half);
  }
}

void BurnDiamond(const BurnTarget& t, int32_t cx, int32_t cy, int32_t radius) {
  for (int32_t y = cy - radius; y < cy + radius; ++y) {
    const int32_t half = radius - std::abs(y - cy);
    BurnSpan(t, y, cx - half, cx + half);
  }
}

// Draws the segments whose bits are set in the digit's mask: 1 has 0x24, bits 2 and 5, the two
// right-hand verticals. x and y lie on the centre lines of the left and top strokes, so strokes
// reach outside the w by h box. The digit must not be negative, as it indexes the table.
void BurnDigit(const BurnTarget& t, int32_t digit, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness) {
  const uint8_t mask = kSevenSegmentDigits[digit % 10];
  const int32_t h2 = h / 2;
  if (mask & 0x01) HorizontalSegment(t, x, y, w, thickness);
  if (mask & 0x02) VerticalSegment(t, x, y, h2, thickness);
  if (mask & 0x04) VerticalSegment(t, x + w, y, h2, thickness);
  if (mask & 0x08) HorizontalSegment(t, x, y + h2, w, thickness);
  if (mask & 0x10) VerticalSegment(t, x, y + h2, h2, thickness);
  if (mask & 0x20) VerticalSegment(t, x + w, y + h2, h2, thickness);
  if (mask & 0x40) HorizontalSegment(t, x, y + h, w, thickness);
}

// The low byte stands leftmost: 0x0A1E3B17 is drawn as 23:59:30:10. A timecode of -1 has four
// bytes of 255 and comes out as 55:55:55:55, because the tens are taken modulo 10.
void DrawTimecode(const BurnTarget& t, int32_t timecode, int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness) {
  const uint32_t value = uint32_t(timecode);
  for (int i = 0; i < 4; ++i) {
    const int32_t b = int32_t((value >> (8 * i)) & 0xFF);
    BurnDigit(t, (b / 10) % 10, x, y, w, h, thickness);
    BurnDigit(t, b % 10, x + w + w / 2, y, w, h, thickness);
    if (i < 3) {
      const int32_t colon = x + 2 * (w + w / 2);
      BurnDiamond(t, colon, y + h / 4, thickness);
      BurnDiamond(t, colon, y + 3 * h / 4, thickness);
      x = colon + w / 2 + thickness;
    }
  }
}

bool MakeBurnTarget(BurnTarget& t, uint8_t* frame, size_t length, uint32_t subtype, int32_t width, int32_t height,
                uint32_t colour) {
  t.frame = frame;
  t.length = length;
  t.width = width;
  t.height = height;
  t.pitch = BurnInLinePitch(subtype, width);
  // A pitch of 0 marks a subtype or width that cannot be drawn. On false the target is only partly
  // filled and must not be used.
  if (frame == nullptr || t.pitch <= 0 || height <= 0 || size_t(t.pitch) * size_t(height) > length) return false;
  const int32_t r = int32_t(colour & 0xFF), g = int32_t((colour >> 8) & 0xFF), b = int32_t((colour >> 16) & 0xFF);
  if (subtype == plat::FourCC("RGB5")) {
    const uint16_t v = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    t.kind = 0;
    t.bytes[0] = uint8_t(v);
    t.bytes[1] = uint8_t(v >> 8);
    t.bottomUp = true;
  } else if (subtype == plat::FourCC("RGB3")) {
    t.kind = 1;
    t.bytes[0] = uint8_t(b);
    t.bytes[1] = uint8_t(g);
    t.bytes[2] = uint8_t(r);
    t.bottomUp = true;
  } else {
    t.kind = 2;
    // ITU-R BT.601 (an arithmetic shift of a negative sum rounds toward minus infinity).
    t.bytes[0] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    // For white the weights cancel, so U and V are 128 while Y is 235. Pure red gives a U sum of
    // -9562, shifted to -38 and stored as 90.
    t.bytes[1] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    t.bytes[2] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    t.bottomUp = false;
  }
  return true;
}

}  // namespace

// Width 5 gives 12 for RGB5, 16 for RGB3 and 12 for UYVY. The upper limit keeps the products far
// inside int32_t.
int32_t BurnInLinePitch(uint32_t subtype, int32_t width) {
  if (width <= 0 || width > 65536) return 0;
  if (subtype == plat::FourCC("RGB5")) return 2 * (width + (width & 1));
  if (subtype == plat::FourCC("RGB3")) return (width * 3 + 3) / 4 * 4;
  if (subtype == plat::FourCC("UYVY")) return (width * 2 + 3) / 4 * 4;
  return 0;
}

// The shadow comes first so that the digits cover it where they overlap. The target is built again
// for the second pass because it carries the converted colour. The on flag is left to the caller.
void BurnInTimecode(uint8_t* frame, size_t length, uint32_t subtype, int32_t width, int32_t height,
                    const CaptureBurnIn& p, int32_t timecode) {
  BurnTarget t{};
  if (p.shadowOffset != 0 && MakeBurnTarget(t, frame, length, subtype, width, height, p.shadowColour))
    DrawTimecode(t, timecode, p.left + p.shadowOffset, p.top + p.shadowOffset, p.width, p.height, p.thickness);
  if (MakeBurnTarget(t, frame, length, subtype, width, height, p.colour))
    DrawTimecode(t, timecode, p.left, p.top, p.width, p.height, p.thickness);
}

// ---------------------------------------------------------------------------------
// The timecode history

CaptureTimecodeHistory::CaptureTimecodeHistory() = default;

// The count is the next index to write, so entry 10000 overwrites slot 0. Its release store must
// stay last: it pairs with the acquire load in Written, so a reader that sees the new count also
// sees the entry.
void CaptureTimecodeHistory::Record(bool even, float time, int32_t timecode) {
  std::atomic<int32_t>& count = even ? m_evenCount : m_oddCount;
  const int32_t n = count.load(std::memory_order_relaxed);
  Entry& e = (even ? m_even : m_odd)[size_t(n % kEntries)];
  e.time.store(time, std::memory_order_relaxed);
  e.timecode.store(timecode, std::memory_order_relaxed);
  // The counter wraps far beyond any capture (2^31 fields is 2 years at 25 fps); it is
  // kept positive so the modulo stays an index.
  count.store(n == INT32_MAX ? kEntries : n + 1, std::memory_order_release);
}

void CaptureTimecodeHistory::StartReading() { m_readPosition = std::min(Written(true), Written(false)); }

// With the position at 3 and 10,050 entries made, reading resumes at 50. The result can reach or
// pass the count, so callers must test for that.
int32_t CaptureTimecodeHistory::FirstHeld(int32_t count) const {
  return std::max(m_readPosition, count - kEntries);
}

// Modes 0 and 1 hand out entries in order, whatever their time; other modes match by time or, for
// late frames, continue in order. The read position and matched flags change without a lock here,
// so the caller must hold the engine's video lock.
int32_t CaptureTimecodeHistory::Lookup(int32_t mode, double offset, double sampleTime, Counts& counts,
                                       int32_t& interpolated, bool& interpolatedEven) {
  interpolated = -1;
  interpolatedEven = false;
  const int32_t evenCount = Written(true);
  const int32_t oddCount = Written(false);
  if (mode == 0 || mode == 1) {
    const bool even = mode == 0;
    const int32_t count = even ? evenCount : oddCount;
    m_readPosition = FirstHeld(count);
    if (m_readPosition >= count) return -1;
    const int32_t tc = (even ? m_even : m_odd)[size_t(m_readPosition % kEntries)].timecode.load(std::memory_order_relaxed);
    ++m_readPosition;
    ++(even ? counts.evenHits : counts.oddHits);
    return tc;
  }
  int32_t tc = -1;
  if (offset > -0.005) {
    // The frame came in time: the even entry whose time is within 10 ms of it.
    const int32_t start = m_readPosition;
    for (int32_t i = FirstHeld(evenCount); i < evenCount; ++i) {
      const Entry& e = m_even[size_t(i % kEntries)];
      if (std::fabs(double(e.time.load(std::memory_order_relaxed)) - sampleTime) >= 0.01) continue;
      tc = e.timecode.load(std::memory_order_relaxed);
      ++counts.evenHits;
      // The next search starts after this match, leaving earlier entries behind; an odd match
      // below replaces the position.
      m_readPosition = i + 1;
      m_matchedEven = true;
      if (tc == 0) {
        // A zero there may be a field the reader missed: the odd field of that time
        // tells better. It is searched from where the even search began: with the
        // lists in step the odd field of the same frame stands at the even entry's own
        // position.
        for (int32_t j = std::max(start, oddCount - kEntries); j < oddCount; ++j) {
          const Entry& o = m_odd[size_t(j % kEntries)];
          if (std::fabs(double(o.time.load(std::memory_order_relaxed)) - sampleTime) >= 0.01) continue;
          tc = o.timecode.load(std::memory_order_relaxed);
          ++counts.oddHits;
          m_readPosition = j + 1;
          m_matchedOdd = true;
          break;
        }
      }
      if (tc == -1) ++counts.notFound;
      return tc;
    }
    ++counts.notFound;
    return -1;
  }
  // The frame is late: the next entry of the list that matched before, once it has
  // been entered (an entry not written yet would be an old or empty one).
  const bool even = m_matchedEven;
  const int32_t count = even ? evenCount : oddCount;
  if (!m_matchedEven && !m_matchedOdd) {
    ++counts.notFound;
    return -1;
  }
  m_readPosition = FirstHeld(count);
  if (m_readPosition >= count) {
    ++counts.notFound;
    return -1;
  }
  interpolated = m_readPosition % kEntries;
  interpolatedEven = even;
  tc = (even ? m_even : m_odd)[size_t(interpolated)].timecode.load(std::memory_order_relaxed);
  ++(even ? counts.evenHits : counts.oddHits);
  ++m_readPosition;
  if (tc == -1) ++counts.notFound;
  return tc;
}

// ---------------------------------------------------------------------------------
// The sinks

VCSINKFILTER::VCSINKFILTER(VCAPT_IMPL& engine, dshr::HRESULT* result, const char* name)
    : m_engine(engine), m_name(name != nullptr ? name : "") {
  if (result != nullptr) *result = dshr::S_OK;
}

VCSINKFILTER::~VCSINKFILTER() { LogMessage("~VCSINKINPUT"); }

// A refusal is S_FALSE, which is positive: Failed() does not report it, so callers must compare
// with S_OK.
dshr::HRESULT VCSINKFILTER::CheckMediaType(const plat::CaptureVideoCapability& type) const {
  if (wantedSubtype != 0 && type.subtype != wantedSubtype) return dshr::S_FALSE;
  if (wantedWidth != 0 && type.width != wantedWidth) return dshr::S_FALSE;
  if (wantedHeight != 0 && type.height != wantedHeight) return dshr::S_FALSE;
  if (wantedBitCount != 0 && type.bitCount != wantedBitCount) return dshr::S_FALSE;
  return dshr::S_OK;
}

// m_videoLock is recursive, so the owner's callback may re-enter code that takes it on the same
// thread, while other threads wait until the callback returns.
void VCSINKFILTER::Receive(const plat::CaptureDeviceSample& sample) {
  VCAPT_IMPL& e = m_engine;
  std::lock_guard<std::recursive_mutex> lock(e.m_videoLock);
  if (!e.m_open.load() || !e.m_running.load()) {
    // The stream ends: nothing reaches the owner while closed or paused.
    e.m_streamEndings.fetch_add(1);
    return;
  }
  e.m_lastVideoStart = sample.streamStart;
  e.m_lastVideoStop = sample.streamStop;
  CaptureStatisticsBlock& s = e.m_statistics;
  s.mediaFrame = int32_t(uint32_t(uint64_t(sample.mediaStart)));
  // Counted before the drop estimate below, which includes this frame: media frame 9 arriving as
  // the eighth sample gives 9 + 1 - 8 = 2 dropped.
  ++s.received;
  const int64_t position = e.GetDirectSoundClock();
  ClockSource& clock = CurrentClock();
  const int64_t counter = clock.Counter();
  const int64_t frequency = std::max<int64_t>(clock.CounterFrequency(), 1);
  // Stream times are in units of 100 ns. A start of 50,000,000 against a clock position of
  // 50,200,000 gives -0.02 s, late for Lookup; with 5.10 s run since the start, the sample time is
  // 5.08 s.
  const double offset = double(sample.streamStart - position) / 1e7;
  const double sampleTime = double(counter - e.m_runStartTime.load()) / double(frequency) + offset;
  s.lastSampleTime = sampleTime;
  if (e.m_hasDroppedFrames && e.m_videoSource) {
    s.dropped = int32_t(e.m_videoSource->FramesDropped());
    s.notDropped = int32_t(e.m_videoSource->FramesNotDropped());
  } else {
    // Media frames count from 0: frame n is the (n + 1)-th the device captured.
    s.dropped = s.mediaFrame + 1 - s.received;
    s.notDropped = s.received;
  }
  CaptureTimecodeHistory::Counts counts{s.evenHits, s.oddHits, s.notFound};
  int32_t interpolated = -1;
  bool interpolatedEven = false;
  const int32_t timecode = e.m_history.Lookup(e.m_timecodeMode, offset, sampleTime, counts, interpolated,
                                              interpolatedEven);
  if (interpolated >= 0) LogMessage(interpolatedEven ? "Interpolating Even %d" : "Interpolating Odd %d", interpolated);
  s.evenHits = counts.evenHits;
  s.oddHits = counts.oddHits;
  s.notFound = counts.notFound;
  // Drawn before the callback so that the owner receives the marked picture. A negative length
  // becomes 0, which MakeBurnTarget refuses, instead of a huge size_t.
  if (e.m_burnIn.on) {
    BurnInTimecode(sample.data, size_t(std::max(sample.length, 0)), e.m_connectedFourCC, e.m_videoInfo.header.biWidth,
                   e.m_videoInfo.header.biHeight, e.m_burnIn, timecode);
  }
  if (e.m_videoCallback != nullptr) {
    CaptureSampleInfo info;
    info.timecode = timecode;
    info.mediaStart = sample.mediaStart;
    info.streamStart = sample.streamStart;
    e.m_videoCallback(e.m_videoUser, sample.data, sample.length, &info);
  }
}

VCASINKFILTER::VCASINKFILTER(VCAPT_IMPL& engine, dshr::HRESULT* result, const char* name)
    : m_engine(engine), m_name(name != nullptr ? name : "") {
  if (result != nullptr) *result = dshr::S_OK;
}

VCASINKFILTER::~VCASINKFILTER() { LogMessage("~VCSINKINPUT"); }

dshr::HRESULT VCASINKFILTER::CheckMediaType(const plat::CaptureAudioCapability& type) const {
  if (wantedChannels != 0 && type.channels != wantedChannels) return dshr::S_FALSE;
  if (wantedRate != 0 && type.rate != wantedRate) return dshr::S_FALSE;
  if (wantedBits != 0 && type.bits != wantedBits) return dshr::S_FALSE;
  return dshr::S_OK;
}

// Uses a lock of its own, so this sink does not wait for a video delivery. It tests m_open alone;
// m_running plays no part here.
void VCASINKFILTER::Receive(const plat::CaptureDeviceSample& sample) {
  VCAPT_IMPL& e = m_engine;
  std::lock_guard<std::recursive_mutex> lock(e.m_audioLock);
  if (!e.m_open.load()) {
    e.m_streamEndings.fetch_add(1);
    return;
  }
  // An empty buffer leaves the last audio times as they were and does not reach the owner.
  if (sample.length == 0) {
    LogMessage("Received 0 sample");
    return;
  }
  e.m_lastAudioStart = sample.streamStart;
  e.m_lastAudioStop = sample.streamStop;
  if (e.m_audioCallback != nullptr) {
    CaptureSampleInfo info;
    // Audio has no timecode lookup, so this is a fixed 0, unlike the -1 video passes when none is
    // found.
    info.timecode = 0;
    info.mediaStart = sample.mediaStart;
    info.streamStart = sample.streamStart;
    e.m_audioCallback(e.m_audioUser, sample.data, sample.length, &info);
  }
}
