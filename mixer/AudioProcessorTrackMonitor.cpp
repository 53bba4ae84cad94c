/*
 * Registers one handler for two monitoring parameters and turns accepted changes into log lines
 * and, for the main style, a call to the audio processor. ValidateChange limits the values, and
 * ActuateChange acts on them. Construction also replaces a stored alternative style that is out of
 * range.
 */
#include "mixer/AudioProcessorTrackMonitor.h"

#include "base/Log.h"
#include "mixer/AudioProcessor.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinFormat.h"

using namespace studio;

namespace {

const char16_t* StyleName(int32_t style) {
  static const char16_t* const kNames[] = {u"INPUT", u"AUTO", u"RECORD", u"MUTE", u"REPRO"};
  return style >= 0 && style <= 4 ? kNames[style] : u"";
}

}  // namespace

AudioProcessorTrackMonitor::AudioProcessorTrackMonitor(AudioProcessor* owner)
    : m_owner(owner), m_model(&owner->Model()) {
  m_model->RegisterIntParameterHandler(MONITOR_MODE, this);
  m_model->RegisterIntParameterHandler(ALT_MONITOR_STYLE, this);
  UpdateParameterProperty(MONITOR_MODE, 4, 4);
  UpdateParameterProperty(ALT_MONITOR_STYLE, 4, 4);
  const int32_t alt = m_model->GetIntParameter(MT_SYSTEM, 0, ALT_MONITOR_STYLE);
  // A stored 0 or 5 becomes 1, since 0 is not allowed for the alternative style.
  if (alt < 1 || alt > 4) UpdateParameterValue(MT_SYSTEM, 0, ALT_MONITOR_STYLE, 1);
}

AudioProcessorTrackMonitor::~AudioProcessorTrackMonitor() {
  m_model->UnregisterIntParameterHandler(MONITOR_MODE, this);
  m_model->UnregisterIntParameterHandler(ALT_MONITOR_STYLE, this);
}

char16_t* AudioProcessorTrackMonitor::ParameterToText(int32_t parameter, int32_t value, char16_t* text) {
  const bool styled = parameter == MONITOR_MODE || parameter == ALT_MONITOR_STYLE;
  plat::FormatW(text, kTextUnits, u"%s", styled ? StyleName(value) : u"");
  return text;
}

bool AudioProcessorTrackMonitor::ValidateChange(int32_t module, int32_t, int32_t parameter, int32_t value) {
  if (module != MT_SYSTEM) return false;
  if (parameter == MONITOR_MODE) return value >= 0 && value <= 4;
  if (parameter == ALT_MONITOR_STYLE) return value >= 1 && value <= 4;
  return false;
}

bool AudioProcessorTrackMonitor::ActuateChange(int32_t, int32_t, int32_t parameter, int32_t value, int32_t) {
  if (parameter == MONITOR_MODE) {
    // m_style starts at -1, so the first valid style gets through whatever it is. Setting 2 again
    // while it is 2 neither logs nor calls the owner.
    if (value != m_style) {
      m_style = value;
      LogMessageW(u"Monitor Style %s", StyleName(value));
      m_owner->MonitorStyleChanged(value);
    }
  } else if (parameter == ALT_MONITOR_STYLE) {
    // The alternative style is only logged here; the owner is not told and no copy is kept.
    LogMessageW(u"Alt Monitor Style %s", StyleName(value));
  }
  return true;
}
