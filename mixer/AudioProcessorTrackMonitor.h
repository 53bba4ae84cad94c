// AudioProcessorTrackMonitor: the handler of the monitoring styles, MONITOR_MODE and
// ALT_MONITOR_STYLE of the system module (0 "INPUT", 1 "AUTO", 2 "RECORD", 3 "MUTE",
// 4 "REPRO"; the alternative style cannot be INPUT). A new monitoring style is passed
// to the audio processor.
#pragma once

#include <cstdint>

#include "mixer/IntParameterHandler.h"

class AudioProcessor;

class AudioProcessorTrackMonitor : public IntParameterHandler {
 public:
  explicit AudioProcessorTrackMonitor(AudioProcessor* owner);
  ~AudioProcessorTrackMonitor() override;

  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;

  int32_t GetStyle() const { return m_style; }

 private:
  AudioProcessor* m_owner;
  StudioModel* m_model;
  int32_t m_style = -1;
};
