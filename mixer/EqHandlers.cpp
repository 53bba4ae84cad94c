#include "mixer/EqHandlers.h"

#include "mixer/AudioProcessor.h"
#include "mixer/AudioProcessorEffect.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTypes.h"
#include "platform/WinFormat.h"

using namespace studio;

namespace {

char16_t* Tenths(char16_t* text, int32_t v) {
  plat::FormatW(text, IntParameterHandler::kTextUnits, u"%+.1f", v / 10.0);
  return text;
}

bool ValidIndex(int32_t index) { return index >= 0 && index < AudioProcessorEq::kIndices; }

}  // namespace

bool EqParHandler::ForEachIndex(int32_t module, int32_t channel, bool indexRequired,
                                const std::function<void(int32_t)>& action) {
  AudioProcessor& owner = Eq().Owner();
  if (module == MT_B_BUS || module == MT_M_BUS || module == MT_AUX_BUS) {
    if (!Eq().Model().IsBusMaster(module, channel)) return false;
    AudioProcessorMatrix* matrix = owner.GetMatrix();
    if (matrix == nullptr) return true;
    for (int32_t element = -1; matrix->NextBusLeg(element, module, channel);) {
      const int32_t index = owner.GetEqIndex(module, channel, element);
      if (!ValidIndex(index)) {
        if (indexRequired) return false;
        continue;
      }
      action(index);
    }
    return true;
  }
  const int32_t index = owner.GetEqIndex(module, channel, 0);
  if (!ValidIndex(index)) return !indexRequired;
  action(index);
  return true;
}

void EqParHandler::SendToBand(int32_t index, int32_t band, int32_t parameter, int32_t value) {
  if (Ptr<AudioProcessorEffect> effect = Eq().GetBandEffect(index, band)) {
    effect->SetParameter(parameter, value);
    Eq().QueueBandUpdate(index, band);
  }
}

char16_t* EqTypeHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  const char16_t* name = u"Unknown";
  if (Eq().IsListed(value)) {
    Ptr<AudioProcessorPlugin> plugin = Eq().FindPlugin(value);
    name = plugin ? plugin->GetName().c_str() : u"No EQ";
  }
  plat::FormatW(text, kTextUnits, u"%s", name);
  return text;
}

bool EqTypeHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t value, int32_t property) {
  if (property != 0) return true;
  if (!Eq().IsListed(value)) return false;
  const Ptr<AudioProcessorPlugin> plugin = Eq().FindPlugin(value);
  return ForEachIndex(module, channel, true, [&](int32_t index) { Eq().BuildEffects(index, plugin); });
}

char16_t* EqInHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  plat::FormatW(text, kTextUnits, u"%s", value != 0 ? u"IN" : u"OUT");
  return text;
}

bool EqInHandler::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) {
  if (property != 0) return true;
  return ForEachIndex(module, channel, true, [&](int32_t index) {
    if (parameter == EQ_IN) {
      for (int32_t band = 0; band < Eq().GetBandCount(); ++band) SendToBand(index, band, EQ_IN, value);
    } else {
      SendToBand(index, GetGroupParIndex(parameter), parameter, value);
    }
  });
}

char16_t* EqLevelHandler::ParameterToText(int32_t, int32_t value, char16_t* text) { return Tenths(text, value); }

bool EqLevelHandler::ActuateChange(int32_t module, int32_t channel, int32_t, int32_t, int32_t property) {
  if (property != 0) return true;
  // The level enters through the gain product of the effects' gain messages.
  return ForEachIndex(module, channel, false, [&](int32_t index) {
    if (Eq().GetBandEffect(index, 0)) Eq().QueueBandUpdate(index, 0);
  });
}

char16_t* EqBandHandler::ParameterToText(int32_t, int32_t value, char16_t* text) { return Tenths(text, value); }

bool EqBandHandler::ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) {
  if (property != 0) return true;
  const int32_t band = GetGroupParIndex(parameter);
  return ForEachIndex(module, channel, false, [&](int32_t index) { SendToBand(index, band, parameter, value); });
}

char16_t* EqShapeHandler::ParameterToText(int32_t, int32_t value, char16_t* text) {
  plat::FormatW(text, kTextUnits, u"%d", value);
  return text;
}
