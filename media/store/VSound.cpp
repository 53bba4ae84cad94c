#include "media/store/VSound.h"

#include <algorithm>

#include "base/Log.h"
#include "runtime/TimeDomain.h"

VSound::VSound() {
  m_components.resize(size_t(m_allocated));
  m_componentFlags.assign(size_t(m_allocated), 0);
}

VSound::~VSound() {
  m_parent.Release();
  m_components.clear();
  m_componentFlags.clear();
}

const char* VSound::GetClassName() const { return "VSound"; }

int32_t VSound::GetMediaType() { return 0; }

SAMPLE64 VSound::GetDuration() {
  const TimeDomain& domain = CurrentTimeDomain();
  if (domain.GetSampleRateDenominator() == 0) return SAMPLE64(int64_t(0));
  int32_t numerator = 0;
  int32_t denominator = 0;
  GetRate(numerator, denominator);
  if (numerator == 0 || denominator == 0) return SAMPLE64(int64_t(0));
  const double projectRate = double(domain.GetSampleRateNumerator()) / double(domain.GetSampleRateDenominator());
  const double rate = double(numerator) / double(denominator);
  return SAMPLE64(double(GetNumSamples()) * (projectRate / rate));
}

int32_t VSound::GetNumChannels() { return 1; }

bool VSound::IsAudio() { return true; }

Ptr<VObject> VSound::GetParentMedia() { return m_parent; }

bool VSound::SetFilename(const char16_t*) { return false; }

bool VSound::RereadDuration(const char16_t*) { return false; }

bool VSound::IsOpen() { return true; }

void VSound::OnHint(uint32_t) {}

SAMPLE64 VSound::GetSourceOffset() { return SAMPLE64(int64_t(0)); }

Ptr<VObject> VSound::GetComponent(int32_t index) {
  if (index < 0 || index >= m_allocated) return Ptr<VObject>();
  return m_components[size_t(index)];
}

void VSound::GrowComponents(int32_t length) {
  if (!m_growable || length <= m_allocated) return;
  m_components.resize(size_t(length));
  m_componentFlags.resize(size_t(length), 0);
  if (length <= 10) LogMessage("Extended to %d", length);
  m_allocated = length;
}

void VSound::SetComponent(int32_t index, const Ptr<VObject>& component) {
  if (index < 0) return;
  GrowComponents(std::max(index, GetNumChannels()));
  if (index >= m_allocated) GrowComponents(index + m_growthStep);
  if (index >= m_allocated) return;  // the list cannot grow
  if (m_used < index + 1) m_used = index + 1;
  m_components[size_t(index)] = component;
}
