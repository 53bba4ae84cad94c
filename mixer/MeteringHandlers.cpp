/*
 * Applies metering parameter changes to the processor's meter records and VU scales. Apart from
 * the averaging time, which acts on any property, a change acts only under property 0 and is
 * otherwise accepted with no effect. Channels are checked against the meter count before a record
 * is touched.
 */
#include "mixer/MeteringHandlers.h"

#include <cmath>
#include <cstdlib>

#include "mixer/AudioProcessorMetering.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinFormat.h"

using namespace studio;

bool SegmentCountHandler::ActuateChange(int32_t, int32_t channel, int32_t, int32_t, int32_t property) {
  if (property == 0 && channel >= 0 && channel < Metering().GetMeterCount()) Metering().InitMeter(channel);
  return true;
}

bool PeakLedHandler::ActuateChange(int32_t, int32_t, int32_t parameter, int32_t value, int32_t property) {
  if (property != 0 || parameter != PEAK_HOLD_MODE) return true;
  // The mode holds for every meter, whatever channel came in.
  for (int32_t meter = 0; meter < Metering().GetMeterCount(); ++meter) {
    Metering().Record(meter).holdMode.store(value);
    Metering().SetPeakLed(meter, 0);
    Metering().Record(meter).peak.store(-1000);
  }
  return true;
}

char16_t* PeakLevelHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  // The sign is printed apart from the digits, as -5 / 10 is 0 and would lose it: -5 gives "-0.5".
  // The 64-bit width lets the lowest int32_t be negated.
  const int64_t magnitude = std::llabs(int64_t(value));
  plat::FormatW(text, kTextUnits, value < 0 ? u"-%d.%d" : u"%d.%d", int32_t(magnitude / 10), int32_t(magnitude % 10));
  return text;
}

bool PeakLevelHandler::ActuateChange(int32_t, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property == 0 && channel >= 0 && channel < Metering().GetMeterCount()) Metering().Record(channel).peak.store(value);
  return true;
}

bool VUMeterSettingsHandler::ActuateChange(int32_t, int32_t, int32_t, int32_t, int32_t property) {
  if (property != 0) return true;
  StudioModel& model = Metering().Model();
  const double reference = model.GetIntParameter(MT_SYSTEM, 0, VU_REFERENCE_LEVEL, 0);
  const double trimLeft = model.GetIntParameter(MT_SYSTEM, 0, VU_TRIM_LEFT, 0);
  const double trimRight = model.GetIntParameter(MT_SYSTEM, 0, VU_TRIM_RIGHT, 0);
  // A reference of 170 with no trim gives d = 20, so the scale is 10 × 0.6365 = 6.365.
  const double d = reference / 10.0 + 3.0;
  Metering().SetVuScales(std::pow(10.0, (d - trimLeft / 10.0) / 20.0) * 0.6365,
                         std::pow(10.0, (d - trimRight / 10.0) / 20.0) * 0.6365);
  return true;
}

bool AveragingTimeHandler::ActuateChange(int32_t, int32_t channel, int32_t, int32_t value, int32_t) {
  if (channel < 0 || channel >= Metering().GetMeterCount()) return false;
  MeterRecord& r = Metering().Record(channel);
  // Either way the average restarts from its floor.
  r.averaging.store(value > 0);
  r.average.store(-100.0f);
  r.lastAverageSent.store(0);
  return true;
}
