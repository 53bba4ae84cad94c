// The parameter handlers of the dynamics processor. Every value passes validation;
// ActuateChange writes the engine words of each index the change reaches and refuses
// (so the store puts the old value back) when an index is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/AudioProcessorDynamics.h"
#include "mixer/IntParameterHandler.h"

class DynParHandler : public IntParameterHandler {
 public:
  DynParHandler(AudioProcessorDynamics* dynamics, std::vector<int32_t> parameters)
      : m_dynamics(dynamics), m_parameters(std::move(parameters)) {}
  /// The parameter ids the handler is registered for, in registration order.
  const std::vector<int32_t>& Parameters() const { return m_parameters; }

 protected:
  AudioProcessorDynamics& Dynamics() const { return *m_dynamics; }

 private:
  AudioProcessorDynamics* m_dynamics;
  std::vector<int32_t> m_parameters;
};

/// An attack or release time: the two one-pole coefficient words of each target.
class DynTimeHandler : public DynParHandler {
 public:
  DynTimeHandler(AudioProcessorDynamics* dynamics, int32_t parameter, const DynamicsCurve& curve, bool attack,
                 int32_t firstOffset, AudioProcessorDynamics::Targets targets)
      : DynParHandler(dynamics, {parameter}),
        m_curve(curve),
        m_attack(attack),
        m_firstOffset(firstOffset),
        m_targets(targets) {}
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

 private:
  const DynamicsCurve& m_curve;
  bool m_attack;
  int32_t m_firstOffset;  // the second word is 4 further on
  AudioProcessorDynamics::Targets m_targets;
};

class CompInHandler : public DynParHandler {
 public:
  explicit CompInHandler(AudioProcessorDynamics* dynamics);
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class CompAttackHandler : public DynTimeHandler {
 public:
  explicit CompAttackHandler(AudioProcessorDynamics* dynamics);
};

class CompReleaseHandler : public DynTimeHandler {
 public:
  explicit CompReleaseHandler(AudioProcessorDynamics* dynamics);
};

class CompThresholdHandler : public DynParHandler {
 public:
  explicit CompThresholdHandler(AudioProcessorDynamics* dynamics);
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class CompRatioHandler : public DynParHandler {
 public:
  explicit CompRatioHandler(AudioProcessorDynamics* dynamics);
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class DynGainHandler : public DynParHandler {
 public:
  explicit DynGainHandler(AudioProcessorDynamics* dynamics);
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

/// LIM_IN and LIM_THRES.
class LimiterInHandler : public DynParHandler {
 public:
  explicit LimiterInHandler(AudioProcessorDynamics* dynamics);
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class LimiterAttackHandler : public DynTimeHandler {
 public:
  explicit LimiterAttackHandler(AudioProcessorDynamics* dynamics);
};

class LimiterReleaseHandler : public DynTimeHandler {
 public:
  explicit LimiterReleaseHandler(AudioProcessorDynamics* dynamics);
};

/// GATE_MODE, GATE_IN, GATE_RANGE, GATE_THRES and EXP_RATIO: the gate/expander words.
class GateInHandler : public DynParHandler {
 public:
  explicit GateInHandler(AudioProcessorDynamics* dynamics);
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class GateAttackHandler : public DynTimeHandler {
 public:
  explicit GateAttackHandler(AudioProcessorDynamics* dynamics);
};

class GateReleaseHandler : public DynTimeHandler {
 public:
  explicit GateReleaseHandler(AudioProcessorDynamics* dynamics);
};

/// The twelve handlers in registration order.
std::vector<std::unique_ptr<DynParHandler>> MakeDynamicsHandlers(AudioProcessorDynamics* dynamics);
