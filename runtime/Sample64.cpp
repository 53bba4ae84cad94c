/*
 * Converts between samples, frames and PTU, and does the circular arithmetic on them. SAMPLE64
 * stores PTU and FRAME a frame number; each crosses to the other through the PTU per frame of the
 * time domain. Most functions read g_pTimeDomain at the moment of the call, so it must point to a
 * domain before they run, and a stored value is not rescaled when the domain changes.
 */
#include "runtime/Sample64.h"

#include <cmath>

#include "base/Log.h"
#include "runtime/TimeMath.h"

// The count is widened before the multiplication, which could overflow 32 bits.
SAMPLE64::SAMPLE64(uint32_t samples)
    : m_t(g_pTimeDomain->WrapPtu(int64_t(samples) * g_pTimeDomain->GetPtuPerSample())) {}

SAMPLE64::SAMPLE64(int32_t samples)
    : m_t(g_pTimeDomain->WrapPtu(int64_t(samples) * g_pTimeDomain->GetPtuPerSample())) {}

SAMPLE64::SAMPLE64(int64_t samples) {
  // This test must come first: the reduction below would turn the marker into an ordinary
  // position.
  if (samples == kUndefinedSamples) {
    m_t = kUndefinedPtu;
    return;
  }
  const TimeDomain& d = *g_pTimeDomain;
  const int64_t perSample = d.GetPtuPerSample();
  const int64_t dayPtu = d.GetPtuPerDay();
  // A count within the day is its product as it is (the mixer and the caches make
  // these for every block); others are reduced to the day in 128 bits.
  if (samples >= 0 && perSample > 0 && samples <= (dayPtu - 1) / perSample) {
    m_t = samples * perSample;
    return;
  }
  const __int128 product = (__int128)samples * perSample;
  int64_t r = int64_t(product % dayPtu);
  // The remainder has the sign of the product, so -1 sample gives -perSample here and becomes
  // dayPtu - perSample, the last sample of the day.
  if (r < 0) r += dayPtu;
  m_t = r;
}

SAMPLE64::SAMPLE64(double samples) : m_t(g_pTimeDomain->WrapPtu(g_pTimeDomain->SamplesToPtu(samples))) {}

SAMPLE64 SAMPLE64::operator+(const FRAME& f) const { return *this + SAMPLE64(f); }
SAMPLE64 SAMPLE64::operator-(const FRAME& f) const { return *this - SAMPLE64(f); }
// Compares with the frame's first PTU, so a position further inside the frame is not equal to it.
bool SAMPLE64::operator==(const FRAME& f) const { return m_t == SAMPLE64(f).m_t; }

// Measuring both from start lets a range cross midnight: for 23:00 to 01:00, the position 00:30
// gives 1.5 h < 2 h. With start equal to end nothing is in range.
bool SAMPLE64::IsInRange(const SAMPLE64& start, const SAMPLE64& end) const {
  const TimeDomain& d = *g_pTimeDomain;
  return d.WrapPtu(m_t - start.m_t) < d.WrapPtu(end.m_t - start.m_t);
}

bool SAMPLE64::IsInRangeInclusive(const SAMPLE64& start, const SAMPLE64& end) const {
  const TimeDomain& d = *g_pTimeDomain;
  return d.WrapPtu(m_t - start.m_t) <= d.WrapPtu(end.m_t - start.m_t);
}

SAMPLE64 SAMPLE64::AbsDifference(const SAMPLE64& other) const {
  const TimeDomain& d = *g_pTimeDomain;
  if (d.CompareRaw(m_t, other.m_t) < 0) return Raw(d.WrapPtu(other.m_t - m_t));
  return Raw(d.WrapPtu(m_t - other.m_t));
}

// The signed offset e tells which range starts first, and that range must be long enough to reach
// the other's start. For 10 to 20 and 15 to 30, e is 5 and the length 10, so they overlap; for 10
// to 20 and 5 to 10, e is -5 and the length 5, so ranges that only touch do not.
bool RangesOverlap(const SAMPLE64& start1, const SAMPLE64& end1, const SAMPLE64& start2, const SAMPLE64& end2) {
  const TimeDomain& d = *g_pTimeDomain;
  int64_t e = d.WrapPtu(start2.GetPtu() - start1.GetPtu());
  if (e > d.GetHalfDay()) e -= d.GetPtuPerDay();
  const int64_t length = e < 0 ? d.WrapPtu(end2.GetPtu() - start2.GetPtu()) : d.WrapPtu(end1.GetPtu() - start1.GetPtu());
  return (e < 0 ? -e : e) < length;
}

