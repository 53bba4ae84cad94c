// OscillatorControl: hands the console's test oscillator (OSC_ON, OSC_FREQ, OSC_LEVEL
// of the oscillator module) to the audio processor whenever one of them is set. The
// oscillator's output is a patch source of the router.
#pragma once

#include <cstdint>
#include <memory>

#include "mixer/IntParameterHandler.h"

class AudioProcessor;
class OscillatorControl;

/// The base of the processors' miscellaneous handlers: base texts, accepts everything.
class MiscParHandler : public IntParameterHandler {};

class OscParHandler : public MiscParHandler {
 public:
  explicit OscParHandler(OscillatorControl* control) : m_control(control) {}
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

 private:
  OscillatorControl* m_control;
};

class OscillatorControl {
 public:
  /// Registers the handler and stores the starting frequency (1000 Hz) without
  /// calling the processor.
  explicit OscillatorControl(AudioProcessor* owner);
  ~OscillatorControl();
  OscillatorControl(const OscillatorControl&) = delete;
  OscillatorControl& operator=(const OscillatorControl&) = delete;

  /// Passes the whole oscillator state to the processor: level -1000 while it is off.
  void SendState();

 private:
  AudioProcessor* m_owner;
  StudioModel* m_model;
  std::unique_ptr<OscParHandler> m_handler;
};
