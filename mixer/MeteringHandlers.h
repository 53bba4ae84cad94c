// The parameter handlers of the metering processor. Each parameter the processor feeds
// back has one, since only the installed handler may store a value it did not get
// from a client. Texts are the base "Undefined" except for PEAK_LEVEL.
#pragma once

#include <cstdint>

#include "mixer/IntParameterHandler.h"

class AudioProcessorMetering;

class MeteringParHandler : public IntParameterHandler {
 public:
  explicit MeteringParHandler(AudioProcessorMetering* metering) : m_metering(metering) {}

 protected:
  AudioProcessorMetering& Metering() const { return *m_metering; }

 private:
  AudioProcessorMetering* m_metering;
};

/// SEGMENT_COUNT: a meter set to a new count starts again.
class SegmentCountHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

/// SEGMENT_DECAY_TIME: fed back by the processor only.
class SegmentDecayTimeHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
};

/// PEAK_LED and PEAK_HOLD_MODE: a new hold mode clears every peak LED and peak.
class PeakLedHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

/// METER_LED: fed back by the processor only.
class MeterLedHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
};

/// PEAK_LEVEL: tenths of a dB as "-12.5"; a client's value becomes the meter's peak.
class PeakLevelHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
  char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

/// VU_REFERENCE_LEVEL, VU_TRIM_LEFT, VU_TRIM_RIGHT: the VU readings' scales.
class VUMeterSettingsHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};

/// INTEGRATION_TIME: accepted; the averaging window stays 21 readings.
class IntergrationTimeHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
};

/// AVERAGE_LEVEL: fed back by the processor only.
class AverageLevelHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
};

/// AVERAGING_TIME: above 0 the meter's average is computed and published.
class AveragingTimeHandler : public MeteringParHandler {
 public:
  using MeteringParHandler::MeteringParHandler;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
};
