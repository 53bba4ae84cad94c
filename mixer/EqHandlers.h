// The parameter handlers of the EQ processor: the EQ type, the in switches, the EQ
// level and the band gain, frequency, Q and shape. A change reaches the EQ of the
// channel, or every element of a sub, main or aux bus master; the effects of the bands
// it concerns get the new value and a queued update.
#pragma once

#include <cstdint>
#include <functional>

#include "mixer/IntParameterHandler.h"

class AudioProcessorEq;

class EqParHandler : public IntParameterHandler {
 public:
  explicit EqParHandler(AudioProcessorEq* eq) : m_eq(eq) {}

 protected:
  AudioProcessorEq& Eq() const { return *m_eq; }
  /// Runs `action` on every EQ index of (module, channel). A target without an index
  /// refuses the change when `indexRequired`, else it is skipped. False also for a bus
  /// channel that is not a bus master.
  bool ForEachIndex(int32_t module, int32_t channel, bool indexRequired, const std::function<void(int32_t)>& action);
  /// The parameter to band k's effect and an update of band k, when it has an effect.
  void SendToBand(int32_t index, int32_t band, int32_t parameter, int32_t value);

 private:
  AudioProcessorEq* m_eq;
};

class EqTypeHandler : public EqParHandler {
 public:
  using EqParHandler::EqParHandler;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class EqInHandler : public EqParHandler {
 public:
  using EqParHandler::EqParHandler;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class EqLevelHandler : public EqParHandler {
 public:
  using EqParHandler::EqParHandler;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

/// The base of the four band handlers: the value goes to the band's effect.
class EqBandHandler : public EqParHandler {
 public:
  using EqParHandler::EqParHandler;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

class EqGainHandler : public EqBandHandler {
 public:
  using EqBandHandler::EqBandHandler;
};

class EqFreqHandler : public EqBandHandler {
 public:
  using EqBandHandler::EqBandHandler;
};

class EqQHandler : public EqBandHandler {
 public:
  using EqBandHandler::EqBandHandler;
};

class EqShapeHandler : public EqBandHandler {
 public:
  using EqBandHandler::EqBandHandler;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
};
