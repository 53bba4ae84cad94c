/*
 * Presents a stretch of another sound as a sound of its own without holding samples: reads,
 * channel count and sample size come from the source, duration and offset from the window. Offset
 * and length are kept at the project rate and converted where they are used, in
 * FillBufferWithSamples and GetNumSamples, both through IsResampled. Setup has to run before any
 * read, since a window without a source fails the read.
 */
#include "media/store/ConsolidatedSound.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "runtime/TimeDomain.h"

namespace {

// A zero denominator gives 0, which IsResampled takes as "do not scale".
double ProjectRate() {
  const TimeDomain& domain = CurrentTimeDomain();
  return domain.GetSampleRateDenominator() == 0
             ? 0.0
             : double(domain.GetSampleRateNumerator()) / double(domain.GetSampleRateDenominator());
}

}  // namespace

ConsolidatedSound::ConsolidatedSound(int32_t rateNumerator, int32_t rateDenominator)
    : m_rateNumerator(rateNumerator), m_rateDenominator(rateDenominator) {}

ConsolidatedSound::~ConsolidatedSound() = default;

// Clears the offset, so SetOffset has to come after Setup.
void ConsolidatedSound::Setup(const Ptr<VSound>& source, const SAMPLE64& length) {
  m_source = source;
  m_guid = source ? source->GetGuid() : MediaGuid();
  m_offset = SAMPLE64();
  m_length = length;
}

const char* ConsolidatedSound::GetClassName() const { return "ConsolidatedSound"; }

// Cross-multiplied in 64 bits, so 96000/2 equals 48000/1 without rounding or overflow.
bool ConsolidatedSound::SameRateAs(const ConsolidatedSound& other) const {
  return int64_t(m_rateNumerator) * other.m_rateDenominator == int64_t(other.m_rateNumerator) * m_rateDenominator;
}

int ConsolidatedSound::Compare(const VObject& other) const {
  const auto& o = static_cast<const ConsolidatedSound&>(other);
  const MediaGuid a = m_source ? m_source->GetGuid() : MediaGuid();
  const MediaGuid b = o.m_source ? o.m_source->GetGuid() : MediaGuid();
  if (a < b) return -1;
  if (b < a) return 1;
  // Rates as ratios, each with its denominator made positive.
  auto norm = [](int32_t n, int32_t d) { return d < 0 ? std::pair<int64_t, int64_t>(-int64_t(n), -int64_t(d))
                                                      : std::pair<int64_t, int64_t>(n, d); };
  const auto [n1, d1] = norm(m_rateNumerator, m_rateDenominator);
  const auto [n2, d2] = norm(o.m_rateNumerator, o.m_rateDenominator);
  // Cross products order the ratios correctly only because both denominators are positive by now:
  // 44100/1 against 48000/1 compares 44100 with 48000 and gives -1.
  const int64_t l = n1 * d2;
  const int64_t r = n2 * d1;
  if (l != r) return l < r ? -1 : 1;
  if (m_offset == o.m_offset) return 0;
  return m_offset < o.m_offset ? -1 : 1;
}

SAMPLE64 ConsolidatedSound::GetDuration() { return m_length; }

// The constructor's rate pair is not reported here; it serves only comparison and scaling.
void ConsolidatedSound::GetRate(int32_t& numerator, int32_t& denominator) {
  if (m_source) {
    m_source->GetRate(numerator, denominator);
  } else {
    numerator = 48000;
    denominator = 1;
  }
}

int32_t ConsolidatedSound::GetNumChannels() { return m_source ? m_source->GetNumChannels() : 1; }

int32_t ConsolidatedSound::BytesPerSample() { return m_source ? m_source->BytesPerSample() : 0; }

// Leaves `ratio` untouched when it returns false, so callers preset 1.0. A 44100/1 window in a
// 48000 project gives 0.91875.
bool ConsolidatedSound::IsResampled(double& ratio) const {
  const double project = ProjectRate();
  if (project == 0.0 || m_rateDenominator == 0) return false;
  const double rate = double(m_rateNumerator) / double(m_rateDenominator);
  if (double(int64_t(rate)) == project) return false;
  ratio = std::fabs(rate / project);
  return true;
}

bool ConsolidatedSound::FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                                              int32_t destinationBytesPerSample) {
  if (!m_source) return false;
  SAMPLE64 offset = m_offset;
  double ratio = 1.0;
  // Only the offset is scaled, while `start` is added as it comes: at ratio 0.91875 an offset of
  // 48000 becomes 44100.
  if (IsResampled(ratio)) offset = SAMPLE64(ratio * m_offset.GetSamples());
  return m_source->FillBufferWithSamples(destination, start + offset, count, channel, destinationBytesPerSample);
}

SAMPLE64 ConsolidatedSound::GetLengthInSampleTime() { return SAMPLE64(GetNumSamples()); }

int64_t ConsolidatedSound::GetNumSamples() {
  const double s = m_length.GetSamples();
  double ratio = 1.0;
  // The cast drops the fraction: a length of 1000 at 0.91875 gives 918.
  if (IsResampled(ratio)) return int64_t(ratio * s);
  return int64_t(s);
}

SAMPLE64 ConsolidatedSound::GetSourceOffset() { return m_offset; }

SAMPLE64 ConsolidatedSound::GetLength() { return m_length; }

SAMPLE64 ConsolidatedSound::GetSourceRemainder() {
  if (!m_source) return SAMPLE64();
  return m_source->GetDuration() - m_length - m_offset;
}

bool ConsolidatedSound::Matches(const ConsolidatedSound& other) const {
  if (!m_source || !other.m_source) return false;
  if (!(m_source->GetGuid() == other.m_source->GetGuid()) || !SameRateAs(other)) return false;
  // The test is one-way: a window from 100 to 150 holds one from 110 to 150, but not the reverse.
  const SAMPLE64 end = m_offset + m_length;
  const SAMPLE64 otherEnd = other.m_offset + other.m_length;
  return other.m_offset.IsInsideInclusive(m_offset, end) && otherEnd.IsInsideInclusive(m_offset, end);
}
