/*
 * Renders the overlap of two audio clips as one clip of its own. The sample fill and the profile
 * fill work alike: each reads the to clip and the from clip for the same time into two scratch
 * blocks, and Mix weights every value by its position in the fade and adds the pair. Positions are
 * counted from the fade's own start and duration, so these have to be set before a fill. One
 * neighbour may be missing; with neither, both fills throw.
 */
#include "timeline/model/CrossFadeAudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/SDebug.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "timeline/model/FadeBuffers.h"

namespace {

const DynamicNames g_crossFadeName("CrossFadeAudioClip", [] { return Ptr<VObject>(new CrossFadeAudioClip()); });

/// a − b in samples, negative when a lies before b on the circular day.
double SignedSamples(const SAMPLE64& a, const SAMPLE64& b) {
  // The smaller time is subtracted from the larger and the sign added afterwards, so a negative
  // distance is not formed as a SAMPLE64.
  if (a < b) return -(b - a).GetSamples();
  return (a - b).GetSamples();
}

/// Position through [spanStart, spanStart + length) of x samples after `origin`.
double SpanPosition(double x, double spanStart, double length, bool toSide) {
  // An empty span would divide by zero below, so it counts as position 0. For a span from 100 with
  // length 400, x = 200 gives 0.25 and x = 500 gives 1.
  if (length <= 0.0) return 0.0;
  if (toSide ? x <= spanStart : x < spanStart) return 0.0;
  if (x >= spanStart + length) return 1.0;
  return (x - spanStart) / length;
}

double Limit(double g) { return std::clamp(g, 0.0, 1.0); }

}  // namespace

CrossFadeAudioClip::CrossFadeAudioClip() {
  m_colour = 0xFFFF0000u;
  SetName(u"Fade");
}

CrossFadeAudioClip::CrossFadeAudioClip(const Ptr<VClip>& fromClip, const Ptr<VClip>& toClip, bool fadeOut)
    : CrossFadeAudioClip() {
  m_fromClip = fromClip;
  m_toClip = toClip;
  m_isFadeIn = fadeOut ? 0 : 1;
}

// The copy points to the same two neighbours; they are not cloned with it.
CrossFadeAudioClip::CrossFadeAudioClip(const CrossFadeAudioClip& other)
    : VClipFade(other),
      m_fade(other.m_fade),
      m_isFadeIn(other.m_isFadeIn),
      m_jrvStyle(other.m_jrvStyle),
      m_fromClip(other.m_fromClip),
      m_toClip(other.m_toClip) {}

CrossFadeAudioClip::~CrossFadeAudioClip() = default;

const char* CrossFadeAudioClip::GetClassName() const { return "CrossFadeAudioClip"; }

void CrossFadeAudioClip::Serialize(VArchive& archive) {
  VClip::Serialize(archive);
  // The field order is the archive format: the to clip goes before the from clip, and reordering
  // would make existing archives unreadable.
  ArchiveObject(archive, m_toClip);
  ArchiveObject(archive, m_fromClip);
  archive.Archive(m_isFadeIn);
  // One variable serves both directions: storing writes the current length from it, while loading
  // overwrites it and then puts the result into the fade.
  int64_t length = m_fade.length.GetPtu();
  archive.ArchiveBytes(&length, 8);
  if (!archive.IsStoring()) m_fade.length = SAMPLE64(PTU(length));
  archive.Archive(m_fade.level);
  archive.Archive(m_fade.curve);
}

int32_t CrossFadeAudioClip::GetMediaType() { return 0; }

SAMPLE64 CrossFadeAudioClip::OriginalDuration() {
  // The overlap: a from clip ending at 900 and a to clip starting at 600 give 300.
  if (m_fromClip && m_toClip) return m_fromClip->GetEnd() - m_toClip->GetStart();
  LogMessage("CrossFadeAudioClip::OriginalDuration() - missing a fromClip 0x%x or toClip 0x%x",
             unsigned(reinterpret_cast<uintptr_t>(m_fromClip.get())), unsigned(reinterpret_cast<uintptr_t>(m_toClip.get())));
  return SAMPLE64();
}

Ptr<VClip> CrossFadeAudioClip::Clone() { return Ptr<VClip>(new CrossFadeAudioClip(*this)); }

uint32_t CrossFadeAudioClip::GetColour() {
  const Ptr<VClip> top = GetTopClip();
  return top ? top->GetColour() : m_colour;
}

