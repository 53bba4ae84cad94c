#include "mixer/AudioProcessorEffect.h"

#include "mixer/AudioProcessorPluginHost.h"

namespace {

PluginDispatchValue IntValue(int32_t v) {
  PluginDispatchValue d;
  d.tag = PluginDispatchValue::kInt;
  d.value.i = v;
  return d;
}

PluginDispatchValue FloatValue(float v) {
  PluginDispatchValue d;
  d.tag = PluginDispatchValue::kFloat;
  d.value.f = v;
  return d;
}

}  // namespace

AudioProcessorEffect::AudioProcessorEffect(const Description& description, VProcessorPluginEffect* effect, float rate)
    : m_effect(effect), m_description(description) {
  if (m_effect != nullptr) m_effect->SetHost(this);
  Dispatch(0, 0, FloatValue(rate));
}

AudioProcessorEffect::~AudioProcessorEffect() {
  if (m_effect != nullptr) Dispatch(1, 0, PluginDispatchValue());
}

const char* AudioProcessorEffect::GetClassName() const { return "AudioProcessorEffect"; }

int32_t AudioProcessorEffect::Dispatch(int32_t number, int32_t index, PluginDispatchValue value) {
  if (m_effect == nullptr) return 0;
  try {
    return m_effect->Dispatch(number, index, &value);
  } catch (...) {
    return 0;
  }
}

int32_t AudioProcessorEffect::SetParameter(int32_t index, int32_t value) { return Dispatch(2, index, IntValue(value)); }
int32_t AudioProcessorEffect::CallInt(int32_t value) { return Dispatch(3, 0, IntValue(value)); }
int32_t AudioProcessorEffect::CallFloat(float value) { return Dispatch(4, 0, FloatValue(value)); }
int32_t AudioProcessorEffect::CallPlain() { return Dispatch(5, 0, PluginDispatchValue()); }

int32_t AudioProcessorEffect::CallValue(int64_t value, int32_t flag) {
  if (flag != 1) return Dispatch(8, 0, PluginDispatchValue());
  PluginDispatchValue d;
  d.tag = PluginDispatchValue::kIntOrPointer;
  d.value.v = value;
  return Dispatch(7, 0, d);
}

bool AudioProcessorEffect::Notify(int32_t message, const void* payload) {
  return m_host != nullptr && m_host->EffectNotification(this, message, payload);
}
