#include "engines/DSPFactoryMix.h"

#include "base/DynamicNames.h"
#include "base/VArchive.h"

namespace {
const DynamicNames g_dspFactoryMixName("DSPFactory Mixer", [] { return Ptr<VObject>(new DSPFactoryMix()); });
}  // namespace

DSPFactoryMix::~DSPFactoryMix() = default;

const char* DSPFactoryMix::GetClassName() const { return "DSPFactory Mixer"; }

void DSPFactoryMix::Serialize(VArchive& archive) {
  // Storing writes the "no value" pairs; loading reads as many and keeps nothing. A
  // short archive ends the read at the first value missing.
  for (int32_t i = 0; i < kArchivedPairs; ++i) {
    float fader = kNoValue;
    float pan = kNoValue;
    if (!archive.Archive(fader) || !archive.Archive(pan)) return;
  }
}

bool DSPFactoryMix::IsParameterAutomatable(uint32_t) const { return false; }

float DSPFactoryMix::GetParameterValue(uint32_t) const { return kNoValue; }

const char* DSPFactoryMix::GetParameterName(uint32_t) const { return "Fader"; }

void DSPFactoryMix::SetAutomatedValue(int64_t, float) {}
