/*
 * Connects effect inputs to their sources by passing each request to the installed effects
 * manager, chosen by the kind of source. The manager and the insert bridge are process-wide
 * pointers that are not owned here.
 */
#include "mixer/EffectEndpoints.h"

#include "mixer/MixerInterfaces.h"

#include <atomic>

namespace {
// Release stores pair with acquire loads, so a thread that sees a pointer also sees the object as
// it was set up before installation.
std::atomic<VEffectRouting*> g_effects{nullptr};
std::atomic<TrackInsertBridge*> g_insertBridge{nullptr};
}

VEffectRouting* VEffectRouting::GetInstance() { return g_effects.load(std::memory_order_acquire); }

void VEffectRouting::SetInstance(VEffectRouting* manager) { g_effects.store(manager, std::memory_order_release); }

TrackInsertBridge* TrackInsertBridge::GetInstance() { return g_insertBridge.load(std::memory_order_acquire); }

void TrackInsertBridge::SetInstance(TrackInsertBridge* bridge) { g_insertBridge.store(bridge, std::memory_order_release); }

const char* EffectInput::GetClassName() const { return "EffectInput"; }

bool EffectInput::ValidateSource(const Ptr<AudioSource>&, bool) { return true; }

bool EffectInput::ActuateSource(const Ptr<AudioSource>& source, bool connect) {
  VEffectRouting* effects = VEffectRouting::GetInstance();
  if (!source || effects == nullptr) return false;
  switch (source->GetKind()) {
    case AudioSource::kProcessor:
      return effects->PatchProcessorToEffect(
          m_input, m_effect, static_cast<const AudioProcessorSource&>(*source).GetProcessorChannel(), connect);
    case AudioSource::kEffect:
      // This call takes the effect before the input, the reverse of the processor call above.
      return effects->PatchEffectToEffect(m_effect, m_input, source->GetCode(), connect);
    default:
      return false;
  }
}

const char* EffectOutput::GetClassName() const { return "EffectOutput"; }
