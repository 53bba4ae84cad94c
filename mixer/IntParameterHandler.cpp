#include "mixer/IntParameterHandler.h"

#include "base/Log.h"
#include "mixer/StudioModel.h"
#include "mixer/ValueCell.h"
#include "platform/WinFormat.h"

IntParameterHandler::~IntParameterHandler() = default;

char16_t* IntParameterHandler::GetParameterText(int32_t module, int32_t channel, int32_t parameter, char16_t* text) {
  StudioModel* model = GetStudioModel();
  const int32_t value = model != nullptr ? model->GetIntParameter(module, channel, parameter, 0) : 0;
  return ParameterToText(parameter, value, text);
}

char16_t* IntParameterHandler::ParameterToText(int32_t, int32_t, char16_t* text) {
  plat::FormatW(text, kTextUnits, u"%s", u"Undefined");
  return text;
}

bool IntParameterHandler::ValidateChange(int32_t, int32_t, int32_t, int32_t) { return true; }

bool IntParameterHandler::ActuateChange(int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }

bool IntParameterHandler::UpdateParameterValue(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
  StudioModel* model = GetStudioModel();
  if (model == nullptr) return false;
  if (!model->ParameterValid(module, channel, parameter, studio::kInt, false)) return false;
  ValueCell* cell = model->GetValueCell(module, channel, parameter);
  if (cell == nullptr) return false;
  if (cell->ints[0].load(std::memory_order_acquire) == value) return true;
  if (model->GetIntParameterHandler(parameter) != this) return false;
  return model->SetIntParameterValue(module, channel, parameter, value, 0, true);
}

void IntParameterHandler::UpdateParameterProperty(int32_t parameter, int32_t property, int32_t value) {
  StudioModel* model = GetStudioModel();
  ParameterType* type = model != nullptr ? model->GetParameterType(parameter) : nullptr;
  if (type == nullptr || type->kind != studio::kInt ||
      type->intHandler.load(std::memory_order_acquire) != this) {
    LogMessage("IntParameterHandler::UpdateParameterProperty(%d, %d, %d) - not handler or invalid parameter",
               parameter, property, value);
    return;
  }
  if (property == 3) {
    type->minimum.store(value, std::memory_order_release);
  } else if (property == 4) {
    type->maximum.store(value, std::memory_order_release);
  } else {
    LogMessage("IntParameterHandler::UpdateParameterProperty(%d, %d, %d) - bad property", parameter, property, value);
  }
}

DefaultIntParameterHandler::~DefaultIntParameterHandler() = default;

DefaultIntParameterHandler& DefaultIntParameterHandler::Instance() {
  static DefaultIntParameterHandler* handler = new DefaultIntParameterHandler();  // lives as long as the program
  return *handler;
}
