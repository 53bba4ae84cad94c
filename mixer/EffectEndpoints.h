// The routing endpoints of real-time effects, and the face of the effects manager that
// they and the processor inputs use.
//
// Each effect input is an EffectInput destination and each effect output an
// EffectOutput source, registered with the patch router under the parameter codes of
// the effect's studio-model module. Moving audio into, out of and between effects is
// the effects manager's work (through the bridge channels of the audio bridge); the
// effects library installs its manager here.
#pragma once

#include <cstdint>

#include "mixer/AudioDestination.h"
#include "mixer/AudioSource.h"

class Effect;  // a real-time effect of the effects library

class VEffectRouting {
 public:
  virtual ~VEffectRouting() = default;

  /// The installed effects manager, none until one exists.
  static VEffectRouting* GetInstance();
  /// Installs the manager (none: uninstalls). The caller keeps it alive while installed.
  static void SetInstance(VEffectRouting* manager);

  /// The effect registered for the module and channel a parameter code names, or none.
  virtual Effect* FindEffectByCode(int32_t code) = 0;
  /// Connects (or releases) a processor channel to an effect input through a lower
  /// bridge channel.
  virtual bool PatchProcessorToEffect(int32_t input, Effect* effect, int32_t processorChannel, bool connect) = 0;
  /// Connects (or releases) an effect output to a processor input through an upper
  /// bridge channel.
  virtual bool PatchEffectToProcessor(Effect* effect, int32_t output, ProcessorInput destination,
                                      int32_t destinationCode, bool connect) = 0;
  /// Connects (or releases) another effect's output, named by its source code, to an
  /// effect input.
  virtual bool PatchEffectToEffect(Effect* effect, int32_t input, int32_t sourceCode, bool connect) = 0;
};

class EffectInput : public AudioDestination {
 public:
  EffectInput(int32_t code, Effect* effect, int32_t input) : AudioDestination(code), m_effect(effect), m_input(input) {}
  const char* GetClassName() const override;
  int32_t GetKind() const override { return kEffect; }
  bool ValidateSource(const Ptr<AudioSource>& source, bool connect) override;
  bool ActuateSource(const Ptr<AudioSource>& source, bool connect) override;
  Effect* GetEffect() const { return m_effect; }
  int32_t GetInputIndex() const { return m_input; }

 private:
  Effect* m_effect;
  int32_t m_input;
};

class EffectOutput : public AudioSource {
 public:
  EffectOutput(int32_t code, int32_t output) : AudioSource(code), m_output(output) {}
  const char* GetClassName() const override;
  int32_t GetKind() const override { return kEffect; }
  int32_t GetOutputIndex() const { return m_output; }

 private:
  int32_t m_output;
};