double SAMPLE64::GetSamples() const {
  if (IsUndefined()) return double(kUndefinedSamples);
  return g_pTimeDomain->PtuToSamples(m_t);
}

SAMPLE64 SAMPLE64::OneFrame() { return Raw(g_pTimeDomain->WrapPtu(g_pTimeDomain->GetPtuPerFrame())); }

FRAME SAMPLE64::ToFrame(const TimeDomain& domain) const {
  if (IsUndefined()) return FRAME::Undefined();
  return FRAME(int32_t(timemath::FloorDivide(m_t, domain.GetPtuPerFrame())));
}

// In the last half frame of the day the division gives the number of frames per day, which the
// FRAME constructor wraps to 0.
FRAME SAMPLE64::ToNearestFrame(const TimeDomain& domain) const {
  if (IsUndefined()) return FRAME::Undefined();
  return FRAME(int32_t(timemath::FloorDivide(m_t + domain.GetPtuPerFrame() / 2, domain.GetPtuPerFrame())));
}

FRAME SAMPLE64::ToFrameAtRate(const FrameRate& rate) const {
  if (IsUndefined()) return FRAME::Undefined();
  const TimeDomain& d = *g_pTimeDomain;
  const FrameRate current = d.GetFrameRate();
  if (rate.IsDropFrame() == current.IsDropFrame() && !(rate != current)) return ToNearestFrame(d);
  int64_t m = 0;
  const int64_t q = timemath::FloorDivide(m_t, d.GetPtuPerFrame(), &m);
  if (m < 0) m += d.GetPtuPerFrame();
  const double ratio = rate.AsDouble() / current.AsDouble();
  // The fraction of the frame is scaled too: 10.5 frames at 25 per second become 21 at 50. Adding
  // 0.5 makes the truncation below round to nearest.
  const double frames = ratio * (double(q) + double(m) / double(d.GetPtuPerFrame())) + 0.5;
  return FRAME(int32_t(frames));
}

// At 48000 Hz and 25 frames per second, 2000 samples give frame 1 and a return value of 80. A
// remainder shorter than a sample is dropped.
int32_t SAMPLE64::ToFrameAndSamples(int32_t* frame, const TimeDomain& domain) const {
  if (IsUndefined()) {
    *frame = FRAME::kUndefined;
    return 0;
  }
  int64_t m = 0;
  const int64_t q = timemath::FloorDivide(m_t, domain.GetPtuPerFrame(), &m);
  if (m < 0) m += domain.GetPtuPerFrame();
  *frame = int32_t(q);
  return int32_t(timemath::FloorDivide(m, domain.GetPtuPerSample()));
}

void SAMPLE64::SubtractLateness(int32_t ms, int32_t maximumMs) {
  if (ms < 0) {
    LogMessage("negative lateness");
    return;
  }
  if (ms == 0) return;
  if (maximumMs != -1 && ms > maximumMs) {
    LogMessage("latenessInMs is much too big %d", ms);
    ms = maximumMs;
  }
  m_t = g_pTimeDomain->WrapPtu(m_t - int64_t(ms) * kPtuPerMillisecond);
}

// The maximum limits ms before the factor applies: 50 ms with a maximum of 40 and a factor of 2
// moves the position back 80 ms.
void SAMPLE64::SubtractScaledLateness(int32_t ms, double factor, int32_t maximumMs) {
  if (ms < 0) {
    LogMessage("negative lateness");
    return;
  }
  if (ms == 0) return;
  if (maximumMs != -1 && ms > maximumMs) {
    LogMessage("latenessInMs is much too big %d", ms);
    ms = maximumMs;
  }
  const int64_t amount = int64_t(std::floor(factor * double(kPtuPerMillisecond) * double(ms) + 0.5));
  m_t = g_pTimeDomain->WrapPtu(m_t - amount);
}

// ---------------------------------------------------------------------------
// FRAME

