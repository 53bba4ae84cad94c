// AudioProcessorEffect: one effect instance of a processor plug-in, as the EQ
// processor uses it. Every call is one call of the plug-in's dispatch operation; a
// plug-in that throws answers 0.
#pragma once

#include <cstdint>

#include "base/VObject.h"

/// The tagged value passed with every dispatch: tag 0 none, 1 int, 3 float, 4 int or
/// pointer; the value sits in the third 32-bit slot.
struct PluginDispatchValue {
  enum Tag : int32_t { kNone = 0, kInt = 1, kFloat = 3, kIntOrPointer = 4 };
  int32_t tag = kNone;
  int32_t reserved = 0;
  union {
    int32_t i;
    float f;
    int64_t v;
  } value{};
};
static_assert(sizeof(PluginDispatchValue) == 16);

class AudioProcessorEffect;
namespace tarvex {
class EffectHostInterface;
}

/// An effect instance made by a processor plug-in.
class VProcessorPluginEffect {
 public:
  virtual ~VProcessorPluginEffect() = default;
  virtual void SetHost(AudioProcessorEffect* host) = 0;
  virtual int32_t Dispatch(int32_t number, int32_t index, PluginDispatchValue* value) = 0;
};

class AudioProcessorEffect : public VObject {
 public:
  struct Description {
    int32_t values[4] = {};
  };
  /// Makes itself the effect's host and opens it (dispatch 0 with `rate`).
  AudioProcessorEffect(const Description& description, VProcessorPluginEffect* effect, float rate);
  /// Closes the effect (dispatch 1).
  ~AudioProcessorEffect() override;
  const char* GetClassName() const override;

  int32_t SetParameter(int32_t index, int32_t value);
  int32_t CallInt(int32_t value);
  int32_t CallFloat(float value);
  int32_t CallPlain();
  int32_t CallValue(int64_t value, int32_t flag);

  const Description& GetDescription() const { return m_description; }
  VProcessorPluginEffect* GetEffect() const { return m_effect; }

  /// The host that hears this effect's messages (none: they are dropped).
  void SetEffectHost(tarvex::EffectHostInterface* host) { m_host = host; }
  tarvex::EffectHostInterface* GetEffectHost() const { return m_host; }
  /// A message of the effect to its host (the effect calls it); false without a host.
  bool Notify(int32_t message, const void* payload);

 private:
  int32_t Dispatch(int32_t number, int32_t index, PluginDispatchValue value);

  VProcessorPluginEffect* m_effect;
  Description m_description;
  tarvex::EffectHostInterface* m_host = nullptr;
};
