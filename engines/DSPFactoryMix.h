// DSPFactoryMix: the automatable mixer machine of the VIR Uzuveva card: sixteen channel
// faders and pans. No card is driven from here: every value the machine reports is the
// "no value" answer -1, so its fader panel only records the user's moves as automation.
//
// A parameter id holds the kind in its high 16 bits (0 fader, 1 pan) and the channel in
// its low 16 bits. The archive form is 24 pairs of 32-bit floats (fader, pan), written
// as -1 and read back only to be dropped. The class is registered under its name.
#pragma once

#include <cstdint>

#include "mixer/VAutomatableMachine.h"

class DSPFactoryMix : public VAutomatableMachine {
 public:
  static constexpr int32_t kChannels = 16;
  static constexpr int32_t kArchivedPairs = 24;
  static constexpr int32_t kFader = 0;
  static constexpr int32_t kPan = 1;
  static constexpr float kNoValue = -1.0f;

  static constexpr uint32_t ParameterId(int32_t kind, int32_t channel) {
    return (uint32_t(kind) << 16) | (uint32_t(channel) & 0xFFFFu);
  }

  DSPFactoryMix() = default;
  ~DSPFactoryMix() override;

  /// "DSPFactory Mixer".
  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;

  /// The machine's own value (0 from construction).
  uint32_t GetMachineValue() const { return m_value; }
  /// Always 1.
  int64_t GetMachineAnswer() const { return 1; }
  /// Always 0.
  int32_t GetMachineState() const { return 0; }
  /// No parameter is automatable from the card side.
  bool IsParameterAutomatable(uint32_t parameterId) const;
  /// -1 for every parameter: there is no card to ask.
  float GetParameterValue(uint32_t parameterId) const;
  /// "Fader".
  const char* GetParameterName(uint32_t parameterId) const;
  /// Nothing reaches a card.
  void SetAutomatedValue(int64_t key, float value) override;

 private:
  uint32_t m_value = 0;
};