int32_t CrossFadeAudioClip::GetClipType() { return kClipTypeAudioCrossfade; }
Ptr<VClip> CrossFadeAudioClip::GetFromClip() { return m_fromClip; }
Ptr<VClip> CrossFadeAudioClip::GetToClip() { return m_toClip; }
bool CrossFadeAudioClip::IsFadeIn() { return m_isFadeIn != 0; }
bool CrossFadeAudioClip::IsFadeOut() { return m_isFadeIn == 0; }

bool CrossFadeAudioClip::FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count,
                                               int32_t bytesPerSample, bool applyGain, bool applyEq,
                                               int32_t fadeBehaviour) {
  if (fadeBehaviour != 0) LogMessage("CrossFadeAudioClip::FillBufferWithSamples: Unexpected fadeBehaviour paramer");
  if (buffer == nullptr) ORVIX_THROW_NONFATAL(u"Null buffer passed in FillBufferWithSamples");
  if (!m_fromClip && !m_toClip) {
    ORVIX_THROW_NONFATAL(u"Both the to and from clips are not defined for this CrossFadeAudioClip");
  }
  // An empty fill succeeds and leaves the buffer alone, but only after the buffer and clip checks,
  // which throw for it too.
  if (count <= 0) return true;
  const std::size_t bytes = std::size_t(count) * std::size_t(bytesPerSample);
  if (bytesPerSample != 4 && bytesPerSample != 2) {
    // Only 16-bit and float samples are mixed; anything else is silence and a failure,
    // never what the buffer held before.
    LogMessage("CrossFadeAudioClip::FillBufferWithSamples: cannot mix %d-byte samples", bytesPerSample);
    if (bytesPerSample > 0) std::memset(buffer, 0, bytes);
    return false;
  }
  FadeScratch toBlock(FadePoolKind::kCrossfadeTo, bytes);
  FadeScratch fromBlock(FadePoolKind::kCrossfadeFrom, bytes);
  // Both sides are read before the results are combined, so a failed side does not keep the other
  // from being read and mixed.
  const bool toRead = FillFadeSide(m_toClip.get(), toBlock.Data(), time, count, bytesPerSample, applyGain, applyEq);
  const bool fromRead =
      FillFadeSide(m_fromClip.get(), fromBlock.Data(), time, count, bytesPerSample, applyGain, applyEq);
  Mix(buffer, fromBlock.Data(), toBlock.Data(), time, count, bytesPerSample, 1.0);
  return toRead && fromRead;
}

bool CrossFadeAudioClip::FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count,
                                                double samplesPerValue, int32_t* extraGainTenthsDb) {
  if (buffer == nullptr) ORVIX_THROW_NONFATAL(u"Null buffer passed in FillBufferWithSamples");
  if (!m_fromClip && !m_toClip) {
    ORVIX_THROW_NONFATAL(u"Both the to and from clips are not defined for this CrossFadeAudioClip");
  }
  if (count <= 0) return true;
  const std::size_t bytes = std::size_t(count) * 2;
  FadeScratch toBlock(FadePoolKind::kCrossfadeProfileTo, bytes);
  FadeScratch fromBlock(FadePoolKind::kCrossfadeProfileFrom, bytes);
  bool result = true;
  if (m_toClip) {
    result = m_toClip->FillBufferWithProfiles(reinterpret_cast<int16_t*>(toBlock.Data()), time, count,
                                              samplesPerValue, extraGainTenthsDb);
  } else {
    // A missing neighbour counts as silence, so the other clip still fades against zeros.
    std::memset(toBlock.Data(), 0, bytes);
  }
  if (m_fromClip) {
    // The call stands left of && so that the from clip is read even when the to clip failed; the
    // other way round, its scratch block would go unfilled into Mix.
    result = m_fromClip->FillBufferWithProfiles(reinterpret_cast<int16_t*>(fromBlock.Data()), time, count,
                                                samplesPerValue, extraGainTenthsDb) && result;
  } else {
    std::memset(fromBlock.Data(), 0, bytes);
  }
  Mix(buffer, fromBlock.Data(), toBlock.Data(), time, count, 2, samplesPerValue);
  return result;
}

// Splits a fill into block sizes that add up to `count`. With a step of 1, 2050 values become 1000
// and 1050, as the rest of 50 is below a tenth of a block; with a larger step, 25 become 10, 10
// and 5. Mix computes gains per value, so the split does not affect the result.
std::vector<int32_t> CrossFadeAudioClip::MixBlocks(int32_t count, double step) {
  const int32_t block = step > 1.0 ? 10 : 1000;
  std::vector<int32_t> blocks;
  int32_t left = count;
  while (left > 0) {
    int32_t k = std::min(block, left);
    if (left - k > 0 && left - k < block / 10) k = left;  // a short rest joins this block
    blocks.push_back(k);
    left -= k;
  }
  return blocks;
}