FRAME::FRAME(const SAMPLE64& t) {
  // Without this test the undefined value, -1 PTU, would become the last frame of the day.
  if (t.IsUndefined()) {
    m_frame = kUndefined;
    return;
  }
  *this = FRAME(int32_t(timemath::FloorDivide(t.GetPtu(), g_pTimeDomain->GetPtuPerFrame())));
}

FRAME::operator SAMPLE64() const {
  if (IsUndefined()) return SAMPLE64::Undefined();
  return SAMPLE64(PTU(int64_t(m_frame) * g_pTimeDomain->GetPtuPerFrame()));
}

// Expects both operands within the day, so one subtraction is enough to wrap. In a day of 100
// frames, 90 + 20 gives 10.
FRAME FRAME::operator+(const FRAME& o) const {
  const uint32_t n = uint32_t(g_pTimeDomain->GetFramesPerDay());
  const uint32_t a = uint32_t(m_frame);
  const uint32_t b = uint32_t(o.m_frame);
  const uint32_t s = (n - a > b) ? a + b : a + b - n;
  return FRAME(int32_t(s));
}

// Unsigned values cannot go below zero, so a smaller a takes the way round the day: of 100 frames,
// 10 - 20 gives 90.
FRAME FRAME::operator-(const FRAME& o) const {
  const uint32_t n = uint32_t(g_pTimeDomain->GetFramesPerDay());
  const uint32_t a = uint32_t(m_frame);
  const uint32_t b = uint32_t(o.m_frame);
  const uint32_t s = a < b ? n - b + a : a - b;
  return FRAME(int32_t(s));
}

namespace {
// a − b on the circle of frames, as FRAME subtraction forms it.
uint32_t FrameDifference(int32_t a, int32_t b) {
  return uint32_t((FRAME(a) - FRAME(b)).GetValue());
}
}  // namespace

// When the difference is exactly GetHalfFramesPerDay(), neither > nor < holds, while >= and <=
// both do.
bool FRAME::operator>(const FRAME& o) const {
  const uint32_t d = FrameDifference(m_frame, o.m_frame);
  return d != 0 && d < GetHalfFramesPerDay();
}
bool FRAME::operator>=(const FRAME& o) const {
  const uint32_t d = FrameDifference(m_frame, o.m_frame);
  return d == 0 || d <= GetHalfFramesPerDay();
}
bool FRAME::operator<(const FRAME& o) const {
  return FrameDifference(m_frame, o.m_frame) > GetHalfFramesPerDay();
}
bool FRAME::operator<=(const FRAME& o) const {
  const uint32_t d = FrameDifference(m_frame, o.m_frame);
  return d == 0 || d >= GetHalfFramesPerDay();
}

// In a day of 100 frames, 5 and 95 give 10, and 95 and 5 give -10. A difference of exactly half a
// day comes out negative.
int32_t FRAME::Distance(const FRAME& a, const FRAME& b) {
  const uint32_t d = FrameDifference(a.m_frame, b.m_frame);
  if (d != 0 && d < GetHalfFramesPerDay()) return int32_t(d);
  return -int32_t(FrameDifference(b.m_frame, a.m_frame));
}

FRAME FRAME::AbsDistance(const FRAME& a, const FRAME& b) {
  const uint32_t d = FrameDifference(a.m_frame, b.m_frame);
  if (d != 0 && d < GetHalfFramesPerDay()) return a - b;
  return b - a;
}

SAMPLE64 FRAME::ToSample64AtRate(const FrameRate& rate) const {
  if (IsUndefined()) return SAMPLE64::Undefined();
  const TimeDomain& d = *g_pTimeDomain;
  const int64_t ptu = d.WrapPtu(int64_t(m_frame) * d.GetPtuPerFrame());
  const double samples = d.PtuToSamples(ptu);
  // Frame 50 lies at 1 s in a domain of 50 frames per second; for a rate of 25 the ratio 2 moves
  // it to 2 s. A zero rate gives position 0 instead of a division by zero.
  const double ratio = rate.AsDouble() == 0.0 ? 0.0 : d.GetFrameRate().AsDouble() / rate.AsDouble();
  return SAMPLE64(PTU(d.SamplesToPtu(samples * ratio)));
}