void CrossFadeAudioClip::Mix(void* out, const void* from, const void* to, const SAMPLE64& time, int32_t count,
                             int32_t bytesPerValue, double step) {
  if (bytesPerValue != 4 && bytesPerValue != 2) return;
  const double fadeLength = m_duration.GetSamples();
  double fromLength = fadeLength;
  double toStart = 0.0;
  double toLength = fadeLength;
  // With the style at 0 both gains run over the whole fade. Otherwise each runs only where its
  // clip exists: in a fade of 1000 samples, a from clip that ends 600 in gets a span of 600, and a
  // to clip that starts 300 in gets the remaining 700.
  if (m_jrvStyle != 0) {
    if (m_fromClip && m_fromClip->GetEnd() < GetEnd()) fromLength = SignedSamples(m_fromClip->GetEnd(), m_start);
    if (m_toClip && m_toClip->GetStart() > m_start) {
      toStart = SignedSamples(m_toClip->GetStart(), m_start);
      toLength = fadeLength - toStart;
    }
  }
  if (CrossfadeDebug().IsOn()) {
    std::u16string me0(m_start.ToString()), me1(GetEnd().ToString()), f0(time.ToString()),
        f1((time + SAMPLE64(int64_t(count))).ToString());
    std::u16string fr0 = m_fromClip ? m_fromClip->GetStart().ToString() : u"-";
    std::u16string fr1 = m_fromClip ? m_fromClip->GetEnd().ToString() : u"-";
    std::u16string to0 = m_toClip ? m_toClip->GetStart().ToString() : u"-";
    std::u16string to1 = m_toClip ? m_toClip->GetEnd().ToString() : u"-";
    std::u16string fd(SAMPLE64(fromLength).ToString()), ts((m_start + SAMPLE64(toStart)).ToString());
    CrossfadeDebug().DebugW(u"CFAC: Me: %s-%s Fill: %s-%s From: %s->%s to:%s->%s  FromDUR: %s toStart %s %s --> %s",
                       me0.c_str(), me1.c_str(), f0.c_str(), f1.c_str(), fr0.c_str(), fr1.c_str(), to0.c_str(),
                       to1.c_str(), fd.c_str(), ts.c_str(), m_fromClip ? m_fromClip->GetName() : u"-",
                       m_toClip ? m_toClip->GetName() : u"-");
  }
  const double bend = FadeCurveShape(m_fade);
  const double power = FadePower(m_fade);
  // Negative when the fill starts before the fade; SpanPosition then holds those values at
  // position 0. A fill starting 200 samples in with a step of 64 puts value 3 at 392.
  const double origin = SignedSamples(time, m_start);
  // Both spans are measured from the fade start, and the gains are limited to 0..1, so neither
  // side is amplified.
  auto gains = [&](double x, double& gFrom, double& gTo) {
    gFrom = Limit(FadeGain(bend, power, SpanPosition(x, 0.0, fromLength, false), true));
    gTo = Limit(FadeGain(bend, power, SpanPosition(x, toStart, toLength, true), false));
  };
  // Each value takes the gains of the fade shape at its own position. A ramp drawn
  // between the gains at block edges would miss a span that ends inside a block (a
  // lower clip ending inside the fade), leaving that clip cut off above silence.
  int32_t done = 0;
  for (int32_t k : MixBlocks(count, step)) {
    for (int32_t i = 0; i < k; ++i) {
      const int32_t n = done + i;
      double gf = 0.0, gt = 0.0;
      gains(origin + double(n) * step, gf, gt);
      if (bytesPerValue == 4) {
        const float* f = static_cast<const float*>(from);
        const float* t = static_cast<const float*>(to);
        // Float sums are not clamped and may go beyond 1.0.
        static_cast<float*>(out)[n] = float(double(f[n]) * gf + double(t[n]) * gt);
      } else {
        const int16_t* f = static_cast<const int16_t*>(from);
        const int16_t* t = static_cast<const int16_t*>(to);
        // Fades whose two gains sum above 1 can exceed full scale: the sum is held at
        // the sample range rather than wrapped.
        const double v = std::trunc(double(f[n]) * gf + double(t[n]) * gt);
        // 30000 and 20000 at gains of 0.8 sum to 40000 and are stored as 32767.
        static_cast<int16_t*>(out)[n] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
      }
    }
    done += k;
  }
}
